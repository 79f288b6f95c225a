// A launch URL handed over by a second start while the client shows a grid,
// through the shell with its real session bridge over the loopback fake
// recorder: a link from any web page can hand one over, so the grid and its
// session stay as they are while the import asks its question. "Cancel"
// leaves the grid streaming and logged in; "OK" returns to the site list,
// the grid's session logs out, the site reached by server ID is stored and
// listed under its name, and its opening fails at once with the outcome of
// any site that cannot be reached, leaving no loading page behind.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <thread>

#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Platform/SingleInstance.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Sites/LoadingPage.h"
#include "Classes/Screens/Sites/SiteInfoController.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/NavigationController.h"
#include "engine/devices/servers/IServerAgent.h"
#include "peers/FakeRecorder.h"
#include "peers/FakeRecorderMedia.h"
#include "tests/bridge/ControlHelperOwner.h"
#include "tests/uikit/support/WidgetTestApp.h"
#include "ShellRun.h"

// Its own namespace: the test programs compile their files as one unit.
namespace launch_url_e2e {
namespace {

const int kWaitMs = 60000;

QString urlOf(const char *text) { return "sentrova://import?" + QString::fromLatin1(QByteArray(text).toBase64()); }

// The open alert with this message, or null.
sb::AlertController *alertSaying(const QString &message) {
  for (sb::AlertController *alert : sb::AlertController::openAlerts())
    if (alert->message() == message) return alert;
  return nullptr;
}

bool loadingPageStacked(sb::NavigationController &nav) {
  for (sb::Screen *screen : nav.viewControllers())
    if (qobject_cast<sb::LoadingPage *>(screen)) return true;
  return false;
}

// The fake recorder with two cameras streaming live, and the shell on a data
// folder that lists it, its grid open and both streams running.
struct GridOnRecorder {
  Peers::FakeRecorder recorder{sb::test::twoProfileCameras()};
  QTemporaryDir folder;
  const QString data = folder.filePath(QStringLiteral("data"));
  std::unique_ptr<sb::LiveViewAppDelegate> app;
  sb::Screen *grid = nullptr;

  void open() {
    RegisterServerAgentMetaTypes();
    const Peers::FakeRecorder::LiveChannel channel = Peers::TestSourceLiveChannel(40, true);
    ASSERT_FALSE(channel.frames.empty()) << "ffmpeg made no media";
    recorder.setLiveChannel(1, channel);
    recorder.setLiveChannel(2, channel);
    ASSERT_TRUE(recorder.start());
    ASSERT_NO_FATAL_FAILURE(sb::test::launchShellOn(data, {sb::test::siteOf(recorder, 0)}, app));
    sb::NavigationController &nav = *app->navigationController();
    app->favoriteSiteController()->openServerViewAtIndexPath(0);
    ASSERT_TRUE(sb::test::pumpUntil([&] { return qobject_cast<sb::LiveViewController *>(nav.topScreen()) != nullptr; },
                                    kWaitMs));
    grid = nav.topScreen();
    ASSERT_TRUE(recorder.waitForLiveStreamsRunning(2, kWaitMs));
  }
};

TEST(LaunchUrlEndToEnd, AUrlHandedOverAboveAGridAsksFirstAndImportsOnlyOnOk) {
  GridOnRecorder opened;
  ASSERT_NO_FATAL_FAILURE(opened.open());
  const QString &data = opened.data;
  Peers::FakeRecorder &recorder = opened.recorder;
  std::unique_ptr<sb::LiveViewAppDelegate> &app = opened.app;
  sb::NavigationController &nav = *app->navigationController();
  sb::Screen *grid = opened.grid;
  ASSERT_EQ(sb::test::countRequests(recorder, "USERLOGOUT"), 0u);
  const int started1 = recorder.liveStreamsStarted(1);
  const int started2 = recorder.liveStreamsStarted(2);

  // A second start on the same data folder hands its URL over.
  sb::SingleInstance running(data);
  ASSERT_TRUE(running.acquire());
  running.received = [&](const QByteArray &message) { app->handOver(message); };
  const QString created = QStringLiteral("Server list is created.");
  const auto handOver = [&] {
    sb::SingleInstance second(data);
    ASSERT_FALSE(second.acquire());
    std::atomic<bool> sent{false};
    bool delivered = false;
    std::thread start([&] {
      delivered = second.sendToRunning(
          sb::LiveViewAppDelegate::handOverMessage(urlOf("version=1&sid=GATE-7&username=admin&pwd=pw"), {}));
      sent = true;
    });
    // The running client's answer goes out from its event loop.
    const bool asked = sb::test::pumpUntil([&] { return sent && alertSaying(created) != nullptr; }, kWaitMs);
    start.join();
    EXPECT_TRUE(delivered);
    ASSERT_TRUE(asked) << "the import asked nothing";
  };
  // The grid, its session and its streams as they were.
  const auto gridAsItWas = [&] {
    EXPECT_EQ(nav.topScreen(), grid);
    EXPECT_EQ(sb::test::countRequests(recorder, "USERLOGOUT"), 0u);
    EXPECT_EQ(recorder.liveStreamsRunning(), 2);
    EXPECT_EQ(recorder.liveStreamsStarted(1), started1);
    EXPECT_EQ(recorder.liveStreamsStarted(2), started2);
  };

  // The question comes over the grid, which goes on meanwhile.
  ASSERT_NO_FATAL_FAILURE(handOver());
  gridAsItWas();
  sb::test::saveScreenshot(app->window(), QStringLiteral("launch_url_over_grid_question"));
  // "Cancel" leaves the grid as it was, and stores nothing.
  ASSERT_TRUE(alertSaying(created)->dismissWithIndex(0));
  sb::test::pumpEvents(200);
  EXPECT_EQ(alertSaying(created), nullptr);
  gridAsItWas();
  EXPECT_EQ(app->favoriteSiteController()->rowCount(0), 1);

  // Handed over again: "OK" now returns to the site list; the grid's
  // session logs out and lets go of its stream.
  ASSERT_NO_FATAL_FAILURE(handOver());
  gridAsItWas();
  // "OK": the site is stored under its server ID, and its opening says at
  // once that it cannot connect.
  ASSERT_TRUE(alertSaying(created)->dismissWithIndex(1));
  EXPECT_TRUE(sb::test::pumpUntil([&] { return sb::test::countRequests(recorder, "USERLOGOUT") == 1; }, kWaitMs));
  EXPECT_TRUE(recorder.waitForLiveStreamsRunning(0, kWaitMs));
  const QString failed = QStringLiteral("Can't connect to server");
  ASSERT_TRUE(sb::test::pumpUntil([&] { return alertSaying(failed) != nullptr; }, kWaitMs))
      << "the opening of the imported site showed no outcome";
  sb::SiteListController &list = *app->favoriteSiteController();
  ASSERT_EQ(list.rowCount(0), 2);
  EXPECT_EQ(list.rowText(0, 1), QStringLiteral("GATE-7"));
  EXPECT_EQ(nav.viewControllers().size(), 1);
  EXPECT_FALSE(loadingPageStacked(nav));
  sb::test::saveScreenshot(app->window(), QStringLiteral("launch_url_over_grid_outcome"));
  alertSaying(failed)->dismissWithIndex(0);
  sb::test::pumpEvents();
  EXPECT_EQ(nav.topScreen(), app->favoriteSiteController());
  EXPECT_FALSE(loadingPageStacked(nav));

  running.received = nullptr;
  app.reset();
  sb::ControlHelper::finishSessionThreads();
}

// A code without a user name opens the site form over the grid, which stays
// as it was under it: "Cancel" there leaves the grid streaming and logged in.
TEST(LaunchUrlEndToEnd, AUrlWithoutAUserOpensTheSiteFormOverTheGridAndCancelLeavesTheGrid) {
  GridOnRecorder opened;
  ASSERT_NO_FATAL_FAILURE(opened.open());
  Peers::FakeRecorder &recorder = opened.recorder;
  std::unique_ptr<sb::LiveViewAppDelegate> &app = opened.app;
  sb::NavigationController &nav = *app->navigationController();
  sb::Screen *grid = opened.grid;

  app->handleReceiveURL(urlOf("version=1&sid=GATE-8"));
  sb::NavigationController *layer = nav.presentedLayer();
  ASSERT_NE(layer, nullptr) << "no site form came";
  auto *form = qobject_cast<sb::SiteInfoController *>(layer->topScreen());
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isAdding());
  EXPECT_EQ(nav.topScreen(), grid);
  EXPECT_EQ(sb::test::countRequests(recorder, "USERLOGOUT"), 0u);
  sb::test::saveScreenshot(app->window(), QStringLiteral("launch_url_over_grid_form"));

  form->cancel();
  EXPECT_TRUE(sb::test::pumpUntil([&] { return nav.presentedLayer() == nullptr; }, kWaitMs));
  EXPECT_EQ(nav.topScreen(), grid);
  EXPECT_EQ(sb::test::countRequests(recorder, "USERLOGOUT"), 0u);
  EXPECT_TRUE(recorder.waitForLiveStreamsRunning(2, kWaitMs));
  EXPECT_EQ(app->favoriteSiteController()->rowCount(0), 1);

  app.reset();
  sb::ControlHelper::finishSessionThreads();
}

}  // namespace
}  // namespace launch_url_e2e
