/*
 * Makes the closures that other screens call to open event playback. One wires a new screen to the
 * site list, the shell and the store through its routes; the other ties a screen to a live session
 * that already exists.
 */
#include "Classes/Screens/Events/EventScreenFactories.h"

#include <QPointer>

#include "Classes/Screens/Events/EventListViewController.h"
#include "Classes/Screens/Events/LiveViewEventViewController.h"
#include "Classes/Screens/Sites/AppShell.h"
#include "Classes/Store/EventStore.h"

namespace sb {

SiteListController::EventScreenFactory makeSiteListEventScreenFactory(SiteListController &siteList, EventStore &store) {
  // The QPointer turns null when the site list is destroyed, and the routes test it on use. The
  // store is captured by plain reference, so it must outlive the factory and the screens made by
  // it.
  QPointer<SiteListController> list(&siteList);
  return [list, &store](std::shared_ptr<ServerManager> session, std::shared_ptr<Eventinfo> event) {
    EventViewController::Routes routes;
    routes.openEventView = [list](const Eventinfo &next) {
      if (list) list->openEventView(std::make_shared<Eventinfo>(next));
    };
    routes.openLiveView = [list](int32_t channel) {
      if (list) list->openLiveViewFromEventView(channel);
    };
    routes.popToRootView = [] {
      if (AppShell *shell = AppShell::current()) shell->popToRootView();
    };
    routes.unreadEventCount = [&store] { return store.getUnreadEventCount(); };
    // The caller owns the list it gets: pressEventListButton() pushes it, or deletes it where
    // there is no navigation controller.
    routes.eventList = [&store](EventListContorlPlayDelegate *player) -> Screen * {
      auto *events = new EventListViewController(store);
      events->setEventviewDelegate(player);
      return events;
    };
    auto *screen = new EventViewController(std::move(session), std::move(event), std::move(routes));
    return SiteListController::EventScreen{screen, screen};
  };
}

LiveViewEventListViewController::EventScreenFactory makeLiveViewEventScreenFactory(std::weak_ptr<ServerManager> owner) {
  return [owner](ServerManager *serverMgr, LiveViewEventListContorlDelegate *liveViewDelegate) -> Screen * {
    if (!serverMgr) return nullptr;
    // The live view owns the session; the screen shares the live view's
    // hold where there is one, else only borrows it.
    std::shared_ptr<ServerManager> borrowed = owner.lock();
    // An expired owner locks to null and so differs too. The empty deleter keeps the last
    // reference from destroying a session that belongs to someone else, which then has to outlive
    // the screen.
    if (borrowed.get() != serverMgr) borrowed = std::shared_ptr<ServerManager>(serverMgr, [](ServerManager *) {});
    auto *screen =
        new LiveViewEventViewController(borrowed, dynamic_cast<LiveViewEventViewContorlDelegate *>(liveViewDelegate));
    serverMgr->setEventDelegate(screen);
    return screen;
  };
}

}  // namespace sb
