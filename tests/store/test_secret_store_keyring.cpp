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
  // asked again (and fails again here).
  ASSERT_TRUE(store.setValue("Accounts/a", "acc"));
  EXPECT_EQ(store.value("Accounts/a"), "acc");
  ASSERT_TRUE(storetest::waitUntil([&] { return keyring->reads() >= 2; }));
  ASSERT_TRUE(storetest::waitUntil([&] { return store.status() == SecretStore::Status::Unreadable; }));
  EXPECT_EQ(keyring->writes(), 0);
  EXPECT_EQ(keyring->secret(nameOf(path)), entriesText(stored));

  // The keyring answers the next try: the stored entries come, the run's
  // change goes over them, and all of it is written.
  ASSERT_TRUE(store.setValue("Accounts/b", "acc2"));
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

TEST(SecretStoreOverAKeyring, TheEndWaitsForAKeyringThatHoldsItsAnswersOnlyUpToItsBound) {
  QTemporaryDir dir;
  const QString path = dir.filePath("secrets");
  auto keyring = std::make_shared<ScriptedKeyring>();
  auto store = std::make_unique<SecretStore>(path, keyring, 200);
  ASSERT_TRUE(store->waitForRead(10000));
  // A prompt nobody answers: the write waits.
  keyring->hold();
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
  // Answered later, the write still lands, and the thread lets go of the
  // entries and the keyring.
  keyring->release();
  ending.wait();
  EXPECT_TRUE(keyring->waitForSecret(nameOf(path), [](const QByteArray &held) { return held == "a=1\n"; }));
  EXPECT_TRUE(storetest::waitUntil([&] { return keyring.use_count() == 1; }));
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
  keyring->release();
  EXPECT_TRUE(keyring->waitForSecret(nameOf(path), [](const QByteArray &held) { return held == "a=1\n"; }));
  // The thread, left alone, ends without another write (a write it made
  // would follow the release at once).
  EXPECT_FALSE(keyring->waitForSecret(
      nameOf(path), [](const QByteArray &held) { return held.contains("b=2"); }, 1000))
      << "a change after the end's bound was written";
  EXPECT_EQ(keyring->writes(), 1);
  EXPECT_EQ(keyring->secret(nameOf(path)), "a=1\n");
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
  EXPECT_TRUE(keyring->waitForSecret(nameOf(path), [](const QByteArray &held) {
    return held == entriesText({{"L/a2", "pa"}, {"L/b", "typed"}, {"L/d", "pd"}, {"other", "o"}});
  }));
  EXPECT_EQ(store.value("L/a2"), "pa");
}

}  // namespace
