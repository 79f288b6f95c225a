// The digital output screen through the shell, with the real session bridge
// over a loopback fake recorder that stalls the pin reads and the forced
// outputs: the window answers while the screen reads its outputs on
// appearing, while its polling waits on a read, and while a forced output
// waits on the recorder; once the recorder answers, the screen shows the
// outputs and gives the screen back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Bridge/ControlHelper.h"
#include "Classes/Bridge/ServerManager.h"
#include "Classes/Screens/IO/DOTableViewController.h"
#include "Classes/Screens/IO/IoPolling.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Live/SlideViewMenuController.h"
#include "Classes/UIKit/HoldOverlay.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Switch.h"
#include "ShellRun.h"
#include "StalledRecorderRig.h"
#include "engine/devices/servers/IServerAgent.h"
#include "peers/FakeRecorder.h"
#include "tests/bridge/ControlHelperOwner.h"

namespace {

using sb::test::MainThreadPace;

class DigitalOutputStalled : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterServerAgentMetaTypes();
    saved = sb::IoPolling::current();
    sb::IoPolling &polling = sb::IoPolling::current();
    polling.outputPassMicros = 50000;
    polling.forcingPassMicros = 20000;
    recorder.config().profilesText = sb::test::kTwoCameraProfiles;
    ASSERT_TRUE(recorder.start());
    ASSERT_NO_FATAL_FAILURE(sb::test::launchShellOn(data, {sb::test::siteOf(recorder, 0)}, app));
  }
  void TearDown() override {
    held.reset();
    bridge.reset();
    app.reset();
    sb::ControlHelper::finishSessionThreads();
    sb::IoPolling::current() = saved;
  }

  sb::NavigationController &nav() { return *app->navigationController(); }
  bool overlaid(sb::DOTableViewController *outputs) { return outputs->overlay() && outputs->overlay()->isHolding(); }

  // The site's grid, then its menu.
  sb::SlideViewMenuController *openMenu() {
    app->favoriteSiteController()->openServerViewAtIndexPath(0);
    const auto live = [&] { return qobject_cast<sb::LiveViewController *>(nav().topScreen()); };
    if (!sb::test::pumpUntil([&] { return live() != nullptr; }, 60000)) {
      ADD_FAILURE() << "the site's grid did not open";
      return nullptr;
    }
    bridge = live()->serverMgr();
    live()->filpToDO();
    const auto menu = [&] { return qobject_cast<sb::SlideViewMenuController *>(nav().topScreen()); };
    if (!sb::test::pumpUntil([&] { return menu() != nullptr; }, 20000)) {
      ADD_FAILURE() << "the site's menu did not open";
      return nullptr;
    }
    return menu();
  }

  sb::IoPolling saved;
  Peers::FakeRecorder recorder;
  QTemporaryDir folder;
  QString data = folder.filePath(QStringLiteral("data"));
  std::unique_ptr<sb::LiveViewAppDelegate> app;
  std::unique_ptr<sb::test::RequestStall> held;
  std::shared_ptr<sb::ServerManager> bridge;
};

TEST_F(DigitalOutputStalled, TheWindowAnswersWhileTheScreenReadsAndForcesTheOutputs) {
  sb::SlideViewMenuController *menu = openMenu();
  ASSERT_NE(menu, nullptr);
  const int section = menu->sections().indexOf(sb::SlideViewMenuController::Section::DigitalIO);
  ASSERT_GE(section, 0) << "the menu offers no digital outputs";
  held = std::make_unique<sb::test::RequestStall>(recorder);
  MainThreadPace pace;

  // Appearing: the first read of the outputs waits on the recorder.
  held->stall({"QUERYPINSTATE"});
  menu->didSelectRow(menu->tableView(), sb::IndexPath{section, 0});
  const auto screen = [&] { return qobject_cast<sb::DOTableViewController *>(nav().topScreen()); };
  ASSERT_TRUE(sb::test::pumpUntil([&] { return screen() != nullptr && held->waiting() > 0; }, 20000));
  sb::DOTableViewController *outputs = screen();
  const auto waits = [&] { return held->waiting() > 0; };
  EXPECT_LT(pace.bestWindowLateMs(waits), MainThreadPace::kAnswerMs) << "reading the outputs on appearing";
  EXPECT_TRUE(overlaid(outputs)) << "the switches wait for the first read behind the overlay";
  held->release();
  ASSERT_TRUE(sb::test::pumpUntil([&] { return !overlaid(outputs) && outputs->switchAt(0); }, 20000));
  const bool recorderState = bridge->getDOState(0);
  EXPECT_EQ(outputs->switchAt(0)->isOn(), recorderState) << "the recorder's output";
  EXPECT_TRUE(outputs->switchAt(0)->isEnabled());

  // A poll waits on the recorder as the user forces the output, and the
  // forced output then waits too.
  held->stall({"QUERYPINSTATE", "FORCEOUTPUT"});
  ASSERT_TRUE(sb::test::pumpUntil([&] { return held->waiting() > 0; }, 20000)) << "no poll reached the recorder";
  QTest::mouseClick(outputs->switchAt(0), Qt::LeftButton);
  EXPECT_TRUE(overlaid(outputs));
  EXPECT_EQ(outputs->forceDOIndex(), 0);
  EXPECT_LT(pace.bestWindowLateMs([&] { return held->waitingFor("QUERYPINSTATE"); }), MainThreadPace::kAnswerMs)
      << "forcing an output while a poll waits";
  held->release("QUERYPINSTATE");
  ASSERT_TRUE(sb::test::pumpUntil([&] { return held->waitingFor("FORCEOUTPUT"); }, 20000))
      << "the forced output did not reach the recorder";
  EXPECT_LT(pace.bestWindowLateMs([&] { return held->waitingFor("FORCEOUTPUT"); }), MainThreadPace::kAnswerMs)
      << "forcing an output";
  EXPECT_TRUE(overlaid(outputs));
  held->release();
  // The recorder keeps its output as it was: ten reads, and the screen is
  // given back showing it so.
  ASSERT_TRUE(sb::test::pumpUntil([&] { return !overlaid(outputs) && outputs->forceDOIndex() < 0; }, 20000));
  EXPECT_EQ(outputs->switchAt(0)->isOn(), recorderState);
  EXPECT_EQ(sb::test::countRequests(recorder, "FORCEOUTPUT"), 1u);
}

}  // namespace
