// Filling missing recording-server identifiers of My View cameras, logging
// in to the fronted second-generation site through the flat interface.
#include "Classes/Store/MyViewRepair.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/SecretStore.h"
#include "Classes/Platform/ThreadReaper.h"
#include "Classes/Store/SiteStore.h"
#include "peers/ScriptedPeer.h"
#include "sdk/SiteSession.h"

namespace {

using namespace FakeSite::Both;

// Repairs cameras whose recording server is stored as "0"/"0", first in the two separate steps,
// then through a whole store. findFixes logs in to the sites and reports what it would change, and
// apply writes those fixes into the views. In a SiteStore the first call of displayedMyView sets
// the repair going, and the count of changed cameras comes back through a callback. The last test
// swaps the site for a peer that stays silent, to time how fast a store goes while a login hangs.
// The helpers return shared pointers, so a test sees a repair through the view it kept.
std::shared_ptr<sb::MyViewCameraInfo> camera(const char *rsCentral, const char *rsLocal, const char *camCentral,
                                             const char *camLocal) {
  auto c = std::make_shared<sb::MyViewCameraInfo>();
  c->rsCentralID = rsCentral;
  c->rsLocalID = rsLocal;
  c->camCentralID = camCentral;
  c->camLocalID = camLocal;
  return c;
}

class MyViewRepairOnASite : public SiteTest::SiteSession {
 protected:
  // Describes the running test site under a chosen type and identifier. The identifier has to
  // match the one of a view's server entry for the two to be paired. The port is read through the
  // class name, because inside this method plain "site" means the method itself.
  std::shared_ptr<sb::ServerInfo> site(int serverType, const QString &serverID, const QString &password = "admin") {
    auto s = std::make_shared<sb::ServerInfo>();
    s->serverIP = "127.0.0.1";
    s->serverPort = QString::number(SiteSession::site.port());
    s->userName = "admin";
    s->userPassword = password;
    s->serverID = serverID;
    s->serverType = serverType;
    return s;
  }
  static std::shared_ptr<sb::MyViewServerInfo> server(const QString &serverID,
                                                      std::vector<std::shared_ptr<sb::MyViewCameraInfo>> cameras) {
    auto s = std::make_shared<sb::MyViewServerInfo>();
    s->serverID = serverID;
    s->userName = "admin";
    s->cameraList = std::move(cameras);
    return s;
  }
};

// Of the five cameras just one may change. 7/102 lacks both recording-server identifiers and
// belongs to a site of type 5; its two neighbours have one identifier set, RECORDER is of type 2,
// and UNKNOWN has no entry among the sites.
TEST_F(MyViewRepairOnASite, CamerasWithoutTheirRecordingServerGetTheFirstAnsweringOneOthersStayAsTheyWere) {
  auto view = std::make_shared<sb::MyViewInfo>();
  view->serverList = {
      server("SITE", {camera("0", "0", "7", "102"), camera("1001", "0", "1001", "103"), camera("0", "1", "8", "9")}),
      server("RECORDER", {camera("0", "0", "-3", "1")}),
      server("UNKNOWN", {camera("0", "0", "4", "4")}),
  };
  // Site types 5 and 3 are multi-site servers; a recorder (2) keeps "0"/"0".
  const std::vector<std::shared_ptr<sb::ServerInfo>> sites{site(2, "RECORDER"), site(5, "SITE")};
  const std::vector<std::shared_ptr<sb::MyViewInfo>> views{view};
  // Taken from a deep copy because servers and cameras are held by shared pointers. With shared
  // ones a repair would show on both sides, and the comparisons below would pass whatever had
  // changed.
  const sb::MyViewInfo before = *view->deepCopy();

  const auto fixes = sb::MyViewRepair::findFixes(views, sites);
  ASSERT_EQ(fixes.size(), 1u);
  EXPECT_EQ(*view, before) << "finding changes nothing";
  EXPECT_EQ(sb::MyViewRepair::apply(views, fixes), 1);

  const sb::MyViewCameraInfo &fixed = *view->serverList[0]->cameraList[0];
  // Either recorder will do, since which one answers first is not fixed. The repair also replaces
  // the camera's own central identifier, so "7" becomes the recorder's number, while the local
  // "102" stays.
  EXPECT_TRUE(fixed.rsCentralID == QString::number(kRecorder1) || fixed.rsCentralID == QString::number(kRecorder2))
      << fixed.rsCentralID.toStdString();
  EXPECT_EQ(fixed.rsLocalID, "0");
  EXPECT_EQ(fixed.camCentralID, fixed.rsCentralID);
  EXPECT_EQ(fixed.camLocalID, "102");
  EXPECT_EQ(*view->serverList[0]->cameraList[1], *before.serverList[0]->cameraList[1]);
  EXPECT_EQ(*view->serverList[0]->cameraList[2], *before.serverList[0]->cameraList[2]);
  EXPECT_EQ(*view->serverList[1], *before.serverList[1]);
  EXPECT_EQ(*view->serverList[2], *before.serverList[2]);
}

TEST_F(MyViewRepairOnASite, AFailedLoginLeavesTheCamerasAndAnEditMadeMeanwhileIsNotUndone) {
  auto view = std::make_shared<sb::MyViewInfo>();
  view->serverList = {server("SITE", {camera("0", "0", "7", "102")})};
  const std::vector<std::shared_ptr<sb::MyViewInfo>> views{view};
  EXPECT_TRUE(sb::MyViewRepair::findFixes(views, {site(3, "SITE", "wrong")}).empty());

  const auto fixes = sb::MyViewRepair::findFixes(views, {site(3, "SITE")});
  ASSERT_EQ(fixes.size(), 1u);
  // The user replaced the camera while the logins ran.
  view->serverList[0]->cameraList[0] = camera("0", "0", "8", "103");
  // The fix was found for 7/102, and the same position now holds 8/103. The new camera lacks its
  // recording server too, so "0"/"0" alone must not be enough for apply: it has to see that this
  // is another camera.
  EXPECT_EQ(sb::MyViewRepair::apply(views, fixes), 0);
  EXPECT_EQ(view->serverList[0]->cameraList[0]->camCentralID, "8");
  // A fix names a place in the lists, and those may have shrunk since it was found, so apply has
  // to check that the place still exists before reaching into it.
  view->serverList.clear();
  EXPECT_EQ(sb::MyViewRepair::apply(views, fixes), 0) << "positions that are gone";
}

TEST_F(MyViewRepairOnASite, TheFirstLoadOfTheStoredViewsRepairsThemOnAWorkerAndTellsTheMainThread) {
  sb::MainThread::attach();
  QTemporaryDir dir;
  sb::SecretStore secrets(dir.filePath("secrets"));
  int repaired = 0;
  sb::SiteStore::Options options;
  options.documentsFolder = dir.path();
  options.shippedFolder = dir.filePath("shipped");
  options.secrets = &secrets;
  // Assigns the count and does not add it up, so the 2 expected below has to come from a single
  // report that covers both cameras.
  options.myViewsRepaired = [&](int changed) { repaired = changed; };
  {
    // This store just puts a site and a damaged view on disk. It ends with the block, so the
    // second store has to load both from the files.
    sb::SiteStore first(options);
    first.displayedObjects().push_back(site(5, "SITE"));
    auto view = std::make_shared<sb::MyViewInfo>();
    view->serverList = {server("SITE", {camera("0", "0", "7", "102"), camera("0", "0", "7", "103")})};
    first.displayedMyView().push_back(view);
    ASSERT_TRUE(first.save());
  }
  sb::SiteStore store(options);
  const auto &views = store.displayedMyView();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0]->serverList[0]->cameraList[0]->rsCentralID, "0") << "the load itself waits for no login";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The report reaches this thread through its event loop, so the loop has to be run by hand; a
  // plain sleep would wait out the whole minute. The deadline turns a lost report into a failed
  // check instead of a hanging test.
  while (repaired == 0 && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(repaired, 2);
  EXPECT_NE(views[0]->serverList[0]->cameraList[1]->rsCentralID, "0");
  // Destroying a store does not wait for its repair, as the next test shows, so the worker is
  // waited for here, before the secrets and the folder go.
  store.waitForMyViewRepair();
}

// The client's end does not wait for the repair: its logins may wait on a
// server that says nothing, and the reaper joins them instead.
TEST(MyViewRepairAtTheEnd, TheStoreGoesAtOnceWhileTheRepairWaitsOnAServerThatSaysNothing) {
  // Held by pointer so that the test can close the connection in mid-login, before the end of its
  // scope.
  auto silent = std::make_unique<Peers::ScriptedPeer>();  // accepts, and answers nothing
  QTemporaryDir dir;
  sb::SecretStore secrets(dir.filePath("secrets"));
  sb::SiteStore::Options options;
  options.documentsFolder = dir.path();
  options.shippedFolder = dir.filePath("shipped");
  options.secrets = &secrets;
  {
    sb::SiteStore first(options);
    auto multiSite = std::make_shared<sb::ServerInfo>();
    multiSite->serverIP = "127.0.0.1";
    multiSite->serverPort = QString::number(silent->port());
    multiSite->userName = "admin";
    multiSite->userPassword = "admin";
    multiSite->serverID = "SITE";
    multiSite->serverType = 5;
    first.displayedObjects().push_back(multiSite);
    auto view = std::make_shared<sb::MyViewInfo>();
    auto entry = std::make_shared<sb::MyViewServerInfo>();
    entry->serverID = "SITE";
    entry->userName = "admin";
    entry->cameraList = {camera("0", "0", "7", "102")};
    view->serverList = {entry};
    first.displayedMyView().push_back(view);
    ASSERT_TRUE(first.save());
  }
  auto store = std::make_unique<sb::SiteStore>(options);
  ASSERT_EQ(store->displayedMyView().size(), 1u);
  ASSERT_TRUE(store->myViewRepairPending());
  // The store may be dropped only once the login is under way. Without this wait the reset could
  // come before the worker had connected, and the short time measured would prove nothing.
  ASSERT_TRUE(silent->waitForConnections(1, std::chrono::seconds(30))) << "the repair did not log in";
  const auto before = std::chrono::steady_clock::now();
  store.reset();
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_LT(took, std::chrono::milliseconds(250)) << "the store waited for the repair's login";
  // The login fails once the server has gone; the reaper joins its thread.
  silent.reset();
  // Has to follow the closing of the peer: joining earlier would mean waiting for a login that
  // gets no answer.
  sb::ThreadReaper::finish();
  EXPECT_EQ(sb::ThreadReaper::pending(), 0u);
}

}  // namespace
