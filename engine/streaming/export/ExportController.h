// The export controller: turns a list of export requests (one camera over a
// time span, optionally with metadata sources) into files. It splits each
// request where the recordings move between a server and its failover
// server, exports the parts one after another, books the outcome of each,
// reports progress and a closing summary, and deletes the files of failed
// parts.
//
// The parts after the first and the closing summary run on a thread of the
// controller's own, in the order the parts were booked: a part is booked on
// its export session's thread, which cannot release its own session, and the
// thread that started the export may run no Qt event loop (a C caller of the
// flat interface has none), so nothing waits for one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "engine/streaming/export/ExportTypes.h"
#include "engine/streaming/export/MetadataExport.h"
#include "engine/streaming/playback/PlaybackController.h"
#include "engine/streaming/query/QueryTypes.h"
#include "sysutils/RefcntPointer.h"
#include "sysutils/Time64.h"

// What the controller needs of the site's device manager and server agents;
// the layer above implements it (this layer never sees the agents).
class IExportSite {
 public:
  virtual ~IExportSite() = default;
  // The user's right to a camera's item (true when no role data is held).
  virtual bool GetGeneralItemAccess(int category, int item, uint64_t serverId, uint64_t deviceId) = 0;
  // Whether the site has a recording server agent for the server.
  virtual bool HasRecordingServerAgent(uint64_t serverId) = 0;
  // Fills the record from the camera's device agent and gives its name;
  // false when the site does not know the camera.
  virtual bool FillConnectInfo(uint64_t serverId, uint64_t deviceId, SConnectInfo* info, QString* deviceName) = 0;
  // The recording server agent's address, credentials and connection status
  // (1: not connected); false without an agent.
  virtual bool GetRecordingServer(uint64_t serverId, QString* host, int* port, QString* user, QString* password,
                                  int* connectStatus) = 0;
  // Size of the recorded data; *resultCode 1000 on success.
  virtual uint64_t QueryBackupDataSize(uint64_t serverId, uint64_t deviceId, time64_t start, time64_t end,
                                       int* resultCode) = 0;
};

// One request, and after StartExport one part.
struct SExportCtx {
  bool succeeded = false;
  bool started = false;
  bool finished = false;
  bool denied = false;
  time64_t startTime = 0;
  time64_t endTime = 0;
  bool withVideo = true;
  bool withAudio = false;
  uint64_t serverId = 0;
  uint64_t targetServerId = 0;
  uint64_t deviceId = 0;
  QList<ServerDeviceId> metadataSources;
  QString fileTitle;
  QString filePath;  // folder and base name, no extension
  int32_t format = 4;
  int32_t exportOption = 0;
  int32_t result = -1;
};

class CExportController;

struct SMetadataContext {
  CExportController* controller = nullptr;
  SExportCtx* item = nullptr;
  int index = 0;  // the part the context belongs to
  uint64_t sourceServerId = 0;
  uint64_t sourceDeviceId = 0;
};

// Summary codes of MessageNotify.
enum MSG_CODE : int {
  MSG_ALL_DENIED = 1,
  MSG_SOME_FAILED = 2,
  MSG_SOME_WRITE_FAILED = 3,
  MSG_ONE_FAILED = 4,
  MSG_ONE_WRITE_FAILED = 5,
};

// The metadata export driver's request and callbacks.
typedef Streaming::SExportMetadataParam MetadataExportRequest;
typedef Streaming::ExportMetadataDataCallback MetadataDataCallback;
typedef Streaming::ExportMetadataProgressCallback MetadataStatusCallback;

class IExportController : public QObject {
  Q_OBJECT
 public:
  ~IExportController() override = default;
  virtual void StartExport(QList<SExportCtx> requests) = 0;
  virtual void CreateVideoExport() = 0;
  virtual void ReleaseVideoExport() = 0;
  virtual void GetExportProfiles(QStringList& names, QList<QStringList>& subNames) = 0;
  virtual bool StartVideoExport(Streaming::SExportParam request, Streaming::ExportOsdCallback osd, void* osdUser,
                                Streaming::ExportDataCallback status, void* statusUser) = 0;
  virtual void CreateMetadataExport() = 0;
  virtual void ReleaseMetadataExport() = 0;
  virtual bool StartMetadataExport(MetadataExportRequest request, MetadataDataCallback data, void* dataUser,
                                   MetadataStatusCallback status, void* statusUser) = 0;
  virtual void CancelExport() = 0;
  virtual void WakeExport() = 0;

 signals:
  void WriteData(time64_t tc, SysUtils::RefcntPointer rPtr, int len, int width, int height, IPBPlayer::frameInfo info,
                 SMetadataContext* ctx);
  void WriteOSD(SExportCtx ctx, time64_t tc, unsigned char* ucBuf, int width, int height);
  void UpdateProgress(int v);
  void MessageNotify(int code, QString info);
  void FinisheNotify();
};

class CExportController : public IExportController, public CPlaybackController {
  Q_OBJECT
 public:
  // site and source not owned; source may be null.
  CExportController(IExportSite* site, IPlaybackController* source);
  ~CExportController() override;

  void SetSegmentCallback(FailoverSegmentQuery query, void* user);

  void StartExport(QList<SExportCtx> requests) override;
  void CreateVideoExport() override;
  void ReleaseVideoExport() override;
  void GetExportProfiles(QStringList& names, QList<QStringList>& subNames) override;
  bool StartVideoExport(Streaming::SExportParam request, Streaming::ExportOsdCallback osd, void* osdUser,
                        Streaming::ExportDataCallback status, void* statusUser) override;
  void CreateMetadataExport() override;
  void ReleaseMetadataExport() override;
  bool StartMetadataExport(MetadataExportRequest request, MetadataDataCallback data, void* dataUser,
                           MetadataStatusCallback status, void* statusUser) override;
  void CancelExport() override;
  void WakeExport() override;

  // For checks.
  QList<SExportCtx> Items() const { return items_; }
  bool IsRunning() const { return running_.load(); }
  // Output file name of a part: filePath and the format's extension.
  static QString OutputFileName(const SExportCtx& part);
  // A part's filePath for a base name taken from outside text (a camera's or
  // a recording's name, a user's title): the name stays one entry of the
  // folder, whatever separators, dot names or control characters it holds.
  static QString ExportFilePath(const QString& folder, const QString& baseName);

 signals:
  void ExportFinish();
  void ExportNextVideoFile(int iIndex);

 public slots:
  void OnExportNextVideoFile(int iExportIndex);
  void OnExportFinish();

 private:
  static void VideoStatus(int32_t itemIndex, int32_t code, int64_t value, int32_t extra, void* self);
  static void VideoOsd(int32_t itemIndex, uint8_t* picture, int32_t width, int32_t height, time64_t time, void* self);
  static void MetadataStatus(int32_t code, int32_t value, void* context);
  static void MetadataData(time64_t time, SysUtils::RefcntPointer* data, int32_t length, int32_t width, int32_t height,
                           const IPBPlayer::frameInfo* info, void* context);
  void Book(int index, int32_t code, int64_t value);
  // Queues a step for the controller's thread: a part's index, or kFinishStep.
  void PostStep(int step);
  void RunSteps();
  void DeletePartFiles(const SExportCtx& part);
  void DeleteFailedPartsFiles();

  Streaming::IExport* video_ = nullptr;
  Streaming::ExportMetadata* metadata_ = nullptr;
  IExportSite* site_;
  IPlaybackController* source_;
  QList<SExportCtx> items_;
  QList<SMetadataContext*> contexts_;  // kept until destruction: their addresses are handed out
  std::atomic<bool> running_{false};
  std::mutex waitLock_;
  std::condition_variable wait_;
  FailoverSegmentQuery segmentQuery_ = nullptr;
  void* segmentUser_ = nullptr;
  std::mutex itemsLock_;  // the part flags, booked from the drivers' threads
  // Held while the drivers are made, started or released: the controller's
  // thread starts the next part while a caller may cancel.
  std::recursive_mutex driverLock_;

  static constexpr int kFinishStep = -1;
  std::mutex stepLock_;
  std::condition_variable stepWake_;
  std::deque<int> steps_;   // under stepLock_
  bool stepQuit_ = false;   // under stepLock_
  std::thread stepThread_;  // started with the first step
  // Cleared by the destructor; the step thread keeps its own reference.
  std::shared_ptr<std::atomic<bool>> stepAlive_ = std::make_shared<std::atomic<bool>>(true);
};
