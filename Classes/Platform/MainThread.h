// Calls onto the application's main thread (the thread that made the
// QCoreApplication), as the bridge's login reports and alerts need them.
//
//   int n = sb::MainThread::invokeAndWait([&] { return model.count(); });
//   sb::MainThread::post([=] { showAlert(text); });
//
// invokeAndWait runs the call at once when the caller already is the main
// thread: queueing it there and waiting would wait on itself. post always
// queues while an application exists, so a call posted from the main thread
// runs after the caller has returned to its event loop.
//
// Calls travel in a queue of our own under a std::mutex, and only a wake-up
// (an eventfd the main thread's event loop watches) crosses to the main
// thread: no Qt object is touched from two threads, so ThreadSanitizer sees
// every hand-over.
#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace sb {

class MainThread {
 public:
  // Sets up the main thread's side; call it on the main thread once the
  // application exists (later calls do nothing). Calls queued before it run
  // once it has been made.
  static void attach();

  // True on the main thread, and when no application exists (then every
  // thread counts as main: there is no loop to hand calls to).
  static bool isCurrent();

  // Runs fn on the main thread and returns its result once it has run. The
  // main thread must come back to its event loop: a main thread that waits
  // for the caller meanwhile deadlocks with it.
  template <class F>
  static std::invoke_result_t<F> invokeAndWait(F&& fn);

  // Queues fn to run on the main thread and returns at once. Without an
  // application it runs at once on the calling thread.
  static void post(std::function<void()> fn);

  // Lets go of `held` (a session, a list of them, a function or a pair that
  // holds one) on the main thread, then runs `then` there: a worker that
  // may hold a session last hands it over, because a session's end joins
  // its own threads and must not run on one of them. On the main thread
  // (and without an application) it goes at once.
  template <class T>
  static void letGoOf(T held, std::function<void()> then = nullptr);

  // On the main thread: runs every call queued so far and those they queue,
  // now (the client's end, once its event loop has stopped); whether it ran
  // any. Elsewhere it does nothing.
  static bool runPending();

 private:
  static void runAndWait(const std::function<void()>& fn);
};

template <class F>
std::invoke_result_t<F> MainThread::invokeAndWait(F&& fn) {
  using Result = std::invoke_result_t<F>;
  if constexpr (std::is_void_v<Result>) {
    runAndWait(std::function<void()>(std::forward<F>(fn)));
  } else {
    std::optional<Result> result;
    runAndWait([&] { result.emplace(fn()); });
    return std::move(*result);
  }
}

template <class T>
void MainThread::letGoOf(T held, std::function<void()> then) {
  if (isCurrent()) {
    { T gone = std::move(held); }
    if (then) then();
    return;
  }
  post([held = std::move(held), then = std::move(then)]() mutable {
    { T gone = std::move(held); }
    if (then) then();
  });
}

}  // namespace sb
