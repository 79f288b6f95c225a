// Request bodies and reply readers of the recording queries. The readers
// take a parsed document and hand what they find to the caller in document
// order; they hold no state, so the query objects and the fuzz targets share
// them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/streaming/common/BrokenDownTime.h"
#include "engine/streaming/query/QueryTypes.h"
#include "sysutils/Time64.h"

struct apr_xml_elem;

namespace Streaming {

extern const char kQueryEventPath[];         // "/api/queryEvent"
extern const char kQueryEventContentType[];  // "application/octet-stream"
extern const char kQueryEventTaskName[];     // "query event"
// The connection's name of the first generation's playback and export
// holder, which the video-log query shares with the export.
extern const char kExportTaskName[];  // "export protocol"

// ---- Event query --------------------------------------------------------

std::string FormatQueryEventBody(uint32_t sessionId, uint64_t serverId, bool onlyQueryInSchedule, time64_t start,
                                 time64_t end, const std::vector<ServerDeviceId>& sources,
                                 const std::vector<int32_t>& eventIds);
std::string FormatStopQueryBody();

// Walks a "queryEventResponse" or "stopQueryResponse" document: one onBatch
// per "eventDataList" (also an empty one), one onResult per "errorCode" with
// text, in document order. False when the root is another element.
bool WalkQueryEventReply(const apr_xml_elem* root,
                         const std::function<void(std::vector<QueryEventRecord>& batch)>& onBatch,
                         const std::function<void(long code)>& onResult);

// ---- Video-log query ----------------------------------------------------

std::string FormatGetVideoLogBody(uint32_t sessionId, uint64_t serverId, const std::vector<ServerDeviceId>& cameras,
                                  time64_t start, time64_t end);
std::string FormatStopGetVideoLogBody();
// The first generation's SOAP 1.2 request.
std::string FormatMultiSourceLogBody(const std::vector<ServerDeviceId>& cameras, time64_t start, time64_t end);

// The recorded pieces of one camera's list: pieces starting before
// start - 1 ms or after end are dropped (dropped tells whether any was).
struct VideoLogPieces {
  std::vector<VideoLogRecord> kept;
  bool dropped = false;
};
void ReadVideoLogPieces(const apr_xml_elem* list, time64_t start, time64_t end, VideoLogPieces* out);

// Second generation: a "getVideoLogResponse" or "stopGetVideoLogResponse";
// one onLog per "log", one onResult per "errorCode", in document order. False
// for another root.
bool WalkVideoLogReply(const apr_xml_elem* root, time64_t start, time64_t end,
                       const std::function<void(uint64_t server, uint64_t device, VideoLogPieces& pieces)>& onLog,
                       const std::function<void(long code)>& onResult);

// First generation: finds "getMultiSourceLogResponse" through "Envelope" and
// "Body"; one onLog per "log" (device id from "sensorId"), one onResult per
// "errorCode" other than 1000. False when no response element was found.
bool WalkMultiSourceLogReply(const apr_xml_elem* root, time64_t start, time64_t end,
                             const std::function<void(uint64_t device, VideoLogPieces& pieces)>& onLog,
                             const std::function<void(long code)>& onResult);

// ---- First-generation times -----------------------------------------------

// The inverse for a first-generation event time (the time zone is ignored):
// over-large fields carry upwards; 0 for a year outside -29,000 ... 29,000,
// a month outside 1 ... 12, or a time that does not fit.
time64_t FirstGenEventTime(int year, int month, int day, int hour, int minute, int second, int millisecond);

}  // namespace Streaming
