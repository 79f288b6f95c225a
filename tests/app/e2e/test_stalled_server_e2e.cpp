// The window with a recorder that stops answering, through the shell with its
// real session bridge over the loopback fake recorder: while a site is left
// with a read of its inputs under way, while a site or a My View with pushes
// on logs in and its registration waits, and while the client quits with a push
// unregistration waiting, a 50 ms timer on the main thread is never late by
// more than 250 ms.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <memory>
#include <signal.h>
#include <string>
#include <thread>

#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Bridge/ControlHelper.h"
#include "Classes/Bridge/ServerManager.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Sites/SiteListController.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/NavigationController.h"
#include "engine/devices/servers/IServerAgent.h"
#include "peers/ClientSiteStore.h"
#include "tests/bridge/ControlHelperOwner.h"
#include "tests/uikit/support/WidgetTestApp.h"
#include "ShellRun.h"
#include "StalledRecorderRig.h"

namespace {

const int kWaitMs = 60000;
const qint64 kLateMs = 250;

// A started client whose one stored site is the stalled recorder.
struct StalledShell {
  explicit StalledShell(const Peers::FakeRecorder::Config &config = {}) : stalled(config) {
    RegisterServerAgentMetaTypes();
  }
  ~StalledShell() {
    stalled.stall.release();
    for (sb::AlertController *alert : sb::AlertController::openAlerts()) alert->dismiss();
    app.reset();
    sb::ControlHelper::finishSessionThreads();
  }

  void start(const std::shared_ptr<sb::ServerInfo> &site) {
    ASSERT_TRUE(stalled.started);
    sb::test::launchShellOn(data, {site}, app);
  }

  std::shared_ptr<sb::ServerInfo> site() { return sb::test::siteOf(stalled.recorder, 0); }
  sb::NavigationController &nav() { return *app->navigationController(); }
  sb::LiveViewController *grid() { return qobject_cast<sb::LiveViewController *>(nav().topScreen()); }
  bool atSiteList() { return qobject_cast<sb::SiteListController *>(nav().topScreen()) != nullptr; }

  sb::LiveViewController *openGrid() {
    app->favoriteSiteController()->openServerViewAtIndexPath(0);
    if (!sb::test::pumpUntil([&] { return grid() != nullptr; }, kWaitMs)) {
      ADD_FAILURE() << "the site's grid did not open";
      return nullptr;
    }
    return grid();
  }

  sb::test::StalledRecorder stalled;
  QTemporaryDir folder;
  QString data = folder.filePath(QStringLiteral("data"));
  std::unique_ptr<sb::LiveViewAppDelegate> app;
};

QString alerts() {
  QString text;
  for (sb::AlertController *alert : sb::AlertController::openAlerts()) text += alert->message() + QLatin1Char('|');
  return text;
}

// Pumps the main thread until `ms` have passed since `since` (steadyMs()),
// and for a few of the pace's periods at least: a main thread that was held
// until now shows in the pace's next tick.
void pumpUntilPast(qint64 since, qint64 ms) {
  const qint64 atLeast = sb::test::steadyMs() + 4 * sb::test::MainThreadPace::kPeriodMs;
  sb::test::pumpUntil(
      [&] {
        const qint64 now = sb::test::steadyMs();
        return now >= since + ms && now >= atLeast;
      },
      static_cast<int>(ms) + kWaitMs);
}

// Back from the grid while a worker reads the site's inputs and the recorder
// holds the answer: the site list shows at once, the logout waits off the
// window's thread, and the recorder hears the logout once it answers.
TEST(StalledServerEndToEnd, LeavingASiteWhileItsInputsAreReadDoesNotWaitForTheServer) {
  StalledShell shell;
  ASSERT_NO_FATAL_FAILURE(shell.start(shell.site()));
  sb::LiveViewController *grid = shell.openGrid();
  ASSERT_NE(grid, nullptr);
  const std::shared_ptr<sb::ControlHelper> session = grid->serverMgr()->m_ControlHelperArray.at(0);
  ASSERT_FALSE(session->lists()->m_vecDIDevice.empty()) << "the recorder lists no input";

  shell.stalled.stall.stall({"QUERYPINSTATE"});
  std::thread reader([session] { session->queryDIState(0); });
  ASSERT_TRUE(sb::test::pumpUntil([&] { return shell.stalled.stall.waiting() > 0; }, kWaitMs));

  sb::test::MainThreadPace pace;
  const qint64 left = sb::test::steadyMs();
  grid->stopStreamAndBackToSiteList();
  ASSERT_TRUE(sb::test::pumpUntil([&] { return shell.atSiteList(); }, kWaitMs));
  pumpUntilPast(left, 1000);
  EXPECT_GT(pace.ticksSince(left), 0);
  EXPECT_LT(pace.worstLateMsSince(left), kLateMs) << "the window waited for the server";
  EXPECT_EQ(shell.stalled.stall.waiting(), 1) << "the read was answered meanwhile";

  shell.stalled.stall.release();
  reader.join();
  EXPECT_TRUE(
      sb::test::pumpUntil([&] { return sb::test::countRequests(shell.stalled.recorder, "USERLOGOUT") == 1; }, kWaitMs));
}

// A site, and a My View of it, with pushes on: the recorder holds the
// registration's answer while the loading page shows; the window answers
// meanwhile, and the grid opens once the recorder has answered.
TEST(StalledServerEndToEnd, ALoginWithPushesOnDoesNotWaitForTheRegistration) {
  for (const bool myView : {false, true}) {
    SCOPED_TRACE(myView ? "My View" : "site");
    // A My View's camera is found by the recorder's profiles.
    StalledShell shell(myView ? sb::test::twoCameraRecorder("Kel Vandor") : Peers::FakeRecorder::Config{});
    auto site = shell.site();
    site->serverPushNotificationEnable = 1;
    site->serverID = QStringLiteral("KV-0042");
    if (myView) {
      auto view = std::make_shared<sb::MyViewInfo>();
      view->viewName = QStringLiteral("Gate");
      site->serverPlaybackPort = site->serverPort;
      auto entry = std::make_shared<sb::MyViewServerInfo>();
      entry->serverID = site->serverID;
      entry->userName = site->userName;
      auto camera = std::make_shared<sb::MyViewCameraInfo>();
      camera->camCentralID = QStringLiteral("0");
      camera->camLocalID = QStringLiteral("1");
      entry->cameraList.push_back(camera);
      view->serverList.push_back(entry);
      Peers::ClientSiteStore stored(shell.data);
      stored.store.displayedObjects() = {site};
      stored.store.displayedMyView() = {view};
      ASSERT_TRUE(stored.store.save());
      sb::LiveViewAppDelegate::Options options;
      options.dataFolder = shell.data;
      ASSERT_TRUE(shell.stalled.started);
      ASSERT_NO_FATAL_FAILURE(sb::test::launchShell(options, shell.app));
    } else {
      ASSERT_NO_FATAL_FAILURE(shell.start(site));
    }
    shell.stalled.stall.stall({"REGPN"});

    sb::test::MainThreadPace pace;
    if (myView)
      shell.app->favoriteSiteController()->didSelectRow(1, 0);
    else
      shell.app->favoriteSiteController()->openServerViewAtIndexPath(0);
    // (A window that waits for it is held until the recorder gives up.)
    ASSERT_TRUE(sb::test::pumpUntil([&] { return shell.stalled.stall.stalledCount() > 0; }, kWaitMs))
        << "the registration never reached the recorder";
    const qint64 stalled = shell.stalled.stall.stalledSince();
    pumpUntilPast(stalled, 1500);
    EXPECT_GT(pace.ticksSince(stalled), 0);
    EXPECT_LT(pace.worstLateMsSince(stalled), kLateMs) << "the window waited for the registration";
    EXPECT_EQ(shell.stalled.stall.waiting(), 1) << "the registration was answered meanwhile";

    shell.stalled.stall.release();
    EXPECT_TRUE(sb::test::pumpUntil([&] { return shell.grid() != nullptr; }, kWaitMs)) << "the grid did not open";
    EXPECT_EQ(sb::test::countRequests(shell.stalled.recorder, "REGPN"), 1u);
  }
}

// A My View over two recorders, one of them down at the login: while the
// bridge's watcher logs in to it again and the recorder holds the answer,
// the user leaves the view and the site list lets go of its session. The
// session ends without waiting for the watcher's login.
TEST(StalledServerEndToEnd, AMyViewWhoseDownServerIsProbedEndsWithoutWaitingForTheProbe) {
  RegisterServerAgentMetaTypes();
  Peers::FakeRecorder::Config hallConfig = sb::test::twoCameraRecorder("Kel Vandor");
  hallConfig.serverIdentification = "REC-HALL";
  Peers::FakeRecorder hall(hallConfig);
  ASSERT_TRUE(hall.start());
  Peers::FakeRecorder::Config annexConfig = sb::test::twoCameraRecorder("Kel Vandor");
  annexConfig.serverIdentification = "REC-ANNEX";
  sb::test::StalledRecorder annex(annexConfig);
  ASSERT_TRUE(annex.started);
  annex.recorder.refuseLogins(602);

  QTemporaryDir folder;
  const QString data = folder.filePath(QStringLiteral("data"));
  {
    auto view = std::make_shared<sb::MyViewInfo>();
    view->viewName = QStringLiteral("Both");
    Peers::ClientSiteStore stored(data);
    const struct {
      Peers::FakeRecorder *fake;
      const char *name;
      const char *id;
      int order;
    } servers[] = {{&hall, "Hall", "REC-HALL", 0}, {&annex.recorder, "Annex", "REC-ANNEX", 1}};
    for (const auto &server : servers) {
      auto site = sb::test::siteOf(*server.fake, 0);
      site->serverName = QString::fromLatin1(server.name);
      site->serverID = QString::fromLatin1(server.id);
      site->serverPlaybackPort = site->serverPort;
      stored.store.displayedObjects().push_back(site);
      auto entry = std::make_shared<sb::MyViewServerInfo>();
      entry->serverID = site->serverID;
      entry->userName = site->userName;
      auto camera = std::make_shared<sb::MyViewCameraInfo>();
      camera->camCentralID = QStringLiteral("0");
      camera->camLocalID = QStringLiteral("1");
      camera->cameraOrder = server.order;
      entry->cameraList.push_back(camera);
      view->serverList.push_back(entry);
    }
    stored.store.displayedMyView() = {view};
    ASSERT_TRUE(stored.store.save());
  }
  std::unique_ptr<sb::LiveViewAppDelegate> app;
  sb::LiveViewAppDelegate::Options options;
  options.dataFolder = data;
  // The watcher probes every few milliseconds instead of every 40 s.
  options.makeSession = [&app] {
    sb::BridgeServices services = app->bridgeServices();
    services.settings.watcherNap = 20000;
    services.settings.watcherNapsPerProbe = 1;
    return sb::ServerManager::create(services);
  };
  ASSERT_NO_FATAL_FAILURE(sb::test::launchShell(options, app));
  const auto pager = [&] { return qobject_cast<sb::LiveViewController *>(app->navigationController()->topScreen()); };
  app->favoriteSiteController()->didSelectRow(1, 0);
  ASSERT_TRUE(sb::test::pumpUntil([&] { return pager() != nullptr; }, kWaitMs)) << "the view did not open";
  const QString notice = QStringLiteral("Server Annex disconnected.");
  ASSERT_TRUE(sb::test::pumpUntil(
      [&] {
        for (sb::AlertController *alert : sb::AlertController::openAlerts())
          if (alert->message() == notice) return true;
        return false;
      },
      kWaitMs))
      << alerts().toStdString();
  for (sb::AlertController *alert : sb::AlertController::openAlerts()) alert->dismissWithIndex(0);

  // The recorder is back, but holds the watcher's login.
  annex.stall.stall({"USERLOGIN"});
  annex.recorder.refuseLogins(0);
  ASSERT_TRUE(sb::test::pumpUntil([&] { return annex.stall.waiting() > 0; }, kWaitMs)) << "no probe logged in";
  std::weak_ptr<sb::ServerManager> session = pager()->serverMgr();

  pager()->stopStreamAndBackToSiteList();
  ASSERT_TRUE(sb::test::pumpUntil(
      [&] { return qobject_cast<sb::SiteListController *>(app->navigationController()->topScreen()) != nullptr; },
      kWaitMs));
  sb::test::pumpEvents(200);
  // As the next site opened would: the site list lets go of the view's
  // session, and with it its watcher.
  sb::test::MainThreadPace pace;
  const qint64 left = sb::test::steadyMs();
  app->favoriteSiteController()->setServerManager(nullptr);
  EXPECT_TRUE(sb::test::pumpUntil([&] { return session.expired(); }, kWaitMs)) << "the session stays";
  pumpUntilPast(left, 1000);
  EXPECT_GT(pace.ticksSince(left), 0);
  EXPECT_LT(pace.worstLateMsSince(left), kLateMs) << "the window waited for the watcher's login";
  EXPECT_EQ(annex.stall.waiting(), 1) << "the login was answered meanwhile";

  annex.stall.release();
  for (sb::AlertController *alert : sb::AlertController::openAlerts()) alert->dismiss();
  app.reset();
  sb::ControlHelper::finishSessionThreads();
}

// Quitting while a push unregistration left from an earlier run waits for a
// recorder: the window goes at once, and the client's end follows once the
// recorder answers.
TEST(StalledServerEndToEnd, QuittingWhileAnUnregistrationWaitsHidesTheWindowAtOnce) {
  StalledShell shell;
  ASSERT_TRUE(shell.stalled.started);
  {
    auto queued = shell.site();
    queued->serverType = 1;
    queued->serverPushNotificationEnable = 1;
    queued->serverID = QStringLiteral("KV-0042");
    Peers::ClientSiteStore stored(shell.data);
    // No unregistration is made here: the site stays queued for the client.
    stored.store.unregistrations().unRegPushServer(queued);
    ASSERT_EQ(stored.store.unregistrations().unregServerArray().size(), 1u);
  }
  shell.stalled.stall.stall({sb::test::RequestStall::kEverything});
  ASSERT_NO_FATAL_FAILURE(shell.start(shell.site()));
  ASSERT_TRUE(sb::test::pumpUntil([&] { return shell.stalled.stall.waiting() > 0; }, kWaitMs))
      << "the queued unregistration never reached the recorder";

  sb::test::MainThreadPace pace;
  const qint64 asked = sb::test::steadyMs();
  bool guardFired = false;
  QTimer::singleShot(4 * sb::test::MainThreadPace::kPeriodMs, shell.app.get(), [] { raise(SIGTERM); });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    guardFired = true;
    QCoreApplication::exit(1);
  });
  guard.start(20000);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  guard.stop();
  EXPECT_FALSE(guardFired) << "the client went on running";
  EXPECT_GT(pace.ticksSince(asked), 0);
  EXPECT_LT(pace.worstLateMsSince(asked), kLateMs);
  EXPECT_FALSE(shell.app->window()->isVisible()) << "the window stays while the client ends";
  EXPECT_EQ(shell.stalled.stall.waiting(), 1) << "the unregistration was answered meanwhile";

  // The recorder answers: the client's end follows.
  shell.stalled.stall.release();
  shell.app.reset();
  sb::ControlHelper::finishSessionThreads();
  EXPECT_TRUE(
      sb::test::pumpUntil([&] { return sb::test::countRequests(shell.stalled.recorder, "UNREGPN") == 1; }, kWaitMs));
}

// Quitting while a site with pushes on logs in, with the recorder holding
// its login answer or the push registration's, by closing the window or by
// SIGTERM: the event loop ends with 0 and the lists are saved; the client's
// end cancels the login, which asks nothing more of the recorder once it has
// answered and logs out, and the session's thread ends while the device and
// the shell it calls still exist.
TEST(StalledServerEndToEnd, QuittingDuringALoginWithPushesOnEndsTheLoginAndLogsOut) {
  struct Case {
    const char *name;
    const char *held;
    bool signal;
  };
  const Case cases[] = {
      {"login held, window closed", "USERLOGIN", false},
      {"login held, SIGTERM", "USERLOGIN", true},
      {"registration held, window closed", "REGPN", false},
      {"registration held, SIGTERM", "REGPN", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StalledShell shell;
    auto site = shell.site();
    site->serverType = 1;
    site->serverPushNotificationEnable = 1;
    site->serverID = QStringLiteral("KV-0042");
    ASSERT_NO_FATAL_FAILURE(shell.start(site));
    shell.stalled.stall.stall({c.held});
    shell.app->favoriteSiteController()->openServerViewAtIndexPath(0);
    ASSERT_TRUE(sb::test::pumpUntil([&] { return shell.stalled.stall.waitingFor(c.held); }, kWaitMs))
        << "the login never reached the held request";
    const QString siteList = QFileInfo(shell.data + QStringLiteral("/Documents/ServerList.plist")).absoluteFilePath();
    QFile::remove(siteList);

    bool guardFired = false;
    QTimer::singleShot(4 * sb::test::MainThreadPace::kPeriodMs, shell.app.get(), [&] {
      if (c.signal)
        raise(SIGTERM);
      else
        shell.app->window()->close();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
      guardFired = true;
      QCoreApplication::exit(1);
    });
    guard.start(20000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    guard.stop();
    EXPECT_FALSE(guardFired) << "the client went on running";
    EXPECT_TRUE(QFileInfo::exists(siteList)) << "the lists were not saved";
    EXPECT_TRUE(shell.stalled.stall.waitingFor(c.held)) << "the recorder answered meanwhile";

    // The client's end, as the program runs it: the recorder answers while
    // it waits for the session's thread.
    QTimer::singleShot(200, [&] { shell.stalled.stall.release(); });
    shell.app->finishRun();
    shell.app.reset();
    sb::ControlHelper::finishSessionThreads();
    EXPECT_EQ(sb::test::countRequests(shell.stalled.recorder, "USERLOGOUT"), 1u) << "the login was not ended";
    EXPECT_EQ(sb::test::countRequests(shell.stalled.recorder, "REGPN"), std::string(c.held) == "REGPN" ? 1u : 0u)
        << "a cancelled login went on to the registration";
  }
}

}  // namespace
