/*
 * Checks how work is handed to the main thread: blocking calls return their value, and posts run
 * later from the event loop. The test thread plays the main thread, so it has to pump events for
 * the workers' calls to be served.
 */
#include "Classes/Platform/MainThread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <thread>
#include <vector>

#include "support/AgentTestApp.h"

namespace {

// Runs the main thread's event loop until `done` holds.
template <class Pred>
void pumpMainUntil(Pred done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The application with the main thread's side set up, as the client's start
// does it.
void mainThreadApp() {
  AgentTestApp();
  sb::MainThread::attach();
}

TEST(MainThread, OnTheMainThreadInvokeAndWaitRunsInlineAndPostWaitsForTheLoop) {
  mainThreadApp();
  // The rest of the test relies on running on the attached thread.
  ASSERT_TRUE(sb::MainThread::isCurrent());
  const std::thread::id main = std::this_thread::get_id();
  std::thread::id ranOn;
  const int answer = sb::MainThread::invokeAndWait([&] {
    ranOn = std::this_thread::get_id();
    return 42;
  });
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(ranOn, main);

  bool posted = false;
  sb::MainThread::post([&] { posted = true; });
  EXPECT_FALSE(posted) << "a post from the main thread runs only once the loop comes round";
  // The post refers to the local `posted`, so the loop must run it before the test returns.
  pumpMainUntil([&] { return posted; });
}

TEST(MainThread, WorkersCallsRunOnTheMainThreadAndBlockingCallsReturnTheirValue) {
  mainThreadApp();
  const std::thread::id main = std::this_thread::get_id();
  constexpr int kWorkers = 6;
  std::atomic<int> finished{0};
  std::atomic<int> wrongThread{0};
  std::atomic<int> postsRun{0};
  // Each worker writes only its own element, and the results are read after the joins, so no lock
  // is needed.
  std::vector<int> results(kWorkers, -1);
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.emplace_back([&, i] {
      EXPECT_FALSE(sb::MainThread::isCurrent());
      results[size_t(i)] = sb::MainThread::invokeAndWait([&, i] {
        if (std::this_thread::get_id() != main) ++wrongThread;
        // A blocking call made from the main thread's own call runs inline
        // instead of waiting on itself.
        return sb::MainThread::invokeAndWait([i] { return i * i; });
      });
      // The form without a return value goes the same way.
      sb::MainThread::invokeAndWait([&] {
        if (std::this_thread::get_id() != main) ++wrongThread;
      });
      sb::MainThread::post([&] {
        if (std::this_thread::get_id() != main) ++wrongThread;
        ++postsRun;
      });
      ++finished;
    });
  }
  // Pumping has to come before the joins: a worker blocked in `invokeAndWait` needs this thread,
  // and joining it first would hang both. The posts are waited for as well, because a worker can
  // finish before its post has run and the post uses locals of this test.
  pumpMainUntil([&] { return finished.load() == kWorkers && postsRun.load() == kWorkers; });
  for (std::thread &t : workers) t.join();
  for (int i = 0; i < kWorkers; ++i) EXPECT_EQ(results[size_t(i)], i * i) << "worker " << i;
  EXPECT_EQ(wrongThread.load(), 0);
}

}  // namespace
