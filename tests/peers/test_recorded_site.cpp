// The recording logs the recorded sites answer: every camera of the site
// under its own recording server, and only the named server's cameras in
// the first generation's log.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "peers/management/FakeSiteGenerator.h"
#include "peers/management/RecordedSite.h"

namespace {

using namespace FakeSite::Both;

struct LoggedCamera {
  std::uint64_t server;
  std::uint64_t camera;
};

// Both servers need cameras here: the three of kRecorder1 must appear in its first-generation log,
// the two of kRecorder2 must not.
constexpr LoggedCamera kCameras[] = {{kRecorder1, kEntranceCamera},
                                     {kRecorder1, kLobbyCamera},
                                     {kRecorder1, kDomeCamera},
                                     {kRecorder2, kYardCamera},
                                     {kRecorder2, kGateCamera}};

// One unbroken string from server to duration, so a match ties the file to this camera. The 7 and
// 20000000 (2 s in 100-ns units) repeat the test's arguments and must change with them.
std::string VideoLogEntry(const LoggedCamera &c) {
  return "<cameraId><server>" + std::to_string(c.server) + "</server><device>" + std::to_string(c.camera) +
         "</device></cameraId><data><item><startTime>7</startTime><duration>20000000</duration>";
}

// Holds no server id, so only an entry's presence or absence shows which server's cameras were
// logged.
std::string MultiSourceLogEntry(const LoggedCamera &c) {
  return "<sensorId>" + std::to_string(c.camera) + "</sensorId><recordingLog><item><startTime>7</startTime>";
}

TEST(RecordedSiteLogs, EveryCameraIsLoggedUnderItsOwnRecordingServer) {
  const FakeManagementServer::Site site = FakeSite::bothGenerationsSite();
  const std::string videoLog = SiteRig::RecordedVideoLog(site, 7, 20000000);
  const std::string firstGenLog = SiteRig::RecordedMultiSourceLog(site, kRecorder1, 7, 20000000);
  for (const LoggedCamera &c : kCameras) {
    SCOPED_TRACE(std::to_string(c.server) + "/" + std::to_string(c.camera));
    EXPECT_NE(videoLog.find(VideoLogEntry(c)), std::string::npos) << videoLog;
    // Comparing two bools checks both directions: kLobbyCamera must be found, kYardCamera must be
    // missing.
    EXPECT_EQ(firstGenLog.find(MultiSourceLogEntry(c)) != std::string::npos, c.server == kRecorder1) << firstGenLog;
  }
  // 27 is the closing element's length: 11 + 4 + 12 characters.
  EXPECT_EQ(videoLog.substr(videoLog.size() - 27), "<errorCode>1000</errorCode>");
}

}  // namespace
