// The playback set-up, its two lists and the playback menu as real screens
// on the single-camera screen's stack (the phone's pushed form and the
// tablet's popup).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <memory>

#include "Classes/Screens/Camera/PlaybackIntervalViewController.h"
#include "Classes/Screens/Camera/PlaybackMenuViewController.h"
#include "Classes/Screens/Camera/PlaybackRecordFileViewController.h"
#include "Classes/Screens/Camera/PlaybackViewController.h"
#include "Classes/Screens/Camera/SingleCamViewController.h"
#include "Classes/UIKit/DatePicker.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Switch.h"
#include "tests/bridge/support/FakeServerManager.h"
#include "tests/live/LiveTestApp.h"

namespace {

using sb::IndexPath;
using sb::SingleCamViewController;

// Each test drives real screens over a scripted manager that has one server with two cameras.
// openSetup() sets the server type, builds a phone stack and pushes the set-up. The test then
// selects rows, calls pump() so that queued work runs, and checks top(), the screen's
// playbackChoice() or the manager's recorded calls.
class PlaybackSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    livetest::ensureApp();
    SingleCamViewController::liveStatusPeriodMicros = 1000;
    SingleCamViewController::playbackStatusPeriodMicros = 1000;
    manager = std::make_shared<sbtest::FakeServerManager>(std::vector<int32_t>{2});
    manager->loginAllServer();
  }

  void TearDown() override {
    // The screens go first, while the manager and the shortened period they were run with are
    // still in place.
    navigation.reset();
    // The period is static and outlives the test, so it is put back for whatever runs next in the
    // same program.
    SingleCamViewController::playbackStatusPeriodMicros = 200000;
  }

  // The set-up pushed over the screen of a server of `type` on a phone.
  sb::PlaybackViewController *openSetup(int32_t type, QSize size = QSize(320, 480)) {
    // The type is set before the screen exists, so the set-up finds it in place when it builds its
    // rows.
    manager->setServerType(type);
    screen = new SingleCamViewController(manager, 0, sb::DeviceKind::Phone);
    navigation = std::make_unique<sb::NavigationController>(screen);
    // Null here means the window did not show, which is why callers assert on the result before
    // using it.
    if (!livetest::showAndWait(navigation.get(), size)) return nullptr;
    sb::PlaybackViewController *setup = screen->playbackPressed();
    pump();
    return setup;
  }

  // Handling one event may queue another, hence several rounds. It does not wait for time to pass,
  // so slower work needs its own wait, as with waitForPlaybackStart().
  static void pump() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  sb::Screen *top() const { return navigation->topScreen(); }

  std::shared_ptr<sbtest::FakeServerManager> manager;
  std::unique_ptr<sb::NavigationController> navigation;
  SingleCamViewController *screen = nullptr;
};

TEST_F(PlaybackSetup, PickersGiveWholeMinutesOnThe24HourClock) {
  sb::PlaybackViewController *setup = openSetup(2);
  ASSERT_NE(setup, nullptr);
  ASSERT_EQ(top(), setup);
  // Untouched pickers: the moment of opening, floored.
  screen->playbackChoice().pickupdate = QDateTime(QDate(2026, 12, 15), QTime(10, 17, 42), Qt::LocalTime);
  EXPECT_EQ(setup->getPickDate(), QDateTime(QDate(2026, 12, 15), QTime(10, 17, 0), Qt::LocalTime));

  // Each picker supplies its own part of the result. 23:59:31 becomes 23:59:00 on the same day, so
  // flooring never rolls over midnight.
  setup->datePicker()->setDate(QDate(2026, 3, 1));
  setup->timePicker()->setTime(QTime(23, 59, 31));
  EXPECT_EQ(setup->getPickDate(), QDateTime(QDate(2026, 3, 1), QTime(23, 59, 0), Qt::LocalTime));
  // The stored choice is floored as well, not just the returned value.
  EXPECT_EQ(screen->playbackChoice().pickupdate.time().second(), 0);
  EXPECT_TRUE(setup->timePicker()->displayFormat().contains("HH"));
}

TEST_F(PlaybackSetup, DurationListSetsTheRowAndTheSeconds) {
  sb::PlaybackViewController *setup = openSetup(2);
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(setup->tableView()->cellAt({0, 0})->detailText(), "30 Seconds");
  setup->tableView()->selectRow({0, 0});
  pump();
  auto *list = qobject_cast<sb::PlaybackIntervalViewController *>(top());
  ASSERT_NE(list, nullptr);
  // The list spells out "Minutes", while the set-up's row shortens the same choice to "10 Mins".
  EXPECT_EQ(list->tableView()->cellAt({0, 4})->text(), "10 Minutes");
  EXPECT_EQ(list->tableView()->cellAt({0, 0})->accessory(), sb::TableCell::Accessory::Checkmark);
  list->tableView()->selectRow({0, 4});
  pump();
  // Choosing a row closes the list by itself; the test pops nothing.
  ASSERT_EQ(top(), setup);
  EXPECT_EQ(setup->tableView()->cellAt({0, 0})->detailText(), "10 Mins");
  EXPECT_EQ(setup->getPickTimeInterval(), 600);
}

TEST_F(PlaybackSetup, RecordFileRowOnlyOnARecorderConsole) {
  sb::PlaybackViewController *setup = openSetup(3);
  ASSERT_NE(setup, nullptr);
  EXPECT_FALSE(setup->tableView()->cellAt({1, 0})->isEnabled());
  setup->tableView()->selectRow({1, 0});
  pump();
  // Selecting the disabled row must push no list, so the set-up stays on top.
  EXPECT_EQ(top(), setup);
  EXPECT_EQ(setup->getSelectedRecordfile(), 0);
  // The first stack is taken down before openSetup() builds another over the same manager with a
  // different type.
  navigation.reset();

  setup = openSetup(1);
  ASSERT_NE(setup, nullptr);
  EXPECT_TRUE(setup->tableView()->cellAt({1, 0})->isEnabled());
  setup->tableView()->selectRow({1, 0});
  pump();
  auto *list = qobject_cast<sb::PlaybackRecordFileViewController *>(top());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->tableView()->cellAt({0, 1})->text(), "Record 2");
  list->tableView()->selectRow({0, 1});
  pump();
  EXPECT_EQ(setup->tableView()->cellAt({1, 0})->detailText(), "Record 2");
  // The stored index counts from zero, so "Record 2" is 1.
  EXPECT_EQ(screen->playbackChoice().kPlaybackRecordfile, 1);
}

TEST_F(PlaybackSetup, PhonePortraitPickersOverlapByATenth) {
  sb::PlaybackViewController *setup = openSetup(2);
  ASSERT_NE(setup, nullptr);
  setup->resize(320, 436);
  setup->resizeViewWithOrientation();
  // At width 320 the date picker takes 7/10 (224) and the time picker starts at 6/10 (192), so
  // they share 32 pixels, a tenth. The time picker is half the width and ends at 352, past the
  // right edge.
  EXPECT_EQ(setup->datePicker()->geometry(), QRect(0, 44, 224, 216));
  EXPECT_EQ(setup->timePicker()->geometry(), QRect(192, 44, 160, 216));
  // The table starts 20 below the pickers: 44 + 216 + 20 = 280.
  EXPECT_EQ(setup->tableView()->geometry(), QRect(0, 280, 320, 200));
}

TEST_F(PlaybackSetup, PlayClosesTheSetupAndStartsTheFlooredWindow) {
  sb::PlaybackViewController *setup = openSetup(2);
  ASSERT_NE(setup, nullptr);
  screen->playbackChoice().pickupdate = QDateTime(QDate(2026, 12, 15), QTime(10, 17, 42), Qt::LocalTime);
  // Remembering the length of the call log lets the check below look only at calls made after
  // Play.
  const int skip = manager->calls().size();
  setup->tableView()->selectRow({2, 0});
  screen->waitForPlaybackStart();
  pump();
  EXPECT_EQ(top(), screen);
  EXPECT_EQ(screen->eViewModeType(), SingleCamViewController::kPlaybackWaiting);
  // The pick of 10:17:42 is floored to 10:17:00 and the default 30 seconds are added to that.
  // Without the floor the window would run from 10:17:42 to 10:18:12.
  EXPECT_TRUE(manager->calls().mid(skip).contains("playbackStartFromDate 0 10:17:00 10:17:30"));
  // The choices outlive the set-up screen.
  EXPECT_EQ(screen->playbackChoice().kPlaybackTimeInterval, 0);
}

TEST_F(PlaybackSetup, MenuSwitchTogglesPlaybackAudio) {
  ASSERT_NE(openSetup(2), nullptr);
  // The menu is opened from the camera screen, so the set-up pushed by openSetup() has to leave
  // first.
  navigation->pop();
  pump();
  sb::PlaybackMenuViewController *menu = screen->playbackMenuPressed();
  pump();
  ASSERT_NE(menu, nullptr);
  sb::TableCell *audio = menu->tableView()->cellAt({0, 0});
  ASSERT_NE(audio, nullptr);
  ASSERT_NE(audio->accessorySwitch(), nullptr);
  EXPECT_FALSE(audio->accessorySwitch()->isOn());
  audio->accessorySwitch()->setOn(true);
  pump();
  EXPECT_TRUE(manager->calls().contains("setPlaybackAudioStateByChIndex 0 1"));
  // The log shows that the command was sent, the player's flag that it took effect.
  EXPECT_TRUE(manager->player().audio);
}

}  // namespace
