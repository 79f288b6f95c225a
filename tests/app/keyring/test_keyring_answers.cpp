// The client over a keyring whose answers the test scripts at the keyring
// layer's own interface: a keyring that fails its read at start (a locked
// collection whose unlock prompt was dismissed) loses no stored password and
// no site added meanwhile; one that refuses everything leaves no password on
// disk; one that holds its answers never holds up the window's thread.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "Classes/App/AppPaths.h"
#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Platform/SecretStore.h"
#include "Classes/Store/SiteStore.h"
#include "Classes/UIKit/AlertController.h"
#include "peers/ClientSiteStore.h"
#include "tests/support/ScriptedKeyring.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace {

using sb::test::ScriptedKeyring;

QByteArray bytesOf(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::shared_ptr<sb::ServerInfo> site(const QString &name, const QString &password) {
  auto record = std::make_shared<sb::ServerInfo>();
  record->serverName = name;
  record->serverIP = QStringLiteral("10.0.0.") + QString::number(name.size());
  record->serverPort = QStringLiteral("80");
  record->userName = QStringLiteral("admin");
  record->userPassword = password;
  return record;
}

// What an earlier run with the keyring left: the lists in the data folder,
// the passwords in the keyring alone.
void storeEarlierRun(const QString &data, ScriptedKeyring &keyring,
                     const std::vector<std::shared_ptr<sb::ServerInfo>> &sites) {
  {
    Peers::ClientSiteStore earlier(data);
    earlier.store.displayedObjects() = sites;
    ASSERT_TRUE(earlier.store.save());
    earlier.store.addObject(std::make_shared<sb::Basicinfo>(
        sb::Basicinfo{QStringLiteral("ann@example.com"), QStringLiteral("acc0unt"), true}));
  }
  const QString file = sb::AppPaths::secretsFile(data);
  keyring.put(QFileInfo(file).absoluteFilePath(), bytesOf(file));
  ASSERT_TRUE(QFile::remove(file));
}

struct Client {
  std::unique_ptr<sb::LiveViewAppDelegate> app;

  Client(const QString &data, std::shared_ptr<sb::Keyring> keyring) {
    sb::LiveViewAppDelegate::Options options;
    options.dataFolder = data;
    options.keyring = std::move(keyring);
    app = std::make_unique<sb::LiveViewAppDelegate>(options);
    app->didFinishLaunching();
  }
  sb::SiteStore &store() { return app->favoriteSiteController()->store(); }
  QLabel *note() { return app->window()->findChild<QLabel *>(QStringLiteral("secretsNote")); }
  bool told(const QString &words) {
    const auto alerts = app->window()->findChildren<sb::AlertController *>();
    for (const auto *alert : alerts)
      if (alert->message().contains(words)) return true;
    return false;
  }
};

// Every file under `folder` that holds `text`.
QStringList filesHolding(const QString &folder, const QByteArray &text) {
  QStringList found;
  QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    if (bytesOf(path).contains(text)) found << path;
  }
  return found;
}

TEST(KeyringAnswersThroughTheShell, AReadThatFailsAtStartLosesNoPasswordAndNoSiteAddedMeanwhile) {
  QTemporaryDir folder;
  const QString data = folder.filePath(QStringLiteral("data"));
  auto keyring = std::make_shared<ScriptedKeyring>();
  storeEarlierRun(data, *keyring, {site("Depot", "depot-pw"), site("Gate", "gate-pw")});
  const QString name = QFileInfo(sb::AppPaths::secretsFile(data)).absoluteFilePath();
  const QByteArray stored = keyring->secret(name);
  ASSERT_TRUE(stored.contains("depot-pw"));

  // The read at start fails, and so do the tries of the first saves.
  keyring->failNextReads(1000);
  {
    Client client(data, keyring);
    ASSERT_TRUE(sb::test::showAndWait(client.app->window()));
    ASSERT_TRUE(sb::test::pumpUntil([&] { return !client.store().secretsPending(); }));
    sb::SiteStore &store = client.store();
    ASSERT_EQ(store.displayedObjects().size(), 2u);
    EXPECT_TRUE(store.displayedObjects().front()->userPassword.isEmpty());
    // The user is told, in the window.
    ASSERT_TRUE(sb::test::pumpUntil([&] { return client.note() && client.note()->isVisible(); }));
    EXPECT_TRUE(client.note()->text().contains(QStringLiteral("keyring")));
    EXPECT_TRUE(client.told(QStringLiteral("did not give the saved passwords")));

    // Saves while the keyring does not answer write the site list, never
    // the secrets: a site added now is listed at the next start.
    store.addObject(site("Annex", "annex-pw"));
    EXPECT_FALSE(store.save()) << "a save without its secrets told as done";
    ASSERT_TRUE(sb::test::pumpUntil([&] { return keyring->reads() >= 2; })) << "a save did not ask again";
    sb::test::pumpEvents();
    EXPECT_EQ(keyring->writes(), 0);
    EXPECT_EQ(keyring->secret(name), stored) << "the stored passwords were written over";
    const QString sitesFile =
        QDir(sb::AppPaths::documentsFolder(data)).filePath(QString::fromLatin1(sb::SiteStore::kServerList));
    EXPECT_TRUE(bytesOf(sitesFile).contains("Annex"));

    // The keyring answers the next try: the stored passwords come back to
    // their sites and the new one joins them.
    keyring->failNextReads(0);
    store.displayedObjects().back()->serverName = QStringLiteral("Annex 2");
    store.save();
    ASSERT_TRUE(sb::test::pumpUntil([&] { return !store.displayedObjects().front()->userPassword.isEmpty(); }));
    EXPECT_EQ(store.displayedObjects()[0]->userPassword, QStringLiteral("depot-pw"));
    EXPECT_EQ(store.displayedObjects()[1]->userPassword, QStringLiteral("gate-pw"));
    EXPECT_EQ(store.displayedObjects()[2]->userPassword, QStringLiteral("annex-pw"));
    EXPECT_EQ(store.displayedBsicinfo().front()->password, QStringLiteral("acc0unt"));
    EXPECT_TRUE(keyring->waitForSecret(name, [](const QByteArray &held) { return held.contains("annex-pw"); }));
  }
  // The next start lists every site with its password.
  Client next(data, keyring);
  ASSERT_TRUE(sb::test::pumpUntil([&] {
    return next.store().displayedObjects().size() == 3 && !next.store().displayedObjects()[2]->userPassword.isEmpty();
  }));
  EXPECT_EQ(next.store().displayedObjects()[0]->userPassword, QStringLiteral("depot-pw"));
  EXPECT_EQ(next.store().displayedObjects()[2]->userPassword, QStringLiteral("annex-pw"));
  EXPECT_EQ(next.store().displayedBsicinfo().front()->password, QStringLiteral("acc0unt"));
  EXPECT_FALSE(QFileInfo::exists(sb::AppPaths::secretsFile(data)));
}

TEST(KeyringAnswersThroughTheShell, AKeyringThatNeverAnswersKeepsTheStoredPasswordsForTheNextRun) {
  QTemporaryDir folder;
  const QString data = folder.filePath(QStringLiteral("data"));
  auto keyring = std::make_shared<ScriptedKeyring>();
  storeEarlierRun(data, *keyring, {site("Depot", "depot-pw")});
  const QString name = QFileInfo(sb::AppPaths::secretsFile(data)).absoluteFilePath();
  const QByteArray stored = keyring->secret(name);
  keyring->failNextReads(1000);
  {
    Client client(data, keyring);
    ASSERT_TRUE(sb::test::pumpUntil([&] { return !client.store().secretsPending(); }));
    client.store().addObject(site("Annex", "annex-pw"));
    // The client's end saves once more.
    client.app->applicationWillTerminate();
  }
  EXPECT_EQ(keyring->writes(), 0);
  EXPECT_EQ(keyring->secret(name), stored);
  keyring->failNextReads(0);
  Client next(data, keyring);
  ASSERT_TRUE(sb::test::pumpUntil([&] { return !next.store().secretsPending(); }));
  ASSERT_EQ(next.store().displayedObjects().size(), 2u) << "the site added meanwhile is lost";
  EXPECT_EQ(next.store().displayedObjects()[0]->userPassword, QStringLiteral("depot-pw"));
  EXPECT_EQ(next.store().displayedObjects()[1]->serverName, QStringLiteral("Annex"));
}

TEST(KeyringAnswersThroughTheShell, AKeyringThatRefusesLeavesNoPasswordOnDisk) {
  QTemporaryDir folder;
  const QString data = folder.filePath(QStringLiteral("data"));
  auto keyring = std::make_shared<ScriptedKeyring>();
  keyring->setRefusing(true);
  {
    Client client(data, keyring);
    ASSERT_TRUE(sb::test::showAndWait(client.app->window()));
    ASSERT_TRUE(sb::test::pumpUntil([&] { return client.note() && client.note()->isVisible(); }));
    client.store().addObject(site("Depot", "depot-pw"));
    client.store().addObject(std::make_shared<sb::Basicinfo>(
        sb::Basicinfo{QStringLiteral("ann@example.com"), QStringLiteral("acc0unt"), true}));
    // The run keeps them.
    EXPECT_EQ(client.store().displayedObjects().front()->userPassword, QStringLiteral("depot-pw"));
    client.app->applicationWillTerminate();
  }
  EXPECT_EQ(filesHolding(data, "depot-pw"), QStringList());
  EXPECT_EQ(filesHolding(data, "acc0unt"), QStringList());
  EXPECT_FALSE(QFileInfo::exists(sb::AppPaths::secretsFile(data)));
  // The site itself is kept.
  Client next(data, nullptr);
  ASSERT_EQ(next.store().displayedObjects().size(), 1u);
  EXPECT_EQ(next.store().displayedObjects().front()->serverName, QStringLiteral("Depot"));
}

TEST(KeyringAnswersThroughTheShell, TheWindowsThreadNeverWaitsWhileTheKeyringHoldsItsAnswers) {
  QTemporaryDir folder;
  const QString data = folder.filePath(QStringLiteral("data"));
  auto keyring = std::make_shared<ScriptedKeyring>();
  storeEarlierRun(data, *keyring, {site("Depot", "depot-pw")});
  // Slow to answer, not waiting for the user: the end's dismissal of
  // prompts leaves these calls be.
  keyring->hold(ScriptedKeyring::Held::Slow);
  Client client(data, keyring);
  ASSERT_TRUE(sb::test::showAndWait(client.app->window()));
  // The start did not wait for the read: it is still held.
  ASSERT_TRUE(keyring->waitForWaiting(1));
  sb::SiteStore &store = client.store();
  EXPECT_TRUE(store.secretsPending());

  // A main-thread timer's ticks while the user adds sites, saves and the
  // client ends its run, with every keyring call held.
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0, worst = 0;
  QTimer tick;
  tick.setInterval(20);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    worst = std::max(worst, now - last - tick.interval());
    last = now;
  });
  tick.start();
  last = clock.elapsed();
  for (int i = 0; i < 5; ++i) {
    store.addObject(site(QStringLiteral("Site ") + QString::number(i), QStringLiteral("pw-") + QString::number(i)));
    sb::test::pumpEvents();
  }
  client.app->applicationWillTerminate();
  sb::test::pumpUntil([&] { return clock.elapsed() > 500; }, 2000);
  tick.stop();
  EXPECT_LT(worst, 250) << "the window's thread waited " << worst << " ms";
  EXPECT_GE(keyring->waiting(), 1);

  // Released, the read's passwords reach the sites and every change is
  // written.
  keyring->release();
  ASSERT_TRUE(sb::test::pumpUntil([&] { return !store.displayedObjects().front()->userPassword.isEmpty(); }));
  EXPECT_EQ(store.displayedObjects().front()->userPassword, QStringLiteral("depot-pw"));
  const QString name = QFileInfo(sb::AppPaths::secretsFile(data)).absoluteFilePath();
  EXPECT_TRUE(keyring->waitForSecret(name, [](const QByteArray &held) {
    return held.contains("depot-pw") && held.contains("pw-4") && held.contains("pw-0");
  }));
}

}  // namespace
