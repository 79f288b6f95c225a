// Leaving a screen while its worker waits on a server that does not answer:
// the screen goes at once and the main thread goes on handling events; the
// worker, still waiting, is let go and ends off the main thread once the
// server answers (here: when the stalled peer is released).
#include <gtest/gtest.h>

#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/TimerService.h"
#include "Classes/Screens/Camera/SingleCamViewController.h"
#include "Classes/Screens/IO/DITableViewController.h"
#include "Classes/Screens/IO/DOTableViewController.h"
#include "Classes/Screens/IO/IoPolling.h"
#include "Classes/Screens/Live/RecordingServerListController.h"
#include "Classes/UIKit/NavigationController.h"
#include "tests/bridge/support/StalledPeer.h"

namespace {

using leavetest::StalledPeer;
using sb::SingleCamViewController;

sb::MyVideoFrameBuf greyFrame() {
  sb::MyVideoFrameBuf frame;
  frame.width = sbtest::FakeServerManager::kWidth;
  frame.height = sbtest::FakeServerManager::kHeight;
  frame.data.assign(frame.width * frame.height * 3 / 2, 128);
  return frame;
}

class LeaveWithAStalledServer : public ::testing::Test {
 protected:
  void SetUp() override {
    sb::MainThread::attach();
    savedIo = sb::IoPolling::current();
    sb::IoPolling::current().inputPassMicros = 1000;
    sb::IoPolling::current().outputPassMicros = 1000;
    SingleCamViewController::liveStatusPeriodMicros = 1000;
    SingleCamViewController::playbackStatusPeriodMicros = 1000;
    session = std::make_shared<sbtest::FakeServerManager>(std::vector<int32_t>{4});
    root = new sb::Screen;
    navigation = std::make_unique<sb::NavigationController>(root);
    navigation->resize(320, 480);
    ASSERT_TRUE(sb::test::showAndWait(navigation.get()));
  }
  void TearDown() override {
    navigation.reset();
    sb::test::pumpEvents();
    sb::IoPolling::current() = savedIo;
    SingleCamViewController::liveStatusPeriodMicros = 200000;
    SingleCamViewController::playbackStatusPeriodMicros = 200000;
  }

  // Pushes `screen`, stalls `calls` (the screen's own reads as it appears
  // are answered), runs `start` and waits until a worker of the screen waits
  // on the peer; then leaves the screen with the back of the stack.
  void leaveWhileWaiting(const std::set<std::string> &calls, sb::Screen *screen,
                         const std::function<void()> &start = {}) {
    navigation->push(screen);
    sb::test::pumpEvents();
    StalledPeer peer(session, calls);
    if (start) start();
    ASSERT_TRUE(sb::test::pumpUntil([&] { return peer.waitedOn(); })) << "no worker asked the server";
    QPointer<QObject> watched(screen);
    EXPECT_TRUE(leavetest::staysResponsiveLeaving(peer, watched, [&] { navigation->pop(); }))
        << "the main thread waited for the worker";
  }

  sb::IoPolling savedIo;
  std::shared_ptr<sbtest::FakeServerManager> session;
  sb::Screen *root = nullptr;
  std::unique_ptr<sb::NavigationController> navigation;
};

TEST_F(LeaveWithAStalledServer, TheSingleCameraGoesAtOnceWhateverItsThreadsWaitFor) {
  session->loginAllServer();
  session->setServerType(2);
  const struct {
    const char *name;
    std::set<std::string> calls;
    std::function<void(SingleCamViewController &)> start;
  } kCases[] = {
      {"live status", {"getConnectProfileTypeWithChIndex"}, {}},
      {"playback start", {"playbackStartFromDate"}, [](SingleCamViewController &s) { s.PbViewControllerOpenRecord(); }},
      {"playback status",
       {"playbackGetTime"},
       [](SingleCamViewController &s) {
         s.PbViewControllerOpenRecord();
         s.waitForPlaybackStart();
         sb::test::pumpEvents();
         s.imageBufDidRefreshed(greyFrame());
       }},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    auto *screen = new SingleCamViewController(session, 1, sb::DeviceKind::Phone);
    leaveWhileWaiting(c.calls, screen, [&] {
      if (c.start) c.start(*screen);
    });
    // The worker let go reaches the screen no more; once the server answered
    // it ends.
    EXPECT_TRUE(sb::test::pumpUntil([] { return SingleCamViewController::playbackThreads() == 0; }));
    EXPECT_TRUE(sb::test::pumpUntil([] { return SingleCamViewController::liveStatusWatchers() == 0; }));
  }
}

// A start that the server answers only after the screen went: the playback
// it opened is stopped, and the screen is not made the playback's listener.
TEST_F(LeaveWithAStalledServer, APlaybackStartedAfterTheScreenWentIsStopped) {
  session->loginAllServer();
  session->setServerType(2);
  {
    StalledPeer peer(session, {"playbackStartFromDate"});
    auto *screen = new SingleCamViewController(session, 1, sb::DeviceKind::Phone);
    navigation->push(screen);
    sb::test::pumpEvents();
    screen->PbViewControllerOpenRecord();
    ASSERT_TRUE(sb::test::pumpUntil([&] { return peer.waitedOn(); }));
    QPointer<QObject> watched(screen);
    ASSERT_TRUE(leavetest::staysResponsiveLeaving(peer, watched, [&] { navigation->pop(); }));
    EXPECT_FALSE(session->calls().contains(QStringLiteral("playbackStop 1")));
  }
  // The peer answered as it went: the start ends and stops what it opened.
  EXPECT_TRUE(sb::test::pumpUntil([&] { return session->calls().contains(QStringLiteral("playbackStop 1")); }));
  EXPECT_FALSE(session->playbackDelegate.isSet());
}

TEST_F(LeaveWithAStalledServer, TheDigitalIoScreensGoAtOnce) {
  session->loginAllServer();
  session->setDigitalIo({{"Siren", false, true, 0, false}}, {{"Door", true}});
  {
    SCOPED_TRACE("inputs");
    auto *inputs = new sb::DITableViewController(QStringList{QStringLiteral("Door")});
    inputs->setServerMgr(session);
    leaveWhileWaiting({"getDIState"}, inputs);
  }
  {
    SCOPED_TRACE("outputs");
    auto *outputs = new sb::DOTableViewController();
    outputs->setServerMgr(session);
    leaveWhileWaiting({"getDOPrivilege"}, outputs);
  }
}

TEST_F(LeaveWithAStalledServer, TheRecordingServerPickerGoesAtOnce) {
  session = std::make_shared<sbtest::FakeServerManager>(std::vector<int32_t>{0});
  session->m_ControlHelperArray[0]->serverInfo->serverType = 5;
  session->setRecordingServers({{QStringLiteral("North hall"), 3}});
  session->loginAllServer();
  auto *picker = new sb::RecordingServerListController(session, [](int32_t) { return new sb::Screen; });
  leaveWhileWaiting({"loadRecordingServerCameras"}, picker, [&] { picker->selectRecordingServer(0); });
}

}  // namespace
