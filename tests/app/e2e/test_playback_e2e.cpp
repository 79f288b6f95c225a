// Playback as a user plays it, through the shell with its real session
// bridge, against the loopback peers of each server family: the site opens,
// a camera of the grid opens full screen, the playback set-up plays a
// recorded moment, the view shows the recording's pictures of that moment
// (matched against ffmpeg's decode), play moves on, pause holds, a step
// shows the next picture, and back leaves for live video and the grid. A
// recorder that sits on the playback's requests leaves the window answering
// the transport buttons and the record-file switch.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PlaybackRun.h"
#include "Classes/Platform/TimerService.h"
#include "StalledRecorderRig.h"
#include "engine/devices/servers/IServerAgent.h"
#include "engine/sdk/SiteConversions.h"
#include "peers/EventPeer.h"
#include "peers/FakeFirstGenServer.h"
#include "peers/FakeRecorder.h"
#include "peers/FakeRecorderMedia.h"
#include "peers/PlaybackPeer.h"
#include "peers/SiteFrontPeer.h"
#include "peers/StreamingPeer.h"
#include "peers/management/FirstGenSite.h"
#include "peers/management/FirstGenFrontedSite.h"
#include "peers/management/FrontedSite.h"
#include "peers/management/RecordedSite.h"
#include "sdk/SiteSession.h"
#include "streaming/live/LiveTestMedia.h"
#include "support/RoppMedia.h"
#include "support/TestMedia.h"
#include "tests/bridge/ControlHelperOwner.h"

namespace playback_e2e {
namespace {

using Peers::FakeRecorder;

// The recorder's cameras recorded ffmpeg's test picture at 08:00 on
// 2026-03-10 and stream it live.
bool recordedRecorder(FakeRecorder &recorder) {
  const FakeRecorder::LiveChannel live = Peers::TestSourceLiveChannel(100, true);
  recorder.setLiveChannel(1, live);
  recorder.setLiveChannel(2, live);
  return !live.frames.empty() && Peers::RecordTestSource(recorder);
}

// The recorder above, whose requests a case can hold, and the client on it
// with the recorder's first camera open full screen.
struct StalledCameraRun {
  FakeRecorder recorder;
  sb::test::RequestStall stall{recorder};
  QTemporaryDir folder;
  ClientRun run;
  sb::SingleCamViewController *screen = nullptr;

  void open() {
    RegisterServerAgentMetaTypes();
    ASSERT_TRUE(recordedRecorder(recorder)) << "ffmpeg made no media";
    ASSERT_TRUE(recorder.start());
    auto site = sb::test::siteOf(recorder, 0);
    site->serverName = QStringLiteral("Recorder");
    site->serverPlaybackPort = QString::number(recorder.port());
    ASSERT_NO_FATAL_FAILURE(run.start(folder.filePath(QStringLiteral("data")), site));
    ASSERT_NO_FATAL_FAILURE(run.openSite());
    screen = run.openCamera(0);
    ASSERT_NE(screen, nullptr) << "no camera opened";
  }
};

// A recorder whose camera list puts the camera number in the local id.
TEST(PlaybackEndToEnd, ARecordersCameraPlaysItsRecordingFromTheSetUp) {
  RegisterServerAgentMetaTypes();
  const Reference reference = Reference::fromI420(RoppMedia::ReferencePictures(Peers::kRecordedTestSourceFrames),
                                                  RoppMedia::kWidth, RoppMedia::kHeight);
  ASSERT_EQ(reference.lumas.size(), static_cast<size_t>(Peers::kRecordedTestSourceFrames)) << "ffmpeg made no media";
  FakeRecorder recorder;
  ASSERT_TRUE(recordedRecorder(recorder)) << "ffmpeg made no media";
  ASSERT_TRUE(recorder.start());
  QTemporaryDir folder;
  auto site = sb::test::siteOf(recorder, 0);
  site->serverName = QStringLiteral("Recorder");
  site->serverPlaybackPort = QString::number(recorder.port());

  ClientRun run;
  ASSERT_NO_FATAL_FAILURE(run.start(folder.filePath(QStringLiteral("data")), site));
  ASSERT_NO_FATAL_FAILURE(run.openSite());
  PlaybackSteps seen;
  seen.frameMs = 100;
  ASSERT_NO_FATAL_FAILURE(playPauseStepLeave(run, 0, QDateTime(QDate(2026, 3, 10), QTime(8, 0), Qt::LocalTime),
                                             reference, QStringLiteral("playback_recorder"), &seen));
  // The recording asked for is that of the camera opened: the channel its
  // live stream comes from.
  std::vector<std::string> indexes;
  for (const auto &request : recorder.requests())
    if (request.command == "SETUPFILEINFO") indexes.push_back(request.value("Camera-Index"));
  ASSERT_EQ(run.sessions.size(), 1u);
  {
    const auto session = run.sessions.front().lock();
    ASSERT_TRUE(session && !session->cameraHelperArray.empty() && session->cameraHelperArray.front());
    EXPECT_EQ(indexes,
              std::vector<std::string>{std::to_string(session->cameraHelperArray.front()->getRpDevice().ID.localID)});
  }
  if (drewWithGl(seen.first)) {
    EXPECT_EQ(seen.first, 0) << "the first picture of 08:00:00";
    EXPECT_GT(seen.paused, seen.first);
    // The step shows the picture of the player's time, a later one.
    EXPECT_EQ(seen.stepped, seen.steppedAtMs / seen.frameMs) << "at " << seen.steppedAtMs << " ms";
    EXPECT_GE(seen.stepped, seen.paused);
  }
  run.end();
  if (seen.first == -2) GTEST_SKIP() << kNoGlSkip;
}

// The first recorded picture of a paused playback comes once. When it
// reaches the pager before the main thread hears that the start succeeded
// (the main thread busy meanwhile), it still ends the waiting and shows.
TEST(PlaybackEndToEnd, AFirstPictureAheadOfTheStartsSuccessEndsTheWaiting) {
  RegisterServerAgentMetaTypes();
  const Reference reference = Reference::fromI420(RoppMedia::ReferencePictures(Peers::kRecordedTestSourceFrames),
                                                  RoppMedia::kWidth, RoppMedia::kHeight);
  ASSERT_EQ(reference.lumas.size(), static_cast<size_t>(Peers::kRecordedTestSourceFrames)) << "ffmpeg made no media";
  FakeRecorder recorder;
  ASSERT_TRUE(recordedRecorder(recorder)) << "ffmpeg made no media";
  ASSERT_TRUE(recorder.start());
  QTemporaryDir folder;
  auto site = sb::test::siteOf(recorder, 0);
  site->serverName = QStringLiteral("Recorder");
  site->serverPlaybackPort = QString::number(recorder.port());

  ClientRun run;
  ASSERT_NO_FATAL_FAILURE(run.start(folder.filePath(QStringLiteral("data")), site));
  ASSERT_NO_FATAL_FAILURE(run.openSite());
  auto *live = run.top<sb::LiveViewController>();
  ASSERT_NE(live, nullptr);
  sb::SingleCamViewController *screen = run.openCamera(0);
  ASSERT_NE(screen, nullptr) << "no camera opened";
  ASSERT_EQ(run.sessions.size(), 1u);
  const std::weak_ptr<sb::ControlHelper> session = run.sessions.front();
  const int32_t channel = screen->getCurrentChIndex();
  ClientRun::play(screen, QDateTime(QDate(2026, 3, 10), QTime(8, 0), Qt::LocalTime));
  // The main thread runs no event until the player has opened the moment
  // and its picture waits in the pager.
  bool arrived = false;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !arrived && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(5)))
    if (const auto helper = session.lock())
      arrived = helper->playbackGetTime().year == 2026 && live->isImageUpdateOfCamIndex(channel);
  ASSERT_TRUE(arrived) << "no recorded picture reached the pager";
  ASSERT_TRUE(
      sb::test::pumpUntil([&] { return screen->eViewModeType() == sb::SingleCamViewController::kPlayback; }, 30000))
      << "the waiting did not end " << ClientRun::alerts().toStdString();
  sb::MyGLView *view = screen->imageview()->image();
  probeUntil([&] { return shownPicture(view, reference) != -1; }, 20000);
  const int shown = shownPicture(view, reference);
  if (drewWithGl(shown)) {
    EXPECT_EQ(shown, 0) << "the first picture of 08:00:00";
  }
  ASSERT_NO_FATAL_FAILURE(leavePlayback(run, screen));
  run.end();
  if (shown == -2) GTEST_SKIP() << kNoGlSkip;
}

// The recorder sits on the recording logs while the start reads them (the
// session holds its playback lock meanwhile), then on the recording's set-up
// while the record file switches. Play, a step, pause and a speed pressed
// meanwhile, and the switch itself, leave the window answering; once the
// recorder answers, the playback goes on.
TEST(PlaybackEndToEnd, ButtonsAndARecordFileSwitchWhileTheRecorderStallsLeaveTheWindowAnswering) {
  StalledCameraRun opened;
  ASSERT_NO_FATAL_FAILURE(opened.open());
  FakeRecorder &recorder = opened.recorder;
  sb::test::RequestStall &stall = opened.stall;
  ClientRun &run = opened.run;
  sb::SingleCamViewController *screen = opened.screen;
  sb::test::MainThreadPace pace;
  constexpr qint64 kAnswerMs = 250;
  // Each press a user's event of its own, the window's loop running between.
  const auto press = [&] {
    for (void (sb::SingleCamViewController::*button)() :
         {&sb::SingleCamViewController::pbControlPlay, &sb::SingleCamViewController::pbControlNextFrame,
          &sb::SingleCamViewController::pbControlPause, &sb::SingleCamViewController::changePlaybackSpeed}) {
      (screen->*button)();
      sb::test::pumpEvents(2 * sb::test::MainThreadPace::kPeriodMs);
    }
  };

  stall.stall({"GETDAYLOGS", "GETRECLOG"});
  ClientRun::play(screen, QDateTime(QDate(2026, 3, 10), QTime(8, 0), Qt::LocalTime));
  ASSERT_TRUE(sb::test::pumpUntil([&] { return stall.waiting() > 0; }, 20000)) << "the start asked for no log";
  const qint64 waiting = sb::test::steadyMs();
  press();
  // A press that waited for the start would hold the window until the
  // recorder answers; a loaded machine may hold it once for a moment.
  EXPECT_LT(pace.bestWindowLateMs([&] { return stall.waiting() > 0; }, 10, 4, waiting), kAnswerMs)
      << "pressing while the start waits";
  stall.release();
  ASSERT_TRUE(
      sb::test::pumpUntil([&] { return screen->eViewModeType() == sb::SingleCamViewController::kPlayback; }, 60000))
      << "no recorded picture came " << ClientRun::alerts().toStdString();

  stall.stall({"SETUPFILEINFO"});
  const size_t setups = sb::test::countRequests(recorder, "SETUPFILEINFO");
  const int stalledBefore = stall.stalledCount();
  const qint64 switched = sb::test::steadyMs();
  screen->pbControlChangeDualRecord(1);
  EXPECT_TRUE(screen->isHoldButton());
  ASSERT_TRUE(sb::test::pumpUntil([&] { return stall.stalledCount() > stalledBefore; }, 20000))
      << "the switch did not reach the recorder";
  // The switch holds the screen behind its overlay, which takes the main
  // thread a while of its own; waiting for the recorder would take it for
  // the stall's whole length.
  EXPECT_LT(pace.worstLateMsSince(switched), sb::test::RequestStall::kGiveUpMs / 3) << "switching the record file";
  const qint64 held = sb::test::steadyMs();
  press();
  EXPECT_GT(stall.waiting(), 0) << "the recorder's answer came before the window could go on";
  EXPECT_LT(pace.bestWindowLateMs([&] { return stall.waiting() > 0; }, 10, 4, held), kAnswerMs)
      << "pressing while the switch waits";
  stall.release();
  // The switched recording's picture gives the controls back.
  EXPECT_TRUE(sb::test::pumpUntil([&] { return !screen->isHoldButton(); }, 30000)) << ClientRun::alerts().toStdString();
  EXPECT_GT(sb::test::countRequests(recorder, "SETUPFILEINFO"), setups);
  EXPECT_EQ(screen->eViewModeType(), sb::SingleCamViewController::kPlayback);
  ASSERT_NO_FATAL_FAILURE(leavePlayback(run, screen));
  run.end();
}

// A record-file switch slow enough to raise the waiting alert: the switched
// recording's first picture takes the alert away with the hold, as any
// picture that still arrives does.
TEST(PlaybackEndToEnd, TheWaitingAlertOfASlowRecordFileSwitchGoesWithItsFirstPicture) {
  StalledCameraRun opened;
  ASSERT_NO_FATAL_FAILURE(opened.open());
  sb::test::RequestStall &stall = opened.stall;
  ClientRun &run = opened.run;
  sb::SingleCamViewController *screen = opened.screen;
  ClientRun::play(screen, QDateTime(QDate(2026, 3, 10), QTime(8, 0), Qt::LocalTime));
  ASSERT_TRUE(
      sb::test::pumpUntil([&] { return screen->eViewModeType() == sb::SingleCamViewController::kPlayback; }, 60000))
      << "no recorded picture came " << ClientRun::alerts().toStdString();
  ASSERT_EQ(screen->playbackWaitAlert(), nullptr);
  // Paused first, as the record-file choice does.
  screen->pbControlPause();

  stall.stall({"SETUPFILEINFO"});
  const int stalledBefore = stall.stalledCount();
  {
    // The switch's 10 s wait, shortened; the timers started later keep
    // their own periods.
    sb::TimerService::setScale(0.02);
    screen->pbControlChangeDualRecord(1);
    sb::TimerService::setScale(1.0);
  }
  ASSERT_TRUE(sb::test::pumpUntil([&] { return stall.stalledCount() > stalledBefore; }, 20000))
      << "the switch did not reach the recorder";
  EXPECT_TRUE(screen->isHoldButton());
  ASSERT_TRUE(sb::test::pumpUntil([&] { return screen->playbackWaitAlert() != nullptr; }, 20000))
      << "the waiting alert did not come";
  const QString waiting = screen->playbackWaitAlert()->message();
  EXPECT_EQ(waiting, QStringLiteral("Unable to load recorded video - insufficient bandwidth"));
  EXPECT_TRUE(screen->isHoldButton());
  stall.release();

  // The switched recording's picture gives the controls back and takes the
  // alert away.
  ASSERT_TRUE(sb::test::pumpUntil([&] { return !screen->isHoldButton(); }, 30000)) << ClientRun::alerts().toStdString();
  EXPECT_EQ(screen->eViewModeType(), sb::SingleCamViewController::kPlayback);
  EXPECT_TRUE(sb::test::pumpUntil([&] { return !ClientRun::alerts().contains(waiting); }, 5000))
      << "still shown: " << ClientRun::alerts().toStdString();
  EXPECT_EQ(screen->playbackWaitAlert(), nullptr);
  ASSERT_NO_FATAL_FAILURE(leavePlayback(run, screen));
  run.end();
}

// ---- Sites

constexpr int kSiteW = 352;
constexpr int kSiteH = 288;
constexpr int kSiteFrames = 50;
constexpr rosdk::ST_Rp_DataTime kSiteRecorded{2024, 5, 6, 10, 0, 0, 0};

// ffmpeg's decode of the site's recording, picture by picture.
Reference siteReference() {
  const std::string source = LiveTestMedia::h264Path(kSiteW, kSiteH, kSiteFrames, 25);
  const std::string yuv = TestMedia::makeWithFfmpeg(
      "playback_e2e_site.yuv", "-y -i " + TestMedia::shellQuote(source) + " -f rawvideo -pix_fmt yuv420p {out}");
  const std::vector<uint8_t> all = TestMedia::readFile(yuv);
  const size_t bytes = static_cast<size_t>(kSiteW) * kSiteH * 3 / 2;
  std::vector<std::vector<uint8_t>> pictures;
  for (size_t at = 0; at + bytes <= all.size(); at += bytes)
    pictures.emplace_back(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + bytes));
  return Reference::fromI420(pictures, kSiteW, kSiteH);
}

// The site's recording: ffmpeg's test picture from the recorded moment on.
int64_t siteRecordedAt() { return rosdk::LocalDataTimeToTime64(kSiteRecorded); }
std::string siteVideo() { return LiveTestMedia::h264(kSiteW, kSiteH, kSiteFrames, 25); }

TEST(PlaybackEndToEnd, ASecondGenerationSitesCameraPlaysItsRecordingFromTheSetUp) {
  RegisterServerAgentMetaTypes();
  QTemporaryDir folder;
  SiteTest::BridgeSettingsScope bridgeSettings(folder);
  ShortClocks clocks;
  const Reference reference = siteReference();
  ASSERT_EQ(reference.lumas.size(), static_cast<size_t>(kSiteFrames)) << "ffmpeg made no media";
  SiteRig::RecordedSite peers(siteVideo(), 25.0, siteRecordedAt());
  auto site = sb::test::frontedSiteOf(peers.port());
  site->serverName = QStringLiteral("Campus");
  site->serverPushNotificationEnable = 0;

  ClientRun run;
  ASSERT_NO_FATAL_FAILURE(run.start(folder.filePath(QStringLiteral("data")), site));
  ASSERT_NO_FATAL_FAILURE(run.openSite(FakeSite::Both::kRecorder1));
  // The recording servers take queries once their event sessions are up.
  ASSERT_TRUE(sb::test::pumpUntil([&] { return peers.events.connectionOf("/api/event_session") >= 0; }, 60000));
  PlaybackSteps seen;
  seen.frameMs = 40;
  ASSERT_NO_FATAL_FAILURE(playPauseStepLeave(run, 0, QDateTime(QDate(2024, 5, 6), QTime(10, 0), Qt::LocalTime),
                                             reference, QStringLiteral("playback_second_generation"), &seen));
  EXPECT_FALSE(peers.recordings.requests("getVideoLog").empty());
  if (drewWithGl(seen.first)) {
    // The site's player shows the moment's first picture or the one after it.
    EXPECT_GE(seen.first, 0);
    EXPECT_LE(seen.first, 1) << "a picture of 10:00:00";
    EXPECT_GT(seen.paused, seen.first);
    // The step shows the picture of the player's time, a later one.
    EXPECT_EQ(seen.stepped, seen.steppedAtMs / seen.frameMs) << "at " << seen.steppedAtMs << " ms";
    EXPECT_GE(seen.stepped, seen.paused);
  }
  run.end();
  if (seen.first == -2) GTEST_SKIP() << kNoGlSkip;
}

// A first-generation site whose first recording server has the site's
// recording; the second recording server is out of reach.
struct FirstGenerationPeers : SiteRig::FirstGenFrontedSite {
  FirstGenerationPeers()
      : FirstGenFrontedSite(SiteRig::ReachableBothSite(), FakeSite::Both::kRecorder1, "admin", "admin") {
    record(siteVideo(), 25.0, siteRecordedAt());
  }
};

TEST(PlaybackEndToEnd, AFirstGenerationSitesCameraPlaysItsRecordingFromTheSetUp) {
  RegisterServerAgentMetaTypes();
  QTemporaryDir folder;
  SiteTest::BridgeSettingsScope bridgeSettings(folder);
  ShortClocks clocks;
  const Reference reference = siteReference();
  ASSERT_EQ(reference.lumas.size(), static_cast<size_t>(kSiteFrames)) << "ffmpeg made no media";
  FirstGenerationPeers peers;
  auto site = sb::test::frontedSiteOf(peers.front.port());
  site->serverName = QStringLiteral("Archive");
  site->serverPushNotificationEnable = 0;

  ClientRun run;
  ASSERT_NO_FATAL_FAILURE(run.start(folder.filePath(QStringLiteral("data")), site));
  ASSERT_NO_FATAL_FAILURE(run.openSite(FirstGenSite::serverId(1, "0011223344aa")));
  // The recording server takes queries once its event subscription is up.
  ASSERT_TRUE(sb::test::pumpUntil([&] { return peers.recorderEvents.connectionOf("/api/event") >= 0; }, 60000));
  PlaybackSteps seen;
  seen.frameMs = 40;
  ASSERT_NO_FATAL_FAILURE(playPauseStepLeave(run, 0, QDateTime(QDate(2024, 5, 6), QTime(10, 0), Qt::LocalTime),
                                             reference, QStringLiteral("playback_first_generation"), &seen));
  // The log asked for and the recording played are those of the camera
  // opened.
  ASSERT_EQ(run.sessions.size(), 1u);
  std::string camera;
  {
    const auto session = run.sessions.front().lock();
    ASSERT_TRUE(session && !session->cameraHelperArray.empty() && session->cameraHelperArray.front());
    camera = std::to_string(session->cameraHelperArray.front()->getRpDeviceExt().ID.localID);
  }
  const auto logs = peers.recordings.requests("getMultiSourceLog");
  ASSERT_FALSE(logs.empty());
  const std::vector<std::string> logged = FakeFirstGenServer::fieldTexts(logs.back().body, "sourceDeviceIdList");
  EXPECT_NE(std::find(logged.begin(), logged.end(), camera), logged.end()) << logs.back().body;
  const auto connects = peers.recordings.requests("connect");
  ASSERT_FALSE(connects.empty());
  for (const auto &connect : connects) {
    EXPECT_TRUE(connect.firstGeneration);
    EXPECT_EQ(FakeFirstGenServer::fieldTexts(connect.body, "sensorId"), std::vector<std::string>{camera});
  }
  if (drewWithGl(seen.first)) {
    EXPECT_GE(seen.first, 0);
    EXPECT_LE(seen.first, 1) << "a picture of 10:00:00";
    EXPECT_GT(seen.paused, seen.first);
    EXPECT_EQ(seen.stepped, seen.steppedAtMs / seen.frameMs) << "at " << seen.steppedAtMs << " ms";
    EXPECT_GE(seen.stepped, seen.paused);
  }
  run.end();
  if (seen.first == -2) GTEST_SKIP() << kNoGlSkip;
}

}  // namespace
}  // namespace playback_e2e
