#include "Classes/Platform/MainThread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace sb {

namespace {

struct Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> calls;
  int wakeFd = -1;                     // eventfd; made on first use, never closed
  QPointer<QSocketNotifier> notifier;  // a child of the application, on its thread
  bool attachAsked = false;
};

// Never destroyed: a session's thread may still post while the process
// ends, after the statics' destructors have begun.
Queue &queue() {
  static Queue *q = new Queue;
  return *q;
}

// With q.mutex held.
int wakeFd(Queue &q) {
  if (q.wakeFd < 0) q.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return q.wakeFd;
}

// On the main thread: runs every queued call, each outside the lock, so a
// call may queue more.
bool drain() {
  Queue &q = queue();
  bool ran = false;
  uint64_t count;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (::read(q.wakeFd, &count, sizeof count) < 0) {
      // Nothing to read: another drain has taken the wake-up.
    }
  }
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      if (q.calls.empty()) return ran;
      call = std::move(q.calls.front());
      q.calls.pop_front();
    }
    call();
    ran = true;
  }
}

}  // namespace

void MainThread::attach() {
  QCoreApplication *app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return;
  Queue &q = queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  if (q.notifier || wakeFd(q) < 0) return;
  q.notifier = new QSocketNotifier(q.wakeFd, QSocketNotifier::Read, app);
  QObject::connect(q.notifier, &QSocketNotifier::activated, q.notifier, [] { (void)drain(); });
}

bool MainThread::runPending() {
  if (!QCoreApplication::instance() || !isCurrent()) return false;
  {
    Queue &q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    if (wakeFd(q) < 0) return false;
  }
  return drain();
}

bool MainThread::isCurrent() {
  const QCoreApplication *app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

void MainThread::runAndWait(const std::function<void()> &fn) {
  if (isCurrent()) {
    fn();
    return;
  }
  std::mutex mutex;
  std::condition_variable ran;
  bool done = false;
  post([&] {
    fn();
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    ran.notify_all();
  });
  std::unique_lock<std::mutex> lock(mutex);
  ran.wait(lock, [&] { return done; });
}

void MainThread::post(std::function<void()> fn) {
  QCoreApplication *app = QCoreApplication::instance();
  if (!app) {
    fn();
    return;
  }
  if (QThread::currentThread() == app->thread()) attach();
  Queue &q = queue();
  bool askAttach = false;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    const int fd = wakeFd(q);
    q.calls.push_back(std::move(fn));
    const uint64_t one = 1;
    if (fd >= 0 && ::write(fd, &one, sizeof one) < 0) {
      // The counter is full of wake-ups already; the main thread will drain.
    }
    askAttach = !q.notifier && !q.attachAsked;
    if (askAttach) q.attachAsked = true;
  }
  // An application that never attached: the main thread is asked once,
  // through Qt's own queue, to set up its side.
  if (askAttach) QMetaObject::invokeMethod(app, &MainThread::attach, Qt::QueuedConnection);
}

}  // namespace sb
