// Media code of a received part, looked up from its MIME type.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rodex {

// High 32 bits of a media code.
enum MediaKind : uint32_t {
  MEDIA_KIND_UNKNOWN = 0,
  MEDIA_KIND_AUDIO = 1,
  MEDIA_KIND_VIDEO = 2,
  MEDIA_KIND_DATA = 3,  // metadata and configuration parts
};

// Low 32 bits of a video media code.
enum VideoCodecId : uint32_t {
  VIDEO_CODEC_MJPEG = 1,
  VIDEO_CODEC_MPEG4 = 2,
  VIDEO_CODEC_H264 = 3,
  VIDEO_CODEC_MXPEG = 4,
};

// Audio codec of every "audio/x-aac..." type without a row of its own.
constexpr uint32_t AUDIO_CODEC_AAC_GENERIC = 58;

// Kind in the high 32 bits, codec id in the low 32 bits; 0 for an unknown
// type. Whole-text, case-sensitive match; any text containing "audio/x-aac"
// that has no row of its own gives (audio, 58). Thread-safe.
uint64_t GetCodecByMime(const char* mimeType);

inline uint32_t mediaKindOf(uint64_t code) { return static_cast<uint32_t>(code >> 32); }
inline uint32_t codecIdOf(uint64_t code) { return static_cast<uint32_t>(code & 0xFFFFFFFFu); }
inline uint64_t makeMediaCode(uint32_t kind, uint32_t codec) { return (static_cast<uint64_t>(kind) << 32) | codec; }

// Filter type (rodex::FilterType) of the decoder for a video media code:
// Motion JPEG, MPEG-4, H.264 and MxPEG; -1 for any other code.
int32_t decoderFilterTypeFor(uint64_t mediaCode);

// Number of MIME types in the table (for checks of the table itself).
size_t mimeTableSize();

}  // namespace rodex
