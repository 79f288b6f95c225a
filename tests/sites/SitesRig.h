// The site list as the client shows it, over a data folder of the test's
// own: the stored lists and secrets (ClientSiteStore), one navigation stack
// in a window, and a shell that notes which sites' stored events it was
// asked to forget. Stored files are read back through a second store over
// the same folder, as the next start of the client would read them.
#pragma once

#include <QAbstractButton>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "Classes/Platform/MainThread.h"
#include "Classes/Screens/Sites/AppShell.h"
#include "Classes/Screens/Sites/EditableDetailCell.h"
#include "Classes/Screens/Sites/SiteInfoController.h"
#include "Classes/Screens/Sites/SiteListController.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"
#include "tests/peers/ClientSiteStore.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace sitestest {

// The shell's side of the cascades: what it was asked, in order.
class RecordingShell : public sb::AppShell {
 public:
  void popToRootView() override {}
  void showServerDownMessage(int32_t) override {}
  bool bDelayMsg() const override { return false; }
  void setBDelayMsg(bool) override {}
  sb::NavigationController *navigationController() override { return nav; }
  void removeEventListByServerInfo(const sb::ServerInfo &site) override { eventsRemoved.push_back(site); }
  void saveEventList() override { ++eventListSaves; }

  sb::NavigationController *nav = nullptr;
  std::vector<sb::ServerInfo> eventsRemoved;
  int eventListSaves = 0;
};

struct SitesRig {
  QTemporaryDir dir;
  QString data = dir.filePath(QStringLiteral("data"));
  RecordingShell shell;
  std::unique_ptr<Peers::ClientSiteStore> stored;
  std::unique_ptr<QWidget> window;
  sb::NavigationController *nav = nullptr;
  sb::SiteListController *list = nullptr;

  SitesRig() { sb::AppShell::setCurrent(&shell); }
  ~SitesRig() {
    window.reset();
    if (stored) stored->store.unregistrations().waitForRuns();
    sb::AppShell::setCurrent(nullptr);
  }

  // What an earlier run stored.
  void storeLists(const std::vector<std::shared_ptr<sb::ServerInfo>> &sites,
                  const std::vector<std::shared_ptr<sb::MyViewInfo>> &views = {}) {
    Peers::ClientSiteStore earlier(data);
    earlier.store.displayedObjects() = sites;
    earlier.store.displayedMyView() = views;
    ASSERT_TRUE(earlier.store.save());
  }

  void start() {
    // As the client does at start: results of worker threads (the account
    // login's) come back through the main thread's own queue, not Qt's.
    sb::MainThread::attach();
    stored = std::make_unique<Peers::ClientSiteStore>(data);
    window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    nav = new sb::NavigationController(nullptr, window.get());
    layout->addWidget(nav);
    shell.nav = nav;
    list = new sb::SiteListController(stored->store, [] { return std::shared_ptr<sb::ServerManager>(); }, {});
    nav->setViewControllers({list});
    window->resize(768, 1024);
    ASSERT_TRUE(sb::test::showAndWait(window.get()));
  }

  // The lists as the next start reads them (after the unregistration runs).
  std::unique_ptr<Peers::ClientSiteStore> reread() {
    stored->store.unregistrations().waitForRuns();
    return std::make_unique<Peers::ClientSiteStore>(data);
  }

  static std::shared_ptr<sb::ServerInfo> site(const QString &name, const QString &ip, const QString &user,
                                              const QString &serverID = QString(), int32_t serverType = 0) {
    auto record = std::make_shared<sb::ServerInfo>();
    record->serverName = name;
    record->serverIP = ip;
    record->serverPort = QStringLiteral("80");
    record->serverPlaybackPort = QStringLiteral("80");
    record->userName = user;
    record->userPassword = QStringLiteral("pw-") + name;
    record->serverID = serverID;
    record->serverType = serverType;
    return record;
  }

  // A My View of cameras: per server entry its server ID, user and the
  // orders of its cameras.
  struct Entry {
    const char *serverID;
    const char *user;
    std::vector<int32_t> orders;
  };
  static std::shared_ptr<sb::MyViewInfo> view(const QString &name, const std::vector<Entry> &entries) {
    auto record = std::make_shared<sb::MyViewInfo>();
    record->viewName = name;
    for (const Entry &entry : entries) {
      auto server = std::make_shared<sb::MyViewServerInfo>();
      server->serverID = QString::fromUtf8(entry.serverID);
      server->userName = QString::fromUtf8(entry.user);
      for (int32_t order : entry.orders) {
        auto camera = std::make_shared<sb::MyViewCameraInfo>();
        camera->cameraOrder = order;
        camera->cameraName = QStringLiteral("cam %1").arg(order);
        camera->camCentralID = QString::number(order + 1);
        camera->camLocalID = QString::number(order + 1);
        camera->rsCentralID = QStringLiteral("7");
        camera->rsLocalID = QStringLiteral("7");
        server->cameraList.push_back(camera);
      }
      record->serverList.push_back(server);
    }
    return record;
  }

  // The names in a list, in order.
  static QStringList siteNames(const std::vector<std::shared_ptr<sb::ServerInfo>> &sites) {
    QStringList names;
    for (const auto &s : sites) names << s->serverName;
    return names;
  }
  static QStringList viewNames(const std::vector<std::shared_ptr<sb::MyViewInfo>> &views) {
    QStringList names;
    for (const auto &v : views) names << v->viewName;
    return names;
  }

  void tap(sb::BarButtonItem *item) {
    QAbstractButton *button = nullptr;
    for (sb::NavigationController *layer = nav; layer && !button; layer = layer->presentedLayer())
      button = layer->buttonForItem(item);
    ASSERT_NE(button, nullptr) << item->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    sb::test::pumpEvents();
  }

  // The newest open alert, or null.
  static sb::AlertController *alert() {
    const auto alerts = sb::AlertController::openAlerts();
    return alerts.isEmpty() ? nullptr : alerts.last();
  }
  // Presses the alert's button titled `title`.
  static bool press(const QString &title) {
    sb::AlertController *open = alert();
    if (!open) return false;
    for (int i = 0; i < open->actionCount(); ++i) {
      if (open->actionTitle(i) == title) {
        QTest::mouseClick(open->actionButton(i), Qt::LeftButton);
        sb::test::pumpEvents();
        return true;
      }
    }
    return false;
  }

  // The screen on top of the modal layer, if one is shown.
  template <class T>
  T *modalTop() const {
    sb::NavigationController *layer = nav->presentedLayer();
    return layer ? qobject_cast<T *>(layer->topScreen()) : nullptr;
  }

  // Types `text` into a form's field in place of what it holds.
  static void retype(sb::SiteInfoController *form, int tag, const QString &text) {
    QLineEdit *field = form->cellForTag(tag)->textField();
    field->setFocus();
    field->selectAll();
    if (text.isEmpty())
      QTest::keyClick(field, Qt::Key_Delete);
    else
      QTest::keyClicks(field, text);
  }
};

}  // namespace sitestest
