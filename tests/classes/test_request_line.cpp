// The one way a request at a time leaves the caller's thread: the newest
// request wins over those not yet begun, a line that goes still runs what
// waits, and what its run function holds is let go on the main thread.
#include "Classes/Platform/RequestLine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/ThreadReaper.h"
#include "support/AgentTestApp.h"
#include "tests/bridge/support/MainThreadPump.h"

namespace {

// A request the run function sits on until the test lets it go.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int entered = 0;
  void enterAndWait() {
    std::unique_lock<std::mutex> lock(mutex);
    ++entered;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
  }
  bool waitEntered(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered >= count; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// Notes the thread it ends on.
struct Owner {
  explicit Owner(std::atomic<bool> &endedOnMain) : endedOnMain(endedOnMain) {}
  ~Owner() { endedOnMain = sb::MainThread::isCurrent(); }
  std::atomic<bool> &endedOnMain;
};

TEST(RequestLine, TheNewestRequestWinsAndALineThatGoesStillRunsWhatWaits) {
  AgentTestApp();
  sb::MainThread::attach();
  auto gate = std::make_shared<Gate>();
  auto ran = std::make_shared<std::vector<int>>();
  auto ranLock = std::make_shared<std::mutex>();
  std::atomic<bool> endedOnMain{false};
  auto owner = std::make_shared<Owner>(endedOnMain);
  {
    sb::RequestLine<int> line([gate, ran, ranLock, owner](int &request) {
      if (request == 1) gate->enterAndWait();
      std::lock_guard<std::mutex> lock(*ranLock);
      ran->push_back(request);
    });
    owner.reset();
    const std::thread::id caller = std::this_thread::get_id();
    line.post(1);
    ASSERT_TRUE(gate->waitEntered(1));
    EXPECT_TRUE(line.isBusy());
    // Asked while the first is on its way: only the newest is kept.
    for (int request : {2, 3, 4}) line.post(request);
    EXPECT_EQ(std::this_thread::get_id(), caller);
  }
  // The line has gone with 4 still waiting behind 1.
  gate->release();
  ASSERT_TRUE(sbtest::pumpMainThreadUntil(
      [&] {
        std::lock_guard<std::mutex> lock(*ranLock);
        return ran->size() >= 2 && endedOnMain;
      },
      std::chrono::seconds(10)));
  std::lock_guard<std::mutex> lock(*ranLock);
  EXPECT_EQ(*ran, (std::vector<int>{1, 4}));
  EXPECT_TRUE(endedOnMain) << "what the run function held ended off the main thread";
}

TEST(RequestLine, AnIdleLineStartsAWorkerForEachBurstAndTheRequestsRunOffTheCallersThread) {
  AgentTestApp();
  sb::MainThread::attach();
  std::atomic<int> ranOnCaller{0};
  std::atomic<int> runs{0};
  const std::thread::id caller = std::this_thread::get_id();
  sb::RequestLine<int> line([&](int &) {
    if (std::this_thread::get_id() == caller) ++ranOnCaller;
    ++runs;
  });
  for (int burst = 1; burst <= 3; ++burst) {
    line.post(burst);
    ASSERT_TRUE(
        sbtest::pumpMainThreadUntil([&] { return runs.load() == burst && !line.isBusy(); }, std::chrono::seconds(10)));
  }
  EXPECT_EQ(ranOnCaller.load(), 0);
}

TEST(MainThreadLetGoOf, AWorkersLastHoldEndsOnTheMainThreadThenTheFollowUpRuns) {
  AgentTestApp();
  sb::MainThread::attach();
  std::atomic<bool> endedOnMain{false};
  std::atomic<bool> followedUp{false};
  std::atomic<bool> endedFirst{false};
  auto held = std::make_shared<Owner>(endedOnMain);
  std::thread worker([&, held = std::move(held)]() mutable {
    sb::MainThread::letGoOf(std::move(held), [&] {
      endedFirst = endedOnMain.load();
      followedUp = sb::MainThread::isCurrent();
    });
  });
  worker.join();
  ASSERT_TRUE(sbtest::pumpMainThreadUntil([&] { return followedUp.load(); }, std::chrono::seconds(10)));
  EXPECT_TRUE(endedOnMain);
  EXPECT_TRUE(endedFirst) << "the follow-up ran before the hold ended";
}

}  // namespace
