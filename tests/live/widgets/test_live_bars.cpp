// The live view on a navigation stack: its navigation bar for a site and a
// My View, the toolbar of layout buttons per device kind and orientation,
// the menu (a popover on the tablet, pushed on the phone), the camera list's
// way back to a channel, and what leaving the stack stops.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPointer>
#include <QTest>

#include "Classes/Screens/Live/SlideViewMenuController.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Popover.h"
#include "tests/live/widgets/LiveFixture.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace {

using sbtest::FakeServerManager;

// A live view pushed over a root screen, in a window of `size`.
struct HostedLiveView {
  std::shared_ptr<FakeServerManager> manager;
  std::shared_ptr<sb::ServerInfo> site = std::make_shared<sb::ServerInfo>();
  sb::NavigationController nav{new sb::Screen};
  QPointer<sb::LiveViewController> live;

  HostedLiveView(std::vector<int32_t> script, int32_t layout, QSize size, sb::DeviceKind kind, bool myView = false,
                 sb::LiveViewRoutes routes = {}) {
    livetest::ensureApp();
    manager = std::make_shared<FakeServerManager>(std::move(script));
    manager->isMyViewMode = myView;
    manager->loginAllServer();
    site->layoutType = layout;
    live = new sb::LiveViewController(manager, site, kind);
    live->setRoutes(std::move(routes));
    nav.setToolbarHidden(false);
    nav.resize(size);
    EXPECT_TRUE(sb::test::showAndWait(&nav));
    nav.push(live);
    QCoreApplication::processEvents();
  }
  ~HostedLiveView() { manager->stopPump(); }

  QStringList rightNames() const {
    QStringList names;
    for (auto *item : live->rightBarItems()) names << item->accessibleName();
    return names;
  }
};

struct BarCase {
  const char *name;
  sb::DeviceKind kind;
  QSize window;
  bool myView;
  QStringList right;     // left to right
  QStringList layouts;   // toolbar order
  QStringList pictures;  // the layout buttons' pictures
  QList<bool> rotated;
};

TEST(LiveBars, NavigationBarAndLayoutToolbarPerDeviceKindAndOrientation) {
  const QStringList tabletLayouts{"1X1", "1X2", "2X2", "2X3", "3X5"};
  const QStringList phoneLayouts{"1X1", "1X2", "1X3", "2X2", "2X3"};
  const QStringList tabletPortrait{"D06_1x1_48x48_nor.png", "D06_1x2_48x48_nor.png", "D06_2x2_48x48_nor.png",
                                   "Btn_2X3_iPad.png", "Btn_3X5.png"};
  QStringList tabletLandscape = tabletPortrait;
  tabletLandscape.last() = QStringLiteral("D06_5x3_h_48x48_nor.png");
  const QStringList phonePictures{"Btn_1X1.png", "Btn_1X2.png", "Btn_1X3.png", "Btn_2X2.png", "Btn_2X3.png"};
  const QStringList site{"live_cameras", "live_menu"};
  const QStringList view{"live_add", "live_save"};
  const BarCase cases[] = {
      {"tablet portrait site",
       sb::DeviceKind::Tablet,
       {768, 1024},
       false,
       site,
       tabletLayouts,
       tabletPortrait,
       {false, false, false, false, false}},
      {"tablet landscape site",
       sb::DeviceKind::Tablet,
       {1024, 768},
       false,
       site,
       tabletLayouts,
       tabletLandscape,
       {true, true, true, true, false}},
      {"phone portrait site",
       sb::DeviceKind::Phone,
       {320, 480},
       false,
       site,
       phoneLayouts,
       phonePictures,
       {false, false, false, false, false}},
      {"phone landscape My View",
       sb::DeviceKind::Phone,
       {480, 320},
       true,
       view,
       phoneLayouts,
       phonePictures,
       {true, true, true, true, true}},
  };
  for (const BarCase &c : cases) {
    SCOPED_TRACE(c.name);
    HostedLiveView hosted({7}, 0, c.window, c.kind, c.myView);
    auto &live = *hosted.live;
    EXPECT_EQ(hosted.rightNames(), c.right);
    EXPECT_EQ(live.leftBarItems().value(0), live.backButton());
    // A site has no save button; a My View no menu and no camera list.
    EXPECT_EQ(live.saveButton() != nullptr, c.myView);
    EXPECT_EQ(live.menuButton() != nullptr, !c.myView);
    if (c.myView) {
      EXPECT_FALSE(live.saveButton()->isEnabled()) << "no unsaved order yet";
    }
    QStringList layouts, pictures;
    QList<bool> rotated;
    for (auto *item : live.layoutButtons()) {
      layouts << item->text();
      pictures << item->property("picture").toString();
      rotated << item->property("rotated").toBool();
    }
    EXPECT_EQ(layouts, c.layouts);
    EXPECT_EQ(pictures, c.pictures);
    EXPECT_EQ(rotated, c.rotated);
    // The bars are on show, the toolbar with the five buttons.
    EXPECT_FALSE(hosted.nav.isNavigationBarHidden());
    EXPECT_FALSE(hosted.nav.isToolbarHidden());
    for (auto *item : live.layoutButtons())
      EXPECT_NE(hosted.nav.buttonForItem(item), nullptr) << item->text().toStdString();
  }
}

TEST(LiveBars, TabletMenuOpensAndClosesAndARotationClosesIt) {
  HostedLiveView hosted({7}, 0, {768, 1024}, sb::DeviceKind::Tablet);
  auto &live = *hosted.live;
  QAbstractButton *menu = hosted.nav.buttonForItem(live.menuButton());
  ASSERT_NE(menu, nullptr);
  QTest::mouseClick(menu, Qt::LeftButton);
  QPointer<sb::Popover> popover = live.menuPopover();
  ASSERT_TRUE(popover);
  ASSERT_TRUE(sb::test::pumpUntil([&] { return popover->isVisible(); }));
  ASSERT_TRUE(live.menu());
  EXPECT_EQ(live.menu()->navigationController(), popover->navigation());
  EXPECT_EQ(hosted.nav.topScreen(), &live) << "the tablet's menu is not pushed";
  sb::test::saveScreenshot(popover.data(), QStringLiteral("live_menu_tablet"));

  live.menuButton()->trigger();  // the second press closes it
  ASSERT_TRUE(sb::test::pumpUntil([&] { return popover.isNull(); }));

  live.menuButton()->trigger();
  popover = live.menuPopover();
  ASSERT_TRUE(popover);
  // The menu's Close asks the pager to close it.
  ASSERT_TRUE(sb::test::pumpUntil([&] { return live.menu() && live.menu()->closeButton(); }));
  live.menu()->closeButton()->trigger();
  ASSERT_TRUE(sb::test::pumpUntil([&] { return popover.isNull(); }));

  live.menuButton()->trigger();
  popover = live.menuPopover();
  ASSERT_TRUE(popover);
  hosted.nav.resize(1024, 768);  // the rotation
  ASSERT_TRUE(sb::test::pumpUntil([&] { return popover.isNull(); }));
  EXPECT_EQ(live.layoutButtons().last()->property("picture").toString(), QStringLiteral("D06_5x3_h_48x48_nor.png"));
  EXPECT_TRUE(live.layoutButtons().first()->property("rotated").toBool());
}

TEST(LiveBars, PhoneMenuIsPushedAndItsBackButtonReturns) {
  HostedLiveView hosted({7}, 4, {320, 480}, sb::DeviceKind::Phone);
  auto &live = *hosted.live;
  live.menuButton()->trigger();
  ASSERT_NE(live.menu(), nullptr);
  EXPECT_EQ(hosted.nav.topScreen(), live.menu());
  EXPECT_EQ(live.menuPopover(), nullptr);
  ASSERT_NE(live.menu()->closeButton(), nullptr);
  EXPECT_EQ(live.menu()->closeButton()->accessibleName(), QStringLiteral("menu_back"));
  // Covered by its menu, the pager keeps its pages and streams.
  EXPECT_TRUE(live.pageAt(0)->isDisplaying());
  live.menu()->closeButton()->trigger();
  EXPECT_EQ(hosted.nav.topScreen(), hosted.live.data());
}

TEST(LiveBars, LayoutButtonsChangeTheLayoutAndTheCameraListSwitchesChannel) {
  int listsMade = 0;
  sb::LiveViewRoutes routes;
  routes.cameraList = [&](sb::LiveViewController &) {
    ++listsMade;
    return new sb::Screen;
  };
  HostedLiveView hosted({15}, 0, {768, 1024}, sb::DeviceKind::Tablet, false, routes);
  auto &live = *hosted.live;
  // The layout shown: nothing; another one: stored and requested.
  const int before = hosted.manager->calls().size();
  live.layoutButtons().at(3)->trigger();  // 2X3
  EXPECT_EQ(hosted.manager->calls().size(), before);
  live.layoutButtons().at(2)->trigger();  // 2X2
  EXPECT_EQ(live.getLayoutType(), sb::LivePages::k2X2);
  EXPECT_EQ(hosted.site->layoutType, 0) << "the bridge stores the layout, not the pager";
  EXPECT_TRUE(hosted.manager->calls().contains(QStringLiteral("disconnectAllCamExceptFrom 0 3")));

  live.cameraListButton()->trigger();
  EXPECT_EQ(listsMade, 1);
  ASSERT_NE(hosted.nav.topScreen(), &live);
  hosted.nav.pop();
  // The list chose channel 13: page 3 of 2X2 and its streams.
  const int mark = hosted.manager->calls().size();
  live.switchToCameraIndex(13);
  sb::test::pumpUntil([&] { return hosted.manager->calls().size() > mark + 1; });
  QCoreApplication::processEvents();
  EXPECT_EQ(live.currentPage(), 3);
  QStringList wanted{QStringLiteral("disconnectAllCam"), QStringLiteral("disconnectAllCam")};
  wanted << livetest::connects(12, 3, sb::LivePages::k2X2);
  EXPECT_EQ(hosted.manager->calls().mid(mark), wanted);
}

TEST(LiveBars, LeavingTheStackStopsThePagesAndTheStreams) {
  // Popped from beneath another screen (the shell's way back to the site
  // list): no hook reaches the pager, its end stops it.
  {
    HostedLiveView hosted({4}, 4, {768, 1024}, sb::DeviceKind::Tablet);
    hosted.nav.push(new sb::Screen);
    EXPECT_TRUE(hosted.live->pageAt(0)->isDisplaying()) << "covered, the page still feeds its screens";
    const int mark = hosted.manager->calls().size();
    hosted.nav.popToRoot();
    ASSERT_TRUE(sb::test::pumpUntil([&] { return hosted.live.isNull(); }));
    EXPECT_EQ(hosted.manager->calls().mid(mark), QStringList{QStringLiteral("disconnectAllCam")});
    EXPECT_TRUE(hosted.manager->openChannels().empty());
  }
  // Its own back button: the session logs out and the pager leaves.
  {
    HostedLiveView hosted({4}, 4, {768, 1024}, sb::DeviceKind::Tablet);
    QAbstractButton *back = hosted.nav.buttonForItem(hosted.live->backButton());
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(hosted.nav.topScreen(), hosted.nav.rootScreen());
    EXPECT_TRUE(hosted.manager->calls().contains(QStringLiteral("logoutAllServer")));
    ASSERT_TRUE(sb::test::pumpUntil([&] { return hosted.live.isNull(); }));
  }
}

}  // namespace

namespace {

// Leaving a My View whose camera order changed: the session logs out first,
// then the save question comes; either answer goes back.
TEST(LiveBars, LeavingAChangedMyViewAsksToSaveAndEitherAnswerGoesBack) {
  for (const QString &answer : {QStringLiteral("Cancel"), QStringLiteral("Save")}) {
    SCOPED_TRACE(answer.toStdString());
    HostedLiveView hosted({4}, 4, {768, 1024}, sb::DeviceKind::Tablet, true);
    hosted.manager->isChangeMyViewLayout = true;
    hosted.live->backButton()->trigger();
    EXPECT_TRUE(hosted.manager->calls().contains(QStringLiteral("logoutAllServer")));
    ASSERT_EQ(sb::AlertController::openAlerts().size(), 1);
    sb::AlertController *alert = sb::AlertController::openAlerts().first();
    EXPECT_EQ(alert->title(), QStringLiteral("Warning Message"));
    EXPECT_EQ(alert->message(), QStringLiteral("Do you want to save this view?"));
    ASSERT_EQ(alert->actionCount(), 2);
    EXPECT_EQ(hosted.nav.topScreen(), hosted.live.data()) << "the question comes first";
    const int index = alert->actionTitle(0) == answer ? 0 : 1;
    ASSERT_EQ(alert->actionTitle(index), answer);
    alert->dismissWithIndex(index);
    EXPECT_EQ(hosted.nav.topScreen(), hosted.nav.rootScreen());
  }
}

}  // namespace

namespace {

// A site stored as 1X1 opens the single camera of channel 0 once the pager
// is on show; that camera's back button then leaves the site.
TEST(LiveBars, StoredOneByOneOpensTheSingleCameraAndItsBackLeaves) {
  int opened = 0;
  sb::LiveViewRoutes routes;
  routes.singleCameraOfFirstChannel = [&](sb::LiveViewController &pager) {
    ++opened;
    EXPECT_EQ(pager.getLayoutType(), sb::LivePages::k1X1);
  };
  HostedLiveView hosted({3}, sb::LivePages::k1X1, {768, 1024}, sb::DeviceKind::Tablet, false, routes);
  ASSERT_TRUE(sb::test::pumpUntil([&] { return opened > 0; }));
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(hosted.manager->calls().contains(QStringLiteral("setLayoutType 7")) ||
              hosted.manager->calls().contains(QStringLiteral("disconnectAllCamExceptFrom 0 0")));
  hosted.live->backFromBackBtn(0);
  EXPECT_EQ(hosted.nav.topScreen(), hosted.nav.rootScreen());
  EXPECT_TRUE(hosted.manager->calls().contains(QStringLiteral("logoutAllServer")));
}

}  // namespace
