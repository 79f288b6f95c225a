// Worker-thread base of the long-running text-protocol objects, with a
// one-slot synchronous message channel. Every owner ends a worker with
// SendMessage(0) (which returns once Run has replied) and then Stop(timeout).
#pragma once

#include <apr_thread_proc.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "sysutils/AprCond.h"
#include "sysutils/AprObject.h"
#include "sysutils/AprPool.h"

enum : int32_t { kRpThreadNotRunning = static_cast<int32_t>(0x80004005u) };

class CRpThread : public SysUtils::AprObject {
 public:
  CRpThread();
  virtual ~CRpThread();
  CRpThread(const CRpThread&) = delete;
  CRpThread& operator=(const CRpThread&) = delete;

  bool Start();
  void Stop(int timeoutMs);
  int SendMessage(int message);

  bool IsRunning() const { return m_running.load(); }
  bool HasThread() const;

 protected:
  virtual int Run() = 0;

  int WaitMessage();
  bool PeekMessage(int* message);
  void ReplyMessage(int reply);

 private:
  static void* APR_THREAD_FUNC Entry(apr_thread_t* thread, void* self);

  SysUtils::AprPool m_pool;
  SysUtils::AprCond m_messageEvent{true};
  SysUtils::AprCond m_replyEvent{false};
  SysUtils::AprCond m_finishedEvent{true};
  std::atomic<int32_t> m_message{0};
  std::atomic<int32_t> m_reply{0};
  uint32_t m_stackSize;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_finished{false};
  apr_threadattr_t* m_attr = nullptr;
  apr_thread_t* m_thread = nullptr;
  mutable std::mutex m_lock;
};
