/*
 * Lists the stored events of one server and one user, and opens the chosen one in a playback
 * screen. The base class's table gets its rows through fetchEvents, and the same two filter values
 * decide in matchesFilter whether a newly stored event refreshes the list. Choosing a row marks
 * the event read, disconnects the cameras, pushes the playback screen and then hands it the event.
 */
#include "Classes/Screens/Events/LiveViewEventListViewController.h"

#include "Classes/Bridge/ServerManager.h"
#include "Classes/Store/EventStore.h"
#include "Classes/UIKit/NavigationController.h"
#include "sysutils/EngineLog.h"

namespace sb {

LiveViewEventListViewController::LiveViewEventListViewController(EventStore &store, const QString &serverID,
                                                                 const QString &userName, QWidget *parent)
    : EventTableScreen(store, parent), filterServerID_(serverID), filterUserName_(userName) {}

bool LiveViewEventListViewController::hasRows() const {
  // With either filter value empty the list counts as having no rows, and didSelectRow ignores the
  // press.
  return !filterServerID_.isEmpty() && !filterUserName_.isEmpty();
}

std::vector<std::shared_ptr<Eventinfo>> LiveViewEventListViewController::fetchEvents() {
  return store().getEventListFromServer(filterServerID_, filterUserName_);
}

bool LiveViewEventListViewController::matchesFilter(const Eventinfo &event) const {
  return event.serverID == filterServerID_ && EventStore::listsUser(event, filterUserName_);
}

void LiveViewEventListViewController::viewWillAppear() {
  EventTableScreen::viewWillAppear();
  tableView()->reloadData();
  eventview_ = nullptr;
}

void LiveViewEventListViewController::backToEventView() {
  if (liveViewDelegate_ && liveViewDelegate_->implementsFromEventListToLiveView())
    liveViewDelegate_->lvctrlFromEventListToLiveView();
  if (NavigationController *navigation = navigationController()) navigation->pop();
}

void LiveViewEventListViewController::didSelectRow(TableView *, IndexPath path) {
  if (!hasRows() || path.row < 0 || size_t(path.row) >= eventList().size()) return;
  // Copied, so the event stays the same whatever marking it read does to the list.
  const Eventinfo chosen = *eventList()[size_t(path.row)];
  markRead(chosen);
  if (serverMgr_) serverMgr_->disconnectAllCam();
  eventview_ = nullptr;
  Screen *screen = makeEventScreen_ ? makeEventScreen_(serverMgr_, liveViewDelegate_) : nullptr;
  if (!screen) {
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, "No event playback screen to play the event in\n");
    return;
  }
  eventview_ = screen;
  if (NavigationController *navigation = navigationController()) navigation->push(screen);
  // Playing is asked for after the push, and only of a screen that implements the play delegate.
  if (auto *player = dynamic_cast<EventListContorlPlayDelegate *>(screen))
    if (player->implementsEventListContorlPlay()) player->EventListContorlPlay(chosen);
}

bool LiveViewEventListViewController::incomingEventStored(const Eventinfo &event) {
  // False leaves another server's or user's event to the shell's alert.
  if (!matchesFilter(event)) return false;
  eventListUpdate();
  return true;
}

}  // namespace sb
