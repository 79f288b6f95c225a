/*
 * Builds the XML request bodies of the event and video-log queries as strings and turns the parsed
 * XML replies back into records. Each walk function first finds its response element, then goes
 * through that element's children in one pass and calls the caller's functions as it meets data or
 * a result code. Those calls run before the walk returns, and the vectors they receive are locals
 * of the walk, so a caller that wants to keep records must copy or move them out. Missing number
 * fields stay zero instead of failing the walk. The last part converts calendar fields into a
 * 100-nanosecond tick count.
 */
#include "engine/streaming/query/QueryReplies.h"

#include <apr_xml.h>

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "sysutils/EngineLog.h"
#include "sysutils/Settings.h"
#include "sysutils/XmlText.h"

namespace Streaming {

// These have external linkage because the included header declares them extern; without that
// declaration a namespace-scope const would be local to this file.
const char kQueryEventPath[] = "/api/queryEvent";
const char kQueryEventContentType[] = "application/octet-stream";
const char kQueryEventTaskName[] = "query event";
const char kExportTaskName[] = "export protocol";

namespace {

constexpr char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// One less than the 256 and 1024 byte arrays of QueryEventRecord, so the last byte keeps the zero
// that readEvent put there and the text stays terminated.
constexpr size_t kSourceNameMax = 255;
constexpr size_t kDescriptionMax = 1023;
constexpr time64_t kPieceStartSlack = 10000;  // 1 ms

// Leaves the root element open: the caller must append the matching end tag. The namespace comes
// from the settings and is escaped because it lands inside an attribute value.
std::string rpRoot(const char* name) {
  return std::string(kXmlDeclaration) + "<rp:" + name + " xmlns:rp=\"" +
         SysUtils::EscapeXml(SysUtils::settings().rpNamespace) + "\">";
}

// Inserts the value without escaping it, which suits the numbers, "true" and "false" that the
// callers here pass. Free text would have to be escaped first.
std::string element(const char* name, const std::string& value) {
  return std::string("<") + name + ">" + value + "</" + name + ">";
}

// Compares the local name: apr_xml splits the prefix off while parsing, so "rp:queryEventResponse"
// matches "queryEventResponse". A null element matches nothing.
bool named(const apr_xml_elem* e, const char* name) { return e && e->name && std::strcmp(e->name, name) == 0; }

// A child counts only when it holds child elements or text.
bool hasContent(const apr_xml_elem* e) { return e->first_child || e->first_cdata.first; }

// The parser may deliver one text in several runs, for instance around an entity, so they are
// joined here. Text that follows a child element is not part of first_cdata and is left out.
std::string textOf(const apr_xml_elem* e) {
  std::string text;
  for (const apr_text* t = e->first_cdata.first; t; t = t->next)
    if (t->text) text += t->text;
  return text;
}

// Text without a leading number reads as 0 in these three helpers, the same value as a missing
// field.
int64_t signedOf(const apr_xml_elem* e) { return std::strtoll(textOf(e).c_str(), nullptr, 10); }
uint64_t unsignedOf(const apr_xml_elem* e) { return std::strtoull(textOf(e).c_str(), nullptr, 10); }
int32_t int32Of(const apr_xml_elem* e) { return static_cast<int32_t>(std::strtol(textOf(e).c_str(), nullptr, 10)); }

// Skips a same-named child that is empty, so a later one with content is found. A null parent
// gives null, which lets the result of one lookup be passed on unchecked.
const apr_xml_elem* child(const apr_xml_elem* parent, const char* name) {
  for (const apr_xml_elem* c = parent ? parent->first_child : nullptr; c; c = c->next)
    if (named(c, name) && hasContent(c)) return c;
  return nullptr;
}

void readEvent(const apr_xml_elem* item, QueryEventRecord* r) {
  // Clears the whole record first: fields the item lacks, and occurMilliseconds, which no branch
  // sets, are delivered as 0, and both text arrays start out terminated.
  std::memset(r, 0, sizeof *r);
  for (const apr_xml_elem* c = item->first_child; c; c = c->next) {
    if (!hasContent(c)) continue;
    if (named(c, "occurTime")) {
      if (const apr_xml_elem* t = child(c, "time")) r->occurTime = signedOf(t);
    } else if (named(c, "eventId")) {
      r->eventId = int32Of(c);
    } else if (named(c, "sourceEntityId")) {
      if (const apr_xml_elem* t = child(c, "serverType")) r->serverType = int32Of(t);
      if (const apr_xml_elem* t = child(c, "serverId")) r->serverId = unsignedOf(t);
      if (const apr_xml_elem* t = child(c, "deviceId")) r->deviceId = unsignedOf(t);
    } else if (named(c, "sourceName")) {
      const apr_text* t = c->first_cdata.first;
      // Copies at most 255 bytes; a longer name is cut and byte 255 keeps its zero from the
      // memset.
      if (t && t->text) std::strncpy(r->sourceName, t->text, kSourceNameMax);
    } else if (named(c, "description")) {
      size_t used = 0;
      for (const apr_text* t = c->first_cdata.first; t && used < kDescriptionMax; t = t->next) {
        if (!t->text) continue;
        // Limits each run to the room that is left: with 1000 bytes used, a run of 50 bytes adds
        // 23, which brings used to 1023 and ends the loop.
        const size_t n = std::min(std::strlen(t->text), kDescriptionMax - used);
        std::memcpy(r->description + used, t->text, n);
        used += n;
      }
    }
  }
}

// An errorCode without text reports nothing here, whereas WalkVideoLogReply passes an empty one on
// as 0.
void readCode(const apr_xml_elem* e, const std::function<void(long)>& onResult) {
  if (e->first_cdata.first) onResult(std::strtol(textOf(e).c_str(), nullptr, 10));
}

}  // namespace

// ---- Event query --------------------------------------------------------

std::string FormatQueryEventBody(uint32_t sessionId, uint64_t serverId, bool onlyQueryInSchedule, time64_t start,
                                 time64_t end, const std::vector<ServerDeviceId>& sources,
                                 const std::vector<int32_t>& eventIds) {
  // Sized by the lists themselves: a long source list is never cut.
  std::string out = rpRoot("queryEvent");
  out += element("sessionId", std::to_string(sessionId));
  out += element("serverId", std::to_string(serverId));
  out += "<queryCondition>";
  out += element("onlyQueryInSchedule", onlyQueryInSchedule ? "true" : "false");
  out += element("startTime", std::to_string(start));
  out += element("endTime", std::to_string(end));
  // An empty list leaves its element out altogether instead of sending an empty one; the event ids
  // below follow the same rule.
  if (!sources.empty()) {
    out += "<sourceIdList>";
    for (const ServerDeviceId& s : sources)
      out += "<item>" + element("server", std::to_string(s.serverId)) + element("device", std::to_string(s.deviceId)) +
             "</item>";
    out += "</sourceIdList>";
  }
  if (!eventIds.empty()) {
    out += "<eventIdList>";
    // Ids are sent as unsigned 32-bit numbers, so a stored -1 goes out as 4294967295.
    for (int32_t id : eventIds) out += element("id", std::to_string(static_cast<uint32_t>(id)));
    out += "</eventIdList>";
  }
  out += "</queryCondition></rp:queryEvent>";
  return out;
}

std::string FormatStopQueryBody() { return rpRoot("stopQuery") + "</rp:stopQuery>"; }

bool WalkQueryEventReply(const apr_xml_elem* root,
                         const std::function<void(std::vector<QueryEventRecord>& batch)>& onBatch,
                         const std::function<void(long code)>& onResult) {
  // The reply to a stop request takes the same path, so its result code reaches onResult like that
  // of the query itself.
  if (!named(root, "queryEventResponse") && !named(root, "stopQueryResponse")) return false;
  for (const apr_xml_elem* c = root->first_child; c; c = c->next) {
    if (named(c, "eventDataList")) {
      std::vector<QueryEventRecord> batch;
      for (const apr_xml_elem* item = c->first_child; item; item = item->next) {
        if (!named(item, "item")) continue;
        // The record is added before it is filled, so this large structure is written in place. An
        // item without usable children still counts as a record, with all fields zero.
        batch.emplace_back();
        readEvent(item, &batch.back());
      }
      onBatch(batch);
    } else if (named(c, "errorCode")) {
      readCode(c, onResult);
    }
  }
  return true;
}

// ---- Video-log query ----------------------------------------------------

std::string FormatGetVideoLogBody(uint32_t sessionId, uint64_t serverId, const std::vector<ServerDeviceId>& cameras,
                                  time64_t start, time64_t end) {
  std::string out = rpRoot("getVideoLog");
  out += element("sessionId", std::to_string(sessionId));
  out += element("serverId", std::to_string(serverId));
  if (!cameras.empty()) {
    out += "<cameraIdList>";
    for (const ServerDeviceId& c : cameras)
      out += "<id>" + element("server", std::to_string(c.serverId)) + element("device", std::to_string(c.deviceId)) +
             "</id>";
    out += "</cameraIdList>";
  }
  out += element("startTime", std::to_string(start));
  out += element("endTime", std::to_string(end));
  out += "</rp:getVideoLog>";
  return out;
}

std::string FormatStopGetVideoLogBody() { return rpRoot("stopGetVideoLog") + "</rp:stopGetVideoLog>"; }

std::string FormatMultiSourceLogBody(const std::vector<ServerDeviceId>& cameras, time64_t start, time64_t end) {
  std::string out = kXmlDeclaration;
  out += SysUtils::SoapEnvelopeStart(SysUtils::settings().rpNamespace);
  out += "<SOAP-ENV:Header></SOAP-ENV:Header><SOAP-ENV:Body><rp:getMultiSourceLog>";
  // Only the device id is sent, so the server id of a camera has to be supplied again when the
  // reply is read. The id is printed as signed: a value with the top bit set goes out negative,
  // and strtoull in unsignedOf turns the same negative text back into the original value.
  for (const ServerDeviceId& c : cameras)
    out += element("sourceDeviceIdList", std::to_string(static_cast<int64_t>(c.deviceId)));
  out += element("startTime", std::to_string(start));
  out += element("endTime", std::to_string(end));
  out += element("includeRecordingLog", "true");
  out += element("includeSystemLog", "false");
  out += element("includeEventLog", "false");
  out += "</rp:getMultiSourceLog></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  return out;
}

// Replaces the earlier content of out. A null list, as child returns for a missing or empty
// element, gives no pieces and no dropped mark.
void ReadVideoLogPieces(const apr_xml_elem* list, time64_t start, time64_t end, VideoLogPieces* out) {
  out->kept.clear();
  out->dropped = false;
  if (!list) return;
  // With start = 1,000,000 the lower limit is 990,000: a piece starting at 995,000 is kept and one
  // at 989,999 is dropped. The duration takes no part in the test, so a kept piece may run past
  // end.
  const time64_t lower = start - kPieceStartSlack;
  for (const apr_xml_elem* item = list->first_child; item; item = item->next) {
    if (!named(item, "item")) continue;
    // A missing startTime leaves 0, which the range test then drops unless the span itself covers
    // 0.
    VideoLogRecord r{};
    if (const apr_xml_elem* t = child(item, "startTime")) r.startTime = signedOf(t);
    if (const apr_xml_elem* t = child(item, "duration")) r.duration = int32Of(t);
    if (const apr_xml_elem* t = child(item, "fileSeqNo")) r.fileSeqNo = int32Of(t);
    if (r.startTime < lower || r.startTime > end) {
      out->dropped = true;
      continue;
    }
    out->kept.push_back(r);
  }
  // Logged once per list, however many pieces were dropped.
  if (out->dropped) SysUtils::engineLogWide(L"[%s] Record log has invalid start time.\n", "handleReadEvent");
}

bool WalkVideoLogReply(const apr_xml_elem* root, time64_t start, time64_t end,
                       const std::function<void(uint64_t server, uint64_t device, VideoLogPieces& pieces)>& onLog,
                       const std::function<void(long code)>& onResult) {
  if (!named(root, "getVideoLogResponse") && !named(root, "stopGetVideoLogResponse")) return false;
  for (const apr_xml_elem* c = root->first_child; c; c = c->next) {
    if (named(c, "log")) {
      uint64_t server = 0, device = 0;
      if (const apr_xml_elem* id = child(c, "cameraId")) {
        if (const apr_xml_elem* t = child(id, "server")) server = unsignedOf(t);
        if (const apr_xml_elem* t = child(id, "device")) device = unsignedOf(t);
      }
      VideoLogPieces pieces;
      // A log without data still reaches onLog, with its ids and no pieces, so the caller hears
      // about a camera that has no recordings.
      ReadVideoLogPieces(child(c, "data"), start, end, &pieces);
      onLog(server, device, pieces);
    } else if (named(c, "errorCode")) {
      // The code ends the query also when it is empty (then it counts as a failure).
      onResult(c->first_cdata.first ? std::strtol(textOf(c).c_str(), nullptr, 10) : 0);
    }
  }
  return true;
}

bool WalkMultiSourceLogReply(const apr_xml_elem* root, time64_t start, time64_t end,
                             const std::function<void(uint64_t device, VideoLogPieces& pieces)>& onLog,
                             const std::function<void(long code)>& onResult) {
  const apr_xml_elem* e = root;
  // Steps down into Envelope and Body and sideways past other elements such as Header; it does not
  // climb back up. A typical path is Envelope, Header, Body, getMultiSourceLogResponse.
  while (e && !named(e, "getMultiSourceLogResponse")) {
    if (named(e, "Envelope") || named(e, "Body"))
      e = e->first_child;  // null (the walk ends) when it has no children
    else
      e = e->next;
  }
  if (!e) return false;
  for (const apr_xml_elem* c = e->first_child; c; c = c->next) {
    if (named(c, "log")) {
      uint64_t device = 0;
      if (const apr_xml_elem* t = child(c, "sensorId")) device = unsignedOf(t);
      VideoLogPieces pieces;
      ReadVideoLogPieces(child(c, "recordingLog"), start, end, &pieces);
      onLog(device, pieces);
    } else if (named(c, "errorCode") && c->first_cdata.first) {
      const long code = std::strtol(textOf(c).c_str(), nullptr, 10);
      // Success is not reported as a code: the caller takes a true return as the end of the query.
      if (code != kQueryResultOk) onResult(code);
    }
  }
  return true;
}

// ---- First-generation times -----------------------------------------------

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
// Days before each month in a common year; the leap day is dealt with separately in
// FirstGenEventTime.
constexpr int kMonthStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// Rounds towards minus infinity, where plain division rounds towards zero: floorDiv(-1, 1000) is
// -1, not 0. Negative years and milliseconds depend on it.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

time64_t FirstGenEventTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  if (year < -29000 || year > 29000 || month < 1 || month > 12) return 0;
  const int64_t y = year;
  int64_t days = 365 * y + floorDiv(y, 4) - floorDiv(y, 100) + floorDiv(y, 400) + kMonthStart[month - 1] + day;
  // The leap terms above already count this year's 29 February, which has not come yet in January
  // and February.
  if (month <= 2 && leap(y)) days -= 1;
  // Moves day zero to 1 January 1601: for that date the sum is 584365 + 400 - 16 + 4 + 0 + 1 =
  // 584754, so days becomes 0. For 1 January 1970 it is 134774.
  days -= 584754;
  // Fields from the server are plain ints: work wide and refuse what does not fit.
  const __int128 seconds = static_cast<__int128>(days) * 86400 + static_cast<__int128>(hour) * 3600 +
                           static_cast<__int128>(minute) * 60 + second + floorDiv(millisecond, 1000);
  // The seconds already hold the whole seconds of millisecond, so only the rest is added: 1500
  // gives 1 s and 500 ms, and -1 gives -1 s and 999 ms.
  const __int128 ticks =
      seconds * kTicksPerSecond + static_cast<__int128>(millisecond - floorDiv(millisecond, 1000) * 1000) * 10000;
  if (ticks > INT64_MAX || ticks < INT64_MIN) return 0;
  return static_cast<time64_t>(ticks);
}

}  // namespace Streaming
