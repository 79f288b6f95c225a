/*
 * Checks that clearing a listener is a firm boundary: a call already running is waited for, and
 * none starts afterwards. Threads named engine call through the holder while another clears it,
 * and atomics in the listener record how far each call got. The one exception to the waiting is a
 * listener that clears itself from within its own call.
 */
#include "Classes/Platform/ListenerHolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// With `release` false, `onEvent` spins inside the call until the test lets it go. `calls` rises
// before `inCall` falls, so `inCall` false with one call counted means that call is over.
struct CountingListener {
  std::atomic<int> calls{0};
  std::atomic<bool> inCall{false};
  std::atomic<bool> release{true};
  void onEvent() {
    inCall = true;
    while (!release.load()) std::this_thread::yield();
    ++calls;
    inCall = false;
  }
};

TEST(ListenerHolder, ClearWaitsForTheCallUnderwayAndNoCallFollowsIt) {
  sb::ListenerHolder<CountingListener> holder;
  CountingListener listener;
  listener.release = false;
  holder.set(&listener);
  std::thread engine([&] { holder.call([](CountingListener &l) { l.onEvent(); }); });
  while (!listener.inCall.load()) std::this_thread::yield();

  std::atomic<bool> cleared{false};
  std::atomic<bool> callOverWhenCleared{false};
  std::thread screen([&] {
    holder.clear();
    // Taken on the clearing thread right after `clear()` returns, since a later look could find
    // the call finished by then anyway.
    callOverWhenCleared = !listener.inCall.load() && listener.calls.load() == 1;
    cleared = true;
  });
  // Gives `clear()` time to return too early if it does not wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(cleared.load()) << "clear returned while the listener was still being called";
  // Must come before the joins, as both threads are held up until then.
  listener.release = true;
  screen.join();
  engine.join();
  EXPECT_TRUE(callOverWhenCleared.load());
  EXPECT_FALSE(holder.call([](CountingListener &l) { l.onEvent(); }));
  EXPECT_EQ(listener.calls.load(), 1);
}

TEST(ListenerHolder, EngineThreadsCallingWhileTheScreenClearsNeverReachAClearedListener) {
  sb::ListenerHolder<CountingListener> holder;
  auto listener = std::make_unique<CountingListener>();
  holder.set(listener.get());
  std::atomic<bool> stop{false};
  std::vector<std::thread> engine;
  for (int i = 0; i < 4; ++i) {
    engine.emplace_back([&] {
      while (!stop.load()) holder.call([](CountingListener &l) { l.onEvent(); });
    });
  }
  while (listener->calls.load() < 100) std::this_thread::yield();
  holder.clear();
  const int atClear = listener->calls.load();
  // The listener goes away as a screen would after clearing it: a call that
  // still reached it would touch freed memory (AddressSanitizer) or race
  // with this (ThreadSanitizer).
  listener.reset();
  // The engine threads go on calling for a while after the listener is freed, which is when a late
  // call would show.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  stop = true;
  for (std::thread &t : engine) t.join();
  EXPECT_GE(atClear, 100);
  EXPECT_FALSE(holder.isSet());
}

// Were `clear()` to wait for the running call here, it would wait for its own thread and never
// return.
TEST(ListenerHolder, AListenerMayClearItselfFromItsOwnCall) {
  sb::ListenerHolder<CountingListener> holder;
  CountingListener listener;
  holder.set(&listener);
  std::thread engine([&] {
    EXPECT_TRUE(holder.call([&](CountingListener &l) {
      l.onEvent();
      holder.clear();
    }));
  });
  engine.join();
  EXPECT_FALSE(holder.call([](CountingListener &l) { l.onEvent(); }));
  EXPECT_EQ(listener.calls.load(), 1);
}

}  // namespace
