// What the server agents see of the recording queries: the event query
// (events logged in a time span) and the video-log query (recorded pieces
// per camera), their input records, the records they deliver, and the one
// callback convention both use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/streaming/live/ConnectInfo.h"

namespace Streaming {

// Kinds of a query callback.
enum QueryCallbackKind : int {
  kQueryAccepted = 0,   // HTTP status 200; data null
  kQueryFinished = 1,   // the query is over; data null
  kQueryData = 2,       // one batch (events) or the pieces of one camera
  kQueryHttpError = 3,  // HTTP status other than 200, as the error code
  kQueryFailed = 4,     // the server's or the client's code; null when the connection failed or broke
};

// The server's result code that ends a query successfully.
constexpr long kQueryResultOk = 1000;

}  // namespace Streaming

// The return value is ignored.
typedef int (*QueryEventCallback)(int kind, const void* data, void* user);

struct ServerDeviceId {
  uint64_t serverId;
  uint64_t deviceId;
};
static_assert(sizeof(ServerDeviceId) == 16, "ServerDeviceId is 16 bytes");

struct QueryEventParam {
  SConnectInfo connection;
  time64_t startTime = 0;
  time64_t endTime = 0;
  bool onlyQueryInSchedule = false;
  const ServerDeviceId* sources = nullptr;  // may be null
  int sourceCount = 0;
  const int32_t* eventIds = nullptr;  // may be null
  int eventIdCount = 0;
};

// One event, zero-filled before its fields are set.
struct QueryEventRecord {
  time64_t occurTime;
  uint32_t occurMilliseconds;
  int32_t eventId;
  int32_t serverType;
  uint8_t reserved[4];
  uint64_t serverId;
  uint64_t deviceId;
  char sourceName[256];
  char description[1024];
};
static_assert(sizeof(QueryEventRecord) == 1320, "QueryEventRecord is 1,320 bytes");
static_assert(offsetof(QueryEventRecord, sourceName) == 40, "QueryEventRecord layout");
static_assert(offsetof(QueryEventRecord, description) == 296, "QueryEventRecord layout");

// Data of kinds 2, 3 and 4 of the event query; the records are valid during
// the callback only.
struct QueryEventResult {
  QueryEventRecord* records;
  uint32_t count;
  int32_t errorCode;
};

class IQueryEvent {
 public:
  virtual ~IQueryEvent() = default;
  virtual bool Query(const QueryEventParam* param, QueryEventCallback callback, void* user) = 0;
  virtual void Stop() = 0;
};

struct VideoLogParam {
  SConnectInfo connection;
  time64_t startTime = 0;
  time64_t endTime = 0;
  const ServerDeviceId* cameras = nullptr;
  int cameraCount = 0;
};

struct VideoLogRecord {
  time64_t startTime;
  int32_t duration;  // in the server's unit
  int32_t fileSeqNo;
};
static_assert(sizeof(VideoLogRecord) == 16, "VideoLogRecord is 16 bytes");

// Data of kinds 2, 3 and 4 of the video-log query; the pieces are valid
// during the callback only.
struct VideoLogResult {
  uint64_t serverId;
  uint64_t deviceId;
  VideoLogRecord* logs;
  uint32_t count;
  int32_t errorCode;
};

class IVideoLog {
 public:
  virtual ~IVideoLog() = default;
  virtual bool Query(const VideoLogParam* param, QueryEventCallback callback, void* user) = 0;
  virtual void Stop() = 0;
};

IQueryEvent* CreateQueryEvent();
void ReleaseQueryEvent(IQueryEvent** ref);
IVideoLog* CreateVideoLog();
void ReleaseVideoLog(IVideoLog** ref);
