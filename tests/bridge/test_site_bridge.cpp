// A session with a second-generation multi-site server through the bridge:
// the fronted site on a loopback port, its recording servers pointed at a
// routing front that hands live requests to a streaming peer and playback
// to a playback peer, both serving ffmpeg-made H.264. The session logs in on
// the test's thread and lists one recording server's cameras, as the site
// list's screen makes it do.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Classes/Bridge/ControlHelper.h"
#include "Classes/Bridge/ServerManager.h"
#include "Classes/Utility/PictureConversion.h"
#include "engine/devices/servers/IServerAgent.h"
#include "engine/sdk/SiteConversions.h"
#include "peers/PlaybackPeer.h"
#include "peers/SiteFrontPeer.h"
#include "peers/StreamingPeer.h"
#include "sdk/SiteSession.h"
#include "streaming/live/LiveTestMedia.h"
#include "support/TestMedia.h"
#include "tests/bridge/ControlHelperOwner.h"
#include "tests/bridge/support/MainThreadPump.h"
#include "tests/bridge/support/RecordingListeners.h"

namespace {

using namespace FakeSite::Both;
using namespace std::chrono_literals;

constexpr int kW = 352;
constexpr int kH = 288;
constexpr rosdk::ST_Rp_DataTime kRecorded{2024, 5, 6, 10, 0, 0, 0};

// What the session's owner was told, per camera index; pictures come on the
// engine's threads.
struct SiteLoginReports : sb::ControlHelperLoginDelegate {
  std::mutex lock;
  std::condition_variable changed;
  std::map<int32_t, int> rgb;
  std::map<int32_t, int> i420;
  // The newest of each, with the colour the frame came with.
  std::map<int32_t, sb::RgbImage> lastRgb;
  std::map<int32_t, QByteArray> lastI420;
  std::map<int32_t, sb::VideoColour> colours;
  std::vector<std::string> badPictures;
  std::vector<int32_t> lost;
  int playbackLost = 0;

  void controlHelperDidRefreshImages(sb::ControlHelper &, int32_t index, const sb::RgbImage &image) override {
    std::lock_guard<std::mutex> locker(lock);
    ++rgb[index];
    lastRgb[index] = image;
    if (image.width() != kW || image.height() != kH)
      badPictures.push_back("rgb " + std::to_string(image.width()) + "x" + std::to_string(image.height()));
    changed.notify_all();
  }
  void controlHelperDidRefreshImagesBuf(sb::ControlHelper &, int32_t index, const QByteArray &bytes, int32_t width,
                                        int32_t height, sb::VideoColour colour) override {
    std::lock_guard<std::mutex> locker(lock);
    ++i420[index];
    lastI420[index] = bytes;
    colours[index] = colour;
    if (width != kW || height != kH || bytes.size() != width * height * 3 / 2)
      badPictures.push_back("i420 " + std::to_string(width) + "x" + std::to_string(height));
    changed.notify_all();
  }
  void controlHelperDidCameraSessionLost(sb::ControlHelper &, int32_t index) override {
    std::lock_guard<std::mutex> locker(lock);
    lost.push_back(index);
    changed.notify_all();
  }
  void controlHelperDidPlaybackDisconnection(sb::ControlHelper &) override {
    std::lock_guard<std::mutex> locker(lock);
    ++playbackLost;
    changed.notify_all();
  }
  bool waitUntil(const std::function<bool()> &pred, std::chrono::seconds limit = 30s) {
    std::unique_lock<std::mutex> locker(lock);
    return changed.wait_for(locker, limit, pred);
  }
};

// The recorder the site's recording servers point at. The peers exist
// before the site that points at them.
struct SiteBridgePeers {
  explicit SiteBridgePeers(const std::string &media) : recorder(streams.port()) {
    const auto track = Peers::StreamingPeer::H264Track(media, 25.0);
    streams.setTrack(track, 2000000, true);
    recordings.setRecording(Peers::PlaybackPeer::FromTrack(track, rosdk::LocalDataTimeToTime64(kRecorded)));
    recorder.route("/api/playback", recordings.port());
  }
  Peers::StreamingPeer streams;
  Peers::PlaybackPeer recordings;
  Peers::SiteFrontPeer recorder;
};

FakeManagementServer::Site GridSite(uint16_t port) {
  FakeManagementServer::Site site = SiteRig::ReachableBothSite();
  SiteRig::PointRecordersAt(&site, port);
  SiteRig::GiveGridProfiles(&site);
  return site;
}

// The site's cameras with two streams (the entrance unit's two cameras, as
// the site lists them) and one (the dome), at the places 0 and 1 a server
// numbers them from the largest.
FakeManagementServer::Site MixedProfileSite(uint16_t port) {
  FakeManagementServer::Site site = SiteRig::ReachableBothSite();
  SiteRig::PointRecordersAt(&site, port);
  const FakeManagementServer::OutputProfile main{0, "main", "1920x1080", "H.264", "30", "4096", "high"};
  const FakeManagementServer::OutputProfile sub{1, "sub", "640x360", "H.264", "15", "512", "low"};
  for (FakeManagementServer::Camera &camera : site.cameras) {
    if (camera.id == kEntranceCamera || camera.id == kLobbyCamera) camera.profiles = {main, sub};
    if (camera.id == kDomeCamera) camera.profiles = {main};
  }
  return site;
}

class SiteBridge : protected SiteBridgePeers, public SiteTest::SiteSession {
 protected:
  using SiteMaker = std::function<FakeManagementServer::Site(uint16_t)>;
  explicit SiteBridge(const SiteMaker &make = &GridSite,
                      std::map<uint64_t, uint64_t> counts = {{kEntranceCamera, 3}, {kLobbyCamera, 3}, {kDomeCamera, 3}},
                      const std::string &media = LiveTestMedia::h264(kW, kH, 50, 25))
      : SiteBridgePeers(media), SiteSession(make(recorder.port())), profileCounts(std::move(counts)) {}

  void SetUp() override {
    // The engine's types are registered before its threads could reach
    // Qt's type table at once.
    RegisterServerAgentMetaTypes();
    sb::BridgeServices services;
    services.settings.liveCheckPeriod = 20000;
    services.settings.playbackCheckPeriod = 20000;
    services.settings.playbackConnectTimeout = 20000000;
    session = std::make_shared<sb::ControlHelper>(services);
  }
  void TearDown() override {
    if (!session) return;
    session->serverManagerDelegate.clear();
    session->stop();
    session.reset();
  }

  std::shared_ptr<sb::ServerInfo> siteRecord() { return sb::test::frontedSiteOf(site.port()); }

  // The login the session's thread makes, here on the test's thread, with
  // the first recording server's cameras as the camera list once the site
  // has listed its devices.
  void logIn(sb::ControlHelperLoginDelegate *owner) {
    session->serverInfo = siteRecord();
    session->serverManagerDelegate.set(owner);
    ASSERT_TRUE(session->loginByAllKindOfServer());
    ASSERT_EQ(rosdk::RoSDK_OpenLiveView(session->m_hRoSDK, &session->m_hLVPlayer), rosdk::RoSDK_OK);
    session->isRunning = true;
    handle = session->m_hRoSDK;
    const bool listed = WaitForAllDevices() && WaitForProfiles();
    handle = nullptr;  // the session's own
    ASSERT_TRUE(listed);
    ASSERT_TRUE(session->updateCameraListFromRecordingServer(rosdk::ST_Rp_ID_Ext{kRecorder1, 0}));
  }

  // Waits until every camera of the first recording server lists as many
  // stream profiles as profileCounts says.
  bool WaitForProfiles() {
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;;) {
      bool all = true;
      for (const auto &expected : profileCounts) {
        rosdk::ST_Rp_StreamProfile_CS_List profiles{};
        all = all &&
              rosdk::RoSDK_GetCameraProfilesById(handle, kRecorder1, expected.first, &profiles) == rosdk::RoSDK_OK &&
              profiles.size == expected.second;
        rosdk::RoSDK_FreeCameraProfiles(handle, &profiles);
      }
      if (all) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
  }

  // The camera index of a camera of the first recording server; -1 when
  // it is not listed.
  int32_t indexOf(uint64_t camera) const {
    for (size_t i = 0; i < session->lists()->m_vecExtCheckedDevice.size(); ++i)
      if (session->lists()->m_vecExtCheckedDevice[i].ID.localID == camera) return static_cast<int32_t>(i);
    return -1;
  }

  // The camera's recording playing on the session's player from 10:00:02
  // (the helpers made by a live connection, then the playback connection).
  void startPlayback(int32_t camera) {
    session->connectToCam(camera, 0);  // makes the camera helpers
    session->disconnectAllCam();
    ASSERT_NE(session->m_hPBPlayer, nullptr);
    ASSERT_TRUE(session->playbackEnable);
    session->cameraHelperArray[static_cast<size_t>(camera)]->playbackConnect();
    ASSERT_TRUE(pumpUntil([&] { return session->getPlaybackConnection(camera); }));
    ASSERT_TRUE(session->playbackOpenRecord(kRecorded, rosdk::ST_Rp_DataTime{2024, 5, 6, 10, 0, 2, 0}));
    session->playbackPlay();
  }

  // Runs the calls posted to this (the main) thread until `done` holds.
  static bool pumpUntil(const std::function<bool()> &done, std::chrono::seconds limit = 20s) {
    return sbtest::pumpMainThreadUntil(done, limit);
  }

  // The stream place the newest live request for site camera `camera`
  // asked for; -1 when none asked for it.
  int requestedPlace(uint64_t camera) const {
    const std::string device = "<device>" + std::to_string(camera) + "</device>";
    int place = -1;
    for (const Peers::StreamingPeer::Request &request : streams.requests()) {
      const size_t at = request.body.find(device);
      if (at == std::string::npos) continue;
      const size_t open = request.body.find("<profile>", at);
      if (open != std::string::npos) place = std::atoi(request.body.c_str() + open + 9);
    }
    return place;
  }

  SiteLoginReports reports;
  std::shared_ptr<sb::ControlHelper> session;
  std::map<uint64_t, uint64_t> profileCounts;
};

class SiteBridgeProfiles : public SiteBridge {
 protected:
  SiteBridgeProfiles() : SiteBridge(&MixedProfileSite, {{kEntranceCamera, 2}, {kLobbyCamera, 2}, {kDomeCamera, 1}}) {}
};

// Every grid tile plays whatever number of streams its camera has: the
// smallest kind when the camera has it (see the three-stream site above),
// else the closest smaller one, else the closest larger one; tiles get
// pictures ready to draw either way.
TEST_F(SiteBridgeProfiles, EveryGridTilePlaysTheClosestStreamItsCameraHas) {
  ASSERT_NO_FATAL_FAILURE(logIn(&reports));
  const struct {
    const char *name;
    uint64_t camera;
    int place;
  } tiles[] = {
      {"two streams", kEntranceCamera, 1}, {"two streams too", kLobbyCamera, 1}, {"one stream", kDomeCamera, 0}};
  std::vector<int32_t> indexes;
  for (const auto &t : tiles) {
    SCOPED_TRACE(t.name);
    const int32_t index = indexOf(t.camera);
    ASSERT_GE(index, 0);
    indexes.push_back(index);
    ASSERT_LT(static_cast<size_t>(index), session->lists()->m_vecCamSupportSecondProfile.size());
    EXPECT_TRUE(session->lists()->m_vecCamSupportSecondProfile[static_cast<size_t>(index)]) << "shown as no stream";
    session->connectToCam(index, 0);
  }
  EXPECT_TRUE(reports.waitUntil([&] {
    for (int32_t index : indexes)
      if (reports.rgb[index] < 3) return false;
    return true;
  })) << "grid pictures "
      << reports.rgb[indexes[0]] << ", " << reports.rgb[indexes[1]] << ", " << reports.rgb[indexes[2]];
  for (size_t i = 0; i < indexes.size(); ++i) {
    SCOPED_TRACE(tiles[i].name);
    EXPECT_EQ(requestedPlace(tiles[i].camera), tiles[i].place);
    EXPECT_TRUE(session->getLiveViewConnection(indexes[i]));
    EXPECT_EQ(session->getConnectProfileTypeWithCam(indexes[i]), 0);
  }
  std::lock_guard<std::mutex> locker(reports.lock);
  for (int32_t index : indexes) EXPECT_EQ(reports.i420[index], 0) << index;
  EXPECT_TRUE(reports.badPictures.empty()) << reports.badPictures.front();
  EXPECT_TRUE(reports.lost.empty());
}

// The single camera likewise: the low stream it asks for, or the closest
// one the camera has.
TEST_F(SiteBridgeProfiles, TheFullViewPlaysTheClosestStreamItsCameraHas) {
  ASSERT_NO_FATAL_FAILURE(logIn(&reports));
  const struct {
    const char *name;
    uint64_t camera;
    int place;
  } views[] = {{"two streams", kEntranceCamera, 1}, {"one stream", kDomeCamera, 0}};
  const int32_t first = indexOf(kEntranceCamera);
  ASSERT_GE(first, 0);
  session->connectToCam(first, 0);  // makes the camera helpers
  session->disconnectAllCam();
  for (const auto &v : views) {
    SCOPED_TRACE(v.name);
    const int32_t index = indexOf(v.camera);
    ASSERT_GE(index, 0);
    session->connectToCamWithHighResolution(index);
    EXPECT_TRUE(reports.waitUntil([&] { return reports.i420[index] >= 3; })) << "frames " << reports.i420[index];
    EXPECT_EQ(requestedPlace(v.camera), v.place);
    EXPECT_EQ(session->getConnectProfileTypeWithCam(index), 1);
  }
  std::lock_guard<std::mutex> locker(reports.lock);
  EXPECT_TRUE(reports.badPictures.empty()) << reports.badPictures.front();
  EXPECT_TRUE(reports.lost.empty());
}

// A grid tile asks for the camera's smallest stream, the full view for its
// low one: both open, each picture in its own form under its own index.
TEST_F(SiteBridge, GridTileAndFullViewOpenUnderTheirCameraIndexes) {
  ASSERT_NO_FATAL_FAILURE(logIn(&reports));
  const int32_t grid = indexOf(kEntranceCamera);
  const int32_t full = indexOf(kLobbyCamera);
  ASSERT_GE(grid, 0);
  ASSERT_GE(full, 0);
  ASSERT_EQ(session->lists()->m_vecCamSupportSecondProfile.size(), session->lists()->m_vecExtCheckedDevice.size());
  EXPECT_TRUE(session->lists()->m_vecCamSupportSecondProfile[static_cast<size_t>(grid)]);

  session->connectToCam(grid, 0);
  session->connectToCamWithHighResolution(full);
  ASSERT_TRUE(reports.waitUntil([&] { return reports.rgb[grid] >= 3 && reports.i420[full] >= 3; }))
      << "grid pictures " << reports.rgb[grid] << ", full-view frames " << reports.i420[full];
  EXPECT_EQ(session->getConnectProfileTypeWithCam(grid), 0);
  EXPECT_EQ(session->getConnectProfileTypeWithCam(full), 1);
  EXPECT_EQ(requestedPlace(kEntranceCamera), 2) << "a camera with three streams plays its smallest in a tile";
  EXPECT_EQ(requestedPlace(kLobbyCamera), 1);
  EXPECT_TRUE(session->getLiveViewConnection(grid));
  EXPECT_TRUE(session->getLiveViewConnection(full));
  std::lock_guard<std::mutex> locker(reports.lock);
  EXPECT_EQ(reports.i420[grid], 0);
  EXPECT_EQ(reports.rgb[full], 0);
  for (const auto &seen : reports.rgb) EXPECT_TRUE(seen.first == grid || seen.second == 0) << seen.first;
  for (const auto &seen : reports.i420) EXPECT_TRUE(seen.first == full || seen.second == 0) << seen.first;
  EXPECT_TRUE(reports.badPictures.empty()) << reports.badPictures.front();
  EXPECT_TRUE(reports.lost.empty());
}

// A grid tile made a full view switches its stream on the watchdog's next
// pass, and the camera reports no lost session meanwhile.
TEST_F(SiteBridge, AGridTileMadeAFullViewSwitchesItsStream) {
  ASSERT_NO_FATAL_FAILURE(logIn(&reports));
  const int32_t camera = indexOf(kEntranceCamera);
  ASSERT_GE(camera, 0);
  session->connectToCam(camera, 0);
  ASSERT_TRUE(reports.waitUntil([&] { return reports.rgb[camera] >= 2; }));
  session->setProfileTypeWithCam(camera, 1);
  ASSERT_TRUE(reports.waitUntil([&] { return reports.i420[camera] >= 3; }));
  EXPECT_EQ(session->getConnectProfileTypeWithCam(camera), 1);
  std::lock_guard<std::mutex> locker(reports.lock);
  EXPECT_TRUE(reports.lost.empty());
}

// The quadrants stream in full range, tagged BT.709, as the peers serve it
// here, and ffmpeg's own RGB24 of its first picture: on libswscale's default
// path (the engine's RGB pictures take it too) or its accurate one.
std::string fullRange709Path() {
  return LiveTestMedia::h264QuadrantsPath(
      kW, kH, 50, 25, "full_bt709", "-pix_fmt yuvj420p -colorspace bt709 -color_primaries bt709 -color_trc bt709");
}

std::vector<uint8_t> fullRange709Rgb(bool exact) {
  return TestMedia::readFile(TestMedia::makeWithFfmpeg(
      exact ? "live_quadrants_full_bt709.exact.rgb" : "live_quadrants_full_bt709.rgb",
      "-i " + TestMedia::shellQuote(fullRange709Path()) + " -frames:v 1" +
          (exact ? " -sws_flags neighbor+accurate_rnd+full_chroma_int" : "") + " -pix_fmt rgb24 -f rawvideo {out}"));
}

// The largest channel difference between an RGB24 picture and ffmpeg's, at
// points well inside the four quadrants.
int largestQuadrantDifference(const uint8_t *rgb, const std::vector<uint8_t> &expected) {
  int worst = 0;
  for (const int y : {kH / 8, kH / 4, 5 * kH / 8, 3 * kH / 4})
    for (const int x : {kW / 8, kW / 4, 5 * kW / 8, 3 * kW / 4})
      for (int k = 0; k < 3; ++k) {
        const size_t at = (size_t(y) * kW + size_t(x)) * 3 + size_t(k);
        worst = std::max(worst, std::abs(int(rgb[at]) - int(expected[at])));
      }
  return worst;
}

class SiteBridgeFullRange709 : public SiteBridge {
 protected:
  SiteBridgeFullRange709()
      : SiteBridge(&GridSite, {{kEntranceCamera, 3}, {kLobbyCamera, 3}, {kDomeCamera, 3}},
                   LiveTestMedia::toString(TestMedia::readFile(fullRange709Path()))) {}
};

// A full-range BT.709 stream from the recorder: the full view's I420 frames
// reach the session's owner with the colour the stream declares, and read
// in it they show what ffmpeg shows (read as undeclared, they would not);
// the grid tile's RGB pictures come converted with it.
TEST_F(SiteBridgeFullRange709, FramesCarryTheDeclaredColourAndTilesAreConvertedWithIt) {
  const std::vector<uint8_t> expected = fullRange709Rgb(false);
  const std::vector<uint8_t> exact = fullRange709Rgb(true);
  ASSERT_EQ(expected.size(), size_t(kW) * kH * 3);
  ASSERT_EQ(exact.size(), size_t(kW) * kH * 3);
  ASSERT_NO_FATAL_FAILURE(logIn(&reports));
  const int32_t grid = indexOf(kEntranceCamera);
  const int32_t full = indexOf(kLobbyCamera);
  ASSERT_GE(grid, 0);
  ASSERT_GE(full, 0);
  session->connectToCam(grid, 0);
  session->connectToCamWithHighResolution(full);
  ASSERT_TRUE(reports.waitUntil([&] { return reports.rgb[grid] >= 3 && reports.i420[full] >= 3; }));

  std::lock_guard<std::mutex> locker(reports.lock);
  EXPECT_TRUE(reports.badPictures.empty()) << reports.badPictures.front();
  const sb::VideoColour colour = reports.colours[full];
  EXPECT_EQ(colour.range, sb::VideoColourRange::Full);
  EXPECT_EQ(colour.matrix, sb::VideoColourMatrix::BT709);
  const QByteArray &frame = reports.lastI420[full];
  const auto *yuv = reinterpret_cast<const uint8_t *>(frame.constData());
  const sb::RgbImage declared = sb::imageFromYUVBuffer(yuv, kW, kH, colour);
  const sb::RgbImage undeclared = sb::imageFromYUVBuffer(yuv, kW, kH);
  ASSERT_FALSE(declared.isNull());
  ASSERT_FALSE(undeclared.isNull());
  EXPECT_LE(largestQuadrantDifference(declared.bits(), exact), 2);
  EXPECT_GT(largestQuadrantDifference(undeclared.bits(), exact), 10);

  const sb::RgbImage &tile = reports.lastRgb[grid];
  ASSERT_EQ(tile.width(), kW);
  ASSERT_EQ(tile.height(), kH);
  ASSERT_EQ(tile.bytesPerLine(), kW * 3);
  EXPECT_LE(largestQuadrantDifference(tile.bits(), expected), 2);
}

// The same recording played back: its frames too reach the owner with the
// colour the stream declares.
TEST_F(SiteBridgeFullRange709, PlaybackFramesCarryTheDeclaredColour) {
  const std::vector<uint8_t> exact = fullRange709Rgb(true);
  ASSERT_EQ(exact.size(), size_t(kW) * kH * 3);
  ASSERT_NO_FATAL_FAILURE(logIn(&reports));
  const int32_t camera = indexOf(kEntranceCamera);
  ASSERT_GE(camera, 0);
  ASSERT_NO_FATAL_FAILURE(startPlayback(camera));
  ASSERT_TRUE(reports.waitUntil([&] { return reports.i420[camera] >= 3; }));
  {
    std::lock_guard<std::mutex> locker(reports.lock);
    const sb::VideoColour colour = reports.colours[camera];
    EXPECT_EQ(colour.range, sb::VideoColourRange::Full);
    EXPECT_EQ(colour.matrix, sb::VideoColourMatrix::BT709);
    const auto *yuv = reinterpret_cast<const uint8_t *>(reports.lastI420[camera].constData());
    const sb::RgbImage declared = sb::imageFromYUVBuffer(yuv, kW, kH, colour);
    ASSERT_FALSE(declared.isNull());
    EXPECT_LE(largestQuadrantDifference(declared.bits(), exact), 2);
  }
  session->playbackStop(camera);
  EXPECT_TRUE(pumpUntil([&] { return !session->getPlaybackConnection(camera); }));
}

// Playback through the session: the camera's playback stream opens on the
// session's player, the recorded period plays as I420 frames under the
// camera's index, and the stop closes the stream and hands the camera back
// to live view.
TEST_F(SiteBridge, PlaybackOpensPlaysAndCloses) {
  ASSERT_NO_FATAL_FAILURE(logIn(&reports));
  const int32_t camera = indexOf(kEntranceCamera);
  ASSERT_GE(camera, 0);
  ASSERT_NO_FATAL_FAILURE(startPlayback(camera));
  ASSERT_TRUE(reports.waitUntil([&] { return reports.i420[camera] >= 3; }))
      << "playback frames " << reports.i420[camera];
  {
    std::lock_guard<std::mutex> locker(reports.lock);
    EXPECT_TRUE(reports.badPictures.empty()) << reports.badPictures.front();
    EXPECT_EQ(reports.rgb[camera], 0);
  }

  session->playbackStop(camera);
  EXPECT_TRUE(pumpUntil([&] { return !session->getPlaybackConnection(camera); }));
  std::lock_guard<std::mutex> locker(reports.lock);
  EXPECT_EQ(reports.lost, std::vector<int32_t>{camera}) << "the camera goes back to live view";
  EXPECT_EQ(reports.playbackLost, 0);
}

// Control of a multi-site camera goes through its device record: the PTZ
// capability and presets of the camera's motor, and the inputs and outputs
// of the site.
TEST_F(SiteBridge, ControlReachesTheCamerasDevices) {
  ASSERT_NO_FATAL_FAILURE(logIn(&reports));
  const int32_t dome = indexOf(kDomeCamera);
  const int32_t entrance = indexOf(kEntranceCamera);
  ASSERT_GE(dome, 0);
  ASSERT_GE(entrance, 0);
  session->connectToCam(entrance, 0);  // makes the camera helpers
  session->disconnectAllCam();

  const struct {
    const char *name;
    int32_t index;
    bool ptz;
  } cameras[] = {{"dome", dome, true}, {"entrance", entrance, false}, {"past the list", 99, false}};
  for (const auto &c : cameras) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(session->getPTZCapOnCam(c.index), c.ptz);
  }

  // The site's input and output, in the session's global lists.
  EXPECT_EQ(session->getDIDeviceNameList(), QStringList{"Door contact"});
  EXPECT_EQ(session->getDODeviceNameList(), QStringList{"Siren"});
  EXPECT_FALSE(session->queryDIState(0));
  EXPECT_FALSE(session->queryDOState(0));
  // The site's own answer for the output, bit 0.
  int32_t privilege = -1;
  ASSERT_EQ(rosdk::RoSDK_GetOutputPrivilegeById(session->m_hRoSDK, kRecorder1, kSirenOutput, &privilege),
            rosdk::RoSDK_OK);
  EXPECT_EQ(session->getDOPrivilege(0), (privilege & 1) != 0);
  EXPECT_FALSE(session->getDOPrivilege(1));
  EXPECT_FALSE(session->queryDOState(1));
  session->forceOutPut(1, true);  // past the list: nothing to send

  // Presets are read on a thread of their own; the listener hears of them
  // on the main thread.
  struct PresetListener : sb::ControlHelperPresetDelegate {
    int told = 0;
    void controlHelperDidGetPresetOnCamera(sb::ControlHelper &, int32_t) override { ++told; }
  } presets;
  session->presetDelegate.set(&presets);
  session->getPresetToCam(dome);
  ASSERT_TRUE(pumpUntil([&] { return presets.told == 1; }));
  EXPECT_TRUE(session->isGetPresent);
  session->getPresetToCam(entrance);  // no motor: nothing is read
  session->gotoPTZPreset(dome, 99);   // past the list: nothing is sent
  session->setPTZOnCamera(dome, "TiltUp");
  session->setPTZOnCamera(dome, "TiltUpStop");
  session->setPTZOnCamera(entrance, "Home");
  session->presetDelegate.clear();
}

// The login asks its owner to store the site once the site's type and id
// are known; the server manager passes the request on to the site list.
TEST_F(SiteBridge, TheLoginAsksTheSiteListToStoreTheKnownSite) {
  struct SiteList : sbtest::RecordingSiteListener {
    std::shared_ptr<sb::ServerInfo> record;
    std::vector<std::pair<int32_t, QString>> stored;
    void serverManagerSaveInfo(sb::ServerManager &manager) override {
      RecordingSiteListener::serverManagerSaveInfo(manager);
      stored.emplace_back(record->serverType, record->serverID);
    }
  } list;
  sb::ServerManager manager;
  manager.setSiteDelegate(&list);
  session->serverInfo = siteRecord();
  session->serverInfo->serverType = sb::ControlHelper::kServerUnknown;
  list.record = session->serverInfo;
  session->serverManagerDelegate.set(&manager);
  ASSERT_TRUE(session->loginByAllKindOfServer());
  session->serverManagerDelegate.clear();
  manager.setSiteDelegate(nullptr);
  ASSERT_EQ(list.saves, 1);
  ASSERT_EQ(list.stored.size(), 1u);
  EXPECT_EQ(list.stored[0].first, sb::ControlHelper::kServerAurelin);
  EXPECT_EQ(list.stored[0].second, QString("Aurelin_127.0.0.1_%1_admin").arg(site.port()));
}

// Both recording servers of the grid's site are connected to, the second
// at a front of its own, so that a recording query asks each of them.
FakeManagementServer::Site ConnectedGridSite(uint16_t port, uint16_t secondPort) {
  FakeManagementServer::Site site = GridSite(port);
  for (FakeManagementServer::Server &server : site.servers)
    if (server.id == kRecorder2 && !server.interfaces.empty()) server.interfaces.front().portLan = secondPort;
  for (uint64_t id : {kRecorder1, kRecorder2}) {
    FakeManagementServer::ConnectionStatus status;
    status.id = id;
    status.serverType = 1;
    site.connectionStatus.push_back(status);
  }
  return site;
}

// The text of the first `element` in `body` at or after `from`.
std::string elementAfter(const std::string &body, const std::string &element, size_t from) {
  const std::string open = "<" + element + ">";
  const size_t start = body.find(open, from);
  if (start == std::string::npos) return {};
  const size_t end = body.find("</" + element + ">", start);
  return end == std::string::npos ? std::string() : body.substr(start + open.size(), end - start - open.size());
}

// The second recording server's front, made before the site that points at it.
struct SecondFront {
  SecondFront() : secondRecorder(secondStreams.port()) {}
  Peers::StreamingPeer secondStreams;
  Peers::SiteFrontPeer secondRecorder;
};

class SiteBridgeRecordings : private SecondFront, public SiteBridge {
 protected:
  SiteBridgeRecordings()
      : SiteBridge([this](uint16_t port) { return ConnectedGridSite(port, secondRecorder.port()); }) {
    // The address checks are answered as the site's recording service
    // answers them; both servers' recordings come from one peer.
    recorder.route("/api/RPC", site.management.port());
    secondRecorder.route("/api/RPC", site.management.port());
    secondRecorder.route("/api/playback", recordings.port());
  }
  // A recording server's answer to a video-log request: one recording of
  // the first camera asked, from 10:00 to 10:01 of the day asked; a server
  // listed in `failing` fails its fetch.
  void answerRecordings(std::vector<uint64_t> failing) {
    recordings.setVideoLogAnswers([failing](const Peers::PlaybackPeer::Request &request) {
      for (uint64_t id : failing)
        if (request.body.find("<serverId>" + std::to_string(id) + "</serverId>") != std::string::npos)
          return Peers::PlaybackPeer::VideoLogAnswer{"", 500};
      constexpr int64_t kTicksPerSecond = 10000000;
      const size_t cameras = request.body.find("<cameraIdList>");
      const std::string piece = "<item><startTime>" + std::to_string(request.startTime + 36000 * kTicksPerSecond) +
                                "</startTime><duration>" + std::to_string(60 * kTicksPerSecond) +
                                "</duration><fileSeqNo>1</fileSeqNo></item>";
      return Peers::PlaybackPeer::VideoLogAnswer{
          "<log><cameraId><server>" + elementAfter(request.body, "server", cameras) + "</server><device>" +
              elementAfter(request.body, "device", cameras) + "</device></cameraId><data>" + piece +
              "</data></log><errorCode>1000</errorCode>",
          200};
    });
  }
  // Once both recording servers have their sessions up, a query asks them both.
  bool everyServerAnswers() {
    return pumpUntil([&] {
      rosdk::ST_Rp_RecordLogListExt dates{};
      int32_t unanswered = -1;
      const int32_t result = rosdk::RoSDK_QueryRecordDatesEx(
          session->m_hRoSDK, rosdk::ST_Rp_DataTime{2024, 5, 5, 0, 0, 0, 0}, &dates, &unanswered);
      rosdk::RoSDK_FreeRecordDates(session->m_hRoSDK, &dates);
      return result == rosdk::RoSDK_OK && unanswered == 0;
    });
  }
};

struct PlaybackAlerts : SiteLoginReports {
  std::vector<int32_t> events;
  void controlHelperAlertPlaybackEvent(sb::ControlHelper &, int32_t, int32_t event) override {
    std::lock_guard<std::mutex> locker(lock);
    events.push_back(event);
  }
};

// A camera's period is fitted to what the site's recording servers answer:
// where the camera's own server did not answer, its owner hears that the
// recordings were not available (1), not that none fits (0); a camera whose
// recordings came, none of them in the period, is told that none fits.
TEST_F(SiteBridgeRecordings, ACameraWhoseServerDidNotAnswerHearsItsRecordingsAreNotAvailable) {
  PlaybackAlerts alerts;
  ASSERT_NO_FATAL_FAILURE(logIn(&alerts));
  const int32_t camera = indexOf(kEntranceCamera);
  ASSERT_GE(camera, 0);
  session->connectToCam(camera, 0);  // makes the camera helpers
  session->disconnectAllCam();
  answerRecordings({});
  ASSERT_TRUE(everyServerAnswers());
  const struct {
    const char *name;
    std::vector<uint64_t> failing;
    rosdk::ST_Rp_DataTime start, end;
    bool fits;
    std::vector<int32_t> events;
  } rows[] = {
      {"its recording answered", {}, {2024, 5, 6, 10, 0, 10, 0}, {2024, 5, 6, 10, 0, 30, 0}, true, {}},
      {"no recording in the period", {}, {2024, 5, 6, 7, 0, 0, 0}, {2024, 5, 6, 7, 30, 0, 0}, false, {0}},
      {"the other server did not answer",
       {kRecorder2},
       {2024, 5, 6, 7, 0, 0, 0},
       {2024, 5, 6, 7, 30, 0, 0},
       false,
       {0}},
      {"its own server did not answer",
       {kRecorder1},
       {2024, 5, 6, 10, 0, 10, 0},
       {2024, 5, 6, 10, 0, 30, 0},
       false,
       {1}},
      {"no server answered",
       {kRecorder1, kRecorder2},
       {2024, 5, 6, 10, 0, 10, 0},
       {2024, 5, 6, 10, 0, 30, 0},
       false,
       {1}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    answerRecordings(row.failing);
    {
      std::lock_guard<std::mutex> locker(alerts.lock);
      alerts.events.clear();
    }
    rosdk::ST_Rp_DataTime start = row.start;
    rosdk::ST_Rp_DataTime end = row.end;
    EXPECT_EQ(session->checkPlaybackTime(camera, &start, &end), row.fits);
    std::lock_guard<std::mutex> locker(alerts.lock);
    EXPECT_EQ(alerts.events, row.events);
  }
}

}  // namespace
