#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/devices/agents/LiveAgentSet.h"

namespace {

// Adopts `count` agents; their addresses in adoption order.
std::vector<CDeviceAgent *> Fill(LiveAgentSet &set, int count) {
  std::vector<CDeviceAgent *> agents;
  for (int i = 0; i < count; ++i) {
    auto agent = std::make_unique<CDeviceAgent>();
    agents.push_back(agent.get());
    set.adopt(std::move(agent));
  }
  return agents;
}

// Taking agents out in any order hands back exactly the one asked for and
// leaves every other one held, whichever moved into a freed place.
TEST(LiveAgentSet, TakingAnyAgentLeavesTheOthersHeld) {
  const struct {
    const char *name;
    std::vector<int> order;  // indexes of the agents, in the order taken
  } rows[] = {
      {"last first", {4, 3, 2, 1, 0}},
      {"first first", {0, 1, 2, 3, 4}},
      {"middle ones, then the ends", {2, 1, 3, 0, 4}},
      {"alternating", {0, 4, 1, 3, 2}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    LiveAgentSet set;
    const std::vector<CDeviceAgent *> agents = Fill(set, 5);
    std::vector<CDeviceAgent *> left = agents;
    for (int index : row.order) {
      std::unique_ptr<CDeviceAgent> taken = set.take(agents[index]);
      ASSERT_EQ(taken.get(), agents[index]);
      left.erase(std::find(left.begin(), left.end(), agents[index]));
      EXPECT_FALSE(set.holds(agents[index]));
      EXPECT_EQ(set.size(), left.size());
      for (CDeviceAgent *agent : left) EXPECT_TRUE(set.holds(agent));
      // Taken once: a second take finds nothing.
      EXPECT_EQ(set.take(agents[index]), nullptr);
    }
    EXPECT_TRUE(set.empty());
  }
}

// An agent of another set, or none at all, is neither held nor taken; an
// agent another set holds is not adopted twice.
TEST(LiveAgentSet, AnAgentBelongsToOneSetAtATime) {
  LiveAgentSet first, second;
  CDeviceAgent *mine = Fill(first, 3)[0];
  CDeviceAgent *theirs = Fill(second, 3)[0];
  CDeviceAgent outside;
  EXPECT_FALSE(first.holds(theirs));
  EXPECT_FALSE(first.holds(&outside));
  EXPECT_FALSE(first.holds(nullptr));
  EXPECT_EQ(first.take(theirs), nullptr);
  EXPECT_EQ(first.take(&outside), nullptr);
  EXPECT_TRUE(second.holds(theirs));

  // Handed over while another set holds it, it stays that set's, and is
  // not deleted (the sanitizer tree would see the second deletion).
  first.adopt(std::unique_ptr<CDeviceAgent>(theirs));
  EXPECT_FALSE(first.holds(theirs));
  EXPECT_TRUE(second.holds(theirs));
  EXPECT_EQ(first.size(), 3u);

  // Taken out, the agent can go into the other set, and only there.
  std::unique_ptr<CDeviceAgent> moved = first.take(mine);
  ASSERT_NE(moved, nullptr);
  second.adopt(std::move(moved));
  EXPECT_TRUE(second.holds(mine));
  EXPECT_FALSE(first.holds(mine));
  EXPECT_EQ(first.size(), 2u);
  EXPECT_EQ(second.size(), 4u);
}

// Everything taken at once leaves the set empty and each agent free to be
// adopted again.
TEST(LiveAgentSet, TakeAllHandsOverEveryAgent) {
  LiveAgentSet set;
  const std::vector<CDeviceAgent *> agents = Fill(set, 4);
  std::vector<std::unique_ptr<CDeviceAgent> > all = set.takeAll();
  EXPECT_TRUE(set.empty());
  ASSERT_EQ(all.size(), agents.size());
  for (CDeviceAgent *agent : agents) {
    EXPECT_FALSE(set.holds(agent));
    EXPECT_NE(std::find_if(all.begin(), all.end(), [&](const auto &held) { return held.get() == agent; }), all.end());
  }
  LiveAgentSet again;
  for (std::unique_ptr<CDeviceAgent> &agent : all) again.adopt(std::move(agent));
  for (CDeviceAgent *agent : agents) EXPECT_TRUE(again.holds(agent));
}

}  // namespace
