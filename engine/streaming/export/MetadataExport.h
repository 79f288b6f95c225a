// Metadata of a recorder (timed transactions of text lines) for a time
// span: the export, which hands every transaction and, when a picture size
// is given, one client-drawn picture per text line to its client and may
// write those pictures into an ASF or AVI file; and the search, which hands
// every matching transaction to its client. Both run a MetadataEPSession
// over the export protocol, stepped by their own monitor thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/streaming/common/SourceFrameQueue.h"
#include "engine/streaming/export/EPProtocol.h"
#include "engine/streaming/export/ExportFileWriter.h"
#include "engine/streaming/export/MetadataTypes.h"
#include "sysutils/AprCond.h"
#include "sysutils/AprThread.h"
#include "sysutils/RecursiveMutex.h"
#include "sysutils/Time64.h"

namespace Streaming {

// Codes a metadata session reports to its owner.
enum MetadataSessionCode : int32_t {
  kMetaFailed = 1,
  kMetaFault5001 = 2,
  kMetaFault1044 = 3,
  kMetaAllDelivered = 4,
  kMetaConnectionClosed = 5,
  kMetaUnsupportedKind = 6,
  kMetaRefused = 7,
  kMetaFault1002 = 8,
  kMetaStopped = 9,
};

struct MetadataSessionCallbacks {
  ExportMetadataDataCallback exportData = nullptr;  // export mode
  QueryMetadataDataCallback queryData = nullptr;    // query mode
  void (*status)(int32_t code, void* user) = nullptr;
  void* statusUser = nullptr;
  void* dataUser = nullptr;
};

class MetadataEPSession : public IEPProtocolOwner {
 public:
  MetadataEPSession(const MetadataSessionCallbacks& callbacks, const SExportMetadataParam& request);
  // Query mode; the query must stay valid while the session lives.
  MetadataEPSession(const MetadataSessionCallbacks& callbacks, const SMetadataQuery* query);
  ~MetadataEPSession() override;
  MetadataEPSession(const MetadataEPSession&) = delete;
  MetadataEPSession& operator=(const MetadataEPSession&) = delete;

  void step();
  void onStatus(int32_t code) override;
  void pushSourceFrame(int32_t flag, const SysUtils::SourceFrame* frame) override;
  void onEnd(int32_t code) override;
  void connect();
  int stop();
  // kValueLastWrittenTime: the time of the last transaction handed over (the end time once finished).
  int getValue(int32_t id, void* value);
  // Whether the session's connection to the recorder is up.
  bool connected() const { return protocol_ && protocol_->isConnected(); }

  // The frame information of a transaction: source ids in the first 16
  // reserved bytes, time and duration in the second reserved pair.
  static IPBPlayer::frameInfo InfoOf(const SysUtils::SourceFrame& part);

 private:
  void Init();
  void Report(int32_t code);
  static void OutputEntry(const std::atomic<bool>* stop, void* self);
  void Output(const std::atomic<bool>* stop);
  void HandlePart(SysUtils::SourceFrame* part);
  void StopOutput();

  const bool query_;
  SExportMetadataParam request_;
  const SMetadataQuery* queryRecord_ = nullptr;
  MetadataSessionCallbacks callbacks_;
  std::mutex stateLock_;
  std::mutex startStopLock_;
  std::atomic<int32_t> status_{0};
  std::atomic<int32_t> phase_{0};
  std::atomic<bool> finished_{false};
  std::atomic<time64_t> position_{0};
  time64_t endTime_ = 0;
  std::unique_ptr<EPProtocol> protocol_;
  SourceFrameQueue queue_{-1};
  SysUtils::AprCond queued_;
  SysUtils::AprThread output_;
  std::atomic<std::thread::id> outputThread_{};
  std::unique_ptr<IExportFileWriter> writer_;
  bool unsupportedReported_ = false;
  time64_t videoBase_ = 0;
};

class ExportMetadata {
 public:
  ExportMetadata();
  virtual ~ExportMetadata();
  ExportMetadata(const ExportMetadata&) = delete;
  ExportMetadata& operator=(const ExportMetadata&) = delete;
  // 1 when started.
  virtual int Start(const SExportMetadataParam& request, ExportMetadataDataCallback data, void* dataUser,
                    ExportMetadataProgressCallback progress, void* progressUser);
  virtual void Stop();
  // The progress step for a position (also the entry of tests).
  void ReportProgress(time64_t position);
  bool IsRunning() const { return running_.load(); }

 private:
  static void MonitorEntry(const std::atomic<bool>* stop, void* self);
  void Monitor(const std::atomic<bool>* stop);
  static void DataRelay(time64_t time, SysUtils::RefcntPointer* data, int32_t size, int32_t width, int32_t height,
                        const IPBPlayer::frameInfo* info, void* self);
  static void StatusRelay(int32_t code, void* self);
  void Progress(int32_t kind, int32_t percent);

  time64_t start_ = 0;
  time64_t end_ = 0;
  std::atomic<time64_t> progressBase_{0};
  SExportMetadataParam request_;
  std::atomic<ExportMetadataProgressCallback> progress_{nullptr};
  std::atomic<void*> progressUser_{nullptr};
  std::atomic<ExportMetadataDataCallback> data_{nullptr};
  std::atomic<void*> dataUser_{nullptr};
  std::atomic<bool> running_{false};
  std::atomic<bool> finished_{false};
  MetadataSessionCallbacks callbacks_;
  // Recursive: Stop() holds the session in place while stopping it, and the
  // stop's report reaches the caller, whose callback may call Stop() again.
  SysUtils::RecursiveMutex sessionLock_;
  std::unique_ptr<MetadataEPSession> session_;
  SysUtils::AprThread monitor_;
};

class QueryMetadata {
 public:
  QueryMetadata();
  virtual ~QueryMetadata();
  QueryMetadata(const QueryMetadata&) = delete;
  QueryMetadata& operator=(const QueryMetadata&) = delete;
  // 1 when started; the record is copied, sources and rule included.
  virtual int Start(const SMetadataQuery* query, QueryMetadataDataCallback data, void* dataUser,
                    QueryMetadataErrorCallback error, void* errorUser);
  virtual void Stop();
  bool IsRunning() const { return running_.load(); }
  // Error callback code of a session code.
  static int32_t ErrorCodeFor(int32_t sessionCode);

 private:
  static void MonitorEntry(const std::atomic<bool>* stop, void* self);
  void Monitor(const std::atomic<bool>* stop);
  static void DataRelay(time64_t time, SysUtils::RefcntPointer* data, int32_t size, const IPBPlayer::frameInfo* info,
                        void* self);
  static void StatusRelay(int32_t code, void* self);

  SMetadataQuery query_;
  std::vector<MetadataSourceId> sources_;
  MetadataRule rule_;
  std::vector<MetadataCompareItem> compares_;
  std::atomic<QueryMetadataDataCallback> data_{nullptr};
  std::atomic<void*> dataUser_{nullptr};
  std::atomic<QueryMetadataErrorCallback> error_{nullptr};
  std::atomic<void*> errorUser_{nullptr};
  std::atomic<bool> running_{false};
  std::atomic<bool> finished_{false};
  MetadataSessionCallbacks callbacks_;
  // Recursive: Stop() holds the session in place while stopping it, and the
  // stop's report reaches the caller, whose callback may call Stop() again.
  SysUtils::RecursiveMutex sessionLock_;
  std::unique_ptr<MetadataEPSession> session_;
  SysUtils::AprThread monitor_;
};

ExportMetadata* CreateExportMetadata();
void ReleaseExportMetadata(ExportMetadata** exporter);
QueryMetadata* CreateQueryMetadata();
void ReleaseQueryMetadata(QueryMetadata** query);

}  // namespace Streaming
