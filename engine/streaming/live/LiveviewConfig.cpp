/*
 * Reads a settings file pair by pair and overwrites only the fields whose keys it meets.
 */
#include "engine/streaming/live/LiveviewConfig.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Streaming {

const char kLiveviewKeyDecode[] = "decode=";
const char kLiveviewKeyDelayDeliver[] = "delay_deliver=";

namespace {

constexpr char kTrue[] = "true";
constexpr int64_t kUnitsPerMilli = 10000;

}  // namespace

bool ReadLiveviewConfig(const char* path, LiveviewConfig* config) {
  if (!path || !config) return false;
  FILE* f = fopen(path, "r");
  if (!f) return false;
  char key[80];
  char value[80];
  while (fscanf(f, "%79s %79s\n", key, value) == 2) {
    if (strcmp(key, kLiveviewKeyDecode) == 0) {
      // Any word but exactly "true" turns decoding off.
      config->decode = strcmp(value, kTrue) == 0;
    } else if (strcmp(key, kLiveviewKeyDelayDeliver) == 0) {
      // Milliseconds become 100-ns units: 250 is stored as 2,500,000, and a word that is no number
      // as 0.
      config->deliveryDelay = static_cast<int64_t>(atoi(value)) * kUnitsPerMilli;
    }
  }
  fclose(f);
  return true;
}

}  // namespace Streaming
