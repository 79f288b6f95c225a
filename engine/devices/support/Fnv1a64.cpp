/*
 * Mixes each byte in by xor, then multiply; passing a result as start continues it.
 */
#include "engine/devices/support/Fnv1a64.h"

uint64_t Fnv1a64(const void *data, int32_t length, uint64_t start) {
  uint64_t hash = start;
  const auto *bytes = static_cast<const unsigned char *>(data);
  for (int32_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * kFnv1a64Prime;
  return hash;
}
