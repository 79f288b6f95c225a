// Buffer manager against the C library heap, for the block sizes the engine
// moves around (small records, audio packets, video frames), with 1, 4 and
// 16 threads. Each iteration takes a batch of blocks, writes one byte of
// each, and gives them back, as a reader and a decoder would.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "sysutils/ExtBufMgr.h"

namespace {
constexpr int kBatch = 8;

void BM_ExtBufMgr(benchmark::State& state) {
  SysUtils::ExtBufMgr& m = SysUtils::ExtBufMgr::instance();
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  void* blocks[kBatch];
  // Warm the slots first; afterwards no request should reach the heap.
  for (void*& b : blocks) b = m.alloc(size);
  for (void* b : blocks) m.free(b);
  const int pool = SysUtils::ExtBufMgr::poolIndexFor(size);
  const int64_t heldBefore = m.stats(pool).totalBytes;
  for (auto _ : state) {
    for (void*& b : blocks) {
      b = m.alloc(size);
      static_cast<volatile char*>(b)[0] = 1;
    }
    for (void* b : blocks) m.free(b);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  if (state.threads() == 1) state.counters["poolGrowthBytes"] = double(m.stats(pool).totalBytes - heldBefore);
}

void BM_Malloc(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  void* blocks[kBatch];
  for (auto _ : state) {
    for (void*& b : blocks) {
      b = std::malloc(size);
      static_cast<volatile char*>(b)[0] = 1;
    }
    for (void* b : blocks) std::free(b);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void sizesAndThreads(benchmark::internal::Benchmark* b) {
  for (int64_t size : {64, 1500, 65536, 300000}) b->Arg(size);
  b->Threads(1)->Threads(4)->Threads(16)->UseRealTime();
}

BENCHMARK(BM_ExtBufMgr)->Apply(sizesAndThreads);
BENCHMARK(BM_Malloc)->Apply(sizesAndThreads);

// Keeps every run's time so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

  void printRatios() const {
    const std::string mine = "BM_ExtBufMgr";
    std::map<std::pair<int, long>, double> ratios;  // (threads, size) -> ratio
    for (const auto& [name, t] : times_) {
      if (name.rfind(mine, 0) != 0) continue;
      const auto other = times_.find("BM_Malloc" + name.substr(mine.size()));
      if (other == times_.end() || other->second <= 0) continue;
      const long size = std::atol(name.c_str() + mine.size() + 1);
      const auto pos = name.find("threads:");
      const int threads = pos == std::string::npos ? 1 : std::atoi(name.c_str() + pos + 8);
      ratios[{threads, size}] = t / other->second;
    }
    std::printf("\nExtBufMgr time / malloc time per operation (below 1: the manager is faster)\n");
    int current = -1;
    for (const auto& [key, ratio] : ratios) {
      if (key.first != current) {
        std::printf("%sthreads %d:", current < 0 ? "" : "\n", key.first);
        current = key.first;
      }
      std::printf("  %ld B %.3f", key.second, ratio);
    }
    std::printf("\n");
  }

 private:
  std::map<std::string, double> times_;
};
}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
