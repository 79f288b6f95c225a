// Secrets in the desktop's keyring: a Secret Service of the test's own
// (GNOME Keyring on a private session bus, scripts/with-keyring.sh) behind
// QtKeychain. The secret store keeps its entries there and moves a file an
// earlier run without a keyring left; the client started on such a data
// folder lists its sites with their passwords while no file holds them. A
// locked keyring whose unlock prompt fails (no prompter runs on the test's
// bus, as when the user dismisses it) loses no entry.
#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>

#include <functional>
#include <string>
#include <thread>

#include "Classes/App/AppPaths.h"
#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Platform/DesktopKeyring.h"
#include "Classes/Platform/LinuxPlatform.h"
#include "Classes/Platform/SecretStore.h"
#include "Classes/Store/SiteStore.h"
#include "peers/ClientSiteStore.h"
#include "tests/app/keyring/SecretServiceCalls.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace {

QByteArray fileBytes(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The keyring of the test's Secret Service, once that has come up on the bus.
std::shared_ptr<sb::DesktopKeyring> runningKeyring() {
  if (!sb::test::pumpUntil([] { return sb::DesktopKeyring::serviceRunning(); }, 30000)) return nullptr;
  return sb::DesktopKeyring::ifRunning();
}

TEST(DesktopKeyring, KeepsReadsAndRemovesSecretsOfAnyBytes) {
  const auto keyring = runningKeyring();
  ASSERT_NE(keyring, nullptr) << "no Secret Service answers (run under scripts/with-keyring.sh)";
  const QByteArray secret("line one\nline=two\0\xff", 19);
  QByteArray read;
  EXPECT_EQ(keyring->read(QStringLiteral("/no/such/store"), &read), sb::Keyring::Outcome::Missing);
  ASSERT_TRUE(keyring->write(QStringLiteral("/a/store"), secret));
  ASSERT_EQ(keyring->read(QStringLiteral("/a/store"), &read), sb::Keyring::Outcome::Found);
  EXPECT_EQ(read, secret);
  // Another client of the same service sees it too: it is the service's.
  sb::DesktopKeyring other(sb::DesktopKeyring::Settings{});
  EXPECT_EQ(other.read(QStringLiteral("/a/store"), &read), sb::Keyring::Outcome::Found);
  EXPECT_EQ(read, secret);
  ASSERT_TRUE(keyring->write(QStringLiteral("/a/store"), "replaced"));
  EXPECT_EQ(other.read(QStringLiteral("/a/store"), &read), sb::Keyring::Outcome::Found);
  EXPECT_EQ(read, QByteArray("replaced"));
  EXPECT_TRUE(keyring->remove(QStringLiteral("/a/store")));
  EXPECT_EQ(keyring->read(QStringLiteral("/a/store"), &read), sb::Keyring::Outcome::Missing);
  EXPECT_TRUE(keyring->remove(QStringLiteral("/a/store"))) << "nothing to remove is no failure";
}

// A Secret Service that stops answering (the daemon stopped, as a hung
// one): an interrupted call does not go on to its job, whose own wait
// would be QtKeychain's bus time-out and then the keyring's whole wait; it
// returns once the question it had put runs out.
TEST(DesktopKeyring, AnInterruptedCallOnAServiceThatStoppedAnsweringEndsAtItsNextStep) {
  ASSERT_NE(runningKeyring(), nullptr);
  sb::DesktopKeyring::Settings settings;
  settings.searchWaitMs = 1500;
  settings.waitMs = 120000;
  const auto keyring = std::make_shared<sb::DesktopKeyring>(settings);
  SecretServiceCalls service;
  const pid_t daemon = static_cast<pid_t>(service.servicePid());
  ASSERT_GT(daemon, 0);
  struct Resumed {
    pid_t pid;
    ~Resumed() { ::kill(pid, SIGCONT); }
  } resumed{daemon};
  ASSERT_EQ(::kill(daemon, SIGSTOP), 0);

  std::atomic<bool> returned{false};
  bool written = true;
  std::thread call([&] {
    written = keyring->write(QStringLiteral("/a/stalled/store"), "secret");
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  keyring->interrupt(false);
  // One question's wait, with room for a loaded machine; the job's own
  // wait would be far longer (the library's bus time-out is 25 s).
  const bool ended = sb::test::pumpUntil([&] { return returned.load(); }, 15000);
  ::kill(daemon, SIGCONT);
  call.join();
  EXPECT_TRUE(ended) << "the call went on after the interrupt";
  EXPECT_FALSE(written);
  // The service answers again, and so does a call started after the
  // interrupt.
  EXPECT_TRUE(keyring->write(QStringLiteral("/a/stalled/store"), "secret"));
  EXPECT_TRUE(keyring->remove(QStringLiteral("/a/stalled/store")));
}

TEST(SecretStoreInTheKeyring, EntriesStayOutOfTheFileAndStoresOnOnePathShareThem) {
  const auto keyring = runningKeyring();
  ASSERT_NE(keyring, nullptr);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("data/secrets"));
  sb::SecretStore a(path, keyring), b(path, keyring);
  ASSERT_TRUE(a.setValue(QStringLiteral("id"), QStringLiteral("0f8e2a4c-5b6d-4e7f-8a9b-0c1d2e3f4a5b")));
  ASSERT_TRUE(b.replace(QStringLiteral("Sites/"), {{QStringLiteral("Sites/one"), QStringLiteral("p=w\n1")}}));
  EXPECT_EQ(a.value(QStringLiteral("Sites/one")), QStringLiteral("p=w\n1"));
  EXPECT_EQ(b.value(QStringLiteral("id")), QStringLiteral("0f8e2a4c-5b6d-4e7f-8a9b-0c1d2e3f4a5b"));
  EXPECT_FALSE(QFileInfo::exists(path)) << "a secret reached the file";
  // Another data folder is another store.
  EXPECT_TRUE(sb::SecretStore(dir.filePath(QStringLiteral("other/secrets")), keyring).value("id").isEmpty());
  // The file-only store on the same path sees none of it.
  EXPECT_TRUE(sb::SecretStore(path).value(QStringLiteral("id")).isEmpty());

  // Written by the stores' own thread.
  QByteArray held;
  EXPECT_TRUE(sb::test::pumpUntil([&] {
    return keyring->read(QFileInfo(path).absoluteFilePath(), &held) == sb::Keyring::Outcome::Found &&
           held.contains("0f8e2a4c") && held.contains("Sites");
  }));

  // The last entry gone, the keyring holds nothing for the store.
  ASSERT_TRUE(a.remove(QStringLiteral("id")));
  ASSERT_TRUE(b.replace(QStringLiteral("Sites/"), {}));
  QByteArray left;
  EXPECT_TRUE(sb::test::pumpUntil(
      [&] { return keyring->read(QFileInfo(path).absoluteFilePath(), &left) == sb::Keyring::Outcome::Missing; }));
}

TEST(SecretStoreInTheKeyring, AFileLeftByARunWithoutTheKeyringMovesInAndGoes) {
  const auto keyring = runningKeyring();
  ASSERT_NE(keyring, nullptr);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("secrets"));
  // The keyring's entries of an earlier run with it, then a run without it
  // (a headless session) that changed one and added one.
  ASSERT_TRUE(sb::SecretStore(path, keyring).replace(QString(), {{"kept", "k"}, {"changed", "old"}}));
  {
    sb::SecretStore file(path);
    ASSERT_TRUE(file.setValue(QStringLiteral("changed"), QStringLiteral("new")));
    ASSERT_TRUE(file.setValue(QStringLiteral("added"), QStringLiteral("a")));
  }
  ASSERT_TRUE(QFileInfo::exists(path));

  sb::SecretStore store(path, keyring);
  ASSERT_TRUE(store.waitForRead(30000));
  EXPECT_EQ(store.values(QString()), (QMap<QString, QString>{{"kept", "k"}, {"changed", "new"}, {"added", "a"}}));
  EXPECT_TRUE(sb::test::pumpUntil([&] { return !QFileInfo::exists(path); }))
      << "the file stayed after its entries moved";
  // Held by the keyring alone now.
  EXPECT_EQ(sb::SecretStore(path, keyring).value(QStringLiteral("added")), QStringLiteral("a"));
  EXPECT_TRUE(sb::SecretStore(path).value(QStringLiteral("added")).isEmpty());
}

TEST(KeyringThroughTheShell, AnEarlierRunsSecretsMoveIntoTheKeyringAndTheListsStayAsTheyWere) {
  const auto keyring = runningKeyring();
  ASSERT_NE(keyring, nullptr);
  QTemporaryDir folder;
  const QString data = folder.filePath(QStringLiteral("data"));
  const QString secretsFile = sb::AppPaths::secretsFile(data);
  QString identifier;
  {
    // A run without a keyring: a site, the account and the device identifier.
    Peers::ClientSiteStore earlier(data);
    auto site = std::make_shared<sb::ServerInfo>();
    site->serverName = QStringLiteral("Depot");
    site->serverIP = QStringLiteral("127.0.0.1");
    site->serverPort = QStringLiteral("80");
    site->userName = QStringLiteral("admin");
    site->userPassword = QStringLiteral("s3cret&more");
    earlier.store.displayedObjects() = {site};
    ASSERT_TRUE(earlier.store.save());
    earlier.store.addObject(std::make_shared<sb::Basicinfo>(
        sb::Basicinfo{QStringLiteral("ann@example.com"), QStringLiteral("acc0unt"), true}));
    identifier = sb::LinuxPlatform(secretsFile).deviceIdentifier();
  }
  ASSERT_TRUE(fileBytes(secretsFile).contains("s3cret"));
  const QString documents = sb::AppPaths::documentsFolder(data);
  const QByteArray sitesBefore = fileBytes(QDir(documents).filePath(sb::SiteStore::kServerList));
  const QByteArray accountBefore = fileBytes(QDir(documents).filePath(sb::SiteStore::kBasicInfo));
  ASSERT_FALSE(sitesBefore.contains("s3cret"));

  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "the first start with the keyring" : "the next start");
    sb::LiveViewAppDelegate::Options options;
    options.dataFolder = data;
    options.keyring = keyring;
    auto app = std::make_unique<sb::LiveViewAppDelegate>(options);
    ASSERT_TRUE(app->didFinishLaunching());
    ASSERT_TRUE(sb::test::showAndWait(app->window()));
    sb::SiteStore &store = app->favoriteSiteController()->store();
    ASSERT_EQ(store.displayedObjects().size(), 1u);
    // The keyring is read on a thread of its own: the passwords follow.
    ASSERT_TRUE(sb::test::pumpUntil([&] { return !store.displayedObjects().front()->userPassword.isEmpty(); }));
    EXPECT_EQ(store.displayedObjects().front()->userPassword, QStringLiteral("s3cret&more"));
    EXPECT_EQ(store.displayedBsicinfo().front()->password, QStringLiteral("acc0unt"));
    EXPECT_TRUE(sb::test::pumpUntil([&] { return !QFileInfo::exists(secretsFile); }))
        << "the secrets file is still there";
    EXPECT_EQ(sb::LinuxPlatform(secretsFile, keyring).deviceIdentifier(), identifier);
    ASSERT_TRUE(app->favoriteSiteController()->save());
    app.reset();
    // Nothing else changes in the stored files.
    EXPECT_EQ(fileBytes(QDir(documents).filePath(sb::SiteStore::kServerList)), sitesBefore);
    EXPECT_EQ(fileBytes(QDir(documents).filePath(sb::SiteStore::kBasicInfo)), accountBefore);
    EXPECT_FALSE(QFileInfo::exists(secretsFile));
  }
  QByteArray held;
  ASSERT_EQ(keyring->read(QFileInfo(secretsFile).absoluteFilePath(), &held), sb::Keyring::Outcome::Found);
  EXPECT_TRUE(held.contains("s3cret")) << "the site's password is not in the keyring";
  EXPECT_TRUE(held.contains(identifier.toLatin1()));
}

TEST(KeyringThroughTheShell, ALockedKeyringWhoseUnlockFailsLosesNoEntryAndTakesTheRunsChangesOnceOpen) {
  const auto keyring = runningKeyring();
  ASSERT_NE(keyring, nullptr);
  QTemporaryDir folder;
  const QString data = folder.filePath(QStringLiteral("data"));
  const QString secretsFile = sb::AppPaths::secretsFile(data);
  const QString name = QFileInfo(secretsFile).absoluteFilePath();
  const auto makeClient = [&] {
    sb::LiveViewAppDelegate::Options options;
    options.dataFolder = data;
    options.keyring = keyring;
    auto app = std::make_unique<sb::LiveViewAppDelegate>(options);
    app->didFinishLaunching();
    return app;
  };
  const auto held = [&] {
    QByteArray text;
    return keyring->read(name, &text) == sb::Keyring::Outcome::Found ? text : QByteArray();
  };

  // Run 1: a site with its password, the account, the device identifier and
  // the push token, all in the keyring's one secret.
  QString identifier;
  {
    auto app = makeClient();
    sb::SiteStore &store = app->favoriteSiteController()->store();
    ASSERT_TRUE(sb::test::pumpUntil([&] { return !store.secretsPending(); }, 30000));
    store.addObject(keyringSite(QStringLiteral("Depot"), QStringLiteral("10.0.0.1"), QStringLiteral("depot-pw")));
    store.addObject(std::make_shared<sb::Basicinfo>(
        sb::Basicinfo{QStringLiteral("ann@example.com"), QStringLiteral("acc0unt"), true}));
    identifier = sb::LinuxPlatform(secretsFile, keyring).deviceIdentifier();
    ASSERT_FALSE(identifier.isEmpty());
    ASSERT_TRUE(sb::test::pumpUntil(
        [&] {
          const QByteArray text = held();
          return text.contains("depot-pw") && text.contains("acc0unt") && text.contains(identifier.toLatin1()) &&
                 text.contains("pushToken");
        },
        30000));
  }
  const auto storedValue = [&](const QString &key) {
    sb::SecretStore secrets(secretsFile, keyring);
    secrets.waitForRead(30000);
    return secrets.value(key);
  };
  const QString token = storedValue(QStringLiteral("pushToken"));
  ASSERT_FALSE(token.isEmpty());

  SecretServiceCalls service;
  ASSERT_TRUE(service.lock());

  // Run 2 on the locked keyring: its read asks to unlock, the prompt fails
  // and the keyring library answers "not found".
  {
    auto app = makeClient();
    ASSERT_TRUE(sb::test::showAndWait(app->window()));
    sb::SiteStore &store = app->favoriteSiteController()->store();
    auto *note = app->window()->findChild<QLabel *>(QStringLiteral("secretsNote"));
    ASSERT_NE(note, nullptr);
    ASSERT_TRUE(sb::test::pumpUntil([&] { return note->isVisible(); }, 30000))
        << "a locked keyring was taken for an empty one";
    EXPECT_TRUE(note->text().contains(QStringLiteral("did not give the saved passwords")));
    ASSERT_EQ(store.displayedObjects().size(), 1u);
    EXPECT_TRUE(store.displayedObjects().front()->userPassword.isEmpty());
    // The push token was asked for at start; now a site save and a device
    // identifier of the run's own.
    store.addObject(keyringSite(QStringLiteral("Annex"), QStringLiteral("10.0.0.2"), QStringLiteral("annex-pw")));
    const QString runIdentifier = sb::LinuxPlatform(secretsFile, keyring).deviceIdentifier();
    EXPECT_NE(runIdentifier, identifier);
    sb::test::pumpUntil([] { return false; }, 500);

    // The user unlocks the keyring; the next change asks it again.
    ASSERT_TRUE(service.unlock());
    store.displayedObjects().back()->serverName = QStringLiteral("Annex 2");
    store.save();
    ASSERT_TRUE(sb::test::pumpUntil([&] { return !store.displayedObjects().front()->userPassword.isEmpty(); }, 30000))
        << "the stored passwords never came back";
    EXPECT_EQ(store.displayedObjects()[0]->userPassword, QStringLiteral("depot-pw"));
    EXPECT_EQ(store.displayedObjects()[1]->userPassword, QStringLiteral("annex-pw"));
    EXPECT_EQ(store.displayedBsicinfo().front()->password, QStringLiteral("acc0unt"));
    EXPECT_TRUE(sb::test::pumpUntil([&] { return held().contains("annex-pw"); }, 30000));
    EXPECT_FALSE(note->isVisible());
  }
  // Every stored entry is there, with the run's changes.
  const QByteArray after = held();
  EXPECT_TRUE(after.contains("depot-pw"));
  EXPECT_TRUE(after.contains("acc0unt"));
  EXPECT_TRUE(after.contains("annex-pw"));
  EXPECT_TRUE(after.contains(identifier.toLatin1())) << "the device identifier changed";
  EXPECT_EQ(storedValue(QStringLiteral("pushToken")), token) << "the push token changed";
}

}  // namespace
