/*
 * Gathers the counts by separate calls with no lock spanning them, so they describe one moment
 * only while no other thread opens or closes anything.
 */
#include "engine/sdk/InterfaceObjects.h"

#include "engine/sdk/HandleTable.h"
#include "engine/sdk/RoSDKSite.h"
#include "engine/sdk/RoSDKSiteStreams.h"

namespace rosdk {

InterfaceObjects CountInterfaceObjects() {
  InterfaceObjects counted;
  counted.handles = HandleTable::Instance().LiveCount();
  counted.siteStreams = SiteStreamRequestCount();
  counted.heldStreams = HeldSiteStreamCount();
  counted.liveViews = LiveViewContextCount();
  counted.players = PlaybackContextCount();
  return counted;
}

}  // namespace rosdk
