#include "engine/streaming/event/EventSession.h"

#include <apr_xml.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "engine/streaming/event/EventMessages.h"
#include "engine/streaming/event/EventSettings.h"
#include "engine/streaming/live/ConnectInfo.h"
#include "sysutils/CallbackWatchdog.h"
#include "sysutils/EngineLog.h"
#include "sysutils/Platform.h"
#include "sysutils/RoStreamReader.h"
#include "sysutils/StreamReader.h"
#include "sysutils/TcpConnect.h"
#include "sysutils/XmlReader.h"

namespace Streaming {

namespace {

const char kStatusWatchdog[] = "event session error callback";
const char kEventWatchdog[] = "event notify callback";
constexpr size_t kInfoTextMax = 31;

// Session numbers are secrets: logs only tell whether one is held.
const char* sessionMark(uint32_t id) { return id ? "(set)" : "0"; }

}  // namespace

EventSession::EventSession() : SysUtils::BaseProtocol(true) {}

EventSession::~EventSession() { Stop(); }

std::string EventSession::FieldsText() {
  char text[256];
  std::snprintf(text, sizeof text,
                "m_session_id:%s, m_server_id:%" PRIu64 ", m_connect_session_type:%d, m_app_role_type:%d, "
                "m_matrix_id:%" PRId64,
                sessionMark(sessionId_.load()), serverId_.load(), connectSessionType_.load(), appRoleType_.load(),
                matrixId_.load());
  return text;
}

int EventSession::Start(const SConnectInfo* info, EventCallback onEvent, void* eventUser,
                        EventStatusCallback onStatus, void* statusUser, const char* const* versions,
                        int versionCount, const char* const* oemCodes, int oemCodeCount) {
  // A running session keeps its lists: its connection reads them.
  if (!info || started_.load()) return -1;
  versions_.clear();
  oemCodes_.clear();
  for (int i = 0; versions && i < versionCount; ++i)
    if (versions[i]) versions_.emplace_back(versions[i]);
  for (int i = 0; oemCodes && i < oemCodeCount; ++i)
    if (oemCodes[i]) oemCodes_.emplace_back(oemCodes[i]);
  if (!AcceptableEventVersions(versions_)) return -1;
  started_.store(true);
  {
    SysUtils::MutexLocker lock(lock_);
    onEvent_ = onEvent;
    eventUser_ = eventUser;
    onStatus_ = onStatus;
    statusUser_ = statusUser;
  }
  connectSessionType_.store(info->connectSessionType);
  appRoleType_.store(info->appRoleType);
  matrixId_.store(info->matrixId);
  if (info->connectSessionType == kEventLoginJoin || info->connectSessionType == kEventLoginJoinOther) {
    sessionId_.store(info->sessionId);
    serverId_.store(info->targetServerId);
  }
  if (!holder_) {
    holder_.reset(new EventStreamHolder(this, info->userName, info->password));
    lastRenewal_ = SysUtils::monotonicMicros();
    renewal_.Start(&EventSession::RenewalRound, this);
  }
  holder_->Connect(info->host, info->port);
  return 0;
}

int EventSession::Stop() {
  if (!started_.load()) return -1;
  {
    SysUtils::MutexLocker lock(lock_);
    // Cleared whatever the stream's state: nothing may reach the client once
    // it has stopped the session, also while the channel reconnects.
    onEvent_ = nullptr;
    eventUser_ = nullptr;
    onStatus_ = nullptr;
    statusUser_ = nullptr;
    if (streamState_.load() == 1) SendRequest(kRequestLogout);
  }
  if (holder_) {
    renewal_.StopAndJoin();
    holder_->Shutdown();
    holder_.reset();
  }
  streamState_.store(0);
  started_.store(false);
  return 0;
}

int EventSession::Control(int32_t code, void*) {
  switch (code) {
    case kEventStartReceive: return SendRequest(kRequestStartReceive) ? 1 : 0;
    case kEventStopReceive: return SendRequest(kRequestStopReceive) ? 1 : 0;
    default: return 0;
  }
}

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
  fields.versions = versions_;
  fields.oemCodes = oemCodes_;
  const std::string body = FormatEventRequest(name, fields);
  SysUtils::engineLog("[%s][%s:%d], %s, content:%s. \r\n", "send_request", holder_->GetHost().c_str(),
                      holder_->GetPort(), FieldsText().c_str(), MaskSessionIds(body).c_str());
  return holder_->Write(body) > 0;
}

bool EventSession::SendBackEvent() {
  if (!holder_) return false;
  if (streamState_.load() == 1) return SendRequest(kRequestRenew);
  if (connectSessionType_.load() == kEventLoginClient) {
    const uint32_t id = sessionId_.load();
    if (id != 0) {
      SysUtils::engineLogWide(L"[%s] MGS (%s:%d) relogin / session id == %s\n", "send_back_event",
                              holder_->GetHost().c_str(), holder_->GetPort(), sessionMark(id));
      return SendRequest(kRequestReLogin);
    }
    SysUtils::engineLogWide(L"[%s] MGS (%s:%d) login / session id == 0\n", "send_back_event",
                            holder_->GetHost().c_str(), holder_->GetPort());
    return SendRequest(kRequestLogin);
  }
  bool agreed;
  {
    std::lock_guard<std::mutex> lock(infoMutex_);
    agreed = !agreedVersion_.empty();
  }
  return SendRequest(agreed ? kRequestReLogin : kRequestLogin);
}

void EventSession::ReportStatus(int32_t code, const char* where) {
  SysUtils::MutexLocker lock(lock_);
  if (!onStatus_) return;
  if (std::strcmp(where, "handleConnectEvent") == 0) {
    SysUtils::engineLog("[%s][%s:%d][mp_callback_error] error_code:%x(hex), %s. \r\n", where,
                        holder_ ? holder_->GetHost().c_str() : "", holder_ ? holder_->GetPort() : 0,
                        static_cast<unsigned>(code), FieldsText().c_str());
  }
  SysUtils::CallbackWatchdog watchdog(kStatusWatchdog, this);
  onStatus_(code, statusUser_);
}

void EventSession::onConnectionState() {
  if (!holder_) return;
  const std::string host = holder_->GetHost();
  const int port = holder_->GetPort();
  switch (holder_->GetState()) {
    case SysUtils::TCP_CONNECTED:
      holder_->SetIdleTimeout(eventSettings().idleBeforeLoginMicros);
      connected_.store(true);
      if (disconnectReported_.load()) {
        ReportStatus(kEventConnectionBack, "handleConnectEvent");
        disconnectReported_.store(false);
      }
      SendBackEvent();
      break;
    case SysUtils::TCP_CONNECTING:
      SysUtils::engineLog("[%s][%s:%d][TcpConnect::CONNECTING], %s. \r\n", "handleConnectEvent", host.c_str(), port,
                          FieldsText().c_str());
      streamState_.store(0);
      break;
    case SysUtils::TCP_RECEIVING:
      SendBackEvent();
      break;
    case SysUtils::TCP_RECONNECTING:
      SysUtils::engineLog("[%s][%s:%d][TcpConnect::CONNECT_TIMEOUT], %s. \r\n", "handleConnectEvent", host.c_str(),
                          port, FieldsText().c_str());
      if (connected_.load()) {
        ReportStatus(kEventConnectionLost, "handleConnectEvent");
        connected_.store(false);
        disconnectReported_.store(true);
      }
      break;
    default:
      break;
  }
}

void EventSession::onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) {
  if (!reader) return;
  if (std::strcmp(reader->name(), SysUtils::kReaderNameHttp) == 0) {
    if (code == SysUtils::kStreamStatus && data && *static_cast<const int*>(data) == 200) streamState_.store(1);
    return;
  }
  if (std::strcmp(reader->name(), SysUtils::kReaderNameXml) != 0) return;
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
      ReportStatus(ReadKickout(root), "handleReadEvent");
      break;
    default:
      break;
  }
}

void EventSession::HandleLoginAnswer(const apr_xml_elem* root, bool loginResponse) {
  uint32_t id = sessionId_.load();
  const int32_t type = connectSessionType_.load();
  const LoginAnswer a = ReadLoginAnswer(root, loginResponse, type, &id);
  sessionId_.store(id);
  const std::string host = holder_ ? holder_->GetHost() : std::string();
  const int port = holder_ ? holder_->GetPort() : 0;
  if (a.success && holder_) holder_->SetIdleTimeout(eventSettings().idleAfterLoginMicros);
  if (a.sessionIdWrong)
    SysUtils::engineLogWide(L"[%s] (%s:%d) session id wrong / session id == %s\n", "handleReadEvent", host.c_str(),
                            port, sessionMark(id));
  if (a.unlistedCode)
    SysUtils::engineLog("[%s] original received errorCode: %ld. \r\n", "handleReadEvent", a.lastErrorCode);
  if (a.sessionIdSet)
    SysUtils::engineLogWide(L"[%s] (%s:%d) session id update / session id == %s\n", "handleReadEvent", host.c_str(),
                            port, sessionMark(id));
  {
    std::lock_guard<std::mutex> lock(infoMutex_);
    if (a.hasOem) syncedOem_ = a.oem;
    if (a.hasVersion) agreedVersion_ = a.version;
  }
  ReportStatus(a.code, "handleReadEvent");
}

void EventSession::HandleEvent(const apr_xml_elem* root) {
  EventRecord record;
  ReadEventNotify(root, &record);
  SysUtils::MutexLocker lock(lock_);
  if (!onEvent_) return;
  SysUtils::CallbackWatchdog watchdog(kEventWatchdog, this);
  onEvent_(&record.info, eventUser_);
}

int64_t EventSession::RenewalRound(void* self) {
  auto* s = static_cast<EventSession*>(self);
  const EventSettings& settings = eventSettings();
  if (s->holder_) {
    const int state = s->holder_->GetState();
    const int64_t now = SysUtils::monotonicMicros();
    if ((state == SysUtils::TCP_CONNECTED || state == SysUtils::TCP_RECEIVING) &&
        now - s->lastRenewal_ > settings.renewalAfterMicros) {
      s->SendBackEvent();
      s->lastRenewal_ = SysUtils::monotonicMicros();
    }
  }
  return settings.renewalPollMicros;
}

}  // namespace Streaming
