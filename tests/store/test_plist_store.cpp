// Property lists through the real libplist: both formats in, XML out,
// kinds, dates, key order, damaged input.
#include "Classes/Platform/PlistStore.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <QVariantList>
#include <QVariantMap>
#include <vector>

#include "StoreTestSupport.h"

namespace {

using storetest::binaryOf;
using storetest::fixture;
using storetest::readBytes;

// Drives PlistStore with lists from the fixtures, with trees built in the tests and with binary
// lists put together byte by byte. The good input shows that both formats give one tree and that a
// written tree comes back with its kinds and values. The bad input shows that parse refuses it and
// leaves the caller's result alone, and that a failed write spares the file already there. The
// byte builders exist for shapes that libplist's own writer could not be asked for, such as
// extreme depth or an array inside itself.
TEST(PlistStore, XmlAndBinaryFormsOfOneListReadToTheSameTreeWithEveryKind) {
  const QByteArray xml = readBytes(fixture("EventList.plist"));
  ASSERT_FALSE(xml.isEmpty());
  const QByteArray binary = binaryOf(xml);
  ASSERT_TRUE(binary.startsWith("bplist00"));
  QVariant fromXml, fromBinary;
  ASSERT_TRUE(sb::PlistStore::parse(xml, &fromXml));
  ASSERT_TRUE(sb::PlistStore::parse(binary, &fromBinary));
  EXPECT_EQ(fromXml, fromBinary);

  const QVariantList events = fromXml.toList();
  ASSERT_EQ(events.size(), 2);
  const QVariantMap first = events[0].toMap();
  EXPECT_EQ(first.value("eventType").type(), QVariant::String);
  EXPECT_EQ(first.value("isNotRead"), QVariant(qint64(0)));
  EXPECT_EQ(first.value("isNotRead").type(), QVariant::LongLong);
  EXPECT_EQ(first.value("eventDate"), QVariant(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC)));
  EXPECT_EQ(first.value("eventMsg"), QVariant(QString("admin,\nMotion at Back door")));
}

TEST(PlistStore, ATreeWrittenAsXmlReadsBackWithTheSameValues) {
  QTemporaryDir dir;
  const QVariantMap dict{{"text", QString::fromUtf8("Caf\xc3\xa9 & <door>")},
                         {"negative", qint64(-5)},
                         {"large", qint64(1) << 40},
                         {"yes", true},
                         {"no", false},
                         {"real", 0.25},
                         {"bytes", QByteArray("\x00\x01\xff", 3)},
                         {"before2001", QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58), Qt::UTC)},
                         {"after2001", QDateTime(QDate(2030, 6, 1), QTime(8, 0, 1), Qt::UTC)},
                         {"empty", QVariantList()},
                         {"nested", QVariantList{QVariantMap{{"a", QString("b")}}}}};
  // Neither folder exists yet, so write has to make the whole path before it can place the file.
  const QString path = dir.filePath("deeper/folder/List.plist");
  ASSERT_TRUE(sb::PlistStore::write(path, QVariantList{dict}));
  EXPECT_TRUE(readBytes(path).startsWith("<?xml")) << "written as XML";
  QVariant back;
  ASSERT_TRUE(sb::PlistStore::read(path, &back));
  EXPECT_EQ(back, QVariant(QVariantList{dict}));
}

TEST(PlistStore, NamedKeysAreWrittenFirstInTheirOrderTheOthersByName) {
  const QVariantMap dict{{"zeta", 1}, {"serverPort", QString("1")}, {"alpha", 2}, {"serverIP", QString("h")}};
  // "absent" is named in the order but missing from the dictionary: a name without a value must
  // not produce a key.
  const QByteArray xml = sb::PlistStore::toXml(QVariantList{dict}, {"serverIP", "serverPort", "absent"});
  const int ip = xml.indexOf("<key>serverIP</key>"), port = xml.indexOf("<key>serverPort</key>");
  const int alpha = xml.indexOf("<key>alpha</key>"), zeta = xml.indexOf("<key>zeta</key>");
  // Checking the first position is enough. indexOf gives -1 for a missing key, and the chain of
  // comparisons below then fails for any of the other three that was not found.
  ASSERT_GE(ip, 0);
  EXPECT_LT(ip, port);
  EXPECT_LT(port, alpha);
  EXPECT_LT(alpha, zeta);
  EXPECT_EQ(xml.indexOf("absent"), -1);
}

// Appends the lowest width bytes of value, the most significant first, as the binary format wants
// its numbers. For example, 258 in four bytes becomes 00 00 01 02.
void putBigEndian(QByteArray *bytes, uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) *bytes += char((value >> (8 * i)) & 0xFF);
}

// Arrays inside arrays, `depth` deep, written byte by byte (libplist's own
// writer recurses as deep as its reader).
QByteArray deepBinary(int depth) {
  QByteArray bytes("bplist00");
  std::vector<uint64_t> offsets;
  // Object i is an array whose one element is object i + 1, and the last object is an empty array
  // that ends the chain. A depth of 3 therefore gives four arrays: three of five bytes at offsets
  // 8, 13 and 18, and the empty one at 23.
  for (int i = 0; i <= depth; ++i) {
    offsets.push_back(uint64_t(bytes.size()));
    if (i == depth) {
      bytes += char(0xA0);
    } else {
      bytes += char(0xA1);
      // References take four bytes because the deep case has 200001 objects, more than two bytes
      // can number.
      putBigEndian(&bytes, uint64_t(i + 1), 4);
    }
  }
  // The offset table starts right behind the objects, at 24 for a depth of 3. This has to be read
  // before the table is appended, since the trailer stores it.
  const uint64_t table = uint64_t(bytes.size());
  for (uint64_t offset : offsets) putBigEndian(&bytes, offset, 4);
  // Begins the trailer, which has to be exactly 32 bytes at the very end: six zeros, two sizes,
  // then the object count, the top object and the table's offset in eight bytes each.
  bytes += QByteArray(6, '\0');
  bytes += char(4);  // offset size
  bytes += char(4);  // ref size
  putBigEndian(&bytes, offsets.size(), 8);
  putBigEndian(&bytes, 0, 8);
  putBigEndian(&bytes, table, 8);
  return bytes;
}

// A binary list whose one array names itself as its element.
QByteArray selfHoldingBinary() {
  QByteArray bytes("bplist00");
  bytes += char(0xA1);  // array of one
  bytes += char(0x00);  // ... object 0: itself
  const int table = bytes.size();
  bytes += char(8);  // offset of object 0
  // The count, the top object and the table's offset are eight-byte numbers with the highest byte
  // first, so setting bytes 15, 23 and 31 sets their lowest byte. The table lies at 10, behind the
  // eight-byte header and the two-byte array.
  QByteArray trailer(32, '\0');
  trailer[6] = 1;   // offset size
  trailer[7] = 1;   // ref size
  trailer[15] = 1;  // one object
  trailer[23] = 0;  // top object 0
  trailer[31] = char(table);
  return bytes + trailer;
}

TEST(PlistStore, DamagedOrForeignInputIsRefusedWithoutTouchingTheResult) {
  const QByteArray xml = readBytes(fixture("MyViewList.plist"));
  const QByteArray binary = binaryOf(xml);
  QByteArray deep, deeper;
  for (int i = 0; i < 40; ++i) deep += "<array>";
  for (int i = 0; i < 40; ++i) deep += "</array>";
  // Deep enough to end a reader that recurses per level.
  for (int i = 0; i < 2000000; ++i) deeper += "<array>";
  const struct {
    const char *name;
    QByteArray data;
  } rows[] = {
      {"empty", QByteArray()},
      {"text", "not a property list"},
      {"XML cut in half", xml.left(xml.size() / 2)},
      {"binary cut in half", binary.left(binary.size() / 2)},
      {"binary with its trailer overwritten", binary.left(binary.size() - 16) + QByteArray(16, '\xff')},
      {"nesting deeper than any list of ours", "<plist version=\"1.0\">" + deep + "</plist>"},
      {"XML nested two million deep", "<plist version=\"1.0\">" + deeper},
      {"binary nested two hundred thousand deep", deepBinary(200000)},
      {"binary whose array holds itself", selfHoldingBinary()},
  };
  for (const auto &row : rows) {
    // Starts with a value of its own, so that a parse that clears or half fills the result before
    // failing is caught as well.
    QVariant root = QString("untouched");
    EXPECT_FALSE(sb::PlistStore::parse(row.data, &root)) << row.name;
    EXPECT_EQ(root, QVariant(QString("untouched"))) << row.name;
  }
  QVariant root;
  EXPECT_FALSE(sb::PlistStore::read(fixture("no-such-file.plist"), &root));
  // The same nesting, shallow, is a list.
  ASSERT_TRUE(sb::PlistStore::parse(deepBinary(3), &root));
  // Built by appending: compilers differ on whether a braced list of one list
  // copies it or holds it.
  QVariant expected = QVariantList();
  // Wraps the empty list three times, once for each array above the innermost one. It shows that
  // the refusals above were due to depth or damage and not to the way deepBinary builds its bytes.
  for (int level = 0; level < 3; ++level) {
    QVariantList wrapper;
    wrapper.append(expected);
    expected = wrapper;
  }
  EXPECT_EQ(root, expected);
}

TEST(PlistStore, AFailedWriteLeavesTheOldFileAsItWas) {
  QTemporaryDir dir;
  const QString path = dir.filePath("List.plist");
  ASSERT_TRUE(sb::PlistStore::write(path, QVariantList{QString("old")}));
  const QByteArray before = readBytes(path);
  // Fails on the path that already holds the old list, so a write that opened or emptied the file
  // before checking the root would show in the last comparison.
  EXPECT_FALSE(sb::PlistStore::write(path, QVariant())) << "an invalid root";
  // Its folder is taken by a file: the temporary file cannot be made.
  ASSERT_TRUE(storetest::writeBytes(dir.filePath("blocked"), "file"));
  EXPECT_FALSE(sb::PlistStore::write(dir.filePath("blocked/List.plist"), QVariantList{}));
  EXPECT_EQ(readBytes(path), before);
}

}  // namespace
