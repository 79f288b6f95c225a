/*
 * Drives AprThread with two entry functions: one loops until the stop flag is set, the other
 * counts and returns at once. Both report through a Counter that the test reads, by polling while
 * the thread runs and directly once join() has returned. The Counter is declared after its thread
 * object and so destroyed before it, which means the entry has to be joined before the test's
 * scope ends.
 */
#include "sysutils/AprThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using SysUtils::AprThread;

namespace {
// Atomic because the worker writes these while the test thread polls them.
struct Counter {
  std::atomic<int> runs{0};
  std::atomic<bool> sawStop{false};
};

// Runs until asked to stop.
void untilStopped(const std::atomic<bool>* stop, void* arg) {
  auto* c = static_cast<Counter*>(arg);
  ++c->runs;
  while (!stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Reached only after the loop has seen the flag, so it proves the entry ended by itself on
  // request.
  c->sawStop = true;
}

void once(const std::atomic<bool>*, void* arg) { ++static_cast<Counter*>(arg)->runs; }

template <typename Pred>
bool eventuallyThread(Pred pred) {
  // A steady clock keeps the limit unaffected by changes of the system time. The predicate is
  // tried before the deadline is looked at, so a condition that already holds passes at once.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
}  // namespace

TEST(AprThread, RunsEntryUntilStoppedThenJoinsTwice) {
  AprThread t;
  Counter c;
  t.start(&untilStopped, &c);
  // Once the count is 1 the entry is known to be inside its loop, so the state checks below do not
  // race with the thread's start.
  ASSERT_TRUE(eventuallyThread([&] { return c.runs.load() == 1; }));
  EXPECT_TRUE(t.isRunning());
  EXPECT_FALSE(t.isFinished());
  t.stop();
  EXPECT_TRUE(t.join());
  EXPECT_TRUE(c.sawStop.load());
  EXPECT_TRUE(t.isFinished());
  EXPECT_FALSE(t.isRunning());
  EXPECT_TRUE(t.join()) << "a second join has no thread to wait for";
}

TEST(AprThread, StartWhileRunningOrWithNullsDoesNothing) {
  AprThread t;
  Counter first, second;
  t.start(&untilStopped, &first);
  ASSERT_TRUE(eventuallyThread([&] { return first.runs.load() == 1; }));
  // Uses another entry and another counter: had this call started or queued anything, second.runs
  // would become 1.
  t.start(&once, &second);
  t.stop();
  ASSERT_TRUE(t.join());
  EXPECT_EQ(first.runs.load(), 1);
  EXPECT_EQ(second.runs.load(), 0);

  AprThread idle;
  Counter unused;
  idle.start(nullptr, &unused);
  idle.start(&once, nullptr);
  // Neither null call may leave a trace: the object still counts as never started, neither running
  // nor finished.
  EXPECT_FALSE(idle.isRunning());
  EXPECT_FALSE(idle.isFinished());
  EXPECT_TRUE(idle.join());
  EXPECT_EQ(unused.runs.load(), 0);
}

TEST(AprThread, RestartsAfterFinishingWithoutJoin) {
  AprThread t;
  Counter c;
  t.start(&once, &c);
  ASSERT_TRUE(eventuallyThread([&] { return t.isFinished(); }));
  // No join() comes between the two starts, so this one has to deal with the ended thread itself.
  // The final count of 2 shows that both runs took place.
  t.start(&once, &c);
  ASSERT_TRUE(t.join());
  EXPECT_EQ(c.runs.load(), 2);
  EXPECT_TRUE(t.isFinished());
}

TEST(AprThread, PolicyPriorityTable) {
  struct Row {
    int policy, priority;
    bool ok;
  } rows[] = {
      {SysUtils::kPolicyInherit, SysUtils::kPriorityInherit, true},
      {SysUtils::kPolicyTimeSharing, SysUtils::kPriorityInherit, true},
      {SysUtils::kPolicyTimeSharing, 20, true},  // the reactor's schedulers
      {SysUtils::kPolicyTimeSharing, 100, true},
      {99, 20, false},  // unknown policy: no priority range
  };
  for (const Row& r : rows) {
    std::atomic<int> result{-1};
    // Each row gets a thread of its own, so scheduling set by one row cannot carry over to the
    // next or to the test thread. The initial -1 matches neither expected value.
    std::thread th([&] { result = AprThread::setPolicyPriority(r.policy, r.priority) ? 1 : 0; });
    th.join();
    EXPECT_EQ(result.load(), r.ok ? 1 : 0) << "policy " << r.policy << " priority " << r.priority;
  }
}

TEST(AprThread, NewThreadAppliesRequestedScheduling) {
  AprThread t;
  Counter c;
  testing::internal::CaptureStdout();
  t.start(&once, &c, SysUtils::kPolicyTimeSharing, 20);
  // Joining before the captured text is read makes sure that whatever the worker printed is in it.
  ASSERT_TRUE(t.join());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Thread has been set to policy: 1 priority: 20\n"), std::string::npos) << out;
  EXPECT_EQ(c.runs.load(), 1);
}
