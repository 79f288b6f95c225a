#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Scrambles values that the engine stores on the device (the setting cache's
// data sets) with a 64-bit key, packing them when that makes them shorter
// and guarding them with a checksum. This keeps the values from being read
// or edited in passing; it is not encryption.
//
// Enciphered bytes: the version (3), the flags, then the scrambled bytes of
// one random byte, the integrity bytes and the payload. Each scrambled byte
// is the plain byte XOR the key byte of its position (mod 8) XOR the
// previous scrambled byte, so the random first byte changes the whole value.
// The text form is Base64.
class SettingsCipher {
 public:
  enum Error : int {
    kNoError = 0,
    kNoKey = 1,            // nothing can be enciphered without a key
    kBadFormat = 2,        // not a value of this format and version
    kIntegrityFailed = 3,  // the checksum or hash does not match
    kUnpackFailed = 4,     // the packed payload is broken or larger than the settings allow
  };
  enum CompressionMode : int { kCompressAuto = 0, kCompressAlways = 1 };  // any other value: never
  enum IntegrityMode : int { kIntegrityNone = 0, kIntegrityChecksum = 1, kIntegrityHash = 2 };
  enum Flag : unsigned char { kFlagCompressed = 0x01, kFlagChecksum = 0x02, kFlagHash = 0x04 };
  static constexpr unsigned char kVersion = 3;

  // Without a key nothing is enciphered or deciphered (kNoKey).
  SettingsCipher();
  explicit SettingsCipher(std::uint64_t key);

  QByteArray EncipherBytes(const QByteArray &plain);
  QString EncipherText(const QString &plain);

  // The bytes or text that were enciphered with the same key. A value that
  // is not of this format, has another version, fails its integrity check or
  // does not unpack gives an empty result, and LastError() says why.
  QByteArray DecipherBytes(const QByteArray &enciphered);
  QString DecipherText(const QString &enciphered);

  int LastError() const { return lastError; }
  std::uint64_t Key() const { return key; }

 private:
  std::uint64_t key = 0;
  QByteArray keyBytes;
  int compressionMode = kCompressAuto;
  int integrityMode = kIntegrityChecksum;
  int lastError = kNoError;
};
