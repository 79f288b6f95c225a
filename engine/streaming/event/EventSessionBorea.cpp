/*
 * Runs the first-generation event channel and holds the proxy that chooses between the
 * generations. A subscription goes out on connecting and is renewed later; the HTTP status that
 * answers it serves as the login result, and XML documents carry the events. A keep-alive channel
 * runs beside the event connection, started before it, closed before it at a stop, and told when
 * the server refuses the login. The proxy builds the inner session at Start() from the record's
 * generation and passes the other calls on to it.
 */
#include "engine/streaming/event/EventSessionBorea.h"

#include <apr_xml.h>

#include <cinttypes>
#include <cstring>
#include <mutex>
#include <utility>

#include "engine/streaming/event/EventMessages.h"
#include "engine/streaming/event/EventSession.h"
#include "engine/streaming/live/ConnectInfo.h"
#include "sysutils/EngineLog.h"
#include "sysutils/HttpStatus.h"
#include "sysutils/RoStreamReader.h"
#include "sysutils/StreamReader.h"
#include "sysutils/XmlReader.h"

namespace Streaming {

namespace {

// Engine ids of the first-generation events that are statuses, not events.
constexpr int32_t kPasswordChangedEvent = 6024;
constexpr int32_t kAccountDeletedEvent = 6023;

}  // namespace

EventSessionBorea::EventSessionBorea() : EventSessionBase(false, "\r\n") {}

EventSessionBorea::~EventSessionBorea() { Stop(); }

std::string EventSessionBorea::FieldsText() {
  char text[160];
  std::snprintf(text, sizeof text, "m_session_id:%s, m_server_id:%" PRIu64 ", m_connect_session_type:%d",
                SessionMark(sessionId_.load()), serverId_.load(), connectSessionType_.load());
  return text;
}

int EventSessionBorea::Start(const SConnectInfo* info, EventCallback onEvent, void* eventUser,
                             EventStatusCallback onStatus, void* statusUser, const char* const*, int,
                             const char* const*, int) {
  // A running session is left alone, its callbacks included.
  if (!info || started_.load()) return -1;
  Begin(info, onEvent, eventUser, onStatus, statusUser);
  OpenChannel(info, kFirstGenEventPath);
  {
    // A stop moves the keep-alive session away, so a restart has to make a new one.
    std::lock_guard<std::mutex> lock(keepAliveMutex_);
    if (!keepAlive_) keepAlive_.reset(new CKeepAliveSession());
  }
  // The keep-alive channel is running before the event connection can
  // report a refusal that stops it.
  keepAlive_->Start(info->host, info->port, info->userName, info->password);
  holder_->Connect(info->host, info->port);
  return 0;
}

void EventSessionBorea::SendFarewell() { Send(kBodyUnsubscribeEvent); }

// The keep-alive channel closes before the event connection. Its teardown
// waits for its own reactor, so it happens outside the lock that the event
// connection's reactor may be waiting for.
void EventSessionBorea::BeforeShutdown() {
  std::unique_ptr<CKeepAliveSession> keepAlive;
  {
    std::lock_guard<std::mutex> lock(keepAliveMutex_);
    // Leaves keepAlive_ null, so a refusal that arrives from now on finds nothing to tell.
    keepAlive = std::move(keepAlive_);
  }
  keepAlive.reset();
}

int EventSessionBorea::Control(int32_t, void*) { return 0; }

void EventSessionBorea::GetInfo(int32_t code, void* output) {
  if (!output) return;
  if (code == kEventInfoSessionId) {
    // No answer changes the number in this generation: it is what a join record brought, or 0.
    const uint32_t id = sessionId_.load();
    std::memcpy(output, &id, sizeof id);
  } else if (code == kEventInfoProtocolVersion) {
    // The added 1 copies the terminator as well; output must have room for both.
    std::memcpy(output, kFirstGenProtocolVersion, std::strlen(kFirstGenProtocolVersion) + 1);
  }
}

bool EventSessionBorea::Send(const char* body) {
  if (!holder_) return false;
  const std::string envelope = FormatFirstGenEnvelope(body);
  // The envelope is formed from the body alone, with no session number passed in, so the log gets
  // the same text as the server.
  return Write(envelope, envelope);
}

// After a reconnection the state is 0 again, so the new connection subscribes afresh instead of
// renewing.
bool EventSessionBorea::SendBackEvent() { return Send(streamState_.load() == 1 ? kBodyRenew : kBodySubscribeEvent); }

// Runs before the new connection's subscription is sent, so the flag is down when its answer
// arrives.
void EventSessionBorea::OnConnected() { loginReported_.store(false); }

void EventSessionBorea::onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) {
  if (!reader) return;
  if (std::strcmp(reader->name(), SysUtils::kReaderNameHttp) == 0) {
    if (code != SysUtils::kStreamStatus || !data) return;
    const int status = *static_cast<const int*>(data);
    // The server's answer to the subscription is the login: an accepted one
    // is reported once per connection.
    if (status == SysUtils::kHttpOk) {
      streamState_.store(1);
      // Stays set across reconnections and decides how other statuses are taken. A 500 before any
      // acceptance ends the login with kEventLoginFailed; the same 500 after one is passed over.
      // Unauthorised is a refusal in both cases.
      everAccepted_.store(true);
      // The exchange sets the flag and returns its old value in one step: the first OK on a
      // connection finds false and reports, the OK of a later renewal finds true and stays silent.
      if (!loginReported_.exchange(true)) ReportStatus(kEventLoginOk, false);
    } else if (status == SysUtils::kHttpUnauthorized || !everAccepted_.load()) {
      // Refused credentials, or a first subscription the server turns down:
      // the login has failed, and logging in again would only be turned
      // down again. The keep-alive channel logs in the same way.
      {
        // A stop on another thread may be moving the pointer away, so test and call share one
        // lock. It is released before Refused(), which calls the client.
        std::lock_guard<std::mutex> lock(keepAliveMutex_);
        if (keepAlive_) keepAlive_->Refuse();
      }
      Refused(status == SysUtils::kHttpUnauthorized ? kEventNotAuthorised : kEventLoginFailed);
    }
    return;
  }
  if (std::strcmp(reader->name(), SysUtils::kReaderNameXml) != 0 || code != SysUtils::kXmlDocument) return;
  // A document event without data means the message could not be parsed; the next one is handled
  // as usual.
  if (!data) {
    SysUtils::engineLog("[%s] malformed message skipped. \r\n", "handleReadEvent");
    return;
  }
  HandleDocument(static_cast<const apr_xml_elem*>(data));
}

void EventSessionBorea::HandleDocument(const apr_xml_elem* root) {
  const apr_xml_elem* notify = FindFirstGenEventNotify(root);
  // Documents that hold no event notification are ignored.
  if (!notify) return;
  EventRecord record;
  ReadFirstGenEvent(notify, connectSessionType_.load(), serverId_.load(), &record);
  const int32_t id = record.info.eventId;
  // An event left with id 0 reaches neither callback.
  if (id == 0) return;
  // Two ids leave by the status callback: 6024 becomes kEventKickPasswordChanged and 6023
  // kEventKickAccountDeleted. Other ids go to the event callback with the whole record.
  if (id == kPasswordChangedEvent) {
    ReportStatus(kEventKickPasswordChanged, false);
  } else if (id == kAccountDeletedEvent) {
    ReportStatus(kEventKickAccountDeleted, false);
  } else {
    DeliverEvent(&record.info);
  }
}

EventSessionProxy::~EventSessionProxy() { inner_.reset(); }

int EventSessionProxy::Start(const SConnectInfo* info, EventCallback onEvent, void* eventUser,
                             EventStatusCallback onStatus, void* statusUser, const char* const* versions,
                             int versionCount, const char* const* oemCodes, int oemCodeCount) {
  // Comes before the checks: the old session's destructor stops it, and a start that then fails on
  // the record leaves the proxy with no inner session.
  inner_.reset();
  if (!info) return -1;
  if (info->protocolGeneration == kGenerationFirst) {
    inner_.reset(new EventSessionBorea());
  } else if (info->protocolGeneration == kGenerationSecond) {
    inner_.reset(new EventSession());
  } else {
    return -1;
  }
  // If the inner start fails, the new session stays in place without running; the next Start()
  // replaces it.
  return inner_->Start(info, onEvent, eventUser, onStatus, statusUser, versions, versionCount, oemCodes, oemCodeCount);
}

int EventSessionProxy::Stop() {
  // The inner session is stopped but kept, so GetInfo() can still be answered from it.
  if (inner_) inner_->Stop();
  return -2;
}

int EventSessionProxy::Control(int32_t code, void* argument) { return inner_ ? inner_->Control(code, argument) : 0; }

void EventSessionProxy::GetInfo(int32_t code, void* output) {
  if (inner_) inner_->GetInfo(code, output);
}

IROEventSession* CreateEventSession() { return new EventSessionProxy(); }

void ReleaseEventSession(IROEventSession** session) {
  // Accepts a null pointer and a session already released, whose pointer was cleared below.
  if (!session || !*session) return;
  // Destroys the inner session with the proxy, which stops it.
  delete *session;
  *session = nullptr;
}

}  // namespace Streaming
