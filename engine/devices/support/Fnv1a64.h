// The 64-bit FNV-1a hash, from which the first-generation management agent
// derives 64-bit ids.
#pragma once

#include <cstdint>

constexpr uint64_t kFnv1a64OffsetBasis = 0xcbf29ce484222325ULL;
constexpr uint64_t kFnv1a64Prime = 0x100000001b3ULL;

// Hashes the first `length` bytes on from `start`; a length of 0 or less
// gives `start` back.
uint64_t Fnv1a64(const void *data, int32_t length, uint64_t start = kFnv1a64OffsetBasis);
