/*
 * Keeps a first-generation subscription alive: each reported connection writes a subscription, and
 * a periodic thread writes it again when a period brought no reply. The reactor side reports
 * connections and replies, the thread counts ticks, and they meet in atomic flags. Stop() must
 * join the thread before it releases the holder, because a round writes through it.
 */
#include "engine/streaming/event/KeepAliveSession.h"

#include <cstring>

#include "engine/streaming/event/EventMessages.h"
#include "engine/streaming/event/EventSettings.h"
#include "sysutils/HttpStatus.h"
#include "sysutils/KeepAliveClientReader.h"
#include "sysutils/StreamReader.h"
#include "sysutils/TcpConnect.h"

namespace Streaming {

CKeepAliveSession::CKeepAliveSession() : SysUtils::BaseProtocol(true) {}

CKeepAliveSession::~CKeepAliveSession() {
  if (started_.load()) Stop();
  std::lock_guard<std::mutex> lock(threadMutex_);
  stopping_ = true;
  thread_.StopAndJoin();
}

int CKeepAliveSession::Start(const char* host, int port, const char* user, const char* password) {
  if (started_.load()) return 0;
  {
    std::lock_guard<std::mutex> lock(threadMutex_);
    stopping_ = false;
  }
  // Both flags are set before the connect, since onConnectionState() ignores a connection while
  // the session is not started or still counts as refused.
  refused_.store(false);
  started_.store(true);
  holder_.reset(new KeepAliveStreamHolder(this, user, password));
  holder_->Connect(host, port);
  return 1;
}

int CKeepAliveSession::Stop() {
  if (!started_.load()) return 0;
  {
    // From here on a reported connection starts no thread.
    std::lock_guard<std::mutex> lock(threadMutex_);
    stopping_ = true;
    // Joining under threadMutex_ cannot deadlock, because Round() never takes that mutex.
    thread_.StopAndJoin();
  }
  long sent = 0;
  if (holder_) {
    if (!refused_.load()) sent = holder_->Write(FormatFirstGenEnvelope(kBodyKeepAliveUnsubscribe));
    // Waits until the reactor has let go, so no callback can still be using holder_ when it is
    // reset.
    holder_->Shutdown();
    holder_.reset();
  }
  started_.store(false);
  return sent > 0 ? 1 : 0;
}

void CKeepAliveSession::Refuse() {
  // Set before the close: a connect reported in between writes nothing.
  refused_.store(true);
  if (holder_) holder_->Close();
}

CKeepAliveSession::Counters CKeepAliveSession::counters() const {
  Counters c;
  c.subscribeWrites = subscribeWrites_.load();
  c.failedWrites = failedWrites_.load();
  c.periods = periods_.load();
  return c;
}

bool CKeepAliveSession::WriteSubscribe() {
  // Refused: nothing to write, and nothing that failed to be retried.
  if (refused_.load()) return true;
  const long sent = holder_ ? holder_->Write(FormatFirstGenEnvelope(kBodyKeepAliveSubscribe)) : -1;
  if (sent > 0) {
    subscribeWrites_.fetch_add(1);
    return true;
  }
  failedWrites_.fetch_add(1);
  return false;
}

void CKeepAliveSession::onConnectionState() {
  if (!holder_ || !started_.load() || refused_.load()) return;
  if (holder_->GetState() != SysUtils::TCP_CONNECTED) return;
  WriteSubscribe();
  std::lock_guard<std::mutex> lock(threadMutex_);
  // After a reconnect the thread is usually still running; then only the subscription above is
  // written and the current period goes on.
  if (stopping_ || thread_.Running()) return;
  freshThread_.store(true);
  thread_.Start(&CKeepAliveSession::Round, this);
}

void CKeepAliveSession::onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) {
  if (!reader || std::strcmp(reader->name(), SysUtils::kReaderNameHttp) != 0) return;
  if (code == SysUtils::kKeepAliveMessage) {
    replySeen_.store(true);
  } else if (code == SysUtils::kKeepAliveStatus && data &&
             *static_cast<const int*>(data) == SysUtils::kHttpUnauthorized) {
    // Reconnecting would only present the refused credentials again.
    Refuse();
  }
}

int64_t CKeepAliveSession::Round(void* self) {
  auto* s = static_cast<CKeepAliveSession*>(self);
  const EventSettings& settings = eventSettings();
  if (s->freshThread_.exchange(false)) {
    // The first period after the thread starts never resends.
    s->countdown_ = 0;
    s->lastSendFailed_ = false;
    s->replySeen_.store(true);
  }
  if (s->countdown_ <= 0) {
    // The exchange stands first so that the flag is cleared for the new period even when the last
    // write failed.
    const bool resend = !s->replySeen_.exchange(false) || s->lastSendFailed_;
    s->countdown_ = settings.keepAlivePeriodTicks;
    s->lastSendFailed_ = false;
    s->periods_.fetch_add(1);
    if (resend) s->lastSendFailed_ = !s->WriteSubscribe();
  } else if (s->lastSendFailed_) {
    // A failed write is retried on each tick instead of waiting for the next period.
    s->lastSendFailed_ = !s->WriteSubscribe();
  }
  --s->countdown_;
  return settings.keepAliveTickMicros;
}

}  // namespace Streaming
