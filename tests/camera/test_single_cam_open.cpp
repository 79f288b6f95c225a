// A grid tap opens the single-camera screen on the tapped camera: the grid's
// streams end and the camera's full stream is asked for; its frames reach
// the GL view through the page that opened it. Swiping pages through the
// site's cameras, the bars hide by themselves, the camera picker jumps, and
// the screen's watcher thread never outlives it. Screenshots go to
// $SENTROVA_SCREENSHOTS.
#include <QAbstractButton>
#include <QLabel>
#include <QOpenGLContext>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include "Classes/Platform/AppEvents.h"
#include "Classes/Screens/Live/SlideViewMenuController.h"
#include "Classes/Screens/Camera/MyCameraListController.h"
#include "Classes/Screens/Live/PagedScrollView.h"
#include "Classes/UIKit/ActivityIndicator.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "tests/camera/SingleCamFixture.h"

namespace {

using camtest::SingleCamFixture;
using sb::SingleCamViewController;
using sbtest::FakeServerManager;

class SingleCamOpen : public SingleCamFixture {};

// The colour of bar k (0 to 7) of the manager's frames: full colour bars in
// limited-range BT.601, shown at full strength.
QRgb frameBarColour(int k) {
  static const QRgb kBars[8] = {qRgb(255, 255, 255), qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(0, 255, 0),
                                qRgb(255, 0, 255),   qRgb(255, 0, 0),   qRgb(0, 0, 255),   qRgb(0, 0, 0)};
  return kBars[k];
}

// Scrolls the pages one page on (steps < 0) or back, as a wheel does.
void wheel(sb::PagedScrollView *scroll, int steps) {
  const QPointF at(scroll->width() / 2.0, scroll->height() / 2.0);
  QWheelEvent event(at, scroll->mapToGlobal(at.toPoint()), QPoint(), QPoint(steps * 120, 0), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(scroll, &event);
}

QStringList toolbarNames(const sb::Screen &screen) {
  QStringList names;
  for (sb::BarButtonItem *item : screen.toolbarItems())
    if (item->kind() == sb::BarButtonItem::Kind::Button) names << item->accessibleName();
  return names;
}

TEST_F(SingleCamOpen, TileTapOpensTheCameraAndDrawsItsFrames) {
  openSite(6);
  const int before = manager->calls().size();
  tapTile(2);
  SingleCamViewController *screen = cam();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->getCurrentChIndex(), 2);
  EXPECT_EQ(screen->title(), QStringLiteral("Camera 1-3"));
  EXPECT_EQ(screen->iNumberOfCamera(), 6);
  // The grid's streams end and the camera's own is asked for.
  EXPECT_EQ(callsSince(before),
            (QStringList{QStringLiteral("disconnectAllCam"), QStringLiteral("connectToCamWithHighResolution 2")}));
  EXPECT_EQ(manager->openChannels(), std::vector<int32_t>{2});
  EXPECT_EQ(screen->eViewModeType(), SingleCamViewController::kNoPicture);
  // Only the camera and its neighbours have pages.
  EXPECT_NE(screen->pageAt(1), nullptr);
  EXPECT_NE(screen->pageAt(3), nullptr);
  EXPECT_EQ(screen->pageAt(0), nullptr);
  EXPECT_EQ(screen->pageAt(5), nullptr);
  EXPECT_EQ(toolbarNames(*screen),
            (QStringList{"folder_48x48_nor.png", "E01_PTZ_48x48_disable.png", "audio_disable_48x48_nor.png",
                         "mic_disable_48x48_nor.png", "Resolution_L_48x48_nor.png", "E02_Snapshot_48x48_nor.png"}));

  // A second tap on the covered grid opens nothing more.
  tapTile(1);
  EXPECT_EQ(navigation->viewControllers().size(), 2);

  feedFrame();
  EXPECT_EQ(screen->eViewModeType(), SingleCamViewController::kDigitalPtz);
  EXPECT_TRUE(screen->readyToPTZ());
  EXPECT_FALSE(screen->imageview()->mIndicator()->isAnimating());

  sb::MyGLView *view = screen->imageview()->image();
  ASSERT_TRUE(view->isGLReady());
  EXPECT_FALSE(view->isShowingDefaultPic());
  settle();
  livetest::saveScreenshot(navigation->grab().toImage(), "single_camera_colour_bars");
  // The picture itself, where the platform gives GL (the offscreen one of
  // the thread-checking run does not).
  if (view->context() && view->context()->isValid()) {
    const QImage shot = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    // The 4:3 frame is fitted into the view with bars above and below.
    const int shownHeight = view->width() * FakeServerManager::kHeight / FakeServerManager::kWidth;
    const int top = (view->height() - shownHeight) / 2;
    for (int k = 0; k < 8; ++k) {
      const QPoint at(view->width() * (2 * k + 1) / 16, top + shownHeight / 4);
      EXPECT_LE(livetest::channelDistance(shot.pixel(at), frameBarColour(k)), 8) << "bar " << k;
    }
    EXPECT_LE(livetest::channelDistance(shot.pixel(view->width() / 2, top / 2), qRgb(0, 0, 0)), 8);

    // A picture that declares full-range levels is drawn with them: its
    // limited-range white bar stays a light grey.
    const QByteArray bars = FakeServerManager::colourBars(0);
    sb::MyVideoFrameBuf full;
    full.width = FakeServerManager::kWidth;
    full.height = FakeServerManager::kHeight;
    full.data.assign(bars.constBegin(), bars.constEnd());
    full.colour.range = sb::VideoColourRange::Full;
    screen->imageBufDidRefreshed(full);
    const QImage fullShot = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    EXPECT_LE(livetest::channelDistance(fullShot.pixel(view->width() / 16, top + shownHeight / 4), qRgb(235, 235, 235)),
              3);
  }

  // The store losing the camera returns the screen to waiting, spinner on.
  live->resetImageOfCamIndex(2);
  screen->parentPage()->displayNextFrame();
  EXPECT_EQ(screen->eViewModeType(), SingleCamViewController::kNoPicture);
  EXPECT_TRUE(screen->imageview()->mIndicator()->isAnimating());
  EXPECT_TRUE(view->isShowingDefaultPic());
}

// A drag that turns the grid's page began on a tile, and the tile moved on
// with the pointer: it is a page turn, never a tap that opens the camera. A
// click that stays put opens it. The mouse comes as the window system hands
// it over.
TEST_F(SingleCamOpen, ADragOnTheGridTurnsThePageAndOpensNoCamera) {
  openSite(8);
  manager->pumpFrames(1);
  QWindow *window = navigation->windowHandle();
  ASSERT_NE(window, nullptr);
  sb::TileImageView *tile = live->pageAt(0)->imageAt(0);
  const QPoint start = tile->mapTo(navigation.get(), tile->rect().center());
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
  // Across more than half the page's width: the page turns.
  for (int step = 1; step <= 9; ++step) QTest::mouseMove(window, start - QPoint(step * 60, 0));
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, start - QPoint(540, 0));
  livetest::runUntil([&] { return live->currentPage() == 1; });
  settle();
  EXPECT_EQ(live->currentPage(), 1);
  EXPECT_EQ(cam(), nullptr) << "the drag opened a camera";
  EXPECT_EQ(navigation->topScreen(), live);

  manager->pumpFrames(1);
  sb::TileImageView *next = live->pageAt(1)->imageAt(0);
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, next->mapTo(navigation.get(), next->rect().center()));
  settle();
  ASSERT_NE(cam(), nullptr);
}

TEST_F(SingleCamOpen, FramesWithoutALiveSessionAreNotDrawn) {
  openSite(3);
  tapTile(0);
  SingleCamViewController *screen = cam();
  ASSERT_NE(screen, nullptr);
  // A frame left in the store from before, while the bridge has no session.
  manager->pumpFrames(1);
  manager->disconnectAllCam();
  screen->parentPage()->displayNextFrame();
  EXPECT_EQ(screen->eViewModeType(), SingleCamViewController::kNoPicture);
  EXPECT_FALSE(screen->readyToPTZ());
  EXPECT_TRUE(screen->imageview()->image()->isShowingDefaultPic());
}

TEST_F(SingleCamOpen, PagingChangesTheCameraAndItsStream) {
  openSite(4);
  SingleCamViewController *screen = openLive(0);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->pagecontrol()->numberOfPages(), 3);
  EXPECT_EQ(screen->pagecontrol()->currentPage(), 0);

  // Camera, then the dot shown: first 0, last 2, others 1.
  const struct {
    int steps;
    int32_t camera;
    int dot;
  } kSwipes[] = {{-1, 1, 1}, {-1, 2, 1}, {-1, 3, 2}, {-1, 3, 2}, {1, 2, 1}};
  for (const auto &swipe : kSwipes) {
    const int before = manager->calls().size();
    const int32_t from = screen->getCurrentChIndex();
    wheel(screen->scrollView(), swipe.steps);
    EXPECT_EQ(screen->getCurrentChIndex(), swipe.camera);
    EXPECT_EQ(screen->pagecontrol()->currentPage(), swipe.dot) << "camera " << swipe.camera;
    if (swipe.camera == from) {
      EXPECT_TRUE(callsSince(before).isEmpty()) << "past the last camera";
      continue;
    }
    EXPECT_EQ(callsSince(before),
              (QStringList{QStringLiteral("disconnectAllCam"), QStringLiteral("connectToCam %1 7").arg(swipe.camera),
                           QStringLiteral("connectToCamWithHighResolution %1").arg(swipe.camera)}));
    EXPECT_EQ(screen->title(), QStringLiteral("Camera 1-%1").arg(swipe.camera + 1));
    EXPECT_EQ(screen->eViewModeType(), SingleCamViewController::kNoPicture);
    EXPECT_NE(screen->pageAt(swipe.camera), nullptr);
  }
  // The new camera's frames reach the screen through the page that holds it.
  feedFrame();
  EXPECT_EQ(screen->eViewModeType(), SingleCamViewController::kDigitalPtz);

  // Zoomed in, the pages do not move.
  screen->myGLViewDelegatePinch(screen->imageview()->image(), true, 2.0f);
  EXPECT_FALSE(screen->isScrollEnabled());
  wheel(screen->scrollView(), -1);
  EXPECT_EQ(screen->getCurrentChIndex(), 2);
  screen->myGLViewDelegateDoubleTap(screen->imageview()->image());
  EXPECT_FLOAT_EQ(screen->zoomLevel(), 1.0f);
  EXPECT_TRUE(screen->isScrollEnabled());
}

TEST_F(SingleCamOpen, BarsHideByThemselvesAndATapBringsThemBack) {
  sb::TimerService::setScale(0.001);
  openSite(2);
  SingleCamViewController *screen = openLive(1);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->pagecontrol()->numberOfPages(), 2);
  EXPECT_EQ(screen->pagecontrol()->currentPage(), 1);
  ASSERT_TRUE(screen->isHideTimerRunning());
  ASSERT_TRUE(livetest::runUntil([&] { return screen->isUIHidden(); }));
  EXPECT_TRUE(navigation->isNavigationBarHidden());
  EXPECT_TRUE(navigation->isToolbarHidden());
  EXPECT_TRUE(screen->layoutToolbar()->isHidden());
  EXPECT_TRUE(screen->pagecontrol()->isHidden());

  // A single tap on the picture shows them and starts the count again.
  sb::TimerService::setScale(1.0);
  screen->imageview()->image()->singleTapHandler();
  EXPECT_FALSE(screen->isUIHidden());
  EXPECT_FALSE(navigation->isNavigationBarHidden());
  EXPECT_FALSE(navigation->isToolbarHidden());
  EXPECT_FALSE(screen->layoutToolbar()->isHidden());
  EXPECT_TRUE(screen->isHideTimerRunning());
}

TEST_F(SingleCamOpen, BackReturnsTheGridAndNoThreadOutlivesTheScreen) {
  openSite(6);
  SingleCamViewController *screen = openLive(3);
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->isLiveStatusRunning());
  sb::SinglePageViewController_Base *page = screen->parentPage();
  QPointer<SingleCamViewController> watched = screen;
  navigation->buttonForItem(screen->leftBarItems().value(0))->click();
  ASSERT_TRUE(livetest::runUntil([&] { return watched.isNull(); }));
  // The watcher, let go as the screen went, ends off the main thread.
  EXPECT_TRUE(livetest::runUntil([] { return SingleCamViewController::liveStatusWatchers() == 0; }));
  EXPECT_EQ(page->singleCam(), nullptr);
  // The grid asks for its page's streams again.
  ASSERT_TRUE(livetest::runUntil([&] { return manager->openChannels() == std::vector<int32_t>({0, 1, 2, 3}); }));

  // The logout notice ends the watcher of an open screen at once.
  screen = openLive(1);
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(livetest::runUntil([] { return SingleCamViewController::liveStatusWatchers() == 1; }));
  emit sb::AppEvents::instance()->stopQueryThread();
  EXPECT_FALSE(screen->isLiveStatusRunning());
  EXPECT_TRUE(livetest::runUntil([] { return SingleCamViewController::liveStatusWatchers() == 0; }));
}

TEST_F(SingleCamOpen, CameraPickerJumpsToTheChosenCamera) {
  openSite(5);
  SingleCamViewController *screen = openLive(0);
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->rightBarItems().size(), 2);
  EXPECT_EQ(screen->rightBarItems().at(0)->text(), QStringLiteral("Menu"));
  screen->rightBarItems().at(1)->trigger();
  auto *picker = qobject_cast<sb::MyCameraListController *>(navigation->topScreen());
  ASSERT_NE(picker, nullptr);
  ASSERT_EQ(picker->tableView()->numberOfRows(0), 5);
  EXPECT_EQ(picker->tableView()->cellAt({0, 4})->text(), QStringLiteral("Camera 1-5"));
  // The screen disappeared under the picker: its watcher is gone.
  EXPECT_FALSE(screen->isLiveStatusRunning());

  const int before = manager->calls().size();
  picker->tableView()->selectRow({0, 4});
  settle();
  ASSERT_EQ(cam(), screen);
  EXPECT_EQ(screen->getCurrentChIndex(), 4);
  EXPECT_EQ(screen->pagecontrol()->currentPage(), 2);
  EXPECT_TRUE(callsSince(before).contains(QStringLiteral("connectToCamWithHighResolution 4")));
  EXPECT_TRUE(screen->isLiveStatusRunning());
}

// "Menu" in the live modes opens the live-view menu over the camera: a
// popover on the tablet (a second press closes it), pushed on the phone; the
// menu offers the current camera's inputs and outputs.
TEST_F(SingleCamOpen, MenuOpensTheLiveMenuForTheCurrentCamera) {
  for (const sb::DeviceKind kind : {sb::DeviceKind::Tablet, sb::DeviceKind::Phone}) {
    SCOPED_TRACE(kind == sb::DeviceKind::Tablet ? "tablet" : "phone");
    openSite(5, kind == sb::DeviceKind::Tablet ? QSize(768, 1024) : QSize(320, 480), kind);
    SingleCamViewController *screen = openLive(3);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->menuChannel(), 3);
    sb::BarButtonItem *menu = screen->rightBarItems().at(0);
    ASSERT_EQ(menu->accessibleName(), QStringLiteral("Menu"));
    menu->trigger();
    settle();
    if (kind == sb::DeviceKind::Tablet) {
      ASSERT_NE(screen->liveMenuPopover(), nullptr);
      EXPECT_EQ(cam(), screen);
      menu->trigger();
      settle();
      EXPECT_EQ(screen->liveMenuPopover(), nullptr);
    } else {
      EXPECT_NE(qobject_cast<sb::SlideViewMenuController *>(navigation->topScreen()), nullptr);
      navigation->pop();
      settle();
      EXPECT_EQ(cam(), screen);
    }
    navigation.reset();
    manager->stopPump();
  }
}

TEST_F(SingleCamOpen, LayoutBarPerDevice) {
  const struct {
    sb::DeviceKind kind;
    QSize size;
    QStringList buttons;
  } kDevices[] = {
      {sb::DeviceKind::Tablet,
       QSize(768, 1024),
       {"D06_1x1_48x48_nor.png", "D06_1x2_48x48_nor.png", "D06_2x2_48x48_nor.png", "Btn_2X3_iPad.png", "Btn_3X5.png"}},
      {sb::DeviceKind::Tablet,
       QSize(1024, 768),
       {"D06_1x1_48x48_nor.png", "D06_1x2_48x48_nor.png", "D06_2x2_48x48_nor.png", "Btn_2X3_iPad.png",
        "D06_5x3_h_48x48_nor.png"}},
      {sb::DeviceKind::Phone,
       QSize(320, 480),
       {"Btn_1X1.png", "Btn_1X2.png", "Btn_1X3.png", "Btn_2X2.png", "Btn_2X3.png"}},
  };
  for (const auto &device : kDevices) {
    openSite(3, device.size, device.kind);
    SingleCamViewController *screen = openLive(0);
    ASSERT_NE(screen, nullptr);
    QStringList names;
    for (QAbstractButton *button : screen->layoutToolbar()->findChildren<QAbstractButton *>())
      names << button->objectName();
    EXPECT_EQ(names, device.buttons);
    // The 1x1 button does nothing.
    screen->layoutToolbar()->findChildren<QAbstractButton *>().at(0)->click();
    EXPECT_EQ(cam(), screen);
    navigation.reset();
  }
}

}  // namespace
