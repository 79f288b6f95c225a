// Readers that look into one compressed video frame without decoding it:
// picture sizes from H.264, MPEG-4 Part 2 and JPEG headers, and key-frame
// tests for MPEG-4, H.264 and MxPEG data. None reads outside the buffer.
#pragma once

#include <cstdint>

namespace Streaming {

// Result of the size readers.
enum ProbeResult : int { PROBE_NOT_FOUND = 0, PROBE_FOUND = 1 };

// GetMpeg4VopType results.
enum Mpeg4VopType : int { VOP_NONE = 0, VOP_I = 1, VOP_P = 2, VOP_B = 3, VOP_S = 4 };

// GetH264FrameType / GetMxpegFrameType results.
enum FrameTypeResult : int { FRAME_TYPE_UNKNOWN = 0, FRAME_TYPE_KEY = 1, FRAME_TYPE_OTHER = 2 };

// Largest width or height a probe reports; larger header values are refused
// because callers size picture buffers from them.
constexpr int kMaxProbedDimension = 16384;

// Each returns PROBE_FOUND and writes width and height when the header was
// found and read completely, else PROBE_NOT_FOUND and leaves them unchanged.
int GetH264SpsResolution(const uint8_t* data, int length, int* width, int* height);
int GetMpeg4VolResolution(const uint8_t* data, int length, int* width, int* height);
int GetJpegResolution(const uint8_t* data, int length, int* width, int* height);
// The text-protocol clients know the JPEG reader by this name.
inline int GetJpegSofResolution(const uint8_t* data, int length, int* width, int* height) {
  return GetJpegResolution(data, length, width, height);
}

// Mpeg4VopType of the first video object plane, VOP_NONE when there is none.
int GetMpeg4VopType(const uint8_t* data, int length);
// FRAME_TYPE_KEY, FRAME_TYPE_OTHER, or FRAME_TYPE_UNKNOWN when it cannot tell.
int GetH264FrameType(const uint8_t* data, int length);
// FRAME_TYPE_KEY when the frame carries the key-frame tag, else FRAME_TYPE_OTHER.
int GetMxpegFrameType(const uint8_t* data, int length);

}  // namespace Streaming
