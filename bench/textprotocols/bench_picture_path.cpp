// Costs of the live picture path per frame: sub-frame splitting against one
// memcpy of the payload, and the transformer's RGB conversion (with mask
// painting) against a raw libswscale conversion of the same picture.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "engine/textprotocols/FrameUtils.h"
#include "engine/textprotocols/player/ColorSpaceTransformer.h"

namespace {

const int kWidth = 1280;
const int kHeight = 720;

// Builds three sub-frames back to back, each a 12-byte header followed by its body. The header
// starts with 00 00 01 and holds the body size at offset 8, in the machine's own byte order. The
// total is 120000 + 20000 + 640 + 3 * 12 = 140676 bytes.
std::vector<uint8_t> MakePayload() {
  std::vector<uint8_t> payload;
  const uint32_t sizes[] = {120000, 20000, 640};
  for (uint32_t s : sizes) {
    uint8_t header[12] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    memcpy(header + 8, &s, 4);
    payload.insert(payload.end(), header, header + 12);
    payload.insert(payload.end(), s, 0x33);
  }
  return payload;
}

void BM_SplitSubFrames(benchmark::State& state) {
  const std::vector<uint8_t> payload = MakePayload();
  for (auto _ : state) {
    std::vector<ROSPSubFrameHeader> headers;
    std::vector<uint8_t*> blocks =
        SplitSubFrames(kFourCCH264, payload.data(), static_cast<int>(payload.size()), &headers);
    benchmark::DoNotOptimize(blocks.data());
    // Freed inside the loop, so the measured time covers releasing the blocks as well as
    // splitting, and memory doesn't pile up over the iterations.
    FreeSubFrames(blocks);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(payload.size()));
}
BENCHMARK(BM_SplitSubFrames);

void BM_MemcpyPayload(benchmark::State& state) {
  const std::vector<uint8_t> payload = MakePayload();
  // Allocated once outside the loop, so the baseline times the copy alone.
  std::vector<uint8_t> copy(payload.size());
  for (auto _ : state) {
    memcpy(copy.data(), payload.data(), payload.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(payload.size()));
}
BENCHMARK(BM_MemcpyPayload);

void BM_TransformerRgb(benchmark::State& state) {
  std::vector<uint8_t> yuv(kWidth * kHeight * 3 / 2, 90);
  color_space_transformer transformer(kTransformRGB24);
  // The size takes height first, then width.
  PrivacyMask masks(PrivacySize{kHeight, kWidth});
  // The benchmark argument is the number of masks. Each one is shifted by 40 and 20 from the last,
  // so the fourth (i = 3) starts at 120 and 60.
  for (int i = 0; i < state.range(0); ++i) masks.AddRect(PrivacyRect{i * 40, i * 20, 100, 160});
  transformer.SetMasks(masks);
  CDateTime when(2024, 1, 1, 0, 0, 0, 0);
  for (auto _ : state)
    benchmark::DoNotOptimize(transformer.Convert(yuv.data(), static_cast<uint32_t>(yuv.size()), kWidth, kHeight, when));
}
// The argument becomes part of the run's name; the reporter in main looks for the "/0" run, the
// one without masks.
BENCHMARK(BM_TransformerRgb)->Arg(0)->Arg(4);

void BM_RawSwscaleRgb(benchmark::State& state) {
  std::vector<uint8_t> yuv(kWidth * kHeight * 3 / 2, 90);
  std::vector<uint8_t> rgb(kWidth * kHeight * 3);
  SwsContext* context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight, AV_PIX_FMT_RGB24, SWS_AREA,
                                       nullptr, nullptr, nullptr);
  // Planar 4:2:0 in one buffer: Y takes 1280 * 720 = 921600 bytes, U follows at 921600 and V at
  // 921600 * 5 / 4 = 1152000, each a quarter of Y's size.
  const uint8_t* in[4] = {yuv.data(), yuv.data() + kWidth * kHeight, yuv.data() + kWidth * kHeight * 5 / 4, nullptr};
  const int inStride[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
  uint8_t* out[4] = {rgb.data(), nullptr, nullptr, nullptr};
  const int outStride[4] = {kWidth * 3, 0, 0, 0};
  for (auto _ : state) benchmark::DoNotOptimize(sws_scale(context, in, inStride, 0, kHeight, out, outStride));
  sws_freeContext(context);
}
BENCHMARK(BM_RawSwscaleRgb);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Ratios against the baselines of the same run.
  struct Reporter : benchmark::ConsoleReporter {
    double split = 0, copy = 0, transform = 0, raw = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
      // The base class prints the usual table; the loop below only picks out times.
      ConsoleReporter::ReportRuns(runs);
      for (const Run& run : runs) {
        const std::string name = run.benchmark_name();
        // Time per iteration, in the run's time unit. The four benchmarks keep the same default
        // unit, so the quotients in main need no conversion.
        const double t = run.GetAdjustedRealTime();
        if (name == "BM_SplitSubFrames")
          split = t;
        else if (name == "BM_MemcpyPayload")
          copy = t;
        else if (name == "BM_TransformerRgb/0")
          transform = t;
        else if (name == "BM_RawSwscaleRgb")
          raw = t;
      }
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A baseline left out by a filter stays at 0, and then no ratio is printed, which avoids
  // dividing by zero.
  if (reporter.copy > 0 && reporter.raw > 0)
    printf("ratio split/memcpy: %.2f  transformer(no masks)/raw swscale: %.2f\n", reporter.split / reporter.copy,
           reporter.transform / reporter.raw);
  return 0;
}
