/*
 * Puts the event peer and the fake management server behind one routing front, and prepares the
 * site data they serve. Event pushes go out on the session that a client has opened, so a client
 * must be connected before a push can succeed. The remaining functions edit a site in place or
 * return a changed copy. The management peer is built from the site it is handed, so these edits
 * belong before construction.
 */
#include "peers/management/FrontedSite.h"

#include <algorithm>

#include "peers/management/FakeSiteGenerator.h"

namespace SiteRig {

// The front needs the management server's port, so the management member has to be declared, and
// thus constructed, before it.
FrontedSite::FrontedSite(const FakeManagementServer::Site &site) : management(site), front(management.port()) {
  // The event login hands out the site's own session number, so both peers name the same session.
  events.setLoginAnswer("<result>true</result><sessionId>" + std::to_string(site.session) + "</sessionId>");
  front.route("/api/event", events.port());
  front.route("/api/keepAlive", events.port());
}

// The session path the client opens; spelled out so that the peers need no
// engine library.
int FrontedSite::ManagementSession() const {
  // After a second login the older connection may still be known, so the newest open one is
  // preferred; connectionOf is the fallback when none is open.
  const int open = events.latestOpenConnectionOf("/api/event_session");
  return open >= 0 ? open : events.connectionOf("/api/event_session");
}

// Returns false without pushing when there is no session.
bool FrontedSite::PushEvent(unsigned int eventId, std::uint64_t serverId, std::uint64_t deviceId) {
  const int session = ManagementSession();
  return session >= 0 && events.pushDocument(session, EventNotify(eventId, serverId, deviceId));
}

bool FrontedSite::PushServerDown(std::uint64_t serverId) { return PushEvent(kServerConnectionLostEvent, serverId, 0); }

std::string EventNotify(unsigned int eventId, std::uint64_t serverId, std::uint64_t deviceId) {
  // The time is fixed, so two notifications for the same event, server and device are identical
  // text.
  return Peers::EventPeer::Document(
      "eventNotify", "<occurTime><time>133537247999990000</time></occurTime><eventId>" + std::to_string(eventId) +
                         "</eventId><inSchedule>true</inSchedule><eventParameter parameterType=\"0\"><sourceEntityId>"
                         "<serverType>1</serverType><serverId>" +
                         std::to_string(serverId) + "</serverId><deviceId>" + std::to_string(deviceId) +
                         "</deviceId></sourceEntityId></eventParameter>");
}

FakeManagementServer::Site ReachableBothSite() {
  FakeManagementServer::Site site = FakeSite::bothGenerationsSite();
  // Nothing listens on port 1.
  for (FakeManagementServer::Server &server : site.servers)
    for (FakeManagementServer::Interface &address : server.interfaces) {
      // This covers each address, not just the first, so no secondary one is left to time out.
      address.ipLan = "127.0.0.1";
      address.portLan = 1;
    }
  for (FakeManagementServer::Device &device : site.devices)
    for (FakeManagementServer::Interface &address : device.interfaces) {
      address.ipLan = "127.0.0.1";
      address.portLan = 1;
    }
  return site;
}

// Changes the first address alone; further ones and those of devices keep what they had. A
// recording server without addresses is skipped, since front() needs an element.
void PointRecordersAt(FakeManagementServer::Site *site, std::uint16_t port) {
  for (FakeManagementServer::Server &server : site->servers)
    if (server.kind == "recording" && !server.interfaces.empty()) {
      server.interfaces.front().ipLan = "127.0.0.1";
      server.interfaces.front().portLan = port;
    }
}

FakeManagementServer::Site StreamedSite(std::uint16_t port) {
  FakeManagementServer::Site site = ReachableBothSite();
  PointRecordersAt(&site, port);
  return site;
}

// Appends without looking for existing items, so a second call doubles them.
void ReportServerDowns(FakeManagementServer::Site *site) {
  for (const FakeManagementServer::Server &server : site->servers) {
    if (server.kind != "recording") continue;
    FakeManagementServer::EventAction lost;
    lost.serverId = server.id;
    lost.eventId = kServerConnectionLostEvent;
    lost.name = server.name + " lost";
    site->eventActions.push_back(lost);
  }
}

// Replaces the camera's whole list; an unknown id changes nothing. List position and stream index
// differ on purpose: position 0 holds index 2, position 1 holds index 0.
void GiveScatteredProfiles(FakeManagementServer::Site *site, std::uint64_t cameraId) {
  for (FakeManagementServer::Camera &camera : site->cameras)
    if (camera.id == cameraId)
      camera.profiles = {{2, "grid", "320x180", "H.264", "10", "256", "low"},
                         {0, "main", "1920x1080", "H.264", "30", "4096", "high"},
                         {5, "extra", "800x600", "H.264", "20", "1024", "medium"}};
}

void GiveGridProfiles(FakeManagementServer::Site *site) {
  for (FakeManagementServer::Camera &camera : site->cameras) {
    // The test is on the stream index, not the list's length, so a camera with indexes 2, 0 and 5
    // gains nothing, and neither does a repeated call.
    const bool has = std::any_of(camera.profiles.begin(), camera.profiles.end(),
                                 [](const FakeManagementServer::OutputProfile &p) { return p.streamIndex == 2; });
    if (!has) camera.profiles.push_back({2, "grid", "320x180", "H.264", "10", "256", "low"});
  }
}

}  // namespace SiteRig
