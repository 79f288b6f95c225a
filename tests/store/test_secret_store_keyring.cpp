// The secret store over a keyring whose answers the test scripts: a read
// that fails leaves every stored entry as it was, a keyring that refuses
// leaves nothing in a file, a file an earlier run left is overwritten before
// it goes, and no caller waits while the keyring holds its answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <future>
#include <memory>

#include "Classes/Platform/SecretStore.h"
#include "StoreTestSupport.h"
#include "tests/support/ScriptedKeyring.h"

namespace {

using sb::SecretStore;
using sb::test::ScriptedKeyring;

QByteArray entriesText(const QMap<QString, QString> &entries) {
  QByteArray text;
  for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
    text += QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value()) + '\n';
  return text;
}

QString nameOf(const QString &path) { return QFileInfo(path).absoluteFilePath(); }

TEST(SecretStoreOverAKeyring, AReadThatFailsWritesNothingAndTheRunsChangesJoinTheEntriesOnceItAnswers) {
  QTemporaryDir dir;
  const QString path = dir.filePath("secrets");
  auto keyring = std::make_shared<ScriptedKeyring>();
  const QMap<QString, QString> stored{{"Sites/one", "pw1"}, {"Sites/two", "pw2"}, {"id", "device"}};
  keyring->put(nameOf(path), entriesText(stored));
  keyring->failNextReads(2);

  SecretStore store(path, keyring);
  EXPECT_FALSE(store.waitForRead(10000));
  EXPECT_EQ(store.status(), SecretStore::Status::Unreadable);
  EXPECT_TRUE(store.value("Sites/one").isEmpty()) << "entries the keyring did not give";
  // A change is the run's own: kept, nothing written, and the keyring is
  // not asked again by itself; asked, it fails again here.
  ASSERT_TRUE(store.setValue("Accounts/a", "acc"));
  EXPECT_EQ(store.value("Accounts/a"), "acc");
  EXPECT_EQ(keyring->reads(), 1);
  store.readAgain();
  ASSERT_TRUE(storetest::waitUntil([&] { return keyring->reads() >= 2; }));
  ASSERT_TRUE(storetest::waitUntil([&] { return store.status() == SecretStore::Status::Unreadable; }));
  EXPECT_EQ(keyring->writes(), 0);
  EXPECT_EQ(keyring->secret(nameOf(path)), entriesText(stored));

  // The keyring answers the next try: the stored entries come, the run's
  // change goes over them, and all of it is written.
  ASSERT_TRUE(store.setValue("Accounts/b", "acc2"));
  store.readAgain();
  QMap<QString, QString> all = stored;
  all.insert("Accounts/a", "acc");
  all.insert("Accounts/b", "acc2");
  EXPECT_TRUE(keyring->waitForSecret(nameOf(path), [&](const QByteArray &held) { return held == entriesText(all); }));
  EXPECT_EQ(store.status(), SecretStore::Status::Kept);
  EXPECT_EQ(store.values(QString()), all);
  EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(SecretStoreOverAKeyring, AKeyringThatRefusesKeepsTheEntriesInMemoryAndNothingOnDisk) {
  QTemporaryDir dir;
  const QString path = dir.filePath("data/secrets");
  auto keyring = std::make_shared<ScriptedKeyring>();
  keyring->setRefusing(true);
  {
    SecretStore store(path, keyring);
    EXPECT_FALSE(store.waitForRead(10000));
    ASSERT_TRUE(store.replace("Sites/", {{"Sites/one", "s3cret"}}));
    ASSERT_TRUE(store.setValue("id", "device"));
    EXPECT_EQ(store.value("Sites/one"), "s3cret") << "the run keeps what it was given";
    // Another store of the process on the path shares them.
    EXPECT_EQ(SecretStore(path, keyring).value("id"), "device");
  }
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(path).absolutePath())) << "no folder, let alone a file, was made";
  EXPECT_TRUE(keyring->secret(nameOf(path)).isEmpty());
}

TEST(SecretStoreOverAKeyring, AFileAnEarlierRunLeftMovesInAndIsOverwrittenBeforeItGoes) {
  QTemporaryDir dir;
  const QString path = dir.filePath("secrets");
  ASSERT_TRUE(SecretStore(path).setValue("Sites/one", "from-the-file"));
  // A second name for the file's blocks shows what is left in them.
  const QString link = dir.filePath("secrets.link");
  ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
  const qint64 size = QFileInfo(link).size();
  ASSERT_GT(size, 0);
  auto keyring = std::make_shared<ScriptedKeyring>();
  keyring->put(nameOf(path), entriesText({{"id", "device"}}));

  SecretStore store(path, keyring);
  ASSERT_TRUE(store.waitForRead(10000));
  EXPECT_EQ(store.values(QString()), (QMap<QString, QString>{{"Sites/one", "from-the-file"}, {"id", "device"}}));
  ASSERT_TRUE(storetest::waitUntil([&] { return !QFileInfo::exists(path); }));
  EXPECT_TRUE(keyring->secret(nameOf(path)).contains("from-the-file"));
  EXPECT_EQ(storetest::readBytes(link), QByteArray(int(size), '\0')) << "the file went with its secrets in it";
}

TEST(SecretStoreOverAKeyring, NoCallerWaitsWhileTheKeyringHoldsItsAnswersAndTheLastChangeIsWhatStays) {
  QTemporaryDir dir;
  const QString path = dir.filePath("secrets");
  auto keyring = std::make_shared<ScriptedKeyring>();
  keyring->put(nameOf(path), entriesText({{"kept", "k"}}));
  keyring->hold();
  auto store = std::make_unique<SecretStore>(path, keyring);
  ASSERT_TRUE(keyring->waitForWaiting(1));
  EXPECT_EQ(store->status(), SecretStore::Status::Reading);
  // Every call returns while the keyring's read is held.
  auto calls = std::async(std::launch::async, [&] {
    for (int i = 0; i < 50; ++i) {
      store->setValue("count", QString::number(i));
      store->replace("Sites/", {{"Sites/one", QString::number(i)}});
      store->value("kept");
    }
  });
  ASSERT_EQ(calls.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "a call waited for the keyring";
  EXPECT_FALSE(store->entriesRead());
  keyring->release();
  const QByteArray last = entriesText({{"Sites/one", "49"}, {"count", "49"}, {"kept", "k"}});
  EXPECT_TRUE(keyring->waitForSecret(nameOf(path), [&](const QByteArray &held) { return held == last; }));
  EXPECT_LE(keyring->writes(), 2) << "the changes were written one by one";
  store.reset();
  EXPECT_EQ(keyring->secret(nameOf(path)), last);
}

TEST(SecretStoreOverAKeyring, TheLastStoreOfAPathWritesWhatWasChangedBeforeItEnds) {
  QTemporaryDir dir;
  const QString path = dir.filePath("secrets");
  auto keyring = std::make_shared<ScriptedKeyring>();
  {
    SecretStore store(path, keyring);
    ASSERT_TRUE(store.waitForRead(10000));
    keyring->hold();
    ASSERT_TRUE(store.setValue("a", "1"));
    ASSERT_TRUE(keyring->waitForWaiting(1));
    ASSERT_TRUE(store.setValue("b", "2"));
    keyring->release();
  }
  EXPECT_EQ(keyring->secret(nameOf(path)), entriesText({{"a", "1"}, {"b", "2"}}));
}

TEST(SecretStoreOverAKeyring, AWriteTheKeyringRefusesIsToldAndTriedAgainWithTheNextChange) {
  QTemporaryDir dir;
  const QString path = dir.filePath("secrets");
  auto keyring = std::make_shared<ScriptedKeyring>();
  SecretStore store(path, keyring);
  ASSERT_TRUE(store.waitForRead(10000));
  keyring->setRefusing(true);
  ASSERT_TRUE(store.setValue("a", "1"));
  ASSERT_TRUE(storetest::waitUntil([&] { return store.status() == SecretStore::Status::Unwritten; }));
  EXPECT_EQ(store.value("a"), "1") << "the run keeps it";
  keyring->setRefusing(false);
  ASSERT_TRUE(store.setValue("b", "2"));
  EXPECT_TRUE(keyring->waitForSecret(nameOf(path), [](const QByteArray &held) {
    return held == entriesText({{"a", "1"}, {"b", "2"}});
  }));
  ASSERT_TRUE(storetest::waitUntil([&] { return store.status() == SecretStore::Status::Kept; }));
  EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(SecretStoreOverAKeyring, TheEndWaitsForAKeyringThatHoldsItsAnswersOnlyUpToItsBoundAndLeavesNoThread) {
  // A keyring slow to answer is waited for up to the bound; one waiting
  // for the user (a prompt) is not waited for at all: the prompt goes.
  // A slow first read with changes waiting makes no second try past the
  // bound.
  struct Case {
    const char *name;
    ScriptedKeyring::Held held;
    int boundMs;
    bool duringTheRead;
  };
  const Case cases[] = {{"a slow write", ScriptedKeyring::Held::Slow, 200, false},
                        {"a slow first read", ScriptedKeyring::Held::Slow, 200, true},
                        {"a prompt nobody answers", ScriptedKeyring::Held::Prompt, 60000, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString path = dir.filePath("secrets");
    auto keyring = std::make_shared<ScriptedKeyring>();
    if (c.duringTheRead) keyring->hold(c.held);
    auto store = std::make_unique<SecretStore>(path, keyring, c.boundMs);
    if (!c.duringTheRead) {
      ASSERT_TRUE(store->waitForRead(10000));
      keyring->hold(c.held);
    }
    ASSERT_TRUE(store->setValue("a", "1"));
    ASSERT_TRUE(keyring->waitForWaiting(1));
    QElapsedTimer clock;
    clock.start();
    auto ending = std::async(std::launch::async, [&] { store.reset(); });
    const bool ended = ending.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the end waited for the keyring";
    if (ended) {
      EXPECT_LT(clock.elapsed(), 5000);
    }
    // The call was interrupted and the thread has ended: nothing but the
    // test holds the keyring, and a later answer writes nothing.
    EXPECT_EQ(keyring.use_count(), 1) << "the store's thread outlived the store";
    EXPECT_EQ(keyring->waiting(), 0);
    keyring->release();
    ending.wait();
    EXPECT_TRUE(keyring->secret(nameOf(path)).isEmpty());
  }
}

TEST(SecretStoreOverAKeyring, ADismissedPromptComesBackOnlyWhenAskedForOncePerAsk) {
  QTemporaryDir dir;
  const QString path = dir.filePath("secrets");
  auto keyring = std::make_shared<ScriptedKeyring>();
  keyring->put(nameOf(path), entriesText({{"kept", "k"}}));
  keyring->setLocked(true);
  auto store = std::make_unique<SecretStore>(path, keyring);
  EXPECT_FALSE(store->waitForRead(10000));
  EXPECT_EQ(keyring->prompts(), 1);
  // Changes that no user asked for (a device identifier, a token, an
  // unregistration that ended) raise no prompt.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(store->setValue("id", QString::number(i)));
  ASSERT_TRUE(store->replace("Queue/", {{"Queue/a", "q"}}));
  EXPECT_EQ(keyring->reads(), 1);
  // The user saves: one prompt. Saves (a change, then an ask) made while
  // it is up are answered by it, whichever thread runs first.
  keyring->hold();
  store->readAgain();
  ASSERT_TRUE(keyring->waitForWaiting(1));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(store->replace("Sites/", {{"Sites/one", "typed"}}));
    store->readAgain();
  }
  keyring->release();
  // The end joins the store's thread: every read it would make is made.
  store.reset();
  EXPECT_EQ(keyring->prompts(), 2) << "a dismissed prompt came back by itself";
  EXPECT_EQ(keyring->reads(), 2);
  EXPECT_EQ(keyring->secret(nameOf(path)), entriesText({{"kept", "k"}})) << "the stored entries changed";

  // Unlocked, the next ask brings the entries and lays the changes over.
  keyring->setLocked(false);
  keyring->failNextReads(1);
  SecretStore next(path, keyring);
  EXPECT_FALSE(next.waitForRead(10000));
  ASSERT_TRUE(next.setValue("typed", "t"));
  next.readAgain();
  EXPECT_TRUE(keyring->waitForSecret(nameOf(path), [](const QByteArray &held) {
    return held == entriesText({{"kept", "k"}, {"typed", "t"}});
  }));
}

TEST(SecretStoreOverAKeyring, TheEndRaisesNoPromptOverAKeyringStillLockedAndWritesOneOpenedMeanwhile) {
  for (const bool openedMeanwhile : {false, true}) {
    SCOPED_TRACE(openedMeanwhile ? "unlocked elsewhere meanwhile" : "still locked");
    QTemporaryDir dir;
    const QString path = dir.filePath("secrets");
    auto keyring = std::make_shared<ScriptedKeyring>();
    keyring->put(nameOf(path), entriesText({{"kept", "k"}}));
    keyring->setLocked(true);
    {
      SecretStore store(path, keyring);
      EXPECT_FALSE(store.waitForRead(10000));
      ASSERT_TRUE(store.setValue("typed", "t"));
      // The client ends: its save asks again, after the window has gone.
      store.endPrompts();
      store.readAgain();
      if (openedMeanwhile) keyring->setLocked(false);
    }
    EXPECT_EQ(keyring->prompts(), 1) << "a prompt was raised at the end";
    EXPECT_EQ(keyring->secret(nameOf(path)),
              openedMeanwhile ? entriesText({{"kept", "k"}, {"typed", "t"}}) : entriesText({{"kept", "k"}}));
    EXPECT_EQ(keyring.use_count(), 1);
  }
}

// The client's end gives the keyring its last write while every store of
// the path is still there (the data folder then goes to a later client):
// past its bound, the write under way may still land, but nothing changed
// afterwards, by any store of the path, is written any more.
TEST(SecretStoreOverAKeyring, PastTheEndsLastWriteNoStoreOfThePathWritesAgain) {
  QTemporaryDir dir;
  const QString path = dir.filePath("secrets");
  auto keyring = std::make_shared<ScriptedKeyring>();
  SecretStore store(path, keyring, 200);
  SecretStore other(path, keyring);
  ASSERT_TRUE(store.waitForRead(10000));
  keyring->hold();
  ASSERT_TRUE(store.setValue("a", "1"));
  ASSERT_TRUE(keyring->waitForWaiting(1));
  QElapsedTimer clock;
  clock.start();
  store.finishWrites();
  EXPECT_LT(clock.elapsed(), 5000) << "the end waited for the keyring";
  ASSERT_TRUE(other.setValue("b", "2"));
  EXPECT_EQ(other.value("b"), "2") << "a change after the end is kept for the run";
  // Past the bound the write under way was interrupted and the thread
  // joined: nothing of this process writes the path any more (a write it
  // made would follow the release at once).
  keyring->release();
  EXPECT_FALSE(keyring->waitForSecret(
      nameOf(path), [](const QByteArray &held) { return held.contains("b=2"); }, 1000))
      << "a change after the end's bound was written";
  EXPECT_EQ(keyring->writes(), 0) << "the write the bound interrupted went on";
}

TEST(SecretStoreOverAKeyring, CallersWaitingForTheFirstReadReturnOnceTheClientEnds) {
  QTemporaryDir dir;
  const QString path = dir.filePath("secrets");
  auto keyring = std::make_shared<ScriptedKeyring>();
  keyring->hold();
  SecretStore store(path, keyring);
  ASSERT_TRUE(keyring->waitForWaiting(1));
  auto waiting = std::async(std::launch::async, [&] { return store.waitForRead(60000); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  store.endWaits();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(waiting.get()) << "the entries are not known yet";
  EXPECT_FALSE(store.waitForRead(60000)) << "a later wait waited";
  keyring->release();
}

TEST(SecretStoreOverAKeyring, ASaveBeforeTheReadCarriesStoredValuesToTheirNewKeysAndDropsTheRest) {
  QTemporaryDir dir;
  const QString path = dir.filePath("secrets");
  auto keyring = std::make_shared<ScriptedKeyring>();
  keyring->put(nameOf(path), entriesText({{"L/a", "pa"}, {"L/b", "pb"}, {"L/c", "pc"}, {"other", "o"}}));
  keyring->failNextReads(1);
  SecretStore store(path, keyring);
  EXPECT_FALSE(store.waitForRead(10000));
  // "a" moved to "a2" with no value typed; "b" got a typed value; "c" went;
  // "d" is new; a carried key whose stored value is missing gives nothing.
  ASSERT_TRUE(
      store.replace("L/", {{"L/b", "typed"}, {"L/d", "pd"}}, {{"L/a2", "L/a"}, {"L/b", "L/b"}, {"L/e", "L/none"}}));
  store.readAgain();
  EXPECT_TRUE(keyring->waitForSecret(nameOf(path), [](const QByteArray &held) {
    return held == entriesText({{"L/a2", "pa"}, {"L/b", "typed"}, {"L/d", "pd"}, {"other", "o"}});
  }));
  EXPECT_EQ(store.value("L/a2"), "pa");
}

}  // namespace
