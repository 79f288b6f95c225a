#include "engine/textprotocols/transport/RpThread.h"

#include <cstdio>
#include <exception>

#include "engine/textprotocols/transport/TextProtocolSettings.h"
#include "sysutils/EngineLog.h"

CRpThread::CRpThread() : m_stackSize(TextProtocols::settings().threadStackBytes) { m_finishedEvent.signal(); }

CRpThread::~CRpThread() { Stop(TextProtocols::settings().workerStopTimeoutMs); }

bool CRpThread::HasThread() const {
  std::lock_guard<std::mutex> locker(m_lock);
  return m_thread != nullptr;
}

bool CRpThread::Start() {
  std::lock_guard<std::mutex> locker(m_lock);
  if (m_thread || m_running.load()) return false;
  m_running = true;
  m_finished = false;
  m_finishedEvent.reset();
  // No answer of an earlier run may stand for one of this run.
  m_replyEvent.reset();
  if (apr_threadattr_create(&m_attr, m_pool.get()) != APR_SUCCESS ||
      apr_threadattr_detach_set(m_attr, 0) != APR_SUCCESS ||
      apr_threadattr_stacksize_set(m_attr, m_stackSize) != APR_SUCCESS ||
      apr_thread_create(&m_thread, m_attr, &CRpThread::Entry, this, m_pool.get()) != APR_SUCCESS) {
    SysUtils::engineConsoleF(SysUtils::kEngineStderr, "Create thread(%p) failed\n", static_cast<void*>(this));
    m_thread = nullptr;
    m_attr = nullptr;
    m_running = false;
    m_finished = true;
    m_finishedEvent.signal();
    m_pool.clear();
    return false;
  }
  return true;
}

void* APR_THREAD_FUNC CRpThread::Entry(apr_thread_t* thread, void* self) {
  CRpThread* object = static_cast<CRpThread*>(self);
  // Nothing may leave a thread's start function, which APR calls from C:
  // whatever Run did not handle (out of memory, say) ends the run here, and
  // the object is marked finished as after a normal end, so its owner's
  // SendMessage and Stop still return.
  try {
    object->Run();
  } catch (const std::exception& e) {
    SysUtils::engineConsoleF(SysUtils::kEngineStderr, "Thread(%p) ended by an exception: %s\n",
                             static_cast<void*>(object), e.what());
  } catch (...) {
    SysUtils::engineConsoleF(SysUtils::kEngineStderr, "Thread(%p) ended by an exception\n", static_cast<void*>(object));
  }
  object->m_running = false;
  object->m_finished = true;
  object->m_finishedEvent.signal();
  apr_thread_exit(thread, APR_SUCCESS);
  return nullptr;
}

void CRpThread::Stop(int timeoutMs) {
  std::lock_guard<std::mutex> locker(m_lock);
  if (!m_thread) return;
  if (timeoutMs == -1)
    m_finishedEvent.wait();
  else
    m_finishedEvent.timedWait(static_cast<uint64_t>(timeoutMs) * 1000);
  apr_status_t status = APR_SUCCESS;
  apr_thread_join(&status, m_thread);
  m_thread = nullptr;
  m_attr = nullptr;
  m_pool.clear();
}

int CRpThread::SendMessage(int message) {
  std::lock_guard<std::mutex> locker(m_lock);
  if (!m_thread || !m_running.load()) return kRpThreadNotRunning;
  m_message = message;
  m_messageEvent.signal();
  // Run may end without replying (it must not, but a reply-less end must
  // not hang the sender): wake on either event.
  while (!m_replyEvent.timedWait(10000)) {
    if (!m_running.load()) {
      // A run that replied and then ended at once still gave its answer.
      if (m_replyEvent.timedWait(0)) return m_reply.load();
      m_messageEvent.reset();
      return kRpThreadNotRunning;
    }
  }
  return m_reply.load();
}

int CRpThread::WaitMessage() {
  m_messageEvent.wait();
  return m_message.load();
}

bool CRpThread::PeekMessage(int* message) {
  if (!m_messageEvent.timedWait(0)) return false;
  if (message) *message = m_message.load();
  return true;
}

void CRpThread::ReplyMessage(int reply) {
  m_reply = reply;
  m_messageEvent.reset();
  m_replyEvent.signal();
}
