/*
 * Holds the constant table of codecs and answers lookups by media code, MIME type, recorder frame
 * type, format code and four-character code. The audio and video helpers build their rows at
 * compile time and fill the fields the other media kind uses with zero or null. The MIME lookup
 * goes through a map built on first use; the others scan the rows in order, so the first match
 * wins. A lookup returns null or a pointer into the table, which stays valid while the program
 * runs and must not be freed.
 */
#include "engine/media/CodecTable.h"

#include <cstring>
#include <map>
#include <string>

#include "engine/media/AudioFormat.h"

namespace rodex {
namespace {

// Packs four characters with the first in the lowest byte: "H264" is 0x48, 0x32, 0x36, 0x34 and
// gives 0x34363248. The reference to an array of five takes exactly four characters and the
// terminator, so a literal of another length does not compile. Each character passes through
// uint8_t first, since a negative char would otherwise set the higher bytes as well.
constexpr uint32_t fourCC(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24);
}

// Audio rows share one decoder filter and have no display name or four-character codes, so
// codecDisplayName answers "Unknown" for them and findCodecByFourCC does not return them. The
// initialiser is positional and must follow the field order of CodecDescriptor. An empty
// `decoding` leaves sampleRate 0, which hides the row from findCodecByFormat but not from the
// other lookups: 0x3101 finds row 46 as a frame type and nothing as a format code.
constexpr CodecDescriptor audio(uint32_t id, const char* mime, uint16_t frameType, uint32_t formatCode,
                                AudioDecoding decoding) {
  return {MEDIA_KIND_AUDIO, id, mime, frameType, formatCode, decoding, FILTER_AUDIO_DECODER, nullptr, {}, false};
}

// The frame type, format code and audio part stay zero, which keeps video rows out of the lookups
// by frame type and by format. A codec with a single four-character code passes 0 as the second,
// and findCodecByFourCC turns 0 away before it could match that empty slot.
constexpr CodecDescriptor video(VideoCodecId id, const char* mime, FilterType decoder, const char* name,
                                uint32_t firstFourCC, uint32_t secondFourCC, bool picturesFinal) {
  return {MEDIA_KIND_VIDEO, id, mime, 0, 0, {}, decoder, name, {firstFourCC, secondFourCC}, picturesFinal};
}

// Audio rows run by codec id (5 to 84). A raw decoder kind (2, 4, 16) names a
// format no decoder class takes; a row without a MIME type is met only as a
// recorder frame type or a codec id.
constexpr CodecDescriptor kRows[] = {
    video(VIDEO_CODEC_MJPEG, "image/jpeg", FILTER_MJPEG_DECODER, "MJPEG", fourCC("ROMJ"), 0, false),
    video(VIDEO_CODEC_MPEG4, "video/x-mpeg4", FILTER_MPEG4_DECODER, "MPEG4", fourCC("ROM4"), fourCC("M4RP"), false),
    video(VIDEO_CODEC_H264, "video/x-h264", FILTER_H264_DECODER, "H264", fourCC("H264"), 0, false),
    // The MxPEG decoder hands out finished pictures.
    video(VIDEO_CODEC_MXPEG, "video/x-mxpeg", FILTER_MXPEG_DECODER, "MxPEG", fourCC("MXPG"), 0, true),
    // Metadata and configuration parts pass through unchanged.
    {MEDIA_KIND_DATA, 0, "application/octet-stream", 0, 0, {}, FILTER_BYPASS, nullptr, {}, false},
    audio(5, "audio/x-g711-mulaw", 0x4000, 0x4000, {AUDIO_KIND_G711, 8000, 1, 16, {{"Type", 1}}}),
    audio(6, "audio/x-g711-alaw", 0x4003, 0x4003, {AUDIO_KIND_G711, 8000, 1, 16, {{"Type", 0}}}),
    audio(7, "audio/x-g711-mulaw-loud", 0x4008, 0x4006, {AUDIO_KIND_G711, 8000, 2, 16, {{"Type", 1}}}),
    audio(8, "audio/x-g711-alaw-loud", 0x4007, 0x4007,
          {AUDIO_KIND_G711, 8000, 1, 16, {{"Type", 0}, {"OutputScale", 8}}}),
    audio(9, nullptr, 0x0000, 0x4008, {AUDIO_KIND_G711, 8000, 1, 16, {{"Type", 1}, {"OutputScale", 8}}}),
    audio(10, nullptr, 0x4009, 0x4009, {AUDIO_KIND_G721_NIBBLE, 8000, 1, 16, {}}),
    audio(11, "audio/x-g7221-24k", 0x4004, 0x4004,
          {AUDIO_KIND_G7221, 16000, 1, 16, {{"bitrate", 24000}, {"bandwidth", 7000}}}),
    audio(12, "audio/x-g7221-32k", 0x4005, 0x4005,
          {AUDIO_KIND_G7221, 16000, 1, 16, {{"bitrate", 32000}, {"bandwidth", 7000}}}),
    audio(13, "audio/x-pcm-8k", 0x1001, 0x1001, {AUDIO_KIND_PCM, 8000, 1, 16, {}}),
    audio(14, "audio/x-pcm-8k-rev", 0x0000, 0x1F01, {}),
    audio(15, "audio/x-msadpcm", 0x0000, 0x1005, {4, 8000, 2, 16, {}}),
    audio(16, "audio/x-g726-16", 0x1006, 0x1006, {AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 16}, {"BigEndian", 1}}}),
    audio(17, "audio/x-g726-16-l", 0x1007, 0x1007, {AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 16}, {"BigEndian", 0}}}),
    audio(18, "audio/x-g726-24", 0x1002, 0x1002, {AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 24}, {"BigEndian", 0}}}),
    audio(19, "audio/x-g726-24-b", 0x1008, 0x1008, {AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 24}, {"BigEndian", 1}}}),
    audio(20, "audio/x-g726-32", 0x1003, 0x1003, {AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 32}, {"BigEndian", 1}}}),
    audio(21, "audio/x-g726-32-rev", 0x0000, 0x0000, {}),
    audio(22, "audio/x-g726-16-rs2", 0x1010, 0x1010,
          {AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 16}, {"BigEndian", 1}, {"SetWavOutShift", 2}}}),
    audio(23, "audio/x-g726-24-rs3", 0x1011, 0x1011,
          {AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 24}, {"BigEndian", 1}, {"SetWavOutShift", 3}}}),
    audio(24, "audio/x-g726-32-l", 0x1009, 0x1009, {AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 32}, {"BigEndian", 0}}}),
    audio(25, "audio/x-g726-32-rs2", 0x1012, 0x1012,
          {AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 32}, {"BigEndian", 1}, {"SetWavOutShift", 2}}}),
    audio(26, "audio/x-g726-40-l", 0x100B, 0x100B, {AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 40}, {"BigEndian", 0}}}),
    audio(27, "audio/x-g726-40", 0x100A, 0x100A, {AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 40}, {"BigEndian", 1}}}),
    audio(28, "audio/x-g726-40-rs2", 0x1013, 0x1013,
          {AUDIO_KIND_G726, 8000, 1, 16, {{"Bitrate", 40}, {"BigEndian", 1}, {"SetWavOutShift", 2}}}),
    audio(29, nullptr, 0x1005, 0x0000, {}),
    audio(30, "audio/x-adpcm-2205", 0x3000, 0x3000, {2, 22050, 1, 16, {}}),
    audio(31, "audio/x-adpcm-probe", 0x3002, 0x3002, {AUDIO_KIND_IMA_ADPCM, 8000, 2, 16, {}}),
    audio(32, "audio/x-adpcm-hunt", 0x3003, 0x3003, {AUDIO_KIND_IMA_ADPCM, 16000, 2, 16, {}}),
    audio(33, nullptr, 0x3004, 0x3004, {AUDIO_KIND_IMA_ADPCM, 8000, 2, 16, {}}),
    audio(34, "audio/x-adpcm-8k-8bit", 0x3100, 0x3100, {2, 8000, 1, 8, {}}),
    audio(35, "audio/x-pcm-8k-08-1ch", 0x3005, 0x3005, {AUDIO_KIND_PCM, 8000, 1, 8, {}}),
    audio(36, "audio/x-pcm-8k-16-1ch", 0x100D, 0x100D, {AUDIO_KIND_PCM, 8000, 1, 16, {{"swapbyte", 1}}}),
    audio(37, "audio/x-pcm-11950-16-1ch", 0xA017, 0xA017, {AUDIO_KIND_PCM, 11950, 1, 16, {}}),
    audio(38, "audio/x-pcm-12k-08-1ch", 0xA010, 0xA010, {AUDIO_KIND_PCM, 12000, 1, 8, {}}),
    audio(39, "audio/x-pcm-12k-16-1ch", 0xA011, 0xA011, {AUDIO_KIND_PCM, 12000, 1, 16, {{"swapbyte", 1}}}),
    audio(40, "audio/x-pcm-16k-16-1ch", 0xA016, 0xA016, {AUDIO_KIND_PCM, 16000, 1, 16, {{"swapbyte", 1}}}),
    audio(41, "audio/x-pcm-24k-08-1ch", 0xA012, 0xA012, {AUDIO_KIND_PCM, 24000, 1, 8, {}}),
    audio(42, "audio/x-pcm-24k-16-1ch", 0xA013, 0xA013, {AUDIO_KIND_PCM, 24000, 1, 16, {{"swapbyte", 1}}}),
    audio(43, "audio/x-pcm-48k-08-1ch", 0xA014, 0xA014, {AUDIO_KIND_PCM, 48000, 1, 8, {}}),
    audio(44, "audio/x-pcm-48k-16-1ch", 0xA015, 0xA015, {AUDIO_KIND_PCM, 48000, 1, 16, {{"swapbyte", 1}}}),
    audio(45, "audio/x-pcm-11025-16-1ch", 0xA01A, 0xA01A, {AUDIO_KIND_PCM, 11025, 1, 16, {}}),
    audio(46, "audio/x-adpcm-8k-8bit-sub", 0x3101, 0x3101, {}),
    audio(47, "audio/x-adpcm-8k-16-1ch", 0xA018, 0xA018, {AUDIO_KIND_IMA_ADPCM, 8000, 1, 16, {}}),
    audio(48, "audio/x-adpcm-16k-16-1ch", 0xA019, 0xA019, {AUDIO_KIND_PCM, 16000, 1, 16, {}}),
    audio(49, "audio/x-adpcm-2205-sub", 0x3001, 0x3001, {}),
    audio(50, "audio/x-gamr-4750", 0x5000, 0x5000, {AUDIO_KIND_AMR, 8000, 1, 16, {{"bitrate", 4750}}}),
    audio(51, "audio/x-gamr-5150", 0x5001, 0x5001, {AUDIO_KIND_AMR, 8000, 1, 16, {{"bitrate", 5150}}}),
    audio(52, "audio/x-gamr-5900", 0x5002, 0x5002, {AUDIO_KIND_AMR, 8000, 1, 16, {{"bitrate", 5900}}}),
    audio(53, "audio/x-gamr-6700", 0x5003, 0x5003, {AUDIO_KIND_AMR, 8000, 1, 16, {{"bitrate", 6700}}}),
    audio(54, "audio/x-gamr-7400", 0x5004, 0x5004, {AUDIO_KIND_AMR, 8000, 1, 16, {{"bitrate", 7400}}}),
    audio(55, "audio/x-gamr-7950", 0x5005, 0x5005, {AUDIO_KIND_AMR, 8000, 1, 16, {{"bitrate", 7950}}}),
    audio(56, "audio/x-gamr-10200", 0x5006, 0x5006, {AUDIO_KIND_AMR, 8000, 1, 16, {{"bitrate", 10200}}}),
    audio(57, "audio/x-gamr-12200", 0x5007, 0x5007, {AUDIO_KIND_AMR, 8000, 1, 16, {{"bitrate", 12200}}}),
    audio(58, nullptr, 0x1004, 0x1004, {AUDIO_KIND_AAC, 16000, 1, 16, {}}),
    audio(59, "audio/x-aac-44100-2ch", 0x2007, 0x2007, {AUDIO_KIND_AAC, 44100, 2, 16, {}}),
    audio(60, "audio/x-aac-8k", 0x2008, 0x2008, {AUDIO_KIND_AAC, 8000, 1, 16, {}}),
    audio(61, "audio/x-aac-6k", 0x2009, 0x2009, {AUDIO_KIND_AAC, 6000, 1, 16, {}}),
    audio(62, "audio/x-aac-4k", 0x200A, 0x200A, {AUDIO_KIND_AAC, 4000, 1, 16, {}}),
    audio(63, "audio/x-aac-3k", 0x200B, 0x200B, {AUDIO_KIND_AAC, 3000, 1, 16, {}}),
    audio(64, "audio/x-aac-2k", 0x200C, 0x200C, {AUDIO_KIND_AAC, 2000, 1, 16, {}}),
    audio(65, "audio/x-aac-1k", 0x200D, 0x200D, {AUDIO_KIND_AAC, 1000, 1, 16, {}}),
    audio(66, "audio/x-aac-32k-2ch", 0x200E, 0x200E, {AUDIO_KIND_AAC, 32000, 2, 16, {}}),
    audio(67, "audio/x-aac-48k-2ch", 0x200F, 0x200F, {AUDIO_KIND_AAC, 48000, 2, 16, {}}),
    audio(68, "audio/x-aac-24k-1ch", 0x2010, 0x2010, {AUDIO_KIND_AAC, 24000, 1, 16, {}}),
    audio(69, "audio/x-aac-8k-1ch", 0x2011, 0x2011, {AUDIO_KIND_AAC, 8000, 1, 16, {}}),
    audio(70, "audio/x-aac-16k-1ch", 0x2012, 0x2012, {AUDIO_KIND_AAC, 16000, 1, 16, {}}),
    audio(71, "audio/x-aac-32k-1ch", 0x2013, 0x2013, {AUDIO_KIND_AAC, 32000, 1, 16, {}}),
    audio(72, "audio/x-aac-40k-1ch", 0x2014, 0x2014, {AUDIO_KIND_AAC, 40000, 1, 16, {}}),
    audio(73, "audio/x-aac-48k-1ch", 0x2015, 0x2015, {AUDIO_KIND_AAC, 48000, 1, 16, {}}),
    audio(74, "audio/x-aac-56k-1ch", 0x2016, 0x2016, {AUDIO_KIND_AAC, 56000, 1, 16, {}}),
    audio(75, "audio/x-aac-64k-1ch", 0x2017, 0x2017, {AUDIO_KIND_AAC, 64000, 1, 16, {}}),
    audio(76, "audio/x-aac-72k-1ch", 0x2018, 0x2018, {AUDIO_KIND_AAC, 72000, 1, 16, {}}),
    audio(77, "audio/x-aac-80k-1ch", 0x2019, 0x2019, {AUDIO_KIND_AAC, 80000, 1, 16, {}}),
    audio(78, "audio/x-aac-88k-1ch", 0x201A, 0x201A, {AUDIO_KIND_AAC, 88000, 1, 16, {}}),
    audio(79, "audio/x-aac-96k-1ch", 0x201B, 0x201B, {AUDIO_KIND_AAC, 96000, 1, 16, {}}),
    audio(80, nullptr, 0x100C, 0x100C, {AUDIO_KIND_GSM0610, 8000, 1, 16, {}}),
    audio(81, nullptr, 0x0008, 0x0008, {2, 16000, 1, 16, {}}),
    audio(82, nullptr, 0x0009, 0x0009, {16, 16000, 1, 16, {}}),
    audio(83, nullptr, 0x0000, 0x1005, {4, 8000, 2, 16, {}}),
    audio(84, nullptr, 0x4006, 0x4006, {AUDIO_KIND_G711, 8000, 2, 16, {{"Type", 1}}}),

};

constexpr char kUnknownName[] = "Unknown";

using MimeMap = std::map<std::string, const CodecDescriptor*>;

// Filled once on first use; C++ guarantees that concurrent first callers wait
// for the one initialisation, and the map is never changed afterwards.
const MimeMap& mimeMap() {
  // Never destroyed: the library's threads may still read it while the
  // program exits.
  static const MimeMap& map = *new MimeMap([] {
    // The values point into kRows, so only the MIME texts are copied, and a row has the same
    // address whichever lookup finds it.
    MimeMap m;
    for (const CodecDescriptor& row : kRows) {
      // A null MIME type must be skipped because a std::string cannot be built from it; findCodec
      // still reaches such a row. emplace leaves an existing entry alone, so if two rows shared a
      // MIME type the earlier one would win, as in firstRow.
      if (row.mimeType) m.emplace(row.mimeType, &row);
    }
    return m;
  }());
  return map;
}

// Row order settles codes that occur twice, so moving rows can change results. Format code 0x1005
// stands in the rows with ids 15 and 83, and 15 is returned; 0x4006 stands in 7 and 84, and 7 is
// returned.
template <class Match>
const CodecDescriptor* firstRow(Match match) {
  for (const CodecDescriptor& row : kRows) {
    if (match(row)) return &row;
  }
  return nullptr;
}

}  // namespace

// Both parts of the media code must match, because an id identifies a codec only within its kind:
// the data row has id 0 and answers to no audio or video code.
const CodecDescriptor* findCodec(uint64_t mediaCode) {
  const uint32_t kind = mediaKindOf(mediaCode);
  const uint32_t id = codecIdOf(mediaCode);
  return firstRow([&](const CodecDescriptor& row) { return row.kind == kind && row.id == id; });
}

const CodecDescriptor* findCodecByMime(const char* mimeType) {
  // This has to come before the map search, which builds a std::string from the argument.
  if (!mimeType) return nullptr;
  const MimeMap& map = mimeMap();
  const auto it = map.find(mimeType);
  return it == map.end() ? nullptr : it->second;
}

// Zero marks a row without a frame type, and the first row of the table, MJPEG, carries it, so
// without the early return 0 would find a video row. Frame types and format codes must not be
// interchanged: frame type 0x4008 finds row 7, whose format code is 0x4006, while format code
// 0x4008 finds row 9.
const CodecDescriptor* findCodecByFrameType(uint16_t frameType) {
  if (frameType == 0) return nullptr;
  return firstRow([&](const CodecDescriptor& row) { return row.frameType == frameType; });
}

// Only rows with PCM information count, so a row returned here has a nonzero sample rate; 0x1F01
// stands in row 14 without any and gives null. The decoder kind is not checked: 0x3000 gives row
// 30, whose kind is the raw 2, so a caller must still expect a kind that no decoder class takes.
const CodecDescriptor* findCodecByFormat(uint32_t formatCode) {
  if (formatCode == 0) return nullptr;
  return firstRow(
      [&](const CodecDescriptor& row) { return row.formatCode == formatCode && row.audio.sampleRate != 0; });
}

// Either slot may match: the codes of "ROM4" and "M4RP" lead to the same MPEG4 row. Zero fills the
// unused slots, so without the early return it would find the MJPEG row.
const CodecDescriptor* findCodecByFourCC(uint32_t code) {
  if (code == 0) return nullptr;
  return firstRow([&](const CodecDescriptor& row) { return row.fourCCs[0] == code || row.fourCCs[1] == code; });
}

// A null type, a type outside the table and a row without a display name, such as an audio row,
// share the same fallback, so the result is never null. The text has static storage and must not
// be freed.
const char* codecDisplayName(const char* mimeType) {
  const CodecDescriptor* row = findCodecByMime(mimeType);
  return row && row->displayName ? row->displayName : kUnknownName;
}

// `count` may be null. The result points to the first of that many contiguous rows, including
// those without a MIME type.
const CodecDescriptor* codecRows(size_t* count) {
  if (count) *count = sizeof kRows / sizeof kRows[0];
  return kRows;
}

// Counts the distinct MIME types, not the rows: rows without one are missing from the map, so this
// is smaller than the count from codecRows. The first call builds the map if no lookup has done so
// yet.
size_t mimeTableSize() { return mimeMap().size(); }

}  // namespace rodex
