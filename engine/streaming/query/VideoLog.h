// The video-log query of both server generations (which pieces a server has
// recorded for a set of cameras in a time span) and the proxy that picks one
// per query. The second generation posts "rp:getVideoLog" on a playback
// connection; the first posts a SOAP "getMultiSourceLog" on a first-generation
// playback connection.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/streaming/event/EventStreamHolder.h"
#include "engine/streaming/playback/PBProtocol.h"
#include "engine/streaming/query/QueryReplies.h"
#include "engine/streaming/query/QueryTypes.h"
#include "sysutils/BaseProtocol.h"
#include "sysutils/PlaybackReaderBorea.h"
#include "sysutils/Time64.h"

namespace Streaming {

// A first-generation playback connection: the first-generation playback
// reader with an XML sub-reader, posting "text/xml" to "/api/playback".
class EPStreamHolderBorea : public ChannelHolder {
 public:
  EPStreamHolderBorea(SysUtils::BaseProtocol* protocol, const char* user, const char* password);
  ~EPStreamHolderBorea() override;
  SysUtils::StreamReader* GetReader() override { return &reader_; }

 private:
  SysUtils::PlaybackReaderBorea reader_;
};

// What both generations share: the query's fields, flags and callback.
class VideoLogBase : public IVideoLog, public SysUtils::BaseProtocol {
 public:
  VideoLogBase() : SysUtils::BaseProtocol(true) {}

 protected:
  void Store(const VideoLogParam* param, QueryEventCallback callback, void* user);
  void ClearState();
  void Report(int kind, const void* data, const char* tag);
  void ReportPieces(uint64_t server, uint64_t device, const VideoLogPieces& pieces);
  void ReportFailure(long code, const char* tag);

  std::atomic<QueryEventCallback> callback_{nullptr};
  std::atomic<void*> user_{nullptr};
  time64_t start_ = 0;
  time64_t end_ = 0;
  std::vector<ServerDeviceId> cameras_;
  std::atomic<bool> running_{false};
  std::atomic<bool> sendPending_{false};
  std::mutex mutex_;
};

class VideoLog : public VideoLogBase {
 public:
  ~VideoLog() override;
  bool Query(const VideoLogParam* param, QueryEventCallback callback, void* user) override;
  // Asks the server to stop; the query's state is not changed.
  void Stop() override;
  void onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) override;
  void onConnectionState() override;

 private:
  uint32_t sessionId_ = 0;
  uint64_t serverId_ = 0;
  std::atomic<bool> replyDone_{false};
  std::unique_ptr<PBStreamHolder> holder_;
};

class VideoLogBorea : public VideoLogBase {
 public:
  ~VideoLogBorea() override;
  bool Query(const VideoLogParam* param, QueryEventCallback callback, void* user) override;
  // Closes the connection.
  void Stop() override;
  void onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) override;
  void onConnectionState() override;

 private:
  void DropHolder();
  std::unique_ptr<EPStreamHolderBorea> holder_;
};

class VideoLogProxy : public IVideoLog {
 public:
  ~VideoLogProxy() override;
  // False for a generation other than 0 or 1.
  bool Query(const VideoLogParam* param, QueryEventCallback callback, void* user) override;
  void Stop() override;

 private:
  std::unique_ptr<IVideoLog> impl_;
};

}  // namespace Streaming
