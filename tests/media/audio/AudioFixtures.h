// Shared helpers of the audio codec tests: the speech-like source signal, WAV
// chunk reading, decoders from the factory, and signal-to-noise figures.
#pragma once

#include "engine/media/audio/AudioDecoderBase.h"
#include "support/TestMedia.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace audio_test {

struct Deleter {
  void operator()(CAudioDecoderBase* d) const { ReleaseAudioDecoder(d); }
};
using DecoderPtr = std::unique_ptr<CAudioDecoderBase, Deleter>;

inline DecoderPtr decoderFor(int codecId) {
  AudioFormatInfo info;
  return DecoderPtr(CreateAudioDecoderForCodecId(codecId, &info));
}

// Three tones with a 4 Hz tremolo: a steady voiced-speech stand-in with a
// changing envelope, at `rate` Hz, mono 16-bit WAV. `level` is the peak in dBFS.
inline std::string speechWav(int rate, int level = -3, double seconds = 3.0) {
  // -D: no dither, so every build tree makes the same samples.
  const std::string name = "speech_" + std::to_string(rate) + "_" + std::to_string(-level) + "nd.wav";
  return TestMedia::makeWithSox(
      name, "-D -r " + std::to_string(rate) + " -c 3 -n -b 16 -c 1 {out} synth " + std::to_string(seconds) +
                " sine 220 sine 610 sine 1330 tremolo 4 70 remix - gain -n " + std::to_string(level));
}

inline std::vector<int16_t> toSamples(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> s(bytes.size() / 2);
  if (!s.empty()) {
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
  }
  return s;
}

inline std::vector<int16_t> readS16(const std::string& path) { return toSamples(TestMedia::readFile(path)); }

// Decodes `data` in calls of `chunk` bytes each, every call expected to
// succeed; a shorter tail is decoded too unless `wholeChunksOnly`.
inline std::vector<int16_t> decodeChunks(CAudioDecoderBase* d, const std::vector<uint8_t>& data, size_t chunk,
                                         bool wholeChunksOnly = false) {
  std::vector<int16_t> out;
  std::vector<uint8_t> buf(131072);
  for (size_t at = 0; at < data.size(); at += chunk) {
    const size_t n = std::min(chunk, data.size() - at);
    if (wholeChunksOnly && n < chunk) {
      break;
    }
    int len = static_cast<int>(buf.size());
    EXPECT_TRUE(d->Decode(&data[at], static_cast<int>(n), buf.data(), &len));
    const std::vector<int16_t> s = toSamples(std::vector<uint8_t>(buf.begin(), buf.begin() + len));
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

struct Wav {
  int formatTag = 0;
  int channels = 0;
  int sampleRate = 0;
  int blockAlign = 0;
  int bitsPerSample = 0;
  std::vector<uint8_t> data;
};

// Splits an ADTS stream into its frames.
inline std::vector<std::vector<uint8_t>> adtsFrames(const std::vector<uint8_t>& data) {
  std::vector<std::vector<uint8_t>> frames;
  size_t at = 0;
  while (at + 7 <= data.size() && data[at] == 0xFF && (data[at + 1] & 0xF0) == 0xF0) {
    const size_t len = ((data[at + 3] & 3u) << 11) | (data[at + 4] << 3) | (data[at + 5] >> 5);
    if (len < 7 || at + len > data.size()) {
      break;
    }
    frames.emplace_back(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + len));
    at += len;
  }
  return frames;
}

inline uint32_t le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline Wav readWav(const std::string& path) {
  Wav wav;
  const std::vector<uint8_t> f = TestMedia::readFile(path);
  if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 || std::memcmp(f.data() + 8, "WAVE", 4) != 0) {
    return wav;
  }
  size_t at = 12;
  while (at + 8 <= f.size()) {
    const uint32_t size = le32(&f[at + 4]);
    const size_t body = at + 8;
    const size_t end = body + size > f.size() ? f.size() : body + size;
    if (std::memcmp(&f[at], "fmt ", 4) == 0 && size >= 16) {
      wav.formatTag = le16(&f[body]);
      wav.channels = le16(&f[body + 2]);
      wav.sampleRate = static_cast<int>(le32(&f[body + 4]));
      wav.blockAlign = le16(&f[body + 12]);
      wav.bitsPerSample = le16(&f[body + 14]);
    } else if (std::memcmp(&f[at], "data", 4) == 0) {
      wav.data.assign(f.begin() + static_cast<long>(body), f.begin() + static_cast<long>(end));
    }
    at = body + size + (size & 1);
  }
  return wav;
}

// SNR in dB of `test` against `ref` over their common length, `test` taken `delay`
// samples later than `ref`.
inline double snrDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& test, int delay = 0, size_t skip = 0) {
  double signal = 0;
  double noise = 0;
  for (size_t i = skip; i < ref.size(); ++i) {
    const long j = static_cast<long>(i) + delay;
    if (j < 0 || static_cast<size_t>(j) >= test.size()) {
      continue;
    }
    const double r = ref[i];
    const double d = r - test[static_cast<size_t>(j)];
    signal += r * r;
    noise += d * d;
  }
  if (noise == 0) {
    return 200.0;
  }
  return 10.0 * std::log10(signal / noise);
}

// Best SNR over delays 0..maxDelay (codec look-ahead differs between implementations).
inline double bestSnrDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& test, int maxDelay,
                        size_t skip = 0, int* bestDelay = nullptr) {
  double best = -1000;
  for (int d = -maxDelay; d <= maxDelay; ++d) {
    const double s = snrDb(ref, test, d, skip);
    if (s > best) {
      best = s;
      if (bestDelay != nullptr) {
        *bestDelay = d;
      }
    }
  }
  return best;
}

// Index of the first differing sample, or -1 when the common prefix matches and
// the lengths agree.
inline long firstMismatch(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) {
      return static_cast<long>(i);
    }
  }
  return a.size() == b.size() ? -1 : static_cast<long>(n);
}

}  // namespace audio_test
