// The site store over a keyring whose read fails for the whole run (a locked
// keyring whose unlock prompt was dismissed): every stored password stays,
// and what the user typed meanwhile, a site moved to another address and a
// site queued for push unregistration are stored once the keyring answers,
// here at the run's end.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

#include "Classes/Platform/SecretStore.h"
#include "Classes/Platform/UserDefaults.h"
#include "Classes/Store/SiteStore.h"
#include "StoreTestSupport.h"
#include "tests/support/ScriptedKeyring.h"

namespace {

using sb::SecretStore;
using sb::test::ScriptedKeyring;

std::shared_ptr<sb::ServerInfo> keyringSite(const QString &ip, const QString &password) {
  auto site = std::make_shared<sb::ServerInfo>();
  site->serverIP = ip;
  site->serverPort = "5150";
  site->userName = "admin";
  site->userPassword = password;
  site->serverName = "Recorder " + ip;
  site->serverID = "ID-" + ip;
  site->serverType = 1;
  return site;
}

// One run of the client's stores on a data folder, over the keyring.
struct ClientRun {
  ClientRun(const QTemporaryDir &dir, std::shared_ptr<ScriptedKeyring> keyring, bool waitForTheRead = true,
            sb::UnregistrationQueue::Unregister unregister = {})
      : secrets(dir.filePath("secrets"), std::move(keyring)), defaults(dir.filePath("defaults.ini")) {
    if (waitForTheRead) {
      EXPECT_TRUE(secrets.waitForRead(10000));
    }
    sb::SiteStore::Options options;
    options.documentsFolder = dir.filePath("Documents");
    options.shippedFolder = dir.filePath("shipped");
    options.secrets = &secrets;
    options.defaults = &defaults;
    options.unregister = std::move(unregister);
    store = std::make_unique<sb::SiteStore>(options);
  }
  ~ClientRun() {
    if (store) store->unregistrations().waitForRuns();
  }

  SecretStore secrets;
  sb::UserDefaults defaults;
  std::unique_ptr<sb::SiteStore> store;
};

QString secretNameIn(const QTemporaryDir &dir) { return QFileInfo(dir.filePath("secrets")).absoluteFilePath(); }

TEST(SiteStoreOverAnUnreadKeyring, PasswordsTypedMeanwhileAreStoredOnceItAnswersAndTheStoredOnesStay) {
  QTemporaryDir dir;
  auto keyring = std::make_shared<ScriptedKeyring>();
  {
    ClientRun earlier(dir, keyring);
    earlier.store->displayedObjects() = {keyringSite("10.0.0.1", "one-pw"), keyringSite("10.0.0.2", "two-pw"),
                                         keyringSite("10.0.0.4", "four-pw")};
    ASSERT_TRUE(earlier.store->save());
    earlier.store->addObject(std::make_shared<sb::Basicinfo>(sb::Basicinfo{"ann@example.com", "acc0unt", true}));
  }
  const QByteArray stored = keyring->secret(secretNameIn(dir));
  ASSERT_TRUE(stored.contains("one-pw"));

  const int writes = keyring->writes();
  keyring->failNextReads(1000);
  {
    ClientRun run(dir, keyring, false);
    EXPECT_FALSE(run.secrets.waitForRead(10000));
    auto &sites = run.store->displayedObjects();
    ASSERT_EQ(sites.size(), 3u);
    ASSERT_TRUE(sites[0]->userPassword.isEmpty());
    // The first site moves (its stored password follows it), the second
    // gets a new password, the third goes, and a site is added; the
    // account's e-mail changes.
    sites[0]->serverIP = "10.0.0.9";
    sites[1]->userPassword = "two-new";
    sites.erase(sites.begin() + 2);
    sites.push_back(keyringSite("10.0.0.3", "three-pw"));
    EXPECT_FALSE(run.store->save()) << "a save whose passwords are not stored yet told as done";
    run.store->displayedBsicinfo().front()->email = "ann@example.org";
    run.store->saveDisplayedBasicinfo();
    ASSERT_TRUE(storetest::waitUntil([&] { return keyring->reads() >= 3; }));
    EXPECT_EQ(keyring->writes(), writes);
    EXPECT_EQ(keyring->secret(secretNameIn(dir)), stored) << "the stored passwords were written over";
    // The keyring answers the try at the run's end.
    keyring->failNextReads(0);
  }
  ClientRun next(dir, keyring);
  const auto &sites = next.store->displayedObjects();
  ASSERT_EQ(sites.size(), 3u);
  EXPECT_EQ(sites[0]->serverIP, "10.0.0.9");
  EXPECT_EQ(sites[0]->userPassword, "one-pw");
  EXPECT_EQ(sites[1]->userPassword, "two-new");
  EXPECT_EQ(sites[2]->userPassword, "three-pw");
  EXPECT_EQ(next.store->displayedBsicinfo().front()->email, "ann@example.org");
  EXPECT_EQ(next.store->displayedBsicinfo().front()->password, "acc0unt");
  EXPECT_FALSE(keyring->secret(secretNameIn(dir)).contains("four-pw")) << "the removed site's password stayed";
}

TEST(SiteStoreOverAnUnreadKeyring, ASiteQueuedForUnregistrationMeanwhileKeepsItsStoredPassword) {
  QTemporaryDir dir;
  storetest::LogCapture quiet;
  auto keyring = std::make_shared<ScriptedKeyring>();
  {
    ClientRun earlier(dir, keyring);
    earlier.store->displayedObjects() = {keyringSite("10.0.0.1", "gone-pw"), keyringSite("10.0.0.2", "kept-pw"),
                                         keyringSite("10.0.0.5", "moved-pw")};
    ASSERT_TRUE(earlier.store->save());
  }
  const int writes = keyring->writes();
  keyring->failNextReads(1000);
  // The recorder does not answer: the site stays queued.
  const auto unreachable = [](const std::shared_ptr<sb::ServerInfo> &) { return false; };
  {
    ClientRun run(dir, keyring, false, unreachable);
    EXPECT_FALSE(run.secrets.waitForRead(10000));
    auto &sites = run.store->displayedObjects();
    ASSERT_EQ(sites.size(), 3u);
    // The user deletes the first site; a site typed anew is queued too.
    run.store->unRegPushServer(sites[0]);
    sites.erase(sites.begin());
    run.store->save();
    run.store->unregistrations().waitForRuns();
    // The last site moves to another address: the old one is queued as it
    // was (the site form queues a copy of it), with the same password.
    const auto before = std::make_shared<sb::ServerInfo>(*sites[1]);
    sites[1]->serverIP = "10.0.0.8";
    run.store->unRegPushServer(before, sites[1]);
    run.store->save();
    run.store->unregistrations().waitForRuns();
    run.store->unRegPushServer(keyringSite("10.0.0.3", "typed-pw"));
    run.store->unregistrations().waitForRuns();
    EXPECT_EQ(keyring->writes(), writes);
    keyring->failNextReads(0);
  }
  ClientRun next(dir, keyring, true, unreachable);
  const auto queued = next.store->unregistrations().unregServerArray();
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued[0]->serverIP, "10.0.0.1");
  EXPECT_EQ(queued[0]->userPassword, "gone-pw") << "the queued site's stored password was lost";
  EXPECT_EQ(queued[1]->serverIP, "10.0.0.5");
  EXPECT_EQ(queued[1]->userPassword, "moved-pw");
  EXPECT_EQ(queued[2]->userPassword, "typed-pw");
  const auto &sites = next.store->displayedObjects();
  ASSERT_EQ(sites.size(), 2u);
  EXPECT_EQ(sites[0]->userPassword, "kept-pw");
  EXPECT_EQ(sites[1]->serverIP, "10.0.0.8");
  EXPECT_EQ(sites[1]->userPassword, "moved-pw");
  EXPECT_FALSE(keyring->secret(secretNameIn(dir)).contains("parked")) << "the password's way into the queue stayed";
}

}  // namespace
