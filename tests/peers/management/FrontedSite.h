// A second-generation site as a client reaches it: the management service
// and the event sessions behind the routing front, on one loopback port.
// The site tests of the dispatcher center and of the flat interface log in
// to it through that port.
#pragma once

#include <cstdint>
#include <string>

#include "peers/EventPeer.h"
#include "peers/SiteFrontPeer.h"
#include "peers/management/FakeManagementServer.h"

namespace SiteRig {

class FrontedSite {
 public:
  explicit FrontedSite(const FakeManagementServer::Site &site);

  // The one port a client logs in to.
  std::uint16_t port() const { return front.port(); }
  // The event peer's index of the management event session (the newest
  // open one, when the client logged in again); -1 while there is none.
  int ManagementSession() const;
  // Pushes an eventNotify on the management event session.
  bool PushEvent(unsigned int eventId, std::uint64_t serverId, std::uint64_t deviceId);
  // Pushes the management server's report that it lost recording server
  // `serverId` (the event of the server itself, no device).
  bool PushServerDown(std::uint64_t serverId);

  Peers::EventPeer events;
  FakeManagementServer management;
  Peers::SiteFrontPeer front;
};

// The eventNotify document of event `eventId` raised by device `deviceId` of
// recording server `serverId`.
std::string EventNotify(unsigned int eventId, std::uint64_t serverId, std::uint64_t deviceId);

// The small site both server generations serve (FakeSite::Both names its
// parts), its servers and units given a loopback address where nothing
// listens, so that their address checks fail at once instead of waiting
// for a documentation address to time out.
FakeManagementServer::Site ReachableBothSite();

// Points the first address of every recording server of `site` at the
// loopback port `port` (a streaming peer's, say).
void PointRecordersAt(FakeManagementServer::Site *site, std::uint16_t port);

// The reachable site of both generations with every recording server at the
// loopback port `port`: where a streaming test's recorder listens.
FakeManagementServer::Site StreamedSite(std::uint16_t port);

// The event id of a recording server whose connection the management
// server lost.
constexpr unsigned int kServerConnectionLostEvent = 3006;

// Gives every recording server of `site` an event-action item for its lost
// connection, without actions: the client hears only of the events that
// have one.
void ReportServerDowns(FakeManagementServer::Site *site);

// Gives camera `cameraId` of `site` three streams whose server indexes are
// 2, 0 and 5 in the order the server lists them (320x180, 1920x1080 and
// 800x600), as a server lists a camera whose streams were set up out of
// order.
void GiveScatteredProfiles(FakeManagementServer::Site *site, std::uint64_t cameraId);

// Gives every camera of `site` a third stream at place 2, the small one a
// client asks for a grid tile, beside the places it has already.
void GiveGridProfiles(FakeManagementServer::Site *site);

}  // namespace SiteRig
