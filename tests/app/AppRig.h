// A started client over a data folder of the test's own: the shell, its
// window and the site list, with sessions scripted by FakeServerManager.
#pragma once

#include <QTest>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Bridge/ControlHelper.h"
#include "Classes/UIKit/NavigationController.h"
#include "tests/bridge/support/FakeServerManager.h"
#include "tests/peers/ClientSiteStore.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace apptest {

struct AppRig {
  QTemporaryDir dir;
  QString data = dir.filePath(QStringLiteral("data"));
  // Each opening's session logs in as this script says.
  std::vector<int32_t> loginScript{4};
  // The recording servers a multi-site site offers.
  std::vector<sbtest::FakeServerManager::RecordingServer> recordingServers;
  std::vector<std::weak_ptr<sbtest::FakeServerManager>> sessions;
  std::unique_ptr<sb::LiveViewAppDelegate> app;
  // Further options of the test's own (push, sound, event opening).
  std::function<void(sb::LiveViewAppDelegate::Options &)> configure;

  // Stores sites (and My Views) before the client starts, as an earlier run
  // would have.
  void storeSites(const std::vector<std::shared_ptr<sb::ServerInfo>> &sites,
                  const std::vector<std::shared_ptr<sb::MyViewInfo>> &views = {}) {
    Peers::ClientSiteStore stored(data);
    stored.store.displayedObjects() = sites;
    stored.store.displayedMyView() = views;
    ASSERT_TRUE(stored.store.save());
  }

  static std::shared_ptr<sb::ServerInfo> site(const QString &name, const QString &ip, const QString &port) {
    auto record = std::make_shared<sb::ServerInfo>();
    record->serverName = name;
    record->serverIP = ip;
    record->serverPort = port;
    record->userName = QStringLiteral("admin");
    record->userPassword = QStringLiteral("pw");
    record->serverPushNotificationEnable = 0;
    return record;
  }

  void start(sb::SiteListController::PagerFactory makePager = {}) {
    sb::LiveViewAppDelegate::Options options;
    options.dataFolder = data;
    options.makeSession = [this] {
      auto session = std::make_shared<sbtest::FakeServerManager>(loginScript);
      session->setRecordingServers(recordingServers);
      sessions.push_back(session);
      return std::shared_ptr<sb::ServerManager>(session);
    };
    if (makePager) options.makePager = std::move(makePager);
    if (configure) configure(options);
    app = std::make_unique<sb::LiveViewAppDelegate>(options);
    ASSERT_TRUE(app->didFinishLaunching());
    ASSERT_TRUE(sb::test::showAndWait(app->window()));
  }

  sb::NavigationController &nav() { return *app->navigationController(); }
  sb::SiteListController &siteList() { return *app->favoriteSiteController(); }

  // The client ends as its program does: a session still logged in when the
  // site list lets go logs out on a thread of its own, which ends here.
  ~AppRig() {
    app.reset();
    sb::ControlHelper::finishSessionThreads();
  }
};

}  // namespace apptest
