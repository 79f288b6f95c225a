#include "engine/devices/cache/CLocalServerSettingCache.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/devices/cache/CacheSettings.h"
#include "engine/devices/cache/SettingsCipher.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "engine/soap/management/support/SoapObjectXml.h"

using SoapBindings::ManagementTypeId;

namespace {

struct DataSetRow {
  ManagementTypeId type;
  const char *name;  // what the file's entries are named after: never change
};

const DataSetRow kDataSets[] = {
    {ManagementTypeId::ServerList, "ServerList"},
    {ManagementTypeId::DeviceList, "DeviceList"},
    {ManagementTypeId::MetadataSourceNodeAdditionalParameter, "MetadataSourceNodeAdditionalParameter"},
    {ManagementTypeId::CameraAssociateList, "CameraAssociateList"},
    {ManagementTypeId::EMapImageIDList, "EMapImageIDList"},
    {ManagementTypeId::EMapIconImageIDList, "EMapIconImageIDList"},
    {ManagementTypeId::MatrixList, "MatrixList"},
    {ManagementTypeId::Matrixs, "Matrixs"},
    {ManagementTypeId::AccessRightBitStreamTable, "AccessRightBitStreamTable"},
    {ManagementTypeId::CurrentRole, "CurrentRole"},
    {ManagementTypeId::EMapTreeList, "EMapTreeList"},
    {ManagementTypeId::PanoramaList, "PanoramaList"},
    {ManagementTypeId::ViewTree, "ViewTree"},
    {ManagementTypeId::ViewProfileTree, "ViewProfileTree"},
    {ManagementTypeId::ViewLayoutList, "ViewLayoutList"},
    {ManagementTypeId::EventCouplesList, "EventCouplesList"},
    {ManagementTypeId::EventActionItemList, "EventActionItemList"},
    {ManagementTypeId::SupportedEventActionList, "SupportedEventActionList"},
    {ManagementTypeId::CustomEventList, "CustomEventList"},
    {ManagementTypeId::MetadataSourceNodeTag, "MetadataSourceNodeTag"},
    {ManagementTypeId::SupportMetadataPluginInfo, "SupportMetadataPluginInfo"},
    {ManagementTypeId::UserList, "UserList"},
};

const char kFileSuffix[] = ".ini";
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Makes `folder` and every missing parent, each owner-only.
void makeFolder(const QString &folder) {
  const QByteArray path = QFile::encodeName(folder);
  for (int i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const QByteArray prefix = path.left(i);
    if (::mkdir(prefix.constData(), kFolderMode) != 0 && errno != EEXIST) return;
  }
}

// The file is replaced through a temporary copy that keeps the mode of the
// file it replaces, so a file made owner-only first stays so.
void makeOwnerOnlyFile(const QString &path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd >= 0) ::close(fd);
}

// QSettings' INI form for the entries this cache writes: "[Name]" and
// "key=value", the value quoted when it holds '='. Names and keys of letters,
// digits and "_.-", values of Base64, need no other escape; an entry of
// another form is none of this cache's and is not kept.
const char kRootSection[] = "General";

// Whether every character is an ASCII letter or digit or one of `others`.
bool isAlnumOr(const QString &text, const char *others) {
  for (const QChar c : text) {
    const ushort u = c.unicode();
    const bool alnum = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
    if (!alnum && (u == 0 || u > 0x7f || !std::strchr(others, static_cast<char>(u)))) return false;
  }
  return true;
}

bool isPlainName(const QString &text) { return !text.isEmpty() && isAlnumOr(text, "_.-"); }

bool isBase64Text(const QString &text) { return isAlnumOr(text, "+/="); }

// Splits "Section/key" (or a bare "key" of the root section).
bool splitEntry(const QString &entry, QString *section, QString *key) {
  const int slash = entry.indexOf('/');
  *section = slash < 0 ? QString() : entry.left(slash);
  *key = slash < 0 ? entry : entry.mid(slash + 1);
  if (!isPlainName(*key)) return false;
  return slash < 0 || (isPlainName(*section) && *section != kRootSection);
}

bool isPlainEntry(const QString &entry, const QString &value) {
  QString section, key;
  return splitEntry(entry, &section, &key) && isBase64Text(value);
}

// The entries sorted by name keep each section's together.
QByteArray iniText(const std::map<QString, QByteArray> &entries) {
  int bytes = 0;
  for (const auto &e : entries) bytes += e.first.size() + e.second.size() + 8;
  QByteArray text;
  text.reserve(bytes + 64);
  auto appendValue = [&text](const QString &entryKey, const QByteArray &value) {
    text += entryKey.toLatin1();
    text += '=';
    const bool quoted = value.contains('=');
    if (quoted) text += '"';
    text += value;
    if (quoted) text += '"';
    text += '\n';
  };
  bool any = false;
  for (const auto &e : entries) {
    if (e.first.contains('/')) continue;
    if (!any) text += "[" + QByteArray(kRootSection) + "]\n";
    any = true;
    appendValue(e.first, e.second);
  }
  QString current;
  for (const auto &e : entries) {
    QString section, key;
    if (!splitEntry(e.first, &section, &key) || section.isEmpty()) continue;
    if (section != current) {
      if (any) text += '\n';
      any = true;
      text += "[" + section.toLatin1() + "]\n";
      current = section;
    }
    appendValue(key, e.second);
  }
  return text;
}

}  // namespace

CLocalServerSettingCache::CLocalServerSettingCache() {
  for (const DataSetRow &row : kDataSets) dataSetNames[static_cast<int>(row.type)] = row.name;
}

CLocalServerSettingCache::~CLocalServerSettingCache() {
  std::lock_guard<std::mutex> guard(fileLock);
  holds = 0;
  if (!unwritten.empty()) WriteUnwritten();
}

void CLocalServerSettingCache::HoldWrites() {
  std::lock_guard<std::mutex> guard(fileLock);
  ++holds;
}

void CLocalServerSettingCache::ReleaseWrites() {
  std::lock_guard<std::mutex> guard(fileLock);
  if (holds == 0) return;
  if (--holds == 0 && !unwritten.empty()) WriteUnwritten();
}

bool CLocalServerSettingCache::SaveSettingText(DataSetType type, std::string text, std::uint64_t key) {
  const bool changed = CServerSettingCache::SaveSettingText(type, std::move(text), key);
  if (changed) WriteSetting(type, KeptText(type, key), key);
  return changed;
}

void CLocalServerSettingCache::SetCacheFile(const QString &folder, const QString &fileName) {
  std::lock_guard<std::mutex> guard(fileLock);
  // Saves held for the file named so far go there.
  if (!unwritten.empty()) WriteUnwritten();
  entries.clear();
  entriesRead = false;
  filePath = folder + "/" + EncodePathComponent(fileName) + kFileSuffix;
  makeFolder(folder);
  KeepFileTexts();
}

// The file lock is held.
void CLocalServerSettingCache::KeepFileTexts() {
  RefreshEntries();
  if (entries.empty()) return;
  const bool wasChanged = IsChanged();
  SettingsCipher cipher(Devices::cacheSettings().settingCacheCipherKey);
  for (const DataSetRow &row : kDataSets) {
    const QString group = QString::fromLatin1(row.name) + "/";
    for (auto it = entries.lower_bound(group); it != entries.end() && it->first.startsWith(group); ++it) {
      bool isKey = false;
      const std::uint64_t key = it->first.mid(group.size()).toULongLong(&isKey);
      if (!isKey) continue;
      const QString plain = cipher.DecipherText(QString::fromLatin1(it->second));
      // An entry that does not decipher is a miss, as when it is read.
      if (cipher.LastError() != SettingsCipher::kNoError || plain.isEmpty()) continue;
      CServerSettingCache::SaveSettingText(row.type, plain.toUtf8().toStdString(), key);
    }
  }
  if (!wasChanged) ClearChanged();
}

bool CLocalServerSettingCache::HasCacheFile() const {
  std::lock_guard<std::mutex> guard(fileLock);
  return !filePath.isEmpty() && QFileInfo::exists(filePath);
}

QString CLocalServerSettingCache::CacheFilePath() const {
  std::lock_guard<std::mutex> guard(fileLock);
  return filePath;
}

std::string CLocalServerSettingCache::DataSetName(DataSetType type) const {
  const auto found = dataSetNames.find(static_cast<int>(type));
  return found == dataSetNames.end() ? std::string() : found->second;
}

QString CLocalServerSettingCache::EntryKey(DataSetType type, std::uint64_t key) const {
  // A type outside the table is kept under an empty name, which QSettings
  // reads as a key of the root section.
  const std::string name = DataSetName(type);
  if (name.empty()) return QString::number(key);
  return QString("%1/%2").arg(QString::fromStdString(name)).arg(key);
}

bool CLocalServerSettingCache::FileStamp::operator==(const FileStamp &other) const {
  if (!exists || !other.exists) return exists == other.exists;
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

CLocalServerSettingCache::FileStamp CLocalServerSettingCache::StatFile() const {
  FileStamp stamp;
  struct stat st {};
  if (filePath.isEmpty() || ::stat(QFile::encodeName(filePath).constData(), &st) != 0) return stamp;
  stamp.exists = true;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.modified = st.st_mtim;
  return stamp;
}

void CLocalServerSettingCache::RefreshEntries() {
  const FileStamp now = StatFile();
  if (entriesRead && now == entriesStamp) return;
  entries.clear();
  entriesStamp = now;
  entriesRead = true;
  if (!now.exists) return;
  if (std::uint64_t(now.size) > Devices::cacheSettings().maxCacheFileBytes) {
    // Read again once the limit allows it.
    entriesRead = false;
    return;
  }
  QSettings file(filePath, QSettings::IniFormat);
  for (const QString &entry : file.allKeys()) {
    const QVariant value = file.value(entry);
    if (value.type() != QVariant::String) continue;
    const QString text = value.toString();
    if (isPlainEntry(entry, text)) entries.emplace(entry, text.toLatin1());
  }
}

bool CLocalServerSettingCache::WriteFile() {
  makeOwnerOnlyFile(filePath);
  // QSaveFile writes a temporary file, syncs it and renames it over the
  // old one: a crash leaves either file whole.
  QSaveFile file(filePath);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QByteArray text = iniText(entries);
  // Unless committed, the temporary file goes and the old one stays.
  if (file.write(text) != text.size()) return false;
  return file.commit();
}

void CLocalServerSettingCache::WriteSetting(DataSetType type, const std::string &text, std::uint64_t key) {
  if (CacheFilePath().isEmpty()) return;
  if (text.size() > std::size_t(std::numeric_limits<int>::max())) return;
  SettingsCipher cipher(Devices::cacheSettings().settingCacheCipherKey);
  // The bytes as they are: EncipherText would take them through UTF-16 and
  // back, which gives the same bytes for the UTF-8 the writer makes.
  QByteArray value = cipher.EncipherBytes(QByteArray::fromRawData(text.data(), int(text.size()))).toBase64();
  std::lock_guard<std::mutex> guard(fileLock);
  unwritten[EntryKey(type, key)] = std::move(value);
  if (holds == 0) WriteUnwritten();
}

void CLocalServerSettingCache::WriteUnwritten() {
  if (filePath.isEmpty()) return;
  RefreshEntries();
  for (auto &e : unwritten) entries[e.first] = std::move(e.second);
  unwritten.clear();
  // What failed to reach the file is read from the file again next time.
  entriesRead = WriteFile();
  entriesStamp = StatFile();
}

bool CLocalServerSettingCache::LoadSetting(SoapContextWrapper &context, DataSetType type, void **out,
                                           std::uint64_t key) {
  return LoadSetting(context, type, SoapBindings::managementSoapType(type), out, key);
}

bool CLocalServerSettingCache::LoadSetting(SoapContextWrapper &context, DataSetType type, long soapType, void **out,
                                           std::uint64_t key) {
  if (!HasCacheFile()) return false;
  if (out) *out = nullptr;
  QString value;
  {
    std::lock_guard<std::mutex> guard(fileLock);
    if (!out || QFileInfo(filePath).size() > qint64(Devices::cacheSettings().maxCacheFileBytes)) return true;
    RefreshEntries();
    const QString entry = EntryKey(type, key);
    const auto held = unwritten.find(entry);
    const auto found = entries.find(entry);
    if (held != unwritten.end())
      value = QString::fromLatin1(held->second);
    else if (found != entries.end())
      value = QString::fromLatin1(found->second);
  }
  if (value.isEmpty()) return true;
  SettingsCipher cipher(Devices::cacheSettings().settingCacheCipherKey);
  const QString plain = cipher.DecipherText(value);
  if (cipher.LastError() != SettingsCipher::kNoError) return true;
  SoapObjectFromXml(context, static_cast<int>(soapType), out, plain.toUtf8().toStdString());
  return true;
}

QString CLocalServerSettingCache::EncodePathComponent(const QString &text) {
  static const char kHex[] = "0123456789ABCDEF";
  const QByteArray bytes = text.toUtf8();
  QString encoded;
  encoded.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '.' || b == '_' ||
        b == '-') {
      encoded.append(QChar(b));
    } else {
      encoded.append('%');
      encoded.append(QChar(kHex[b >> 4]));
      encoded.append(QChar(kHex[b & 0xf]));
    }
  }
  if (encoded == "." || encoded == "..") encoded.replace(".", "%2E");
  return encoded;
}

QString CLocalServerSettingCache::SiteCacheFolder(const QString &base, const QString &host, int port,
                                                  const QString &leaf) {
  return base + "/" + EncodePathComponent(host + "_" + QString::number(port)) + "/" + leaf;
}
