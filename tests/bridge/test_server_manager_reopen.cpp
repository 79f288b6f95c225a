// One ServerManager given its servers a second time, as a session opened
// again would be: the real bridge against the loopback fake recorder. The
// second opening's login is counted from nothing and reported to the site
// list, whatever the first one left behind. A session let go with its login
// still open logs out without holding the caller.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "Classes/Bridge/ControlHelper.h"
#include "Classes/Bridge/ServerManager.h"
#include "Classes/Platform/MainThread.h"
#include "engine/devices/servers/IServerAgent.h"
#include "peers/FakeRecorder.h"
#include "tests/app/e2e/RequestStall.h"
#include "tests/bridge/ControlHelperOwner.h"
#include "tests/bridge/support/MainThreadPump.h"
#include "tests/bridge/support/RecordingListeners.h"

namespace {

using namespace std::chrono_literals;

TEST(ServerManagerReopen, TheSecondOpeningReportsItsOwnLoginOutcome) {
  const struct {
    const char *name;
    const char *secondPassword;
    int cameraCountCalls, cantConnect;
  } rows[] = {
      {"logged in again", "secret", 2, 0},
      {"refused the second time", "wrong", 1, 1},
  };
  // The engine's types are registered before the login threads reach Qt's
  // type table.
  RegisterServerAgentMetaTypes();
  // Reports reach the listener on this thread, as they reach the screens on
  // the application's main thread (run alone, the program has no application
  // yet).
  int argc = 0;
  std::unique_ptr<QCoreApplication> ownApp;
  if (!QCoreApplication::instance()) ownApp = std::make_unique<QCoreApplication>(argc, nullptr);
  sb::MainThread::attach();
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    Peers::FakeRecorder recorder(sb::test::twoCameraRecorder("Tavrin"));
    ASSERT_TRUE(recorder.start());
    sb::ServerManager manager;
    sbtest::RecordingSiteListener reports;
    manager.setSiteDelegate(&reports);
    const auto answered = [&] { return reports.cameraCountCalls + reports.cantConnect; };

    for (const char *password : {"secret", row.secondPassword}) {
      SCOPED_TRACE(password);
      const int before = answered();
      manager.setAllServer(std::vector<std::shared_ptr<sb::ServerInfo>>{sb::test::siteOf(recorder, 0, password)});
      EXPECT_EQ(manager.getCameraTotalNum(), 0) << "new servers have no cameras yet";
      manager.loginAllServer();
      ASSERT_TRUE(sbtest::pumpMainThreadUntil([&] { return answered() > before; }, 60s))
          << "the login was never reported";
      // The next opening comes after this one's logout, once its session
      // has gone.
      const std::weak_ptr<sb::ControlHelper> gone = manager.m_ControlHelperArray.at(0);
      manager.logoutAllServer();
      manager.deleteAllServer();
      ASSERT_TRUE(sbtest::pumpMainThreadUntil([&] { return gone.expired(); }, 30s))
          << "the session outlived its logout";
    }
    EXPECT_EQ(reports.cameraCountCalls, row.cameraCountCalls);
    EXPECT_EQ(reports.cantConnect, row.cantConnect);
    EXPECT_EQ(reports.cameraCount, 2) << "the second opening's cameras, not the sum of both";
    manager.setSiteDelegate(nullptr);
  }
}

// A manager lets go of a session whose login is still open, with no logout
// first: when the site list drops it, or when it is given other servers.
// The logout runs on a thread of the session's own, and a recorder that holds
// its answer to it never holds the caller.
TEST(ServerManagerReopen, AnOpenSessionLetGoLogsOutOffTheCallersThread) {
  RegisterServerAgentMetaTypes();
  int argc = 0;
  std::unique_ptr<QCoreApplication> ownApp;
  if (!QCoreApplication::instance()) ownApp = std::make_unique<QCoreApplication>(argc, nullptr);
  sb::MainThread::attach();
  const struct {
    const char *way;
    std::function<void(sb::ServerManager &)> letGo;
  } ways[] = {
      {"the site list drops the manager", [](sb::ServerManager &manager) { manager.deleteAllServer(); }},
      {"the manager is given other servers",
       [](sb::ServerManager &manager) { manager.setAllServer(std::vector<std::shared_ptr<sb::ServerInfo>>{}); }},
  };
  for (const auto &way : ways) {
    SCOPED_TRACE(way.way);
    sb::test::StalledRecorder stalled(sb::test::twoCameraRecorder("Tavrin"));
    ASSERT_TRUE(stalled.started);
    sb::ServerManager manager;
    sbtest::RecordingSiteListener reports;
    manager.setSiteDelegate(&reports);
    manager.setAllServer(
        std::vector<std::shared_ptr<sb::ServerInfo>>{sb::test::siteOf(stalled.recorder, 0, QStringLiteral("secret"))});
    manager.loginAllServer();
    ASSERT_TRUE(sbtest::pumpMainThreadUntil([&] { return reports.cameraCountCalls + reports.cantConnect > 0; }, 60s));
    ASSERT_EQ(reports.cameraCountCalls, 1);
    // The login's own threads have handed the session back.
    sbtest::pumpMainThreadUntil([] { return false; }, 1s);
    const std::weak_ptr<sb::ControlHelper> gone = manager.m_ControlHelperArray.at(0);

    // Held, the logout would wait out the client's time-out (6 s).
    stalled.stall.stall({"USERLOGOUT"});
    const qint64 before = sb::test::steadyMs();
    way.letGo(manager);
    EXPECT_LT(sb::test::steadyMs() - before, 2000) << "the logout ran on the caller's thread";
    EXPECT_TRUE(sbtest::pumpMainThreadUntil([&] { return stalled.stall.stalledCount() > 0; }, 30s))
        << "no logout reached the recorder";
    stalled.stall.release();
    EXPECT_TRUE(sbtest::pumpMainThreadUntil([&] { return gone.expired(); }, 30s)) << "the session outlived its logout";
    manager.setSiteDelegate(nullptr);
  }
}

// A manager lets go of a session while its login thread still holds it (the
// manager is given other servers): the login ends for nobody, its thread
// hands the session, logged in, to the main thread last, and the logout then
// runs on a thread of the session's own, never on the main thread; a recorder
// that holds its answer to the logout does not hold that thread.
TEST(ServerManagerReopen, ALoginThatEndsAfterItsOwnerLetGoLogsOutOffTheMainThread) {
  RegisterServerAgentMetaTypes();
  int argc = 0;
  std::unique_ptr<QCoreApplication> ownApp;
  if (!QCoreApplication::instance()) ownApp = std::make_unique<QCoreApplication>(argc, nullptr);
  sb::MainThread::attach();
  Peers::FakeRecorder recorder(sb::test::twoCameraRecorder("Tavrin"));
  sb::test::RequestStall stall(recorder, 30000);
  ASSERT_TRUE(recorder.start());
  sb::ServerManager manager;
  sbtest::RecordingSiteListener reports;
  manager.setSiteDelegate(&reports);
  manager.setAllServer(
      std::vector<std::shared_ptr<sb::ServerInfo>>{sb::test::siteOf(recorder, 0, QStringLiteral("secret"))});
  stall.stall({"USERLOGIN", "USERLOGOUT"});
  manager.loginAllServer();
  ASSERT_TRUE(sbtest::pumpMainThreadUntil([&] { return stall.waitingFor("USERLOGIN"); }, 30s));
  const std::weak_ptr<sb::ControlHelper> gone = manager.m_ControlHelperArray.at(0);
  manager.setAllServer(std::vector<std::shared_ptr<sb::ServerInfo>>{});

  stall.release("USERLOGIN");
  // Seen from the main thread while the recorder still holds the logout.
  EXPECT_TRUE(sbtest::pumpMainThreadUntil([&] { return stall.waitingFor("USERLOGOUT"); }, 25s))
      << "the logout held the main thread, or never reached the recorder";
  stall.release();
  EXPECT_TRUE(sbtest::pumpMainThreadUntil([&] { return gone.expired(); }, 30s)) << "the session outlived its logout";
  EXPECT_EQ(reports.cameraCountCalls, 0) << "a login let go of was reported";
  manager.setSiteDelegate(nullptr);
}

}  // namespace
