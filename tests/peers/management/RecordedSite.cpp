/*
 * Builds a site whose recording servers share one front that leads to live streaming, playback,
 * events and management calls. One H.264 track feeds both the live stream and the recording, and
 * its length and start time also go into the video log, so what the log announces matches what
 * playback holds. The log builders pair cameras with servers through the site's devices.
 */
#include "peers/management/RecordedSite.h"

#include <utility>
#include <vector>

#include "peers/management/FakeSiteGenerator.h"

namespace SiteRig {

namespace {

// The site the recording servers' front serves: every recording server at
// `port`, every camera with a small stream for grid tiles, both recording
// servers connected.
FakeManagementServer::Site ConnectedSite(std::uint16_t port) {
  FakeManagementServer::Site served = StreamedSite(port);
  GiveGridProfiles(&served);
  for (std::uint64_t id : {FakeSite::Both::kRecorder1, FakeSite::Both::kRecorder2}) {
    FakeManagementServer::ConnectionStatus status;
    status.id = id;
    status.serverType = 1;
    served.connectionStatus.push_back(status);
  }
  return served;
}

// The recording server of every camera of `site`, by camera.
std::vector<std::pair<std::uint64_t, std::uint64_t>> CameraServers(const FakeManagementServer::Site &site) {
  // A camera names its device and the device names its server. A camera whose device is not in the
  // site gets no pair, and so no log entry.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> cameras;
  for (const FakeManagementServer::Camera &camera : site.cameras)
    for (const FakeManagementServer::Device &device : site.devices)
      if (device.id == camera.deviceId) cameras.emplace_back(camera.id, device.serverId);
  return cameras;
}

// The length of a track whose parts follow each other at 1/fps.
std::int64_t TrackMicros(const std::vector<Peers::StreamPart> &track, double fps) {
  // The last offset marks where the last part starts, so one frame time is added. At 25 fps, parts
  // at 0, 40000 and 80000 give 120000. The frame time is cut to whole microseconds (33333 at 30
  // fps), and fps must not be zero.
  return track.empty() ? 0 : track.back().offsetMicros + static_cast<std::int64_t>(1000000 / fps);
}

}  // namespace

// The recorder front's port goes into the served site, and that site into the management peer, so
// the members must be constructed in this order.
RecordedSite::RecordedSite(const std::string &annexB, double fps, std::int64_t recordedAt)
    : recorder(streams.port()), served(ConnectedSite(recorder.port())), site(served) {
  // ServeVideo is evaluated first, as an argument: it loads both peers and returns the duration
  // that the log then states.
  recordings.setVideoLogAnswer(
      RecordedVideoLog(served, recordedAt, ServeVideo(streams, recordings, annexB, fps, recordedAt)));
  events.setLoginAnswer("<result>true</result><sessionId>1</sessionId>");
  recorder.route("/api/playback", recordings.port());
  recorder.route("/api/event", events.port());
  recorder.route("/api/keepAlive", events.port());
  // Management calls sent to a recording server reach the same management peer that the site
  // itself uses.
  recorder.route("/api/RPC", site.management.port());
}

std::int64_t ServeVideo(Peers::StreamingPeer &streams, Peers::PlaybackPeer &recordings, const std::string &annexB,
                        double fps, std::int64_t recordedAt) {
  const auto track = Peers::StreamingPeer::H264Track(annexB, fps);
  const std::int64_t micros = TrackMicros(track, fps);
  streams.setTrack(track, micros, true);
  recordings.setRecording(Peers::PlaybackPeer::FromTrack(track, recordedAt));
  // Microseconds become units of 100 nanoseconds, so 120000 turns into 1200000.
  return micros * 10;
}

// The closing error code is present even when no camera has a server.
std::string RecordedVideoLog(const FakeManagementServer::Site &site, std::int64_t start, std::int64_t duration) {
  std::string children;
  for (const auto &[camera, server] : CameraServers(site))
    children += "<log><cameraId><server>" + std::to_string(server) + "</server><device>" + std::to_string(camera) +
                "</device></cameraId><data><item><startTime>" + std::to_string(start) + "</startTime><duration>" +
                std::to_string(duration) + "</duration><fileSeqNo>1</fileSeqNo></item></data></log>";
  return children + "<errorCode>1000</errorCode>";
}

// Lists one server's cameras, by sensor id alone; the result is empty when it has none.
std::string RecordedMultiSourceLog(const FakeManagementServer::Site &site, std::uint64_t serverId, std::int64_t start,
                                   std::int64_t duration) {
  std::string children;
  for (const auto &[camera, server] : CameraServers(site))
    if (server == serverId)
      children += "<log><sensorId>" + std::to_string(camera) + "</sensorId><recordingLog><item><startTime>" +
                  std::to_string(start) + "</startTime><duration>" + std::to_string(duration) +
                  "</duration><fileSeqNo>1</fileSeqNo></item></recordingLog></log>";
  return children;
}

}  // namespace SiteRig
