// A My View's notices end to end: the client with its real session bridge
// opens a stored My View over two loopback fake recorders. A recorder that
// refuses the login is named in "Server %@ disconnected." over the live
// view; once it takes logins again the bridge's watcher offers a new login,
// whose "OK" opens the view anew with that recorder's cameras streaming. A
// camera the recorder no longer lists leaves the stored view with "Some
// cameras are disabled/deleted.". A recorder that drops its session while
// the view plays is reported the same way, and the others play on.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTemporaryDir>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Bridge/ServerManager.h"
#include "Classes/Records/MyViewInfo.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Sites/SiteListController.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/NavigationController.h"
#include "engine/devices/servers/IServerAgent.h"
#include "peers/ClientSiteStore.h"
#include "peers/FakeRecorder.h"
#include "peers/FakeRecorderMedia.h"
#include "tests/bridge/ControlHelperOwner.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace {

const int kViewWaitMs = 60000;

// A recorder of the view, known to the client as a stored site.
struct ViewRecorder {
  ViewRecorder(const char *name, const char *id, const std::string &type)
      : name(name), serverID(id), fake(configOf(id, type)) {}
  static Peers::FakeRecorder::Config configOf(const char *id, const std::string &type) {
    Peers::FakeRecorder::Config config = sb::test::twoCameraRecorder(type);
    config.serverIdentification = id;
    return config;
  }
  QString name;
  QString serverID;
  Peers::FakeRecorder fake;
};

// The view's camera `local` of a first-generation recorder at `order`.
std::shared_ptr<sb::MyViewCameraInfo> viewCamera(int local, int order) {
  auto camera = std::make_shared<sb::MyViewCameraInfo>();
  camera->camCentralID = QStringLiteral("0");
  camera->camLocalID = QString::number(local);
  camera->cameraOrder = order;
  camera->cameraName = QStringLiteral("Camera %1").arg(local);
  return camera;
}

// A started client whose stored sites are the recorders and whose one
// stored My View ("Both") holds the cameras given per recorder.
struct ViewRig {
  explicit ViewRig(const std::string &annexType = "Tavrin") {
    RegisterServerAgentMetaTypes();
    recorders.push_back(std::make_unique<ViewRecorder>("Hall", "REC-HALL", "Kel Vandor"));
    recorders.push_back(std::make_unique<ViewRecorder>("Annex", "REC-ANNEX", annexType));
    const Peers::FakeRecorder::LiveChannel channel = Peers::TestSourceLiveChannel(40, true);
    EXPECT_FALSE(channel.frames.empty()) << "ffmpeg made no media";
    for (auto &recorder : recorders) {
      recorder->fake.setLiveChannel(1, channel);
      recorder->fake.setLiveChannel(2, channel);
    }
  }

  ~ViewRig() {
    for (sb::AlertController *alert : sb::AlertController::openAlerts()) alert->dismiss();
    app.reset();
    sb::ControlHelper::finishSessionThreads();
  }

  Peers::FakeRecorder &hall() { return recorders[0]->fake; }
  Peers::FakeRecorder &annex() { return recorders[1]->fake; }

  // `cameras[i]`: (camera, order) pairs of recorder i in the view.
  void start(const std::vector<std::vector<std::pair<int, int>>> &cameras) {
    auto view = std::make_shared<sb::MyViewInfo>();
    view->viewName = QStringLiteral("Both");
    Peers::ClientSiteStore stored(data);
    for (size_t i = 0; i < recorders.size(); ++i) {
      ViewRecorder &recorder = *recorders[i];
      ASSERT_TRUE(recorder.fake.start());
      auto site = sb::test::siteOf(recorder.fake, 0);
      site->serverName = recorder.name;
      site->serverID = recorder.serverID;
      site->serverPlaybackPort = site->serverPort;
      stored.store.displayedObjects().push_back(site);
      if (i >= cameras.size() || cameras[i].empty()) continue;
      auto entry = std::make_shared<sb::MyViewServerInfo>();
      entry->serverID = recorder.serverID;
      entry->userName = site->userName;
      for (const auto &camera : cameras[i]) entry->cameraList.push_back(viewCamera(camera.first, camera.second));
      view->serverList.push_back(entry);
    }
    stored.store.displayedMyView() = {view};
    ASSERT_TRUE(stored.store.save());

    sb::LiveViewAppDelegate::Options options;
    options.dataFolder = data;
    // The real bridge with the shell's services; its watcher probes the
    // disconnected recorders every few milliseconds instead of every 40 s.
    options.makeSession = [this] {
      sb::BridgeServices services = app->bridgeServices();
      services.settings.watcherNap = 20000;
      services.settings.watcherNapsPerProbe = 1;
      return sb::ServerManager::create(services);
    };
    app = std::make_unique<sb::LiveViewAppDelegate>(options);
    ASSERT_TRUE(app->didFinishLaunching());
    ASSERT_TRUE(sb::test::showAndWait(app->window()));
  }

  sb::NavigationController &nav() { return *app->navigationController(); }
  sb::LiveViewController *pager() { return qobject_cast<sb::LiveViewController *>(nav().topScreen()); }

  // The view chosen in the site list's second section, up to its live view.
  sb::LiveViewController *openView() {
    app->favoriteSiteController()->didSelectRow(1, 0);
    if (!sb::test::pumpUntil([&] { return pager() != nullptr; }, kViewWaitMs)) {
      ADD_FAILURE() << "the view's live view did not open";
      return nullptr;
    }
    return pager();
  }

  static QStringList messages() {
    QStringList texts;
    for (sb::AlertController *alert : sb::AlertController::openAlerts()) texts << alert->message();
    return texts;
  }
  static sb::AlertController *alertSaying(const QString &text) {
    for (sb::AlertController *alert : sb::AlertController::openAlerts())
      if (alert->message() == text) return alert;
    return nullptr;
  }
  static bool waitForAlert(const QString &text) {
    return sb::test::pumpUntil([&] { return alertSaying(text) != nullptr; }, kViewWaitMs);
  }

  QTemporaryDir folder;
  QString data = folder.filePath(QStringLiteral("data"));
  std::vector<std::unique_ptr<ViewRecorder>> recorders;
  std::unique_ptr<sb::LiveViewAppDelegate> app;
};

TEST(MyViewNoticesEndToEnd, ARefusingRecorderIsOfferedAgainOnceItAnswers) {
  ViewRig rig;
  rig.annex().refuseLogins(602);
  ASSERT_NO_FATAL_FAILURE(rig.start({{{1, 0}, {2, 1}}, {{1, 2}, {2, 3}}}));
  QPointer<sb::LiveViewController> first = rig.openView();
  ASSERT_TRUE(first);
  ASSERT_TRUE(ViewRig::waitForAlert(QStringLiteral("Server Annex disconnected.")));
  EXPECT_EQ(ViewRig::messages(), QStringList{"Server Annex disconnected."});
  EXPECT_EQ(first->serverMgr()->getCameraTotalNum(), 4) << "the refusing recorder's cameras keep their places";
  EXPECT_TRUE(rig.hall().waitForLiveStreams(2, 1, kViewWaitMs));
  EXPECT_EQ(rig.annex().liveStreamsStarted(2), 0);
  sb::test::saveScreenshot(rig.app->window(), QStringLiteral("myview_notices_disconnected"));
  ViewRig::alertSaying(QStringLiteral("Server Annex disconnected."))->dismissWithIndex(0);
  sb::test::pumpEvents();
  EXPECT_EQ(rig.pager(), first.data()) << "OK on the notice leaves the live view as it is";

  // The watcher's probe logs in once the recorder answers again: the user
  // is offered the view anew (each name is followed by a blank).
  rig.annex().refuseLogins(0);
  const QString offer = QStringLiteral("Server Annex  is available now. Do you want to update now?");
  ASSERT_TRUE(ViewRig::waitForAlert(offer)) << ViewRig::messages().join('|').toStdString();
  sb::test::saveScreenshot(rig.app->window(), QStringLiteral("myview_notices_available"));
  ASSERT_TRUE(ViewRig::alertSaying(offer)->dismissWithIndex(0));

  // A new live view of the same view, both recorders streaming.
  ASSERT_TRUE(sb::test::pumpUntil([&] { return !first && rig.pager() != nullptr; }, kViewWaitMs))
      << "the view was not opened anew";
  EXPECT_EQ(rig.nav().viewControllers().size(), 2);
  EXPECT_EQ(rig.pager()->title(), QStringLiteral("Both"));
  EXPECT_TRUE(rig.annex().waitForLiveStreams(2, 1, kViewWaitMs)) << "the recorder's camera was not asked for";
  EXPECT_TRUE(rig.hall().waitForLiveStreams(2, 2, kViewWaitMs));
  for (int32_t channel : {1, 3}) {
    SCOPED_TRACE(channel);
    rig.pager()->resetImageOfCamIndex(channel);
    EXPECT_TRUE(sb::test::pumpUntil([&] { return rig.pager()->isImageUpdateOfCamIndex(channel); }, kViewWaitMs));
  }
  EXPECT_FALSE(ViewRig::alertSaying(QStringLiteral("Server Annex disconnected.")));
  sb::test::saveScreenshot(rig.app->window(), QStringLiteral("myview_notices_relogin"));
}

TEST(MyViewNoticesEndToEnd, ACameraTheRecorderNoLongerListsLeavesTheStoredView) {
  ViewRig rig;
  // Camera 3 is not on the recorder: camera 2 moves up to its place.
  ASSERT_NO_FATAL_FAILURE(rig.start({{{1, 0}, {3, 1}, {2, 2}}}));
  ASSERT_NE(rig.openView(), nullptr);
  ASSERT_TRUE(ViewRig::waitForAlert(QStringLiteral("Some cameras are disabled/deleted.")));
  EXPECT_EQ(ViewRig::messages(), QStringList{"Some cameras are disabled/deleted."});
  EXPECT_EQ(rig.pager()->serverMgr()->getCameraTotalNum(), 2);
  EXPECT_TRUE(rig.hall().waitForLiveStreams(2, 1, kViewWaitMs));
  ViewRig::alertSaying(QStringLiteral("Some cameras are disabled/deleted."))->dismissWithIndex(0);
  rig.app.reset();
  sb::ControlHelper::finishSessionThreads();

  Peers::ClientSiteStore stored(rig.data);
  ASSERT_EQ(stored.store.displayedMyView().size(), 1u);
  const auto &view = *stored.store.displayedMyView().front();
  ASSERT_EQ(view.serverList.size(), 1u);
  std::vector<std::pair<QString, int32_t>> kept;
  for (const auto &camera : view.serverList.front()->cameraList)
    kept.emplace_back(camera->camLocalID, camera->cameraOrder);
  EXPECT_EQ(kept, (std::vector<std::pair<QString, int32_t>>{{"1", 0}, {"2", 1}}));
}

TEST(MyViewNoticesEndToEnd, ARecorderThatDropsItsSessionIsReportedAndTheOthersPlayOn) {
  ViewRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.start({{{1, 0}, {2, 1}}, {{2, 2}}}));
  sb::LiveViewController *pager = rig.openView();
  ASSERT_NE(pager, nullptr);
  ASSERT_TRUE(rig.annex().waitForLiveStreams(2, 1, kViewWaitMs));
  ASSERT_TRUE(rig.annex().waitForTextSession(kViewWaitMs));
  // The other recorder's stream has started before the count below is taken.
  ASSERT_TRUE(rig.hall().waitForLiveStreams(2, 1, kViewWaitMs));
  // The watcher finds the recorder answering at once: keep it refusing
  // until the notice has been seen.
  rig.annex().refuseLogins(602);
  rig.annex().kick();
  ASSERT_TRUE(ViewRig::waitForAlert(QStringLiteral("Server Annex disconnected.")));
  EXPECT_EQ(rig.pager(), pager) << "the live view stays";
  const int started = rig.hall().liveStreamsStarted(2);
  pager->resetImageOfCamIndex(1);
  EXPECT_TRUE(sb::test::pumpUntil([&] { return pager->isImageUpdateOfCamIndex(1); }, kViewWaitMs))
      << "the other recorder's camera stopped";
  EXPECT_EQ(rig.hall().liveStreamsStarted(2), started);

  rig.annex().refuseLogins(0);
  EXPECT_TRUE(ViewRig::waitForAlert(QStringLiteral("Server Annex  is available now. Do you want to update now?")));
}

// An administrator changes the settings of both recorders of the view at
// once: each session's event thread reports it, the view is logged out and
// the client goes back to the site list, where the next view opens as before.
TEST(MyViewNoticesEndToEnd, TwoRecordersReportingASettingsChangeTogetherLeaveTheView) {
  ViewRig rig("Kel Vandor");
  ASSERT_NO_FATAL_FAILURE(rig.start({{{1, 0}}, {{1, 1}}}));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NE(rig.openView(), nullptr);
    for (auto &recorder : rig.recorders) ASSERT_TRUE(recorder->fake.waitForTextSession(kViewWaitMs));
    const size_t hallLogouts = sb::test::countRequests(rig.hall(), "USERLOGOUT");
    const size_t annexLogouts = sb::test::countRequests(rig.annex(), "USERLOGOUT");
    std::thread annex([&] { rig.annex().pushMessage("IODEVICEINFO", "DeviceCount: 0\r\n"); });
    rig.hall().pushMessage("IODEVICEINFO", "DeviceCount: 0\r\n");
    annex.join();
    ASSERT_TRUE(sb::test::pumpUntil(
        [&] { return qobject_cast<sb::SiteListController *>(rig.nav().topScreen()) != nullptr; }, kViewWaitMs))
        << "the view stayed";
    EXPECT_TRUE(sb::test::pumpUntil(
        [&] {
          return sb::test::countRequests(rig.hall(), "USERLOGOUT") > hallLogouts &&
                 sb::test::countRequests(rig.annex(), "USERLOGOUT") > annexLogouts;
        },
        kViewWaitMs))
        << "a recorder was not logged out";
    for (sb::AlertController *alert : sb::AlertController::openAlerts()) alert->dismiss();
    sb::test::pumpEvents();
  }
}

}  // namespace
