// The event playback screens' speed and record-file choosers on the tablet
// and on the phone, as real widgets against the scripted manager: the
// tablet's speed picker in a popover from the speed button, the record-file
// choice with "DefaultCancel" first as a popover over the screen, and both
// dropped when the screen turns or goes.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include "Classes/Platform/DeviceProfile.h"
#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/TimerService.h"
#include "Classes/Screens/Camera/PlaybackSpeedViewController.h"
#include "Classes/Screens/Events/EventViewController.h"
#include "Classes/Screens/Events/LiveViewEventViewController.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Picker.h"
#include "Classes/UIKit/Popover.h"
#include "Classes/UIKit/Slider.h"
#include "tests/events/widgets/FakeEventPlaybackManager.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace {

using sb::AlertController;
using sb::DeviceProfile;
using sb::EventViewController;
using sbtest::FakeEventPlaybackManager;

// Which event screen: the one over its own session, or its twin from live view.
enum class Kind { Event, FromLiveView };

// The twin from live view takes a pointer to a delegate. This stub fills that place, and a jump
// back to live view does nothing here.
struct IgnoredLiveView : sb::LiveViewEventViewContorlDelegate {
  void lvctrlFromEventViewToLiveView(int32_t) override {}
};

// A playing event (camera 2 at 12:00:05, on channel 1 of a server of
// `serverType`) on a device profile; the profile is put back afterwards.
struct ChooserRig {
  // Shared with the screens that openPlaying builds, so the manager lives on until both the rig
  // and the screen have let go of it.
  std::shared_ptr<FakeEventPlaybackManager> manager =
      std::make_shared<FakeEventPlaybackManager>(std::vector<int32_t>{0});
  QWidget window;
  // Made without a parent; adding it to the window's layout makes the window its Qt parent. The
  // destructor still deletes it by hand, which takes it out of the window's children, so it is not
  // deleted twice.
  sb::NavigationController *nav = new sb::NavigationController(new sb::Screen);
  // The twin keeps working against this object by pointer. The destructor body deletes the
  // navigation stack before members are destroyed, so the screen goes first.
  IgnoredLiveView liveView;
  // Member initialisers run before the constructor body, so this reads the profile as it was
  // before setKind replaces it.
  DeviceProfile::Kind savedKind = DeviceProfile::instance()->kind();
  EventViewController *screen = nullptr;

  // The device kind is set before a screen exists, because the screens under test differ by
  // device. A scale of 0.01 shortens timer delays a hundredfold, so a 3 s timer fires after 30 ms.
  // With zero margins the navigation controller fills the window, so the size passed in is the
  // size the screens get.
  ChooserRig(DeviceProfile::Kind device, QSize size) {
    sb::MainThread::attach();
    sb::TimerService::setScale(0.01);
    DeviceProfile::instance()->setKind(device);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(nav);
    window.resize(size);
    sb::test::showAndWait(&window);
  }
  // Open alerts are dismissed while their screen still exists, then the stack goes with its
  // screens. The pump lets work they queued run before the timer scale and the device kind are put
  // back, since both are process-wide and the next test would inherit them.
  ~ChooserRig() {
    for (AlertController *alert : AlertController::openAlerts()) alert->dismiss();
    delete nav;
    sb::test::pumpEvents();
    sb::TimerService::setScale(1.0);
    DeviceProfile::instance()->setKind(savedKind);
  }

  // Brings either screen to a playing event and returns false if a wait runs out, so callers wrap
  // it in ASSERT_TRUE. The two kinds differ in order: the event screen is pushed first and its
  // login answered afterwards, while the twin finds a session already logged in and is told to
  // play through EventListContorlPlay.
  bool openPlaying(Kind kind, int32_t serverType) {
    auto event = std::make_shared<sb::Eventinfo>();
    event->serverID = QStringLiteral("SRV-1");
    event->cameraID = QStringLiteral("2");
    event->username = QStringLiteral("admin");
    event->eventDate = QDateTime(QDate(2026, 12, 15), QTime(12, 0, 5));
    if (kind == Kind::Event) {
      EventViewController::Routes routes;
      routes.unreadEventCount = [] { return 0; };
      screen = new EventViewController(manager, event, routes);
      // The delegate is set before the login is answered, so that the answer finds this screen.
      manager->setEventDelegate(screen);
      nav->push(screen);
      sb::test::pumpEvents();
      manager->answerEventLogin(3, 1, serverType);
    } else {
      manager->answerEventLogin(3, -1, serverType);  // the live session has its cameras
      auto *twin = new sb::LiveViewEventViewController(manager, &liveView);
      screen = twin;
      manager->setEventDelegate(screen);
      nav->push(screen);
      sb::test::pumpEvents();
      screen->EventListContorlPlay(*event);
    }
    // The start answers off the main thread.
    sb::test::pumpEvents();
    // The screen holds while the start is under way. The picture below is sent after the hold
    // ends, as for a stream that has really begun.
    if (!sb::test::pumpUntil([&] { return !screen->isHolding(); })) return false;
    // A copy of the player's state: just the time fields change, to 12:00:01, four seconds before
    // the event, and setPlayer hands the whole back.
    auto player = manager->player();
    player.time.year = 2026;
    player.time.month = 12;
    player.time.day = 15;
    player.time.hour = 12;
    player.time.minute = 0;
    player.time.second = 1;
    manager->setPlayer(player);
    manager->sendPlaybackPicture(1, 7);
    // The picture is taken as shown once the event type reads 1; a test that went on earlier could
    // press buttons on a screen not yet playing.
    return sb::test::pumpUntil([&] { return screen->eEvType() == 1; });
  }

  // Counts entries equal to the whole text, not those containing it: "playbackSetSpeed 1 1" does
  // not match a recorded "playbackSetSpeed 1 0.25".
  int count(const QString &call) const { return manager->calls().count(call); }
};

// A null popover counts as not shown, so callers need not care whether closing hides the popover
// or deletes it.
bool shown(const sb::Popover *popover) { return popover && popover->isVisible(); }

TEST(EventPlaybackChoosers, TabletSpeedPopoverPicksTheSpeedAndTheButtonClosesIt) {
  for (const Kind kind : {Kind::Event, Kind::FromLiveView}) {
    SCOPED_TRACE(kind == Kind::Event ? "event" : "from live view");
    ChooserRig rig(DeviceProfile::Kind::Tablet, QSize(768, 1024));
    ASSERT_TRUE(rig.openPlaying(kind, 2));
    EventViewController *screen = rig.screen;
    // Play is started explicitly so that the drop from 1 to 0 below can be put down to the speed
    // button.
    screen->pbControlPlay();
    ASSERT_EQ(screen->ePlayType(), 1);

    const QList<sb::BarButtonItem *> buttons = screen->playbackButtons();
    buttons[3]->trigger();
    EXPECT_EQ(screen->ePlayType(), 0) << "choosing a speed pauses";
    ASSERT_TRUE(shown(screen->playbackSpeedPopover()));
    EXPECT_EQ(screen->speedSlider(), nullptr);
    ASSERT_NE(screen->speedPicker(), nullptr);
    EXPECT_EQ(screen->speedPicker()->count(), 5);
    // Row 2 is the middle of the five and is selected before a choice is made; the choice of row 0
    // further down is therefore a real change.
    EXPECT_EQ(screen->speedPicker()->selectedRow(), 2);

    // The speed button while the popover is shown closes it.
    screen->playbackButtons()[3]->trigger();
    EXPECT_TRUE(sb::test::pumpUntil([&] { return !shown(screen->playbackSpeedPopover()); }));
    // Closing must not send the preselected speed as if it had been chosen.
    EXPECT_EQ(rig.count("playbackSetSpeed 1 1"), 0);
    EXPECT_EQ(screen->ePlayType(), 0) << "closed without a choice, still paused";

    screen->playbackButtons()[3]->trigger();
    ASSERT_TRUE(shown(screen->playbackSpeedPopover()));
    // Selecting a row is just the first half of the choice. The OK button belongs to the popover's
    // root screen, which is reached through the popover's own navigation controller.
    screen->speedPicker()->selectRow(0);
    auto *chooser =
        qobject_cast<sb::PlaybackSpeedViewController *>(screen->playbackSpeedPopover()->navigation()->rootScreen());
    ASSERT_NE(chooser, nullptr);
    chooser->okButton()->trigger();
    sb::test::pumpEvents();
    // The status thread may assert the new speed once more if it read the
    // player between the choice and its call.
    EXPECT_GE(rig.count("playbackSetSpeed 1 0.25"), 1);
    // An exact comparison works here because 0.25 is a power of two and has an exact float value.
    EXPECT_EQ(screen->playbackSpeed(), 0.25f);
    EXPECT_FALSE(shown(screen->playbackSpeedPopover()));
    EXPECT_EQ(screen->playbackButtons()[3]->text(), "playback speed 1/4X");
  }
}

// The same button on a phone must not create a popover at all, so the test asks for null here
// rather than for a hidden one.
TEST(EventPlaybackChoosers, ThePhoneKeepsItsSlider) {
  ChooserRig rig(DeviceProfile::Kind::Phone, QSize(320, 480));
  ASSERT_TRUE(rig.openPlaying(Kind::Event, 2));
  rig.screen->playbackButtons()[3]->trigger();
  EXPECT_EQ(rig.screen->playbackSpeedPopover(), nullptr);
  ASSERT_NE(rig.screen->speedSlider(), nullptr);
  EXPECT_TRUE(rig.screen->speedSlider()->isVisible());
}

TEST(EventPlaybackChoosers, RecordFileChoicePerDeviceAndItsCancelResumesPlay) {
  const struct {
    const char *what;
    DeviceProfile::Kind device;
    QSize size;
    QStringList titles;
    bool popover;
  } kDevices[] = {
      {"tablet",
       DeviceProfile::Kind::Tablet,
       {768, 1024},
       {"DefaultCancel", "Cancel", "Record File 1", "Record File 2"},
       true},
      {"phone", DeviceProfile::Kind::Phone, {320, 480}, {"Cancel", "Record File 1", "Record File 2"}, false},
  };
  for (const auto &device : kDevices) {
    SCOPED_TRACE(device.what);
    ChooserRig rig(device.device, device.size);
    ASSERT_TRUE(rig.openPlaying(Kind::Event, 1));
    EventViewController *screen = rig.screen;
    // The test makes the manager's callback itself to announce that the server can play both
    // recordings, then refreshes the tool bar before it expects the button to be enabled.
    screen->serverManagerEventSupportDualRecordPlayback(*rig.manager);
    screen->refreshToolBar();
    ASSERT_TRUE(screen->dualRecButton()->isEnabled());
    screen->pbControlPlay();
    ASSERT_EQ(screen->ePlayType(), 1);
    // Taken after play has started, as the base for the count below: cancelling must add exactly
    // one more play request.
    const int plays = rig.count("playbackPlay 1");

    screen->dualRecButton()->trigger();
    AlertController *chooser = screen->dualRecordController();
    ASSERT_NE(chooser, nullptr);
    QStringList titles;
    // Titles are read by index, so the comparison also fixes the order. Index 0 is the cancelling
    // entry on both devices: "DefaultCancel" on the tablet, "Cancel" on the phone.
    for (int i = 0; i < chooser->actionCount(); ++i) titles << chooser->actionTitle(i);
    EXPECT_EQ(titles, device.titles);
    EXPECT_EQ(chooser->isPopover(), device.popover);
    if (device.popover) {
      EXPECT_EQ(chooser->actionStyle(0), AlertController::ActionStyle::Cancel);
      // Over the whole screen, no arrow.
      const QRect box(chooser->box()->mapToGlobal(QPoint(0, 0)) - screen->mapToGlobal(QPoint(0, 0)),
                      chooser->box()->size());
      // Equal margins left and right mean the box is centred. The tolerance of 1 covers an odd
      // remainder: a box 301 wide on a screen 768 wide leaves 233 and 234.
      EXPECT_NEAR(box.left(), screen->width() - (box.left() + box.width()), 1);
      // The alert widget covers the screen and its box sits in the middle, so a click near the
      // corner lands beside the box and has to count as a cancel.
      QTest::mouseClick(chooser, Qt::LeftButton, {}, QPoint(4, 4));
    } else {
      ASSERT_TRUE(chooser->dismissWithIndex(0));
    }
    sb::test::pumpEvents();
    EXPECT_EQ(screen->dualRecordController(), nullptr);
    EXPECT_EQ(rig.count("playbackPlay 1"), plays + 1) << "play resumes where it was playing";
    EXPECT_EQ(screen->playbackRecordFile(), 1) << "no switch";
    EXPECT_TRUE(AlertController::openAlerts().isEmpty());
  }
}

TEST(EventPlaybackChoosers, TurningOrLeavingDropsTheChoosers) {
  enum class Then { Turn, Leave };
  for (const Then then : {Then::Turn, Then::Leave}) {
    SCOPED_TRACE(then == Then::Turn ? "turned" : "left");
    ChooserRig rig(DeviceProfile::Kind::Tablet, QSize(768, 1024));
    ASSERT_TRUE(rig.openPlaying(Kind::FromLiveView, 1));
    EventViewController *screen = rig.screen;
    screen->playbackButtons()[3]->trigger();
    // A QPointer turns null if the popover is deleted, so it can still be asked after the screen
    // has dropped its chooser.
    QPointer<sb::Popover> popover = screen->playbackSpeedPopover();
    ASSERT_TRUE(shown(popover));
    if (then == Then::Turn) {
      rig.window.resize(1024, 768);
      sb::test::pumpEvents();
      EXPECT_FALSE(shown(popover));
      // The record-file choice goes the same way, unchosen.
      screen->serverManagerEventSupportDualRecordPlayback(*rig.manager);
      screen->refreshToolBar();
      screen->dualRecButton()->trigger();
      ASSERT_NE(screen->dualRecordController(), nullptr);
      // Turns back to portrait, so the two choosers between them cover both directions of the
      // turn.
      rig.window.resize(768, 1024);
      sb::test::pumpEvents();
      EXPECT_EQ(screen->dualRecordController(), nullptr);
      EXPECT_TRUE(AlertController::openAlerts().isEmpty());
    } else {
      rig.nav->push(new sb::Screen);
      sb::test::pumpEvents();
      EXPECT_FALSE(shown(popover));
    }
    // The filter matches part of the text, so this covers a request for whatever speed on whatever
    // channel: dropping the chooser must not apply the preselected row.
    const int speeds = rig.manager->calls().filter("playbackSetSpeed").size();
    EXPECT_EQ(speeds, 0);
  }
}

}  // namespace
