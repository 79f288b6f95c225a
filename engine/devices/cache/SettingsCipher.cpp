#include "engine/devices/cache/SettingsCipher.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "engine/devices/cache/CacheSettings.h"
#include "sysutils/EngineLog.h"

namespace {

constexpr int kChecksumBytes = 2;
constexpr int kHashBytes = 20;
constexpr int kPackedLengthBytes = 4;  // qCompress's big-endian length of the unpacked data
// The fastest level: the text of a large site is packed at every login, and
// XML packs well at any level. Values packed at any level unpack alike.
constexpr int kPackLevel = 1;
constexpr char kNoKeyLine[] = "No key set.\n";

// Through raw pointers: QByteArray's indexing checks for sharing on every
// byte, which made the cipher a sizeable part of saving a large data set.
void scramble(QByteArray &data, const QByteArray &keyBytes) {
  char *bytes = data.data();
  const char *key = keyBytes.constData();
  char previous = 0;
  for (int p = 0, n = data.size(); p < n; ++p) {
    bytes[p] = static_cast<char>(bytes[p] ^ key[p % 8] ^ previous);
    previous = bytes[p];
  }
}

void unscramble(QByteArray &data, const QByteArray &keyBytes) {
  char *bytes = data.data();
  const char *key = keyBytes.constData();
  char previous = 0;
  for (int p = 0, n = data.size(); p < n; ++p) {
    const char scrambled = bytes[p];
    bytes[p] = static_cast<char>(scrambled ^ key[p % 8] ^ previous);
    previous = scrambled;
  }
}

QByteArray checksumBytes(const QByteArray &payload) {
  const quint16 sum = qChecksum(payload.constData(), static_cast<uint>(payload.size()));
  QByteArray bytes(kChecksumBytes, '\0');
  bytes[0] = static_cast<char>(sum >> 8);
  bytes[1] = static_cast<char>(sum & 0xff);
  return bytes;
}

// qUncompress trusts the length in front of the stream and allocates it at
// once; stored values are outside input, so the length is bounded first and
// the output grows only as the stream really unpacks.
bool unpack(const QByteArray &packed, std::uint32_t limit, QByteArray *out) {
  if (packed.size() < kPackedLengthBytes) return false;
  const auto *p = reinterpret_cast<const unsigned char *>(packed.constData());
  const std::uint32_t expected =
      (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
  if (expected > limit || expected > std::uint32_t(std::numeric_limits<int>::max())) return false;
  if (expected == 0 && packed.size() == kPackedLengthBytes) {
    out->clear();  // how qCompress packs nothing
    return true;
  }
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef *>(p + kPackedLengthBytes);
  z.avail_in = static_cast<uInt>(packed.size() - kPackedLengthBytes);
  QByteArray result;
  const int chunk = 64 * 1024;
  int rc = Z_OK;
  while (rc == Z_OK) {
    const int have = result.size();
    const int room = static_cast<int>(std::min<std::uint32_t>(expected - have, chunk));
    if (room == 0) {
      // Everything announced is there: the stream must end now.
      unsigned char probe;
      z.next_out = &probe;
      z.avail_out = 1;
      rc = inflate(&z, Z_FINISH);
      if (rc != Z_STREAM_END || z.avail_out != 1) rc = Z_DATA_ERROR;
      break;
    }
    result.resize(have + room);
    z.next_out = reinterpret_cast<Bytef *>(result.data() + have);
    z.avail_out = static_cast<uInt>(room);
    rc = inflate(&z, Z_NO_FLUSH);
    result.resize(have + room - static_cast<int>(z.avail_out));
    if (rc == Z_BUF_ERROR && z.avail_in == 0) rc = Z_DATA_ERROR;  // the stream stops short
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END || std::uint32_t(result.size()) != expected || z.avail_in != 0) return false;
  *out = std::move(result);
  return true;
}

}  // namespace

SettingsCipher::SettingsCipher() = default;

SettingsCipher::SettingsCipher(std::uint64_t key) : key(key) {
  keyBytes.resize(8);
  for (int i = 0; i < 8; ++i) keyBytes[i] = static_cast<char>((key >> (8 * i)) & 0xff);
}

QByteArray SettingsCipher::EncipherBytes(const QByteArray &plain) {
  if (keyBytes.isEmpty()) {
    SysUtils::engineConsole(SysUtils::kEngineStderr, kNoKeyLine);
    lastError = kNoKey;
    return QByteArray();
  }
  QByteArray payload = plain;
  unsigned char flags = 0;
  if (compressionMode == kCompressAlways) {
    payload = qCompress(payload, kPackLevel);
    flags |= kFlagCompressed;
  } else if (compressionMode == kCompressAuto) {
    QByteArray packed = qCompress(payload, kPackLevel);
    if (packed.size() < payload.size()) {
      payload = std::move(packed);
      flags |= kFlagCompressed;
    }
  }
  QByteArray integrity;
  if (integrityMode == kIntegrityHash) {
    integrity = QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
    flags |= kFlagHash;
  } else if (integrityMode == kIntegrityChecksum) {
    integrity = checksumBytes(payload);
    flags |= kFlagChecksum;
  }
  QByteArray data;
  data.reserve(1 + integrity.size() + payload.size());
  data.append(static_cast<char>(QRandomGenerator::global()->generate() & 0xff));
  data.append(integrity);
  data.append(payload);
  scramble(data, keyBytes);
  QByteArray result;
  result.reserve(2 + data.size());
  result.append(static_cast<char>(kVersion));
  result.append(static_cast<char>(flags));
  result.append(data);
  lastError = kNoError;
  return result;
}

QString SettingsCipher::EncipherText(const QString &plain) {
  const QByteArray bytes = EncipherBytes(plain.toUtf8());
  if (bytes.isEmpty()) return QString();
  return QString::fromLatin1(bytes.toBase64());
}

QByteArray SettingsCipher::DecipherBytes(const QByteArray &enciphered) {
  if (keyBytes.isEmpty()) {
    SysUtils::engineConsole(SysUtils::kEngineStderr, kNoKeyLine);
    lastError = kNoKey;
    return QByteArray();
  }
  lastError = kBadFormat;
  if (enciphered.size() < 3 || static_cast<unsigned char>(enciphered[0]) != kVersion) return QByteArray();
  const auto flags = static_cast<unsigned char>(enciphered[1]);
  // Every value this cipher writes carries exactly one integrity check; one
  // without (or with both, or with unknown flags) is no value of ours.
  const unsigned char integrityFlags = flags & (kFlagChecksum | kFlagHash);
  if ((flags & ~(kFlagCompressed | kFlagChecksum | kFlagHash)) != 0 || integrityFlags == 0 ||
      integrityFlags == (kFlagChecksum | kFlagHash))
    return QByteArray();
  QByteArray data = enciphered.mid(2);
  unscramble(data, keyBytes);
  data.remove(0, 1);  // the random byte
  const int integrityBytes = (flags & kFlagChecksum) ? kChecksumBytes : kHashBytes;
  if (data.size() < integrityBytes) return QByteArray();
  const QByteArray stored = data.left(integrityBytes);
  QByteArray payload = data.mid(integrityBytes);
  const QByteArray computed =
      (flags & kFlagChecksum) ? checksumBytes(payload) : QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
  if (stored != computed) {
    lastError = kIntegrityFailed;
    return QByteArray();
  }
  const std::uint32_t limit = Devices::cacheSettings().maxDecipheredBytes;
  if (flags & kFlagCompressed) {
    QByteArray unpacked;
    if (!unpack(payload, limit, &unpacked)) {
      lastError = kUnpackFailed;
      return QByteArray();
    }
    payload = std::move(unpacked);
  } else if (std::uint32_t(payload.size()) > limit) {
    lastError = kUnpackFailed;
    return QByteArray();
  }
  lastError = kNoError;
  return payload;
}

QString SettingsCipher::DecipherText(const QString &enciphered) {
  const QByteArray::FromBase64Result decoded =
      QByteArray::fromBase64Encoding(enciphered.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) {
    lastError = kBadFormat;
    return QString();
  }
  return QString::fromUtf8(DecipherBytes(decoded.decoded));
}
