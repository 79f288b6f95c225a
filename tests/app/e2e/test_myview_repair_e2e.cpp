// A My View opened at once after the start, before the repair of its
// cameras has come back from the stored multi-site server (the fronted
// fake site): the client's own store repairs them on its worker, and the
// opening's logins start only once the cameras hold their recording server.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <mutex>
#include <vector>

#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Screens/Sites/LoadingPage.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"
#include "engine/devices/servers/IServerAgent.h"
#include "peers/ClientSiteStore.h"
#include "sdk/SiteSession.h"
#include "tests/bridge/support/FakeServerManager.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace {

using namespace FakeSite::Both;

// A session that notes the view's cameras as its logins start with them.
class WatchedSession : public sbtest::FakeServerManager {
 public:
  WatchedSession() : FakeServerManager(std::vector<int32_t>{}) {}
  // Only takes notes, without calling the base version. The cameras are copied by value, so a
  // later change to the shared view leaves the notes as they were at the login. The clear keeps
  // just the latest call's cameras, while the count runs on.
  void loginAllServer() override {
    std::lock_guard<std::mutex> lock(mutex);
    ++logins;
    cameras.clear();
    // A session without a view still counts its login, with no cameras noted.
    if (myViewInfo)
      for (const auto &server : myViewInfo->serverList)
        for (const auto &camera : server->cameraList) cameras.push_back(*camera);
  }
  // Guards the two fields below; the tests take it too before they read them.
  std::mutex mutex;
  int logins = 0;
  std::vector<sb::MyViewCameraInfo> cameras;
};

class MyViewOpenedBeforeItsRepair : public SiteTest::SiteSession {
 protected:
  // As the client's engine does before its first worker: the repair's login
  // then finds the meta types registered.
  MyViewOpenedBeforeItsRepair() { RegisterServerAgentMetaTypes(); }
};

// Stores a view whose camera has "0" as its recording server, taps it straight after the launch,
// and then checks which ids the camera held when the login started.
TEST_F(MyViewOpenedBeforeItsRepair, LogsInWithTheRepairedCameras) {
  const QString data = folder.filePath(QStringLiteral("client"));
  {
    auto site = std::make_shared<sb::ServerInfo>();
    site->serverName = QStringLiteral("Campus");
    site->serverIP = QStringLiteral("127.0.0.1");
    site->serverPort = QString::number(SiteSession::site.port());
    site->userName = QStringLiteral("admin");
    site->userPassword = QStringLiteral("admin");
    site->serverID = QStringLiteral("SITE");
    site->serverType = 5;
    site->serverPushNotificationEnable = 0;
    auto camera = std::make_shared<sb::MyViewCameraInfo>();
    // The "0" ids are the state to be repaired: by the time of the login, rsCentralID must be the
    // id of one of the site's two recorders.
    camera->rsCentralID = QStringLiteral("0");
    camera->rsLocalID = QStringLiteral("0");
    camera->camCentralID = QStringLiteral("7");
    // The repair must leave this id alone, as it tells which camera is meant; the test compares it
    // again at the end.
    camera->camLocalID = QString::number(kEntranceCamera);
    auto server = std::make_shared<sb::MyViewServerInfo>();
    // The same id as the site's serverID above, which ties the view's cameras to that stored site.
    server->serverID = QStringLiteral("SITE");
    server->userName = QStringLiteral("admin");
    server->cameraList = {camera};
    auto view = std::make_shared<sb::MyViewInfo>();
    view->viewName = QStringLiteral("Doors");
    view->serverList = {server};
    // Lives only in this block, so it is gone before the client opens the same folder.
    Peers::ClientSiteStore stored(data);
    stored.store.displayedObjects() = {site};
    stored.store.displayedMyView() = {view};
    ASSERT_TRUE(stored.store.save());
  }

  // Declared before the app, so it outlives the app and the factory that captures it by reference.
  // Its shared pointers also keep each session readable after the client has let go of it.
  std::vector<std::shared_ptr<WatchedSession>> sessions;
  sb::LiveViewAppDelegate::Options options;
  options.dataFolder = data;
  options.makeSession = [&] {
    sessions.push_back(std::make_shared<WatchedSession>());
    return std::shared_ptr<sb::ServerManager>(sessions.back());
  };
  auto app = std::make_unique<sb::LiveViewAppDelegate>(options);
  ASSERT_TRUE(app->didFinishLaunching());
  // The user is quicker than the repair's login: nothing has reached the
  // main thread's queue yet.
  sb::SiteListController &list = *app->favoriteSiteController();
  ASSERT_EQ(list.numberOfRows(nullptr, 1), 1) << "the My View section starts open";
  list.didSelectRow(1, 0);
  // No events have been pumped since the tap, so the session was made within the tap itself.
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_NE(qobject_cast<sb::LoadingPage *>(app->navigationController()->topScreen()), nullptr);

  WatchedSession &session = *sessions.front();
  // Pumping lets the main thread take in the repair's result. The lock is held only for each look,
  // so a login on another thread can get in between.
  ASSERT_TRUE(sb::test::pumpUntil(
      [&] {
        std::lock_guard<std::mutex> lock(session.mutex);
        return session.logins > 0;
      },
      60000));
  // Declared after the app, so it is released before the app is torn down.
  std::lock_guard<std::mutex> lock(session.mutex);
  EXPECT_EQ(session.logins, 1);
  ASSERT_EQ(session.cameras.size(), 1u);
  const sb::MyViewCameraInfo &used = session.cameras.front();
  // Either recorder will do; the ids are compared as decimal text, the form the view stores them
  // in.
  EXPECT_TRUE(used.rsCentralID == QString::number(kRecorder1) || used.rsCentralID == QString::number(kRecorder2))
      << "the login used recording server " << used.rsCentralID.toStdString();
  // The stored "7" has to give way as well: the camera's central id follows its recording server.
  EXPECT_EQ(used.camCentralID, used.rsCentralID);
  EXPECT_EQ(used.camLocalID, QString::number(kEntranceCamera));
}

// The repair still reaches the store after the user has left, but it must not revive the opening
// that was waiting for it.
TEST_F(MyViewOpenedBeforeItsRepair, LeavingTheLoadingPageFirstStartsNoLogin) {
  const QString data = folder.filePath(QStringLiteral("client"));
  {
    auto site = std::make_shared<sb::ServerInfo>();
    site->serverIP = QStringLiteral("127.0.0.1");
    site->serverPort = QString::number(SiteSession::site.port());
    site->userName = QStringLiteral("admin");
    site->userPassword = QStringLiteral("admin");
    site->serverID = QStringLiteral("SITE");
    site->serverType = 3;
    auto camera = std::make_shared<sb::MyViewCameraInfo>();
    camera->rsCentralID = QStringLiteral("0");
    camera->rsLocalID = QStringLiteral("0");
    camera->camCentralID = QStringLiteral("7");
    camera->camLocalID = QString::number(kLobbyCamera);
    auto server = std::make_shared<sb::MyViewServerInfo>();
    server->serverID = QStringLiteral("SITE");
    server->userName = QStringLiteral("admin");
    server->cameraList = {camera};
    auto view = std::make_shared<sb::MyViewInfo>();
    view->viewName = QStringLiteral("Lobby");
    view->serverList = {server};
    Peers::ClientSiteStore stored(data);
    stored.store.displayedObjects() = {site};
    stored.store.displayedMyView() = {view};
    ASSERT_TRUE(stored.store.save());
  }
  std::vector<std::shared_ptr<WatchedSession>> sessions;
  int repaired = 0;
  sb::LiveViewAppDelegate::Options options;
  options.dataFolder = data;
  options.makeSession = [&] {
    sessions.push_back(std::make_shared<WatchedSession>());
    return std::shared_ptr<sb::ServerManager>(sessions.back());
  };
  auto app = std::make_unique<sb::LiveViewAppDelegate>(options);
  ASSERT_TRUE(app->didFinishLaunching());
  sb::SiteListController &list = *app->favoriteSiteController();
  list.didSelectRow(1, 0);
  ASSERT_EQ(sessions.size(), 1u);
  // "Back" on the loading page before the repair comes: that opening is over.
  auto *loading = qobject_cast<sb::LoadingPage *>(app->navigationController()->topScreen());
  ASSERT_NE(loading, nullptr);
  loading->leftBarItems().first()->trigger();
  // The list drops its session at once, while the test's own pointer keeps it alive for the count
  // at the end.
  EXPECT_EQ(list.m_ServerMgr(), nullptr);
  ASSERT_TRUE(sb::test::pumpUntil(
      [&] {
        // The store holds one view with one server and one camera, so the front of each list is
        // the camera stored above. The flag turns to 1 once its "0" is replaced.
        repaired = list.store().displayedMyView().front()->serverList.front()->cameraList.front()->rsCentralID != "0";
        return repaired != 0;
      },
      60000));
  // A login set off by the repair could still be queued when the store changes; this turn lets it
  // run, so that the zero below means something.
  sb::test::pumpEvents();
  std::lock_guard<std::mutex> lock(sessions.front()->mutex);
  EXPECT_EQ(sessions.front()->logins, 0);
}

}  // namespace
