/*
 * Wires a set of local peers into one site behind two front ports, one for the management server
 * and one for a recorder. The constructor first fixes the recorder's port in the served site, then
 * fills both fakes from it and routes paths to the peers. record() later adds the video.
 */
#include "peers/management/FirstGenFrontedSite.h"

#include "peers/management/FirstGenSite.h"
#include "peers/management/RecordedSite.h"

namespace SiteRig {

namespace {

FakeManagementServer::Site RecorderAt(FakeManagementServer::Site site, std::uint64_t recorderId, std::uint16_t port) {
  for (FakeManagementServer::Server &server : site.servers)
    if (server.id == recorderId && !server.interfaces.empty()) server.interfaces.front().portLan = port;
  return site;
}

}  // namespace

// Members are built in declaration order, which this list relies on: recorderFront needs
// recorderServer's port, served needs recorderFront's, and management needs served.
FirstGenFrontedSite::FirstGenFrontedSite(const FakeManagementServer::Site &site, std::uint64_t recorderId,
                                         const std::string &user, const std::string &password)
    : recordingServerId(recorderId),
      recorderServer(user, password),
      recorderFront(recorderServer.port()),
      served(RecorderAt(site, recorderId, recorderFront.port())),
      management(served),
      firstGen(user, password),
      front(firstGen.port()) {
  // Both fakes render served, not site, so the device tree announces the front's port.
  serveFirstGenSite(firstGen, served);
  serveFirstGenRecorder(recorderServer, served, recorderId);
  recorderFront.route("/api/playback", recordings.port());
  recorderFront.route("/api/live", streams.port());
  recorderFront.route("/api/event", recorderEvents.port());
  recorderFront.route("/api/keepAlive", recorderEvents.port());
  front.route("/api/RPC", management.port());
  front.route("/api/event", events.port());
  front.route("/api/keepAlive", events.port());
  management.failAlways("beginCommit", FakeManagementServer::Failure{
                                           FakeManagementServer::Failure::Kind::kFault, 1009, "refused", {}, 0});
}

void FirstGenFrontedSite::record(const std::string &annexB, double fps, std::int64_t recordedAt) {
  // ServeVideo runs first, as an argument, and its result goes into the log answer.
  recordings.setMultiSourceLogAnswer(RecordedMultiSourceLog(served, recordingServerId, recordedAt,
                                                            ServeVideo(streams, recordings, annexB, fps, recordedAt)));
}

}  // namespace SiteRig
