#include "sysutils/RoStateMachine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using SysUtils::RoStateMachine;

namespace {
enum : int { kA = 1, kB = 2, kC = 4, kD = 8 };
}

TEST(RoStateMachine, TransitionTable) {
  // Each row starts a fresh machine in `from` with the masks
  // B <- A, C <- B, D <- A|C, and asks for `to`.
  struct Row {
    int from, to;
    bool ok;
  } rows[] = {
      {kA, kA, true},                                    // the current state is always reachable
      {kA, kB, true}, {kA, kC, false},                   // C only from B
      {kB, kC, true}, {kA, kD, true},                    // several bits in a mask
      {kC, kD, true}, {kB, kD, false}, {kD, kA, false},  // A has no mask at all
  };
  for (const Row& r : rows) {
    RoStateMachine m(r.from);
    m.setAllowed(kB, kA);
    m.setAllowed(kC, kB);
    m.setAllowed(kD, kA | kC);
    EXPECT_EQ(m.transitTo(r.to), r.ok) << r.from << " -> " << r.to;
    EXPECT_EQ(m.state(), r.ok ? r.to : r.from);
  }
}

TEST(RoStateMachine, ChainAndUnknownState) {
  RoStateMachine m(kA);
  m.setAllowed(kB, kA);
  m.setAllowed(kC, kB);
  EXPECT_FALSE(m.transitTo(kC));
  EXPECT_TRUE(m.transitTo(kB));
  EXPECT_TRUE(m.transitTo(kC));
  EXPECT_TRUE(m == kC);
  EXPECT_TRUE(m != kB);

  EXPECT_FALSE(m.hasEntry(kD));
  EXPECT_FALSE(m.transitTo(kD));
  EXPECT_TRUE(m.hasEntry(kD)) << "an unknown target is recorded with mask 0";
  EXPECT_EQ(m.allowedFrom(kD), 0u);

  m.setAllowed(kD, kC);  // replaces the recorded mask
  EXPECT_TRUE(m.transitTo(kD));
}

TEST(RoStateMachine, OnlyOneOfConcurrentConflictingTransitionsWins) {
  for (int round = 0; round < 200; ++round) {
    RoStateMachine m(kA);
    m.setAllowed(kB, kA);
    m.setAllowed(kC, kA);
    std::atomic<int> wins{0};
    std::thread t1([&] { wins += m.transitTo(kB); });
    std::thread t2([&] { wins += m.transitTo(kC); });
    t1.join();
    t2.join();
    ASSERT_EQ(wins.load(), 1);
  }
}
