// Reader of a ROSP frame stream: owns the SETUP connection after the set-up,
// hands every frame to its owner's callback, acknowledges the first frame,
// and marks itself failed on silence, bad input or a broken connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/textprotocols/FrameFormat.h"
#include "engine/textprotocols/DateTime.h"
#include "engine/textprotocols/transport/RpSocketHelper.h"
#include "engine/textprotocols/transport/RpThread.h"

enum : int { kLiveStatusReceiverFailed = 1005 };

// What the receiver needs of the live channel that owns it.
class CROSPReceiverOwner {
 public:
  virtual ~CROSPReceiverOwner() = default;
  virtual void ReportStatus(int status) = 0;
};

class CROSPReceiver : public CRpSocketHelper, public CRpThread {
 public:
  typedef void (*FrameCallback)(const ROSPFrame* frame, int value, void* context);

  explicit CROSPReceiver(CROSPReceiverOwner* owner);
  ~CROSPReceiver() override;

  void Start();
  void Stop();
  void MarkFailed();
  bool IsFailed() const { return m_failed.load(); }
  CDateTime GetFailureTime() const;
  // Monotonic microseconds of the failure, for interval checks.
  int64_t GetFailureMicros() const { return m_failureMicros.load(); }
  uint32_t GetSessionId() const { return m_sessionId; }
  void SetSessionId(uint32_t id) { m_sessionId = id; }
  void SetFrameCallback(FrameCallback function, void* context);

 protected:
  int Run() override;

 private:
  void Fail();
  void ReadOneFrame(bool* acknowledged);

  CROSPReceiverOwner* m_owner;
  uint32_t m_sessionId = 0;
  std::atomic<bool> m_stopReading{false};
  std::atomic<bool> m_failed{false};
  // Only covers the failure time: the owner is told outside it.
  mutable std::mutex m_timeLock;
  CDateTime m_failureTime;
  std::atomic<int64_t> m_failureMicros{0};
  int64_t m_lastDataMicros;
  std::vector<uint8_t> m_header;
  std::vector<uint8_t> m_payload;
  FrameCallback m_callback = nullptr;
  void* m_callbackContext = nullptr;
};
