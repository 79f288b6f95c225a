// The loading page of an opening: for a site reached by server ID, the
// connection steps by name and a bar that rises a tenth per tick up to each
// step's ceiling; the failure dialogs with their ways out; a site reached
// by address shows neither label nor bar. The sessions here never answer
// their logins, so the page stays up.
#include <gtest/gtest.h>

#include <QLabel>
#include <thread>

#include "Classes/Platform/TimerService.h"
#include "Classes/Screens/Sites/LoadingPage.h"
#include "Classes/UIKit/ActivityIndicator.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/ProgressView.h"
#include "tests/app/AppRig.h"

namespace {

using apptest::AppRig;

// Ticks of 2 ms in place of 200 ms, unless a test asks for another scale.
struct ScaledTimers {
  explicit ScaledTimers(double scale) { sb::TimerService::setScale(scale); }
  ~ScaledTimers() { sb::TimerService::setScale(1.0); }
};

std::shared_ptr<sb::ServerInfo> byIdSite() {
  auto site = std::make_shared<sb::ServerInfo>();
  site->connectionType = 1;
  site->serverID_P2P = QStringLiteral("A1B2C3");
  site->serverName_P2P = QStringLiteral("Warehouse");
  site->userName_P2P = QStringLiteral("guard");
  site->userPassword_P2P = QStringLiteral("pw");
  site->serverPushNotificationEnable = 0;
  return site;
}

struct LoadingRig {
  explicit LoadingRig(double scale = 0.01) : timers(scale) {}
  ScaledTimers timers;
  AppRig rig;
  std::vector<int> formsShown;

  sb::LoadingPage *open(std::shared_ptr<sb::ServerInfo> site) {
    rig.storeSites({AppRig::site(QStringLiteral("Other"), QStringLiteral("10.0.0.9"), QStringLiteral("80")), site});
    rig.loginScript = {};  // no answer
    rig.start();
    rig.siteList().setSiteFormHooks([this](int row) { formsShown.push_back(row); }, {});
    rig.siteList().openServerViewAtIndexPath(1);
    sb::test::pumpEvents();
    return qobject_cast<sb::LoadingPage *>(rig.nav().topScreen());
  }

  std::shared_ptr<sbtest::FakeServerManager> session() { return rig.sessions.back().lock(); }
};

// Lets the page's timers tick many times over.
void tickAWhile() { sb::test::pumpEvents(120); }

TEST(LoadingPage, ASiteByAddressShowsNoProgress) {
  LoadingRig l;
  sb::LoadingPage *page =
      l.open(AppRig::site(QStringLiteral("Lobby"), QStringLiteral("10.0.0.1"), QStringLiteral("80")));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->selectedIndex(), 1);
  EXPECT_FALSE(page->progresslabel()->isVisible());
  EXPECT_FALSE(page->progressbar()->isVisible());
  EXPECT_TRUE(page->indicator()->isAnimating());
  EXPECT_EQ(page->runningProgressTimers(), 0);
  const QImage shot = sb::test::saveScreenshot(l.rig.app->window(), QStringLiteral("loading_page_address"));
  const QPoint corner = page->mapTo(l.rig.app->window(), QPoint(10, page->height() - 10));
  EXPECT_TRUE(sb::test::pixelNear(shot, corner, Qt::black)) << sb::test::pixelText(shot, corner);
}

// Where the bar settles in each step, from the step's ceiling.
struct StepCase {
  int32_t step;
  const char *label;
  double settles;
};

TEST(LoadingPage, TheBarRisesToEachStepsCeiling) {
  LoadingRig l;
  sb::LoadingPage *page = l.open(byIdSite());
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->progresslabel()->isVisible());
  EXPECT_TRUE(page->progressbar()->isVisible());
  EXPECT_FALSE(page->indicator()->isAnimating());
  EXPECT_EQ(page->progressState(), -1);
  // Before the first step the bar does not move.
  tickAWhile();
  EXPECT_EQ(page->progressbar()->progress(), 0.0);
  EXPECT_EQ(page->runningProgressTimers(), 1);

  const StepCase steps[] = {
      {0, "Start", 0.3},
      {1, "Authenticate", 0.5},
      {2, "Connect", 0.6},
      {3, "ConnectTunnel", 1.0},
  };
  for (const StepCase &c : steps) {
    SCOPED_TRACE(c.label);
    page->controlHelperSetLoadingProgressState(c.step);
    tickAWhile();
    EXPECT_EQ(page->progressState(), c.step);
    EXPECT_EQ(page->progresslabel()->text(), QString::fromUtf8(c.label));
    EXPECT_DOUBLE_EQ(page->progressbar()->progress(), c.settles);
  }
  // Full: the timer that filled the bar stopped; the one step 0 added
  // beside it ticks on without moving the bar.
  EXPECT_EQ(page->runningProgressTimers(), 1);
  const QImage shot = sb::test::saveScreenshot(l.rig.app->window(), QStringLiteral("loading_page_by_id"));
  const QRect bar(page->progressbar()->mapTo(l.rig.app->window(), QPoint()), page->progressbar()->size());
  EXPECT_GT(sb::test::countNear(shot, bar, Qt::white), bar.width() * bar.height() * 9 / 10);
  const QRect label(page->progresslabel()->mapTo(l.rig.app->window(), QPoint()), page->progresslabel()->size());
  EXPECT_GT(sb::test::countNear(shot, label, Qt::white, 60), 10);
}

// Step 4 and 5 both allow the full bar; other values change nothing. The
// bar rises one tenth per tick: right after the step it has not jumped.
// Ticks of 20 ms here: one pass of the event loop runs for up to 10 ms, and
// with shorter ticks a slow pass would fill the bar before the check.
TEST(LoadingPage, StepsOutsideTheTableAreIgnored) {
  LoadingRig l(0.1);
  sb::LoadingPage *page = l.open(byIdSite());
  ASSERT_NE(page, nullptr);
  page->controlHelperSetLoadingProgressState(0);
  sb::test::pumpUntil([&] { return page->progressState() == 0; });
  for (int32_t ignored : {-1, 6, 42}) {
    page->controlHelperSetLoadingProgressState(ignored);
    sb::test::pumpEvents(5);
    EXPECT_EQ(page->progressState(), 0) << ignored;
  }
  page->controlHelperSetLoadingProgressState(5);
  ASSERT_TRUE(sb::test::pumpUntil([&] { return page->progressState() == 5; }));
  EXPECT_EQ(page->progresslabel()->text(), QStringLiteral("Finish"));
  EXPECT_LT(page->progressbar()->progress(), 1.0);
  ASSERT_TRUE(sb::test::pumpUntil([&] { return page->progressbar()->progress() == 1.0; }));
}

// The session reports from a thread of its own; the page takes it on the
// main thread.
TEST(LoadingPage, StepsFromAnotherThread) {
  LoadingRig l;
  sb::LoadingPage *page = l.open(byIdSite());
  ASSERT_NE(page, nullptr);
  std::thread session([page] {
    page->controlHelperSetLoadingProgressState(0);
    page->controlHelperSetLoadingProgressState(1);
  });
  session.join();
  ASSERT_TRUE(sb::test::pumpUntil([&] { return page->progressState() == 1; }));
  EXPECT_EQ(page->progresslabel()->text(), QStringLiteral("Authenticate"));
  tickAWhile();
  EXPECT_DOUBLE_EQ(page->progressbar()->progress(), 0.5);
}

struct FailureCase {
  const char *name;
  int32_t kind;
  const char *message;  // empty: no alert
  std::vector<const char *> buttons;
  int press;
  bool formShown;  // else: back to the site list without one, or a retry
  bool retried;
};

TEST(LoadingPage, ConnectionFailures) {
  const FailureCase cases[] = {
      {"cant_connect_cancel", 1, "This server can't be connected.", {"Cancel", "Retry"}, 0, false, false},
      {"cant_connect_retry", 1, "This server can't be connected.", {"Cancel", "Retry"}, 1, false, true},
      {"server_id", 2, "This Server ID isn't available", {"OK"}, 0, true, false},
      {"login", 3, "Username/Password is incorrect.", {"OK"}, 0, true, false},
      {"unknown", 4, "", {}, 0, false, false},
  };
  for (const FailureCase &c : cases) {
    SCOPED_TRACE(c.name);
    LoadingRig l;
    sb::LoadingPage *page = l.open(byIdSite());
    ASSERT_NE(page, nullptr);
    page->controlHelperSetLoadingProgressState(1);
    tickAWhile();
    page->controlHelperP2PConnectionFailed(c.kind);
    sb::test::pumpEvents();
    const auto alerts = sb::AlertController::openAlerts();
    if (*c.message == '\0') {
      EXPECT_TRUE(alerts.isEmpty());
      EXPECT_EQ(l.rig.nav().topScreen(), page);
      continue;
    }
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first()->title(), QStringLiteral("Warning Message"));
    EXPECT_EQ(alerts.first()->message(), QString::fromUtf8(c.message));
    ASSERT_EQ(alerts.first()->actionCount(), static_cast<int>(c.buttons.size()));
    for (size_t i = 0; i < c.buttons.size(); ++i)
      EXPECT_EQ(alerts.first()->actionTitle(static_cast<int>(i)), QString::fromUtf8(c.buttons[i]));
    auto session = l.session();
    ASSERT_TRUE(session);
    alerts.first()->dismissWithIndex(c.press);
    sb::test::pumpEvents();
    if (c.retried) {
      // The bar starts again from 0 and every server logs in again.
      EXPECT_EQ(l.rig.nav().topScreen(), page);
      EXPECT_EQ(page->progressState(), 0);
      EXPECT_EQ(session->calls().count(QStringLiteral("loginAllServer")), 2);
      EXPECT_LE(page->progressbar()->progress(), 0.3);
      EXPECT_EQ(l.rig.siteList().m_ServerMgr(), session);
    } else {
      EXPECT_EQ(l.rig.nav().viewControllers().size(), 1);
      EXPECT_EQ(l.rig.siteList().m_ServerMgr(), nullptr);
      EXPECT_EQ(session->calls().count(QStringLiteral("loginAllServer")), 1);
    }
    EXPECT_EQ(l.formsShown, c.formShown ? std::vector<int>{1} : std::vector<int>{});
  }
}

}  // namespace
