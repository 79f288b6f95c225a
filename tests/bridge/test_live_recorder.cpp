// Live view of a session with a recorder: cameras opened through the session,
// streams made to follow the screens' wishes by the live watchdog, against
// the loopback fake recorder serving H.264 and µ-law made by ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Classes/Bridge/ControlHelper.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"
#include "peers/FakeRecorder.h"
#include "peers/FakeRecorderMedia.h"
#include "tests/app/e2e/RequestStall.h"
#include "support/ClockSteps.h"
#include "sysutils/ManualClock.h"

namespace {

using Peers::FakeRecorder;

// What the session's owner was told, per camera index.
struct Reports : sb::ControlHelperLoginDelegate {
  std::mutex lock;
  std::condition_variable changed;
  std::map<int32_t, int> rgbFrames;
  std::map<int32_t, int> i420Frames;
  std::map<int32_t, size_t> audioBytes;
  std::vector<int32_t> lost;
  std::vector<std::string> badPictures;
  std::vector<int32_t> audioFormat;

  void controlHelperDidRefreshImages(sb::ControlHelper &, int32_t index, const sb::RgbImage &image) override {
    std::lock_guard<std::mutex> locker(lock);
    ++rgbFrames[index];
    if (image.width() != Peers::kTestSourceWidth || image.height() != Peers::kTestSourceHeight)
      badPictures.push_back("rgb " + std::to_string(image.width()) + "x" + std::to_string(image.height()));
    changed.notify_all();
  }
  void controlHelperDidRefreshImagesBuf(sb::ControlHelper &, int32_t index, const QByteArray &bytes, int32_t width,
                                        int32_t height, sb::VideoColour) override {
    std::lock_guard<std::mutex> locker(lock);
    ++i420Frames[index];
    if (width != Peers::kTestSourceWidth || height != Peers::kTestSourceHeight ||
        bytes.size() != width * height * 3 / 2)
      badPictures.push_back("i420 " + std::to_string(bytes.size()));
    changed.notify_all();
  }
  void controlHelperDidRefreshAudio(sb::ControlHelper &, int32_t index, sb::AudioData audio) override {
    std::lock_guard<std::mutex> locker(lock);
    audioBytes[index] += static_cast<size_t>(audio.length);
    audioFormat = {audio.sampleRate, audio.bitsPerSample, audio.channels};
    changed.notify_all();
  }
  void controlHelperDidCameraSessionLost(sb::ControlHelper &, int32_t index) override {
    std::lock_guard<std::mutex> locker(lock);
    lost.push_back(index);
    changed.notify_all();
  }
  bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 20000) {
    std::unique_lock<std::mutex> locker(lock);
    return changed.wait_for(locker, std::chrono::milliseconds(timeoutMs), pred);
  }
  int rgb(int32_t index) {
    std::lock_guard<std::mutex> locker(lock);
    return rgbFrames[index];
  }
  int i420(int32_t index) {
    std::lock_guard<std::mutex> locker(lock);
    return i420Frames[index];
  }
  std::vector<int32_t> lostSoFar() {
    std::lock_guard<std::mutex> locker(lock);
    return lost;
  }
};

std::vector<std::string> Described(FakeRecorder &fake) {
  std::vector<std::string> out;
  for (const auto &request : fake.requests())
    if (request.command == "DESCRIBE") out.push_back(request.url);
  return out;
}

// A logged-in recorder session with two cameras, filled in as the login
// would fill it, with its live-view context open.
class LiveSession : public ::testing::Test {
 protected:
  void start(int64_t livePeriodMicros, std::vector<bool> secondProfile = {true, true}) {
    const FakeRecorder::LiveChannel channel = Peers::TestSourceLiveChannel(5, true);
    ASSERT_FALSE(channel.frames.empty()) << "ffmpeg made no media";
    fake.setLiveChannel(1, channel);
    fake.setLiveChannel(2, channel);
    // The first camera lacks an original profile, the second has one.
    fake.config().profilesText =
        "Device-Count: 2\r\nDevice-ID_0: 1\r\nProfile-Count_0: 1\r\nProfile-Name_0_0: Low\r\n"
        "Video-Format_0_0: H264\r\nFrame-Rate_0_0: 10\r\nResolution_0_0: 176x144\r\nBit-Rate_0_0: 512\r\n"
        "Device-ID_1: 2\r\nProfile-Count_1: 1\r\nProfile-Name_1_0: Original\r\n"
        "Video-Format_1_0: H264\r\nFrame-Rate_1_0: 10\r\nResolution_1_0: 176x144\r\nBit-Rate_1_0: 512\r\n";
    ASSERT_TRUE(fake.start());
    sb::BridgeServices services;
    services.settings.liveCheckPeriod = livePeriodMicros;
    session = std::make_shared<sb::ControlHelper>(services);
    session->serverInfo = std::make_shared<sb::ServerInfo>();
    session->serverInfo->serverType = 2;
    ASSERT_EQ(
        rosdk::RoSDK_Login(&session->m_hRoSDK, rosdk::RoSDK_TYPE_ROSP, L"admin", L"secret", L"127.0.0.1", fake.port()),
        rosdk::RoSDK_OK);
    ASSERT_EQ(rosdk::RoSDK_OpenLiveView(session->m_hRoSDK, &session->m_hLVPlayer), rosdk::RoSDK_OK);
    rosdk::ST_Rp_DeviceList listed;
    ASSERT_EQ(rosdk::RoSDK_GetCameraList(session->m_hRoSDK, &listed), rosdk::RoSDK_OK);
    ASSERT_FALSE(listed.PhysicalGroup.empty());
    session->updateLists([&](sb::DeviceLists &lists) {
      lists.m_stDeviceList = listed;
      lists.m_vecCheckedDevice = listed.PhysicalGroup.front().Devices;
      lists.m_vecCamSupportSecondProfile = std::move(secondProfile);
    });
    ASSERT_EQ(session->lists()->m_vecCheckedDevice.size(), 2u);
    session->cameraCount = 2;
    session->isRunning = true;
    session->serverManagerDelegate.set(&reports);
  }
  void SetUp() override { savedSettings = TextProtocols::settings(); }
  void TearDown() override {
    if (session) {
      session->stop();
      EXPECT_TRUE(fake.waitForLiveStreamsRunning(0, 10000));
      session.reset();
    }
    // Only once the streams' threads have ended.
    TextProtocols::settings() = savedSettings;
  }

  TextProtocols::Settings savedSettings;
  FakeRecorder fake;
  Reports reports;
  std::shared_ptr<sb::ControlHelper> session;
};

TEST_F(LiveSession, FramesAndAudioReachTheOwnerWithEachCamerasIndex) {
  // The second camera lacks the grid profile: a grid tile leaves it closed.
  start(20000, {true, false});
  session->connectToCam(0, 0);
  session->connectToCam(1, 0);
  ASSERT_TRUE(reports.waitUntil([&] { return reports.rgbFrames[0] >= 5; }));
  EXPECT_EQ(reports.i420(1) + reports.rgb(1), 0);
  EXPECT_FALSE(session->getLiveViewConnection(1));
  EXPECT_EQ(Described(fake), std::vector<std::string>{"rosp://127.0.0.1/live#1_Minimum"});

  // Its full view opens it, in the largest profile it has, as I420 frames.
  session->connectToCamWithHighResolution(1);
  ASSERT_TRUE(reports.waitUntil([&] { return reports.i420Frames[1] >= 5; }));
  const std::vector<std::string> described = Described(fake);
  ASSERT_EQ(described.size(), 2u);
  EXPECT_EQ(described[1], "rosp://127.0.0.1/live#2_Original");
  EXPECT_EQ(session->cameraHelperArray[0]->eMaxProfile(), 2);
  EXPECT_EQ(session->cameraHelperArray[1]->eMaxProfile(), 3);
  EXPECT_EQ(session->getConnectProfileTypeWithCam(1), 3);
  EXPECT_EQ(session->getConnectProfileTypeWithCam(0), 0);

  ASSERT_EQ(session->cameraHelperArray[1]->setLiveviewAudioState(true), rosdk::RoSDK_OK);
  EXPECT_TRUE(session->cameraHelperArray[1]->getLiveViewAudioStatus());
  ASSERT_TRUE(reports.waitUntil([&] { return reports.audioBytes[1] >= 4 * Peers::kTestSourceAudioBytes; }));
  std::lock_guard<std::mutex> locker(reports.lock);
  EXPECT_EQ(reports.audioBytes[0], 0u);
  EXPECT_EQ(reports.audioFormat, (std::vector<int32_t>{8000, 16, 1}));
  EXPECT_EQ(reports.i420Frames[0], 0);
  EXPECT_EQ(reports.rgbFrames[1], 0);
  EXPECT_TRUE(reports.badPictures.empty()) << reports.badPictures.front();
  EXPECT_TRUE(reports.lost.empty());
}

// The screens move only the wanted flag and the profile; each change is
// followed within one watchdog period. A clock step can land just before
// the watchdog begins its nap, so a change may take a second step.
TEST_F(LiveSession, WatchdogMakesTheStreamFollowWithinItsPeriod) {
  constexpr int64_t kPeriod = 1000000;
  start(kPeriod);
  SysUtils::ManualClock clock;
  session->connectToCam(0, 0);
  sb::CameraHelper &camera = *session->cameraHelperArray[0];
  const struct {
    const char *name;
    std::function<void()> change;
    bool open;
    const char *url;  // the stream the recorder was last asked for, when a new one
    bool rgb;
  } rows[] = {
      {"grid tile", [] {}, true, "rosp://127.0.0.1/live#1_Minimum", true},
      {"full view without an original profile",
       [&] {
         camera.setEMaxProfile(2);
         session->setProfileTypeWithCam(0, 3);
       },
       true, "rosp://127.0.0.1/live#1_Normal", false},
      {"second profile", [&] { session->setProfileTypeWithCam(0, 1); }, true, "rosp://127.0.0.1/live#1_Low", false},
      {"full view with an original profile",
       [&] {
         camera.setEMaxProfile(3);
         session->setProfileTypeWithCam(0, 3);
       },
       true, "rosp://127.0.0.1/live#1_Original", false},
      {"no longer wanted", [&] { session->disconnectAllCam(); }, false, nullptr, false},
      {"wanted again as a tile", [&] { session->connectToCam(0, 0); }, true, "rosp://127.0.0.1/live#1_Minimum", true},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    row.change();
    const size_t describedBefore = Described(fake).size();
    const int rgbBefore = reports.rgb(0), i420Before = reports.i420(0);
    const int32_t wanted = session->getProfileTypeWithCam(0);
    TestSupport::ClockSteps steps(clock, kPeriod);
    const auto hasFollowed = [&] {
      if (!row.open) return !session->getLiveViewConnection(0);
      return session->getLiveViewConnection(0) && session->getConnectProfileTypeWithCam(0) == wanted;
    };
    // Before each step the watchdog gets some real time to finish the pass
    // that the previous step started.
    const bool followed = steps.runUntil(
        [&](std::chrono::milliseconds) {
          for (int waited = 0; waited < 500 && !hasFollowed(); waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          return true;
        },
        hasFollowed, 2);
    ASSERT_TRUE(followed) << "after " << steps.steps() << " periods";
    EXPECT_LE(steps.steps(), 2);
    if (!row.open) {
      EXPECT_TRUE(fake.waitForLiveStreamsRunning(0, 10000));
      continue;
    }
    ASSERT_TRUE(fake.waitForRequests("DESCRIBE", describedBefore + 1, 10000));
    EXPECT_EQ(Described(fake).back(), row.url);
    // Pictures of the new stream arrive in the format its profile asks for.
    if (row.rgb)
      EXPECT_TRUE(reports.waitUntil([&] { return reports.rgbFrames[0] >= rgbBefore + 3; }));
    else
      EXPECT_TRUE(reports.waitUntil([&] { return reports.i420Frames[0] >= i420Before + 3; }));
    EXPECT_TRUE(fake.waitForLiveStreamsRunning(1, 10000));
  }
  // Closing and switching streams is no loss.
  EXPECT_TRUE(reports.lostSoFar().empty());
}

TEST_F(LiveSession, DroppedStreamsAreReportedPerCameraAndResumeWithoutLosingTheSession) {
  // The recorder's live group reconnects by itself, after a pause.
  TextProtocols::settings().reconnectDelayMs = 50;
  TextProtocols::settings().reconnectCheckMs = 10;
  start(20000);
  session->connectToCam(0, 0);
  session->connectToCam(1, 0);
  ASSERT_TRUE(reports.waitUntil([&] { return reports.rgbFrames[0] >= 3 && reports.rgbFrames[1] >= 3; }));
  const int started1 = fake.liveStreamsStarted(1), started2 = fake.liveStreamsStarted(2);

  fake.dropLiveStreams();
  ASSERT_TRUE(reports.waitUntil([&] {
    return std::count(reports.lost.begin(), reports.lost.end(), 0) > 0 &&
           std::count(reports.lost.begin(), reports.lost.end(), 1) > 0;
  }));
  EXPECT_TRUE(fake.waitForLiveStreams(1, started1 + 1, 20000));
  EXPECT_TRUE(fake.waitForLiveStreams(2, started2 + 1, 20000));
  const int after0 = reports.rgb(0), after1 = reports.rgb(1);
  EXPECT_TRUE(
      reports.waitUntil([&] { return reports.rgbFrames[0] >= after0 + 3 && reports.rgbFrames[1] >= after1 + 3; }));
  for (int32_t index : reports.lostSoFar()) EXPECT_TRUE(index == 0 || index == 1) << index;
  EXPECT_TRUE(session->getLiveViewConnection(0));
  EXPECT_TRUE(session->getLiveViewConnection(1));
  EXPECT_FALSE(session->isServerDisconnected);
}

TEST_F(LiveSession, StopEndsWatchdogsStreamsAndLogins) {
  start(20000);
  session->connectToCam(0, 0);
  session->connectToCam(1, 0);
  ASSERT_TRUE(reports.waitUntil([&] { return reports.rgbFrames[0] >= 1 && reports.rgbFrames[1] >= 1; }));
  std::shared_ptr<sb::Thread> live = session->m_checkConnectionThread;
  std::shared_ptr<sb::Thread> playback = session->m_checkPlaybackConnectionThread;
  EXPECT_TRUE(live->isExecuting());

  session->stop();
  EXPECT_TRUE(live->isFinished());
  EXPECT_TRUE(playback->isFinished());
  EXPECT_TRUE(session->cameraHelperArray.empty());
  EXPECT_EQ(session->m_hRoSDK, nullptr);
  EXPECT_EQ(session->m_hLVPlayer, nullptr);
  EXPECT_FALSE(session->isRunning);
  EXPECT_FALSE(session->serverManagerDelegate.isSet());
  EXPECT_TRUE(fake.waitForLiveStreamsRunning(0, 10000));
  EXPECT_TRUE(fake.waitForTextSessionClosed(10000));
  // A second stop finds nothing running and still leaves nothing behind.
  session->stop();
  EXPECT_TRUE(session->cameraHelperArray.empty());
}

TEST_F(LiveSession, LeavingThePageClosesStreamsAndKeepsTheLogin) {
  start(20000);
  session->connectToCam(0, 0);
  ASSERT_TRUE(reports.waitUntil([&] { return reports.rgbFrames[0] >= 1; }));
  std::shared_ptr<sb::Thread> old = session->m_checkConnectionThread;
  session->stopconnectToCam();
  // The watchdog's last pass ends on a thread of the session's own.
  for (int i = 0; i < 2000 && !old->isFinished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(old->isFinished());
  EXPECT_TRUE(session->cameraHelperArray.empty());
  EXPECT_FALSE(session->m_checkConnectionThread->isExecuting());
  EXPECT_TRUE(fake.waitForLiveStreamsRunning(0, 10000));
  EXPECT_NE(session->m_hRoSDK, nullptr);

  // The next page opens cameras on the same login with fresh watchdogs.
  const int before = reports.rgb(1);
  session->connectToCam(1, 0);
  EXPECT_TRUE(session->m_checkConnectionThread->isExecuting());
  EXPECT_TRUE(reports.waitUntil([&] { return reports.rgbFrames[1] >= before + 3; }));
}

// A watchdog pass is opening a stream the recorder does not answer: leaving
// the page returns at once, and the pass and the streams' stops end on a
// thread of the session's own once the recorder answers.
TEST_F(LiveSession, LeavingThePageDoesNotWaitForAWatchdogPassTheRecorderHolds) {
  start(20000);
  sb::test::RequestStall stall(fake);
  stall.stall({"DESCRIBE", "SETUP"});
  session->connectToCam(0, 0);
  const auto held = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (stall.waiting() == 0 && std::chrono::steady_clock::now() < held)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GT(stall.waiting(), 0) << "the watchdog asked the recorder for no stream";
  std::shared_ptr<sb::Thread> old = session->m_checkConnectionThread;

  const qint64 before = sb::test::steadyMs();
  session->stopconnectToCam();
  EXPECT_LT(sb::test::steadyMs() - before, 250) << "leaving waited for the watchdog's pass";
  EXPECT_TRUE(session->cameraHelperArray.empty());
  EXPECT_NE(old, session->m_checkConnectionThread);

  stall.release();
  for (int i = 0; i < 2000 && !old->isFinished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(old->isFinished());
  // What the pass opened is stopped after it.
  EXPECT_TRUE(fake.waitForLiveStreamsRunning(0, 10000));
  EXPECT_NE(session->m_hRoSDK, nullptr);
}

// Calls that name a camera the session does not have do nothing.
TEST(LiveSessionIndexes, CamerasOutOfRangeAreNoOps) {
  sb::ControlHelper session;
  session.cameraCount = 1;
  session.connectToAllCam();
  ASSERT_EQ(session.cameraHelperArray.size(), 1u);
  for (int32_t index : {-1, 1, 1000}) {
    SCOPED_TRACE(index);
    session.connectToCam(index, 0);
    session.connectToCamWithHighResolution(index);
    session.setProfileTypeWithCam(index, 3);
    EXPECT_EQ(session.getProfileTypeWithCam(index), 0);
    EXPECT_EQ(session.getConnectProfileTypeWithCam(index), 0);
    EXPECT_FALSE(session.getLiveViewConnection(index));
    EXPECT_FALSE(session.isCamStreaming(index));
  }
  EXPECT_TRUE(session.isCamStreaming(0));
  // An event login's helpers are made once.
  std::shared_ptr<sb::CameraHelper> first = session.cameraHelperArray[0];
  session.connectToAllCam();
  EXPECT_EQ(session.cameraHelperArray[0], first);
  session.stop();
  EXPECT_TRUE(session.cameraHelperArray.empty());
}

// What a camera's status codes become on their way to the session.
struct StatusSink : sb::CameraHelperDelegate {
  std::vector<std::pair<int32_t, int32_t>> errors;
  std::vector<int32_t> feedback;
  void cameraHelperErrorHandle(int32_t index, int32_t error) override { errors.emplace_back(index, error); }
  void cameraHelperPlaybackFeedbackHandle(int32_t index) override { feedback.push_back(index); }
};

TEST(CameraHelperStatus, CodesReachTheSessionAsTheirKindAsks) {
  const struct {
    int32_t code;
    bool error;
    bool feedback;
  } rows[] = {
      {1001, false, false}, {1004, false, false}, {1005, true, false}, {1006, false, false},
      {1007, true, false},  {1008, false, false}, {1009, true, false}, {1502, false, true},
      {1503, false, true},  {1512, false, true},  {1513, false, true}, {-1, false, false},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.code);
    StatusSink sink;
    sb::CameraHelper camera;
    camera.setCameraIndex(7);
    camera.setCtrlHelperDelegate(&sink);
    sb::CameraHelper::onLiveViewStatus(row.code, &camera);
    using Errors = std::vector<std::pair<int32_t, int32_t>>;
    const Errors expected = row.error ? Errors{{7, row.code}} : Errors{};
    EXPECT_EQ(sink.errors, expected);
    EXPECT_EQ(sink.feedback, row.feedback ? std::vector<int32_t>{7} : std::vector<int32_t>{});
  }
  // The playback's recording-open code also marks the recording open.
  sb::CameraHelper camera;
  sb::CameraHelper::onPlaybackStatus(1001, &camera);
  EXPECT_TRUE(camera.isPbOpenRecordSuccess());
}

// Pictures reach the owner only for cameras it has and only when they hold something.
TEST(LiveSessionRelay, PicturesOfUnknownCamerasAndEmptyPicturesAreDropped) {
  Reports reports;
  sb::ControlHelper session;
  session.cameraCount = 2;
  session.serverManagerDelegate.set(&reports);
  const auto pixels =
      std::make_shared<const std::vector<uint8_t>>(size_t(Peers::kTestSourceWidth) * Peers::kTestSourceHeight * 3);
  const sb::RgbImage image(Peers::kTestSourceWidth, Peers::kTestSourceHeight, pixels);
  const QByteArray raw(Peers::kTestSourceWidth * Peers::kTestSourceHeight * 3 / 2, '\0');
  for (int32_t index : {-1, 0, 1, 2}) {
    session.cameraHelperDidRefreshImage(index, image);
    session.cameraHelperDidRefreshImage(index, sb::RgbImage());
    session.cameraHelperDidRefreshImage(index, raw, raw.size(), Peers::kTestSourceWidth, Peers::kTestSourceHeight,
                                        sb::VideoColour());
    session.cameraHelperDidRefreshImage(index, QByteArray(), 0, Peers::kTestSourceWidth, Peers::kTestSourceHeight,
                                        sb::VideoColour());
  }
  EXPECT_EQ(reports.rgbFrames, (std::map<int32_t, int>{{0, 1}, {1, 1}}));
  EXPECT_EQ(reports.i420Frames, (std::map<int32_t, int>{{0, 1}, {1, 1}}));
  // A loss while logging out is not news to anyone.
  session.cameraHelperErrorHandle(0, 1005);
  session.isLogouting = true;
  session.cameraHelperErrorHandle(1, 1005);
  EXPECT_EQ(reports.lost, std::vector<int32_t>{0});
  session.serverManagerDelegate.clear();
}

}  // namespace
