// The single-camera screen's playback as a real widget against the scripted
// manager's player: start and waiting, the first picture, errors that end a
// playback once with one alert, the status thread's reopening and speed
// reassertion, the speed slider and the record-file switch.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <functional>
#include <memory>

#include "Classes/Platform/TimerService.h"
#include "Classes/Screens/Camera/SingleCamViewController.h"
#include "Classes/Screens/Camera/SinglePageViewController_1X1.h"
#include "Classes/Screens/Camera/PlaybackIntervalViewController.h"
#include "Classes/Screens/Camera/PlaybackMenuViewController.h"
#include "Classes/Screens/Camera/PlaybackSpeedViewController.h"
#include "Classes/Screens/Camera/PlaybackViewController.h"
#include "Classes/Screens/Views/PinchSlideImageView.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/HoldOverlay.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Picker.h"
#include "Classes/UIKit/Popover.h"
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
    EXPECT_TRUE(waitUntil([] { return SingleCamViewController::playbackThreads() == 0; }));
    for (sb::AlertController *alert : sb::AlertController::openAlerts()) alert->dismiss();
    sb::TimerService::setScale(1.0);
    SingleCamViewController::playbackStatusPeriodMicros = 200000;
  }

  // The screen on channel 1 of a server of `type`, shown on its own stack
  // in the device's portrait size.
  void open(int32_t type, sb::DeviceKind kind = sb::DeviceKind::Phone) {
    manager->setServerType(type);
    screen = new SingleCamViewController(manager, 1, kind);
    navigation = std::make_unique<sb::NavigationController>(screen);
    ASSERT_TRUE(
        livetest::showAndWait(navigation.get(), kind == sb::DeviceKind::Tablet ? QSize(768, 1024) : QSize(320, 480)));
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

  // Whether a popover is on screen (a closed one may be gone already).
  static bool shown(const sb::Popover *popover) { return popover && popover->isVisible(); }

  // A mouse press beside the box of a choice shown as a popover.
  static void clickBeside(sb::AlertController *choice) {
    QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(4, 4));
    settle();
  }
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
  // The button's picture names the record file in force.
  EXPECT_TRUE(screen->dualRecordButton()->accessibleName().startsWith("dual_record_1_"))
      << screen->dualRecordButton()->accessibleName().toStdString();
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
  EXPECT_EQ(screen->playbackRecordFile(), 1);
  EXPECT_EQ(screen->eActionType(), SingleCamViewController::kNoAction);
  EXPECT_TRUE(screen->isHoldButton());
  // The bridge switches on the screen's worker, the overlay over the screen
  // until it has; the controls wait for the next picture.
  ASSERT_NE(screen->holdOverlay(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return called("playbackChangeRecordFile 1 rf1 10:00:00 10:02:00 10:01:30"); }));
  EXPECT_TRUE(waitUntil([&] { return !screen->holdOverlay()->isHolding(); }));
  EXPECT_FALSE(screen->isSwitchingRecordFile());
  EXPECT_TRUE(screen->isHoldButton());
  settle();
  EXPECT_FALSE(screen->playPauseButton()->isEnabled());

  const int plays = count("playbackPlay 1");
  screen->imageBufDidRefreshed(greyFrame());
  settle();
  EXPECT_FALSE(screen->isHoldButton());
  EXPECT_EQ(count("playbackPlay 1"), plays + 1);
  EXPECT_TRUE(screen->playPauseButton()->isEnabled());
  EXPECT_TRUE(screen->dualRecordButton()->accessibleName().startsWith("dual_record_2_"))
      << screen->dualRecordButton()->accessibleName().toStdString();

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
  // Let go as the screen went, they end off the main thread.
  EXPECT_TRUE(waitUntil([] { return SingleCamViewController::playbackThreads() == 0; }));
}

// ---- The tablet's forms

TEST_F(SingleCamPlayback, RecordFileChoicePerDeviceAndItsCancelResumesPlay) {
  const struct {
    const char *what;
    sb::DeviceKind kind;
    QStringList titles;
    bool popover;
  } kDevices[] = {
      {"tablet", sb::DeviceKind::Tablet, {"DefaultCancel", "Record File 1", "Record File 2", "Cancel"}, true},
      {"phone", sb::DeviceKind::Phone, {"Record File 1", "Record File 2", "Cancel"}, false},
  };
  for (const auto &device : kDevices) {
    SCOPED_TRACE(device.what);
    open(1, device.kind);
    playToMode3();
    manager->sendDualRecordSupport();
    settle();
    screen->pbControlPlay();
    manager->editPlayer([](sbtest::FakeServerManager::Player &p) { p.time = clock(10, 1, 30); });
    screen->playbackDualRecordPressed();
    EXPECT_EQ(screen->ePlayType(), SingleCamViewController::kPaused);
    sb::AlertController *sheet = screen->dualRecordController();
    ASSERT_NE(sheet, nullptr);
    QStringList titles;
    for (int i = 0; i < sheet->actionCount(); ++i) titles << sheet->actionTitle(i);
    EXPECT_EQ(titles, device.titles);
    EXPECT_EQ(sheet->actionStyle(0),
              device.popover ? sb::AlertController::ActionStyle::Cancel : sb::AlertController::ActionStyle::Default);
    EXPECT_EQ(sheet->isPopover(), device.popover);

    // Cancelled: by a click beside the popover on the tablet, by "Cancel"
    // on the phone. Play resumes where it was playing; no switch.
    const int plays = count("playbackPlay 1");
    if (device.popover)
      clickBeside(sheet);
    else
      ASSERT_TRUE(sheet->dismissWithIndex(sheet->actionCount() - 1));
    settle();
    EXPECT_EQ(screen->dualRecordController(), nullptr);
    EXPECT_EQ(screen->eActionType(), SingleCamViewController::kNoAction);
    EXPECT_EQ(count("playbackPlay 1"), plays + 1);
    EXPECT_EQ(screen->ePlayType(), SingleCamViewController::kPlayingForward);
    EXPECT_TRUE(manager->calls().mid(skip).filter("playbackChangeRecordFile").isEmpty());
    EXPECT_TRUE(sb::AlertController::openAlerts().isEmpty());
    navigation.reset();
    settle();
  }
}

TEST_F(SingleCamPlayback, TabletSpeedPopoverSetsThePickedSpeedAndCloses) {
  // The status thread would set the speed again by itself: it waits here.
  SingleCamViewController::playbackStatusPeriodMicros = 3600LL * 1000000;
  open(2, sb::DeviceKind::Tablet);
  playToMode3();
  screen->pbControlPlay();
  screen->imageBufDidRefreshed(greyFrame());
  screen->speedButton()->trigger();
  EXPECT_EQ(screen->ePlayType(), SingleCamViewController::kPaused);
  sb::Popover *popover = screen->playbackSpeedPopover();
  ASSERT_TRUE(shown(popover));
  EXPECT_EQ(screen->speedSlider(), nullptr) << "the phone's slider is not made";
  EXPECT_EQ(popover->size(), QSize(322, 216 + sb::NavigationController::kBarHeight + 2));
  auto *chooser = qobject_cast<sb::PlaybackSpeedViewController *>(popover->navigation()->rootScreen());
  ASSERT_NE(chooser, nullptr);
  ASSERT_EQ(screen->speedPicker(), chooser->speedPicker());
  EXPECT_EQ(chooser->speedPicker()->count(), 5);
  EXPECT_EQ(chooser->speedPicker()->item(0)->text(), "playback speed 1/4X");
  EXPECT_EQ(chooser->speedPicker()->selectedRow(), 2) << "the speed in force";
  ASSERT_EQ(chooser->leftBarItems().size(), 1);
  EXPECT_EQ(chooser->leftBarItems().first()->text(), "OK");

  // The popover beside the picture, which still shows around it.
  settle();
  QScreen *display = QGuiApplication::primaryScreen();
  const QImage shot = display->grabWindow(0).toImage();
  // Qt's offscreen platform (the thread sanitizer's run) has no screen to
  // grab; the X server of the other runs does.
  if (!shot.isNull()) {
    livetest::saveScreenshot(shot, "single_cam_tablet_speed_popover");
    const QRect frame(popover->mapToGlobal(QPoint(0, 0)), popover->size());
    const QPoint inPicker = chooser->speedPicker()->mapToGlobal(QPoint(chooser->speedPicker()->width() / 2, 4));
    const QPoint besideFrame(frame.left() - 60, frame.top() - 60);
    ASSERT_TRUE(QRect(navigation->mapToGlobal(QPoint(0, 0)), navigation->size()).contains(besideFrame));
    EXPECT_GT(qGray(shot.pixel(inPicker)), 200) << "the picker's light rows";
    EXPECT_LT(qGray(shot.pixel(besideFrame)), 200) << "the dark picture beside it";
  }

  // The speed button while it is shown closes it, choosing nothing.
  screen->speedButton()->trigger();
  EXPECT_TRUE(waitUntil([&] { return !shown(screen->playbackSpeedPopover()); }));
  EXPECT_EQ(count("playbackSetSpeed 1 4"), 0);

  // "OK" takes the picker's row, sends it once and closes the popover.
  screen->speedButton()->trigger();
  ASSERT_TRUE(shown(screen->playbackSpeedPopover()));
  screen->speedPicker()->selectRow(4);
  auto *ok = qobject_cast<sb::PlaybackSpeedViewController *>(screen->playbackSpeedPopover()->navigation()->rootScreen())
                 ->leftBarItems()
                 .first();
  ok->trigger();
  settle();
  // The status thread may assert the new speed once more if it read the
  // player between the choice and its call.
  EXPECT_GE(count("playbackSetSpeed 1 4"), 1);
  EXPECT_EQ(manager->player().speed, 4.0f);
  EXPECT_EQ(screen->playbackSpeed(), 4.0f);
  EXPECT_FALSE(shown(screen->playbackSpeedPopover()));
  EXPECT_EQ(screen->speedButton()->accessibleName(), "speed_4x_48x48_nor.png");
  EXPECT_EQ(screen->ePlayType(), SingleCamViewController::kPaused) << "play resumes only by the play button";
}

TEST_F(SingleCamPlayback, TabletSetupAndMenuAreKeptPopoversThatReopenOnTheirFirstScreen) {
  open(1, sb::DeviceKind::Tablet);
  // Mode -1: the open-recording button toggles the kept set-up.
  sb::PlaybackViewController *setup = screen->playbackPressed();
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(setup, screen->playbackController());
  sb::Popover *popover = screen->playbackPopover();
  ASSERT_TRUE(shown(popover));
  EXPECT_EQ(popover->navigation()->rootScreen(), setup);
  EXPECT_EQ(navigation->viewControllers().size(), 1) << "nothing pushed";
  ASSERT_EQ(setup->leftBarItems().size(), 1);
  EXPECT_EQ(setup->leftBarItems().first()->text(), "Close");

  // Left on the duration list, closed, and opened again: the set-up itself.
  setup->tableView()->selectRow({0, 0});
  settle();
  ASSERT_NE(qobject_cast<sb::PlaybackIntervalViewController *>(popover->navigation()->topScreen()), nullptr);
  EXPECT_EQ(screen->playbackPressed(), nullptr) << "pressed while shown: closed";
  settle();
  EXPECT_FALSE(shown(popover));
  EXPECT_EQ(screen->playbackPressed(), setup);
  EXPECT_EQ(popover->navigation()->topScreen(), setup);
  EXPECT_EQ(popover->navigation()->viewControllers().size(), 1);
  // "Close" closes it.
  setup->leftBarItems().first()->trigger();
  settle();
  EXPECT_FALSE(shown(popover));

  // Mode 3: the button pauses first; the menu toggles from "Menu".
  playToMode3();
  screen->pbControlPlay();
  ASSERT_EQ(screen->ePlayType(), SingleCamViewController::kPlayingForward);
  EXPECT_EQ(screen->playbackPressed(), setup);
  EXPECT_EQ(screen->ePlayType(), SingleCamViewController::kPaused);
  screen->dismissPlaybackPopover();
  settle();
  ASSERT_EQ(screen->rightBarItems().size(), 1);
  screen->rightBarItems().first()->trigger();
  sb::PlaybackMenuViewController *menu = screen->playbackMenuController();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(shown(screen->playbackMenuPopover()));
  ASSERT_EQ(menu->leftBarItems().size(), 1);
  EXPECT_EQ(menu->leftBarItems().first()->text(), "Close");
  menu->leftBarItems().first()->trigger();
  settle();
  EXPECT_FALSE(shown(screen->playbackMenuPopover()));
  EXPECT_EQ(screen->playbackMenuPressed(), menu);
  EXPECT_EQ(screen->playbackMenuPressed(), nullptr);
  settle();
  EXPECT_FALSE(shown(screen->playbackMenuPopover()));

  // The menu's "Snapshot" pauses, closes the menu and offers the choice as
  // a popover over the screen.
  screen->pbControlPlay();
  EXPECT_EQ(screen->playbackMenuPressed(), menu);
  menu->tableView()->selectRow({1, 0});
  settle();
  EXPECT_FALSE(shown(screen->playbackMenuPopover()));
  EXPECT_EQ(screen->ePlayType(), SingleCamViewController::kPaused);
  ASSERT_NE(screen->snapshotController(), nullptr);
  EXPECT_TRUE(screen->snapshotController()->isPopover());
  EXPECT_EQ(screen->snapshotController()->actionTitle(0), "DefaultCancel");
  clickBeside(screen->snapshotController());
  EXPECT_EQ(screen->snapshotController(), nullptr);
  EXPECT_EQ(screen->eActionType(), SingleCamViewController::kNoAction);
}

TEST_F(SingleCamPlayback, TabletPopoversCloseOnRotationDisappearingAndWaiting) {
  enum class Opened { Setup, Menu, Speed };
  enum class Then { Rotate, Disappear, Play };
  const struct {
    const char *what;
    Opened opened;
    Then then;
  } kCases[] = {
      {"speed, turned", Opened::Speed, Then::Rotate},
      {"menu, turned", Opened::Menu, Then::Rotate},
      {"set-up, turned", Opened::Setup, Then::Rotate},
      {"speed, screen covered", Opened::Speed, Then::Disappear},
      {"menu, screen covered", Opened::Menu, Then::Disappear},
      {"set-up, Play", Opened::Setup, Then::Play},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    open(2, sb::DeviceKind::Tablet);
    playToMode3();
    sb::Popover *popover = nullptr;
    switch (c.opened) {
      case Opened::Setup:
        screen->showPlaybackPopover();
        popover = screen->playbackPopover();
        break;
      case Opened::Menu:
        screen->showPlaybackMenuPopover();
        popover = screen->playbackMenuPopover();
        break;
      case Opened::Speed:
        screen->playbackSpeedPressed();
        popover = screen->playbackSpeedPopover();
        break;
    }
    QPointer<sb::Popover> watched = popover;
    ASSERT_TRUE(shown(watched));
    switch (c.then) {
      case Then::Rotate:
        navigation->resize(1024, 768);
        break;
      case Then::Disappear:
        navigation->push(new sb::Screen);
        break;
      case Then::Play:
        screen->playbackController()->tableView()->selectRow({2, 0});
        screen->waitForPlaybackStart();
        EXPECT_EQ(screen->eViewModeType(), SingleCamViewController::kPlaybackWaiting);
        break;
    }
    settle();
    EXPECT_FALSE(shown(watched));
    for (sb::Popover *p : {screen->playbackPopover(), screen->playbackMenuPopover(), screen->playbackSpeedPopover()})
      EXPECT_FALSE(shown(p));
    navigation.reset();
    settle();
  }
}

// Outside PTZ mode the fingers on the picture steer no camera; their zoom
// steps and double tap keep the zoom level only while a recording plays (not
// while the screen waits for a live or a recorded picture), and scrolling
// stays as the mode has it.
TEST_F(SingleCamPlayback, TheFingersKeepTheZoomLevelOnlyWhileARecordingPlays) {
  open(2);
  screen->setPtzCap(true);
  manager->editPlayer([](sbtest::FakeServerManager::Player &p) { p.connectOnStart = false; });
  sb::PinchSlideImageView *gestures = screen->imageview()->gestureView();
  ASSERT_NE(gestures, nullptr);
  QTouchDevice *device = QTest::createTouchDevice();
  QWidget *window = navigation.get();
  const QPoint centre(gestures->width() / 2, gestures->height() / 3);
  const auto spread = [&] {
    QTest::touchEvent(window, device)
        .press(0, centre - QPoint(30, 0), gestures)
        .press(1, centre + QPoint(30, 0), gestures);
    QTest::touchEvent(window, device)
        .move(0, centre - QPoint(50, 0), gestures)
        .move(1, centre + QPoint(50, 0), gestures);
    QTest::touchEvent(window, device)
        .release(0, centre - QPoint(50, 0), gestures)
        .release(1, centre + QPoint(50, 0), gestures);
  };
  // A one-finger press soon after a lift is the next tap of a series: the
  // slide and the double tap each start once that time has passed.
  const auto fresh = [] { QTest::qWait(QApplication::doubleClickInterval() + 50); };
  const auto doubleTap = [&] {
    fresh();
    for (int i = 0; i < 2; ++i) {
      QTest::touchEvent(window, device).press(0, centre, gestures);
      QTest::touchEvent(window, device).release(0, centre, gestures);
    }
  };
  const auto slide = [&] {
    fresh();
    QTest::touchEvent(window, device).press(0, centre, gestures);
    QTest::touchEvent(window, device).move(0, centre + QPoint(0, 40), gestures);
    QTest::touchEvent(window, device).release(0, centre + QPoint(0, 40), gestures);
  };

  const struct {
    const char *name;
    std::function<void()> enter;
    int32_t mode;
    float spread;   // the level after a spread of the fingers
    float doubled;  // and after a double tap then
  } kModes[] = {
      {"no live picture yet", [] {}, SingleCamViewController::kNoPicture, 1.0f, 1.0f},
      {"waiting for the recording", [&] { play(); }, SingleCamViewController::kPlaybackWaiting, 1.0f, 1.0f},
      {"playing the recording",
       [&] {
         manager->editPlayer([](sbtest::FakeServerManager::Player &p) { p.connected = true; });
         screen->imageBufDidRefreshed(greyFrame());
       },
       SingleCamViewController::kPlayback, 2.0f, 0.0f},
  };
  for (const auto &row : kModes) {
    SCOPED_TRACE(row.name);
    row.enter();
    ASSERT_EQ(screen->eViewModeType(), row.mode);
    const bool scrolling = screen->isScrollEnabled();
    skip = manager->calls().size();
    spread();
    EXPECT_FLOAT_EQ(screen->zoomLevel(), row.spread);
    slide();
    doubleTap();
    EXPECT_FLOAT_EQ(screen->zoomLevel(), row.doubled);
    EXPECT_EQ(screen->isScrollEnabled(), scrolling);
    EXPECT_EQ(screen->eViewModeType(), row.mode);
    for (const QString &call : manager->calls().mid(skip))
      EXPECT_FALSE(call.startsWith(QLatin1String("setPTZByChIndex"))) << call.toStdString();
  }
  EXPECT_TRUE(screen->readyToPTZ());
}

}  // namespace
