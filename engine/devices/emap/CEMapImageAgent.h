#pragma once

#include <QByteArray>
#include <QHash>
#include <QMultiHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

#include "engine/devices/emap/IEmapAgent.h"
#include "engine/soap/envelope/SoapCallCanceller.h"

class CLocalServerSettingCache;

// One picture of the image list: id, size in bytes, and its type (the index
// of its file name extension in the extension list).
struct EMapImageRecord {
  int32_t imageId = 0;
  int32_t size = 0;
  int32_t imageType = 0;
};

struct EMapIconRecord {
  int32_t iconId = 0;
  int32_t size = 0;
  int32_t iconType = 0;
  int32_t imageType = 0;
};

struct EMapImageRequest {
  enum Kind : int32_t {
    kFetchImageList = 1,
    kFetchIconList = 2,
    kLoadImageList = 3,
    kLoadIconList = 4,
    kDownloadImage = 5,  // first: overwrite (bool), second: image id
    kRefreshImages = 6,
    kDownloadIcon = 7,   // first: overwrite (bool), second: icon id
    kDownloadIcons = 8,  // first: overwrite (bool)
    kUploadImage = 9,    // first: IEMapDataWrapper*, second: 0
  };
  int32_t kind = 0;
  QVariant first;
  QVariant second;
};

// What the two server generations share: the worker and its queue, the id
// lists and tables, the picture files of the cache folder and the upload's
// checks. The subclasses talk to the server. Each subclass starts the worker
// at the end of its constructor and stops it first thing in its destructor,
// so the worker never runs a server operation of a half-built or half-freed
// object.
class CEMapImageAgent : public IEmapAgent {
  Q_OBJECT

 public:
  // `cache` is the management agent's, not owned (may be null).
  explicit CEMapImageAgent(CLocalServerSettingCache *cache, QObject *parent = nullptr);
  // Stops the worker: a call in progress is cancelled, queued requests are
  // dropped, and the worker is joined before anything is freed.
  ~CEMapImageAgent() override;

  int GetIconIdOfType(int iconType) override;
  QString GetImageFilePath(unsigned int imageId) override;
  QString GetIconFilePath(unsigned int iconId) override;
  QString GetCacheFolder() override;
  int FetchImageIDList(bool wait) override;
  int FetchIconImageIDList(bool wait) override;
  void DownloadImage(int imageId) override;
  void DownloadAllImages() override;
  void DownloadIcon(int iconId) override;
  void DownloadAllIcons() override;
  void UploadImage(IEMapDataWrapper *eMap, bool wait) override;
  void SetCacheFolder(const QString &folder) override;
  bool IsImageOutdated(int imageId, int expectedSize) override;

  uint64_t GetServerId() override { return 0; }
  uint64_t GetTargetServerId() override { return 0; }
  QString GetHost() override { return QString(""); }
  int32_t GetPort() override { return 0; }
  QString GetName() override { return QString(""); }
  QByteArray GetUser() override;
  QByteArray GetPassword() override;

  // The management server's endpoint base ("http://host:port").
  void SetServerAddress(const QString &address);
  void SetUser(const QByteArray &user);
  void SetPassword(const QByteArray &password);
  void SetSessionId(uint32_t sessionId);
  // now: loaded on the caller's thread, returning whether the records were
  // rebuilt; otherwise queued, returning true.
  bool LoadImageIDList(bool now);
  bool LoadIconImageIDList(bool now);

  // Copies of the lists, in list order.
  std::vector<EMapImageRecord> ImageRecords();
  std::vector<EMapIconRecord> IconRecords();

  // The server operations.
  virtual void GetEMapImage(int imageId, bool overwrite) = 0;
  virtual void GetEMapIconImage(int iconId, bool overwrite) = 0;
  virtual int GetEMapImageIDList() = 0;
  virtual int GetEMapIconImageIDList() = 0;
  // Emits ImageUploaded or ImageUploadFail, or nothing for a file it cannot
  // send (an unknown suffix, an empty or unreadable file).
  virtual void SetEMapImage(IEMapDataWrapper *eMap);
  virtual bool LoadEMapImageIDList() = 0;
  virtual bool LoadEMapIconImageIDList() = 0;

  // The extension (".png") of a picture's MIME type, empty when unknown.
  static QString ExtensionOfMimeType(const QString &mimeType);
  // The MIME type of a file name suffix ("png", lower case), empty when
  // unknown.
  static QString MimeTypeOfSuffix(const QString &suffix);
  // The image type of a suffix: the index of its extension in the extension
  // list; "jpeg" is a JPEG like "jpg". -1 when unknown.
  static int ImageTypeOfSuffix(const QString &suffix);
  // The extension of an image type, empty outside the list.
  static QString ExtensionOfImageType(int imageType);
  // `prefix` + id + extension, where the extension must be one of the
  // extension list exactly (".png"); empty otherwise or without a prefix, so
  // a name never takes a folder part from what a server sent.
  static QString PictureFileName(const QString &prefix, int id, const QString &extension);

 protected:
  struct Account {
    QString address;
    QByteArray user;
    QByteArray password;
    uint32_t sessionId = 0;
  };
  Account CurrentAccount();
  CLocalServerSettingCache *SettingCache() const { return settingCache; }
  QString ImageFilePrefix();
  QString IconFilePrefix();

  // Swap a freshly fetched or loaded list in, with its tables.
  void ReplaceImageRecords(const std::vector<EMapImageRecord> &records);
  void ReplaceIconRecords(const std::vector<EMapIconRecord> &records);

  // Writes a downloaded picture whole (never a half-written file); without
  // overwrite an existing file stays. False when nothing was written.
  static bool WritePictureFile(const QString &path, const QByteArray &bytes, bool overwrite);

  // Sends one picture of an upload. Returns 1000 and the server's new id, or
  // the failure code.
  virtual int SendImage(int imageId, const QByteArray &bytes, const QString &suffix, const QString &mimeType,
                        int *newId) = 0;

  void StartWorker();
  void StopWorker();

 private:
  void run() override;
  void Queue(int32_t kind, const QVariant &first = QVariant(), const QVariant &second = QVariant());
  void Process(const EMapImageRequest &request);

  CLocalServerSettingCache *const settingCache;

  // Guards the account, the prefixes, the lists and the tables; held only
  // for short copies and swaps, never across a server call.
  std::mutex dataLock;
  QString serverAddress;
  QByteArray user;
  QByteArray password;
  uint32_t sessionId = 0;
  QString cacheFolder;
  QString imageFilePrefix;
  QString iconFilePrefix;
  std::vector<EMapImageRecord> imageList;
  std::vector<EMapIconRecord> iconList;
  QHash<int, int> imageIndex;
  QHash<int, int> iconIndex;
  QMultiHash<int, int> iconByType;

  std::mutex queueLock;
  std::condition_variable queueSignal;
  std::condition_variable workerEnded;
  std::list<EMapImageRequest> requestQueue;
  std::atomic<bool> stopFlag{false};
  bool workerStarted = false;
  bool workerDone = false;
  SoapBindings::SoapCallCanceller canceller;
};
