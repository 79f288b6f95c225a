// The secret store's file: only the user reads it, values of any text come
// back, stores on one file keep each other's entries.
#include "Classes/Platform/SecretStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include "StoreTestSupport.h"

namespace {

// Gives only the permission bits, without the file type. A path that cannot be examined gives 0,
// so a missing file fails the comparison with 0600 instead of passing unnoticed.
mode_t modeOf(const QString &path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST(SecretStore, ValuesOfAnyTextComeBackFromAFileOnlyTheUserReads) {
  QTemporaryDir dir;
  const QString path = dir.filePath("data/secrets");
  // Each value holds text that a line-based key=value file could misread: its own separators,
  // percent signs, a line break, bytes beyond ASCII and a leading space. The keys below carry an
  // equals sign and a line break too.
  const QStringList values{"plain", "a=b&c%20d", "line\nbreak", QString::fromUtf8("p\xc3\xa4ss w\xc3\xb6rd"), " lead"};
  {
    sb::SecretStore store(path);
    for (int i = 0; i < values.size(); ++i) ASSERT_TRUE(store.setValue(QString("key=%1\n").arg(i), values[i]));
  }
  EXPECT_EQ(modeOf(path), 0600u);
  const QByteArray file = storetest::readBytes(path);
  // Every key ends in a line break, so one written unescaped would push the count above the five
  // entries.
  EXPECT_EQ(file.count('\n'), values.size()) << "one line per entry";
  sb::SecretStore later(path);
  for (int i = 0; i < values.size(); ++i) EXPECT_EQ(later.value(QString("key=%1\n").arg(i)), values[i]);
  EXPECT_TRUE(later.remove("key=0\n"));
  EXPECT_TRUE(later.value("key=0\n").isEmpty());
}

TEST(SecretStore, AReplacedPrefixLeavesEveryOtherEntryAndTwoStoresOnOneFileKeepBoth) {
  QTemporaryDir dir;
  const QString path = dir.filePath("secrets");
  sb::SecretStore a(path), b(path);
  ASSERT_TRUE(a.setValue("id", "0f8e2a4c-5b6d-4e7f-8a9b-0c1d2e3f4a5b"));
  ASSERT_TRUE(b.replace("Sites/", {{"Sites/one", "1"}, {"Sites/two", "2"}}));
  ASSERT_TRUE(a.replace("Sites/", {{"Sites/two", "22"}, {"Sites/empty", ""}}));
  // Sites/one is gone because the new set lacks it, and Sites/empty because an empty value leaves
  // no entry.
  EXPECT_EQ(b.values("Sites/"), (QMap<QString, QString>{{"Sites/two", "22"}}));
  EXPECT_EQ(b.value("id"), "0f8e2a4c-5b6d-4e7f-8a9b-0c1d2e3f4a5b");
}

TEST(SecretStore, AStoreOpenToOthersIsClosedAndOneThatCannotBeReadIsNeverWrittenOver) {
  QTemporaryDir dir;
  const QString open = dir.filePath("open");
  ASSERT_TRUE(storetest::writeBytes(open, "k=v\n"));
  // This makes the mode 0604. Reading one value through a store must be enough to bring it back to
  // 0600.
  QFile(open).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
  EXPECT_EQ(sb::SecretStore(open).value("k"), "v");
  EXPECT_EQ(modeOf(open), 0600u);

  // Larger than any store of ours: its entries cannot be read, so a write
  // would lose them.
  const QString huge = dir.filePath("huge");
  // One byte past the limit is the smallest size that must be refused.
  ASSERT_TRUE(storetest::writeBytes(huge, QByteArray(int(sb::SecretStore::kMaxFileBytes) + 1, 'x')));
  EXPECT_FALSE(sb::SecretStore(huge).setValue("k", "v"));
  EXPECT_EQ(QFileInfo(huge).size(), sb::SecretStore::kMaxFileBytes + 1);
}

}  // namespace
