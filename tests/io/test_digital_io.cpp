// The digital output and input screens on a navigation stack, against the
// scripted session bridge: forced outputs confirmed within the polls or given
// back after ten, privileges, lamps following the inputs, and polling threads
// that end with their screens.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <memory>

#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/TimerService.h"
#include "Classes/Screens/IO/DITableViewController.h"
#include "Classes/Screens/IO/DOTableViewController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/HoldOverlay.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Switch.h"
#include "bridge/support/FakeServerManager.h"
#include "uikit/support/WidgetTestApp.h"

namespace {

using Pin = sbtest::FakeServerManager::Pin;

constexpr int kSiren = 0;   // follows at once
constexpr int kLight = 1;   // no privilege
constexpr int kGate = 2;    // follows after two more reads
constexpr int kStuck = 3;   // never follows
constexpr int kDoor = 0;    // input, on
constexpr int kWindow = 1;  // input, off

class DigitalIo : public ::testing::Test {
 protected:
  void SetUp() override {
    sb::MainThread::attach();
    saved = sb::IoPolling::current();
    sb::IoPolling &polling = sb::IoPolling::current();
    polling.outputPassMicros = 30000;
    polling.forcingPassMicros = 10000;
    polling.inputPassMicros = 10000;
    sb::TimerService::setScale(0.01);  // the lamps' 3 s refresh every 30 ms
    manager = std::make_shared<sbtest::FakeServerManager>(std::vector<int32_t>{2});
    manager->setDigitalIo({{"Siren", false, true, 0, false},
                           {"Light", true, false, 0, false},
                           {"Gate", false, true, 2, false},
                           {"Stuck", false, true, 0, true}},
                          {{"Door", true}, {"Window", false}});
    root = new sb::Screen();
    root->setTitle("Live");
    navigation = std::make_unique<sb::NavigationController>(root);
    navigation->resize(320, 480);
    ASSERT_TRUE(sb::test::showAndWait(navigation.get()));
    outputs = new sb::DOTableViewController();
    outputs->setParent(root);
    outputs->setServerMgr(manager);
    navigation->push(outputs);
    sb::test::pumpEvents();
    ASSERT_TRUE(outputs->isPolling());
    // The polling thread reads the outputs first; the screen is held until then.
    ASSERT_TRUE(sb::test::pumpUntil([&] { return !held(); }));
  }
  void TearDown() override {
    navigation.reset();
    sb::IoPolling::current() = saved;
    sb::TimerService::setScale(1.0);
  }

  bool switchOn(int row) { return outputs->switchAt(row) && outputs->switchAt(row)->isOn(); }
  bool held() { return outputs->overlay() && outputs->overlay()->isHolding(); }

  sb::IoPolling saved;
  std::shared_ptr<sbtest::FakeServerManager> manager;
  sb::Screen *root = nullptr;
  sb::DOTableViewController *outputs = nullptr;  // owned by the stack
  std::unique_ptr<sb::NavigationController> navigation;
};

TEST_F(DigitalIo, RowsShowTheOutputsWithTheirStatesAndPrivileges) {
  EXPECT_EQ(outputs->title(), "Digital Output");
  ASSERT_EQ(outputs->tableView()->numberOfRows(0), 4);
  EXPECT_EQ(outputs->tableView()->cellAt({0, 0})->text(), "Siren");
  EXPECT_FALSE(switchOn(kSiren));
  EXPECT_TRUE(switchOn(kLight));
  EXPECT_TRUE(outputs->switchAt(kSiren)->isEnabled());
  EXPECT_FALSE(outputs->switchAt(kLight)->isEnabled()) << "no privilege: a disabled switch";
  // Several passes go by; the output without privilege was read once, on
  // appearing, and never polled.
  const int before = manager->outputReads(kSiren);
  ASSERT_TRUE(sb::test::pumpUntil([&] { return manager->outputReads(kSiren) >= before + 3; }));
  EXPECT_EQ(manager->outputReads(kLight), 1);
  sb::test::saveScreenshot(navigation.get(), "digital_outputs");
}

TEST_F(DigitalIo, AForcedOutputHoldsTheScreenUntilAPollConfirmsIt) {
  struct Row {
    const char *name;
    int output;
    bool wanted;
    int readsUntilReleased;  // at least, after the force
    bool shownAfter;
  };
  const Row rows[] = {
      {"follows within a poll", kSiren, true, 1, true},
      {"follows after two polls", kGate, true, 3, true},
      {"never follows: ten polls, then the real state", kStuck, true, 10, false},
  };
  for (const Row &row : rows) {
    const int before = manager->outputReads(static_cast<size_t>(row.output));
    QTest::mouseClick(outputs->switchAt(row.output), Qt::LeftButton);
    // The poll runs on its own thread and may have confirmed the output
    // already; the screen stays held until the main thread hears it.
    const int32_t forced = outputs->forceDOIndex();
    EXPECT_TRUE(forced == row.output || forced < 0) << row.name << ": " << forced;
    EXPECT_TRUE(held()) << row.name;
    // The polling thread sends the forced output.
    EXPECT_TRUE(sb::test::pumpUntil([&] {
      return manager->calls().contains(QStringLiteral("setDOState %1 %2").arg(row.output).arg(row.wanted));
    })) << row.name;
    ASSERT_TRUE(sb::test::pumpUntil([&] { return !held() && outputs->forceDOIndex() < 0; })) << row.name;
    EXPECT_GE(manager->outputReads(static_cast<size_t>(row.output)) - before, row.readsUntilReleased) << row.name;
    EXPECT_EQ(switchOn(row.output), row.shownAfter) << row.name;
  }
}

TEST_F(DigitalIo, AnOutputWhosePrivilegeWentIsTurnedOffWithoutARequest) {
  manager->setPrivilege(kSiren, false);
  QTest::mouseClick(outputs->switchAt(kSiren), Qt::LeftButton);
  // The privilege is asked on the polling thread, before any request.
  EXPECT_TRUE(
      sb::test::pumpUntil([&] { return !switchOn(kSiren) && !outputs->switchAt(kSiren)->isEnabled() && !held(); }));
  EXPECT_LT(outputs->forceDOIndex(), 0);
  for (const QString &call : manager->calls()) EXPECT_FALSE(call.startsWith("setDOState")) << call.toStdString();
}

TEST_F(DigitalIo, AChangeOnTheServerShowsWithinANormalPass) {
  manager->setOutput(kGate, true);
  EXPECT_TRUE(sb::test::pumpUntil([&] { return switchOn(kGate); }));
  manager->setOutput(kGate, false);
  EXPECT_TRUE(sb::test::pumpUntil([&] { return !switchOn(kGate); }));
}

TEST_F(DigitalIo, PollingEndsWhenTheBridgeLogsOutAsAChangeIsSeen) {
  manager->setOutput(kSiren, true);
  ASSERT_TRUE(sb::test::pumpUntil([&] { return switchOn(kSiren); }));
  manager->setLogouting(true);  // reads answer off from now on: a change
  EXPECT_TRUE(sb::test::pumpUntil([&] { return !outputs->isPolling(); }));
  EXPECT_TRUE(switchOn(kSiren)) << "the screen stops updating";
}

TEST_F(DigitalIo, InputLampsFollowTheInputsAndEachScreenPollsOnlyWhileShown) {
  ASSERT_EQ(outputs->rightBarItems().size(), 1);
  emit outputs->rightBarItems().front()->triggered();  // "DI"
  sb::test::pumpEvents();
  auto *inputs = qobject_cast<sb::DITableViewController *>(navigation->topScreen());
  ASSERT_NE(inputs, nullptr);
  EXPECT_EQ(inputs->title(), "Digital Input");
  EXPECT_FALSE(outputs->isPolling()) << "the input screen over it stops the output polling";
  EXPECT_TRUE(inputs->isPolling());
  ASSERT_NE(inputs->lampAt(kDoor), nullptr);
  // The first read is the polling thread's.
  EXPECT_TRUE(sb::test::pumpUntil([&] { return inputs->lampAt(kDoor)->objectName() == "lightred.png"; }));
  EXPECT_EQ(inputs->lampAt(kWindow)->objectName(), "lightblue.png");

  manager->setInput(kWindow, true);
  manager->setInput(kDoor, false);
  // A poll may take the two changes in separate passes.
  ASSERT_TRUE(sb::test::pumpUntil([&] {
    return inputs->lampAt(kWindow)->objectName() == "lightred.png" &&
           inputs->lampAt(kDoor)->objectName() == "lightblue.png";
  }));
  const QImage shot = sb::test::saveScreenshot(navigation.get(), "digital_inputs");
  QLabel *lamp = inputs->lampAt(kWindow);
  const QPoint centre = lamp->mapTo(navigation.get(), lamp->rect().center());
  EXPECT_TRUE(sb::test::pixelNear(shot, centre, QColor(220, 30, 30), 40)) << sb::test::pixelText(shot, centre);

  // "DO" goes back: the input thread ends, the outputs are read afresh.
  QPointer<sb::DITableViewController> gone(inputs);
  manager->setOutput(kSiren, true);
  ASSERT_EQ(inputs->leftBarItems().size(), 1);
  emit inputs->leftBarItems().front()->triggered();
  sb::test::pumpEvents();
  EXPECT_EQ(navigation->topScreen(), outputs);
  EXPECT_TRUE(gone.isNull() || !gone->isPolling());
  EXPECT_TRUE(outputs->isPolling());
  EXPECT_TRUE(sb::test::pumpUntil([&] { return switchOn(kSiren); })) << "read again on appearing";
}

TEST_F(DigitalIo, NoPollingThreadOutlivesItsScreen) {
  QPointer<sb::DOTableViewController> screen(outputs);
  ASSERT_EQ(outputs->leftBarItems().size(), 1);
  EXPECT_EQ(outputs->leftBarItems().front()->objectName(), "Back_48x48_nor.png");
  emit outputs->leftBarItems().front()->triggered();  // back
  sb::test::pumpUntil([&] { return screen.isNull(); }, 1000);
  EXPECT_TRUE(screen.isNull() || !screen->isPolling());
  EXPECT_EQ(navigation->topScreen(), root);
}

}  // namespace
