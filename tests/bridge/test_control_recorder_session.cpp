// A recorder session's life after its login routine, against the loopback
// fake recorder: a live-view open that fails ends the login before the
// owner hears of the failure, and a device change pushed by a compact
// recorder makes the session read its device lists again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Classes/Bridge/ControlHelper.h"
#include "engine/textprotocols/rosp/ROSPClient.h"
#include "peers/FakeRecorder.h"
#include "tests/bridge/ControlHelperOwner.h"

namespace {

using sb::test::countRequests;
using sb::test::siteOf;

// Ends the recorder's push session when the login asks for the site to be
// stored, the login routine's last step, and waits there (on the login
// thread) until the session has seen its end: the live-view open that
// follows then fails. When told of the failure, it notes what the session
// still held and whether the recorder's session connection had gone.
struct FailureOwner : sb::test::Owner {
  Peers::FakeRecorder *recorder = nullptr;
  bool ended = false;
  bool loginHeldAtReport = true;
  bool contextHeldAtReport = true;
  bool closedAtReport = false;
  int32_t typeAtReport = -1;

  void controlHelperSave(sb::ControlHelper &session) override {
    if (!session.m_hRoSDK) return;
    const auto *client = static_cast<const CROSPClient *>(session.m_hRoSDK->object);
    recorder->kick();
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         client->IsConnected() && std::chrono::steady_clock::now() < deadline;)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ended = !client->IsConnected();
  }
  void controlHelperCantConnectToServer(sb::ControlHelper &session) override {
    loginHeldAtReport = session.m_hRoSDK != nullptr;
    contextHeldAtReport = session.m_hLVPlayer != nullptr;
    typeAtReport = session.serverInfo ? session.serverInfo->serverType : -1;
    // A login still held keeps its connection open: the wait runs out.
    closedAtReport = recorder->waitForTextSessionClosed(5000);
    Owner::controlHelperCantConnectToServer(session);
  }
};

TEST(ControlLiveViewOpen, AFailedOpenEndsTheLoginBeforeTheFailureIsReported) {
  Peers::FakeRecorder fake;
  fake.config().profilesText = sb::test::kTwoCameraProfiles;
  ASSERT_TRUE(fake.start());
  auto site = siteOf(fake, 0);
  sb::test::BasicLoginRun<FailureOwner> login;
  login.owner.recorder = &fake;
  login.run(site);
  ASSERT_TRUE(login.owner.ended) << "the push session did not end";

  EXPECT_EQ(login.owner.failed, 1);
  EXPECT_EQ(login.owner.connected, 0);
  EXPECT_EQ(login.owner.typeAtReport, sb::ControlHelper::kServerConsole) << "the login routine had passed";
  EXPECT_FALSE(login.owner.loginHeldAtReport);
  EXPECT_FALSE(login.owner.contextHeldAtReport);
  EXPECT_TRUE(login.owner.closedAtReport) << "the recorder's session was still open at the report";
  EXPECT_FALSE(login.session->isRunning);
  EXPECT_EQ(countRequests(fake, "USERLOGIN"), 1u);
}

// A device change (6002) of a compact or storage recorder reloads the
// session's device lists and is not passed on; a console's goes to the
// owner and leaves the lists alone. The session's end is pushed after the
// change, so once the owner has heard of it the reload is done.
TEST(ControlDeviceChange, ACompactRecorderReloadsItsDevices) {
  const struct {
    const char *name;
    std::string recorderType;
    std::vector<int32_t> told;
    size_t outputsAfter;
  } rows[] = {
      {"console", "Kel Vandor", {6002, 3112}, 1},
      {"compact recorder", "Tavrin", {3112}, 0},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    Peers::FakeRecorder fake(sb::test::twoCameraRecorder(row.recorderType));
    ASSERT_TRUE(fake.start());
    sb::test::LoginRun login;
    login.run(siteOf(fake, 0));
    ASSERT_EQ(login.owner.connected, 1);
    ASSERT_EQ(login.session->lists()->m_vecDODevice.size(), 1u);
    ASSERT_EQ(login.session->lists()->m_vecDIDevice.size(), 1u);
    ASSERT_TRUE(fake.waitForTextSession(5000));

    // The recorder's I/O module is gone.
    fake.pushMessage("IODEVICEINFO", "DeviceCount: 0\r\n");
    fake.kick();
    EXPECT_EQ(login.owner.waitForEvents(row.told.size()), row.told);
    EXPECT_EQ(login.session->lists()->m_vecDODevice.size(), row.outputsAfter);
    EXPECT_EQ(login.session->lists()->m_vecDIDevice.size(), row.outputsAfter);
    EXPECT_EQ(login.session->lists()->m_vecDOStatus.size(), row.outputsAfter);
    // The cameras stay.
    EXPECT_EQ(login.session->cameraCount, 2);
  }
}

// The I/O screens poll the pin states on threads of their own while a
// compact recorder's device changes rebuild the session's lists on its push
// thread: every poll sees either the old lists or the new ones, never one
// being rebuilt. Under the thread sanitizer an unguarded rebuild is reported.
TEST(ControlDeviceChange, PollingReadsWhileTheDevicesChange) {
  Peers::FakeRecorder fake(sb::test::twoCameraRecorder("Tavrin"));
  const std::string withModule = fake.config().ioDevicesText;
  ASSERT_TRUE(fake.start());
  sb::test::LoginRun login;
  login.run(siteOf(fake, 0));
  ASSERT_EQ(login.owner.connected, 1);
  ASSERT_TRUE(fake.waitForTextSession(5000));

  std::atomic<bool> polling{true};
  std::atomic<int> polls{0};
  std::vector<std::thread> pollers;
  for (int i = 0; i < 2; ++i) {
    pollers.emplace_back([&] {
      while (polling) {
        login.session->queryDIState(0);
        login.session->queryDOState(0);
        login.session->queryDOStateOnCam(0, 0);
        login.session->getDODeviceNameList();
        ++polls;
      }
    });
  }
  // Each change is awaited before the next, so every one is rebuilt while
  // the pollers run.
  const auto outputsAre = [&](int count) {
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < deadline;) {
      if (login.session->getDODeviceNameList().size() == count) return true;
      std::this_thread::yield();
    }
    return false;
  };
  for (int change = 0; change < 10; ++change) {
    const bool present = change % 2 == 1;
    fake.pushMessage("IODEVICEINFO", present ? withModule : "DeviceCount: 0\r\n");
    ASSERT_TRUE(outputsAre(present ? 1 : 0)) << "change " << change;
  }
  polling = false;
  for (auto &poller : pollers) poller.join();
  EXPECT_GT(polls.load(), 0);
  EXPECT_EQ(login.session->getDIDeviceNameList(), QStringList{"Door"});
  EXPECT_EQ(login.session->getDODeviceNameList(), QStringList{"Siren"});
  EXPECT_TRUE(login.session->queryDIState(0)) << "the input read after the last change";
  // The push session ends here, not in the tests after this one.
  fake.kick();
  EXPECT_EQ(login.owner.waitForEvents(1), std::vector<int32_t>{3112});
}

}  // namespace
