/*
 * Runs picture requests on one worker thread and keeps the lists by which pictures are found on
 * disk. A public call either works at once on the caller's thread or goes through Queue to run(),
 * which passes it to Process and on to the virtual server operations. Two locks split the shared
 * state: queueLock covers the queue and the worker's start and end flags, dataLock covers the
 * account, prefixes, lists and tables. Until SetCacheFolder has set the prefixes, each picture
 * path comes out empty and nothing can be written.
 */
#include "engine/devices/emap/CEMapImageAgent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>
#include <utility>

#include "src/DataWrapper/EMapWrapper.h"

namespace {

const char kImageFilePrefix[] = "Image_";
const char kIconFilePrefix[] = "Icon_";

// The row order is a contract: records carry the row index as imageType, so moving a row would
// give listed pictures another extension.
struct PictureType {
  const char *mimeType;
  const char *extension;  // the image type is the row's index
};

// One row per picture type the cache keeps.
const PictureType kPictureTypes[] = {
    {"image/jpeg", ".jpg"}, {"image/bmp", ".bmp"},   {"image/gif", ".gif"},
    {"image/png", ".png"},  {"image/tiff", ".tiff"},
};
constexpr int kPictureTypeCount = int(sizeof kPictureTypes / sizeof kPictureTypes[0]);

// A suffix that names the same type as another row's extension.
const char kJpegSuffix[] = "jpeg";
// Must stay the index of the ".jpg" row above.
constexpr int kJpegImageType = 0;

}  // namespace

CEMapImageAgent::CEMapImageAgent(CLocalServerSettingCache *cache, QObject *parent)
    : IEmapAgent(parent), settingCache(cache) {}

// Harmless after a subclass has already stopped the worker: workerDone is still set, so neither
// wait blocks.
CEMapImageAgent::~CEMapImageAgent() { StopWorker(); }

// workerStarted is never reset, so a second call does nothing and a stopped worker cannot be
// started again.
void CEMapImageAgent::StartWorker() {
  {
    std::lock_guard<std::mutex> l(queueLock);
    if (workerStarted) return;
    workerStarted = true;
  }
  start(QThread::InheritPriority);
}

void CEMapImageAgent::StopWorker() {
  {
    std::lock_guard<std::mutex> l(queueLock);
    // Set under queueLock although it is atomic: otherwise the worker could test the flag, miss
    // the notification and then sleep for good.
    stopFlag = true;
    requestQueue.clear();
  }
  queueSignal.notify_all();
  // A server call can take its whole time-outs; the worker's state must not
  // go while it runs, so the call is cut short and the worker joined.
  canceller.cancel();
  {
    std::unique_lock<std::mutex> l(queueLock);
    // QThread::wait() returns at once for a thread that has not started. This condition covers the
    // moment when StartWorker has set workerStarted but not yet called start(); it passes straight
    // away if no worker was ever started.
    workerEnded.wait(l, [this] { return !workerStarted || workerDone; });
  }
  wait();
}

void CEMapImageAgent::run() {
  SoapBindings::SoapCallCanceller::Scope cancellable(canceller);
  for (;;) {
    std::list<EMapImageRequest> batch;
    {
      std::unique_lock<std::mutex> l(queueLock);
      queueSignal.wait(l, [this] { return stopFlag || !requestQueue.empty(); });
      if (stopFlag) break;
      // Taking the whole queue leaves it free for new requests while this batch runs without the
      // lock. They are handled in the next round, in the order they were queued.
      batch.swap(requestQueue);
    }
    bool stopped = false;
    for (const EMapImageRequest &request : batch) {
      // StopWorker can only clear requestQueue, not a batch already taken out, so the flag is
      // tested again before each request.
      if (stopFlag) {
        stopped = true;
        break;
      }
      Process(request);
    }
    if (stopped) break;
  }
  // Notified under the lock: the destructor may free the condition as soon
  // as it sees the flag.
  std::lock_guard<std::mutex> l(queueLock);
  workerDone = true;
  workerEnded.notify_all();
}

void CEMapImageAgent::Queue(int32_t kind, const QVariant &first, const QVariant &second) {
  {
    std::lock_guard<std::mutex> l(queueLock);
    // After a stop the request is dropped without notice to the caller.
    if (stopFlag) return;
    requestQueue.push_back(EMapImageRequest{kind, first, second});
  }
  queueSignal.notify_one();
}

void CEMapImageAgent::Process(const EMapImageRequest &request) {
  switch (request.kind) {
    case EMapImageRequest::kFetchImageList:
      GetEMapImageIDList();
      break;
    case EMapImageRequest::kFetchIconList:
      GetEMapIconImageIDList();
      break;
    case EMapImageRequest::kLoadImageList:
      LoadEMapImageIDList();
      break;
    case EMapImageRequest::kLoadIconList:
      LoadEMapIconImageIDList();
      break;
    case EMapImageRequest::kDownloadImage:
      GetEMapImage(request.second.toInt(), request.first.toBool());
      break;
    case EMapImageRequest::kRefreshImages:
      // Walks a copy, so dataLock is free during the downloads and the list may be replaced
      // meanwhile without upsetting the loop.
      for (const EMapImageRecord &r : ImageRecords()) {
        if (stopFlag) break;
        if (IsImageOutdated(r.imageId, r.size)) {
          // Overwrites, because an outdated picture may already have a file of the wrong size,
          // which WritePictureFile would otherwise leave in place.
          GetEMapImage(r.imageId, true);
          emit ImageDownloaded(r.imageId);
        }
      }
      break;
    case EMapImageRequest::kDownloadIcon:
      GetEMapIconImage(request.second.toInt(), request.first.toBool());
      break;
    case EMapImageRequest::kDownloadIcons:
      for (const EMapIconRecord &r : IconRecords()) {
        if (stopFlag) break;
        GetEMapIconImage(r.iconId, request.first.toBool());
      }
      break;
    case EMapImageRequest::kUploadImage:
      SetEMapImage(request.first.value<IEMapDataWrapper *>());
      break;
    default:
      break;
  }
}

int CEMapImageAgent::GetIconIdOfType(int iconType) {
  std::lock_guard<std::mutex> l(dataLock);
  // QMultiHash::value gives the entry inserted last: if icons 4 and 9 of one list share a type, in
  // that order, the answer is 9. A type missing from the latest list still gives its earlier id;
  // -1 means the type was never seen.
  return iconByType.value(iconType, -1);
}

QString CEMapImageAgent::GetImageFilePath(unsigned int imageId) {
  std::lock_guard<std::mutex> l(dataLock);
  auto it = imageIndex.constFind(int(imageId));
  if (it == imageIndex.constEnd()) return QString();
  // The position is valid because list and index are changed together under dataLock.
  const EMapImageRecord &r = imageList[std::size_t(*it)];
  // Reads the member directly: ImageFilePrefix() would lock dataLock again, and std::mutex is not
  // recursive. An image type outside the table has no extension, which makes the path empty too.
  return PictureFileName(imageFilePrefix, r.imageId, ExtensionOfImageType(r.imageType));
}

QString CEMapImageAgent::GetIconFilePath(unsigned int iconId) {
  std::lock_guard<std::mutex> l(dataLock);
  auto it = iconIndex.constFind(int(iconId));
  if (it == iconIndex.constEnd()) return QString();
  const EMapIconRecord &r = iconList[std::size_t(*it)];
  return PictureFileName(iconFilePrefix, r.iconId, ExtensionOfImageType(r.imageType));
}

QString CEMapImageAgent::GetCacheFolder() {
  std::lock_guard<std::mutex> l(dataLock);
  return cacheFolder;
}

int CEMapImageAgent::FetchImageIDList(bool wait) {
  if (wait) return GetEMapImageIDList();
  Queue(EMapImageRequest::kFetchImageList);
  // Says only that the request was handed to Queue; the server has not been asked yet.
  return 1000;
}

int CEMapImageAgent::FetchIconImageIDList(bool wait) {
  if (wait) return GetEMapIconImageIDList();
  Queue(EMapImageRequest::kFetchIconList);
  return 1000;
}

void CEMapImageAgent::DownloadImage(int imageId) { Queue(EMapImageRequest::kDownloadImage, false, imageId); }
void CEMapImageAgent::DownloadAllImages() { Queue(EMapImageRequest::kRefreshImages); }
void CEMapImageAgent::DownloadIcon(int iconId) { Queue(EMapImageRequest::kDownloadIcon, false, iconId); }
void CEMapImageAgent::DownloadAllIcons() { Queue(EMapImageRequest::kDownloadIcons, false); }

// A queued upload carries just the pointer, so eMap must stay alive until the worker has finished
// with it.
void CEMapImageAgent::UploadImage(IEMapDataWrapper *eMap, bool wait) {
  if (wait)
    SetEMapImage(eMap);
  else
    Queue(EMapImageRequest::kUploadImage, QVariant::fromValue(eMap), 0);
}

void CEMapImageAgent::SetCacheFolder(const QString &folder) {
  {
    std::lock_guard<std::mutex> l(dataLock);
    cacheFolder = folder;
    // With the folder "/maps", image 7 of type 3 becomes "/maps/Image_7.png".
    imageFilePrefix = folder + "/" + kImageFilePrefix;
    iconFilePrefix = folder + "/" + kIconFilePrefix;
  }
  if (!QDir(folder).exists()) QDir().mkpath(folder);
}

bool CEMapImageAgent::IsImageOutdated(int imageId, int expectedSize) {
  const QString path = GetImageFilePath(unsigned(imageId));
  const QFileInfo info(path);
  // An unknown id or a missing file counts as size 0, so it is outdated unless 0 bytes are
  // expected. Only sizes are compared: 4200 bytes on disk against 5000 listed is outdated, while
  // changed content of equal length is not noticed.
  const qint64 size = !path.isEmpty() && info.exists() ? info.size() : 0;
  return size != qint64(expectedSize);
}

QByteArray CEMapImageAgent::GetUser() {
  std::lock_guard<std::mutex> l(dataLock);
  return user;
}

QByteArray CEMapImageAgent::GetPassword() {
  std::lock_guard<std::mutex> l(dataLock);
  return password;
}

void CEMapImageAgent::SetServerAddress(const QString &address) {
  std::lock_guard<std::mutex> l(dataLock);
  serverAddress = address;
}

void CEMapImageAgent::SetUser(const QByteArray &value) {
  std::lock_guard<std::mutex> l(dataLock);
  user = value;
}

void CEMapImageAgent::SetPassword(const QByteArray &value) {
  std::lock_guard<std::mutex> l(dataLock);
  password = value;
}

void CEMapImageAgent::SetSessionId(uint32_t value) {
  std::lock_guard<std::mutex> l(dataLock);
  sessionId = value;
}

bool CEMapImageAgent::LoadImageIDList(bool now) {
  if (now) return LoadEMapImageIDList();
  Queue(EMapImageRequest::kLoadImageList);
  return true;
}

bool CEMapImageAgent::LoadIconImageIDList(bool now) {
  if (now) return LoadEMapIconImageIDList();
  Queue(EMapImageRequest::kLoadIconList);
  return true;
}

std::vector<EMapImageRecord> CEMapImageAgent::ImageRecords() {
  std::lock_guard<std::mutex> l(dataLock);
  return imageList;
}

std::vector<EMapIconRecord> CEMapImageAgent::IconRecords() {
  std::lock_guard<std::mutex> l(dataLock);
  return iconList;
}

CEMapImageAgent::Account CEMapImageAgent::CurrentAccount() {
  std::lock_guard<std::mutex> l(dataLock);
  // One lock for all four fields, so the copy shows them as they stood at one moment.
  return Account{serverAddress, user, password, sessionId};
}

QString CEMapImageAgent::ImageFilePrefix() {
  std::lock_guard<std::mutex> l(dataLock);
  return imageFilePrefix;
}

QString CEMapImageAgent::IconFilePrefix() {
  std::lock_guard<std::mutex> l(dataLock);
  return iconFilePrefix;
}

void CEMapImageAgent::ReplaceImageRecords(const std::vector<EMapImageRecord> &records) {
  QHash<int, int> index;
  // Maps each id to its position: ids 7 and 9 give 7 to 0 and 9 to 1. If an id occurs twice, the
  // later position wins.
  for (std::size_t i = 0; i < records.size(); ++i) index.insert(records[i].imageId, int(i));
  std::vector<EMapImageRecord> list = records;
  // Declared last and so released first: the old list and index, swapped into the locals, are
  // freed after the lock is gone.
  std::lock_guard<std::mutex> l(dataLock);
  imageList.swap(list);
  imageIndex.swap(index);
}

void CEMapImageAgent::ReplaceIconRecords(const std::vector<EMapIconRecord> &records) {
  QHash<int, int> index;
  for (std::size_t i = 0; i < records.size(); ++i) index.insert(records[i].iconId, int(i));
  std::vector<EMapIconRecord> list = records;
  std::lock_guard<std::mutex> l(dataLock);
  iconList.swap(list);
  iconIndex.swap(index);
  // Never emptied: the newest entry of a type is the one of the latest list.
  for (const EMapIconRecord &r : iconList) iconByType.insert(r.iconType, r.iconId);
}

bool CEMapImageAgent::WritePictureFile(const QString &path, const QByteArray &bytes, bool overwrite) {
  if (path.isEmpty() || (!overwrite && QFileInfo::exists(path))) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // QSaveFile writes to a temporary file and replaces the target only in commit(), so a short
  // write leaves an existing picture as it was.
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

void CEMapImageAgent::SetEMapImage(IEMapDataWrapper *eMap) {
  if (!eMap) return;
  const int imageId = eMap->GetImageId();
  const QString source = eMap->GetImageFile();
  const int dot = source.lastIndexOf('.');
  // "plan.v2.JPEG" gives "jpeg"; a name without a dot gives an empty suffix, which has no MIME
  // type and ends the upload.
  const QString suffix = dot < 0 ? QString() : source.mid(dot + 1).toLower();
  const QString mimeType = MimeTypeOfSuffix(suffix);
  if (mimeType.isEmpty()) return;
  QByteArray bytes;
  {
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 1) return;
    bytes = file.readAll();
  }
  if (bytes.isEmpty()) return;

  int newId = 0;
  // Runs without dataLock, since the call may last as long as the server takes.
  const int code = SendImage(imageId, bytes, suffix, mimeType, &newId);
  if (code != 1000) {
    emit ImageUploadFail(code);
    return;
  }
  eMap->SetImageId(newId);
  // The cache keeps the picture under its new id, named by its type's
  // extension, so the lookup by id finds it.
  const int imageType = ImageTypeOfSuffix(suffix);
  const QString cached = PictureFileName(ImageFilePrefix(), newId, ExtensionOfImageType(imageType));
  // When the source is itself the cached file, removing it first would destroy the only copy.
  if (!cached.isEmpty() && cached != source) {
    // QFile::copy refuses to replace an existing file, so an old one has to go first.
    QFile::remove(cached);
    QFile::copy(source, cached);
  }
  {
    std::lock_guard<std::mutex> l(dataLock);
    // Recording the size that was sent lets IsImageOutdated accept the copy just made. If newId
    // was already listed, its old entry stays in the list, but the index now leads to this one.
    imageList.push_back(EMapImageRecord{newId, int32_t(bytes.size()), imageType});
    imageIndex.insert(newId, int(imageList.size() - 1));
  }
  // Announced once the cache holds the picture under its new id.
  emit ImageUploaded();
}

QString CEMapImageAgent::ExtensionOfMimeType(const QString &mimeType) {
  // The match is exact, including case: "image/png" gives ".png", "image/PNG" gives nothing.
  for (const PictureType &t : kPictureTypes)
    if (mimeType == QLatin1String(t.mimeType)) return QString::fromLatin1(t.extension);
  return QString();
}

QString CEMapImageAgent::MimeTypeOfSuffix(const QString &suffix) {
  const int type = ImageTypeOfSuffix(suffix);
  return type < 0 ? QString() : QString::fromLatin1(kPictureTypes[type].mimeType);
}

int CEMapImageAgent::ImageTypeOfSuffix(const QString &suffix) {
  // "jpeg" has no row of its own, so without this test it would be unknown. The loop below skips
  // the dot of each extension and ignores case: "PNG" gives 3, "tif" gives -1.
  if (suffix.compare(QLatin1String(kJpegSuffix), Qt::CaseInsensitive) == 0) return kJpegImageType;
  for (int i = 0; i < kPictureTypeCount; ++i)
    if (suffix.compare(QLatin1String(kPictureTypes[i].extension + 1), Qt::CaseInsensitive) == 0) return i;
  return -1;
}

QString CEMapImageAgent::ExtensionOfImageType(int imageType) {
  // Types can come from records filled elsewhere, so the range is checked before the table is
  // indexed.
  if (imageType < 0 || imageType >= kPictureTypeCount) return QString();
  return QString::fromLatin1(kPictureTypes[imageType].extension);
}

QString CEMapImageAgent::PictureFileName(const QString &prefix, int id, const QString &extension) {
  if (prefix.isEmpty()) return QString();
  for (const PictureType &t : kPictureTypes)
    if (extension == QLatin1String(t.extension)) return prefix + QString::number(id) + extension;
  return QString();
}
