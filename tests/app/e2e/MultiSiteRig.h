// A started client whose one stored site is the fronted multi-site server;
// its recording servers stream from the streaming peer behind a front of
// their own, and the management server reports lost recording servers. The
// recording-server picker opens through the site list, and a row chosen
// there opens the live-view grid.
#pragma once

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <memory>

#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Live/RecordingServerListController.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/NavigationController.h"
#include "engine/devices/servers/IServerAgent.h"
#include "peers/SiteFrontPeer.h"
#include "peers/StreamingPeer.h"
#include "peers/management/FakeSiteGenerator.h"
#include "peers/management/FrontedSite.h"
#include "sdk/SiteSession.h"
#include "streaming/live/LiveTestMedia.h"
#include "tests/bridge/ControlHelperOwner.h"
#include "tests/uikit/support/WidgetTestApp.h"
#include "ShellRun.h"

struct MultiSiteRig {
  static constexpr int kWaitMs = 60000;

  MultiSiteRig() : bridgeSettings(folder), front(streams.port()), site(siteOf(front.port())) {
    RegisterServerAgentMetaTypes();
    streams.setTrack(Peers::StreamingPeer::H264Track(LiveTestMedia::h264(176, 144, 25, 25), 25.0), 500000, true);
  }

  ~MultiSiteRig() {
    for (sb::AlertController *alert : sb::AlertController::openAlerts()) alert->dismiss();
    app.reset();
    sb::ControlHelper::finishSessionThreads();
  }

  static FakeManagementServer::Site siteOf(uint16_t recorders) {
    FakeManagementServer::Site data = SiteRig::StreamedSite(recorders);
    SiteRig::ReportServerDowns(&data);
    return data;
  }

  void start() {
    auto record = sb::test::frontedSiteOf(site.port(), 5);
    record->serverName = QStringLiteral("Campus");
    record->serverPushNotificationEnable = 0;
    sb::test::launchShellOn(data, {record}, app);
  }

  sb::NavigationController &nav() { return *app->navigationController(); }
  sb::RecordingServerListController *picker() {
    return qobject_cast<sb::RecordingServerListController *>(nav().topScreen());
  }
  sb::LiveViewController *grid() { return qobject_cast<sb::LiveViewController *>(nav().topScreen()); }

  static QStringList messages() {
    QStringList texts;
    for (sb::AlertController *alert : sb::AlertController::openAlerts()) texts << alert->message();
    return texts;
  }

  // The site opened from the site list, up to its picker.
  sb::RecordingServerListController *openPicker() {
    app->favoriteSiteController()->openServerViewAtIndexPath(0);
    if (!sb::test::pumpUntil([&] { return picker() != nullptr; }, kWaitMs)) {
      ADD_FAILURE() << "no recording-server picker";
      return nullptr;
    }
    return picker();
  }

  // Row `row` of the shown picker chosen until its grid opens. The site
  // lists its devices in the background after the login: until then the
  // server has no camera yet, and the user taps again.
  sb::LiveViewController *openRow(int row) {
    if (!sb::test::pumpUntil(
            [&] {
              for (sb::AlertController *alert : sb::AlertController::openAlerts()) alert->dismissWithIndex(0);
              if (grid()) return true;
              if (picker() && !picker()->isLoading()) picker()->selectRecordingServer(row);
              sb::test::pumpEvents(50);
              return false;
            },
            kWaitMs)) {
      ADD_FAILURE() << "the grid did not open";
      return nullptr;
    }
    return grid();
  }

  // The picker, then the grid of recording server `serverId`, showing video.
  sb::LiveViewController *openGrid(uint64_t serverId) {
    if (!openPicker()) return nullptr;
    const auto &servers = picker()->recordingServers();
    const auto chosen = std::find_if(servers.begin(), servers.end(),
                                     [&](const auto &server) { return server.id.centralID == serverId; });
    if (chosen == servers.end()) {
      ADD_FAILURE() << "the picker does not list server " << serverId;
      return nullptr;
    }
    sb::LiveViewController *live = openRow(static_cast<int>(chosen - servers.begin()));
    if (!live) return nullptr;
    live->resetImageOfCamIndex(0);
    if (!sb::test::pumpUntil([&] { return live->isImageUpdateOfCamIndex(0); }, kWaitMs)) {
      ADD_FAILURE() << "the grid shows no video";
      return nullptr;
    }
    return live;
  }

  // Reports recording server `serverId` lost until an alert shows; the
  // client hears of it once the site's event-action lists are in. The
  // pause between reports is far longer than a report takes to reach the
  // screen, so no late alert of one report follows the test into the next.
  bool reportLostUntilAlert(uint64_t serverId) {
    QElapsedTimer since;
    return sb::test::pumpUntil(
        [&] {
          if (!sb::AlertController::openAlerts().isEmpty()) return true;
          if (!since.isValid() || since.elapsed() > 3000) {
            site.PushServerDown(serverId);
            since.start();
          }
          return false;
        },
        kWaitMs);
  }

  QTemporaryDir folder;
  SiteTest::BridgeSettingsScope bridgeSettings;
  ShortClocks clocks;
  Peers::StreamingPeer streams;
  Peers::SiteFrontPeer front;
  SiteRig::FrontedSite site;
  QString data = folder.filePath(QStringLiteral("client"));
  std::unique_ptr<sb::LiveViewAppDelegate> app;
};
