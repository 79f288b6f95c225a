// Sub-frame splitting, codec kinds and picture-size probes of the frame stream.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/media/BaseFilter.h"
#include "engine/media/FilterChain.h"
#include "engine/textprotocols/FrameFormat.h"

enum CodecKind : int {
  kCodecKindNone = 0,
  kCodecKindMjpeg = 1,
  kCodecKindMpeg4 = 2,
  kCodecKindH264 = 3,
  kCodecKindMxpeg = 4,
};

// Copies of the sub-frames' data, each in a block of L + 64 zeroed bytes from
// the shared buffer allocator; the caller frees them with FreeSubFrames. The
// walk stops at a sub-frame that reaches past the payload.
std::vector<uint8_t*> SplitSubFrames(uint32_t fourCC, const uint8_t* payload, int length,
                                     std::vector<ROSPSubFrameHeader>* headers);
void FreeSubFrames(std::vector<uint8_t*>& blocks);
// Pointers into the payload; no copy.
void SplitSubFramesInPlace(uint32_t fourCC, const uint8_t* payload, int length, std::vector<const uint8_t*>* data,
                           std::vector<ROSPSubFrameHeader>* headers);
int FourCCToCodecKind(uint32_t fourCC);
// The decoder filter type (rodex::FILTER_*) of a codec kind; false for a kind
// that no decoder takes.
bool CodecKindToDecoderFilter(int kind, uint32_t* filterType);
// The request for the player's video chain of a codec kind: its decoder, then
// a scaler that keeps the decoded size in planar YUV 4:2:0 (the MxPEG
// decoder's pictures go out as they come).
rodex::ChainRequest VideoChainRequest(int kind, rodex::FilterCallback callback, void* userData,
                                      SysUtils::IAllocator* allocator);
// That chain's first filter, which owns the rest and goes to the caller; null
// for a kind without decoder or when a filter cannot be made.
rodex::BaseFilter* CreateVideoDecodeChain(int kind, rodex::FilterCallback callback, void* userData,
                                          SysUtils::IAllocator* allocator);
// Height in the low 32 bits, width in the high 32 bits; 0 when no size is found.
uint64_t ProbePictureSize(uint32_t fourCC, const uint8_t* data, uint32_t length);
bool IsSplitFourCC(uint32_t fourCC);
