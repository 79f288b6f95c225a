// The one place filter chains are put together: callers name the codec (a
// media code) and what the chain must hand out, the codec table decides the
// filters.
#pragma once

#include <cstdint>

#include "engine/media/BaseFilter.h"
#include "engine/media/FilterManager.h"
#include "sysutils/IAllocator.h"

namespace rodex {

// What the chain's callback receives.
enum class ChainOutput {
  // Decoded pictures through a scaler set by ChainRequest::scale.
  kScaledPictures,
  // Decoded pictures at their own size in planar YUV 4:2:0; a decoder whose
  // pictures are already final hands them out without a scaler.
  kDecodedPictures,
  kPcm,    // decoded audio
  kAac,    // decoded audio encoded again as AAC at ChainRequest::aacBitRate
  kParts,  // data parts as they came
};

struct ChainRequest {
  ChainRequest(uint64_t code, ChainOutput out, FilterCallback cb, void* user, SysUtils::IAllocator* alloc)
      : mediaCode(code), output(out), callback(cb), userData(user), allocator(alloc) {}

  uint64_t mediaCode;
  ChainOutput output;
  FilterCallback callback;  // every filter of the chain reports to it
  void* userData;
  SysUtils::IAllocator* allocator;
  ScaleParams scale;
  int32_t aacBitRate = 0;
  // A delivery thread ahead of the decoder, so pushing never waits for it.
  bool ownThread = false;
  // The callback is done with each frame when it returns (it converts or
  // copies what it keeps): the last filter hands it a decoded picture where
  // it lies, in the decoder's memory, which the frame's planes point into
  // (the frame has no body of its own, `bytes()` is null). Left false, every
  // frame owns a pooled body the callback may keep.
  bool outputInCall = false;
};

// The chain's first filter, owning the rest (null when the codec has no
// decoder for this output or a filter cannot be made; nothing leaks then).
BaseFilter* BuildFilters(const ChainRequest& request);
// The same chain in a manager of its own; null as above.
FilterManager* BuildFilterChain(const ChainRequest& request);

}  // namespace rodex
