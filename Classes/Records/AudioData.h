// One block of decoded audio on its way from a stream to the audio output.
#pragma once

#include <cstdint>

namespace sb {

struct AudioData {
  const char *data = nullptr;  // valid only during the call that hands it over
  int32_t length = 0;          // bytes
  int32_t sampleRate = 0;      // Hz
  int32_t bitsPerSample = 0;
  int32_t channels = 0;
};

}  // namespace sb
