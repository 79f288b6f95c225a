// A session's playback on the fake recorder (compact recorder, type 2): the
// new playback login, the period checks against the recorder's real day and
// record logs, the player controls on a recorded file, and the guards of
// the starts. The camera's playback stream itself belongs to CameraHelper;
// where a test needs pictures it adds the stream on the session's player
// through the flat interface.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PlaybackTimes.h"
#include "Classes/Bridge/ControlHelper.h"
#include "peers/FakeRecorder.h"
#include "support/RoppMedia.h"
#include "support/ThreadCount.h"

namespace playback_recorder {
namespace {

using Peers::FakeRecorder;
using playback_times::at;
using playback_times::text;
using rosdk::ST_Rp_DataTime;

const int kWaitMs = 20000;
const int32_t kStatusOpened = 1001;
const int32_t kStatePaused = 1;
const int32_t kStatePlaying = 2;

QDateTime date(int hour, int minute = 0, int day = 10) { return QDateTime(QDate(2026, 3, day), QTime(hour, minute)); }

// The player takes speeds and states on its own thread and gives no signal
// when it has; the test looks again until it has or the patience ends.
template <class Pred>
bool eventually(Pred done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

int64_t ticks(int hour, int minute = 0) { return RoppMedia::Ticks(hour, minute, 0); }

// What the session told its owner.
struct Owner : sb::ControlHelperLoginDelegate {
  std::mutex lock;
  std::vector<std::string> calls;
  void note(const std::string &call) {
    std::lock_guard<std::mutex> locker(lock);
    calls.push_back(call);
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> locker(lock);
    return calls;
  }
  void controlHelperAlertPlaybackEvent(sb::ControlHelper &, int32_t camIndex, int32_t event) override {
    note("alert " + std::to_string(camIndex) + " " + std::to_string(event));
  }
  void controlHelperRefreshPlaybackTime(sb::ControlHelper &, ST_Rp_DataTime *start, ST_Rp_DataTime *end) override {
    note("refresh " + text(*start) + " - " + text(*end));
  }
  void controlHelperDidCameraSessionLost(sb::ControlHelper &, int32_t camIndex) override {
    note("session lost " + std::to_string(camIndex));
  }
};

// Camera 0 ("Front door", channel 1) recorded 08:00-09:00 on 2026-03-10;
// channel 2 recorded 10:00-11:30 and 12:00-13:00 (record logs), the day
// log saying 10:00-11:30 for it.
FakeRecorder::Config recordedDay() {
  FakeRecorder::Config config;
  FakeRecorder::RoppDay day;
  day.dayTicks = ticks(0);
  day.channels.resize(4, std::vector<std::vector<FakeRecorder::RoppDayEntry>>(1));
  day.channels[1][0] = {{ticks(8), 1}, {ticks(9), 0}};
  day.channels[2][0] = {{ticks(10), 4}, {ticks(11, 30), 0}};
  config.dayLogsBody = FakeRecorder::buildDayLogs({day}, 4, 1);
  std::vector<std::vector<std::vector<FakeRecorder::RoppRecord>>> records(
      4, std::vector<std::vector<FakeRecorder::RoppRecord>>(1));
  records[1][0] = {{ticks(8), ticks(9)}};
  records[2][0] = {{ticks(10), ticks(11, 30)}, {ticks(12), ticks(13)}};
  config.recLogBody = FakeRecorder::buildRecordLogs(records, 4, 1);
  return config;
}

sb::BridgeServices shortWaits() {
  sb::BridgeServices services;
  services.settings.playbackRetryPause = 50000;
  services.settings.eventPlaybackPause = 50000;
  services.settings.recordFilePoll = 20000;
  services.settings.playbackConnectTimeout = 300000;
  return services;
}

// A type-2 session on the fake recorder with two cameras. The session's
// stop is not part of playback: the playback login and player are
// released here.
struct Rig {
  FakeRecorder fake;
  Owner owner;
  std::shared_ptr<sb::ControlHelper> helper;

  explicit Rig(const FakeRecorder::Config &config = recordedDay()) : fake(config) {
    helper = std::make_shared<sb::ControlHelper>(shortWaits());
    auto server = std::make_shared<sb::ServerInfo>();
    server->serverType = 2;
    server->serverIP = "127.0.0.1";
    server->userName = "admin";
    server->userPassword = "secret";
    helper->serverInfo = server;
    for (int i = 0; i < 2; ++i) {
      auto camera = std::make_shared<sb::CameraHelper>();
      camera->setCameraIndex(i);
      camera->setServerInfo(server);
      helper->cameraHelperArray.push_back(camera);
    }
    helper->cameraCount = 2;
    helper->serverManagerDelegate.set(&owner);
  }
  // The session closes its player and playback login as it goes.
  ~Rig() { helper->serverManagerDelegate.clear(); }
  bool start() {
    if (!fake.start()) return false;
    helper->serverInfo->serverPlaybackPort = QString::number(fake.port());
    return true;
  }
  size_t logins() {
    size_t n = 0;
    for (const auto &request : fake.requests())
      if (request.command == "USERLOGIN") ++n;
    return n;
  }
};

TEST(PlaybackRecorder, EachNewPlaybackLoginReplacesTheLastOne) {
  Rig rig;
  ASSERT_TRUE(rig.start());
  ASSERT_EQ(rig.helper->resetPbConnection(0), rosdk::RoSDK_OK);
  ASSERT_NE(rig.helper->m_hRoSDKPlayback, nullptr);
  ASSERT_NE(rig.helper->m_hPBPlayer, nullptr);
  EXPECT_EQ(rig.helper->m_hRoSDKPlayback->type, rosdk::RoSDK_TYPE_ROPP);
  ASSERT_FALSE(rig.helper->m_pbDeviceList.PhysicalGroup.empty());
  EXPECT_EQ(rig.helper->m_pbDeviceList.PhysicalGroup.front().Devices.size(), 2u);
  EXPECT_EQ(rig.logins(), 1u);

  ASSERT_EQ(rig.helper->resetPbConnection(1), rosdk::RoSDK_OK);
  EXPECT_EQ(rig.logins(), 2u);
  EXPECT_NE(rig.helper->m_hPBPlayer, nullptr);
  for (bool check : rig.fake.loginChecks()) EXPECT_TRUE(check);
}

TEST(PlaybackRecorder, RefusedPlaybackLoginLeavesNoHandle) {
  FakeRecorder::Config config = recordedDay();
  config.password = "other";
  Rig rig(config);
  ASSERT_TRUE(rig.start());
  EXPECT_NE(rig.helper->resetPbConnection(0), rosdk::RoSDK_OK);
  EXPECT_EQ(rig.helper->m_hRoSDKPlayback, nullptr);
  EXPECT_EQ(rig.helper->m_hPBPlayer, nullptr);
}

TEST(PlaybackRecorder, PeriodChecksUseTheRecordersLogs) {
  Rig rig;
  ASSERT_TRUE(rig.start());
  ST_Rp_DataTime start = at(8), end = at(9);
  EXPECT_FALSE(rig.helper->checkPlaybackTime(0, &start, &end)) << "no playback login yet";
  ASSERT_EQ(rig.helper->resetPbConnection(0), rosdk::RoSDK_OK);
  const struct {
    const char *name;
    int32_t index;
    ST_Rp_DataTime start, end;
    bool fits;
    ST_Rp_DataTime fittedStart, fittedEnd;
  } rows[] = {
      {"start before the recording", 0, at(7, 30), at(8, 30), true, at(8), at(8, 30)},
      {"end after the recording", 0, at(8, 30), at(10), true, at(8, 30), at(9)},
      {"a gap after the recording", 0, at(9, 30), at(9, 45), false, at(9, 30), at(9, 45)},
      {"a day without recordings", 0, at(8, 0, 0, 0, 12), at(9, 0, 0, 0, 12), false, at(8, 0, 0, 0, 12),
       at(9, 0, 0, 0, 12)},
      {"a camera index out of range", 7, at(8), at(9), false, at(8), at(9)},
      {"a negative camera index", -1, at(8), at(9), false, at(8), at(9)},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    ST_Rp_DataTime s = row.start, e = row.end;
    EXPECT_EQ(rig.helper->checkPlaybackTime(row.index, &s, &e), row.fits);
    EXPECT_EQ(text(s), text(row.fittedStart));
    EXPECT_EQ(text(e), text(row.fittedEnd));
  }
  // The recorders keep no such alerts: only the sites' owners hear of a
  // period that fits nothing.
  EXPECT_TRUE(rig.owner.seen().empty());
}

TEST(PlaybackRecorder, FailedLogQueriesAnswerNo) {
  const struct {
    const char *name;
    int dayLogsStatus;
    int recLogStatus;
  } rows[] = {
      {"record logs refused", 200, 613},
      {"day logs refused", 613, 200},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    FakeRecorder::Config config = recordedDay();
    config.dayLogsStatus = row.dayLogsStatus;
    config.recLogStatus = row.recLogStatus;
    Rig rig(config);
    ASSERT_TRUE(rig.start());
    ASSERT_EQ(rig.helper->resetPbConnection(0), rosdk::RoSDK_OK);
    ST_Rp_DataTime start = at(8, 10), end = at(8, 20);
    EXPECT_FALSE(rig.helper->checkPlaybackTime(0, &start, &end));
    EXPECT_TRUE(rig.owner.seen().empty());
  }
}

// The record-file checks are the console's: a compact recorder answers NO
// without asking.
TEST(PlaybackRecorder, RecordFileChecksAreForConsolesOnly) {
  Rig rig;
  ASSERT_TRUE(rig.start());
  ASSERT_EQ(rig.helper->resetPbConnection(0), rosdk::RoSDK_OK);
  const size_t before = rig.fake.requests().size();
  ST_Rp_DataTime start = at(8, 10), end = at(8, 20);
  EXPECT_FALSE(rig.helper->checkPlaybackTime(0, 0, &start, &end));
  EXPECT_FALSE(rig.helper->checkPlaybackLogTime(0, 0, &start, &end));
  EXPECT_FALSE(rig.helper->checkPlaybackLogTime(0, 0, &start));
  EXPECT_EQ(rig.fake.requests().size(), before);
}

// Pictures of a playback stream added on the session's player.
struct Pictures {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<ST_Rp_DataTime> times;
  std::vector<int32_t> statuses;

  template <class Pred>
  bool waitFor(Pred done) {
    std::unique_lock<std::mutex> locker(lock);
    return changed.wait_for(locker, std::chrono::milliseconds(kWaitMs), done);
  }
  bool waitForSecond(int second, size_t from) {
    return waitFor([&] {
      for (size_t i = from; i < times.size(); ++i)
        if (times[i].hour == 8 && times[i].minute == 0 && times[i].second >= second) return true;
      return false;
    });
  }
  size_t count() {
    std::lock_guard<std::mutex> locker(lock);
    return times.size();
  }
  static void onFrame(ST_Rp_DataTime time, const uint8_t *, int32_t, int32_t, int32_t, void *user) {
    auto *self = static_cast<Pictures *>(user);
    std::lock_guard<std::mutex> locker(self->lock);
    self->times.push_back(time);
    self->changed.notify_all();
  }
  static void onAudio(ST_Rp_DataTime, const uint8_t *, int32_t, int32_t, int32_t, int32_t, void *) {}
  static void onStatus(int32_t code, void *user) {
    auto *self = static_cast<Pictures *>(user);
    std::lock_guard<std::mutex> locker(self->lock);
    self->statuses.push_back(code);
    self->changed.notify_all();
  }
};

TEST(PlaybackRecorder, PlayerControlsDriveTheRecordedFile) {
  Rig rig;
  rig.fake.setRecording(1, RoppMedia::Recording(RoppMedia::AccessUnits(60), RoppMedia::Mulaw(6), 100));
  ASSERT_TRUE(rig.start());
  sb::ControlHelper &helper = *rig.helper;
  EXPECT_FALSE(helper.playbackOpenRecord(at(8), at(8, 0, 6))) << "no player yet";
  EXPECT_EQ(helper.playbackGetState(), 0);
  ASSERT_EQ(helper.resetPbConnection(0), rosdk::RoSDK_OK);

  Pictures pictures;
  rosdk::RoSDKStream stream = nullptr;
  ASSERT_EQ(rosdk::RoSDK_AddPlaybackStream(helper.m_hPBPlayer, &stream, 1, rosdk::RoSDK_PICTURE_I420, Pictures::onFrame,
                                           &pictures, Pictures::onAudio, &pictures, Pictures::onStatus, &pictures),
            rosdk::RoSDK_OK);
  ASSERT_TRUE(helper.playbackOpenRecord(at(8), at(8, 0, 6)));
  ASSERT_TRUE(pictures.waitFor([&] {
    for (int32_t s : pictures.statuses)
      if (s == kStatusOpened) return true;
    return false;
  }));
  ASSERT_TRUE(pictures.waitForSecond(0, 0));
  EXPECT_EQ(helper.playbackGetState(), kStatePaused);

  helper.playbackSetSpeed(2.0f);
  EXPECT_TRUE(eventually([&] { return helper.playbackGetSpeed() == 2.0f; }));
  size_t mark = pictures.count();
  helper.playbackPlay();
  ASSERT_TRUE(pictures.waitForSecond(1, mark));
  EXPECT_TRUE(eventually([&] { return helper.playbackGetState() == kStatePlaying; }));

  helper.playbackPause();
  EXPECT_TRUE(eventually([&] { return helper.playbackGetState() == kStatePaused; }));
  mark = pictures.count();
  helper.playbackSeek(at(8, 0, 4));
  ASSERT_TRUE(pictures.waitForSecond(4, mark));
  const ST_Rp_DataTime now = helper.playbackGetTime();
  EXPECT_EQ(now.hour, 8);
  EXPECT_GE(now.second, 3);

  // While the session logs out the getters answer their neutral values and
  // the speed is left alone.
  const float speed = helper.playbackGetSpeed();
  helper.isLogouting = true;
  helper.playbackSetSpeed(4.0f);
  EXPECT_FLOAT_EQ(helper.playbackGetSpeed(), 1.0f);
  EXPECT_EQ(helper.playbackGetState(), 0);
  EXPECT_EQ(text(helper.playbackGetTime()), text(ST_Rp_DataTime{}));
  helper.isLogouting = false;
  EXPECT_FLOAT_EQ(helper.playbackGetSpeed(), speed);
  EXPECT_NE(helper.playbackGetSpeed(), 4.0f);

  EXPECT_EQ(rosdk::RoSDK_RemovePlaybackStream(helper.m_hPBPlayer, stream), rosdk::RoSDK_OK);
}

// Every start answers NO before it touches the server when the session is
// logging out or the camera index names no camera.
TEST(PlaybackRecorder, StartsRefuseWhileLoggingOutOrOutOfRange) {
  Rig rig;
  ASSERT_TRUE(rig.start());
  sb::ControlHelper &helper = *rig.helper;
  const struct {
    const char *name;
    bool loggingOut;
    int32_t index;
  } rows[] = {
      {"logging out", true, 0},
      {"index past the cameras", false, 2},
      {"negative index", false, -1},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    helper.isLogouting = row.loggingOut;
    EXPECT_FALSE(helper.playbackStartFromDate(row.index, date(8), date(9)));
    EXPECT_FALSE(helper.playbackStartFromDate(row.index, 1, date(8), date(9)));
    EXPECT_FALSE(helper.playbackStartFromDateByEvent(row.index, date(8), date(9)));
    EXPECT_FALSE(helper.playbackChangeRecordFile(row.index, 1, at(8), at(9), at(8, 30)));
    if (row.index != 0) helper.playbackStop(row.index);
  }
  helper.isLogouting = false;
  EXPECT_TRUE(rig.fake.requests().empty());
  // The stops of a camera out of range reach no one.
  EXPECT_TRUE(rig.owner.seen().empty());
  EXPECT_FALSE(helper.getPlaybackConnection(5));
  helper.playbackNextFrame(5);
  helper.playbackPreviousFrame(-1);
}

// A start fits the period and tells the owner before it waits for the
// camera's stream; a camera whose stream never opens makes it give up.
TEST(PlaybackRecorder, StartByDateFitsThePeriodThenWaitsForTheCamera) {
  Rig rig;
  ASSERT_TRUE(rig.start());
  EXPECT_FALSE(rig.helper->playbackStartFromDate(0, date(7, 30), date(8, 30)));
  EXPECT_EQ(rig.owner.seen(), std::vector<std::string>{"refresh 10 08:00:00.000 - 10 08:30:00.000"});
  EXPECT_EQ(rig.logins(), 1u);

  // A period that fits nothing stops before the camera is asked.
  EXPECT_FALSE(rig.helper->playbackStartFromDate(0, date(9, 30), date(9, 45)));
  EXPECT_EQ(rig.owner.seen().size(), 1u);
  EXPECT_EQ(rig.logins(), 2u);
}

TEST(PlaybackRecorder, StopReturnsTheCameraToLiveViewAndTellsTheOwner) {
  Rig rig;
  rig.helper->playbackStop(1);
  EXPECT_EQ(rig.owner.seen(), std::vector<std::string>{"session lost 1"});
  rig.helper->playbackStopByEvent(0);
  EXPECT_EQ(rig.owner.seen().size(), 1u);
}

TEST(PlaybackRecorder, PlaybackWatchdogEndsWithItsSession) {
  const int before = TestSupport::processThreadCount();
  {
    Rig rig;
    ASSERT_TRUE(rig.helper->m_checkPlaybackConnectionThread->start());
    EXPECT_TRUE(rig.helper->m_checkPlaybackConnectionThread->isExecuting());
  }
  EXPECT_EQ(TestSupport::threadCountDownTo(before), before);
}

}  // namespace
}  // namespace playback_recorder
