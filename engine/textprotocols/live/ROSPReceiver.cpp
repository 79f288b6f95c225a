/*
 * Runs a thread that reads length-prefixed frames from a socket and passes each one to a callback.
 * After a failure the thread stays alive but idle, because only message 0 ends it; the owner gets
 * a status report and can ask when the failure happened. The callback is read without a lock, so
 * it has to be set before the thread starts.
 */
#include "engine/textprotocols/live/ROSPReceiver.h"

#include <apr_time.h>

#include "engine/textprotocols/transport/TextProtocolSettings.h"
#include "sysutils/Platform.h"

// Silence is counted from construction until the first data arrives, so time spent before Start
// counts too.
CROSPReceiver::CROSPReceiver(CROSPReceiverOwner* owner)
    : m_owner(owner), m_lastDataMicros(SysUtils::monotonicMicros()) {}

CROSPReceiver::~CROSPReceiver() { Stop(); }

void CROSPReceiver::Start() {
  if (!HasThread()) CRpThread::Start();
}

void CROSPReceiver::Stop() {
  Shutdown();
  if (HasThread()) {
    SendMessage(0);
    CRpThread::Stop(TextProtocols::settings().workerStopTimeoutMs);
  }
}

void CROSPReceiver::SetFrameCallback(FrameCallback function, void* context) {
  m_callback = function;
  m_callbackContext = context;
}

CDateTime CROSPReceiver::GetFailureTime() const {
  std::lock_guard<std::mutex> locker(m_timeLock);
  return m_failureTime;
}

void CROSPReceiver::MarkFailed() {
  m_failed = true;
  {
    std::lock_guard<std::mutex> locker(m_timeLock);
    m_failureTime = CDateTime::Now();
  }
  m_failureMicros = SysUtils::monotonicMicros();
  // The owner is told last, so a callback that asks for the failure time gets the one of this
  // failure.
  if (m_owner) m_owner->ReportStatus(kLiveStatusReceiverFailed);
}

void CROSPReceiver::Fail() {
  apr_sleep(1000);
  // Reading is not resumed: after a partly read frame the place where the next one begins is
  // unknown.
  m_stopReading = true;
  MarkFailed();
}

void CROSPReceiver::ReadOneFrame(bool* acknowledged) {
  const TextProtocols::Settings& config = TextProtocols::settings();
  uint8_t lengthBytes[4];
  ReceiveExact(lengthBytes, 4, config.frameReceiveTimeoutMs);
  // Low byte first: the bytes 20 01 00 00 (hex) give 0x120, a header of 288 bytes.
  const uint32_t headerLength = ReadLE32(lengthBytes);
  // Too short to hold the frame header, or beyond what the stream allows.
  if (headerLength >= config.frameHeaderLengthLimit || headerLength < kFrameHeaderBytes)
    throw RpTransportError(kRpReplyOverLimit);
  if (m_header.size() < headerLength) m_header.resize(headerLength);
  ReceiveExact(m_header.data(), static_cast<int>(headerLength), config.frameReceiveTimeoutMs);

  const ROSPFrameHeader header = ROSPFrameHeader::Parse(m_header.data());
  if (header.payloadLength > config.maxBodyBytes) throw RpTransportError(kRpReplyOverLimit);
  if (m_payload.size() < header.payloadLength) m_payload.resize(header.payloadLength);
  if (header.payloadLength > 0)
    ReceiveExact(m_payload.data(), static_cast<int>(header.payloadLength), config.frameReceiveTimeoutMs);

  ROSPFrame frame;
  // Points into the buffer the next frame overwrites, so the callback has to copy what it wants to
  // keep.
  frame.data = m_payload.data();
  frame.payloadLength = header.payloadLength;
  memcpy(frame.bytes8, header.bytes8, sizeof frame.bytes8);
  frame.byte16 = header.byte16;
  frame.byte17 = header.byte17;
  frame.kind = header.kind;
  memcpy(frame.bytes20, header.bytes20, sizeof frame.bytes20);
  if (m_callback) m_callback(&frame, -1, m_callbackContext);

  if (!*acknowledged) {
    const uint8_t ack[4] = {static_cast<uint8_t>(kFrameStreamAck), static_cast<uint8_t>(kFrameStreamAck >> 8),
                            static_cast<uint8_t>(kFrameStreamAck >> 16), static_cast<uint8_t>(kFrameStreamAck >> 24)};
    SendAll(ack, 4);
    *acknowledged = true;
  }
}

int CROSPReceiver::Run() {
  const TextProtocols::Settings& config = TextProtocols::settings();
  m_payload.assign(config.frameInitialPayloadBytes, 0);
  bool acknowledged = false;
  for (;;) {
    int message = -1;
    if (PeekMessage(nullptr)) {
      message = WaitMessage();
      if (message == 0) break;
    }
    if (m_stopReading.load()) {
      apr_sleep(1000);
      continue;
    }
    if (!WaitReadable(config.frameWaitMs)) {
      // The setting is in milliseconds and the clock in microseconds: 10000 ms of allowed silence
      // is compared as 10,000,000.
      if (SysUtils::monotonicMicros() - m_lastDataMicros >= config.frameSilenceMs * 1000) {
        Fail();
        continue;
      }
      apr_sleep(1000);
      continue;
    }
    m_lastDataMicros = SysUtils::monotonicMicros();
    try {
      ReadOneFrame(&acknowledged);
    } catch (const RpTransportError&) {
      Fail();
      continue;
    }
    apr_sleep(1000);
  }
  ReplyMessage(0);
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  std::vector<uint8_t>().swap(m_payload);
  return 0;
}
