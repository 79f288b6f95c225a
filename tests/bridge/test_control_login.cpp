// A session's login by server type against the loopback fake recorder: the
// order in which the three login routines are tried, what a recorder login
// stores and lists, the single failure report, and the filters on the
// server events passed to the owner.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Classes/Bridge/ControlHelper.h"
#include "Classes/Platform/MainThread.h"
#include "support/AgentTestApp.h"
#include "peers/FakeRecorder.h"
#include "tests/bridge/ControlHelperOwner.h"

namespace {

using Routine = sb::ControlHelper::LoginRoutine;
using sb::test::countRequests;
using sb::test::LoginRun;
using sb::test::Owner;
using sb::test::siteOf;

TEST(ControlLogin, RoutinesAreTriedStoredTypeFirstThenTheOthersOnce) {
  const struct {
    int32_t storedType;
    std::array<Routine, 3> order;
  } rows[] = {
      {0, {Routine::Kelvandor, Routine::Aurelin, Routine::Borea}},
      {1, {Routine::Kelvandor, Routine::Aurelin, Routine::Borea}},
      {2, {Routine::Kelvandor, Routine::Aurelin, Routine::Borea}},
      {4, {Routine::Kelvandor, Routine::Aurelin, Routine::Borea}},
      {3, {Routine::Aurelin, Routine::Kelvandor, Routine::Borea}},
      {5, {Routine::Aurelin, Routine::Kelvandor, Routine::Borea}},
      {-1, {Routine::Kelvandor, Routine::Aurelin, Routine::Borea}},
      {6, {Routine::Kelvandor, Routine::Aurelin, Routine::Borea}},
  };
  for (const auto &row : rows) {
    EXPECT_EQ(sb::ControlHelper::loginRoutineOrder(row.storedType), row.order) << "stored type " << row.storedType;
  }
}

// A recorder login fills the camera list, the I/O lists and the site record,
// whatever type the site was stored with.
TEST(ControlLogin, RecorderLoginListsCamerasAndIOAndStoresTheType) {
  const struct {
    const char *name;
    std::string recorderType;
    int32_t storedType;
    QString storedId;
    int32_t expectedType;
  } rows[] = {
      {"new site, console", "Kel Vandor", 0, "", 1},
      {"stored as a site, console answers", "Kel Vandor", 5, "", 1},
      {"compact recorder replaces a stored id", "Tavrin", 1, "old-id", 2},
      {"storage recorder", "Harbel_VRS-406-4", 0, "", 2},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    Peers::FakeRecorder fake(sb::test::twoCameraRecorder(row.recorderType));
    ASSERT_TRUE(fake.start());
    auto site = siteOf(fake, row.storedType);
    site->serverID = row.storedId;
    LoginRun login;
    login.run(site);

    EXPECT_EQ(login.owner.connected, 1);
    EXPECT_EQ(login.owner.failed, 0);
    EXPECT_TRUE(login.session->isRunning);
    EXPECT_EQ(site->serverType, row.expectedType);
    EXPECT_FALSE(site->serverID.isEmpty());
    EXPECT_NE(site->serverID, "old-id");
    EXPECT_FALSE(site->serverID.startsWith("KVF_"));
    // Recorders get their pushes only when the site asks for them.
    EXPECT_EQ(site->serverPushNotificationEnable, 0);

    ASSERT_EQ(login.owner.cameraCount, 2);
    ASSERT_EQ(login.session->lists()->m_vecCheckedDevice.size(), 2u);
    EXPECT_EQ(login.session->lists()->m_vecCheckedDevice[0].name, L"Front door");
    EXPECT_EQ(login.session->lists()->m_vecCheckedDevice[1].name, L"Yard");
    EXPECT_EQ(login.session->lists()->m_vecCamSupportSecondProfile, (std::vector<bool>{false, true}));
    EXPECT_FALSE(login.session->bAllCamSupportSecondProfile);

    // The recorder's one I/O module: its input and output, each with a
    // cleared state.
    ASSERT_EQ(login.session->lists()->m_vecDIDevice.size(), 1u);
    ASSERT_EQ(login.session->lists()->m_vecDODevice.size(), 1u);
    EXPECT_EQ(login.session->lists()->m_vecDIDevice[0].name, L"Door");
    EXPECT_EQ(login.session->lists()->m_vecDODevice[0].name, L"Siren");
    EXPECT_EQ(login.session->lists()->m_vecDIStatus, std::vector<bool>{false});
    EXPECT_EQ(login.session->lists()->m_vecDOStatus, std::vector<bool>{false});

    EXPECT_NE(login.session->m_hRoSDK, nullptr);
    EXPECT_NE(login.session->m_hLVPlayer, nullptr);
    EXPECT_FALSE(login.session->playbackEnable);
    EXPECT_EQ(countRequests(fake, "USERLOGIN"), 1u);
  }
}

// Every routine fails: one failure report, no handle left, and the recorder
// saw one login attempt only.
TEST(ControlLogin, WrongPasswordReportsCantConnectOnce) {
  for (int32_t storedType : {0, 1, 5}) {
    SCOPED_TRACE(storedType);
    Peers::FakeRecorder fake;
    ASSERT_TRUE(fake.start());
    auto site = siteOf(fake, storedType, "wrong");
    LoginRun login;
    login.run(site);
    login.finish();  // no later report can come
    EXPECT_EQ(login.owner.failed, 1);
    EXPECT_EQ(login.owner.connected, 0);
    EXPECT_EQ(site->serverType, storedType);
    EXPECT_TRUE(site->serverID.isEmpty());
    EXPECT_EQ(countRequests(fake, "USERLOGIN"), 1u);
  }
}

// The events the owner hears of, as the engine's delivery threads hand them
// over; a compact recorder's device change reloads the devices instead.
TEST(ControlLogin, ServerEventsPassTheFilters) {
  const struct {
    const char *name;
    int32_t serverType;
    bool logouting;
    bool extended;
    int32_t eventID;
    bool passed;
  } rows[] = {
      {"server down", 1, false, false, 3082, true},
      {"recording server down", 3, false, false, 3112, true},
      {"first settings change", 1, false, false, 6000, true},
      {"device change on a console", 1, false, false, 6002, true},
      {"device change on a compact recorder", 2, false, false, 6002, false},
      {"device change on a storage recorder", 4, false, false, 6002, false},
      {"unlisted settings change", 1, false, false, 6003, false},
      {"last settings change", 1, false, false, 6015, true},
      {"past the settings changes", 1, false, false, 6016, false},
      {"before the settings changes", 1, false, false, 5999, false},
      {"talk reserved", 1, false, false, 3197, false},
      {"while logging out", 1, true, false, 3082, false},
      {"site server down", 5, false, true, 3082, true},
      {"site settings change", 5, false, true, 10033, true},
      {"site change without action", 5, false, true, 10038, false},
      {"last site change", 5, false, true, 10040, true},
      {"past the site changes", 5, false, true, 10041, false},
      {"site event while logging out", 5, true, true, 10033, false},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    Owner owner;
    auto session = std::make_shared<sb::ControlHelper>();
    session->serverInfo = std::make_shared<sb::ServerInfo>();
    session->serverInfo->serverType = row.serverType;
    session->serverManagerDelegate.set(&owner);
    if (row.logouting) session->setlogoutstatus();
    if (row.extended) {
      rosdk::ST_Rp_Event_Ext event{};
      event.eventID = row.eventID;
      sb::ControlHelper::onServerEventExt(&event, session.get());
    } else {
      rosdk::ST_Rp_Event event{};
      event.eventID = row.eventID;
      sb::ControlHelper::onServerEvent(&event, session.get());
    }
    EXPECT_EQ(owner.events, row.passed ? std::vector<int32_t>{row.eventID} : std::vector<int32_t>{});
    session->serverManagerDelegate.clear();
  }
}

// Events the recorder pushes on its session reach the owner through the
// engine's delivery thread; a compact recorder's device change does not.
TEST(ControlLogin, RecorderPushedEventsReachTheOwner) {
  const struct {
    const char *name;
    std::string recorderType;
    std::vector<int32_t> expected;
  } rows[] = {
      {"console", "Kel Vandor", {6002, 3112}},
      {"compact recorder", "Tavrin", {3112}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    Peers::FakeRecorder::Config config;
    config.rospServerType = row.recorderType;
    Peers::FakeRecorder fake(config);
    ASSERT_TRUE(fake.start());
    LoginRun login;
    login.run(siteOf(fake, 0));
    ASSERT_EQ(login.owner.connected, 1);
    ASSERT_TRUE(fake.waitForTextSession(5000));
    fake.pushMessage("IODEVICEINFO", "DeviceCount: 0\r\n");
    // The session's end comes after the device change on the same thread.
    fake.kick();
    EXPECT_EQ(login.owner.waitForEvents(row.expected.size()), row.expected);
    EXPECT_EQ(login.session->m_event.eventID, 3112);
  }
}

// An owner that lets go while the login runs: the session goes on the main
// thread once its login has reported, never on the login thread (its end
// joins the session's threads). The site record goes with the session, so
// its deleter tells the thread.
TEST(ControlLogin, ASessionDroppedDuringItsLoginEndsOnTheMainThread) {
  AgentTestApp();
  sb::MainThread::attach();
  for (const char *password : {"secret", "wrong"}) {
    SCOPED_TRACE(password);
    Peers::FakeRecorder fake;
    ASSERT_TRUE(fake.start());
    std::atomic<bool> gone{false};
    std::thread::id goneOn;
    const std::shared_ptr<sb::ServerInfo> record = siteOf(fake, 1, password);
    std::shared_ptr<sb::ServerInfo> watched(new sb::ServerInfo(*record), [&](sb::ServerInfo *info) {
      goneOn = std::this_thread::get_id();
      delete info;
      gone = true;
    });
    std::weak_ptr<sb::ControlHelper> weak;
    {
      auto session = std::make_shared<sb::ControlHelper>();
      session->serverInfo = std::move(watched);
      weak = session;
      session->login();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!gone && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(gone);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(goneOn, std::this_thread::get_id());
  }
}

}  // namespace
