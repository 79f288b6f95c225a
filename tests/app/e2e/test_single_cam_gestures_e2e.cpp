// The fingers on one camera's picture through the shell, with the real
// session bridge over the loopback fake recorder: the pinch-and-slide view
// over the picture steps the digital zoom level in live mode and steers the
// PTZ camera in PTZ mode (each move reaching the recorder, each end its
// stop), a tap brings the bars back; the mouse and the wheel stay the
// picture's own, so each input acts through one gesture layer only. A
// recorder that sits on the PTZ requests leaves the window answering, and
// the commands reach it in order once it answers, the stops included.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Screens/Camera/SingleCamViewController.h"
#include "Classes/Screens/Camera/SinglePageViewController_1X1.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Live/PagedScrollView.h"
#include "Classes/Screens/Live/SinglePageViewController_Base.h"
#include "Classes/Screens/Live/TileImageView.h"
#include "Classes/Screens/Views/MyGLView.h"
#include "Classes/Screens/Views/PinchSlideImageView.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"
#include "engine/devices/servers/IServerAgent.h"
#include "peers/FakeRecorder.h"
#include "peers/FakeRecorderMedia.h"
#include "tests/bridge/ControlHelperOwner.h"
#include "tests/uikit/support/WidgetTestApp.h"
#include "ShellRun.h"
#include "StalledRecorderRig.h"

namespace {

using sb::SingleCamViewController;
using Words = std::vector<std::string>;

// One finger or two on the gesture view, as the window system delivers them
// (the points are in the gesture view's coordinates). A one-finger press
// soon after a lift is the next tap of a series, so every gesture but the
// second tap of a double tap starts once the double-click interval since
// the last lift has passed.
class Fingers {
 public:
  Fingers(QWidget *window, sb::PinchSlideImageView *view) : window_(window), view_(view) {}

  void down(QPoint at) {
    settle();
    QTest::touchEvent(window_, device()).press(0, at, view_);
  }
  void to(QPoint at) { QTest::touchEvent(window_, device()).move(0, at, view_); }
  void up(QPoint at) {
    QTest::touchEvent(window_, device()).release(0, at, view_);
    lift_.start();
  }
  // Lifts the finger over `w`, in its coordinates: the view it went down on
  // may be gone.
  void upOver(QWidget *w, QPoint at) {
    QTest::touchEvent(window_, device()).release(0, at, w);
    lift_.start();
  }
  void tap(QPoint at) {
    down(at);
    up(at);
  }
  void doubleTap(QPoint at) {
    tap(at);
    QTest::touchEvent(window_, device()).press(0, at, view_);
    up(at);
  }
  // One finger from `from` through each of `steps` (relative to `from`).
  void slide(QPoint from, const std::vector<QPoint> &steps) {
    down(from);
    QPoint at = from;
    for (QPoint step : steps) to(at = from + step);
    up(at);
  }
  // Two fingers on a horizontal line around `centre`, `gap` apart, moved
  // apart or together to each of `gaps` in turn.
  void pinch(QPoint centre, int gap, const std::vector<int> &gaps) {
    const auto left = [&](int g) { return centre - QPoint(g / 2, 0); };
    const auto right = [&](int g) { return centre + QPoint(g / 2, 0); };
    settle();
    QTest::touchEvent(window_, device()).press(0, left(gap), view_).press(1, right(gap), view_);
    int last = gap;
    for (int g : gaps) {
      QTest::touchEvent(window_, device()).move(0, left(g), view_).move(1, right(g), view_);
      last = g;
    }
    QTest::touchEvent(window_, device()).release(0, left(last), view_).release(1, right(last), view_);
  }

 private:
  static QTouchDevice *device() {
    static QTouchDevice *const touchScreen = QTest::createTouchDevice();
    return touchScreen;
  }
  void settle() {
    if (!lift_.isValid()) return;
    const qint64 left = QApplication::doubleClickInterval() + 50 - lift_.elapsed();
    if (left > 0) QTest::qWait(int(left));
  }
  QWidget *window_;
  sb::PinchSlideImageView *view_;
  QElapsedTimer lift_;
};

// The shell over the fake recorder (two cameras, the second with PTZ), with
// that camera opened from the grid and showing live video.
class SingleCamGestures : public ::testing::Test {
 protected:
  static constexpr int32_t kPtzCamera = 1;

  void SetUp() override {
    RegisterServerAgentMetaTypes();
    const Peers::FakeRecorder::LiveChannel channel = Peers::TestSourceLiveChannel(40, true);
    ASSERT_FALSE(channel.frames.empty()) << "ffmpeg made no media";
    recorder.config().profilesText = sb::test::kTwoCameraProfiles;
    // Two presets, in the recorder's places 0 and 2.
    recorder.config().ptzInfoText +=
        "PresetSet_0: true\r\nPresetName_0: Door\r\nPresetSet_2: true\r\nPresetName_2: Gate\r\n";
    recorder.setLiveChannel(1, channel);
    recorder.setLiveChannel(2, channel);
    ASSERT_TRUE(recorder.start());
    const QString data = folder.filePath(QStringLiteral("data"));
    ASSERT_NO_FATAL_FAILURE(sb::test::launchShellOn(data, {sb::test::siteOf(recorder, 0)}, app));
    sb::NavigationController &nav = *app->navigationController();

    app->favoriteSiteController()->openServerViewAtIndexPath(0);
    const auto live = [&] { return qobject_cast<sb::LiveViewController *>(nav.topScreen()); };
    ASSERT_TRUE(sb::test::pumpUntil([&] { return live() != nullptr; }, 60000));
    const auto cam = [&] { return qobject_cast<SingleCamViewController *>(nav.topScreen()); };
    ASSERT_TRUE(sb::test::pumpUntil(
        [&] {
          if (sb::LiveViewController *pager = live())
            if (sb::SinglePageViewController_Base *page = pager->pageAt(pager->currentPage()))
              QTest::mouseClick(page->imageAt(kPtzCamera), Qt::LeftButton);
          return cam() != nullptr;
        },
        30000));
    screen = cam();
    ASSERT_TRUE(
        sb::test::pumpUntil([&] { return screen->eViewModeType() == SingleCamViewController::kDigitalPtz; }, 30000));
    ASSERT_EQ(screen->getCurrentChIndex(), kPtzCamera);
    gestures = screen->imageview()->gestureView();
    ASSERT_NE(gestures, nullptr);
    fingers = std::make_unique<Fingers>(app->window(), gestures);
    // Clear of the mode label across the middle and of the bars.
    centre = QPoint(gestures->width() / 2, gestures->height() / 3);
  }

  void TearDown() override {
    fingers.reset();
    app.reset();
    sb::ControlHelper::finishSessionThreads();
  }

  // Gestures at `centre`, for the tables.
  std::function<void()> pinch(int gap, std::vector<int> gaps) {
    return [this, gap, gaps] { fingers->pinch(centre, gap, gaps); };
  }
  std::function<void()> slide(std::vector<QPoint> steps) {
    return [this, steps] { fingers->slide(centre, steps); };
  }
  std::function<void()> doubleTap() {
    return [this] { fingers->doubleTap(centre); };
  }

  // The PTZ control words the recorder has received.
  Words ptzWords() {
    Words words;
    for (const Peers::RecorderRequest &request : recorder.requests())
      if (request.command == "PTZCONTROL") words.push_back(request.value("Control"));
    return words;
  }
  // Waits until the recorder has `count` PTZ words.
  bool waitForWords(size_t count) {
    return sb::test::pumpUntil([&] { return ptzWords().size() >= count; }, 10000);
  }

  // The PTZ button of the live toolbar: the screen enters PTZ mode.
  void enterPtz() {
    sb::BarButtonItem *ptz = nullptr;
    for (sb::BarButtonItem *item : screen->toolbarItems())
      if (item->accessibleName().contains(QLatin1String("PTZ"))) ptz = item;
    ASSERT_NE(ptz, nullptr);
    ASSERT_TRUE(ptz->isEnabled());
    ptz->trigger();
    ASSERT_EQ(screen->eViewModeType(), SingleCamViewController::kPhysicalPtz);
    ASSERT_TRUE(screen->readyToPTZ());
  }

  Peers::FakeRecorder recorder;
  QTemporaryDir folder;
  std::unique_ptr<sb::LiveViewAppDelegate> app;
  SingleCamViewController *screen = nullptr;
  sb::PinchSlideImageView *gestures = nullptr;
  std::unique_ptr<Fingers> fingers;
  QPoint centre;
};

// Ctrl and one wheel notch, the picture's own pinch, over `w` at `at`.
void ctrlWheel(QWidget *w, QPoint at) {
  QWheelEvent event(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &event);
}

TEST_F(SingleCamGestures, InLiveModeTheFingersStepTheZoomLevelAndATapBringsTheBarsBack) {
  EXPECT_TRUE(gestures->isVisible());
  EXPECT_EQ(gestures->geometry(), screen->imageview()->image()->geometry());
  EXPECT_EQ(app->window()->childAt(gestures->mapTo(app->window(), centre)), gestures) << "the gesture view is on top";

  // A finger down holds the bars; the tap shows them and its lift restarts
  // the hide timer.
  screen->stopHideTimer();
  screen->hideUIWithValue(true);
  ASSERT_TRUE(screen->isUIHidden());
  fingers->down(centre);
  EXPECT_FALSE(screen->isHideTimerRunning());
  EXPECT_TRUE(screen->isUIHidden()) << "a finger down alone shows nothing";
  fingers->up(centre);
  EXPECT_FALSE(screen->isUIHidden());
  EXPECT_TRUE(screen->isHideTimerRunning());

  // Each pinch step moves the level by one; scrolling and the page dots
  // come back exactly when it is not above 0. Each row starts where the
  // last one left the level.
  const struct {
    const char *name;
    std::function<void()> gesture;
    float level;
  } kSteps[] = {
      {"spread by 40: one step up", pinch(100, {140}), 2.0f},
      {"spread by 30 twice: two steps", pinch(100, {130, 160}), 4.0f},
      {"a spread of 20 is no step", pinch(100, {120}), 4.0f},
      {"closed by 30: one step down", pinch(160, {130}), 3.0f},
      {"a slide moves no level", slide({{60, 0}, {120, 0}}), 3.0f},
      {"closing past 0 stops at 0", pinch(300, {270, 240, 210, 180, 150}), 0.0f},
      {"up to 11, where the steps stop", pinch(40, {70, 100, 130, 160, 190, 220, 250, 280, 310, 340, 370, 400}), 11.0f},
      {"a double tap resets the level to 0", doubleTap(), 0.0f},
      {"one step up from 0", pinch(100, {140}), 1.0f},
  };
  for (const auto &step : kSteps) {
    SCOPED_TRACE(step.name);
    step.gesture();
    EXPECT_FLOAT_EQ(screen->zoomLevel(), step.level);
    const bool zoomed = step.level > 0.0f;
    EXPECT_EQ(screen->isScrollEnabled(), !zoomed);
    EXPECT_EQ(screen->pagecontrol()->isHidden(), zoomed || screen->isUIHidden());
    EXPECT_EQ(screen->eViewModeType(), SingleCamViewController::kDigitalPtz);
  }
  EXPECT_TRUE(ptzWords().empty()) << "live mode steers no camera";

  // The wheel goes through to the picture, whose own pinch zooms what is
  // shown: the picture grows into the bars above and below it.
  sb::MyGLView *picture = screen->imageview()->image();
  const bool drawn = picture->context() && picture->context()->isValid();
  const int shownHeight = picture->width() * Peers::kTestSourceHeight / Peers::kTestSourceWidth;
  const int barRow = (picture->height() - shownHeight) / 2 - shownHeight / 20;
  const auto lit = [&](const QImage &shot) {
    int n = 0;
    for (int x = picture->width() / 8; x < picture->width() * 7 / 8; x += 8)
      n += !sb::test::pixelNear(shot, picture->mapTo(app->window(), QPoint(x, barRow)), Qt::black, 24);
    return n;
  };
  const QImage before = sb::test::saveScreenshot(app->window(), "single_cam_gestures_unzoomed");
  ctrlWheel(gestures, centre);
  EXPECT_FLOAT_EQ(screen->zoomLevel(), 1.25f) << "the picture's pinch sets the level to its scale";
  EXPECT_FALSE(screen->isScrollEnabled());
  EXPECT_GT(picture->zoom().scaleFactor(), 1.0f);
  sb::test::pumpEvents();
  const QImage after = sb::test::saveScreenshot(app->window(), "single_cam_gestures_zoomed");
  if (drawn) {
    EXPECT_EQ(lit(before), 0) << "the bar above the picture is black";
    EXPECT_GT(lit(after), 40) << "the zoomed picture reaches into the bar";
  }

  // A mouse double click is the picture's own double tap (level 1, picture
  // unzoomed), not the fingers' (level 0).
  QTest::mouseDClick(gestures, Qt::LeftButton, {}, centre);
  EXPECT_FLOAT_EQ(screen->zoomLevel(), 1.0f);
  EXPECT_FLOAT_EQ(picture->zoom().scaleFactor(), 1.0f);
  EXPECT_TRUE(screen->isScrollEnabled());
  // The fingers step down from a fraction the picture's pinch left, and
  // stop at 0.
  ctrlWheel(gestures, centre);
  ASSERT_FLOAT_EQ(screen->zoomLevel(), 1.25f);
  fingers->pinch(centre, 200, {170, 140});
  EXPECT_FLOAT_EQ(screen->zoomLevel(), 0.0f);
  EXPECT_TRUE(screen->isScrollEnabled());
}

TEST_F(SingleCamGestures, InPtzModeTheFingersSteerTheCameraAndEachMoveEndsWithItsStop) {
  ASSERT_NO_FATAL_FAILURE(enterPtz());

  // Each row's words follow the last row's on the recorder. A drag
  // downwards tilts the camera up, one to the right pans it left.
  const struct {
    const char *name;
    std::function<void()> gesture;
    Words words;
  } kGestures[] = {
      {"a slide down: its move, then its stop at the lift", slide({{0, 40}}), {"TiltUp", "TiltPanStop"}},
      {"each step its move, the stop of the last before the next",
       slide({{-30, 0}, {-60, 0}}),
       {"PanRight", "TiltPanStop", "PanRight", "TiltPanStop"}},
      {"a slide right and down", slide({{30, 30}}), {"UpLeft", "TiltPanStop"}},
      {"a slide of 15 is no move", slide({{15, 0}}), {}},
      {"spread: the lens zooms in once, and stops at the lift", pinch(100, {140, 180}), {"ZoomTele", "ZoomStop"}},
      {"closed: the lens zooms out", pinch(200, {160}), {"ZoomWide", "ZoomStop"}},
      {"a double tap sends the camera home", doubleTap(), {"Home"}},
  };
  Words expected;
  for (const auto &row : kGestures) {
    SCOPED_TRACE(row.name);
    row.gesture();
    expected.insert(expected.end(), row.words.begin(), row.words.end());
    ASSERT_TRUE(waitForWords(expected.size()));
    EXPECT_EQ(screen->stopCmd(), QString()) << "the lift left no stop pending";
    EXPECT_FALSE(screen->arrowUp()->isHidden()) << "the arrows are back after the lift";
    EXPECT_FLOAT_EQ(screen->zoomLevel(), 1.0f) << "PTZ mode keeps the zoom level";
  }
  // A last mouse double click, the picture's own "Home", follows everything
  // the fingers sent: nothing came twice or late.
  QTest::mouseDClick(gestures, Qt::LeftButton, {}, centre);
  expected.push_back("Home");
  ASSERT_TRUE(waitForWords(expected.size()));
  EXPECT_EQ(ptzWords(), expected);

  // A finger held mid-move keeps the arrows away and the stop pending.
  fingers->down(centre);
  fingers->to(centre + QPoint(0, -40));
  EXPECT_TRUE(screen->arrowUp()->isHidden());
  EXPECT_EQ(screen->stopCmd(), QStringLiteral("TiltDownStop"));
  fingers->up(centre + QPoint(0, -40));
  EXPECT_FALSE(screen->arrowUp()->isHidden());
  expected.insert(expected.end(), {"TiltDown", "TiltPanStop"});
  ASSERT_TRUE(waitForWords(expected.size()));
  EXPECT_EQ(ptzWords(), expected);
  sb::test::saveScreenshot(app->window(), "single_cam_gestures_ptz");
}

// The recorder sits on the first move of a drag: the window goes on
// answering through the drag's stop, a pinch that turns from in to out and a
// preset, all given while the move waits. Once the recorder answers, the
// commands follow in their order: the zoom-in, never sent, gave way to the
// zoom-out, and its stop still came.
TEST_F(SingleCamGestures, WhileTheRecorderSitsOnAMoveTheWindowAnswersAndTheCommandsFollowInOrder) {
  ASSERT_NO_FATAL_FAILURE(enterPtz());
  ASSERT_TRUE(sb::test::pumpUntil([&] { return screen->readyToPreset(); }, 20000)) << "no preset list came";
  sb::test::RequestStall stall(recorder);
  sb::test::MainThreadPace pace;
  stall.stall({"PTZCONTROL"});

  fingers->slide(centre, {{0, 40}});
  ASSERT_TRUE(sb::test::pumpUntil([&] { return stall.stalledCount() > 0; }, 10000)) << "no move reached the recorder";
  fingers->pinch(centre, 100, {140, 100});
  screen->presetButton()->trigger();
  sb::AlertController *sheet = screen->presetController();
  ASSERT_NE(sheet, nullptr);
  ASSERT_EQ(sheet->actionTitle(3), QStringLiteral("Gate"));
  ASSERT_TRUE(sheet->dismissWithIndex(3));
  // A window that waited for the move would be late until the recorder
  // answers; a loaded machine may hold it once for a moment.
  EXPECT_LT(pace.bestWindowLateMs([&] { return stall.waiting() > 0; }, 10, 4, stall.stalledSince()), 250)
      << "the window waited for the recorder";
  EXPECT_EQ(stall.waiting(), 1) << "one command at a time";
  EXPECT_EQ(ptzWords(), Words{"TiltUp"});
  EXPECT_EQ(screen->stopCmd(), QString());

  stall.release();
  const Words expected{"TiltUp", "TiltPanStop", "ZoomWide", "ZoomStop", "PresetGo 2"};
  ASSERT_TRUE(waitForWords(expected.size()));
  sb::test::pumpEvents(200);
  EXPECT_EQ(ptzWords(), expected);
}

// The screen goes (back to the grid) in the middle of a drag whose move the
// recorder sits on: it goes at once, and the stop still reaches the recorder
// after the move.
TEST_F(SingleCamGestures, LeavingInTheMiddleOfAMoveTheRecorderSitsOnStillStopsTheCamera) {
  ASSERT_NO_FATAL_FAILURE(enterPtz());
  sb::test::RequestStall stall(recorder);
  sb::test::MainThreadPace pace;
  stall.stall({"PTZCONTROL"});
  fingers->down(centre);
  fingers->to(centre + QPoint(0, -40));
  ASSERT_TRUE(sb::test::pumpUntil([&] { return stall.stalledCount() > 0; }, 10000)) << "no move reached the recorder";
  ASSERT_EQ(screen->stopCmd(), QStringLiteral("TiltDownStop"));
  app->navigationController()->pop();
  screen = nullptr;
  EXPECT_LT(pace.bestWindowLateMs([&] { return stall.waiting() > 0; }, 10, 4, stall.stalledSince()), 250)
      << "leaving waited for the recorder";
  EXPECT_NE(qobject_cast<sb::LiveViewController *>(app->navigationController()->topScreen()), nullptr);
  fingers->upOver(app->window(), QPoint(1, 1));

  stall.release();
  ASSERT_TRUE(waitForWords(2)) << "the stop did not come";
  EXPECT_EQ(ptzWords(), (Words{"TiltDown", "TiltPanStop"}));
}

// Opening the PTZ camera asks the recorder for its audio and PTZ data: a
// recorder that sits on those requests leaves the window answering, and the
// PTZ button follows the camera's data.
TEST_F(SingleCamGestures, OpeningACameraWhileTheRecorderSitsOnItsDataLeavesTheWindowAnswering) {
  sb::NavigationController &nav = *app->navigationController();
  nav.pop();
  screen = nullptr;
  auto *live = qobject_cast<sb::LiveViewController *>(nav.topScreen());
  ASSERT_NE(live, nullptr);
  sb::test::RequestStall stall(recorder);
  sb::test::MainThreadPace pace;
  stall.stall({"PTZGETPTZINFO", "QUERYSUPPORTAUDIO"});
  // The grid's tile opens the camera once it streams again.
  const qint64 tapped = sb::test::steadyMs();
  const auto cam = [&] { return qobject_cast<SingleCamViewController *>(nav.topScreen()); };
  ASSERT_TRUE(sb::test::pumpUntil(
      [&] {
        if (!cam()) QTest::mouseClick(live->pageAt(live->currentPage())->imageAt(kPtzCamera), Qt::LeftButton);
        return cam() != nullptr;
      },
      30000))
      << "the camera did not open";
  screen = cam();
  // Making the screen takes the main thread a while of its own; waiting for
  // the recorder would take it for the stall's whole length.
  EXPECT_LT(pace.worstLateMsSince(tapped), sb::test::RequestStall::kGiveUpMs / 3) << "opening waited for the recorder";
  ASSERT_TRUE(sb::test::pumpUntil([&] { return stall.stalledCount() > 0; }, 10000))
      << "the camera's data was not asked for";
  // Live video shows meanwhile; the window goes on while the recorder still
  // sits on the camera's data.
  ASSERT_TRUE(
      sb::test::pumpUntil([&] { return screen->eViewModeType() == SingleCamViewController::kDigitalPtz; }, 30000));
  sb::test::pumpEvents(2 * sb::test::MainThreadPace::kPeriodMs);
  const qint64 shown = sb::test::steadyMs();
  EXPECT_LT(pace.bestWindowLateMs([&] { return stall.waiting() > 0; }, 10, 4, shown), 250)
      << "the open camera waited for the recorder";
  EXPECT_GT(stall.waiting(), 0) << "the recorder's answer came before the window could go on";
  stall.release();
  EXPECT_TRUE(screen->ptzCap());
  ASSERT_NO_FATAL_FAILURE(enterPtz());
}

}  // namespace
