// The callback registry: deliveries call with no lock held; a removal ends
// the calls of its entry without waiting for the thread it is made on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "sysutils/CallbackRegistry.h"

namespace {

using namespace std::chrono_literals;
using Registry = SysUtils::CallbackRegistry<std::function<void()>>;

// Runs `work` on a thread and fails the program when it has not ended
// within a generous real-time limit: a deadlock must not hang the suite.
void EndsInTime(const char* what, std::function<void()> work) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread t([&] {
    work();
    std::lock_guard<std::mutex> l(m);
    done = true;
    cv.notify_all();
  });
  std::unique_lock<std::mutex> l(m);
  if (!cv.wait_for(l, 20s, [&] { return done; })) {
    ADD_FAILURE() << what << " did not end within 20 s";
    std::fflush(stdout);
    std::_Exit(1);
  }
  l.unlock();
  t.join();
}

TEST(CallbackRegistry, CallbacksMayRemoveEntriesFromInsideTheirCalls) {
  const struct {
    const char* name;
    // Which entries entry 0's call removes: itself, entry 1 (later in the
    // same walk), or both.
    bool removesItself;
    bool removesNext;
    std::vector<int> calledFirst;   // in the first walk
    std::vector<int> calledSecond;  // in a second walk
  } cases[] = {
      {"itself", true, false, {0, 1}, {1}},
      {"the next entry", false, true, {0}, {0}},
      {"both", true, true, {0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Registry registry;
    std::vector<int> called;
    int keys[2] = {};
    registry.Add(&keys[0], [&] {
      called.push_back(0);
      if (c.removesItself) registry.Remove(&keys[0]);
      if (c.removesNext) registry.Remove(&keys[1]);
    });
    registry.Add(&keys[1], [&] { called.push_back(1); });
    EndsInTime("a walk whose callback removes entries", [&] { registry.ForEach([](const auto& f) { f(); }); });
    EXPECT_EQ(called, c.calledFirst);
    called.clear();
    registry.ForEach([](const auto& f) { f(); });
    EXPECT_EQ(called, c.calledSecond);
  }
}

// A removal made on another thread returns only after the call running now
// has returned; no call starts after it.
TEST(CallbackRegistry, ARemovalWaitsForTheCallOfAnotherThread) {
  Registry registry;
  int key = 0;
  std::mutex m;
  std::condition_variable cv;
  bool inside = false, release = false, removed = false;
  registry.Add(&key, [&] {
    std::unique_lock<std::mutex> l(m);
    inside = true;
    cv.notify_all();
    cv.wait(l, [&] { return release; });
    EXPECT_FALSE(removed) << "the removal returned while the call ran";
  });
  std::thread delivering([&] { registry.ForEach([](const auto& f) { f(); }); });
  std::thread removing;
  {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return inside; });
    removing = std::thread([&] {
      registry.Remove(&key);
      std::lock_guard<std::mutex> g(m);
      removed = true;
    });
  }
  // The call ends only once the removal is seen blocked (or has wrongly
  // returned), so a removal that does not wait is caught on every run.
  EndsInTime("the removal's wait", [&] {
    while (registry.WaitingRemovals() == 0) {
      {
        std::lock_guard<std::mutex> l(m);
        if (removed) return;
      }
      std::this_thread::sleep_for(1ms);
    }
  });
  {
    std::lock_guard<std::mutex> l(m);
    release = true;
    cv.notify_all();
  }
  delivering.join();
  removing.join();
  EXPECT_TRUE(removed);
  int calls = 0;
  registry.ForEach([&](const auto&) { ++calls; });
  EXPECT_EQ(calls, 0);
}

// Two threads in calls of one registry, each removing an entry while the
// other's call runs: neither removal may wait for the other call.
TEST(CallbackRegistry, TwoCallsRemovingEntriesDoNotWaitForEachOther) {
  Registry registry;
  int keys[2] = {};
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  static thread_local int removes = -1;
  registry.Add(&keys[0], [&] {
    if (removes < 0) return;
    {
      std::unique_lock<std::mutex> l(m);
      ++inside;
      cv.notify_all();
      cv.wait(l, [&] { return inside == 2; });
    }
    registry.Remove(&keys[removes]);
  });
  registry.Add(&keys[1], [] {});
  EndsInTime("two calls removing entries", [&] {
    std::thread a([&] {
      removes = 1;
      registry.ForEach([](const auto& f) { f(); });
    });
    std::thread b([&] {
      removes = 0;
      registry.ForEach([](const auto& f) { f(); });
    });
    a.join();
    b.join();
  });
  int calls = 0;
  registry.ForEach([&](const auto&) { ++calls; });
  EXPECT_EQ(calls, 0);
}

// The same across two registries: a call of the first removes an entry of
// the second while a call of the second removes one of the first (a frame
// callback unregistering an event callback that is stopping its stream).
TEST(CallbackRegistry, CallsOfTwoRegistriesRemovingEachOthersEntriesDoNotWait) {
  Registry first, second;
  int keys[2] = {};
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  const auto meet = [&] {
    std::unique_lock<std::mutex> l(m);
    ++inside;
    cv.notify_all();
    cv.wait(l, [&] { return inside == 2; });
  };
  first.Add(&keys[0], [&] {
    meet();
    second.Remove(&keys[1]);
  });
  second.Add(&keys[1], [&] {
    meet();
    first.Remove(&keys[0]);
  });
  EndsInTime("two calls removing each other's entries", [&] {
    std::thread a([&] { first.ForEach([](const auto& f) { f(); }); });
    std::thread b([&] { second.ForEach([](const auto& f) { f(); }); });
    a.join();
    b.join();
  });
  EXPECT_FALSE(first.Contains(&keys[0]));
  EXPECT_FALSE(second.Contains(&keys[1]));
}

TEST(DeferredWork, WorkAskedForInsideADeliveryRunsOnAnotherThread) {
  SysUtils::DeferredWork work;
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ranOn;
  EXPECT_FALSE(work.Run([&] { ranOn = std::this_thread::get_id(); }));
  EXPECT_EQ(ranOn, caller);
  {
    const SysUtils::CallbackDelivery marking(&work);
    EXPECT_TRUE(work.Run([&] { ranOn = std::this_thread::get_id(); }));
  }
  work.Wait();
  EXPECT_NE(ranOn, caller);
}

}  // namespace
