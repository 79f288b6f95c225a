// The ways back to the site list: popToRootView from a deep stack with a
// modal screen over it, coming back from the background, and the
// server-down message from another thread, with the alert each code gives.
#include <gtest/gtest.h>

#include <thread>

#include "Classes/Platform/AppEvents.h"
#include "Classes/UIKit/AlertController.h"
#include "tests/app/AppRig.h"

namespace {

using apptest::AppRig;

// Pushes two screens and presents a modal one, as a live view with a menu
// open would leave the stack, with the bars hidden.
void buryTheRoot(AppRig &rig) {
  rig.nav().push(new sb::Screen);
  rig.nav().push(new sb::Screen);
  rig.nav().setNavigationBarHidden(true);
  rig.nav().setToolbarHidden(true);
  rig.nav().presentModal(new sb::Screen);
  sb::test::pumpEvents();
  ASSERT_EQ(rig.nav().viewControllers().size(), 3);
}

void expectOnTheRoot(AppRig &rig) {
  ASSERT_EQ(rig.nav().viewControllers().size(), 1);
  EXPECT_EQ(rig.app->favoriteSiteController(), rig.nav().viewControllers().first());
  EXPECT_EQ(rig.nav().topScreen(), rig.app->favoriteSiteController());
  EXPECT_FALSE(rig.nav().isNavigationBarHidden());
  EXPECT_FALSE(rig.nav().isToolbarHidden());
  EXPECT_EQ(rig.nav().presentedLayer(), nullptr);
}

TEST(ReturnToRoot, PopToRootViewLeavesOnlyTheSiteList) {
  AppRig rig;
  rig.start();
  buryTheRoot(rig);
  rig.app->popToRootView();
  sb::test::pumpEvents();
  expectOnTheRoot(rig);
}

TEST(ReturnToRoot, PopToRootViewFindsARebuiltRoot) {
  AppRig rig;
  rig.start();
  sb::SiteListController *first = rig.app->favoriteSiteController();
  // The stack rebuilt with the same site list under other screens.
  rig.nav().setViewControllers({first, new sb::Screen});
  rig.app->popToRootView();
  EXPECT_EQ(rig.app->favoriteSiteController(), first);
  EXPECT_EQ(rig.nav().viewControllers().size(), 1);
}

TEST(ReturnToRoot, ComingToTheForegroundReturnsToTheSiteList) {
  AppRig rig;
  rig.start();
  int backgroundNotices = 0;
  QObject::connect(sb::AppEvents::instance(), &sb::AppEvents::didEnterBackground, rig.app.get(),
                   [&] { ++backgroundNotices; });
  buryTheRoot(rig);
  rig.app->applicationStateChanged(Qt::ApplicationHidden);
  EXPECT_EQ(backgroundNotices, 1);
  // Still where the user left it while in the background.
  EXPECT_EQ(rig.nav().viewControllers().size(), 3);
  rig.app->applicationStateChanged(Qt::ApplicationActive);
  sb::test::pumpEvents();
  expectOnTheRoot(rig);
  // Losing and regaining the focus is no trip to the background.
  rig.nav().push(new sb::Screen);
  rig.app->applicationStateChanged(Qt::ApplicationInactive);
  rig.app->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_EQ(rig.nav().viewControllers().size(), 2);
  EXPECT_EQ(backgroundNotices, 1);
}

struct DownCase {
  int32_t code;
  bool alert;
  const char *message;
};

TEST(ReturnToRoot, ServerDownMessageFromAnotherThread) {
  const DownCase cases[] = {
      {3000, false, ""},
      {3600, true, "Server Disconnected"},
      {10038, true, ""},
      {6013, true, "Account Modified"},
  };
  for (const DownCase &c : cases) {
    SCOPED_TRACE(c.code);
    AppRig rig;
    rig.start();
    buryTheRoot(rig);
    std::thread engine([&] { rig.app->showServerDownMessage(c.code); });
    engine.join();
    ASSERT_TRUE(sb::test::pumpUntil([&] { return rig.nav().viewControllers().size() == 1; }));
    sb::test::pumpEvents(50);
    expectOnTheRoot(rig);
    const QList<sb::AlertController *> alerts = sb::AlertController::openAlerts();
    if (!c.alert) {
      EXPECT_TRUE(alerts.isEmpty());
      continue;
    }
    ASSERT_EQ(alerts.size(), 1);
    sb::AlertController *alert = alerts.first();
    EXPECT_EQ(alert->title(), QStringLiteral("Warning Message"));
    EXPECT_EQ(alert->message(), QString::fromUtf8(c.message));
    ASSERT_EQ(alert->actionCount(), 1);
    EXPECT_EQ(alert->actionTitle(0), QStringLiteral("OK"));
    if (c.code == 3600) sb::test::saveScreenshot(rig.app->window(), QStringLiteral("app_server_down_3600"));
    alert->dismissWithIndex(0);
    sb::test::pumpEvents();
    EXPECT_EQ(rig.nav().viewControllers().size(), 1);
  }
}

}  // namespace
