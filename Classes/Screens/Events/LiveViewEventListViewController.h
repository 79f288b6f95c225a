// The events of the site being watched, opened from the live-view menu: the
// stored events of one server that name one user. A tap marks the event
// read, stops the site's live video and opens an event playback screen of
// the live-view kind above the list to play it; the back button returns to
// live view. Without a server ID or a user name the list is empty.
#pragma once

#include <QPointer>
#include <functional>

#include "Classes/Screens/Events/EventListDelegates.h"
#include "Classes/Screens/Events/EventTableScreen.h"
#include "Classes/Screens/Events/IncomingEventTarget.h"

namespace sb {

class ServerManager;

class LiveViewEventListViewController : public EventTableScreen, public IncomingEventTarget {
  Q_OBJECT

 public:
  // Makes the event playback screen a tap opens (it plays through the
  // site's session and reports back to live view through the delegate);
  // the screen must be an EventListContorlPlayDelegate to be told the event.
  using EventScreenFactory =
      std::function<Screen *(ServerManager *serverMgr, LiveViewEventListContorlDelegate *liveViewDelegate)>;

  LiveViewEventListViewController(EventStore &store, const QString &serverID, const QString &userName,
                                  QWidget *parent = nullptr);

  const QString &filterServerID() const { return filterServerID_; }
  const QString &filterUserName() const { return filterUserName_; }
  LiveViewEventListContorlDelegate *liveViewDelegate() const { return liveViewDelegate_; }
  void setLiveViewDelegate(LiveViewEventListContorlDelegate *delegate) { liveViewDelegate_ = delegate; }
  ServerManager *serverMgr() const { return serverMgr_; }
  void setServerMgr(ServerManager *serverMgr) { serverMgr_ = serverMgr; }
  void setEventScreenFactory(EventScreenFactory factory) { makeEventScreen_ = std::move(factory); }
  // The event screen opened last, while it is shown.
  Screen *eventview() const { return eventview_; }

  // Whether an event is one this list shows.
  bool matchesFilter(const Eventinfo &event) const;

  void backToEventView() override;
  void didSelectRow(TableView *table, IndexPath path) override;
  bool incomingEventStored(const Eventinfo &event) override;

 protected:
  std::vector<std::shared_ptr<Eventinfo>> fetchEvents() override;
  bool hasRows() const override;
  void viewWillAppear() override;

 private:
  QString filterServerID_;
  QString filterUserName_;
  LiveViewEventListContorlDelegate *liveViewDelegate_ = nullptr;  // not owned
  ServerManager *serverMgr_ = nullptr;                            // not owned
  EventScreenFactory makeEventScreen_;
  QPointer<Screen> eventview_;
};

}  // namespace sb
