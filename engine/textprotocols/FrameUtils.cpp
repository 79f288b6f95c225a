/*
 * Cuts a frame payload into its sub-frames, maps stream tags to codec kinds and decoder chains,
 * and reads the picture size out of coded data. Both split functions share WalkSubFrames, which
 * does the bounds checks; one copies each piece into an allocated block, the other points into the
 * payload. The codec functions hand their lookups to the media layer's tables.
 */
#include "engine/textprotocols/FrameUtils.h"

#include <climits>
#include <cstring>
#include <memory>

#include "engine/media/CodecTable.h"
#include "engine/media/HeaderProbes.h"
#include "engine/media/MimeCodecTable.h"
#include "sysutils/ExtBufMgr.h"

namespace {

const uint32_t kSubFramePadding = 64;

// Calls `visit(header, data)` for each complete sub-frame.
template <typename Visit>
void WalkSubFrames(const uint8_t* payload, int length, Visit visit) {
  if (!payload || length <= 0) return;
  uint64_t remaining = static_cast<uint64_t>(length);
  const uint8_t* p = payload;
  while (remaining >= kSubFrameHeaderBytes) {
    ROSPSubFrameHeader header = ROSPSubFrameHeader::Parse(p);
    // Subtracting on this side cannot wrap, because the loop condition guarantees a whole header.
    // With 100 bytes left, a length of 90 exceeds 88 and ends the walk; a length of 0 is accepted
    // and still moves on by 12.
    if (static_cast<uint64_t>(header.length) > remaining - kSubFrameHeaderBytes) break;
    if (!visit(header, p)) break;
    p += kSubFrameHeaderBytes + header.length;
    remaining -= kSubFrameHeaderBytes + static_cast<uint64_t>(header.length);
  }
}

}  // namespace

bool IsSplitFourCC(uint32_t fourCC) {
  return fourCC == kFourCCH264 || fourCC == kFourCCROM4 || fourCC == kFourCCROMJ || fourCC == kFourCCM4RP;
}

std::vector<uint8_t*> SplitSubFrames(uint32_t fourCC, const uint8_t* payload, int length,
                                     std::vector<ROSPSubFrameHeader>* headers) {
  std::vector<uint8_t*> blocks;
  // Other tags, kFourCCMXPG among them, give an empty result.
  if (!IsSplitFourCC(fourCC)) return blocks;
  SysUtils::ExtBufMgrAllocator& allocator = SysUtils::ExtBufMgrAllocator::instance();
  WalkSubFrames(payload, length, [&](const ROSPSubFrameHeader& header, const uint8_t* at) {
    // The walk keeps the length below INT_MAX, so adding the padding cannot overflow 32 bits.
    uint8_t* block = static_cast<uint8_t*>(allocator.alloc(header.length + kSubFramePadding));
    // Ends the walk but keeps the blocks made so far, which the caller still has to free. The
    // header is stored only after this test, so each block gets its header.
    if (!block) return false;
    memset(block, 0, header.length + kSubFramePadding);
    memcpy(block, at + kSubFrameHeaderBytes, header.length);
    // Appends without clearing, unlike SplitSubFramesInPlace; pass an empty vector if indexes are
    // to match the blocks.
    if (headers) headers->push_back(header);
    blocks.push_back(block);
    return true;
  });
  return blocks;
}

void FreeSubFrames(std::vector<uint8_t*>& blocks) {
  SysUtils::ExtBufMgrAllocator& allocator = SysUtils::ExtBufMgrAllocator::instance();
  for (uint8_t* block : blocks) allocator.free(block);
  // Emptying the vector keeps a second call from freeing the same blocks again.
  blocks.clear();
}

void SplitSubFramesInPlace(uint32_t fourCC, const uint8_t* payload, int length, std::vector<const uint8_t*>* data,
                           std::vector<ROSPSubFrameHeader>* headers) {
  // Cleared before the tag test, so a tag that is not split leaves both empty. Neither pointer may
  // be null.
  data->clear();
  headers->clear();
  if (!IsSplitFourCC(fourCC)) return;
  WalkSubFrames(payload, length, [&](const ROSPSubFrameHeader& header, const uint8_t* at) {
    headers->push_back(header);
    data->push_back(at + kSubFrameHeaderBytes);
    return true;
  });
}

// Codec kinds are the media layer's video codec ids.
static_assert(kCodecKindMjpeg == int{rodex::VIDEO_CODEC_MJPEG} && kCodecKindMpeg4 == int{rodex::VIDEO_CODEC_MPEG4} &&
                  kCodecKindH264 == int{rodex::VIDEO_CODEC_H264} && kCodecKindMxpeg == int{rodex::VIDEO_CODEC_MXPEG},
              "codec kinds follow the codec table");

int FourCCToCodecKind(uint32_t fourCC) {
  const rodex::CodecDescriptor* row = rodex::findCodecByFourCC(fourCC);
  return row ? static_cast<int>(row->id) : kCodecKindNone;
}

bool CodecKindToDecoderFilter(int kind, uint32_t* filterType) {
  const int32_t type = rodex::decoderFilterTypeFor(rodex::makeMediaCode(rodex::MEDIA_KIND_VIDEO, kind));
  // *filterType is not written in this case.
  if (type < 0) return false;
  *filterType = static_cast<uint32_t>(type);
  return true;
}

rodex::ChainRequest VideoChainRequest(int kind, rodex::FilterCallback callback, void* userData,
                                      SysUtils::IAllocator* allocator) {
  return rodex::ChainRequest(rodex::makeMediaCode(rodex::MEDIA_KIND_VIDEO, static_cast<uint32_t>(kind)),
                             rodex::ChainOutput::kDecodedPictures, callback, userData, allocator);
}

rodex::BaseFilter* CreateVideoDecodeChain(int kind, rodex::FilterCallback callback, void* userData,
                                          SysUtils::IAllocator* allocator) {
  return rodex::BuildFilters(VideoChainRequest(kind, callback, userData, allocator));
}

uint64_t ProbePictureSize(uint32_t fourCC, const uint8_t* data, uint32_t length) {
  if (!data || length == 0) return 0;
  // The probes take an int length, so larger data is examined only up to INT_MAX bytes.
  const int n = length > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
  int width = 0, height = 0;
  int found = Streaming::PROBE_NOT_FOUND;
  switch (fourCC) {
    case kFourCCH264:
      found = Streaming::GetH264SpsResolution(data, n, &width, &height);
      break;
    case kFourCCROM4:
    case kFourCCM4RP:
      found = Streaming::GetMpeg4VolResolution(data, n, &width, &height);
      break;
    case kFourCCROMJ:
      found = Streaming::GetJpegSofResolution(data, n, &width, &height);
      break;
    default:
      break;
  }
  if (found == Streaming::PROBE_NOT_FOUND || width <= 0 || height <= 0) return 0;
  // 1920 x 1080 gives 0x0000078000000438. Both sides are positive here, so a found size is never
  // 0.
  return static_cast<uint64_t>(static_cast<uint32_t>(height)) |
         (static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32);
}
