// Every codec the client meets, one row each: how the servers name it (MIME
// type, recorder frame type, four-character code), what kind of media it is,
// and what a filter chain needs to decode it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/media/BaseFilter.h"
#include "engine/media/MimeCodecTable.h"

namespace rodex {

// A decoder parameter of an audio row ("Type", "Bitrate", ...).
struct CodecParam {
  const char* name;
  int32_t value;
};

// How an audio codec decodes: the decoder class (AudioCodecKind numbering;
// a kind without a decoder class still carries its PCM format) and the PCM
// format and parameters it opens with. sampleRate 0: no such information.
struct AudioDecoding {
  uint32_t decoderKind;
  uint32_t sampleRate;
  uint32_t channels;
  uint32_t bits;
  CodecParam params[3];
};

struct CodecDescriptor {
  MediaKind kind;
  uint32_t id;           // low word of the media code
  const char* mimeType;  // as the streaming servers send it; null when none does
  // Recorder frame type (audio) that carries this codec; 0 for none.
  uint16_t frameType;
  // Audio format code the decoder family is configured by; 0 for none. It
  // differs from frameType for a few codecs the recorders label unlike the
  // format they decode as.
  uint32_t formatCode;
  AudioDecoding audio;
  // Video: the decoder filter, the name shown to the user, the recorders'
  // four-character codes and whether the decoder's pictures are final (no
  // scaler needed to keep the decoded size and layout).
  FilterType decoder;
  const char* displayName;
  uint32_t fourCCs[2];
  bool picturesFinal;
};

// The row of a media code; null for a code without one.
const CodecDescriptor* findCodec(uint64_t mediaCode);
// The row that names `mimeType` (whole text, case-sensitive); null for none.
const CodecDescriptor* findCodecByMime(const char* mimeType);
// The audio row a recorder frame type stands for; null for none.
const CodecDescriptor* findCodecByFrameType(uint16_t frameType);
// The first audio row decoded as `formatCode`; null for none.
const CodecDescriptor* findCodecByFormat(uint32_t formatCode);
// The video row of a recorder four-character code; null for none.
const CodecDescriptor* findCodecByFourCC(uint32_t fourCC);

// The name shown for a codec MIME type, "Unknown" for any type without one.
const char* codecDisplayName(const char* mimeType);

// All rows, for walks over the table.
const CodecDescriptor* codecRows(size_t* count);

}  // namespace rodex
