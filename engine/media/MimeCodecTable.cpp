/*
 * Packs a MIME type into a media code and finds the decoder filter type for a video code, both
 * through the codec table.
 */
#include "engine/media/MimeCodecTable.h"

#include <cstring>

#include "engine/media/CodecTable.h"

namespace rodex {
namespace {

constexpr const char kAacFamily[] = "audio/x-aac";

}  // namespace

uint64_t GetCodecByMime(const char* mimeType) {
  if (!mimeType) return 0;
  const CodecDescriptor* row = findCodecByMime(mimeType);
  if (row) return makeMediaCode(row->kind, row->id);
  // Reached only without an exact row: "audio/x-aac;x" then gives audio codec 58.
  if (std::strstr(mimeType, kAacFamily)) return makeMediaCode(MEDIA_KIND_AUDIO, AUDIO_CODEC_AAC_GENERIC);
  return 0;
}

int32_t decoderFilterTypeFor(uint64_t mediaCode) {
  if (mediaKindOf(mediaCode) != MEDIA_KIND_VIDEO) return -1;
  const CodecDescriptor* row = findCodec(mediaCode);
  return row ? static_cast<int32_t>(row->decoder) : -1;
}

}  // namespace rodex
