/*
 * Runs the life of an event session, whatever the server generation. Connection states arrive in
 * onConnectionState() and a separate thread runs RenewalRound(); both lead to the derived class's
 * SendBackEvent(). Client callbacks pass through BeginCall() and EndCall(), which count the
 * running ones under lock_, so that Stop() can clear the pointers and wait for the count to fall
 * to zero. What follows in Stop() depends on order, because the renewal thread and the
 * connection's thread both use the holder.
 */
#include "engine/streaming/event/EventSessionBase.h"

#include "engine/streaming/event/EventSettings.h"
#include "engine/streaming/live/ConnectInfo.h"
#include "sysutils/CallbackScope.h"
#include "sysutils/CallbackWatchdog.h"
#include "sysutils/EngineLog.h"
#include "sysutils/Platform.h"
#include "sysutils/TcpConnect.h"

namespace Streaming {

namespace {

const char kStatusWatchdog[] = "event session error callback";
const char kEventWatchdog[] = "event notify callback";

}  // namespace

EventSessionBase::EventSessionBase(bool idleWatch, const char* logLineEnd)
    : SysUtils::BaseProtocol(idleWatch), logLineEnd_(logLineEnd) {}

EventSessionBase::~EventSessionBase() = default;

void EventSessionBase::Begin(const SConnectInfo* info, EventCallback onEvent, void* eventUser,
                             EventStatusCallback onStatus, void* statusUser) {
  started_.store(true);
  {
    std::lock_guard<std::mutex> lock(lock_);
    onEvent_ = onEvent;
    eventUser_ = eventUser;
    onStatus_ = onStatus;
    statusUser_ = statusUser;
  }
  connectSessionType_.store(info->connectSessionType);
  // A join takes over numbers the record brings. Other types leave the held ones alone, so a
  // client login started again after Stop() still has its earlier session number and asks for a
  // re-login.
  if (info->connectSessionType == kEventLoginJoin || info->connectSessionType == kEventLoginJoinOther) {
    sessionId_.store(info->sessionId);
    serverId_.store(info->targetServerId);
  }
}

void EventSessionBase::OpenChannel(const SConnectInfo* info, const char* path) {
  if (holder_) return;
  holder_.reset(new EventStreamHolder(this, info->userName, info->password, path));
  // Set before the thread starts, because RenewalRound() reads it there. The first renewal is thus
  // measured from the opening of the channel.
  lastRenewal_ = SysUtils::monotonicMicros();
  renewal_.Start(&EventSessionBase::RenewalRound, this);
}

int EventSessionBase::Stop() {
  // Also the way out for a destructor that runs after the session was already stopped.
  if (!started_.load()) return -1;
  // From inside a callback the channel cannot be torn down (that joins the
  // thread the callback runs on), nor the call it is part of waited for.
  const bool inside = SysUtils::CallbackScope::Inside(this);
  {
    std::unique_lock<std::mutex> lock(lock_);
    // Cleared whatever the stream's state: nothing may reach the client once
    // it has stopped the session, also while the channel reconnects.
    onEvent_ = nullptr;
    eventUser_ = nullptr;
    onStatus_ = nullptr;
    statusUser_ = nullptr;
    // The wait gives up the lock, which EndCall() needs to lower the count. With one callback
    // running calls_ is 1, and Stop() sleeps until that call has returned.
    if (!inside) callsDone_.wait(lock, [&] { return calls_ == 0; });
  }
  // The farewell and the teardown wait for a stop from outside.
  if (inside) return 0;
  // Sent while the holder still exists, and just when a reply has begun; otherwise there is no
  // login to end.
  if (streamState_.load() == 1) SendFarewell();
  BeforeShutdown();
  if (holder_) {
    // The renewal thread uses holder_ without a lock, so it must be gone before the holder is.
    renewal_.StopAndJoin();
    holder_->Shutdown();
    holder_.reset();
  }
  // After the teardown, as a late reply on the connection's thread could set it to 1 again.
  streamState_.store(0);
  // Cleared last, so that Start() is refused during the teardown. A stop from inside a callback
  // leaves it set, which lets the next Stop() from outside do the rest.
  started_.store(false);
  return 0;
}

bool EventSessionBase::Write(const std::string& body, const std::string& shown) {
  if (!holder_) return false;
  std::string host;
  int port = 0;
  holder_->GetHostAndPort(&host, &port);
  SysUtils::engineLog("[%s][%s:%d], %s, content:%s. \r\n", "send_request", host.c_str(), port, FieldsText().c_str(),
                      shown.c_str());
  return holder_->Write(body) > 0;
}

// The slot comes by reference and is read under the lock, so test, copy and count are one step. A
// concurrent Stop() either clears the slot first, and the call is dropped, or finds it counted and
// waits.
template <class Callback>
bool EventSessionBase::BeginCall(const Callback& slot, void* const& slotUser, Callback* callback, void** user) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!slot) return false;
  *callback = slot;
  *user = slotUser;
  ++calls_;
  return true;
}

void EventSessionBase::EndCall() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    --calls_;
  }
  callsDone_.notify_all();
}

void EventSessionBase::ReportStatus(int32_t code, bool logError) {
  EventStatusCallback callback;
  void* user;
  if (!BeginCall(onStatus_, statusUser_, &callback, &user)) return;
  if (logError) {
    std::string host;
    int port = 0;
    if (holder_) holder_->GetHostAndPort(&host, &port);
    SysUtils::engineLog("[%s][%s:%d][mp_callback_error] error_code:%x(hex), %s%s", "handleConnectEvent", host.c_str(),
                        port, static_cast<unsigned>(code), FieldsText().c_str(), logLineEnd_);
  }
  {
    SysUtils::CallbackWatchdog watchdog(kStatusWatchdog, this);
    // Lets Stop() recognise that it was called from this callback. lock_ is free by now, so that
    // Stop() can take it.
    const SysUtils::CallbackScope calling(this);
    callback(code, user);
  }
  EndCall();
}

void EventSessionBase::DeliverEvent(EventNotifyInfo* info) {
  EventCallback callback;
  void* user;
  if (!BeginCall(onEvent_, eventUser_, &callback, &user)) return;
  {
    SysUtils::CallbackWatchdog watchdog(kEventWatchdog, this);
    const SysUtils::CallbackScope calling(this);
    callback(info, user);
  }
  EndCall();
}

void EventSessionBase::Refused(int32_t code) {
  if (!holder_) return;
  std::string host;
  int port = 0;
  holder_->GetHostAndPort(&host, &port);
  SysUtils::engineLog("[%s][%s:%d] login refused (0x%x), %s%s", "handleReadEvent", host.c_str(), port,
                      static_cast<unsigned>(code), FieldsText().c_str(), logLineEnd_);
  // Closed first: a closed connection tells of no loss, and tries no more.
  holder_->Close();
  ReportStatus(code, false);
}

void EventSessionBase::onConnectionState() {
  if (!holder_) return;
  std::string host;
  int port = 0;
  holder_->GetHostAndPort(&host, &port);
  switch (holder_->GetState()) {
    case SysUtils::TCP_CONNECTED:
      OnConnected();
      connected_.store(true);
      // Reported just after a reported loss, so an ordinary first connection tells the client
      // nothing here.
      if (disconnectReported_.load()) {
        ReportStatus(kEventConnectionBack, true);
        disconnectReported_.store(false);
      }
      SendBackEvent();
      break;
    case SysUtils::TCP_CONNECTING:
      SysUtils::engineLog("[%s][%s:%d][TcpConnect::CONNECTING], %s%s", "handleConnectEvent", host.c_str(), port,
                          FieldsText().c_str(), logLineEnd_);
      // The reply of the old connection no longer counts: the next request must log in or
      // subscribe, not renew.
      streamState_.store(0);
      break;
    case SysUtils::TCP_RECEIVING:
      OnReceiving();
      break;
    case SysUtils::TCP_RECONNECTING:
      SysUtils::engineLog("[%s][%s:%d][TcpConnect::CONNECT_TIMEOUT], %s%s", "handleConnectEvent", host.c_str(), port,
                          FieldsText().c_str(), logLineEnd_);
      // Each outage is reported once: the first round clears connected_, and further ones find it
      // false until a connection succeeds. As connected_ starts out true, a first attempt that
      // fails is reported as a loss too.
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

int64_t EventSessionBase::RenewalRound(void* self) {
  auto* s = static_cast<EventSessionBase*>(self);
  const EventSettings& settings = eventSettings();
  if (s->holder_) {
    const int state = s->holder_->GetState();
    const int64_t now = SysUtils::monotonicMicros();
    // While there is no connection lastRenewal_ stays as it is, so an overdue renewal goes out in
    // the first round that finds one. With the default, 179999999 microseconds since the last is
    // not yet enough and 180000000 is.
    if ((state == SysUtils::TCP_CONNECTED || state == SysUtils::TCP_RECEIVING) &&
        now - s->lastRenewal_ > settings.renewalAfterMicros) {
      s->SendBackEvent();
      // Moved on even when the write failed, so the next try from this thread comes a full period
      // later.
      s->lastRenewal_ = SysUtils::monotonicMicros();
    }
  }
  return settings.renewalPollMicros;
}

}  // namespace Streaming
