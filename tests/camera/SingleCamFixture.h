// The live view of a site over the scripted manager on a navigation stack,
// shown as a real window, with grid taps opening the single-camera screen.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "Classes/Platform/TimerService.h"
#include "Classes/Screens/Camera/SingleCamViewController.h"
#include "Classes/Screens/Camera/SinglePageViewController_1X1.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Live/TileImageView.h"
#include "Classes/Screens/Views/MyGLView.h"
#include "Classes/UIKit/NavigationController.h"
#include "tests/bridge/support/FakeServerManager.h"
#include "tests/live/LiveTestApp.h"

namespace camtest {

// The layout index of the 2X2 grid.
constexpr int32_t kGrid2X2 = 4;

class SingleCamFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    livetest::ensureApp();
    sb::TimerService::setScale(1.0);
    sb::SingleCamViewController::liveStatusPeriodMicros = 1000;
    sb::SingleCamViewController::installOpener();
  }

  void TearDown() override {
    navigation.reset();
    if (manager) manager->stopPump();
    sb::SinglePageViewController_Base::setSingleCamOpener({});
    sb::TimerService::setScale(1.0);
  }

  // A site of `cameras` cameras in the 2X2 grid (or `layout`), on screen,
  // with the fixture's `routes`.
  void openSite(int32_t cameras, QSize size = QSize(768, 1024), sb::DeviceKind kind = sb::DeviceKind::Tablet,
                int32_t layout = kGrid2X2) {
    manager = std::make_shared<sbtest::FakeServerManager>(std::vector<int32_t>{cameras});
    manager->loginAllServer();
    site = std::make_shared<sb::ServerInfo>();
    site->layoutType = layout;
    live = new sb::LiveViewController(manager, site, kind);
    live->setRoutes(routes);
    navigation = std::make_unique<sb::NavigationController>(live);
    ASSERT_TRUE(livetest::showAndWait(navigation.get(), size));
  }

  // Taps the picture of `tile` on the visible grid page.
  void tapTile(int32_t tile) {
    sb::SinglePageViewController_Base *page = live->pageAt(live->currentPage());
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page->imageAt(tile), Qt::LeftButton);
  }

  // The single-camera screen on top, or null.
  sb::SingleCamViewController *cam() const {
    return qobject_cast<sb::SingleCamViewController *>(navigation->topScreen());
  }

  // Opens the screen on `channel` (a tile of the first page) and hands it
  // one frame, so that it shows live video in digital PTZ mode.
  sb::SingleCamViewController *openLive(int32_t tile) {
    tapTile(tile);
    sb::SingleCamViewController *screen = cam();
    if (!screen) return nullptr;
    feedFrame();
    return screen;
  }

  // One frame of every open channel, then one display tick of the page
  // feeding the screen.
  void feedFrame() {
    manager->pumpFrames(1);
    if (sb::SingleCamViewController *screen = cam())
      if (screen->parentPage()) screen->parentPage()->displayNextFrame();
  }

  // Lets queued calls run.
  static void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  QStringList callsSince(int skip) const { return manager->calls().mid(skip); }

  std::shared_ptr<sbtest::FakeServerManager> manager;
  std::shared_ptr<sb::ServerInfo> site;
  sb::LiveViewRoutes routes;
  sb::LiveViewController *live = nullptr;
  std::unique_ptr<sb::NavigationController> navigation;
};

}  // namespace camtest
