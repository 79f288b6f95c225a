#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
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
//
// The file's entries are read once and kept: a save replaces the whole file
// from them (atomically, as QSettings does), without reading and parsing it
// again, so a login that saves many data sets costs one write per save (or
// per step, below) instead of a parse and a write of an ever larger file. A file changed by anyone
// else since it was read or written here is read again first.
//
// While writes are held (a login step that fetches a data set per server),
// saves change the entries only, and the file is written once when the last
// hold is released (or the cache goes): a crash in between loses what the
// step fetched, never what the file held.
class CLocalServerSettingCache : public CServerSettingCache {
 public:
  CLocalServerSettingCache();
  ~CLocalServerSettingCache() override;

  bool SaveSettingText(DataSetType type, std::string text, std::uint64_t key) override;

  // Holds may nest; the file is written when the last one is released and a
  // save came in between.
  void HoldWrites();
  void ReleaseWrites();

  // The file becomes `folder`/`fileName`.ini; the folder (with every missing
  // parent) is made when it does not exist. What the file already holds is
  // what later fetches are compared with, so that a login that fetches the
  // data of the last one changes nothing; the changed flag stays as it was.
  // `fileName` (the user name) is encoded with EncodePathComponent; `folder` should come from
  // SiteCacheFolder, which encodes the parts that come from outside.
  void SetCacheFile(const QString &folder, const QString &fileName);
  bool HasCacheFile() const;
  QString CacheFilePath() const;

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
  // What tells one version of the file from another: a replaced file has
  // another inode, a file changed in place another size or time.
  struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    bool operator==(const FileStamp &other) const;
  };

  void WriteSetting(DataSetType type, const std::string &text, std::uint64_t key);
  // Puts what the file holds into the texts later fetches are compared with.
  void KeepFileTexts();
  QString EntryKey(DataSetType type, std::uint64_t key) const;
  FileStamp StatFile() const;
  // Makes `entries` hold what the file holds now.
  void RefreshEntries();
  bool WriteFile();
  // Writes the entries saved since the last write.
  void WriteUnwritten();

  std::map<int, std::string> dataSetNames;
  // The management agent's worker and the E-Map image agent save into one
  // cache under locks of their own: the file, its path and its entries have
  // this lock. The public functions take it; the private ones that touch the
  // file or its entries expect it held.
  mutable std::mutex fileLock;
  QString filePath;
  // The file's entries as QSettings names them ("ViewTree/0") with their
  // stored values, and the version of the file they were read from or
  // written to; `entriesRead` is false until they are.
  std::map<QString, QByteArray> entries;
  FileStamp entriesStamp;
  bool entriesRead = false;
  // The entries saved while writes are held, not yet in the file.
  std::map<QString, QByteArray> unwritten;
  int holds = 0;
};
