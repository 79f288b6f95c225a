#include "engine/devices/cache/CLocalServerSettingCache.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cerrno>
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

// QSettings replaces the file through a temporary copy that keeps the mode
// of the file it replaces, so a file made owner-only first stays so.
void makeOwnerOnlyFile(const QString &path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd >= 0) ::close(fd);
}

}  // namespace

CLocalServerSettingCache::CLocalServerSettingCache() {
  for (const DataSetRow &row : kDataSets) dataSetNames[static_cast<int>(row.type)] = row.name;
}

CLocalServerSettingCache::~CLocalServerSettingCache() = default;

bool CLocalServerSettingCache::SaveSettingText(DataSetType type, const std::string &text, std::uint64_t key) {
  const bool changed = CServerSettingCache::SaveSettingText(type, text, key);
  if (changed) WriteSetting(type, SettingText(type, key), key);
  return changed;
}

void CLocalServerSettingCache::SetCacheFile(const QString &folder, const QString &fileName) {
  filePath = folder + "/" + EncodePathComponent(fileName) + kFileSuffix;
  makeFolder(folder);
  KeepFileTexts();
}

void CLocalServerSettingCache::KeepFileTexts() {
  if (!HasCacheFile() || QFileInfo(filePath).size() > qint64(Devices::cacheSettings().maxCacheFileBytes)) return;
  const bool wasChanged = IsChanged();
  SettingsCipher cipher(Devices::cacheSettings().settingCacheCipherKey);
  QSettings file(filePath, QSettings::IniFormat);
  for (const DataSetRow &row : kDataSets) {
    file.beginGroup(QString::fromLatin1(row.name));
    for (const QString &entry : file.childKeys()) {
      bool isKey = false;
      const std::uint64_t key = entry.toULongLong(&isKey);
      if (!isKey) continue;
      const QString plain = cipher.DecipherText(file.value(entry).toString());
      // An entry that does not decipher is a miss, as when it is read.
      if (cipher.LastError() != SettingsCipher::kNoError || plain.isEmpty()) continue;
      CServerSettingCache::SaveSettingText(row.type, plain.toUtf8().toStdString(), key);
    }
    file.endGroup();
  }
  if (!wasChanged) ClearChanged();
}

bool CLocalServerSettingCache::HasCacheFile() const { return !filePath.isEmpty() && QFileInfo::exists(filePath); }

std::string CLocalServerSettingCache::DataSetName(DataSetType type) const {
  const auto found = dataSetNames.find(static_cast<int>(type));
  return found == dataSetNames.end() ? std::string() : found->second;
}

QString CLocalServerSettingCache::EntryKey(DataSetType type, std::uint64_t key) {
  // A type outside the table is kept under an empty name from now on.
  const std::string &name = dataSetNames[static_cast<int>(type)];
  return QString("%1/%2").arg(QString::fromStdString(name)).arg(key);
}

void CLocalServerSettingCache::WriteSetting(DataSetType type, const std::string &text, std::uint64_t key) {
  if (filePath.isEmpty()) return;
  const QString entry = EntryKey(type, key);
  SettingsCipher cipher(Devices::cacheSettings().settingCacheCipherKey);
  const QString value = cipher.EncipherText(QString::fromStdString(text));
  makeOwnerOnlyFile(filePath);
  QSettings file(filePath, QSettings::IniFormat);
  file.setValue(entry, value);
  file.sync();
}

bool CLocalServerSettingCache::LoadSetting(SoapContextWrapper &context, DataSetType type, void **out,
                                           std::uint64_t key) {
  return LoadSetting(context, type, SoapBindings::managementSoapType(type), out, key);
}

bool CLocalServerSettingCache::LoadSetting(SoapContextWrapper &context, DataSetType type, long soapType, void **out,
                                           std::uint64_t key) {
  if (!HasCacheFile()) return false;
  if (out) *out = nullptr;
  if (!out || QFileInfo(filePath).size() > qint64(Devices::cacheSettings().maxCacheFileBytes)) return true;
  QString value;
  {
    QSettings file(filePath, QSettings::IniFormat);
    value = file.value(EntryKey(type, key)).toString();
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
