// The recording-server picker of a multi-site site: opening such a site
// shows one row per recording server; a row's cameras are loaded on a
// worker behind the hold overlay and open the live-view pager on them, or
// say why they cannot; the back button logs the site out.
#include <gtest/gtest.h>

#include <QLabel>
#include <thread>

#include "Classes/Screens/Live/RecordingServerListController.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/HoldOverlay.h"
#include "tests/app/AppRig.h"

namespace {

using apptest::AppRig;
using Recording = sbtest::FakeServerManager::RecordingServer;

// The pagers the picker asked for.
struct PickerPagers {
  std::vector<int32_t> cameraCounts;
  sb::Screen *last = nullptr;

  sb::SiteListController::PagerFactory factory() {
    return [this](std::shared_ptr<sb::ServerManager>, const sb::SiteListController::Opened &opened) {
      cameraCounts.push_back(opened.cameraCount);
      last = new sb::Screen;
      return last;
    };
  }
};

struct PickerRig {
  AppRig rig;
  PickerPagers pagers;
  std::shared_ptr<sbtest::FakeServerManager> session;

  sb::RecordingServerListController *picker() {
    return qobject_cast<sb::RecordingServerListController *>(rig.nav().topScreen());
  }

  // Opens the stored multi-site site "Campus" offering `servers`.
  void open(std::vector<Recording> servers) {
    auto site = AppRig::site(QStringLiteral("Campus"), QStringLiteral("10.0.0.5"), QStringLiteral("80"));
    site->serverType = 5;
    rig.storeSites({site});
    rig.loginScript = {0};  // its cameras come per recording server
    rig.recordingServers = std::move(servers);
    rig.start(pagers.factory());
    rig.siteList().openServerViewAtIndexPath(0);
    sb::test::pumpEvents();
    ASSERT_EQ(rig.sessions.size(), 1u);
    session = rig.sessions.front().lock();
    ASSERT_TRUE(session);
  }

  // Taps a row and waits until its load has come back.
  void choose(int row) {
    sb::TableCell *cell = picker()->tableView()->cellAt({0, row});
    ASSERT_NE(cell, nullptr);
    QTest::mouseClick(cell, Qt::LeftButton);
    ASSERT_TRUE(sb::test::pumpUntil([&] { return !picker() || !picker()->isLoading(); }));
    sb::test::pumpEvents();
  }
};

TEST(RecordingServerPicker, AMultiSiteSiteOpensThePicker) {
  PickerRig p;
  p.open({{QStringLiteral("North hall"), 3}, {QStringLiteral("South gate"), 2}});
  sb::RecordingServerListController *picker = p.picker();
  ASSERT_NE(picker, nullptr);
  // The picker took the loading page's place.
  ASSERT_EQ(p.rig.nav().viewControllers().size(), 2);
  EXPECT_EQ(picker->title(), QStringLiteral("Campus"));
  EXPECT_FALSE(p.rig.siteList().logining());
  EXPECT_TRUE(p.pagers.cameraCounts.empty());
  ASSERT_EQ(picker->tableView()->numberOfRows(0), 2);
  EXPECT_EQ(picker->tableView()->cellAt({0, 0})->text(), QStringLiteral("North hall"));
  EXPECT_EQ(picker->tableView()->cellAt({0, 1})->text(), QStringLiteral("South gate"));
  EXPECT_TRUE(sb::AlertController::openAlerts().isEmpty());

  const QImage shot = sb::test::saveScreenshot(p.rig.app->window(), QStringLiteral("recording_server_picker"));
  // The first row's text is drawn in black on the white table.
  const QRect firstRow = picker->tableView()->cellAt({0, 0})->rect().translated(
      picker->tableView()->cellAt({0, 0})->mapTo(p.rig.app->window(), QPoint()));
  EXPECT_GT(sb::test::countNear(shot, firstRow, Qt::black, 60), 20);
  EXPECT_GT(sb::test::countNear(shot, firstRow, Qt::white), firstRow.width() * firstRow.height() / 2);
}

struct PickCase {
  const char *name;
  const char *server;
  int row;
  int32_t pagerCameras;  // -1: no pager
  const char *alert;
};

// Each row of "North hall" 3, "Empty" 0, "Broken" (fails), "South gate" 2,
// chosen in turn on one site, coming back from the pager each time: a
// second recording server's pager gets its own cameras only.
TEST(RecordingServerPicker, ChoosingARecordingServer) {
  PickerRig p;
  p.open({{QStringLiteral("North hall"), 3},
          {QStringLiteral("Empty"), 0},
          {QStringLiteral("Broken"), -1},
          {QStringLiteral("South gate"), 2}});
  ASSERT_NE(p.picker(), nullptr);
  const PickCase cases[] = {
      {"north", "North hall", 0, 3, ""},
      {"empty", "Empty", 1, -1, "No camera"},
      {"broken", "Broken", 2, -1, "No camera"},
      {"south", "South gate", 3, 2, ""},
  };
  for (const PickCase &c : cases) {
    SCOPED_TRACE(c.name);
    const size_t pagersBefore = p.pagers.cameraCounts.size();
    p.choose(c.row);
    EXPECT_TRUE(p.session->calls().contains(QStringLiteral("loadRecordingServerCameras %1")
                                                .arg(sbtest::FakeServerManager::kFirstRecordingServerId + c.row)));
    const auto alerts = sb::AlertController::openAlerts();
    if (c.pagerCameras >= 0) {
      ASSERT_EQ(p.pagers.cameraCounts.size(), pagersBefore + 1);
      EXPECT_EQ(p.pagers.cameraCounts.back(), c.pagerCameras);
      EXPECT_EQ(p.session->getCameraTotalNum(), c.pagerCameras);
      ASSERT_EQ(p.rig.nav().topScreen(), p.pagers.last);
      EXPECT_EQ(p.pagers.last->title(), QString::fromUtf8(c.server));
      EXPECT_EQ(p.rig.nav().viewControllers().size(), 3);
      EXPECT_TRUE(alerts.isEmpty());
      // Back to the picker: it hears the session again.
      p.rig.nav().pop();
      sb::test::pumpEvents();
      ASSERT_NE(p.picker(), nullptr);
    } else {
      EXPECT_EQ(p.pagers.cameraCounts.size(), pagersBefore);
      ASSERT_EQ(alerts.size(), 1);
      EXPECT_EQ(alerts.first()->title(), QStringLiteral("Warning Message"));
      EXPECT_EQ(alerts.first()->message(), QString::fromUtf8(c.alert));
      ASSERT_EQ(alerts.first()->actionCount(), 1);
      EXPECT_EQ(alerts.first()->actionTitle(0), QStringLiteral("OK"));
      alerts.first()->dismissWithIndex(0);
      // The picker stays as it was.
      ASSERT_NE(p.picker(), nullptr);
      EXPECT_EQ(p.picker()->tableView()->numberOfRows(0), 4);
    }
  }
}

// While a load runs the overlay holds the picker and the main thread goes
// on; a second tap meanwhile starts nothing.
TEST(RecordingServerPicker, TheLoadRunsBehindTheHoldOverlay) {
  PickerRig p;
  p.open({{QStringLiteral("North hall"), 3}, {QStringLiteral("South gate"), 2}});
  sb::RecordingServerListController *picker = p.picker();
  ASSERT_NE(picker, nullptr);
  p.session->holdRecordingServerLoads();
  picker->selectRecordingServer(0);
  ASSERT_TRUE(sb::test::pumpUntil([&] {
    return p.session->calls().contains(
        QStringLiteral("loadRecordingServerCameras %1").arg(sbtest::FakeServerManager::kFirstRecordingServerId));
  }));
  sb::test::pumpEvents(50);
  EXPECT_TRUE(picker->isLoading());
  const QImage held = sb::test::saveScreenshot(p.rig.app->window(), QStringLiteral("recording_server_picker_loading"));
  // Black at half opacity over the white table.
  const QPoint probe = picker->tableView()->mapTo(p.rig.app->window(), QPoint(5, 5));
  EXPECT_TRUE(sb::test::pixelNear(held, probe, QColor(127, 127, 127), 12)) << sb::test::pixelText(held, probe);
  picker->selectRecordingServer(1);
  EXPECT_TRUE(p.pagers.cameraCounts.empty());
  EXPECT_FALSE(picker->leftBarItems().first()->isEnabled());

  p.session->releaseRecordingServerLoads();
  ASSERT_TRUE(sb::test::pumpUntil([&] { return !p.pagers.cameraCounts.empty(); }));
  sb::test::pumpEvents();
  EXPECT_EQ(p.pagers.cameraCounts, std::vector<int32_t>{3});
  EXPECT_EQ(p.session->calls().filter(QStringLiteral("loadRecordingServerCameras")).size(), 1);
}

// A load that cannot be done while the session has cameras of another
// server says the server cannot be reached, not that there is no camera.
TEST(RecordingServerPicker, AFailedLoadBesideOtherCamerasCannotConnect) {
  PickerRig p;
  p.rig.start(p.pagers.factory());
  // The multi-site server first, a recorder with two cameras after it.
  auto session = std::make_shared<sbtest::FakeServerManager>(std::vector<int32_t>{0, 2});
  session->m_ControlHelperArray[0]->serverInfo->serverType = 5;
  session->setRecordingServers({{QStringLiteral("Broken"), -1}});
  session->loginAllServer();
  ASSERT_EQ(session->getCameraTotalNum(), 2);
  auto *picker = new sb::RecordingServerListController(session, [](int32_t) { return new sb::Screen; });
  p.rig.nav().push(picker);
  sb::test::pumpEvents();
  ASSERT_EQ(picker->tableView()->numberOfRows(0), 1);
  picker->selectRecordingServer(0);
  ASSERT_TRUE(sb::test::pumpUntil([&] { return !sb::AlertController::openAlerts().isEmpty(); }));
  const auto alerts = sb::AlertController::openAlerts();
  EXPECT_EQ(alerts.first()->message(), QStringLiteral("Can't connect to server"));
  alerts.first()->dismissWithIndex(0);
  EXPECT_EQ(p.rig.nav().topScreen(), picker);
}

// A session without a multi-site server offers no recording server.
TEST(RecordingServerPicker, NoMultiSiteServerGivesAnEmptyTable) {
  PickerRig p;
  p.rig.start(p.pagers.factory());
  auto session = std::make_shared<sbtest::FakeServerManager>(std::vector<int32_t>{2});
  session->setRecordingServers({{QStringLiteral("North hall"), 3}});
  session->loginAllServer();
  auto *picker = new sb::RecordingServerListController(session, [](int32_t) { return new sb::Screen; });
  p.rig.nav().push(picker);
  sb::test::pumpEvents();
  EXPECT_EQ(picker->tableView()->numberOfRows(0), 0);
  EXPECT_TRUE(picker->recordingServers().empty());
}

// The back button logs the whole site out and returns to the site list.
TEST(RecordingServerPicker, BackLogsTheSiteOut) {
  PickerRig p;
  p.open({{QStringLiteral("North hall"), 3}});
  sb::RecordingServerListController *picker = p.picker();
  ASSERT_NE(picker, nullptr);
  ASSERT_EQ(picker->leftBarItems().size(), 1);
  picker->leftBarItems().first()->trigger();
  ASSERT_TRUE(sb::test::pumpUntil([&] { return p.rig.nav().viewControllers().size() == 1; }));
  EXPECT_EQ(p.session->calls().count(QStringLiteral("logoutAllServer")), 1);
  EXPECT_TRUE(sb::AlertController::openAlerts().isEmpty());
}

// A server that goes down while the picker is shown: the report comes from
// the thread of server events, the shell returns to the site list and says
// why.
TEST(RecordingServerPicker, ServerDownIsTheShellsMessage) {
  PickerRig p;
  p.open({{QStringLiteral("North hall"), 3}});
  sb::RecordingServerListController *picker = p.picker();
  ASSERT_NE(picker, nullptr);
  std::thread events([&] {
    p.session->displayDelegate.call(
        [&](sb::ServerManagerDisplayDelegate &display) { display.serverManagerDidServerDown(*p.session, 0, 3082); });
  });
  events.join();
  ASSERT_TRUE(sb::test::pumpUntil([&] { return !sb::AlertController::openAlerts().isEmpty(); }));
  EXPECT_EQ(p.rig.nav().viewControllers().size(), 1);
  EXPECT_EQ(sb::AlertController::openAlerts().first()->message(), QStringLiteral("Server Disconnected"));
  sb::AlertController::openAlerts().first()->dismissWithIndex(0);
}

}  // namespace
