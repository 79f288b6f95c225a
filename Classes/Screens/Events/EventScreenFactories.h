// The event playback screens as the screens that open them want them made:
// the site list's (an event opened from a push or the incoming-event alert)
// and the live view's event list's.
#pragma once

#include "Classes/Screens/Events/LiveViewEventListViewController.h"
#include "Classes/Screens/Sites/SiteListController.h"

namespace sb {

class EventStore;

// Event playback over the site list's new session: "Show Events" lists the
// store's events, "Go Live" and the back button return through the site
// list and the shell.
SiteListController::EventScreenFactory makeSiteListEventScreenFactory(SiteListController &siteList, EventStore &store);

// Event playback from live view over the live session; the live-view screen
// that opened the list hears "Go Live" when it is a
// LiveViewEventViewContorlDelegate. `owner` is the live view's hold on that
// session: the screen shares it, so that a start still waiting on the
// recorder when the live view goes finds its session there.
LiveViewEventListViewController::EventScreenFactory makeLiveViewEventScreenFactory(
    std::weak_ptr<ServerManager> owner = {});

}  // namespace sb
