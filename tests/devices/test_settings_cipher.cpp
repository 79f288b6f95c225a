// The settings cipher in its stored format: values it writes, values made by
// hand in the format, and values that are not its own.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>

#include "engine/devices/cache/CacheSettings.h"
#include "engine/devices/cache/SettingsCipher.h"

namespace {

// Holds the settings cipher to its stored byte format by building and opening values without the
// cipher's own code. handMade writes a value from its parts, so a test can give DecipherBytes
// sound and broken ones, and unscrambled opens what EncipherBytes wrote, so a mistake shared by
// both directions of the cipher would still show. Refused input gives an empty result, which a
// valid empty text gives too, so tests read LastError right after the call. The size bound is a
// process-wide setting that a test must put back.
constexpr std::uint64_t kKey = 0x0123456789ABCDEFULL;

// Takes the key's bytes lowest first and starts again after eight. With kKey, i = 0 gives 0xEF, i
// = 7 gives 0x01 and i = 8 gives 0xEF again.
char keyByte(std::uint64_t key, int i) { return static_cast<char>((key >> (8 * (i % 8))) & 0xff); }

// The high byte goes first: a CRC of 0x906E is stored as 0x90, 0x6E.
QByteArray checksum(const QByteArray &payload) {
  const quint16 c = qChecksum(payload.constData(), static_cast<uint>(payload.size()));
  QByteArray b;
  b.append(static_cast<char>(c >> 8));
  b.append(static_cast<char>(c & 0xff));
  return b;
}

// A value built by hand from the format: version, flags, then the scrambled
// random byte, integrity bytes and payload.
QByteArray handMade(std::uint64_t key, unsigned char random, unsigned char flags, const QByteArray &integrity,
                    const QByteArray &payload, unsigned char version = 3) {
  // The integrity bytes are written as given and not worked out here, so a caller can pass wrong
  // ones or too few.
  QByteArray data;
  data.append(static_cast<char>(random));
  data.append(integrity);
  data.append(payload);
  char previous = 0;
  for (int p = 0; p < data.size(); ++p) {
    // Mixes in the key byte and the scrambled byte before it, which carries the random byte
    // through the whole rest. With kKey and random 0x42 the first byte becomes 0x42 ^ 0xEF = 0xAD,
    // and 0xAD then goes into the second.
    data[p] = static_cast<char>(data[p] ^ keyByte(key, p) ^ previous);
    previous = data[p];
  }
  QByteArray value;
  // The two header bytes stay in the clear, and key positions count from the random byte, not from
  // the start of the value.
  value.append(static_cast<char>(version));
  value.append(static_cast<char>(flags));
  return value + data;
}

// Reverses the loop of handMade without looking at version or flags. The result still begins with
// the random byte and the integrity bytes.
QByteArray unscrambled(std::uint64_t key, const QByteArray &value) {
  QByteArray data = value.mid(2);
  char previous = 0;
  for (int p = 0; p < data.size(); ++p) {
    // Keep the scrambled byte before data[p] is overwritten: the next step needs it, not the plain
    // one.
    const char c = data[p];
    data[p] = static_cast<char>(c ^ keyByte(key, p) ^ previous);
    previous = c;
  }
  return data;
}

const QByteArray kXml =
    "<SOAP xsi:type=\"rp:getViewTreeResponse\"><viewFolder><name>Public Views</name></viewFolder></SOAP>";

}  // namespace

// The checksum helper rests on qChecksum, so this pins the algorithm apart from the cipher.
TEST(SettingsCipher, ChecksumIsTheX25Variant) {
  // The check value of CRC-16/X-25 (ISO 3309) over "123456789".
  EXPECT_EQ(qChecksum("123456789", 9), 0x906E);
}

TEST(SettingsCipher, WritesTheFormatAndReadsItBack) {
  SettingsCipher cipher(kKey);
  struct Row {
    const char *what;
    QByteArray plain;
    unsigned char flags;
  } rows[] = {
      {"short text is kept unpacked", "abc", SettingsCipher::kFlagChecksum},
      {"repetitive text is packed", QByteArray(4000, 'x') + kXml,
       SettingsCipher::kFlagChecksum | SettingsCipher::kFlagCompressed},
      {"empty text", QByteArray(), SettingsCipher::kFlagChecksum},
  };
  for (const Row &r : rows) {
    const QByteArray value = cipher.EncipherBytes(r.plain);
    // An assertion that ends the test, because the lines below index into the value.
    ASSERT_GE(value.size(), 5) << r.what;
    EXPECT_EQ(static_cast<unsigned char>(value[0]), 3) << r.what;
    EXPECT_EQ(static_cast<unsigned char>(value[1]), r.flags) << r.what;
    // Behind the random byte: the checksum of the payload, then the payload.
    const QByteArray data = unscrambled(kKey, value);
    const QByteArray payload = data.mid(3);
    // The checksum covers the payload as stored, so for packed text it is taken after packing.
    EXPECT_EQ(data.mid(1, 2), checksum(payload)) << r.what;
    EXPECT_EQ((r.flags & SettingsCipher::kFlagCompressed) ? qUncompress(payload) : payload, r.plain) << r.what;
    EXPECT_EQ(cipher.DecipherBytes(value), r.plain) << r.what;
    EXPECT_EQ(cipher.LastError(), SettingsCipher::kNoError) << r.what;
  }
  // The empty text: two header bytes, the random byte and the checksum.
  EXPECT_EQ(cipher.EncipherBytes(QByteArray()).size(), 5);
}

// As each scrambled byte feeds the next, a different random byte changes every byte behind the two
// header bytes, even for the same text.
TEST(SettingsCipher, TheRandomFirstByteChangesTheWholeValue) {
  SettingsCipher cipher(kKey);
  QSet<QString> seen;
  for (int i = 0; i < 8; ++i) {
    const QString value = cipher.EncipherText(QString::fromUtf8(kXml));
    EXPECT_EQ(cipher.DecipherText(value), QString::fromUtf8(kXml));
    seen.insert(value);
  }
  // Eight equal random bytes in a row would be a 1 in 2^56 event.
  EXPECT_GT(seen.size(), 1);
}

TEST(SettingsCipher, TextFormRoundTripsUnicode) {
  SettingsCipher cipher(kKey);
  // The literal is split after \xa9 because the following "e" is a hex digit and would be read as
  // part of the escape. The last character lies outside the basic plane and takes two QChars.
  const QString text = QString::fromUtf8(
      "Vue priv\xc3\xa9"
      "e \xe6\x9c\xaa\xe6\x9d\xa5 \xf0\x9f\x93\xb7");
  const QString value = cipher.EncipherText(text);
  for (const QChar c : value)
    EXPECT_TRUE(c.isLetterOrNumber() || c == '+' || c == '/' || c == '=') << value.toStdString();
  EXPECT_EQ(cipher.DecipherText(value), text);
}

TEST(SettingsCipher, ReadsHandMadeValuesOfEveryFlagCombination) {
  SettingsCipher cipher(kKey);
  // qCompress puts the unpacked length in four bytes, highest first, before the zlib stream. That
  // prefix is part of the payload, so checksum and hash cover it too.
  const QByteArray packed = qCompress(kXml, 9);
  struct Row {
    const char *what;
    QByteArray value;
  } rows[] = {
      {"checksum", handMade(kKey, 0x00, 0x02, checksum(kXml), kXml)},
      {"checksum, packed", handMade(kKey, 0xff, 0x03, checksum(packed), packed)},
      {"hash", handMade(kKey, 0x7e, 0x04, QCryptographicHash::hash(kXml, QCryptographicHash::Sha1), kXml)},
      {"hash, packed", handMade(kKey, 0x10, 0x05, QCryptographicHash::hash(packed, QCryptographicHash::Sha1), packed)},
  };
  // The rows use different random bytes, from 0x00 to 0xff, as the reader must accept whichever it
  // finds.
  for (const Row &r : rows) {
    EXPECT_EQ(cipher.DecipherBytes(r.value), kXml) << r.what;
    EXPECT_EQ(cipher.LastError(), SettingsCipher::kNoError) << r.what;
  }
}

TEST(SettingsCipher, RefusesValuesThatAreNotItsOwn) {
  SettingsCipher cipher(kKey);
  const QByteArray packed = qCompress(kXml, 9);
  const QByteArray good = handMade(kKey, 0x42, 0x02, checksum(kXml), kXml);
  QByteArray badPackedLength = packed;
  // Raises the lowest byte of the length prefix, so the 97 bytes of kXml are announced as 98.
  badPackedLength[3] = static_cast<char>(badPackedLength[3] + 1);
  const QByteArray trailing = packed + "xx";
  // The packed rows carry a checksum that matches their damaged payload, so they pass the
  // integrity check and fail only in unpacking. In "another key", kKey + 1 differs from kKey just
  // in its lowest byte, which spoils data bytes 0, 8, 16 and so on. Byte 0 is the unchecked random
  // byte, so this row needs a payload long enough to reach byte 8.
  struct Row {
    const char *what;
    QByteArray value;
    int error;
  } rows[] = {
      {"version 2", handMade(kKey, 0x42, 0x02, checksum(kXml), kXml, 2), SettingsCipher::kBadFormat},
      {"version 4", handMade(kKey, 0x42, 0x02, checksum(kXml), kXml, 4), SettingsCipher::kBadFormat},
      {"no integrity check", handMade(kKey, 0x42, 0x00, QByteArray(), kXml), SettingsCipher::kBadFormat},
      {"both integrity checks", handMade(kKey, 0x42, 0x06, checksum(kXml), kXml), SettingsCipher::kBadFormat},
      {"unknown flag", handMade(kKey, 0x42, 0x0a, checksum(kXml), kXml), SettingsCipher::kBadFormat},
      {"another key", handMade(kKey + 1, 0x42, 0x02, checksum(kXml), kXml), SettingsCipher::kIntegrityFailed},
      {"wrong checksum", handMade(kKey, 0x42, 0x02, checksum(kXml + "!"), kXml), SettingsCipher::kIntegrityFailed},
      {"too short for the hash", handMade(kKey, 0x42, 0x04, QByteArray(5, 'h'), QByteArray()),
       SettingsCipher::kBadFormat},
      {"packed flag on plain text", handMade(kKey, 0x42, 0x03, checksum(kXml), kXml), SettingsCipher::kUnpackFailed},
      {"packed length off by one", handMade(kKey, 0x42, 0x03, checksum(badPackedLength), badPackedLength),
       SettingsCipher::kUnpackFailed},
      {"bytes after the packed stream", handMade(kKey, 0x42, 0x03, checksum(trailing), trailing),
       SettingsCipher::kUnpackFailed},
      {"packed stream cut off", handMade(kKey, 0x42, 0x03, checksum(packed.left(12)), packed.left(12)),
       SettingsCipher::kUnpackFailed},
      {"nothing", QByteArray(), SettingsCipher::kBadFormat},
  };
  for (const Row &r : rows) {
    EXPECT_TRUE(cipher.DecipherBytes(r.value).isEmpty()) << r.what;
    EXPECT_EQ(cipher.LastError(), r.error) << r.what;
  }
  // Every cut and every changed byte of a good value.
  for (int n = 0; n < good.size(); ++n) {
    // Short cuts break the format and longer ones the checksum, so just some error is asked for,
    // not a certain one.
    EXPECT_TRUE(cipher.DecipherBytes(good.left(n)).isEmpty()) << "cut at " << n;
    EXPECT_NE(cipher.LastError(), SettingsCipher::kNoError) << "cut at " << n;
  }
  for (int p = 0; p < good.size(); ++p) {
    for (unsigned char delta : {0x01, 0x5a, 0x80}) {
      QByteArray changed = good;
      // A changed scrambled byte alters its own plain byte and the next one. That is how a change
      // to the random byte is noticed: it also spoils the first checksum byte.
      changed[p] = static_cast<char>(changed[p] ^ delta);
      EXPECT_TRUE(cipher.DecipherBytes(changed).isEmpty()) << "byte " << p << " ^ " << int(delta);
      EXPECT_NE(cipher.LastError(), SettingsCipher::kNoError) << "byte " << p;
    }
  }
  // Text that is no Base64.
  for (const char *text : {"@@@@", "AAA=AAA=", "\xc3\xa9t\xc3\xa9"}) {
    // The texts have characters outside the alphabet, padding in the middle and non-ASCII letters.
    // Qt's default Base64 decoding skips unknown characters, so refusing them takes a stricter
    // check.
    EXPECT_TRUE(cipher.DecipherText(QString::fromUtf8(text)).isEmpty()) << text;
    EXPECT_EQ(cipher.LastError(), SettingsCipher::kBadFormat) << text;
  }
}

TEST(SettingsCipher, UnpackedSizeIsBoundedByTheSettings) {
  const Devices::CacheSettings saved = Devices::cacheSettings();
  // The checks below are EXPECTs on purpose of flow: an ASSERT that failed would return before the
  // old settings are put back.
  Devices::cacheSettings().maxDecipheredBytes = 64 * 1024;
  SettingsCipher cipher(kKey);
  // Packs small, unpacks beyond the bound.
  const QByteArray bomb = qCompress(QByteArray(1024 * 1024, '\0'), 9);
  EXPECT_TRUE(cipher.DecipherBytes(handMade(kKey, 1, 0x03, checksum(bomb), bomb)).isEmpty());
  EXPECT_EQ(cipher.LastError(), SettingsCipher::kUnpackFailed);
  // A length that claims more than the bound is refused before unpacking.
  QByteArray claim = qCompress(QByteArray("x"), 9);
  // Sets the highest length byte, so a stream holding one byte claims 0x7f000001, about 2 GB. The
  // checksum is taken afterwards and matches.
  claim[0] = 0x7f;
  EXPECT_TRUE(cipher.DecipherBytes(handMade(kKey, 1, 0x03, checksum(claim), claim)).isEmpty());
  EXPECT_EQ(cipher.LastError(), SettingsCipher::kUnpackFailed);
  // Unpacked text within the bound still reads.
  const QByteArray fits = QByteArray(60 * 1024, 'y');
  EXPECT_EQ(cipher.DecipherBytes(cipher.EncipherBytes(fits)), fits);
  // An unpacked payload beyond the bound is refused as well.
  const QByteArray large = QByteArray(70 * 1024, 'z');
  // The bound counts for stored text too: 70 KiB against 64 KiB, with no packing involved.
  EXPECT_TRUE(cipher.DecipherBytes(handMade(kKey, 1, 0x02, checksum(large), large)).isEmpty());
  Devices::cacheSettings() = saved;
}

TEST(SettingsCipher, WithoutAKeyNothingIsEnciphered) {
  SettingsCipher cipher;
  EXPECT_TRUE(cipher.EncipherBytes("abc").isEmpty());
  EXPECT_EQ(cipher.LastError(), SettingsCipher::kNoKey);
  EXPECT_TRUE(cipher.EncipherText("abc").isEmpty());
  // The value is sound under kKey, so the missing key is the only reason to refuse it.
  EXPECT_TRUE(cipher.DecipherBytes(handMade(kKey, 0, 0x02, checksum("abc"), "abc")).isEmpty());
  EXPECT_EQ(cipher.LastError(), SettingsCipher::kNoKey);
}

TEST(SettingsCipher, TheCacheKeyIsASettingWithTheBuiltInDefault) {
  // Pins the default, because text stored under one key cannot be read back under another.
  EXPECT_EQ(Devices::CacheSettings().settingCacheCipherKey, 0x3A91C6E25D07B84FULL);
  SettingsCipher writer(Devices::cacheSettings().settingCacheCipherKey);
  // The reader takes its key from fresh settings and the writer from the process-wide ones, so
  // this also fails if an earlier test left the key changed.
  SettingsCipher reader(Devices::CacheSettings().settingCacheCipherKey);
  EXPECT_EQ(reader.DecipherText(writer.EncipherText("kept")), "kept");
}
