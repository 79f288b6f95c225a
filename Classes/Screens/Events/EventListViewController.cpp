/*
 * Shows the store's events in the shared table and passes a tapped one to the delegate after
 * closing itself. A newly stored event reloads the table.
 */
#include "Classes/Screens/Events/EventListViewController.h"

#include "Classes/Store/EventStore.h"
#include "Classes/UIKit/NavigationController.h"

namespace sb {

EventListViewController::EventListViewController(EventStore &store, QWidget *parent)
    : EventTableScreen(store, parent) {}

std::vector<std::shared_ptr<Eventinfo>> EventListViewController::fetchEvents() {
  return store().getEventListFromServer(QString(), QString());
}

void EventListViewController::backToEventView() {
  if (NavigationController *navigation = navigationController()) navigation->pop();
}

void EventListViewController::didSelectRow(TableView *, IndexPath path) {
  if (path.row < 0 || size_t(path.row) >= eventList().size()) return;
  // The row outlives the list, which goes once popped.
  const Eventinfo chosen = *eventList()[size_t(path.row)];
  // Read before the pop, like the event, so that the hand-over needs nothing from the closed list.
  // markRead() still uses this object and its store, so the screen has to live until this method
  // returns.
  EventListContorlPlayDelegate *delegate = eventviewDelegate_;
  if (NavigationController *navigation = navigationController()) navigation->pop();
  markRead(chosen);
  if (delegate && delegate->implementsEventListContorlPlay()) delegate->EventListContorlPlay(chosen);
}

bool EventListViewController::incomingEventStored(const Eventinfo &) {
  eventListUpdate();
  return true;
}

}  // namespace sb
