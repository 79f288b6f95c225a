// The My View editors' surroundings in a test: a site list over a data
// folder of the test's own, whose first site is the loopback fake recorder
// (two cameras) and whose second refuses the login, shown in a real window;
// helpers to find the screens, press bar buttons and answer alerts.
#pragma once

#include <QAbstractButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <type_traits>
#include <vector>

#include "Classes/Platform/MainThread.h"
#include "Classes/Screens/MyView/MyViewCameraController.h"
#include "Classes/Screens/Sites/SiteListController.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Switch.h"
#include "peers/FakeRecorder.h"
#include "tests/bridge/ControlHelperOwner.h"
#include "tests/bridge/support/FakeServerManager.h"
#include "tests/peers/ClientSiteStore.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace myviewtest {

struct MyViewRig {
  QTemporaryDir dir;
  QString data = dir.filePath(QStringLiteral("data"));
  Peers::FakeRecorder fake{sb::test::twoCameraRecorder("")};
  std::unique_ptr<Peers::ClientSiteStore> stored;
  std::unique_ptr<sb::NavigationController> nav;
  sb::SiteListController *list = nullptr;  // owned by nav

  // The screens go first: those that logged in log out as they go, and
  // those logouts end here, while the peers are still there, as they end
  // before the client does.
  ~MyViewRig() {
    nav.reset();
    sb::ControlHelper::finishSessionThreads();
  }

  // The sites: the fake recorder, then one whose login is refused, then any
  // given. `views` are stored My Views.
  void start(std::vector<std::shared_ptr<sb::ServerInfo>> more = {},
             std::vector<std::shared_ptr<sb::MyViewInfo>> views = {}) {
    sb::MainThread::attach();
    ASSERT_TRUE(fake.start());
    stored = std::make_unique<Peers::ClientSiteStore>(data);
    auto recorder = sb::test::siteOf(fake, sb::ControlHelper::kServerCompact);
    recorder->serverName = QStringLiteral("Recorder");
    auto refused = sb::test::siteOf(fake, sb::ControlHelper::kServerCompact, QStringLiteral("wrong"));
    refused->serverName = QStringLiteral("Refused");
    refused->userName = QStringLiteral("guest");
    auto &sites = stored->store.displayedObjects();
    sites = {recorder, refused};
    sites.insert(sites.end(), more.begin(), more.end());
    stored->store.displayedMyView() = std::move(views);
    list = new sb::SiteListController(
        stored->store, [] { return std::make_shared<sbtest::FakeServerManager>(std::vector<int32_t>{1}); },
        [](std::shared_ptr<sb::ServerManager>, const sb::SiteListController::Opened &) { return nullptr; });
    nav = std::make_unique<sb::NavigationController>(list);
    nav->resize(768, 1024);
    ASSERT_TRUE(sb::test::showAndWait(nav.get()));
  }

  // A direct site that no test logs in to, with the server ID a login
  // stored earlier.
  static std::shared_ptr<sb::ServerInfo> siteLike(const char *name, const char *ip, const char *serverID) {
    auto record = std::make_shared<sb::ServerInfo>();
    record->serverName = name;
    record->serverIP = ip;
    record->serverPort = QStringLiteral("5000");
    record->userName = QStringLiteral("admin");
    record->serverID = serverID;
    record->serverType = sb::ControlHelper::kServerCompact;
    record->serverPushNotificationEnable = 0;
    return record;
  }

  std::shared_ptr<sb::ServerInfo> site(size_t i) { return stored->store.displayedObjects()[i]; }

  // The screen on top of the topmost layer, as `T`, or null.
  template <class T>
  T *top() {
    return qobject_cast<T *>(nav->visibleScreen());
  }

  // Waits for a screen of kind `T` on top (a camera list: with its cameras
  // in, which it asks the server for on a worker).
  template <class T>
  T *waitFor(int ms = 20000) {
    sb::test::pumpUntil(
        [&] {
          T *screen = top<T>();
          if constexpr (std::is_same_v<T, sb::MyViewCameraController>) return screen && !screen->isLoading();
          return screen != nullptr;
        },
        ms);
    return top<T>();
  }

  // Presses a bar item through its button, as the user would.
  static bool press(sb::NavigationController *layer, sb::BarButtonItem *item) {
    if (!layer || !item) return false;
    QAbstractButton *button = layer->buttonForItem(item);
    if (!button || !button->isEnabled()) return false;
    QTest::mouseClick(button, Qt::LeftButton);
    sb::test::pumpEvents();
    return true;
  }

  // The open alert's message (empty when there is none).
  static QString alertMessage() {
    const auto alerts = sb::AlertController::openAlerts();
    return alerts.isEmpty() ? QString() : alerts.last()->message();
  }
  // Presses the button titled `title` of the newest alert.
  static bool answerAlert(const QString &title) {
    const auto alerts = sb::AlertController::openAlerts();
    if (alerts.isEmpty()) return false;
    sb::AlertController *alert = alerts.last();
    for (int i = 0; i < alert->actionCount(); ++i)
      if (alert->actionTitle(i) == title) {
        const bool done = alert->dismissWithIndex(i);
        sb::test::pumpEvents();
        return done;
      }
    return false;
  }
  static bool waitForAlert(const QString &message, int ms = 20000) {
    return sb::test::pumpUntil([&] { return alertMessage() == message; }, ms);
  }

  // Flips row `row`'s switch of the camera list by a click (-1: "All").
  static void clickSwitch(sb::MyViewCameraController *cameras, int row) {
    sb::TableCell *cell = cameras->tableView()->cellAt(row < 0 ? sb::IndexPath{0, 0} : sb::IndexPath{1, row});
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->accessorySwitch(), nullptr);
    QTest::mouseClick(cell->accessorySwitch(), Qt::LeftButton);
    sb::test::pumpEvents();
  }
};

}  // namespace myviewtest
