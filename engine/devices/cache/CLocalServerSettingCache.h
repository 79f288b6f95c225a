#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <string>

#include "engine/devices/cache/CServerSettingCache.h"

class SoapContextWrapper;

// The setting cache of one site and user on the device: every data set that
// changed is also written, enciphered (SettingsCipher under the key of the
// settings), into a Qt INI file, one entry "<data-set name>/<key>" per data
// set, and single data sets are read back from it when the site is opened
// again. A value that is missing, does not decipher or does not parse is a
// miss, never an error. The folder is made owner-only (0700) and the file
// owner-only (0600).
class CLocalServerSettingCache : public CServerSettingCache {
 public:
  CLocalServerSettingCache();
  ~CLocalServerSettingCache() override;

  bool SaveSettingText(DataSetType type, const std::string &text, std::uint64_t key) override;

  // The file becomes `folder`/`fileName`.ini; the folder (with every missing
  // parent) is made when it does not exist. What the file already holds is
  // what later fetches are compared with, so that a login that fetches the
  // data of the last one changes nothing; the changed flag stays as it was. `fileName` (the user name) is
  // encoded with EncodePathComponent; `folder` should come from
  // SiteCacheFolder, which encodes the parts that come from outside.
  void SetCacheFile(const QString &folder, const QString &fileName);
  bool HasCacheFile() const;
  QString CacheFilePath() const { return filePath; }

  // False when there is no file (then `out` is not touched). Otherwise true,
  // with `*out` the data set read into `context`, or null on a miss.
  bool LoadSetting(SoapContextWrapper &context, DataSetType type, void **out, std::uint64_t key);
  // The same for an entry that holds one object of another class than the
  // data set's element (a single matrix under "Matrixs"): `soapType` is the
  // generated type the text must hold; any other is a miss.
  bool LoadSetting(SoapContextWrapper &context, DataSetType type, long soapType, void **out, std::uint64_t key);

  // The name under which a data set's entries are kept ("ViewTree").
  std::string DataSetName(DataSetType type) const;

  // A file or folder name that stays one component inside its folder: bytes
  // outside [A-Za-z0-9._-] as %XX (UTF-8), and "." and ".." dotless.
  static QString EncodePathComponent(const QString &text);
  // The cache folder of a site: `base`/<host>_<port>/`leaf`, with the host
  // and port part encoded.
  static QString SiteCacheFolder(const QString &base, const QString &host, int port, const QString &leaf);

 private:
  void WriteSetting(DataSetType type, const std::string &text, std::uint64_t key);
  void KeepFileTexts();
  QString EntryKey(DataSetType type, std::uint64_t key);

  QString filePath;
  std::map<int, std::string> dataSetNames;
};
