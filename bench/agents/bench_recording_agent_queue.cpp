// 1,000 output-relay requests queued on a second-generation recording agent
// and served by the fake management server, timed to the last answer,
// against the same 1,000 calls of the same stub made directly in a loop
// against the same fake. The ratio (queued / direct) is what the agent's
// queue, worker and signal add to a call; the goal is at most 1.1.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "OrvoBoreaRecordingServiceH.h"
#include "OrvoBoreaRecordingServiceStub.h"
#include "engine/agents/CRecordingServerAgentTwoX.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "peers/management/FakeManagementServer.h"

namespace {

namespace rec = OrvoBoreaRecordingService;

constexpr int kRequests = 1000;
constexpr unsigned int kSession = 7;
constexpr quint64 kServer = 0x100000005ULL;
constexpr quint64 kOutput = 0x500000017ULL;
const char kUser[] = "operator";
const char kPassword[] = "secret";

double g_directNs = 0, g_queuedNs = 0;

FakeManagementServer &Fake() {
  static FakeManagementServer *fake = [] {
    FakeManagementServer::Site site;
    site.session = kSession;
    site.users.push_back({kUser, kPassword, 1});
    return new FakeManagementServer(site);
  }();
  return *fake;
}

// The calls run on a thread of their own, as the agent's do on its worker:
// on the main thread glibc's allocator gives each context's large buffers
// back to the system (sbrk trims) and the loop would measure that instead.
void BM_DirectCalls(benchmark::State &state) {
  FakeManagementServer &fake = Fake();
  const std::string endpoint = fake.rpcUrl();
  for (auto _ : state) {
    fake.clearRecordingRequests();
    int failed = 0;
    std::thread caller([&] {
      for (int i = 0; i < kRequests; ++i) {
        SoapContextWrapper context(kUser, kPassword, 15, 15, 15);
        rec::DeviceIDItem output;
        output.server = kServer;
        output.device = kOutput;
        rec::rp__outputRelayControlResponse r;
        if (context.Call(endpoint, rec::soap_call_rp__outputRelayControl, kSession, static_cast<ULONG64>(kServer),
                         output, (i & 1) != 0, &r) != SOAP_OK)
          ++failed;
      }
    });
    caller.join();
    if (failed || fake.recordingRequests().size() != static_cast<size_t>(kRequests)) {
      state.SkipWithError("a direct call failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
}

// Counts the agent's answers as they are emitted, on its worker.
class Answers {
 public:
  void Add(bool success) {
    std::lock_guard<std::mutex> l(lock);
    ++count;
    if (!success) ++failed;
    if (count >= wanted) done.notify_all();
  }
  void Expect(int n) {
    std::lock_guard<std::mutex> l(lock);
    count = 0;
    failed = 0;
    wanted = n;
  }
  int Wait() {
    std::unique_lock<std::mutex> l(lock);
    done.wait(l, [this] { return count >= wanted; });
    return failed;
  }

 private:
  std::mutex lock;
  std::condition_variable done;
  int count = 0;
  int failed = 0;
  int wanted = 0;
};

void BM_QueuedOnAgent(benchmark::State &state) {
  FakeManagementServer &fake = Fake();
  CRecordingServerAgentTwoX agent;
  agent.SetBasicInfo("127.0.0.1", fake.port(), kServer, kServer);
  agent.SetSessionId(kSession);
  agent.SetAccount(kUser, kPassword);
  agent.SetConnectStatus(IServerAgent::ConnectStatus_Connected);
  Answers answers;
  QObject::connect(
      &agent, &IServerAgent::ControlDigitalOutputFinished, &agent,
      [&answers](qulonglong, qulonglong, bool, bool success, int) { answers.Add(success); }, Qt::DirectConnection);
  for (auto _ : state) {
    fake.clearRecordingRequests();
    answers.Expect(kRequests);
    for (int i = 0; i < kRequests; ++i) agent.ControlDigitalOutput(kOutput, (i & 1) != 0);
    if (answers.Wait() != 0 || fake.recordingRequests().size() != static_cast<size_t>(kRequests)) {
      state.SkipWithError("a queued request failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
}

// Every call leaves a connection in TIME_WAIT, and a run after tens of
// thousands of them connects more slowly: the two kinds take turns, and each
// kind's time is the mean over its rounds.
constexpr int kRounds = 4;
constexpr int kIterationsPerRound = 3;
double g_directSum = 0, g_queuedSum = 0;
int g_directRuns = 0, g_queuedRuns = 0;

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Plain text: the ratio line below follows the table in logs.
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      const std::string name = r.benchmark_name();
      if (r.error_occurred) continue;
      if (name.find("DirectCalls") != std::string::npos) {
        g_directSum += r.GetAdjustedRealTime();
        ++g_directRuns;
      } else if (name.find("QueuedOnAgent") != std::string::npos) {
        g_queuedSum += r.GetAdjustedRealTime();
        ++g_queuedRuns;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  for (int round = 1; round <= kRounds; ++round) {
    const std::string suffix = "/round:" + std::to_string(round);
    benchmark::RegisterBenchmark(("BM_DirectCalls" + suffix).c_str(), BM_DirectCalls)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(kIterationsPerRound);
    benchmark::RegisterBenchmark(("BM_QueuedOnAgent" + suffix).c_str(), BM_QueuedOnAgent)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(kIterationsPerRound);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (g_directRuns > 0) g_directNs = g_directSum / g_directRuns;
  if (g_queuedRuns > 0) g_queuedNs = g_queuedSum / g_queuedRuns;
  std::printf("%d output-relay requests: queued on the agent / direct stub calls = %.3f (goal <= 1.1)\n", kRequests,
              g_directNs > 0 ? g_queuedNs / g_directNs : 0.0);
  return 0;
}
