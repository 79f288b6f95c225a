/*
 * Cuts a received payload into its header-prefixed sub-frames, either as padded copies or as
 * pointers into the payload; both ways share one bounds-checked walk. Further functions map a
 * four-character stream code to a codec kind and a codec kind to a decoder filter, and build a
 * decoder with a scaler behind it. The last one reads a picture size out of the coded bytes, with
 * the probe chosen by the same stream code.
 */
#include "engine/textprotocols/live/FrameUtils.h"

#include <climits>
#include <cstring>
#include <memory>

#include "engine/media/HeaderProbes.h"
#include "sysutils/ExtBufMgr.h"

namespace {

const uint32_t kSubFramePadding = 64;

// Calls `visit(header, data)` for each complete sub-frame.
template <typename Visit>
void WalkSubFrames(const uint8_t* payload, int length, Visit visit)
{
    // A negative length has to stop here, because the cast below would turn it into a huge
    // unsigned count.
    if (!payload || length <= 0)
        return;
    uint64_t remaining = static_cast<uint64_t>(length);
    const uint8_t* p = payload;
    while (remaining >= kSubFrameHeaderBytes) {
        ROSPSubFrameHeader header = ROSPSubFrameHeader::Parse(p);
        // The loop condition keeps this subtraction from going below zero. A last sub-frame whose
        // declared length runs past the payload ends the walk, and those before it have already
        // been visited.
        if (static_cast<uint64_t>(header.length) > remaining - kSubFrameHeaderBytes)
            break;
        if (!visit(header, p))
            break;
        p += kSubFrameHeaderBytes + header.length;
        remaining -= kSubFrameHeaderBytes + static_cast<uint64_t>(header.length);
    }
}

}  // namespace

bool IsSplitFourCC(uint32_t fourCC)
{
    return fourCC == kFourCCH264 || fourCC == kFourCCROM4 || fourCC == kFourCCROMJ || fourCC == kFourCCM4RP;
}

// The caller owns the returned blocks and gives them back with FreeSubFrames. Headers are appended
// without clearing, so headers[i] belongs to blocks[i] only if the vector came in empty. A failed
// allocation ends the split and returns the blocks made so far.
std::vector<uint8_t*> SplitSubFrames(uint32_t fourCC, const uint8_t* payload, int length,
                                     std::vector<ROSPSubFrameHeader>* headers)
{
    std::vector<uint8_t*> blocks;
    if (!IsSplitFourCC(fourCC))
        return blocks;
    SysUtils::ExtBufMgrAllocator& allocator = SysUtils::ExtBufMgrAllocator::instance();
    WalkSubFrames(payload, length, [&](const ROSPSubFrameHeader& header, const uint8_t* at) {
        uint8_t* block = static_cast<uint8_t*>(allocator.alloc(header.length + kSubFramePadding));
        if (!block)
            return false;
        // Clearing the whole block leaves 64 zero bytes behind the copied data for a reader that
        // runs past its end.
        memset(block, 0, header.length + kSubFramePadding);
        memcpy(block, at + kSubFrameHeaderBytes, header.length);
        if (headers)
            headers->push_back(header);
        blocks.push_back(block);
        return true;
    });
    return blocks;
}

void FreeSubFrames(std::vector<uint8_t*>& blocks)
{
    SysUtils::ExtBufMgrAllocator& allocator = SysUtils::ExtBufMgrAllocator::instance();
    for (uint8_t* block : blocks)
        allocator.free(block);
    blocks.clear();
}

// The pointers lead into the payload itself, with no padding, so they last only as long as the
// payload does.
void SplitSubFramesInPlace(uint32_t fourCC, const uint8_t* payload, int length, std::vector<const uint8_t*>* data,
                           std::vector<ROSPSubFrameHeader>* headers)
{
    data->clear();
    headers->clear();
    if (!IsSplitFourCC(fourCC))
        return;
    WalkSubFrames(payload, length, [&](const ROSPSubFrameHeader& header, const uint8_t* at) {
        headers->push_back(header);
        data->push_back(at + kSubFrameHeaderBytes);
        return true;
    });
}

int FourCCToCodecKind(uint32_t fourCC)
{
    switch (fourCC) {
    case kFourCCROMJ:
        return kCodecKindMjpeg;
    case kFourCCROM4:
    case kFourCCM4RP:
        return kCodecKindMpeg4;
    case kFourCCH264:
        return kCodecKindH264;
    case kFourCCMXPG:
        return kCodecKindMxpeg;
    default:
        return kCodecKindNone;
    }
}

// On false the output is left unwritten.
bool CodecKindToDecoderFilter(int kind, uint32_t* filterType)
{
    switch (kind) {
    case kCodecKindMjpeg:
        *filterType = rodex::FILTER_MJPEG_DECODER;
        return true;
    case kCodecKindMpeg4:
        *filterType = rodex::FILTER_MPEG4_DECODER;
        return true;
    case kCodecKindH264:
        *filterType = rodex::FILTER_H264_DECODER;
        return true;
    case kCodecKindMxpeg:
        *filterType = rodex::FILTER_MXPEG_DECODER;
        return true;
    default:
        return false;
    }
}

// The caller owns the returned decoder; null means an unknown kind or a filter that could not be
// created.
rodex::BaseFilter* CreateVideoDecodeChain(int kind, rodex::FilterCallback callback, void* userData,
                                          SysUtils::IAllocator* allocator)
{
    uint32_t decoderType;
    if (!CodecKindToDecoderFilter(kind, &decoderType))
        return nullptr;
    std::unique_ptr<rodex::BaseFilter> decoder(rodex::CreateFilter(decoderType, callback, userData, allocator));
    if (!decoder || kind == kCodecKindMxpeg)
        return decoder.release();
    rodex::BaseFilter* scaler = rodex::CreateFilter(rodex::FILTER_SCALER, callback, userData, allocator);
    // The decoder is still held by the unique_ptr here, so this return destroys it.
    if (!scaler)
        return nullptr;
    rodex::ScaleParams keepSize;  // all zero: the decoded size, planar YUV 4:2:0
    scaler->setOption(rodex::OPTION_SCALE_PARAMS, &keepSize);
    decoder->addDownstream(scaler);
    return decoder.release();
}

// Packs the width into the high 32 bits and the height into the low ones: 640x480 gives
// 0x00000280000001E0. Zero means no size was found.
uint64_t ProbePictureSize(uint32_t fourCC, const uint8_t* data, uint32_t length)
{
    if (!data || length == 0)
        return 0;
    // The probes take an int length, so a larger one is cut to INT_MAX rather than turning
    // negative.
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
    if (found == Streaming::PROBE_NOT_FOUND || width <= 0 || height <= 0)
        return 0;
    return static_cast<uint64_t>(static_cast<uint32_t>(height)) | (static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32);
}
