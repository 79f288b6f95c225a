// The worker of a server agent: its queue runs requests first in, first
// out and one at a time; what a stop leaves unrun goes back to the agent,
// each request once with its extra record freed, and nothing runs after the
// stop, also while four threads keep pushing.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "ServerAgentProbe.h"

using namespace AgentTest;

namespace {

std::vector<int> Range(int first, int last) {
  std::vector<int> out;
  for (int i = first; i <= last; ++i) out.push_back(i);
  return out;
}

// A probe agent and a worker of the test's own over it, which starts only
// when a script says so (the agent's own worker stays idle).
struct QueueHarness {
  ProbeAgent agent;
  CServerAgentThread worker{&agent};
  void Push(int type, int id) { ProbeAgent::Push(worker, type, id); }
};

struct QueueCase {
  const char *name;
  std::function<void(QueueHarness &)> script;
  std::vector<int> ran;
  std::vector<int> dropped;
};

TEST(ServerAgentThread, QueueCases) {
  const std::vector<QueueCase> cases = {
      {"first in, first out, one at a time",
       [](QueueHarness &h) {
         h.worker.start();
         for (int i = 1; i <= 50; ++i) h.Push(kProbePlain, i);
         ASSERT_TRUE(h.agent.WaitRan(50));
         h.worker.Stop();
       },
       Range(1, 50),
       {}},
      {"pushed before the start, run in push order after it",
       [](QueueHarness &h) {
         for (int i = 1; i <= 5; ++i) h.Push(kProbePlain, i);
         h.worker.start();
         ASSERT_TRUE(h.agent.WaitRan(5));
         h.worker.Stop();
       },
       Range(1, 5),
       {}},
      {"a handler's own request runs after the rest of its batch",
       [](QueueHarness &h) {
         h.Push(kProbeFollowUp, 1);
         h.Push(kProbePlain, 2);
         h.Push(kProbePlain, 3);
         h.worker.start();
         ASSERT_TRUE(h.agent.WaitRan(4));
         h.worker.Stop();
       },
       {1, 2, 3, 101},
       {}},
      {"stop on an empty queue",
       [](QueueHarness &h) {
         h.worker.start();
         h.worker.Stop();
         EXPECT_TRUE(h.worker.isFinished());
       },
       {},
       {}},
      {"stop mid-batch: the running one ends, the batch and the queue are dropped in order",
       [](QueueHarness &h) {
         h.Push(kProbeGate, 0);
         h.Push(kProbePlain, 1);
         h.Push(kProbePlain, 2);
         h.worker.start();
         ASSERT_TRUE(h.agent.WaitGateEntered());
         h.Push(kProbePlain, 3);  // queued behind the running batch
         std::thread stopper([&h] { h.worker.Stop(); });
         while (!h.worker.IsStopping()) std::this_thread::yield();
         EXPECT_FALSE(h.worker.isFinished());
         h.agent.OpenGate();
         stopper.join();
         EXPECT_TRUE(h.worker.isFinished());
       },
       {0},
       {1, 2, 3}},
      {"push after stop: never run, handed back at once",
       [](QueueHarness &h) {
         h.worker.start();
         h.worker.Stop();
         h.Push(kProbePlain, 7);
         h.Push(kProbeFollowUp, 8);
         EXPECT_EQ(h.agent.Dropped(), std::vector<int>({7, 8}));
       },
       {},
       {7, 8}},
      {"a stopped worker that never started drops what it holds",
       [](QueueHarness &h) {
         h.Push(kProbePlain, 4);
         h.Push(kProbePlain, 5);
         h.worker.Stop();
       },
       {},
       {4, 5}},
  };
  for (const QueueCase &c : cases) {
    SCOPED_TRACE(c.name);
    QueueHarness h;
    c.script(h);
    EXPECT_EQ(h.agent.Ran(), c.ran);
    EXPECT_EQ(h.agent.Dropped(), c.dropped);
    EXPECT_LE(h.agent.MaxActive(), 1);
  }
}

// Four threads push while the agent stops: every request either ran before
// the stop returned or was handed back, exactly once; each thread's
// requests ran in its order; nothing ran after the stop.
TEST(ServerAgentThread, PushersRacingTheStop) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 3000;
  auto *agent = new ProbeAgent();
  std::vector<std::thread> pushers;
  for (int t = 0; t < kThreads; ++t) {
    pushers.emplace_back([agent, t] {
      for (int i = 0; i < kPerThread; ++i) agent->Push(kProbePlain, t * kPerThread + i);
    });
  }
  ASSERT_TRUE(agent->WaitRan(100));
  agent->StopThread();
  const std::vector<int> ranAtStop = agent->Ran();
  for (std::thread &pusher : pushers) pusher.join();
  EXPECT_EQ(agent->Ran(), ranAtStop);

  std::multiset<int> seen(ranAtStop.begin(), ranAtStop.end());
  const std::vector<int> dropped = agent->Dropped();
  seen.insert(dropped.begin(), dropped.end());
  ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads * kPerThread));
  for (int id = 0; id < kThreads * kPerThread; ++id) ASSERT_EQ(seen.count(id), 1u) << id;
  std::vector<int> last(kThreads, -1);
  for (int id : ranAtStop) {
    ASSERT_GT(id, last[id / kPerThread]);
    last[id / kPerThread] = id;
  }
  EXPECT_EQ(agent->MaxActive(), 1);
  delete agent;
}

}  // namespace
