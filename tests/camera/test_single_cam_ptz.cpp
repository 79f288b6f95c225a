// PTZ on the single-camera screen: each gesture sends its operation names
// through the bridge, and every movement ends with its stop, also when the
// gesture is cancelled or the mode is left in its middle; the preset choice
// moves the camera to the chosen position. The commands reach the bridge on
// the screen's PTZ worker: the cases wait for it before they look.
#include <chrono>
#include <functional>
#include <thread>

#include "Classes/Screens/Camera/PresetTableViewController.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "tests/camera/SingleCamFixture.h"

namespace {

using camtest::SingleCamFixture;
using sb::SingleCamViewController;

class SingleCamPtz : public SingleCamFixture {
 protected:
  // Opens camera 1 (a PTZ camera with `presets`) live and enters PTZ mode.
  SingleCamViewController *openPtz(QStringList presets = {}) {
    manager->setPtzChannels({1}, std::move(presets));
    SingleCamViewController *screen = openLive(1);
    if (!screen) return nullptr;
    EXPECT_TRUE(screen->ptzCap());
    screen->ptzPressed();
    return screen;
  }

  // The PTZ operations sent since the call `skip`.
  QStringList ptzSince(int skip) const {
    QStringList ops;
    for (const QString &call : callsSince(skip))
      if (call.startsWith(QLatin1String("setPTZByChIndex 1 "))) ops << call.mid(18);
    return ops;
  }
};

using Gesture = std::function<void(SingleCamViewController &, sb::MyGLView &)>;

// Until the screen's PTZ worker has handed every command to the bridge. The
// gestures below wait after each step, so that no move waits long enough to
// give way to the next (that rule is the queue's, tested on its own).
void sent(const SingleCamViewController &s) {
  for (int i = 0; i < 2000 && s.isSendingPtz(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(s.isSendingPtz()) << "the PTZ worker did not finish";
}

void pan(SingleCamViewController &s, sb::MyGLView &v, int direction) {
  s.myGLViewDelegatePanSwipe(&v, direction);
  sent(s);
}
void panEnd(SingleCamViewController &s, sb::MyGLView &v) { s.myGLViewDelegatePanSwipeEnd(&v); }
void pinch(SingleCamViewController &s, sb::MyGLView &v, bool in) {
  s.myGLViewDelegatePinch(&v, in, in ? 2.f : .5f);
  sent(s);
}
void pinchEnd(SingleCamViewController &s, sb::MyGLView &v) { s.myGLViewDelegatePinchEnd(&v); }

TEST_F(SingleCamPtz, EveryMoveEndsWithItsStop) {
  const struct {
    const char *name;
    Gesture gesture;
    QStringList sent;
  } kGestures[] = {
      {"drag down tilts up",
       [](auto &s, auto &v) {
         pan(s, v, 1);
         panEnd(s, v);
       },
       {"TiltUp", "TiltUpStop"}},
      {"steps before one end: the move each step, one stop",
       [](auto &s, auto &v) {
         pan(s, v, 3);
         pan(s, v, 3);
         panEnd(s, v);
       },
       {"PanLeft", "PanLeft", "PanLeftStop"}},
      {"the stop kept is the last move's",
       [](auto &s, auto &v) {
         pan(s, v, 5);
         pan(s, v, 8);
         panEnd(s, v);
       },
       {"UpRight", "DownRight", "DownRightStop"}},
      {"direction 9 homes",
       [](auto &s, auto &v) {
         pan(s, v, 9);
         panEnd(s, v);
       },
       {"Home", "HomeStop"}},
      {"an unknown direction sends nothing",
       [](auto &s, auto &v) {
         pan(s, v, 0);
         pan(s, v, 10);
         panEnd(s, v);
       },
       {}},
      {"a repeated pinch sends its move once",
       [](auto &s, auto &v) {
         pinch(s, v, true);
         pinch(s, v, true);
         pinchEnd(s, v);
       },
       {"ZoomTele", "ZoomTeleStop"}},
      {"in then out without an end between",
       [](auto &s, auto &v) {
         pinch(s, v, true);
         pinch(s, v, false);
         pinchEnd(s, v);
       },
       {"ZoomTele", "ZoomWide", "ZoomWideStop"}},
      {"the view's pinch ends before every change, and a cancel ends it",
       [](auto &, auto &v) {
         v.pinchHandler(1.0, sb::GesturePhase::Began);
         v.pinchHandler(1.5, sb::GesturePhase::Changed);
         v.pinchHandler(1.8, sb::GesturePhase::Changed);
         v.pinchHandler(1.8, sb::GesturePhase::Cancelled);
       },
       {"ZoomTele", "ZoomTeleStop", "ZoomTele", "ZoomTeleStop"}},
      {"the view's drag downwards: each step its move and stop",
       [](auto &, auto &v) {
         v.panHandler(QPointF(100, 100), sb::GesturePhase::Began);
         v.panHandler(QPointF(100, 130), sb::GesturePhase::Changed);
         v.panHandler(QPointF(100, 160), sb::GesturePhase::Changed);
         v.panHandler(QPointF(100, 160), sb::GesturePhase::Cancelled);
       },
       {"TiltUp", "TiltUpStop", "TiltUp", "TiltUpStop"}},
      {"a double tap homes at once", [](auto &s, auto &v) { s.myGLViewDelegateDoubleTap(&v); }, {"Home"}},
      {"leaving the mode in the middle of a drag stops the camera",
       [](auto &s, auto &v) {
         pan(s, v, 2);
         s.leftBarItems().value(0)->trigger();
         panEnd(s, v);
       },
       {"TiltDown", "TiltDownStop"}},
      {"losing the picture in the middle of a pinch stops the zoom",
       [](auto &s, auto &v) {
         pinch(s, v, false);
         s.imageDidnotRefreshed();
         pinchEnd(s, v);
       },
       {"ZoomWide", "ZoomWideStop"}},
  };
  openSite(4);
  for (const auto &row : kGestures) {
    SCOPED_TRACE(row.name);
    SingleCamViewController *screen = openPtz();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->eViewModeType(), SingleCamViewController::kPhysicalPtz);
    EXPECT_FALSE(screen->arrowUp()->isHidden());
    const int before = manager->calls().size();
    row.gesture(*screen, *screen->imageview()->image());
    sent(*screen);
    EXPECT_EQ(ptzSince(before), row.sent);
    EXPECT_TRUE(screen->stopCmd().isEmpty());
    if (screen->eViewModeType() == SingleCamViewController::kPhysicalPtz) {
      EXPECT_FALSE(screen->arrowUp()->isHidden());
    }
    screen->deallocSingleCam(false);
    settle();
  }
}

TEST_F(SingleCamPtz, NothingIsSentBeforeAFrameOrWithoutPtz) {
  openSite(3);
  // Camera 0 has no PTZ: its button is off, and gestures in the mode send nothing.
  SingleCamViewController *screen = openLive(0);
  ASSERT_NE(screen, nullptr);
  const int before = manager->calls().size();
  screen->ptzPressed();
  pan(*screen, *screen->imageview()->image(), 1);
  panEnd(*screen, *screen->imageview()->image());
  sent(*screen);
  EXPECT_TRUE(screen->stopCmd().isEmpty());
  for (const QString &call : callsSince(before)) EXPECT_FALSE(call.startsWith(QLatin1String("setPTZByChIndex")));
  screen->deallocSingleCam(false);
  settle();

  // A PTZ camera without a frame drawn yet.
  manager->setPtzChannels({1});
  tapTile(1);
  screen = cam();
  ASSERT_NE(screen, nullptr);
  screen->ptzPressed();
  const int later = manager->calls().size();
  pinch(*screen, *screen->imageview()->image(), true);
  pinchEnd(*screen, *screen->imageview()->image());
  sent(*screen);
  EXPECT_TRUE(ptzSince(later).isEmpty());
}

TEST_F(SingleCamPtz, PresetsArriveAndMoveTheCamera) {
  openSite(4);
  SingleCamViewController *screen = openPtz({"Door", "Gate", "Door"});
  ASSERT_NE(screen, nullptr);
  // Asked when the mode is entered, offered once the list has arrived.
  EXPECT_TRUE(manager->calls().contains(QStringLiteral("getPresetByChIndex 1")));
  ASSERT_NE(screen->presetButton(), nullptr);
  EXPECT_FALSE(screen->readyToPreset());
  settle();
  EXPECT_TRUE(screen->readyToPreset());
  EXPECT_TRUE(screen->presetButton()->isEnabled());
  EXPECT_TRUE(screen->layoutToolbar()->isHidden());

  // Button, then the preset number it sends (-1: none); the tablet's choice
  // starts with its two cancel buttons, and presets of one name keep their
  // own places.
  const struct {
    int button;
    int preset;
  } kChoices[] = {{0, -1}, {1, -1}, {2, 0}, {3, 1}, {4, 2}};
  for (const auto &choice : kChoices) {
    screen->presetButton()->trigger();
    EXPECT_EQ(screen->eActionType(), SingleCamViewController::kPresetAction);
    EXPECT_FALSE(screen->isHideTimerRunning());
    sb::AlertController *sheet = screen->presetController();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), QStringLiteral("Preset"));
    EXPECT_TRUE(sheet->isPopover()) << "the tablet's: over the whole screen";
    ASSERT_EQ(sheet->actionCount(), 5);
    EXPECT_EQ(sheet->actionTitle(0), QStringLiteral("DefaultCancel"));
    EXPECT_EQ(sheet->actionTitle(1), QStringLiteral("Cancel"));
    const int before = manager->calls().size();
    ASSERT_TRUE(sheet->dismissWithIndex(choice.button));
    settle();
    sent(*screen);
    const QStringList went = callsSince(before).filter(QStringLiteral("gotoPTZPresetByChIndex"));
    if (choice.preset < 0)
      EXPECT_TRUE(went.isEmpty()) << choice.button;
    else
      EXPECT_EQ(went, QStringList{QStringLiteral("gotoPTZPresetByChIndex 1 %1").arg(choice.preset)});
    EXPECT_EQ(screen->eActionType(), SingleCamViewController::kNoAction);
    EXPECT_EQ(screen->presetController(), nullptr);
    EXPECT_TRUE(screen->isHideTimerRunning());
  }

  // Turning the screen closes the choice without acting on it.
  screen->presetButton()->trigger();
  ASSERT_NE(screen->presetController(), nullptr);
  const int beforeTurn = manager->calls().size();
  navigation->resize(1024, 768);
  settle();
  sent(*screen);
  EXPECT_EQ(screen->presetController(), nullptr);
  EXPECT_EQ(screen->eActionType(), SingleCamViewController::kNoAction);
  EXPECT_TRUE(sb::AlertController::openAlerts().isEmpty());
  EXPECT_TRUE(callsSince(beforeTurn).filter(QStringLiteral("gotoPTZPresetByChIndex")).isEmpty());
  EXPECT_EQ(screen->eViewModeType(), SingleCamViewController::kPhysicalPtz);

  // A list that arrives after the user left the mode is not offered.
  screen->leftBarItems().value(0)->trigger();
  ASSERT_EQ(screen->eViewModeType(), SingleCamViewController::kDigitalPtz);
  screen->ptzPressed();
  screen->leftBarItems().value(0)->trigger();
  settle();
  EXPECT_FALSE(screen->readyToPreset());
  EXPECT_TRUE(screen->arrowUp()->isHidden());
}

}  // namespace

namespace {

TEST_F(SingleCamPtz, ThePhoneOffersPresetsAsASheetWithoutDefaultCancel) {
  openSite(4, QSize(320, 480), sb::DeviceKind::Phone);
  SingleCamViewController *screen = openPtz({"Door", "Gate"});
  ASSERT_NE(screen, nullptr);
  settle();
  ASSERT_TRUE(screen->readyToPreset());
  screen->presetButton()->trigger();
  sb::AlertController *sheet = screen->presetController();
  ASSERT_NE(sheet, nullptr);
  EXPECT_FALSE(sheet->isPopover());
  QStringList titles;
  for (int i = 0; i < sheet->actionCount(); ++i) titles << sheet->actionTitle(i);
  EXPECT_EQ(titles, (QStringList{"Cancel", "Door", "Gate"}));
  EXPECT_EQ(sheet->actionStyle(0), sb::AlertController::ActionStyle::Destructive);
  const int before = manager->calls().size();
  ASSERT_TRUE(sheet->dismissWithIndex(2));
  sent(*screen);
  EXPECT_EQ(callsSince(before).filter(QStringLiteral("gotoPTZPresetByChIndex")),
            QStringList{QStringLiteral("gotoPTZPresetByChIndex 1 1")});
}

TEST_F(SingleCamPtz, PresetTableSendsTheRowsNumber) {
  openSite(4);
  SingleCamViewController *screen = openPtz();
  ASSERT_NE(screen, nullptr);
  auto *table = new sb::PresetTableViewController;
  table->setPresetNameArray({"Door", "Gate", "Yard"});
  // The last row has no number: choosing it sends nothing.
  table->setPresetIdArray({4, 7});
  table->setCam(screen);
  navigation->push(table);
  ASSERT_EQ(table->tableView()->numberOfRows(0), 3);
  EXPECT_EQ(table->tableView()->cellAt({0, 1})->text(), QStringLiteral("Gate"));
  const int before = manager->calls().size();
  table->tableView()->selectRow({0, 1});
  settle();
  sent(*screen);
  EXPECT_EQ(callsSince(before).filter(QStringLiteral("gotoPTZPresetByChIndex")),
            QStringList{QStringLiteral("gotoPTZPresetByChIndex 1 7")});
  EXPECT_EQ(cam(), screen);

  table = new sb::PresetTableViewController;
  table->setPresetNameArray({"Door", "Gate", "Yard"});
  table->setPresetIdArray({4, 7});
  table->setCam(screen);
  navigation->push(table);
  const int later = manager->calls().size();
  table->tableView()->selectRow({0, 2});
  settle();
  sent(*screen);
  EXPECT_TRUE(callsSince(later).filter(QStringLiteral("gotoPTZPresetByChIndex")).isEmpty());
  EXPECT_EQ(cam(), screen);
}

}  // namespace
