// The local cache of a site's e-map pictures (background images and
// indicator icons): the id lists, the picture files and the upload of a new
// e-map image, worked off on the agent's own thread.
#pragma once

#include <QString>
#include <QThread>

#include "engine/devices/agents/IAgent.h"

class IEMapDataWrapper;

class IEmapAgent : public QThread, public virtual IAgent {
  Q_OBJECT

 public:
  explicit IEmapAgent(QObject *parent = nullptr) : QThread(parent) {}
  ~IEmapAgent() override = default;

  // The icon id most recently listed for an icon type, or -1.
  virtual int GetIconIdOfType(int iconType) = 0;
  // The cache file of a listed image or icon; empty for an id not listed.
  virtual QString GetImageFilePath(unsigned int imageId) = 0;
  virtual QString GetIconFilePath(unsigned int iconId) = 0;
  virtual QString GetCacheFolder() = 0;
  // wait: fetched on the caller's thread, returning the result code;
  // otherwise queued for the worker, returning 1000 at once.
  virtual int FetchImageIDList(bool wait) = 0;
  virtual int FetchIconImageIDList(bool wait) = 0;
  virtual void DownloadImage(int imageId) = 0;
  // Every listed image whose file is missing or of another size.
  virtual void DownloadAllImages() = 0;
  virtual void DownloadIcon(int iconId) = 0;
  // Every listed icon that has no file yet.
  virtual void DownloadAllIcons() = 0;
  // Sends the e-map's image file as a new picture; the e-map must stay alive
  // until ImageUploaded or ImageUploadFail (or until the agent is gone).
  virtual void UploadImage(IEMapDataWrapper *eMap, bool wait) = 0;
  // Makes the folder (with its missing parents) when it does not exist.
  virtual void SetCacheFolder(const QString &folder) = 0;
  // True when the image's file is missing or its size is not `expectedSize`.
  virtual bool IsImageOutdated(int imageId, int expectedSize) = 0;

 signals:
  void ImageUploaded();
  void ImageUploadFail(int faultCode);
  void ImageDownloaded(int imageID);
};
