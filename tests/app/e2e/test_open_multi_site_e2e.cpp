// Opening a multi-site server end to end: the client with its real session
// bridge opens a stored second-generation site (the fronted fake management
// server on a loopback port, its recording servers pointed at a streaming
// peer), shows the recording-server picker with the site's recording
// servers, loads the cameras of the one the user taps and hands them to the
// live-view pager. The back button then logs the site out. The rows keep
// the order of the site's server list, and each opens the grid of its own
// recording server, also after the management server reported one lost.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <QTest>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Bridge/ServerManager.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Live/RecordingServerListController.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"
#include "engine/devices/servers/IServerAgent.h"
#include "peers/SiteFrontPeer.h"
#include "peers/StreamingPeer.h"
#include "peers/management/FrontedSite.h"
#include "sdk/SiteSession.h"
#include "streaming/live/LiveTestMedia.h"
#include "tests/uikit/support/WidgetTestApp.h"
#include "MultiSiteRig.h"
#include "ShellRun.h"
#include "tests/bridge/ControlHelperOwner.h"

namespace {

// The peers exist before the site that points its recording servers at them.
struct MultiSitePeers {
  MultiSitePeers() : front(streams.port()), site(SiteRig::StreamedSite(front.port())) {
    streams.setTrack(Peers::StreamingPeer::H264Track(LiveTestMedia::h264(176, 144, 25, 25), 25.0), 500000, true);
  }
  Peers::StreamingPeer streams;
  Peers::SiteFrontPeer front;
  SiteRig::FrontedSite site;
};

TEST(OpenMultiSiteEndToEnd, PickerLoadsARecordingServersCameras) {
  RegisterServerAgentMetaTypes();
  QTemporaryDir folder;
  SiteTest::BridgeSettingsScope bridgeSettings(folder);
  ShortClocks clocks;
  MultiSitePeers peers;

  const QString data = folder.filePath(QStringLiteral("client"));
  {
    auto record = sb::test::frontedSiteOf(peers.site.port(), 5);
    record->serverName = QStringLiteral("Campus");
    record->serverPushNotificationEnable = 0;
    ASSERT_NO_FATAL_FAILURE(sb::test::storeSites(data, {record}));
  }

  std::vector<int32_t> pagers;
  sb::LiveViewAppDelegate::Options options;
  options.dataFolder = data;
  options.makePager = [&](std::shared_ptr<sb::ServerManager> session, const sb::SiteListController::Opened &opened) {
    pagers.push_back(opened.cameraCount);
    EXPECT_EQ(session->getCameraTotalNum(), opened.cameraCount);
    return new sb::Screen;
  };
  auto app = std::make_unique<sb::LiveViewAppDelegate>(options);
  ASSERT_TRUE(app->didFinishLaunching());
  ASSERT_TRUE(sb::test::showAndWait(app->window()));
  sb::NavigationController &nav = *app->navigationController();

  app->favoriteSiteController()->openServerViewAtIndexPath(0);
  const auto picker = [&] { return qobject_cast<sb::RecordingServerListController *>(nav.topScreen()); };
  ASSERT_TRUE(sb::test::pumpUntil([&] { return picker() || !sb::AlertController::openAlerts().isEmpty(); }, 60000));
  ASSERT_NE(picker(), nullptr) << sb::AlertController::openAlerts().first()->message().toStdString();
  EXPECT_EQ(picker()->title(), QStringLiteral("Campus"));
  ASSERT_EQ(picker()->recordingServers().size(), 2u);
  for (const auto &server : picker()->recordingServers()) EXPECT_FALSE(server.name.isEmpty());
  sb::test::saveScreenshot(app->window(), QStringLiteral("open_multi_site_picker"));

  // The site lists its devices in the background after the login: until
  // then a recording server has no camera yet, and the user taps again.
  const auto first = std::find_if(picker()->recordingServers().begin(), picker()->recordingServers().end(),
                                  [](const sb::RecordingServerListController::RecordingServer &s) {
                                    return s.id.centralID == FakeSite::Both::kRecorder1;
                                  });
  ASSERT_NE(first, picker()->recordingServers().end());
  const int row = static_cast<int>(first - picker()->recordingServers().begin());
  ASSERT_TRUE(sb::test::pumpUntil(
      [&] {
        for (auto *alert : sb::AlertController::openAlerts()) {
          EXPECT_EQ(alert->message(), QStringLiteral("No camera"));
          alert->dismissWithIndex(0);
        }
        if (!pagers.empty()) return true;
        if (picker() && !picker()->isLoading()) picker()->selectRecordingServer(row);
        sb::test::pumpEvents(50);
        return false;
      },
      60000));
  ASSERT_EQ(pagers.size(), 1u);
  EXPECT_GE(pagers.front(), 2);
  ASSERT_EQ(nav.viewControllers().size(), 3);
  EXPECT_EQ(nav.topScreen()->title(), first->name);

  // Back through the picker: the site logs out, the list remains.
  nav.pop();
  sb::test::pumpEvents();
  ASSERT_NE(picker(), nullptr);
  std::vector<std::weak_ptr<sb::ControlHelper>> sessions;
  for (const auto &helper : picker()->serverMgr()->m_ControlHelperArray) sessions.push_back(helper);
  ASSERT_FALSE(sessions.empty());
  picker()->leftBarItems().first()->trigger();
  ASSERT_TRUE(sb::test::pumpUntil([&] { return nav.viewControllers().size() == 1; }));
  app.reset();
  // The sessions go once their logout threads have ended: none may
  // outlive the test.
  EXPECT_TRUE(sb::test::pumpUntil(
      [&] { return std::all_of(sessions.begin(), sessions.end(), [](const auto &s) { return s.expired(); }); }, 30000))
      << "a session outlived its logout";
}

// The recording servers the picker lists, as (id, name), in row order.
std::vector<std::pair<uint64_t, std::string>> rowsOf(const sb::RecordingServerListController &picker) {
  std::vector<std::pair<uint64_t, std::string>> rows;
  for (const auto &server : picker.recordingServers())
    rows.emplace_back(server.id.centralID, server.name.toStdString());
  return rows;
}

TEST(OpenMultiSiteEndToEnd, EachRowOpensTheGridOfItsOwnRecordingServer) {
  using namespace FakeSite::Both;
  MultiSiteRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.start());
  ASSERT_NE(rig.openPicker(), nullptr);
  // The order in which the management server lists its recording servers.
  const std::vector<std::pair<uint64_t, std::string>> rows = {{kRecorder1, "Recorder North"},
                                                              {kRecorder2, "Recorder South"}};
  const std::set<uint64_t> northCameras = {kEntranceCamera, kLobbyCamera, kDomeCamera};
  const std::set<uint64_t> southCameras = {kYardCamera, kGateCamera};
  const struct {
    const char *name;
    uint64_t lost;  // reported lost while the picker is shown; 0: none
    int row;
    uint64_t server;
    const std::set<uint64_t> &cameras;
  } cases[] = {
      {"first row", 0, 0, kRecorder1, northCameras},
      {"second row", 0, 1, kRecorder2, southCameras},
      {"first row, its server lost", kRecorder1, 0, kRecorder1, northCameras},
      {"second row, the first server lost", kRecorder1, 1, kRecorder2, southCameras},
      {"first row, the second server lost", kRecorder2, 0, kRecorder1, northCameras},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(rig.picker(), nullptr);
    // The picker shows no message of the report; the grid shows the next.
    if (c.lost != 0) {
      ASSERT_TRUE(rig.site.PushServerDown(c.lost));
    }
    EXPECT_EQ(rowsOf(*rig.picker()), rows);
    sb::LiveViewController *live = rig.openRow(c.row);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->title().toStdString(), rows[static_cast<size_t>(c.row)].second);
    const std::shared_ptr<sb::ServerManager> session = live->serverMgr();
    ASSERT_TRUE(session);
    std::set<uint64_t> shown;
    for (int32_t channel = 0; channel < session->getCameraTotalNum(); ++channel) {
      EXPECT_EQ(session->getExtDeviceCidByChIndex(channel), c.server) << "channel " << channel;
      shown.insert(session->getExtDeviceLidByChIndex(channel));
    }
    EXPECT_EQ(shown, c.cameras);
    if (c.lost != 0) {
      // The client hears the reports, in the order they were sent.
      ASSERT_TRUE(rig.reportLostUntilAlert(c.lost)) << "no alert";
      const std::string lostName = c.lost == kRecorder1 ? rows[0].second : rows[1].second;
      EXPECT_EQ(MultiSiteRig::messages().join('|').toStdString(), "Recording server " + lostName + " is disconnected");
      for (sb::AlertController *alert : sb::AlertController::openAlerts()) alert->dismissWithIndex(0);
      ASSERT_TRUE(sb::test::pumpUntil([] { return sb::AlertController::openAlerts().isEmpty(); }));
    }
    // Back to the picker, the site still logged in.
    ASSERT_FALSE(live->leftBarItems().isEmpty());
    live->leftBarItems().first()->trigger();
    ASSERT_TRUE(sb::test::pumpUntil([&] { return rig.picker() != nullptr; }));
  }
}

}  // namespace
