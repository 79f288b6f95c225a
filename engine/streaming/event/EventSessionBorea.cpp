#include "engine/streaming/event/EventSessionBorea.h"

#include <apr_xml.h>

#include <cinttypes>
#include <cstring>

#include "engine/streaming/event/EventMessages.h"
#include "engine/streaming/event/EventSession.h"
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
// Engine ids of the first-generation events that are statuses, not events.
constexpr int32_t kPasswordChangedEvent = 6024;
constexpr int32_t kAccountDeletedEvent = 6023;
constexpr int kStatusOk = 200;
constexpr int kStatusUnauthorized = 401;

}  // namespace

EventSessionBorea::EventSessionBorea() : SysUtils::BaseProtocol(false) {}

EventSessionBorea::~EventSessionBorea() { Stop(); }

std::string EventSessionBorea::FieldsText() {
  char text[160];
  std::snprintf(text, sizeof text, "m_session_id:%s, m_server_id:%" PRIu64 ", m_connect_session_type:%d",
                sessionId_.load() ? "(set)" : "0", serverId_.load(), connectSessionType_.load());
  return text;
}

int EventSessionBorea::Start(const SConnectInfo* info, EventCallback onEvent, void* eventUser,
                             EventStatusCallback onStatus, void* statusUser, const char* const*, int,
                             const char* const*, int) {
  if (!info || started_.load()) return -1;
  started_.store(true);
  {
    SysUtils::MutexLocker lock(lock_);
    onEvent_ = onEvent;
    eventUser_ = eventUser;
    onStatus_ = onStatus;
    statusUser_ = statusUser;
  }
  connectSessionType_.store(info->connectSessionType);
  if (info->connectSessionType == kEventLoginJoin || info->connectSessionType == kEventLoginJoinOther) {
    sessionId_.store(info->sessionId);
    serverId_.store(info->targetServerId);
  }
  if (!holder_) {
    holder_.reset(new EventStreamHolder(this, info->userName, info->password, kFirstGenEventPath));
    lastRenewal_ = SysUtils::monotonicMicros();
    renewal_.Start(&EventSessionBorea::RenewalRound, this);
  }
  if (!keepAlive_) keepAlive_.reset(new CKeepAliveSession());
  holder_->Connect(info->host, info->port);
  keepAlive_->Start(info->host, info->port, info->userName, info->password);
  return 0;
}

int EventSessionBorea::Stop() {
  if (!started_.load()) return -1;
  {
    SysUtils::MutexLocker lock(lock_);
    // Nothing reaches the client once it has stopped the session.
    onEvent_ = nullptr;
    eventUser_ = nullptr;
    onStatus_ = nullptr;
    statusUser_ = nullptr;
    if (streamState_.load() == 1) Send(kBodyUnsubscribeEvent);
  }
  keepAlive_.reset();
  if (holder_) {
    renewal_.StopAndJoin();
    holder_->Shutdown();
    holder_.reset();
  }
  streamState_.store(0);
  started_.store(false);
  return 0;
}

int EventSessionBorea::Control(int32_t, void*) { return 0; }

void EventSessionBorea::GetInfo(int32_t code, void* output) {
  if (!output) return;
  if (code == kEventInfoSessionId) {
    const uint32_t id = sessionId_.load();
    std::memcpy(output, &id, sizeof id);
  } else if (code == kEventInfoProtocolVersion) {
    std::memcpy(output, kFirstGenProtocolVersion, std::strlen(kFirstGenProtocolVersion) + 1);
  }
}

bool EventSessionBorea::Send(const char* body) {
  if (!holder_) return false;
  const std::string envelope = FormatFirstGenEnvelope(body);
  SysUtils::engineLog("[%s][%s:%d], %s, content:%s. \r\n", "send_request", holder_->GetHost().c_str(),
                      holder_->GetPort(), FieldsText().c_str(), envelope.c_str());
  return holder_->Write(envelope) > 0;
}

void EventSessionBorea::ReportStatus(int32_t code, bool logError) {
  SysUtils::MutexLocker lock(lock_);
  if (!onStatus_) return;
  SysUtils::CallbackWatchdog watchdog(kStatusWatchdog, this);
  if (logError)
    SysUtils::engineLog("[%s][%s:%d][mp_callback_error] error_code:%x(hex), %s\r\n", "handleConnectEvent",
                        holder_ ? holder_->GetHost().c_str() : "", holder_ ? holder_->GetPort() : 0,
                        static_cast<unsigned>(code), FieldsText().c_str());
  onStatus_(code, statusUser_);
}

void EventSessionBorea::onConnectionState() {
  if (!holder_) return;
  const std::string host = holder_->GetHost();
  const int port = holder_->GetPort();
  switch (holder_->GetState()) {
    case SysUtils::TCP_CONNECTED:
      connected_.store(true);
      loginReported_.store(false);
      if (disconnectReported_.load()) {
        ReportStatus(kEventConnectionBack, true);
        disconnectReported_.store(false);
      }
      Send(streamState_.load() == 1 ? kBodyRenew : kBodySubscribeEvent);
      break;
    case SysUtils::TCP_CONNECTING:
      SysUtils::engineLog("[%s][%s:%d][TcpConnect::CONNECTING], %s\r\n", "handleConnectEvent", host.c_str(), port,
                          FieldsText().c_str());
      streamState_.store(0);
      break;
    case SysUtils::TCP_RECONNECTING:
      SysUtils::engineLog("[%s][%s:%d][TcpConnect::CONNECT_TIMEOUT], %s\r\n", "handleConnectEvent", host.c_str(),
                          port, FieldsText().c_str());
      if (connected_.load()) {
        ReportStatus(kEventConnectionLost, true);
        connected_.store(false);
        disconnectReported_.store(true);
      }
      break;
    default:
      break;
  }
}

void EventSessionBorea::onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) {
  if (!reader) return;
  if (std::strcmp(reader->name(), SysUtils::kReaderNameHttp) == 0) {
    if (code != SysUtils::kStreamStatus || !data) return;
    const int status = *static_cast<const int*>(data);
    // The server's answer to the subscription is the login: an accepted one
    // is reported once per connection, a refused one as a failed login.
    if (status == kStatusOk) {
      streamState_.store(1);
      if (!loginReported_.exchange(true)) ReportStatus(kEventLoginOk, false);
    } else if (status == kStatusUnauthorized) {
      ReportStatus(kEventLoginFailed, false);
    }
    return;
  }
  if (std::strcmp(reader->name(), SysUtils::kReaderNameXml) != 0 || code != SysUtils::kXmlDocument) return;
  if (!data) {
    SysUtils::engineLog("[%s] malformed message skipped. \r\n", "handleReadEvent");
    return;
  }
  HandleDocument(static_cast<const apr_xml_elem*>(data));
}

void EventSessionBorea::HandleDocument(const apr_xml_elem* root) {
  const apr_xml_elem* notify = FindFirstGenEventNotify(root);
  if (!notify) return;
  EventRecord record;
  ReadFirstGenEvent(notify, connectSessionType_.load(), serverId_.load(), &record);
  const int32_t id = record.info.eventId;
  if (id == 0) return;
  if (id == kPasswordChangedEvent) {
    ReportStatus(kEventKickPasswordChanged, false);
  } else if (id == kAccountDeletedEvent) {
    ReportStatus(kEventKickAccountDeleted, false);
  } else {
    SysUtils::MutexLocker lock(lock_);
    if (!onEvent_) return;
    SysUtils::CallbackWatchdog watchdog(kEventWatchdog, this);
    onEvent_(&record.info, eventUser_);
  }
}

int64_t EventSessionBorea::RenewalRound(void* self) {
  auto* s = static_cast<EventSessionBorea*>(self);
  const EventSettings& settings = eventSettings();
  if (s->holder_) {
    const int state = s->holder_->GetState();
    const int64_t now = SysUtils::monotonicMicros();
    if ((state == SysUtils::TCP_CONNECTED || state == SysUtils::TCP_RECEIVING) &&
        now - s->lastRenewal_ > settings.renewalAfterMicros) {
      s->Send(s->streamState_.load() == 1 ? kBodyRenew : kBodySubscribeEvent);
      s->lastRenewal_ = SysUtils::monotonicMicros();
    }
  }
  return settings.renewalPollMicros;
}

EventSessionProxy::~EventSessionProxy() { inner_.reset(); }

int EventSessionProxy::Start(const SConnectInfo* info, EventCallback onEvent, void* eventUser,
                             EventStatusCallback onStatus, void* statusUser, const char* const* versions,
                             int versionCount, const char* const* oemCodes, int oemCodeCount) {
  inner_.reset();
  if (!info) return -1;
  if (info->protocolGeneration == kGenerationFirst) {
    inner_.reset(new EventSessionBorea());
  } else if (info->protocolGeneration == kGenerationSecond) {
    inner_.reset(new EventSession());
  } else {
    return -1;
  }
  return inner_->Start(info, onEvent, eventUser, onStatus, statusUser, versions, versionCount, oemCodes,
                       oemCodeCount);
}

int EventSessionProxy::Stop() {
  if (inner_) inner_->Stop();
  return -2;
}

int EventSessionProxy::Control(int32_t code, void* argument) { return inner_ ? inner_->Control(code, argument) : 0; }

void EventSessionProxy::GetInfo(int32_t code, void* output) {
  if (inner_) inner_->GetInfo(code, output);
}

IROEventSession* CreateEventSession() { return new EventSessionProxy(); }

void ReleaseEventSession(IROEventSession** session) {
  if (!session || !*session) return;
  delete *session;
  *session = nullptr;
}

}  // namespace Streaming
