// "liveview.ini": pairs of whitespace-separated words that tune the live
// sessions' decoding and delivery delay.
#pragma once

#include <cstdint>

namespace Streaming {

struct LiveviewConfig {
  bool decode = true;
  int64_t deliveryDelay = 0;  // 100-ns units
};

extern const char kLiveviewKeyDecode[];        // "decode="
extern const char kLiveviewKeyDelayDeliver[];  // "delay_deliver="

// Reads the file over `config`; a missing file leaves it unchanged. False when
// the file could not be opened.
bool ReadLiveviewConfig(const char* path, LiveviewConfig* config);

}  // namespace Streaming
