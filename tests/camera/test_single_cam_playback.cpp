// The single-camera screen's playback as a real widget against the scripted
// manager's player: start and waiting, the first picture, errors that end a
// playback once with one alert, the status thread's reopening and speed
// reassertion, the speed slider and the record-file switch.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <memory>

#include "Classes/Platform/TimerService.h"
#include "Classes/Screens/Camera/SingleCamViewController.h"
#include "Classes/Screens/Camera/SinglePageViewController_1X1.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Slider.h"
#include "tests/bridge/support/FakeServerManager.h"
#include "tests/live/LiveTestApp.h"

namespace {

using sb::SingleCamViewController;

rosdk::ST_Rp_DataTime clock(int h, int m, int s) {
  rosdk::ST_Rp_DataTime t{};
  t.year = 2026;
  t.month = 12;
  t.day = 15;
  t.hour = static_cast<uint16_t>(h);
  t.minute = static_cast<uint16_t>(m);
  t.second = static_cast<uint16_t>(s);
  return t;
}

sb::MyVideoFrameBuf greyFrame() {
  sb::MyVideoFrameBuf frame;
  frame.width = sbtest::FakeServerManager::kWidth;
  frame.height = sbtest::FakeServerManager::kHeight;
  frame.data.assign(frame.width * frame.height * 3 / 2, 128);
  return frame;
}

class SingleCamPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    livetest::ensureApp();
    sb::TimerService::setScale(1.0);
    SingleCamViewController::liveStatusPeriodMicros = 1000;
    SingleCamViewController::playbackStatusPeriodMicros = 1000;
    manager = std::make_shared<sbtest::FakeServerManager>(std::vector<int32_t>{4});
    manager->loginAllServer();
  }

  void TearDown() override {
    navigation.reset();
    settle();
    EXPECT_EQ(SingleCamViewController::playbackThreads(), 0);
    for (sb::AlertController *alert : sb::AlertController::openAlerts()) alert->dismiss();
    sb::TimerService::setScale(1.0);
    SingleCamViewController::playbackStatusPeriodMicros = 200000;
  }

  // The screen on channel 1 of a server of `type`, shown on its own stack.
  void open(int32_t type, sb::DeviceKind kind = sb::DeviceKind::Phone) {
    manager->setServerType(type);
    screen = new SingleCamViewController(manager, 1, kind);
    navigation = std::make_unique<sb::NavigationController>(screen);
    ASSERT_TRUE(livetest::showAndWait(navigation.get(), QSize(320, 480)));
  }

  // "Play" in the set-up at 10:00:42 for `intervalIndex`, with `recordFile`.
  void play(int intervalIndex = 2, int recordFile = 0, QTime at = QTime(10, 0, 42)) {
    screen->playbackChoice().pickupdate = QDateTime(QDate(2026, 12, 15), at, Qt::LocalTime);
    screen->playbackChoice().kPlaybackTimeInterval = intervalIndex;
    screen->playbackChoice().kPlaybackRecordfile = recordFile;
    skip = manager->calls().size();
    screen->PbViewControllerOpenRecord();
    screen->waitForPlaybackStart();
    settle();
  }

  // Plays and hands the screen its first recorded picture.
  void playToMode3(int recordFile = 0) {
    play(2, recordFile);
    screen->imageBufDidRefreshed(greyFrame());
    ASSERT_EQ(screen->eViewModeType(), SingleCamViewController::kPlayback);
  }

  static void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  // Lets the screen's threads run until `done` holds (bounded by a generous
  // limit; the status thread's round is a millisecond).
  template <class Pred>
  bool waitUntil(Pred done) {
    QElapsedTimer limit;
    limit.start();
    while (!done()) {
      if (limit.elapsed() > 5000) return false;
      QCoreApplication::processEvents();
      QThread::usleep(500);
    }
    return true;
  }

  bool called(const QString &call) { return manager->calls().mid(skip).contains(call); }
  int count(const QString &call) { return manager->calls().mid(skip).count(call); }

  QStringList alertMessages() {
    QStringList texts;
    for (sb::AlertController *alert : sb::AlertController::openAlerts()) texts << alert->message();
    return texts;
  }

  std::shared_ptr<sbtest::FakeServerManager> manager;
  std::unique_ptr<sb::NavigationController> navigation;
  SingleCamViewController *screen = nullptr;
  int skip = 0;
};

TEST_F(SingleCamPlayback, StartWaitsForTheFirstRecordedPictureOfAnOpenSession) {
  open(2);
  manager->editPlayer([](sbtest::FakeServerManager::Player &p) { p.connectOnStart = false; });
  play();
  EXPECT_EQ(screen->eViewModeType(), SingleCamViewController::kPlaybackWaiting);
  EXPECT_TRUE(called("disconnectAllCam"));
  // The pick is floored to the minute; two minutes on either side.
  EXPECT_TRUE(called("playbackStartFromDate 1 10:00:00 10:02:00"))
      << manager->calls().mid(skip).join('\n').toStdString();
  EXPECT_TRUE(called("setPlaybackAudioStateByChIndex 1 0"));
  const sb::PlaybackWindow w = screen->playbackWindow();
  EXPECT_EQ(sb::playbackTimeText(w.rec2_starttime), "2026/12/15 10:00:00");
  EXPECT_EQ(sb::playbackTimeText(w.rec2_endtime), "2026/12/15 10:02:00");
  EXPECT_EQ(sb::playbackTimeText(w.endrevtime), "2026/12/15 09:58:00");
  EXPECT_TRUE(screen->isPlaybackWaitTimerRunning());
  for (sb::BarButtonItem *item : {screen->playPauseButton(), screen->speedButton(), screen->dualRecordButton()})
    EXPECT_FALSE(item->isEnabled());

  // A picture before the playback session is open is dropped.
  screen->imageBufDidRefreshed(greyFrame());
  EXPECT_EQ(screen->eViewModeType(), SingleCamViewController::kPlaybackWaiting);

  manager->editPlayer([](sbtest::FakeServerManager::Player &p) { p.connected = true; });
  screen->imageBufDidRefreshed(greyFrame());
  EXPECT_EQ(screen->eViewModeType(), SingleCamViewController::kPlayback);
  EXPECT_EQ(screen->ePlayType(), SingleCamViewController::kPaused);
  EXPECT_FALSE(screen->isPlaybackWaitTimerRunning());
  EXPECT_TRUE(screen->playPauseButton()->isEnabled());
  // Record files can only be chosen on a recorder console that has both.
  EXPECT_FALSE(screen->dualRecordButton()->isEnabled());
}

TEST_F(SingleCamPlayback, RecorderConsoleStartsTheChosenRecordFile) {
  open(1);
  play(4, 1, QTime(23, 59, 59));
  EXPECT_TRUE(called("playbackStartFromDate 1 rf1 23:59:00 00:09:00"));
  EXPECT_EQ(screen->playbackRecordFile(), 1);
}

struct FailedStart {
  const char *what;
  int32_t type;
  int recordFile;
  bool streaming;
  const char *message;  // null: no alert from the screen
};

TEST_F(SingleCamPlayback, RefusedStartEndsThePlaybackWithOneAlert) {
  const FailedStart cases[] = {
      {"no data", 2, 0, true, "No Data"},
      {"no playback login", 2, 0, false, "Please check the playback service is on and you have the permission"},
      {"console, file 1", 1, 0, true, "Record 1: No Data"},
      {"console, file 2", 1, 1, true, "Record 2: No Data"},
      {"type 3 reports by event", 3, 0, true, nullptr},
      {"type 5 reports by event", 5, 0, false, nullptr},
  };
  for (const FailedStart &c : cases) {
    SCOPED_TRACE(c.what);
    manager->editPlayer([&](sbtest::FakeServerManager::Player &p) {
      p.startSucceeds = false;
      p.streaming = c.streaming;
    });
    open(c.type);
    play(2, c.recordFile);
    if (c.message) {
      EXPECT_EQ(alertMessages(), QStringList{QString::fromLatin1(c.message)});
      EXPECT_EQ(count("playbackStop 1"), 1);
      EXPECT_EQ(screen->eViewModeType(), SingleCamViewController::kNoPicture);
      EXPECT_TRUE(screen->isPlaybackError());
    } else {
      EXPECT_TRUE(alertMessages().isEmpty());
      EXPECT_EQ(screen->eViewModeType(), SingleCamViewController::kPlaybackWaiting);
    }
    for (sb::AlertController *alert : sb::AlertController::openAlerts()) alert->dismiss();
    navigation.reset();
    settle();
  }
}

TEST_F(SingleCamPlayback, ErrorsInARowShowOneAlertUntilTheNextStart) {
  open(3);
  playToMode3();
  manager->sendPlaybackEvent(2);  // not an error
  settle();
  EXPECT_TRUE(alertMessages().isEmpty());
  EXPECT_EQ(screen->eViewModeType(), SingleCamViewController::kPlayback);

  manager->sendPlaybackEvent(0);
  screen->playbackDisconnection();
  manager->sendPlaybackEvent(1);
  settle();
  EXPECT_EQ(alertMessages(), QStringList{"No Data"});
  EXPECT_EQ(count("playbackStop 1"), 1);

  for (sb::AlertController *alert : sb::AlertController::openAlerts()) alert->dismiss();
  play();
  EXPECT_FALSE(screen->isPlaybackError());
  screen->playbackDisconnection();
  settle();
  EXPECT_EQ(alertMessages(), QStringList{"Please check the playback service is on and you have the permission"});
}

TEST_F(SingleCamPlayback, StatusThreadReopensTheWindowOfTheRecordFileInForce) {
  // Record file 2 of a console: the player past the end reopens its window.
  open(1);
  playToMode3(1);
  manager->editPlayer([](sbtest::FakeServerManager::Player &p) { p.time = clock(10, 2, 5); });
  ASSERT_TRUE(waitUntil([&] { return called("playbackOpenRecord 1 10:00:00 10:02:00"); }));
  EXPECT_TRUE(called("playbackPause 1"));
  EXPECT_EQ(screen->ePlayType(), SingleCamViewController::kPaused);
  // The label follows the player.
  manager->editPlayer([](sbtest::FakeServerManager::Player &p) { p.time = clock(10, 1, 7); });
  ASSERT_TRUE(waitUntil([&] { return screen->imageview()->mLabel()->text() == "2026/12/15 10:01:07"; }));
}

TEST_F(SingleCamPlayback, OtherTypesSeekBackToTheWindowStart) {
  // Checked against the backward start (09:58), sought back to the start.
  open(3);
  playToMode3();
  manager->editPlayer([](sbtest::FakeServerManager::Player &p) { p.time = clock(9, 58, 0); });
  ASSERT_TRUE(waitUntil([&] { return screen->imageview()->mLabel()->text() == "2026/12/15 09:58:00"; }));
  EXPECT_FALSE(called("playbackSeek 1 10:00:00"));
  manager->editPlayer([](sbtest::FakeServerManager::Player &p) { p.time = clock(9, 57, 59); });
  ASSERT_TRUE(waitUntil([&] { return called("playbackSeek 1 10:00:00"); }));
  EXPECT_FALSE(called("playbackOpenRecord 1 10:00:00 10:02:00"));
}

TEST_F(SingleCamPlayback, StoppedPlayerReopensAndAForeignSpeedIsSetAgain) {
  open(2);
  playToMode3();
  // The thread first sees the player running inside the window.
  manager->editPlayer([](sbtest::FakeServerManager::Player &p) { p.time = clock(10, 1, 0); });
  ASSERT_TRUE(waitUntil([&] { return screen->imageview()->mLabel()->text() == "2026/12/15 10:01:00"; }));
  EXPECT_FALSE(called("playbackOpenRecord 1 10:00:00 10:02:00"));
  manager->editPlayer([](sbtest::FakeServerManager::Player &p) { p.state = 0; });
  ASSERT_TRUE(waitUntil([&] { return called("playbackOpenRecord 1 10:00:00 10:02:00"); }));
  const int before = count("playbackSetSpeed 1 1");
  manager->editPlayer([](sbtest::FakeServerManager::Player &p) { p.speed = 4.0f; });
  ASSERT_TRUE(waitUntil([&] { return count("playbackSetSpeed 1 1") > before; }));
  EXPECT_EQ(manager->player().speed, 1.0f);
}

TEST_F(SingleCamPlayback, SliderPicksTheNearestSpeedAndReleaseSendsItOnce) {
  // The status thread would set a slid speed again by itself: it waits here.
  SingleCamViewController::playbackStatusPeriodMicros = 3600LL * 1000000;
  open(2);
  playToMode3();
  screen->pbControlPlay();
  EXPECT_TRUE(called("playbackPlay 1"));
  screen->playbackSpeedPressed();
  EXPECT_EQ(screen->ePlayType(), SingleCamViewController::kPaused);
  ASSERT_NE(screen->speedSlider(), nullptr);
  EXPECT_TRUE(screen->speedSlider()->isVisible());
  EXPECT_EQ(screen->speedSlider()->fraction(), 0.5);

  screen->speedSlider()->setFraction(0.6);
  EXPECT_EQ(screen->playbackSpeed(), 1.0f);
  screen->speedSlider()->setFraction(0.625);
  EXPECT_EQ(screen->playbackSpeed(), 2.0f);
  EXPECT_EQ(count("playbackSetSpeed 1 2"), 0);
  EXPECT_EQ(screen->speedButton()->accessibleName(), "speed_2x_32x32_nor.png");
  screen->sliderTouchEnded();
  EXPECT_EQ(count("playbackSetSpeed 1 2"), 1);
  EXPECT_EQ(screen->speedSlider()->fraction(), 0.75);

  // The button again removes the slider.
  screen->playbackSpeedPressed();
  EXPECT_FALSE(screen->speedSlider()->isVisible());
}

TEST_F(SingleCamPlayback, RecordFileSwitchHoldsTheControlsAndResumes) {
  open(1);
  playToMode3();
  manager->sendDualRecordSupport();
  settle();
  ASSERT_TRUE(screen->dualRecordButton()->isEnabled());
  screen->pbControlPlay();
  manager->editPlayer([](sbtest::FakeServerManager::Player &p) {
    p.time = clock(10, 1, 30);
    p.logs[0] = false;  // only record file 2 has the moment
  });
  screen->playbackDualRecordPressed();
  sb::AlertController *sheet = screen->dualRecordController();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->title(), "Select Record File");
  EXPECT_FALSE(sheet->isActionEnabled(0));
  EXPECT_TRUE(sheet->isActionEnabled(1));
  EXPECT_EQ(sheet->actionStyle(2), sb::AlertController::ActionStyle::Destructive);
  EXPECT_EQ(screen->eActionType(), SingleCamViewController::kDualRecordAction);

  ASSERT_TRUE(sheet->dismissWithIndex(1));
  EXPECT_TRUE(called("playbackChangeRecordFile 1 rf1 10:00:00 10:02:00 10:01:30"));
  EXPECT_EQ(screen->playbackRecordFile(), 1);
  EXPECT_EQ(screen->eActionType(), SingleCamViewController::kNoAction);
  EXPECT_TRUE(screen->isHoldButton());
  settle();
  EXPECT_FALSE(screen->playPauseButton()->isEnabled());

  const int plays = count("playbackPlay 1");
  screen->imageBufDidRefreshed(greyFrame());
  settle();
  EXPECT_FALSE(screen->isHoldButton());
  EXPECT_EQ(count("playbackPlay 1"), plays + 1);
  EXPECT_TRUE(screen->playPauseButton()->isEnabled());

  // Choosing the file in force resumes without a switch.
  screen->playbackDualRecordPressed();
  ASSERT_TRUE(screen->dualRecordController()->dismissWithIndex(1));
  EXPECT_EQ(count("playbackChangeRecordFile 1 rf1 10:00:00 10:02:00 10:01:30"), 1);
  EXPECT_EQ(count("playbackPlay 1"), plays + 2);
}

TEST_F(SingleCamPlayback, NoPictureRaisesTheWaitingAlertAndAPictureDismissesIt) {
  sb::TimerService::setScale(0.001);
  open(2);
  manager->editPlayer([](sbtest::FakeServerManager::Player &p) { p.connectOnStart = false; });
  play();
  ASSERT_TRUE(waitUntil([&] { return screen->playbackWaitAlert() != nullptr; }));
  EXPECT_EQ(alertMessages(), QStringList{"Unable to load recorded video - insufficient bandwidth"});
  EXPECT_EQ(screen->eViewModeType(), SingleCamViewController::kPlaybackWaiting);
  manager->editPlayer([](sbtest::FakeServerManager::Player &p) { p.connected = true; });
  screen->imageBufDidRefreshed(greyFrame());
  settle();
  EXPECT_EQ(screen->playbackWaitAlert(), nullptr);
  EXPECT_TRUE(alertMessages().isEmpty());

  // An unsupported format shows the format text at once.
  manager->isUnsupportedFormat = true;
  screen->serverManagerUnsupportedFormat();
  settle();
  EXPECT_EQ(alertMessages(), QStringList{"Unable to load recorded video - unsupported video format"});
}

TEST_F(SingleCamPlayback, NoThreadOutlivesTheScreen) {
  open(2);
  playToMode3();
  EXPECT_TRUE(waitUntil([] { return SingleCamViewController::playbackThreads() > 0; }));
  navigation.reset();
  EXPECT_EQ(SingleCamViewController::playbackThreads(), 0);
}

}  // namespace
