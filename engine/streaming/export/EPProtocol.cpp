/*
 * Sends export, metadata and stop requests to a recorder and turns what comes back into calls on
 * the owning session. A shared base keeps the connection and the session pointer; the second
 * generation posts plain XML bodies, the first wraps its request in a SOAP envelope. A request
 * returns once its body is written, while frames, part ends and statuses arrive later through
 * onReaderEvent() and onConnectionState(). Those calls are made under sessionLock_, and teardown
 * detaches the session before it shuts the connection down.
 */
#include "engine/streaming/export/EPProtocol.h"

#include <apr_xml.h>
#include <strings.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/streaming/export/ExportTypes.h"
#include "engine/streaming/export/MetadataTypes.h"
#include "engine/streaming/query/VideoLog.h"
#include "sysutils/HttpStreamWriter.h"
#include "sysutils/Log.h"
#include "sysutils/PlaybackReaderBorea.h"
#include "sysutils/RoStreamReader.h"
#include "sysutils/Settings.h"
#include "sysutils/SourceFrame.h"
#include "sysutils/TcpConnect.h"
#include "sysutils/XmlReader.h"
#include "sysutils/XmlText.h"

namespace Streaming {

const char kExportPath[] = "/api/export";

namespace {

constexpr char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr char kExportResponse[] = "exportResponse";
constexpr char kCannotHandleFormat[] = "EPProtocol: message %s can't be handled\n";
constexpr size_t kFaultCodePrefix = 9;  // "faultcode"

// Answer codes of an export.
constexpr long kExportAnswerOk = 1000;
constexpr long kExportAnswerRefused = 1011;

const char* Bool(uint8_t v) { return v ? "true" : "false"; }

bool Named(const apr_xml_elem* e, const char* name) { return e && e->name && std::strcmp(e->name, name) == 0; }

// Gives the first piece of text directly inside the element, ahead of its child elements; null
// when there is none, so callers must check before parsing.
const char* Text(const apr_xml_elem* e) {
  if (!e || !e->first_cdata.first) return nullptr;
  return e->first_cdata.first->text;
}

// Decides the part kind that is later handed to onEnd(): 0 for video or images, 1 for anything
// else, such as audio.
bool IsPicture(const SysUtils::SourceFrame* f) {
  return f->mimeType.find("video/") != std::string::npos || f->mimeType.find("image/") != std::string::npos;
}

// Text of a bounded char field (never read past its end).
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

std::string Escape(const std::string& text) { return SysUtils::EscapeXml(text); }

std::string Element(const char* name, const std::string& value) {
  return std::string("<") + name + ">" + value + "</" + name + ">";
}

// Leaves the element open: the caller appends the content and the matching rp end tag. The
// namespace is read from the settings on each call.
std::string RpStart(const char* name) {
  return std::string("<rp:") + name + " xmlns:rp=\"" + SysUtils::settings().rpNamespace + "\">";
}

}  // namespace

// ---- Stream holder ----------------------------------------------------------

EPStreamHolder::EPStreamHolder(SysUtils::BaseProtocol* protocol, const char* user, const char* password)
    : LVStreamHolder(protocol, user, password, kExportPath, kExportTaskName, false) {}

// ---- Both generations -------------------------------------------------------

template <class Holder>
EPProtocolBase<Holder>::EPProtocolBase(IEPProtocolOwner* session, bool idleWatch)
    : SysUtils::BaseProtocol(idleWatch), session_(session) {}

// The derived destructors have already detached and shut down by now; repeating both here covers
// the base on its own, and the holder is freed last.
template <class Holder>
EPProtocolBase<Holder>::~EPProtocolBase() {
  Detach();
  ShutdownHolder();
  holder_.reset();
}

// Session calls run under the same lock, so when another thread is inside one, this waits for it
// to return. Afterwards the handlers find a null session and skip it.
template <class Holder>
void EPProtocolBase<Holder>::Detach() {
  SysUtils::MutexLocker lock(sessionLock_);
  session_ = nullptr;
}

template <class Holder>
void EPProtocolBase<Holder>::ShutdownHolder() {
  if (holder_) holder_->Shutdown();
}

template <class Holder>
int EPProtocolBase<Holder>::connect(const char* host, int32_t port) {
  // Keeps connect() and close() from running at the same time on the same holder.
  std::lock_guard<std::mutex> lock(connectionLock_);
  return holder_ ? holder_->Connect(host, port) : -1;
}

template <class Holder>
int EPProtocolBase<Holder>::close() {
  std::lock_guard<std::mutex> lock(connectionLock_);
  if (holder_) holder_->Close();
  return 0;
}

template <class Holder>
int EPProtocolBase<Holder>::isConnected() {
  const int state = holder_ ? holder_->GetState() : SysUtils::TCP_CLOSED;
  // A connection that is in the middle of receiving an answer counts as connected too.
  return state == SysUtils::TCP_CONNECTED || state == SysUtils::TCP_RECEIVING;
}

template <class Holder>
int EPProtocolBase<Holder>::isIdleTimedOut() {
  return holder_ && holder_->IsIdleTimedOut() ? 1 : 0;
}

template <class Holder>
void EPProtocolBase<Holder>::onConnectionState() {
  if (!holder_) return;
  // Read before the session lock is taken, so the holder is not called while that lock is held.
  const int state = holder_->GetState();
  SysUtils::MutexLocker lock(sessionLock_);
  if (!session_) return;
  if (state == SysUtils::TCP_IDLE) {
    session_->onStatus(kEPConnectionFailed);
  } else if (state == SysUtils::TCP_RECONNECTING) {
    session_->onStatus(kEPClosedWhileWaiting);
    // Checked again because the session may have detached itself during the first status. A
    // reconnecting connection thus reports two statuses in this order, an idle one just the
    // second.
    if (session_) session_->onStatus(kEPConnectionFailed);
  }
}

// The member templates are defined in this file, so both holder types must be instantiated here
// for other files to link against them.
template class EPProtocolBase<EPStreamHolder>;
template class EPProtocolBase<EPStreamHolderBorea>;

// ---- Second generation ------------------------------------------------------

EPProtocol::EPProtocol(IEPProtocolOwner* session, const char* user, const char* password, bool idleWatch)
    : EPProtocolBase(session, idleWatch) {
  holder_.reset(new EPStreamHolder(this, user, password));
}

// The reactor's last events call into this object: let it go while we are whole.
EPProtocol::~EPProtocol() {
  Detach();
  ShutdownHolder();
}

// True means that bytes went out, not that the server accepted the request; its answer comes
// through onReaderEvent(). An empty body is refused without touching the connection.
bool EPProtocol::Write(const std::string& body) {
  if (body.empty() || !holder_) return false;
  return holder_->GetWriter()->write(body.data(), static_cast<unsigned>(body.size()), nullptr, 0) > 0;
}

std::string EPProtocol::ExportBody(int64_t startTime, int64_t endTime, uint32_t sessionId, uint64_t targetServerId,
                                   uint64_t cameraServerId, uint64_t cameraDeviceId, int32_t type, uint8_t excludeAudio,
                                   uint8_t excludeVideo, uint8_t excludeBPFrame) {
  // The tags take 245 characters and the longest possible values 136, so 381 in all fit with room
  // to spare. Recount when adding a field, because snprintf would cut the text silently and leave
  // broken XML.
  char fields[768];
  snprintf(fields, sizeof fields,
           "<sessionId>%" PRIu32 "</sessionId><type>%" PRId32 "</type><serverId>%" PRIu64
           "</serverId><cameraId><server>%" PRIu64 "</server><device>%" PRIu64 "</device></cameraId><startTime>%" PRId64
           "</startTime><endTime>%" PRId64
           "</endTime><excludeAudio>%s</excludeAudio><excludeVideo>%s</excludeVideo>"
           "<excludeBPFrame>%s</excludeBPFrame>",
           sessionId, type, targetServerId, cameraServerId, cameraDeviceId, startTime, endTime, Bool(excludeAudio),
           Bool(excludeVideo), Bool(excludeBPFrame));
  return std::string(kXmlDeclaration) + "\n" + RpStart("export") + "\n" + fields + "</rp:export>";
}

std::string EPProtocol::StopBody() { return std::string(kXmlDeclaration) + RpStart("stopExport") + "</rp:stopExport>"; }

// Uses the same export element as a media export, but with a query condition for a single source.
// The flag usedForSearch is false here and true in MetadataSearchBody(), which is what tells the
// two metadata requests apart.
std::string EPProtocol::MetadataExportBody(time64_t startTime, time64_t endTime, uint32_t sessionId, uint64_t serverId,
                                           uint64_t sourceServerId, uint64_t sourceDeviceId) {
  std::string s = std::string(kXmlDeclaration) + "\n" + RpStart("export") + "\n";
  s += Element("sessionId", std::to_string(sessionId));
  s += Element("serverId", std::to_string(serverId));
  s += Element("usedForSearch", "false");
  s += Element("includeContent", "true");
  s += "<queryCondition>";
  s += Element("startTime", std::to_string(startTime));
  s += Element("endTime", std::to_string(endTime));
  s += "<sourceNodeIdList><item>" + Element("server", std::to_string(sourceServerId)) +
       Element("device", std::to_string(sourceDeviceId)) + "</item></sourceNodeIdList>";
  s += "</queryCondition></rp:export>";
  return s;
}

std::string EPProtocol::MetadataSearchBody(const SMetadataQuery& q) {
  std::string s = std::string(kXmlDeclaration) + "\n" + RpStart("export") + "\n";
  s += Element("sessionId", std::to_string(q.sessionId));
  s += Element("serverId", std::to_string(q.serverId));
  s += Element("usedForSearch", "true");
  s += Element("includeContent", Bool(q.includeContent));
  s += "<queryCondition>";
  s += Element("startTime", std::to_string(q.startTime));
  s += Element("endTime", std::to_string(q.endTime));
  // Without sources the whole list element is left out rather than sent empty. Count and pointer
  // are both tested, so a null array with a positive count is not read.
  if (q.sourceCount > 0 && q.sources) {
    s += "<sourceNodeIdList>";
    for (int64_t i = 0; i < q.sourceCount; ++i)
      s += "<item>" + Element("server", std::to_string(q.sources[i].serverId)) +
           Element("device", std::to_string(q.sources[i].deviceId)) + "</item>";
    s += "</sourceNodeIdList>";
  }
  if (q.rule) {
    const MetadataRule& r = *q.rule;
    s += "<rule>";
    s += Element("matchCase", Bool(r.matchCase));
    s += Element("matchWholeWord", Bool(r.matchWholeWord));
    s += Element("textAdvance", std::to_string(r.textAdvance));
    if (r.compareCount > 0 && r.compares) {
      s += "<compareList>";
      for (int64_t i = 0; i < r.compareCount; ++i) {
        const MetadataCompareItem& c = r.compares[i];
        // Kind 0 compares a tag with a value; any other kind is sent as a keyword.
        if (c.kind == 0) {
          // Tag and value are free text from fixed-size fields: Field() stops at the end of the
          // array even without a terminator, and escaping keeps characters such as an ampersand
          // from breaking the XML.
          s += "<item compareType=\"tag\">" + Element("tag", Escape(Field(c.tag, sizeof c.tag))) +
               Element("compare", std::to_string(c.compare)) +
               Element("valueString", Escape(Field(c.value, sizeof c.value))) + "</item>";
        } else {
          s += "<item compareType=\"keyword\">" + Element("keyword", Escape(Field(c.keyword, sizeof c.keyword))) +
               "</item>";
        }
      }
      s += "</compareList>";
    }
    s += "</rule>";
  }
  s += "</queryCondition></rp:export>";
  return s;
}

std::string EPProtocol::MetadataStopBody() {
  return std::string(kXmlDeclaration) + "\n" + RpStart("stopExport") + "\n</rp:stopExport>";
}

int EPProtocol::requestMetadataExport(time64_t startTime, time64_t endTime, uint32_t sessionId, uint64_t serverId,
                                      uint64_t sourceServerId, uint64_t sourceDeviceId) {
  return Write(MetadataExportBody(startTime, endTime, sessionId, serverId, sourceServerId, sourceDeviceId)) ? 1 : 0;
}

int EPProtocol::requestMetadataSearch(const SMetadataQuery& query) { return Write(MetadataSearchBody(query)) ? 1 : 0; }

int EPProtocol::requestMetadataStop() { return Write(MetadataStopBody()) ? 1 : 0; }

int EPProtocol::requestExport(int64_t startTime, int64_t endTime, uint32_t sessionId, uint64_t targetServerId,
                              uint64_t cameraServerId, uint64_t cameraDeviceId, int32_t type, uint8_t excludeAudio,
                              uint8_t excludeVideo, uint8_t excludeBPFrame) {
  return Write(ExportBody(startTime, endTime, sessionId, targetServerId, cameraServerId, cameraDeviceId, type,
                          excludeAudio, excludeVideo, excludeBPFrame))
             ? 1
             : 0;
}

int EPProtocol::requestStop() { return Write(StopBody()) ? 1 : 0; }

// The caller holds sessionLock_. The loop tests session_ on each turn because a callback may
// detach the session, after which the remaining elements are skipped.
void EPProtocol::HandleXml(const apr_xml_elem* root) {
  for (const apr_xml_elem* e = root; e && session_; e = e->next) {
    if (Named(e, kExportResponse)) {
      const char* text = Text(e->first_child);
      if (!text) continue;
      // The answer code is the text of the first child. 1000 ends the export with kind -1, 1011
      // reports a refusal, and anything else reports a failed connection, including text that is
      // no number, which parses as 0.
      const long code = strtol(text, nullptr, 10);
      if (code == kExportAnswerOk) {
        lastPartKind_ = -1;
        session_->onEnd(-1);
      } else if (code == kExportAnswerRefused) {
        session_->onStatus(kEPRefused);
      } else {
        session_->onStatus(kEPConnectionFailed);
      }
    } else {
      SysUtils::logMsg(kCannotHandleFormat, e->name ? e->name : "");
    }
  }
}

// Two readers report here and are told apart by name: the XML sub-reader delivers list items and
// element trees, the HTTP reader frames and failures. Events of other readers are ignored.
void EPProtocol::onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) {
  if (!reader) return;
  if (std::strcmp(reader->name(), SysUtils::kReaderNameXml) == 0) {
    SysUtils::MutexLocker lock(sessionLock_);
    if (!session_) return;
    if (code == SysUtils::kXmlListEnd) {
      // A finished list is reported as kind 0, and the kind is stored so that a later frame-done
      // event repeats it.
      lastPartKind_ = 0;
      session_->onEnd(lastPartKind_);
    } else if (code == SysUtils::kXmlItem) {
      if (data) session_->pushSourceFrame(0, static_cast<const SysUtils::SourceFrame*>(data));
    } else if (data) {
      // Any other code of the XML reader is taken to carry an element tree, so new codes with
      // different data must be handled before this branch.
      HandleXml(static_cast<const apr_xml_elem*>(data));
    }
    return;
  }
  if (std::strcmp(reader->name(), SysUtils::kReaderNameHttp) != 0) return;
  switch (code) {
    case SysUtils::kStreamFailure: {
      // Only a connection caught in the middle of an answer is reset. This happens before the
      // session lock is taken, so that lock is not held during the reset.
      if (holder_ && holder_->GetState() == SysUtils::TCP_RECEIVING) holder_->Reset();
      SysUtils::MutexLocker lock(sessionLock_);
      if (session_) session_->onStatus(kEPConnectionFailed);
      break;
    }
    case SysUtils::kStreamFrame: {
      if (!data) break;
      const SysUtils::SourceFrame* frame = static_cast<const SysUtils::SourceFrame*>(data);
      SysUtils::MutexLocker lock(sessionLock_);
      if (session_) session_->pushSourceFrame(0, frame);
      // Remembered for the frame-done event, which carries no kind of its own: after an
      // "image/jpeg" frame onEnd() gets 0, after an audio frame 1.
      lastPartKind_ = IsPicture(frame) ? 0 : 1;
      break;
    }
    case SysUtils::kStreamFrameDone: {
      SysUtils::MutexLocker lock(sessionLock_);
      if (session_) session_->onEnd(lastPartKind_);
      break;
    }
    default:
      break;
  }
}

// ---- First generation -------------------------------------------------------

EPProtocolBorea::EPProtocolBorea(IEPProtocolOwner* session, const char* user, const char* password, bool idleWatch)
    : EPProtocolBase(session, idleWatch) {
  holder_.reset(new EPStreamHolderBorea(this, user, password));
}

// Done here and not left to the base, because reactor events call this class's overrides, which
// are gone once the base destructor runs.
EPProtocolBorea::~EPProtocolBorea() {
  Detach();
  ShutdownHolder();
}

std::string EPProtocolBorea::ExportBody(int64_t startTime, int64_t endTime, uint64_t cameraDeviceId, int32_t type,
                                        uint8_t excludeAudio, uint8_t excludeVideo, uint8_t excludeBPFrame) {
  std::string s = std::string(kXmlDeclaration) + "\n";
  s += SysUtils::SoapEnvelopeStart(SysUtils::settings().rpNamespace);
  s += "<SOAP-ENV:Header></SOAP-ENV:Header><SOAP-ENV:Body>";
  s += kXmlDeclaration;
  s += "\n<rp:export>";
  // The longest possible values give 253 characters, well within the buffer; a new field has to be
  // counted in.
  char fields[512];
  snprintf(fields, sizeof fields,
           "<type>%" PRId32 "</type><sensorId>%" PRIu64 "</sensorId><startTime>%" PRId64 "</startTime><endTime>%" PRId64
           "</endTime><excludeAudio>%s</excludeAudio><excludeVideo>%s</excludeVideo><excludeBPFrame>%s"
           "</excludeBPFrame>",
           type, cameraDeviceId, startTime, endTime, Bool(excludeAudio), Bool(excludeVideo), Bool(excludeBPFrame));
  s += fields;
  s += "</rp:export></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  return s;
}

// The unnamed parameters are the session id and the two server ids. The first-generation request
// has no place for them and names the camera by its device id alone.
int EPProtocolBorea::requestExport(int64_t startTime, int64_t endTime, uint32_t, uint64_t, uint64_t,
                                   uint64_t cameraDeviceId, int32_t type, uint8_t excludeAudio, uint8_t excludeVideo,
                                   uint8_t excludeBPFrame) {
  if (!holder_) return 0;
  return holder_->Write(
             ExportBody(startTime, endTime, cameraDeviceId, type, excludeAudio, excludeVideo, excludeBPFrame)) > 0
             ? 1
             : 0;
}

// Sends no stop request: the export ends by closing the connection, and the result is 1 even if
// nothing was connected.
int EPProtocolBorea::requestStop() {
  close();
  return 1;
}

// Several faults may share a status: 1011 and 5002 both mean refused. A code outside the table
// gives -1, which HandleXml() drops without telling the session.
int EPProtocolBorea::StatusForFaultCode(long code) {
  static const struct {
    long fault;
    int status;
  } kTable[] = {
      {1002, kEPFault1002}, {1011, kEPRefused}, {5002, kEPRefused}, {1044, kEPFault1044}, {5001, kEPFault5001}};
  for (const auto& row : kTable)
    if (row.fault == code) return row.status;
  return -1;
}

// Called with sessionLock_ held. It steps down through Envelope and Body by their first children
// and acts only on a Fault found there, so other answers pass without a status.
void EPProtocolBorea::HandleXml(const apr_xml_elem* root) {
  for (const apr_xml_elem* e = root; e && session_; e = e->next) {
    const apr_xml_elem* el = e;
    while (el && (Named(el, "Envelope") || Named(el, "Body"))) el = el->first_child;
    if (!el) continue;
    if (!Named(el, "Fault")) continue;
    const apr_xml_elem* first = el->first_child;
    // The comparison ignores case and covers just the first nine characters, so "FaultCode" is
    // accepted as well.
    if (!first || !first->name || strncasecmp(first->name, "faultcode", kFaultCodePrefix) != 0) continue;
    // The numeric code sits in the first child of the Fault's third child. With 5002 there the
    // session gets kEPRefused; if any link of that chain is absent, the element is skipped.
    const apr_xml_elem* third = first->next ? first->next->next : nullptr;
    const char* text = third ? Text(third->first_child) : nullptr;
    if (!text) continue;
    const int status = StatusForFaultCode(strtol(text, nullptr, 10));
    if (status >= 0) session_->onStatus(status);
  }
}

void EPProtocolBorea::onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) {
  if (!reader) return;
  if (std::strcmp(reader->name(), SysUtils::kReaderNameXml) == 0) {
    SysUtils::MutexLocker lock(sessionLock_);
    // List items and list ends are left out because their data is not an element tree and must not
    // be cast to one.
    if (session_ && data && code != SysUtils::kXmlItem && code != SysUtils::kXmlListEnd)
      HandleXml(static_cast<const apr_xml_elem*>(data));
    return;
  }
  if (std::strcmp(reader->name(), SysUtils::kReaderNameHttp) != 0) return;
  switch (code) {
    case SysUtils::kPlaybackBroken: {
      if (holder_ && holder_->GetState() == SysUtils::TCP_RECEIVING) holder_->Reset();
      SysUtils::MutexLocker lock(sessionLock_);
      if (session_) session_->onStatus(kEPConnectionFailed);
      break;
    }
    case SysUtils::kPlaybackMultipartEnd: {
      SysUtils::MutexLocker lock(sessionLock_);
      // The end of the multipart answer ends the whole export, hence kind -1, the same value the
      // second generation reports for answer code 1000.
      lastPartKind_ = -1;
      if (session_) session_->onEnd(-1);
      break;
    }
    case SysUtils::kPlaybackFrame: {
      if (!data) break;
      const SysUtils::SourceFrame* frame = static_cast<const SysUtils::SourceFrame*>(data);
      SysUtils::MutexLocker lock(sessionLock_);
      // The frame is handed over under the lock, so the session cannot be detached by another
      // thread while it is taking it.
      if (session_) session_->pushSourceFrame(0, frame);
      lastPartKind_ = IsPicture(frame) ? 0 : 1;
      break;
    }
    default:
      break;
  }
}

}  // namespace Streaming
