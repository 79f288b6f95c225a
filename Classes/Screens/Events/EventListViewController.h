// Every stored event, opened from the event playback screen: a tap closes
// the list, marks the event read and hands it back to that screen to play.
#pragma once

#include "Classes/Screens/Events/EventListDelegates.h"
#include "Classes/Screens/Events/EventTableScreen.h"
#include "Classes/Screens/Events/IncomingEventTarget.h"

namespace sb {

class EventListViewController : public EventTableScreen, public IncomingEventTarget {
  Q_OBJECT

 public:
  explicit EventListViewController(EventStore &store, QWidget *parent = nullptr);

  EventListContorlPlayDelegate *eventviewDelegate() const { return eventviewDelegate_; }
  void setEventviewDelegate(EventListContorlPlayDelegate *delegate) { eventviewDelegate_ = delegate; }

  void backToEventView() override;
  void didSelectRow(TableView *table, IndexPath path) override;
  bool incomingEventStored(const Eventinfo &event) override;

 protected:
  std::vector<std::shared_ptr<Eventinfo>> fetchEvents() override;

 private:
  EventListContorlPlayDelegate *eventviewDelegate_ = nullptr;  // not owned
};

}  // namespace sb
