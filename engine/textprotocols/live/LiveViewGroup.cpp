/*
 * Keeps a list of live streams connected for one client and tracks the one stream whose audio is
 * on. Adding a first stream starts a worker thread that calls back into the group at a fixed
 * interval to reconnect streams whose receiver has failed. Callers and that worker share the
 * stream list under one recursive lock. The worker holds a bare pointer to the group, so it has to
 * end before the group's members go.
 */
#include "engine/textprotocols/live/LiveViewGroup.h"

#include <algorithm>

#include "engine/textprotocols/live/LiveStream.h"
#include "engine/textprotocols/rosp/ROSPClient.h"
#include "engine/textprotocols/transport/RpResult.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"
#include "sysutils/Platform.h"

CCheckReconnectThread::~CCheckReconnectThread() { End(); }

void CCheckReconnectThread::End() {
  // A repeated call finds no thread and returns, so the group can call this and the destructor can
  // follow with a second call.
  if (!HasThread()) return;
  m_wake.signal();
  SendMessage(0);
  Stop(TextProtocols::settings().workerStopTimeoutMs);
}

int CCheckReconnectThread::Run() {
  for (;;) {
    int message = -1;
    if (PeekMessage(&message) && message == 0) break;
    m_group->ReconnectFailed();
    // The stop wakes this wait, so an ending group does not sit out the period.
    m_wake.timedWait(static_cast<uint64_t>(TextProtocols::settings().reconnectCheckMs) * 1000);
  }
  ReplyMessage(0);
  return 0;
}

CLiveViewGroup::CLiveViewGroup(CROSPClient* client) : m_client(client) {}

CLiveViewGroup::~CLiveViewGroup() {
  // m_lock is not held here: the worker's pass takes it, so a stop made under the lock could wait
  // for a thread that itself waits for the lock.
  if (m_reconnect) {
    m_reconnect->End();
    m_reconnect.reset();
  }
  DisconnectAll();
}

RoServerInfoW CLiveViewGroup::GetServerInfo() const { return m_client ? m_client->GetServerInfo() : RoServerInfoW(); }

int CLiveViewGroup::AddStream(CLiveStream* stream) {
  if (!stream) return kRpBadArgument;
  {
    SysUtils::MutexLocker locker(m_lock);
    m_streams.push_back(stream);
  }
  // Connects outside the lock, so a slow connection does not hold up other calls on the group. The
  // stream stays listed even when the result is an error.
  const int result = stream->Connect();
  SysUtils::MutexLocker locker(m_lock);
  if (!m_reconnect) {
    m_reconnect.reset(new CCheckReconnectThread(this));
    m_reconnect->Start();
  }
  return result;
}

int CLiveViewGroup::RemoveStream(CLiveStream* stream) {
  SysUtils::MutexLocker locker(m_lock);
  auto it = std::find(m_streams.begin(), m_streams.end(), stream);
  // A stream that is not listed counts as already removed, so a second removal does nothing.
  if (it == m_streams.end()) return kRpOk;
  if (m_audioStream == stream) m_audioStream = nullptr;
  stream->Disconnect();
  m_streams.erase(it);
  return kRpOk;
}

int CLiveViewGroup::DisableAudio() {
  SysUtils::MutexLocker locker(m_lock);
  if (m_audioStream) {
    m_audioStream->EnableAudio(false);
    m_audioStream = nullptr;
  }
  return kRpOk;
}

int CLiveViewGroup::SelectAudioStream(CLiveStream* stream) {
  SysUtils::MutexLocker locker(m_lock);
  // This also turns away null, which AddStream never lets into the list.
  if (std::find(m_streams.begin(), m_streams.end(), stream) == m_streams.end()) return kRpBadArgument;
  if (m_audioStream) m_audioStream->EnableAudio(false);
  stream->EnableAudio(true);
  m_audioStream = stream;
  return kRpOk;
}

int CLiveViewGroup::DisconnectAll() {
  SysUtils::MutexLocker locker(m_lock);
  while (!m_streams.empty()) {
    CLiveStream* stream = m_streams.back();
    stream->Disconnect();
    m_streams.pop_back();
  }
  m_audioStream = nullptr;
  return kRpOk;
}

void CLiveViewGroup::UpdatePrivacyMasks(const PrivacyMaskMap& map) {
  SysUtils::MutexLocker locker(m_lock);
  for (CLiveStream* stream : m_streams) stream->SetPrivacyMask(map);
}

CLiveStream* CLiveViewGroup::GetAudioStream() {
  SysUtils::MutexLocker locker(m_lock);
  return m_audioStream;
}

size_t CLiveViewGroup::StreamCount() {
  SysUtils::MutexLocker locker(m_lock);
  return m_streams.size();
}

void CLiveViewGroup::ReconnectFailed() {
  SysUtils::MutexLocker locker(m_lock);
  // Iterates over a copy, because a callback re-entered under the recursive lock may change
  // m_streams and invalidate its iterators.
  const std::vector<CLiveStream*> streams = m_streams;
  // Failure times are in microseconds: a delay of 5000 ms becomes 5,000,000, so a failure at
  // 10,000,000 is retried from 15,000,000 on.
  const int64_t delayMicros = TextProtocols::settings().reconnectDelayMs * 1000;
  for (CLiveStream* stream : streams) {
    if (!stream->IsReceiverFailed()) continue;
    if (SysUtils::monotonicMicros() - stream->GetReceiverFailureMicros() >= delayMicros) stream->Connect();
  }
}
