// G.726 decoding against libavcodec's G.726 decoder, and G.711 expansion
// against a bare table-lookup loop, on the same data in the same run.
#include "engine/media/audio/AudioDecoderBase.h"
#include "engine/media/audio/AudioEncoderBase.h"
#include "engine/media/audio/G711.h"
#include "engine/media/audio/g7221/G7221Core.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

const int kRate = 8000;
const int kSeconds = 2;
const int kPart = 160;  // bytes of 32 kbit/s G.726 per part: 40 ms

// Three tones with a 4 Hz tremolo, as the tests use.
std::vector<int16_t> speech() {
  // 8000 samples a second for 2 seconds: 16000 samples.
  std::vector<int16_t> s(kRate * kSeconds);
  const double pi = std::acos(-1.0);
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double v = std::sin(2 * pi * 220 * t) + std::sin(2 * pi * 610 * t) + std::sin(2 * pi * 1330 * t);
    // The three sines sum to at most 3 and the tremolo factor runs from 0.30 to 1.00, so the peak
    // stays within 7000 * 3 = 21000 and fits 16 bits.
    s[i] = static_cast<int16_t>(7000 * v * (0.65 + 0.35 * std::sin(2 * pi * 4 * t)));
  }
  return s;
}

const std::vector<uint8_t>& g726Stream() {
  static const std::vector<uint8_t> coded = [] {
    const std::vector<int16_t> pcm = speech();
    CAudioEncoderBase* enc = nullptr;
    CreateAudioEncoder(&enc, TALK_AUDIO_G726_32_B);
    // One byte per sample is ample room, as 4-bit codes need half of that. The length goes in as
    // the capacity and comes back as the bytes written, to which the buffer is then cut.
    std::vector<uint8_t> out(pcm.size());
    int len = static_cast<int>(out.size());
    EncodeAudio(enc, reinterpret_cast<const uint8_t*>(pcm.data()), static_cast<int>(pcm.size() * 2), out.data(), &len);
    ReleaseAudioEncoder(enc);
    out.resize(static_cast<size_t>(len));
    return out;
  }();
  return coded;
}

const std::vector<uint8_t>& g711Stream() {
  static const std::vector<uint8_t> coded = [] {
    const std::vector<int16_t> pcm = speech();
    std::vector<uint8_t> out(pcm.size());
    size_t len = 0;
    // Mu-law makes one byte of each 16-bit sample, so the buffer already has its final size and
    // the returned length is not needed.
    CG711Encoder::EncodeMuLaw(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2, out.data(), &len);
    return out;
  }();
  return coded;
}

void BM_G726Decode_Ours(benchmark::State& state) {
  const std::vector<uint8_t>& in = g726Stream();
  AudioFormatInfo info;
  CAudioDecoderBase* d = CreateAudioDecoderForCodecId(20, &info);  // 32 kbit/s, first code in the high nibble
  // 160 bytes hold 320 codes, which become 320 samples of 16 bits: 640 bytes.
  std::vector<uint8_t> out(kPart * 4);
  for (auto _ : state) {
    // G.726 adapts to the signal as it goes, and each pass starts again at the first code, so the
    // decoder is opened anew. The libavcodec benchmark opens a new context at the same point,
    // which keeps the two comparable.
    d->Open(1, 16, kRate);
    for (size_t at = 0; at + kPart <= in.size(); at += kPart) {
      // Passed by address, so it is set back to the full capacity before each call.
      int len = static_cast<int>(out.size());
      d->Decode(&in[at], kPart, out.data(), &len);
      benchmark::DoNotOptimize(out.data());
    }
  }
  ReleaseAudioDecoder(d);
  // Counts samples, two to a byte, as the libavcodec benchmark does.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size() * 2));
}
BENCHMARK(BM_G726Decode_Ours);

void BM_G726Decode_Libavcodec(benchmark::State& state) {
  const std::vector<uint8_t>& in = g726Stream();
  // This codec id reads the first code from the high bits, as the stream has it; libavcodec has a
  // separate id for the opposite order.
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_G726);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  for (auto _ : state) {
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = kRate;
    av_channel_layout_default(&ctx->ch_layout, 1);
    // G.726 has several code sizes, and the decoder takes its size from here when it is opened, so
    // this must come before avcodec_open2. 4 bits at 8000 samples a second give 32 kbit/s.
    ctx->bits_per_coded_sample = 4;
    avcodec_open2(ctx, codec, nullptr);
    for (size_t at = 0; at + kPart <= in.size(); at += kPart) {
      av_new_packet(packet, kPart);
      std::memcpy(packet->data, &in[at], kPart);
      avcodec_send_packet(ctx, packet);
      // Drops our reference; the decoder holds its own to whatever it still needs. The packet can
      // then be filled again for the next part.
      av_packet_unref(packet);
      while (avcodec_receive_frame(ctx, frame) == 0) {
        benchmark::DoNotOptimize(frame->data[0]);
      }
    }
    avcodec_free_context(&ctx);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size() * 2));
}
BENCHMARK(BM_G726Decode_Libavcodec);

void BM_G711Decode_Ours(benchmark::State& state) {
  const std::vector<uint8_t>& in = g711Stream();
  AudioFormatInfo info;
  CAudioDecoderBase* d = CreateAudioDecoderForCodecId(5, &info);  // mu-law
  // One mu-law byte expands to one 16-bit sample, so 160 bytes need 320.
  std::vector<uint8_t> out(kPart * 2);
  for (auto _ : state) {
    for (size_t at = 0; at + kPart <= in.size(); at += kPart) {
      int len = static_cast<int>(out.size());
      d->Decode(&in[at], kPart, out.data(), &len);
      benchmark::DoNotOptimize(out.data());
    }
  }
  ReleaseAudioDecoder(d);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_G711Decode_Ours);

void BM_G711Decode_TableLoop(benchmark::State& state) {
  const std::vector<uint8_t>& in = g711Stream();
  static int16_t table[256];
  const CG711Decoder g711;
  for (int i = 0; i < 256; ++i) {
    // Filled through the engine's own mu-law expansion before timing starts, so the loop below
    // measures bare look-ups of the same values.
    table[i] = g711.mulaw(static_cast<uint8_t>(i));
  }
  std::vector<int16_t> out(kPart);
  for (auto _ : state) {
    for (size_t at = 0; at + kPart <= in.size(); at += kPart) {
      for (int i = 0; i < kPart; ++i) {
        out[static_cast<size_t>(i)] = table[in[at + static_cast<size_t>(i)]];
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_G711Decode_TableLoop);

void BM_G7221Encode(benchmark::State& state) {
  // 16 kHz input made by doubling each 8 kHz sample; the coder's cost does not depend on content.
  const std::vector<int16_t> narrow = speech();
  std::vector<int16_t> pcm(narrow.size() * 2);
  for (size_t i = 0; i < pcm.size(); ++i) {
    // Samples 0 and 1 both take narrow[0], 2 and 3 take narrow[1]. The duration stays 2 seconds,
    // on which the real-time figures in main rely.
    pcm[i] = narrow[i / 2];
  }
  CAudioEncoderBase* enc = nullptr;
  CreateAudioEncoder(&enc, TALK_AUDIO_G7221_16K);
  // A 20 ms frame at 16000 bit/s takes 40 bytes, so 64 leave room.
  std::vector<uint8_t> out(64);
  for (auto _ : state) {
    // 320 samples are one 20 ms frame at 16 kHz, or 640 bytes of input; a pass codes 100 frames.
    for (size_t at = 0; at + 320 <= pcm.size(); at += 320) {
      int len = static_cast<int>(out.size());
      EncodeAudio(enc, reinterpret_cast<const uint8_t*>(&pcm[at]), 640, out.data(), &len);
      benchmark::DoNotOptimize(out.data());
    }
  }
  ReleaseAudioEncoder(enc);
}
BENCHMARK(BM_G7221Encode);

void BM_G7221Decode(benchmark::State& state) {
  // Real frames (the coder's own, 24000 bit/s, 7 kHz band) of the same speech at 16 kHz.
  const std::vector<int16_t> narrow = speech();
  std::vector<int16_t> pcm(narrow.size() * 2);
  for (size_t i = 0; i < pcm.size(); ++i) {
    pcm[i] = narrow[i / 2];
  }
  g7221::Encoder enc;
  // The rate and band must match the codec id the decoder is created with below.
  enc.open(24000, 7000);
  std::vector<uint8_t> in;
  for (size_t at = 0; at + 320 <= pcm.size(); at += 320) {
    uint16_t words[g7221::kMaxWords];
    enc.encodeFrame(&pcm[at], words);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words);
    // 24000 bit/s for 20 ms is 480 bits, or 60 bytes in 30 words. The bytes are taken as the words
    // lie in memory, without swapping.
    in.insert(in.end(), bytes, bytes + 60);
  }
  AudioFormatInfo info;
  CAudioDecoderBase* d = CreateAudioDecoderForCodecId(11, &info);  // 24000 bit/s, 7 kHz band
  // Room for one decoded frame: 320 samples of 16 bits.
  std::vector<uint8_t> out(640);
  for (auto _ : state) {
    for (size_t at = 0; at + 60 <= in.size(); at += 60) {
      int len = static_cast<int>(out.size());
      d->Decode(&in[at], 60, out.data(), &len);
      benchmark::DoNotOptimize(out.data());
    }
  }
  ReleaseAudioDecoder(d);
}
BENCHMARK(BM_G7221Decode);

// Keeps each benchmark's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // Aggregates such as mean or median are left out. With repetitions, the last one replaces
      // those before it.
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        // The time comes in the benchmark's own unit. None of those above sets one, so it is
        // nanoseconds by default, as realTime in main expects.
        nsPerIteration[r.benchmark_name()] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> nsPerIteration;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& t = reporter.nsPerIteration;
  const auto ratio = [&](const char* ours, const char* base) {
    // Prints nothing if either benchmark did not run, for example because of a filter. The names
    // must equal the registered ones exactly. 200000 ns against 400000 ns prints 0.50.
    if (t.count(ours) && t.count(base) && t.at(base) > 0) {
      std::printf("%s / %s = %.2f (below 1: ours is faster)\n", ours, base, t.at(ours) / t.at(base));
    }
  };
  ratio("BM_G726Decode_Ours", "BM_G726Decode_Libavcodec");
  ratio("BM_G711Decode_Ours", "BM_G711Decode_TableLoop");
  // Same duration of audio in each: time per second of G.722.1 against G.726 32 kbit/s decoding.
  ratio("BM_G7221Decode", "BM_G726Decode_Ours");
  ratio("BM_G7221Encode", "BM_G726Decode_Ours");
  const double audioSeconds = kSeconds;
  const auto realTime = [&](const char* name, const char* what) {
    if (t.count(name) && t.at(name) > 0) {
      // Holds because a pass of each benchmark named below covers kSeconds of audio: 50 parts of
      // 40 ms for G.726, 100 frames of 20 ms for G.722.1. A pass of 4000000 ns gives 2e9 / 4e6 =
      // 500 x real time.
      std::printf("%s: %.0f x real time\n", what, audioSeconds * 1e9 / t.at(name));
    }
  };
  realTime("BM_G726Decode_Ours", "G.726 32 kbit/s decoding");
  realTime("BM_G7221Encode", "G.722.1 encoding, 16000 bit/s");
  realTime("BM_G7221Decode", "G.722.1 decoding, 24000 bit/s");
  benchmark::Shutdown();
  return 0;
}
