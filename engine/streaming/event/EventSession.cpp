/*
 * Drives the second-generation event channel: requests are built from the session's numbers and
 * lists, and replies arrive as an HTTP status or as parsed XML documents. The base class calls
 * SendBackEvent() on connecting and at renewal time, and it picks the request from the stream
 * state, the login type and what earlier answers left behind. onReaderEvent() takes the replies:
 * login answers update the session number and the agreed strings, while events and kickouts go on
 * to the client's callbacks. The numbers are atomics and the agreed strings sit under infoMutex_,
 * since the client's threads read them too.
 */
#include "engine/streaming/event/EventSession.h"

#include <apr_xml.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "engine/streaming/event/EventMessages.h"
#include "engine/streaming/event/EventSettings.h"
#include "engine/streaming/live/ConnectInfo.h"
#include "sysutils/EngineLog.h"
#include "sysutils/HttpStatus.h"
#include "sysutils/RoStreamReader.h"
#include "sysutils/StreamReader.h"
#include "sysutils/XmlReader.h"

namespace Streaming {

EventSession::EventSession() : EventSessionBase(true, ". \r\n") {}

EventSession::~EventSession() { Stop(); }

std::string EventSession::FieldsText() {
  char text[256];
  // Text longer than 255 characters is cut, not written past the buffer.
  std::snprintf(text, sizeof text,
                "m_session_id:%s, m_server_id:%" PRIu64
                ", m_connect_session_type:%d, m_app_role_type:%d, "
                "m_matrix_id:%" PRId64,
                SessionMark(sessionId_.load()), serverId_.load(), connectSessionType_.load(), appRoleType_.load(),
                matrixId_.load());
  return text;
}

int EventSession::Start(const SConnectInfo* info, EventCallback onEvent, void* eventUser, EventStatusCallback onStatus,
                        void* statusUser, const char* const* versions, int versionCount, const char* const* oemCodes,
                        int oemCodeCount) {
  // A running session keeps its lists: its connection reads them.
  if (!info || started_.load()) return -1;
  // Emptied first, so that a second start does not add to the lists of the one before. Null arrays
  // and null entries are skipped.
  versions_.clear();
  oemCodes_.clear();
  for (int i = 0; versions && i < versionCount; ++i)
    if (versions[i]) versions_.emplace_back(versions[i]);
  for (int i = 0; oemCodes && i < oemCodeCount; ++i)
    if (oemCodes[i]) oemCodes_.emplace_back(oemCodes[i]);
  // Tested before Begin() sets started_: a rejected list returns -1 with no connection made, and
  // Start() can be called again.
  if (!AcceptableEventVersions(versions_)) return -1;
  appRoleType_.store(info->appRoleType);
  matrixId_.store(info->matrixId);
  // The order matters: the callbacks are in place before the connection can report anything, and
  // OpenChannel() makes the holder that Connect() is called on.
  Begin(info, onEvent, eventUser, onStatus, statusUser);
  OpenChannel(info, nullptr);
  holder_->Connect(info->host, info->port);
  return 0;
}

void EventSession::SendFarewell() { SendRequest(kRequestLogout); }

// The result speaks of the write alone, not of the server's consent. An unknown code gives 0 as
// well, the same as a failed write.
int EventSession::Control(int32_t code, void*) {
  switch (code) {
    case kEventStartReceive:
      return SendRequest(kRequestStartReceive) ? 1 : 0;
    case kEventStopReceive:
      return SendRequest(kRequestStopReceive) ? 1 : 0;
    default:
      return 0;
  }
}

// The caller provides the room: four bytes for the session number, up to kInfoTextMax + 1 for a
// text. An unknown code leaves output untouched.
void EventSession::GetInfo(int32_t code, void* output) {
  if (!output) return;
  std::string text;
  switch (code) {
    case kEventInfoSessionId: {
      const uint32_t id = sessionId_.load();
      std::memcpy(output, &id, sizeof id);
      return;
    }
    case kEventInfoProtocolVersion: {
      // Held just for the copy, because a login answer may replace the string on the connection's
      // thread.
      std::lock_guard<std::mutex> lock(infoMutex_);
      text = agreedVersion_;
      break;
    }
    case kEventInfoOemString: {
      std::lock_guard<std::mutex> lock(infoMutex_);
      text = syncedOem_;
      break;
    }
    default:
      return;
  }
  // A longer text is cut to kInfoTextMax characters, and the terminator goes after them: "1.0"
  // fills four bytes. Before an answer has brought a value, output receives the terminator alone.
  const size_t n = std::min(text.size(), kInfoTextMax);
  std::memcpy(output, text.data(), n);
  static_cast<char*>(output)[n] = '\0';
}

int64_t EventSession::IdleTimeoutMicros() { return holder_ ? holder_->IdleTimeout() : 0; }

bool EventSession::SendRequest(const char* name) {
  if (!holder_) return false;
  EventLoginFields fields;
  fields.sessionId = sessionId_.load();
  fields.serverId = serverId_.load();
  fields.connectSessionType = connectSessionType_.load();
  fields.appRoleType = appRoleType_.load();
  fields.matrixId = matrixId_.load();
  // Read without a lock: Start() refuses to touch the lists while the session runs.
  fields.versions = versions_;
  fields.oemCodes = oemCodes_;
  const std::string body = FormatEventRequest(name, fields);
  // The full body goes to the server, the masked copy to the log.
  return Write(body, MaskSessionIds(body));
}

bool EventSession::SendBackEvent() {
  if (!holder_) return false;
  // Once the server's reply has begun, the login stands and needs just a renewal. On a
  // reconnection the base class sets the state back to 0, which leads to the choices below.
  if (streamState_.load() == 1) return SendRequest(kRequestRenew);
  if (connectSessionType_.load() == kEventLoginClient) {
    // For this type a number other than 0 means an earlier login left one, so it is offered again;
    // with 0 there is nothing to resume and a plain login goes out.
    const uint32_t id = sessionId_.load();
    std::string host;
    int port = 0;
    holder_->GetHostAndPort(&host, &port);
    if (id != 0) {
      SysUtils::engineLogWide(L"[%s] MGS (%s:%d) relogin / session id == %s\n", "send_back_event", host.c_str(), port,
                              SessionMark(id));
      return SendRequest(kRequestReLogin);
    }
    SysUtils::engineLogWide(L"[%s] MGS (%s:%d) login / session id == 0\n", "send_back_event", host.c_str(), port);
    return SendRequest(kRequestLogin);
  }
  bool agreed;
  {
    // Other types may hold a session number from the connect record before any login, so the
    // number proves nothing here. An agreed version does: it is stored from a login answer.
    std::lock_guard<std::mutex> lock(infoMutex_);
    agreed = !agreedVersion_.empty();
  }
  return SendRequest(agreed ? kRequestReLogin : kRequestLogin);
}

// A new connection gets the shorter silence window, 20 seconds by default, until a successful
// login answer widens it to 600.
void EventSession::OnConnected() { holder_->SetIdleTimeout(eventSettings().idleBeforeLoginMicros); }

void EventSession::OnReceiving() { SendBackEvent(); }

void EventSession::onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) {
  if (!reader) return;
  if (std::strcmp(reader->name(), SysUtils::kReaderNameHttp) == 0) {
    if (code != SysUtils::kStreamStatus || !data) return;
    const int status = *static_cast<const int*>(data);
    if (status == SysUtils::kHttpOk) {
      // From here on SendBackEvent() renews instead of logging in, and Stop() sends the farewell.
      streamState_.store(1);
    } else if (status == SysUtils::kHttpUnauthorized) {
      Refused();
    }
    return;
  }
  if (std::strcmp(reader->name(), SysUtils::kReaderNameXml) != 0) return;
  // A document event without data stands for a message that could not be parsed; it is logged and
  // the channel carries on.
  if (code != SysUtils::kXmlDocument || !data) {
    if (code == SysUtils::kXmlDocument) SysUtils::engineLog("[%s] malformed message skipped. \r\n", "handleReadEvent");
    return;
  }
  const auto* root = static_cast<const apr_xml_elem*>(data);
  switch (ClassifyEventMessage(root)) {
    case EventMessageKind::kLoginResponse:
      HandleLoginAnswer(root, true);
      break;
    case EventMessageKind::kReLoginResponse:
      HandleLoginAnswer(root, false);
      break;
    case EventMessageKind::kEventNotify:
      HandleEvent(root);
      break;
    case EventMessageKind::kKickout:
      ReportStatus(ReadKickout(root), false);
      break;
    default:
      break;
  }
}

void EventSession::HandleLoginAnswer(const apr_xml_elem* root, bool loginResponse) {
  // The number goes in as held and may come back changed, so it is stored again before anything is
  // reported.
  uint32_t id = sessionId_.load();
  const int32_t type = connectSessionType_.load();
  const LoginAnswer a = ReadLoginAnswer(root, loginResponse, type, &id);
  sessionId_.store(id);
  std::string host;
  int port = 0;
  if (holder_) holder_->GetHostAndPort(&host, &port);
  if (a.success && holder_) holder_->SetIdleTimeout(eventSettings().idleAfterLoginMicros);
  if (a.sessionIdWrong)
    SysUtils::engineLogWide(L"[%s] (%s:%d) session id wrong / session id == %s\n", "handleReadEvent", host.c_str(),
                            port, SessionMark(id));
  if (a.unlistedCode)
    SysUtils::engineLog("[%s] original received errorCode: %ld. \r\n", "handleReadEvent", a.lastErrorCode);
  if (a.sessionIdSet)
    SysUtils::engineLogWide(L"[%s] (%s:%d) session id update / session id == %s\n", "handleReadEvent", host.c_str(),
                            port, SessionMark(id));
  {
    // The strings are stored before the report, so a status callback that asks GetInfo() gets the
    // new ones. The lock must be released by then, as GetInfo() takes the same mutex.
    std::lock_guard<std::mutex> lock(infoMutex_);
    if (a.hasOem) syncedOem_ = a.oem;
    if (a.hasVersion) agreedVersion_ = a.version;
  }
  ReportStatus(a.code, false);
}

void EventSession::HandleEvent(const apr_xml_elem* root) {
  // The record lives in this call, so the pointer the client receives is good until its callback
  // returns.
  EventRecord record;
  ReadEventNotify(root, &record);
  DeliverEvent(&record.info);
}

}  // namespace Streaming
