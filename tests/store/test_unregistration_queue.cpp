// The queue of pending push unregistrations: which sites it takes, one
// entry per site, failures kept for the next run, and its queue and file
// changed from several threads at once.
#include "Classes/Store/UnregistrationQueue.h"

#include <gtest/gtest.h>

#include <QSet>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Classes/Platform/PlistStore.h"
#include "Classes/Store/SiteStore.h"
#include "SiteStoreRig.h"
#include "StoreTestSupport.h"

namespace {

std::shared_ptr<sb::ServerInfo> recorder(const QString &ip, const QString &password = "pw") {
  auto site = std::make_shared<sb::ServerInfo>();
  site->serverIP = ip;
  site->serverPort = "5150";
  site->serverPlaybackPort = "5160";
  site->userName = "admin";
  site->userPassword = password;
  site->serverName = "Recorder " + ip;
  site->serverID = "ID-" + ip;
  site->serverType = 1;
  return site;
}

QStringList storedAddresses(const storetest::SiteStoreRig &rig) {
  QVariant root;
  QStringList addresses;
  if (!sb::PlistStore::read(rig.document("UnregServerList.plist"), &root)) return addresses;
  for (const QVariant &element : root.toList()) addresses << element.toMap().value("serverIP").toString();
  return addresses;
}

QStringList addressesOf(const std::vector<std::shared_ptr<sb::ServerInfo>> &sites) {
  QStringList addresses;
  for (const auto &site : sites) addresses << site->serverIP;
  return addresses;
}

TEST(UnregistrationQueue, OnlyRecordersWithPushesOnAndAKnownIdAreQueued) {
  const struct {
    const char *name;
    std::function<void(sb::ServerInfo *)> change;
    bool queued;
  } rows[] = {
      {"type 1", [](sb::ServerInfo *) {}, true},
      {"type 2", [](sb::ServerInfo *s) { s->serverType = 2; }, true},
      {"type 4", [](sb::ServerInfo *s) { s->serverType = 4; }, true},
      {"type 3", [](sb::ServerInfo *s) { s->serverType = 3; }, false},
      {"type 5", [](sb::ServerInfo *s) { s->serverType = 5; }, false},
      {"type not known", [](sb::ServerInfo *s) { s->serverType = 0; }, false},
      {"pushes off", [](sb::ServerInfo *s) { s->serverPushNotificationEnable = 0; }, false},
      {"no server ID", [](sb::ServerInfo *s) { s->serverID.clear(); }, false},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    storetest::SiteStoreRig rig;
    int calls = 0;
    auto store = rig.make([&](const std::shared_ptr<sb::ServerInfo> &) { return ++calls, false; });
    auto site = recorder("192.0.2.1");
    row.change(site.get());
    store->unregistrations().unRegPushServer(site);
    EXPECT_EQ(calls, row.queued ? 1 : 0);
    EXPECT_EQ(store->unregistrations().unregServerArray().size(), row.queued ? 1u : 0u);
  }
}

TEST(UnregistrationQueue, AFailedSiteStaysQueuedOnceInItsFileWithoutItsPasswordUntilARetryWorks) {
  storetest::SiteStoreRig rig;
  storetest::LogCapture log;
  std::atomic<bool> reachable{false};
  auto store = rig.make([&](const std::shared_ptr<sb::ServerInfo> &) { return reachable.load(); });
  auto &queue = store->unregistrations();
  queue.unRegPushServer(recorder("192.0.2.1", "pass one"));
  queue.unRegPushServer(recorder("192.0.2.1", "pass one"));  // the same site again
  queue.unRegPushServer(recorder("192.0.2.1", "other pass"));
  auto byId = recorder("192.0.2.9");
  byId->connectionType = 1;
  byId->serverID_P2P = "P2P-1";
  byId->userName_P2P = "guard";
  byId->userPassword_P2P = "id pass";
  queue.unRegPushServer(byId);
  EXPECT_EQ(addressesOf(queue.unregServerArray()), (QStringList{"192.0.2.1", "192.0.2.1", "192.0.2.9"}));
  EXPECT_EQ(storedAddresses(rig), (QStringList{"192.0.2.1", "192.0.2.1", "192.0.2.9"}));
  const QByteArray file = storetest::readBytes(rig.document("UnregServerList.plist"));
  for (const char *secret : {"pass one", "other pass", "id pass"}) {
    EXPECT_EQ(file.indexOf(secret), -1) << secret;
    EXPECT_EQ(log.all().find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(log.all().find("server user: admin\n"), std::string::npos);
  EXPECT_NE(log.all().find("server port: 5150 5160\n"), std::string::npos);
  EXPECT_NE(log.all().find("server id: P2P-1\n"), std::string::npos);

  // The next start finds the queue, with its passwords, and empties it.
  auto later = rig.make([&](const std::shared_ptr<sb::ServerInfo> &site) {
    EXPECT_FALSE(site->userPassword.isEmpty() && site->userPassword_P2P.isEmpty());
    return site->connectionType == 1;
  });
  later->unregistrations().connectToUnRegSiteList();
  EXPECT_EQ(addressesOf(later->unregistrations().unregServerArray()), (QStringList{"192.0.2.1", "192.0.2.1"}));
  EXPECT_EQ(storedAddresses(rig), (QStringList{"192.0.2.1", "192.0.2.1"}));
  EXPECT_EQ(later->unregistrations().unregServerArray()[1]->userPassword, "other pass");
}

// Each return of the client to the front asks for a retry: while one runs,
// no other starts, and once it has ended the next request starts one again.
TEST(UnregistrationQueue, OneRetryRunsAtATime) {
  storetest::SiteStoreRig rig;
  std::mutex gateLock;
  std::condition_variable gateChanged;
  bool open = false;
  int calls = 0;
  auto store = rig.make([&](const std::shared_ptr<sb::ServerInfo> &) {
    std::unique_lock<std::mutex> lock(gateLock);
    ++calls;
    gateChanged.notify_all();
    gateChanged.wait(lock, [&] { return open; });
    return false;
  });
  auto &queue = store->unregistrations();
  {
    std::lock_guard<std::mutex> lock(gateLock);
    open = true;
  }
  queue.unRegPushServer(recorder("192.0.2.1"));  // fails: stays queued
  {
    std::lock_guard<std::mutex> lock(gateLock);
    open = false;
    calls = 0;
  }
  for (int i = 0; i < 5; ++i) queue.startConnectToUnRegSiteList();
  {
    std::unique_lock<std::mutex> lock(gateLock);
    ASSERT_TRUE(gateChanged.wait_for(lock, std::chrono::seconds(20), [&] { return calls > 0; }));
    open = true;
  }
  gateChanged.notify_all();
  queue.waitForRuns();
  EXPECT_EQ(calls, 1);

  queue.startConnectToUnRegSiteList();
  queue.waitForRuns();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(addressesOf(queue.unregServerArray()), QStringList{"192.0.2.1"});
}

// Several threads queue sites and retry the queue at once; at the end the
// queue and its file hold exactly the sites whose unregistration never
// worked, each once.
TEST(UnregistrationQueue, SitesQueuedAndRetriedFromSeveralThreadsEndInOneConsistentQueueAndFile) {
  storetest::SiteStoreRig rig;
  storetest::LogCapture quiet;
  constexpr int kThreads = 6;
  constexpr int kSitesPerThread = 8;
  // Sites whose address ends in an even number answer; a retry finds them
  // answering too.
  const auto answers = [](const std::shared_ptr<sb::ServerInfo> &site) {
    return site->serverIP.section('.', -1).toInt() % 2 == 0;
  };
  std::vector<std::thread> threads;
  {
    auto store = rig.make(answers);
    auto &queue = store->unregistrations();
    std::mutex startLock;
    std::condition_variable startSignal;
    bool go = false;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        {
          std::unique_lock<std::mutex> lock(startLock);
          startSignal.wait(lock, [&] { return go; });
        }
        for (int i = 0; i < kSitesPerThread; ++i) {
          queue.unRegPushServer(recorder(QString("10.0.%1.%2").arg(t).arg(i)));
          if (i % 3 == 0) queue.connectToUnRegSiteList();
        }
      });
    }
    queue.startConnectToUnRegSiteList();
    {
      std::lock_guard<std::mutex> lock(startLock);
      go = true;
    }
    startSignal.notify_all();
    for (auto &thread : threads) thread.join();
    queue.waitForRuns();

    QStringList expected;
    for (int t = 0; t < kThreads; ++t)
      for (int i = 1; i < kSitesPerThread; i += 2) expected << QString("10.0.%1.%2").arg(t).arg(i);
    expected.sort();
    QStringList queued = addressesOf(queue.unregServerArray());
    queued.sort();
    EXPECT_EQ(queued, expected);
    QStringList stored = storedAddresses(rig);
    stored.sort();
    EXPECT_EQ(stored, expected);
  }
}

TEST(UnregistrationQueue, TheSiteStoreQueuesACopyOnAThreadOfItsOwn) {
  storetest::SiteStoreRig rig;
  storetest::LogCapture quiet;
  std::mutex lock;
  std::condition_variable released;
  bool release = false;
  auto store = rig.make([&](const std::shared_ptr<sb::ServerInfo> &) {
    std::unique_lock<std::mutex> guard(lock);
    released.wait(guard, [&] { return release; });
    return true;
  });
  auto site = recorder("192.0.2.7");
  store->unRegPushServer(site);
  // The caller keeps editing its record while the run waits on the recorder.
  site->serverIP = "192.0.2.8";
  {
    std::lock_guard<std::mutex> guard(lock);
    release = true;
  }
  released.notify_all();
  store->unregistrations().waitForRuns();
  EXPECT_TRUE(store->unregistrations().unregServerArray().empty());
}

}  // namespace

namespace {

// The client's end waits for a run at most its bound: past it the queue
// writes nothing more, so the run that answers later neither takes its site
// out of the file nor changes the secrets (the next run retries the site).
TEST(UnregistrationQueue, PastTheEndsBoundARunThatAnswersLaterWritesNothing) {
  storetest::SiteStoreRig rig;
  storetest::LogCapture quiet;
  std::mutex gateLock;
  std::condition_variable gateChanged;
  bool entered = false, open = false;
  auto store = rig.make([&](const std::shared_ptr<sb::ServerInfo> &) {
    std::unique_lock<std::mutex> lock(gateLock);
    entered = true;
    gateChanged.notify_all();
    gateChanged.wait(lock, [&] { return open; });
    return true;
  });
  auto &queue = store->unregistrations();
  queue.startUnRegPushServer(recorder("192.0.2.7", "pw-7"));
  {
    std::unique_lock<std::mutex> lock(gateLock);
    ASSERT_TRUE(gateChanged.wait_for(lock, std::chrono::seconds(20), [&] { return entered; }));
  }
  EXPECT_FALSE(queue.waitForRuns(50)) << "a run that waits was taken for ended";
  queue.closeWrites();
  {
    std::lock_guard<std::mutex> lock(gateLock);
    open = true;
  }
  gateChanged.notify_all();
  queue.waitForRuns();
  EXPECT_EQ(storedAddresses(rig), QStringList{"192.0.2.7"}) << "the file was written after the end's bound";
  EXPECT_TRUE(rig.secrets.values(QString()).values().contains(QStringLiteral("pw-7")))
      << "the queued site's password went";

  // A run that ends within the bound is waited for.
  auto later = rig.make([](const std::shared_ptr<sb::ServerInfo> &) { return true; });
  later->unregistrations().startConnectToUnRegSiteList();
  EXPECT_TRUE(later->unregistrations().waitForRuns(20000));
  EXPECT_TRUE(storedAddresses(rig).isEmpty());
}

}  // namespace
