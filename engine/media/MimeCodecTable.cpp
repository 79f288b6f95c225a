#include "engine/media/MimeCodecTable.h"

#include <cstring>
#include <map>
#include <string>

#include "engine/media/BaseFilter.h"

namespace rodex {
namespace {

struct MimeRow {
  const char* mimeType;
  MediaKind kind;
  uint32_t codec;
};

// One row per MIME type the servers send, in the order the table is filled.
// Audio codec ids 9, 10, 29 and 33 have no MIME type.
constexpr MimeRow kMimeRows[] = {
    {"audio/x-g711-mulaw", MEDIA_KIND_AUDIO, 5},
    {"audio/x-g711-alaw", MEDIA_KIND_AUDIO, 6},
    {"audio/x-g711-mulaw-loud", MEDIA_KIND_AUDIO, 7},
    {"audio/x-g711-alaw-loud", MEDIA_KIND_AUDIO, 8},
    {"audio/x-g7221-24k", MEDIA_KIND_AUDIO, 11},
    {"audio/x-g7221-32k", MEDIA_KIND_AUDIO, 12},
    {"audio/x-pcm-8k", MEDIA_KIND_AUDIO, 13},
    {"audio/x-pcm-8k-rev", MEDIA_KIND_AUDIO, 14},
    {"audio/x-msadpcm", MEDIA_KIND_AUDIO, 15},
    {"audio/x-g726-16", MEDIA_KIND_AUDIO, 16},
    {"audio/x-g726-16-l", MEDIA_KIND_AUDIO, 17},
    {"audio/x-g726-24", MEDIA_KIND_AUDIO, 18},
    {"audio/x-g726-24-b", MEDIA_KIND_AUDIO, 19},
    {"audio/x-g726-32", MEDIA_KIND_AUDIO, 20},
    {"audio/x-g726-32-rev", MEDIA_KIND_AUDIO, 21},
    {"audio/x-g726-16-rs2", MEDIA_KIND_AUDIO, 22},
    {"audio/x-g726-24-rs3", MEDIA_KIND_AUDIO, 23},
    {"audio/x-g726-32-l", MEDIA_KIND_AUDIO, 24},
    {"audio/x-g726-32-rs2", MEDIA_KIND_AUDIO, 25},
    {"audio/x-g726-40-l", MEDIA_KIND_AUDIO, 26},
    {"audio/x-g726-40", MEDIA_KIND_AUDIO, 27},
    {"audio/x-g726-40-rs2", MEDIA_KIND_AUDIO, 28},
    {"audio/x-adpcm-2205", MEDIA_KIND_AUDIO, 30},
    {"audio/x-adpcm-probe", MEDIA_KIND_AUDIO, 31},
    {"audio/x-adpcm-hunt", MEDIA_KIND_AUDIO, 32},
    {"audio/x-adpcm-8k-8bit", MEDIA_KIND_AUDIO, 34},
    {"audio/x-pcm-8k-08-1ch", MEDIA_KIND_AUDIO, 35},
    {"audio/x-pcm-8k-16-1ch", MEDIA_KIND_AUDIO, 36},
    {"audio/x-pcm-11950-16-1ch", MEDIA_KIND_AUDIO, 37},
    {"audio/x-pcm-12k-08-1ch", MEDIA_KIND_AUDIO, 38},
    {"audio/x-pcm-12k-16-1ch", MEDIA_KIND_AUDIO, 39},
    {"audio/x-pcm-16k-16-1ch", MEDIA_KIND_AUDIO, 40},
    {"audio/x-pcm-24k-08-1ch", MEDIA_KIND_AUDIO, 41},
    {"audio/x-pcm-24k-16-1ch", MEDIA_KIND_AUDIO, 42},
    {"audio/x-pcm-48k-08-1ch", MEDIA_KIND_AUDIO, 43},
    {"audio/x-pcm-48k-16-1ch", MEDIA_KIND_AUDIO, 44},
    {"audio/x-pcm-11025-16-1ch", MEDIA_KIND_AUDIO, 45},
    {"audio/x-adpcm-8k-8bit-sub", MEDIA_KIND_AUDIO, 46},
    {"audio/x-adpcm-8k-16-1ch", MEDIA_KIND_AUDIO, 47},
    {"audio/x-adpcm-16k-16-1ch", MEDIA_KIND_AUDIO, 48},
    {"audio/x-adpcm-2205-sub", MEDIA_KIND_AUDIO, 49},
    {"audio/x-gamr-4750", MEDIA_KIND_AUDIO, 50},
    {"audio/x-gamr-5150", MEDIA_KIND_AUDIO, 51},
    {"audio/x-gamr-5900", MEDIA_KIND_AUDIO, 52},
    {"audio/x-gamr-6700", MEDIA_KIND_AUDIO, 53},
    {"audio/x-gamr-7400", MEDIA_KIND_AUDIO, 54},
    {"audio/x-gamr-7950", MEDIA_KIND_AUDIO, 55},
    {"audio/x-gamr-10200", MEDIA_KIND_AUDIO, 56},
    {"audio/x-gamr-12200", MEDIA_KIND_AUDIO, 57},
    {"audio/x-aac-44100-2ch", MEDIA_KIND_AUDIO, 59},
    {"audio/x-aac-8k", MEDIA_KIND_AUDIO, 60},
    {"audio/x-aac-6k", MEDIA_KIND_AUDIO, 61},
    {"audio/x-aac-4k", MEDIA_KIND_AUDIO, 62},
    {"audio/x-aac-3k", MEDIA_KIND_AUDIO, 63},
    {"audio/x-aac-2k", MEDIA_KIND_AUDIO, 64},
    {"audio/x-aac-1k", MEDIA_KIND_AUDIO, 65},
    {"audio/x-aac-32k-2ch", MEDIA_KIND_AUDIO, 66},
    {"audio/x-aac-48k-2ch", MEDIA_KIND_AUDIO, 67},
    {"audio/x-aac-24k-1ch", MEDIA_KIND_AUDIO, 68},
    {"audio/x-aac-8k-1ch", MEDIA_KIND_AUDIO, 69},
    {"audio/x-aac-16k-1ch", MEDIA_KIND_AUDIO, 70},
    {"audio/x-aac-32k-1ch", MEDIA_KIND_AUDIO, 71},
    {"audio/x-aac-40k-1ch", MEDIA_KIND_AUDIO, 72},
    {"audio/x-aac-48k-1ch", MEDIA_KIND_AUDIO, 73},
    {"audio/x-aac-56k-1ch", MEDIA_KIND_AUDIO, 74},
    {"audio/x-aac-64k-1ch", MEDIA_KIND_AUDIO, 75},
    {"audio/x-aac-72k-1ch", MEDIA_KIND_AUDIO, 76},
    {"audio/x-aac-80k-1ch", MEDIA_KIND_AUDIO, 77},
    {"audio/x-aac-88k-1ch", MEDIA_KIND_AUDIO, 78},
    {"audio/x-aac-96k-1ch", MEDIA_KIND_AUDIO, 79},
    {"video/x-mpeg4", MEDIA_KIND_VIDEO, VIDEO_CODEC_MPEG4},
    {"video/x-h264", MEDIA_KIND_VIDEO, VIDEO_CODEC_H264},
    {"video/x-mxpeg", MEDIA_KIND_VIDEO, VIDEO_CODEC_MXPEG},
    {"image/jpeg", MEDIA_KIND_VIDEO, VIDEO_CODEC_MJPEG},
    {"application/octet-stream", MEDIA_KIND_DATA, 0},
};

struct DecoderRow {
  VideoCodecId codec;
  FilterType decoder;
};

constexpr DecoderRow kDecoderRows[] = {
    {VIDEO_CODEC_MJPEG, FILTER_MJPEG_DECODER},
    {VIDEO_CODEC_MPEG4, FILTER_MPEG4_DECODER},
    {VIDEO_CODEC_H264, FILTER_H264_DECODER},
    {VIDEO_CODEC_MXPEG, FILTER_MXPEG_DECODER},
};

constexpr const char kAacFamily[] = "audio/x-aac";

using MimeMap = std::map<std::string, uint64_t>;

// Filled once on first use; C++ guarantees that concurrent first callers wait
// for the one initialisation, and the map is never changed afterwards.
const MimeMap& mimeMap() {
  static const MimeMap map = [] {
    MimeMap m;
    for (const MimeRow& row : kMimeRows) m.emplace(row.mimeType, makeMediaCode(row.kind, row.codec));
    return m;
  }();
  return map;
}

}  // namespace

uint64_t GetCodecByMime(const char* mimeType) {
  if (!mimeType) return 0;
  const MimeMap& map = mimeMap();
  const auto it = map.find(mimeType);
  if (it != map.end()) return it->second;
  if (std::strstr(mimeType, kAacFamily)) return makeMediaCode(MEDIA_KIND_AUDIO, AUDIO_CODEC_AAC_GENERIC);
  return 0;
}

int32_t decoderFilterTypeFor(uint64_t mediaCode) {
  if (mediaKindOf(mediaCode) != MEDIA_KIND_VIDEO) return -1;
  for (const DecoderRow& row : kDecoderRows) {
    if (row.codec == codecIdOf(mediaCode)) return static_cast<int32_t>(row.decoder);
  }
  return -1;
}

size_t mimeTableSize() { return mimeMap().size(); }

}  // namespace rodex
