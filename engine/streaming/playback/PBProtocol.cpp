/*
 * Writes playback requests as XML over one HTTP connection and turns what comes back into calls on
 * the session. The static body functions build the text, and an empty body means the request
 * cannot be expressed, which the write path refuses. Replies enter through onReaderEvent, either
 * as media parts or as parsed XML, which the two derived classes interpret in their own dialects.
 * session_ is used by the handlers under sessionLock_, and Detach clears it there before the
 * holder is shut down. The second dialect also queues its camera seek and next requests in asks_,
 * under asksLock_, to match each reply to its request.
 */
#include "engine/streaming/playback/PBProtocol.h"

#include <apr_xml.h>
#include <strings.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/streaming/playback/PlaybackTypes.h"
#include "sysutils/HttpStreamWriter.h"
#include "sysutils/Log.h"
#include "sysutils/RoStreamReader.h"
#include "sysutils/Settings.h"
#include "sysutils/SourceFrame.h"
#include "sysutils/TcpConnect.h"
#include "sysutils/XmlReader.h"
#include "sysutils/XmlText.h"

namespace Streaming {

const char kPlaybackPath[] = "/api/playback";
const char kPlaybackTaskName[] = "playback protocol";

namespace {

constexpr char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr char kCannotHandleFormat[] = "PBProtocol: message %s can't be handled\n";
// Bodies are formatted into a buffer of this size on the servers' side; a
// longer one (only through a huge namespace setting) is refused, not cut.
constexpr size_t kBodyLimit = 2048;
// Both names are nine characters long, so one length serves both comparisons. A new prefix of
// another length would need its own.
constexpr size_t kErrorCodePrefix = 9;  // "errorCode" / "faultcode"

const char* Bool(bool v) { return v ? "true" : "false"; }

// Declares the rp prefix on the operation element itself, so the text has to be ended by RpClose
// with the same name.
std::string RpOpen(const char* name, bool lineFeed) {
  std::string s = kXmlDeclaration;
  s += "<rp:";
  s += name;
  s += " xmlns:rp=\"";
  s += SysUtils::settings().rpNamespace;
  s += "\">";
  if (lineFeed) s += '\n';
  return s;
}

std::string RpClose(const char* name) { return std::string("</rp:") + name + ">"; }

// Here the envelope start receives the namespace, and the operation only uses the rp prefix. The
// closing tags at the end must mirror this nesting.
std::string SoapBody(const char* operation, bool header, const std::string& children) {
  std::string s = kXmlDeclaration;
  s += SysUtils::SoapEnvelopeStart(SysUtils::settings().rpNamespace);
  if (header) s += "<SOAP-ENV:Header></SOAP-ENV:Header>";
  s += "<SOAP-ENV:Body><rp:";
  s += operation;
  s += ">";
  s += children;
  s += "</rp:";
  s += operation;
  s += "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  return s;
}

// A body of 2047 bytes passes and one of 2048 becomes empty, which leaves a byte for a terminator
// in a buffer of that size. Write takes an empty body as a refusal and returns false.
std::string Fit(std::string body) { return body.size() < kBodyLimit ? body : std::string(); }

bool Named(const apr_xml_elem* e, const char* name) { return e && e->name && std::strcmp(e->name, name) == 0; }

// Reads only the first piece of text directly inside the element. The result is null for a missing
// or empty element, so callers have to test it before comparing.
const char* Text(const apr_xml_elem* e) {
  if (!e || !e->first_cdata.first) return nullptr;
  return e->first_cdata.first->text;
}

// Missing text and text that does not begin with a number both give 0, so a caller cannot tell
// them from a real 0.
long Number(const apr_xml_elem* e) {
  const char* t = Text(e);
  return t ? strtol(t, nullptr, 10) : 0;
}

// Compares no more than the first nine characters and ignores case, so a longer name with the same
// beginning matches too.
bool StartsWithNoCase(const apr_xml_elem* e, const char* prefix) {
  return e && e->name && strncasecmp(e->name, prefix, kErrorCodePrefix) == 0;
}

}  // namespace

// ---- Stream holder ----------------------------------------------------------

PBStreamHolder::PBStreamHolder(SysUtils::BaseProtocol* protocol, const char* user, const char* password)
    : LVStreamHolder(protocol, user, password, kPlaybackPath, kPlaybackTaskName, false) {}

// ---- Both generations -------------------------------------------------------

PBProtocolBase::PBProtocolBase(IPBProtocolOwner* session, const char* user, const char* password, bool idleWatch)
    : SysUtils::BaseProtocol(idleWatch), session_(session) {
  // The holder keeps this object as its protocol, and its handlers may be called on another
  // thread, so it is created after the other members are set up.
  holder_.reset(new PBStreamHolder(this, user, password));
}

// The handlers test session_ and call the session under this same lock. Once this returns, no
// handler is inside the session and none will enter it again.
void PBProtocolBase::Detach() {
  SysUtils::MutexLocker lock(sessionLock_);
  session_ = nullptr;
}

void PBProtocolBase::ShutdownHolder() {
  // Waits until the reactor has let go of the connection; our handlers may
  // run until then, so the holder stays in place meanwhile.
  if (holder_) holder_->Shutdown();
}

// The order matters: with the session detached first, handlers that still run while the holder
// shuts down find no session to call. The holder is deleted only after the connection has let go
// of it.
PBProtocolBase::~PBProtocolBase() {
  Detach();
  ShutdownHolder();
  holder_.reset();
}

void PBProtocolBase::Open(const char* host, int port) {
  std::lock_guard<std::mutex> lock(sendLock_);
  if (holder_) holder_->Connect(host, port);
}

void PBProtocolBase::Close() {
  std::lock_guard<std::mutex> lock(sendLock_);
  if (holder_) holder_->Close();
}

bool PBProtocolBase::IsConnected() {
  // The state is read once, so both comparisons below judge the same value even if the connection
  // changes meanwhile.
  const int state = holder_ ? holder_->GetState() : SysUtils::TCP_CLOSED;
  return state == SysUtils::TCP_CONNECTED || state == SysUtils::TCP_RECEIVING;
}

bool PBProtocolBase::IsIdleTimedOut() { return holder_ && holder_->IsIdleTimedOut(); }

// True means that the writer took the bytes, not that the server answered. An empty body, from an
// unsupported stream kind or an oversized text, fails here without reaching the connection.
bool PBProtocolBase::Write(const std::string& body) {
  if (body.empty() || !holder_) return false;
  return holder_->GetWriter()->write(body.data(), static_cast<unsigned>(body.size()), nullptr, 0) > 0;
}

// Records the request before sending it, because the reply is handled on another thread and may
// arrive before Write returns. If it were recorded afterwards, that reply would find the queue
// empty and the late entry would be matched with a later reply.
bool PBProtocolBase::WriteFrameAsk(const std::string& body, FrameAsk kind) {
  if (body.empty()) return false;
  {
    std::lock_guard<std::mutex> lock(asksLock_);
    // Bounded for a server that closes nothing: only the newest asks can
    // still be answered in order.
    if (asks_.size() >= 64) asks_.pop_front();
    asks_.push_back(kind);
  }
  if (Write(body)) return true;
  std::lock_guard<std::mutex> lock(asksLock_);
  // Only the session thread writes: the last one asked is this one.
  if (!asks_.empty()) asks_.pop_back();
  return false;
}

// Decides whether an XML answer is news to the session (true) or only repeats the end of a picture
// already reported (false). An error answer is always news and closes the oldest open request.
bool PBProtocolBase::TakeFrameAnswer(FrameAsk kind, bool ok) {
  std::lock_guard<std::mutex> lock(asksLock_);
  const FrameAsk closed = closedByPicture_;
  // Cleared whatever the outcome, so one picture can excuse at most one answer. A second answer in
  // a row is counted against the open requests.
  closedByPicture_ = kAskNone;
  // Example: a next is asked and its picture arrives, leaving asks_ empty and closedByPicture_ at
  // kAskNext. A good next answer now has nothing to close, so it is swallowed and closesTwice_ is
  // set. If the session had already asked again, asks_ would hold that next, and with closesTwice_
  // still false the answer would close it and return true.
  if (ok && closed == kind) {
    // Nothing of this kind left to close (a next is not answered by a
    // seekFrameResponse): the picture's own request, closed again. Once a
    // server was seen doing so, it does so for every picture.
    if (asks_.empty() || asks_.front() != kind || closesTwice_) {
      closesTwice_ = true;
      return false;
    }
  }
  if (!asks_.empty()) asks_.pop_front();
  return true;
}

// closesTwice_ goes too, so the server's habit is learned afresh from the answers that follow.
void PBProtocolBase::ForgetAsks() {
  std::lock_guard<std::mutex> lock(asksLock_);
  asks_.clear();
  closedByPicture_ = kAskNone;
  closesTwice_ = false;
}

// Needs sessionLock_ held by the caller, since it tests session_ and then uses it.
void PBProtocolBase::ReportToSession(int code) {
  if (session_) session_->ReportStatus(code);
}

void PBProtocolBase::onConnectionState() {
  // The holder is given this object before holder_ is assigned, so a call that early has no state
  // to read.
  if (!holder_) return;
  const int state = holder_->GetState();
  if (state == SysUtils::TCP_CONNECTED) {
    SysUtils::MutexLocker lock(sessionLock_);
    if (session_) session_->Wake();
    return;
  }
  // Both states report the failure, but only a reconnecting holder also tells the session that
  // another attempt is under way.
  if (state == SysUtils::TCP_IDLE || state == SysUtils::TCP_RECONNECTING) {
    // What was asked on the lost connection is answered on none.
    ForgetAsks();
    SysUtils::MutexLocker lock(sessionLock_);
    ReportToSession(kPlaybackConnectionFailed);
    if (session_ && state == SysUtils::TCP_RECONNECTING) session_->Retrying();
  }
}

void PBProtocolBase::onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) {
  if (!reader) return;
  if (std::strcmp(reader->name(), SysUtils::kReaderNameHttp) == 0) {
    switch (code) {
      case SysUtils::kStreamFrame: {
        if (!data) break;
        const SysUtils::SourceFrame* part = static_cast<const SysUtils::SourceFrame*>(data);
        {
          SysUtils::MutexLocker lock(sessionLock_);
          // The part is read again below for its MIME type, so the session must not free it during
          // this call.
          if (session_) session_->responseSourceFrameGot(0, part);
        }
        const bool picture =
            part->mimeType.find("video/") != std::string::npos || part->mimeType.find("image/") != std::string::npos;
        // Remembered beyond this event: the end of the part, and later an XML answer, pass it on
        // to responseDone.
        notPicture_ = picture ? 0 : 1;
        {
          std::lock_guard<std::mutex> asks(asksLock_);
          // A new part ends the chance that the next answer belongs to the picture before it.
          closedByPicture_ = kAskNone;
        }
        break;
      }
      case SysUtils::kStreamFrameDone: {
        // A part that is no picture, such as audio, leaves its request open, and the XML answer
        // closes it later.
        if (notPicture_ == 0) {
          // The picture closes the oldest request still open.
          std::lock_guard<std::mutex> asks(asksLock_);
          // With a seek and then a next open, the picture closes the seek: closedByPicture_
          // becomes kAskSeek and only the next stays queued.
          closedByPicture_ = asks_.empty() ? kAskNone : asks_.front();
          if (!asks_.empty()) asks_.pop_front();
        }
        // asksLock_ has been released by now. HandleXml takes it while sessionLock_ is held, so
        // taking the two in the opposite order here could deadlock.
        SysUtils::MutexLocker lock(sessionLock_);
        if (session_) session_->responseDone(notPicture_);
        break;
      }
      case SysUtils::kStreamFailure: {
        // The replies still due cannot be matched any more after a broken stream, so the open
        // requests are dropped before the session hears of the failure.
        ForgetAsks();
        if (holder_ && holder_->GetState() == SysUtils::TCP_RECEIVING) holder_->Reset();
        SysUtils::MutexLocker lock(sessionLock_);
        ReportToSession(kPlaybackConnectionFailed);
        break;
      }
      default:
        break;
    }
  } else if (std::strcmp(reader->name(), SysUtils::kReaderNameXml) == 0) {
    SysUtils::MutexLocker lock(sessionLock_);
    // The overrides run with sessionLock_ held and a session present, so they must not take that
    // lock for themselves.
    if (session_) HandleXmlEvent(code, data);
  }
}

void PBProtocolBase::HandleXmlEvent(int, void* data) {
  if (data) HandleXml(static_cast<const apr_xml_elem*>(data));
}

// ---- Second generation ------------------------------------------------------

PBProtocol::PBProtocol(IPBProtocolOwner* session, const char* user, const char* password, bool idleWatch)
    : PBProtocolBase(session, user, password, idleWatch) {}

// The stream kind selects the element that wraps the server and device numbers. The same name
// opens and closes it, and any kind but these two gives an empty body.
std::string PBProtocol::ConnectBody(uint32_t sessionId, uint32_t streamKind, uint64_t targetServerId,
                                    uint64_t originalServerId, uint64_t deviceId) {
  const char* idElement;
  if (streamKind == kStreamKindCamera)
    idElement = "cameraId";
  else if (streamKind == kStreamKindMetadata)
    idElement = "sourceNodeId";
  else
    return std::string();
  // The longest case, metadata with every number at full width, takes 177 characters, so snprintf
  // has room to spare. Added fields have to be counted against this size.
  char fields[512];
  snprintf(fields, sizeof fields,
           "<sessionId>%" PRIu32 "</sessionId><serverId>%" PRIu64 "</serverId><%s><server>%" PRIu64
           "</server><device>%" PRIu64 "</device></%s>",
           sessionId, targetServerId, idElement, originalServerId, deviceId, idElement);
  return Fit(RpOpen("playbackConnect", true) + fields + RpClose("playbackConnect"));
}

std::string PBProtocol::DisconnectBody(uint32_t sessionId, uint64_t targetServerId, uint32_t playbackSessionId) {
  char fields[256];
  snprintf(fields, sizeof fields,
           "<sessionId>%" PRIu32 "</sessionId><serverId>%" PRIu64 "</serverId><playbackSessionId>%" PRIu32
           "</playbackSessionId>",
           sessionId, targetServerId, playbackSessionId);
  return Fit(RpOpen("playbackDisconnect", true) + fields + RpClose("playbackDisconnect"));
}

// Camera and metadata streams use different operations, and only the camera form carries fileSeqNo
// and instant. For metadata those two arguments are ignored.
std::string PBProtocol::SeekBody(uint32_t sessionId, uint32_t streamKind, uint64_t targetServerId,
                                 uint32_t playbackSessionId, uint32_t fileSeqNo, time64_t time, bool instant) {
  char fields[384];
  if (streamKind == kStreamKindCamera) {
    snprintf(fields, sizeof fields,
             "<sessionId>%" PRIu32 "</sessionId><serverId>%" PRIu64 "</serverId><playbackSessionId>%" PRIu32
             "</playbackSessionId><fileSeqNo>%" PRIu32 "</fileSeqNo><time>%" PRId64 "</time><instant>%s</instant>",
             sessionId, targetServerId, playbackSessionId, fileSeqNo, time, Bool(instant));
    return Fit(RpOpen("seekFrame", false) + fields + RpClose("seekFrame"));
  }
  if (streamKind == kStreamKindMetadata) {
    snprintf(fields, sizeof fields,
             "<sessionId>%" PRIu32 "</sessionId><serverId>%" PRIu64 "</serverId><playbackSessionId>%" PRIu32
             "</playbackSessionId><time>%" PRId64 "</time>",
             sessionId, targetServerId, playbackSessionId, time);
    return Fit(RpOpen("seekTransaction", false) + fields + RpClose("seekTransaction"));
  }
  return std::string();
}

// The three flags are sent for camera streams only; a metadata request names just the sessions and
// the server.
std::string PBProtocol::NextBody(uint32_t sessionId, uint32_t streamKind, uint64_t targetServerId,
                                 uint32_t playbackSessionId, bool skipBPFrame, bool excludeAudio, bool excludeVideo) {
  char fields[384];
  if (streamKind == kStreamKindCamera) {
    snprintf(fields, sizeof fields,
             "<sessionId>%" PRIu32 "</sessionId><serverId>%" PRIu64 "</serverId><playbackSessionId>%" PRIu32
             "</playbackSessionId><skipBPFrame>%s</skipBPFrame><excludeAudio>%s</excludeAudio><excludeVideo>%s"
             "</excludeVideo>",
             sessionId, targetServerId, playbackSessionId, Bool(skipBPFrame), Bool(excludeAudio), Bool(excludeVideo));
    return Fit(RpOpen("nextFrame", false) + fields + RpClose("nextFrame"));
  }
  if (streamKind == kStreamKindMetadata) {
    snprintf(fields, sizeof fields,
             "<sessionId>%" PRIu32 "</sessionId><serverId>%" PRIu64 "</serverId><playbackSessionId>%" PRIu32
             "</playbackSessionId>",
             sessionId, targetServerId, playbackSessionId);
    return Fit(RpOpen("nextTransaction", false) + fields + RpClose("nextTransaction"));
  }
  return std::string();
}

// Stepping back exists for metadata alone. A camera stream gets an empty body, so Prev returns
// false for it.
std::string PBProtocol::PrevBody(uint32_t sessionId, uint32_t streamKind, uint64_t targetServerId,
                                 uint32_t playbackSessionId) {
  if (streamKind != kStreamKindMetadata) return std::string();
  char fields[256];
  snprintf(fields, sizeof fields,
           "<sessionId>%" PRIu32 "</sessionId><serverId>%" PRIu64 "</serverId><playbackSessionId>%" PRIu32
           "</playbackSessionId>",
           sessionId, targetServerId, playbackSessionId);
  return Fit(RpOpen("prevTransaction", false) + fields + RpClose("prevTransaction"));
}

bool PBProtocol::Connect(uint32_t sessionId, uint32_t streamKind, uint64_t targetServerId, uint64_t originalServerId,
                         uint64_t deviceId) {
  // Requests of an earlier playback session must not be matched with replies to this one.
  ForgetAsks();
  return Write(ConnectBody(sessionId, streamKind, targetServerId, originalServerId, deviceId));
}

bool PBProtocol::Disconnect(uint32_t sessionId, uint64_t targetServerId, uint64_t, uint32_t playbackSessionId) {
  return Write(DisconnectBody(sessionId, targetServerId, playbackSessionId));
}

bool PBProtocol::Seek(uint32_t sessionId, uint32_t streamKind, uint64_t targetServerId, uint64_t,
                      uint32_t playbackSessionId, uint32_t fileSeqNo, time64_t time, bool instant) {
  const std::string body = SeekBody(sessionId, streamKind, targetServerId, playbackSessionId, fileSeqNo, time, instant);
  // Only camera seeks are queued, as HandleXml matches only seekFrame and nextFrame answers with
  // asks_. A queued metadata request would never be removed by its own answer.
  return streamKind == kStreamKindCamera ? WriteFrameAsk(body, kAskSeek) : Write(body);
}

bool PBProtocol::Next(uint32_t sessionId, uint32_t streamKind, uint64_t targetServerId, uint64_t,
                      uint32_t playbackSessionId, bool skipBPFrame, bool excludeAudio, bool excludeVideo) {
  const std::string body =
      NextBody(sessionId, streamKind, targetServerId, playbackSessionId, skipBPFrame, excludeAudio, excludeVideo);
  return streamKind == kStreamKindCamera ? WriteFrameAsk(body, kAskNext) : Write(body);
}

bool PBProtocol::Prev(uint32_t sessionId, uint32_t streamKind, uint64_t targetServerId, uint64_t,
                      uint32_t playbackSessionId) {
  return Write(PrevBody(sessionId, streamKind, targetServerId, playbackSessionId));
}

// Valid statuses are not negative, so -1 can mark a code that has none; HandleXml reports nothing
// for it.
int PBProtocol::StatusForErrorCode(long code) {
  switch (code) {
    case kPlaybackRefused:
      return kPlaybackError1002;
    case kPlaybackCode1004:
      return kPlaybackError1004;
    case kPlaybackNoMoreData:
      return kPlaybackEndOfData;
    case kPlaybackCode1044:
      return kPlaybackError1044;
    default:
      return -1;
  }
}

// Transaction lists arrive as separate events: one per item, then the list end, which closes the
// request. Other events carry an element tree. The type behind data depends on the code, so the
// code must be tested before the cast.
void PBProtocol::HandleXmlEvent(int code, void* data) {
  if (code == SysUtils::kXmlListEnd) {
    notPicture_ = 0;
    if (session_) session_->responseDone(0);
  } else if (code == SysUtils::kXmlItem) {
    // No data: the answer held no item (an empty transaction list).
    if (session_) session_->responseSourceFrameGot(0, static_cast<const SysUtils::SourceFrame*>(data));
  } else if (data) {
    HandleXml(static_cast<const apr_xml_elem*>(data));
  }
}

void PBProtocol::HandleXml(const apr_xml_elem* root) {
  for (const apr_xml_elem* e = root; e; e = e->next) {
    // Steps from Body to its first child, and the loop then goes on through that child's siblings.
    // An empty Body ends the walk.
    if (Named(e, "Body")) {
      e = e->first_child;
      if (!e) break;
    }
    if (!session_) return;
    if (Named(e, "playbackConnectResponse")) {
      long id = 0;
      long error = 0;
      // The children are searched by name, so id and error may come in either order. kPlaybackOk
      // is turned into 0, the value the session takes for success.
      for (const apr_xml_elem* c = e->first_child; c; c = c->next) {
        if (Named(c, "playbackSessionId")) id = Number(c);
        if (Named(c, "errorCode")) {
          const long v = Number(c);
          error = v == kPlaybackOk ? 0 : v;
        }
      }
      if (id != 0) session_->responseConnect(static_cast<int>(error), static_cast<uint32_t>(id));
    } else if (Named(e, "playbackDisconnectResponse")) {
      if (Named(e->first_child, "errorCode"))
        session_->responseDisconnect(Number(e->first_child) == kPlaybackOk ? 0 : -1);
    } else if (Named(e, "seekFrameResponse") || Named(e, "nextFrameResponse") || Named(e, "nextTransactionResponse") ||
               Named(e, "prevTransactionResponse") || Named(e, "seekTransactionResponse")) {
      // Only the first child is examined; an answer that begins with another element is passed
      // over.
      if (StartsWithNoCase(e->first_child, "errorCode")) {
        const long code = Number(e->first_child);
        // A server may close a frame's reply twice: with the end of its
        // picture, then with this answer. The session asks again at the
        // first; told again here, it would take this answer for the end of
        // the request it has made since, and ask once more while that one
        // is still on its way: requests overlap, parts of a window arrive
        // after the next window was sought, and backward play loses them.
        // Yet a 1000 after a picture may as well close the request after
        // it, answered with no picture: unheard, playback would wait for it
        // until the connection dropped.
        const FrameAsk kind = Named(e, "seekFrameResponse")   ? kAskSeek
                              : Named(e, "nextFrameResponse") ? kAskNext
                                                              : kAskNone;
        // TakeFrameAnswer runs for error codes as well, because a failed request has to leave the
        // queue too. Transaction answers have kind kAskNone and skip it, as they were never
        // queued. The empty branch drops a repeated end.
        if (kind != kAskNone && !TakeFrameAnswer(kind, code == kPlaybackOk)) {
        } else if (code == kPlaybackOk) {
          // The flag still describes the last part received, so after an audio part the session is
          // told 1.
          session_->responseDone(notPicture_);
        } else {
          const int status = StatusForErrorCode(code);
          if (status >= 0) session_->ReportStatus(status);
        }
      }
    } else if (e->name) {
      SysUtils::logMsg(kCannotHandleFormat, e->name);
    }
  }
}

// ---- First generation -------------------------------------------------------

PBProtocolBorea::PBProtocolBorea(IPBProtocolOwner* session, const char* user, const char* password, bool idleWatch)
    : PBProtocolBase(session, user, password, idleWatch) {}

std::string PBProtocolBorea::ConnectBody(uint64_t deviceId) {
  char fields[96];
  // The id is written as a signed number, so a value with the top bit set comes out negative:
  // 18446744073709551615 is sent as -1.
  snprintf(fields, sizeof fields, "<sensorId>%" PRId64 "</sensorId>", static_cast<int64_t>(deviceId));
  return Fit(SoapBody("connect", true, fields));
}

std::string PBProtocolBorea::DisconnectBody(uint32_t playbackSessionId) {
  char fields[96];
  snprintf(fields, sizeof fields, "<sessionId>%" PRIu32 "</sessionId>", playbackSessionId);
  return Fit(SoapBody("disconnect", false, fields));
}

std::string PBProtocolBorea::SeekBody(uint32_t playbackSessionId, uint32_t fileSeqNo, time64_t time, bool instant) {
  char fields[256];
  snprintf(fields, sizeof fields,
           "<sessionId>%" PRIu32 "</sessionId><fileSeqNo>%" PRIu32 "</fileSeqNo><time>%" PRId64
           "</time><instant>%s</instant>",
           playbackSessionId, fileSeqNo, time, Bool(instant));
  return Fit(SoapBody("gotoFrame", true, fields));
}

std::string PBProtocolBorea::NextBody(uint32_t playbackSessionId, bool skipBPFrame, bool excludeAudio,
                                      bool excludeVideo) {
  char fields[256];
  snprintf(fields, sizeof fields,
           "<sessionId>%" PRIu32
           "</sessionId><skipBPFrame>%s</skipBPFrame><excludeAudio>%s</excludeAudio>"
           "<excludeVideo>%s</excludeVideo>",
           playbackSessionId, Bool(skipBPFrame), Bool(excludeAudio), Bool(excludeVideo));
  return Fit(SoapBody("nextFrame", false, fields));
}

// This dialect sends through plain Write and leaves asks_ empty, so there are no open requests to
// forget here.
bool PBProtocolBorea::Connect(uint32_t, uint32_t, uint64_t, uint64_t, uint64_t deviceId) {
  return Write(ConnectBody(deviceId));
}

bool PBProtocolBorea::Disconnect(uint32_t, uint64_t, uint64_t, uint32_t playbackSessionId) {
  return Write(DisconnectBody(playbackSessionId));
}

bool PBProtocolBorea::Seek(uint32_t, uint32_t, uint64_t, uint64_t, uint32_t playbackSessionId, uint32_t fileSeqNo,
                           time64_t time, bool instant) {
  return Write(SeekBody(playbackSessionId, fileSeqNo, time, instant));
}

bool PBProtocolBorea::Next(uint32_t, uint32_t, uint64_t, uint64_t, uint32_t playbackSessionId, bool skipBPFrame,
                           bool excludeAudio, bool excludeVideo) {
  return Write(NextBody(playbackSessionId, skipBPFrame, excludeAudio, excludeVideo));
}

// Two different codes mean the end of the data in this dialect, and both lead to the same status.
// As in the other dialect, -1 means that nothing is reported.
int PBProtocolBorea::StatusForFaultCode(long code) {
  switch (code) {
    case kPlaybackRefused:
      return kPlaybackError1002;
    case kPlaybackNoMoreData:
    case kPlaybackBoreaNoMoreData:
      return kPlaybackEndOfData;
    case kPlaybackCode1044:
      return kPlaybackError1044;
    case kPlaybackBoreaCode5001:
      return kPlaybackError1004;
    default:
      return -1;
  }
}

void PBProtocolBorea::HandleXml(const apr_xml_elem* root) {
  for (const apr_xml_elem* e = root; e; e = e->next) {
    // From Envelope this reaches its first child. If that is Body, the test below enters it in the
    // same pass. If it is a header, nothing matches, and the next pass finds Body as its sibling
    // and enters it here.
    if (Named(e, "Envelope") || Named(e, "Body")) {
      e = e->first_child;
      if (!e) break;
    }
    // Envelope > Body > operation: one level per element.
    if (Named(e, "Body")) {
      e = e->first_child;
      if (!e) break;
    }
    if (!session_) return;
    if (Named(e, "connectResponse")) {
      if (Named(e->first_child, "sessionId"))
        session_->responseConnect(
            0, static_cast<uint32_t>(strtoul(Text(e->first_child) ? Text(e->first_child) : "0", nullptr, 10)));
    } else if (Named(e, "disconnectResponse")) {
      if (Named(e->first_child, "result")) {
        const char* t = Text(e->first_child);
        session_->responseDisconnect(t && std::strcmp(t, "true") == 0 ? 0 : -1);
      }
    } else if (Named(e, "gotoFrameResponse") || Named(e, "nextFrameResponse")) {
      // Only resets the flag and does not call responseDone; the end of the request is reported
      // when the stream reader finishes a part.
      notPicture_ = 0;
    } else if (Named(e, "Fault")) {
      const apr_xml_elem* code = e->first_child;
      if (!StartsWithNoCase(code, "faultcode")) continue;
      // The reason and the detail are found by position after the fault code, not by name. The
      // number that counts is in the first child of the detail, and a fault without one is
      // skipped.
      const apr_xml_elem* reason = code->next;
      const apr_xml_elem* detail = reason ? reason->next : nullptr;
      if (!detail || !detail->first_child) continue;
      const int status = StatusForFaultCode(Number(detail->first_child));
      if (status >= 0) session_->ReportStatus(status);
    }
  }
}

}  // namespace Streaming
