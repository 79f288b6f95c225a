#include "engine/media/HeaderProbes.h"

#include <cstring>
#include <vector>

#include "engine/media/BitReader.h"
#include "engine/media/InputSource.h"

namespace Streaming {
namespace {

constexpr uint8_t kNalTypeMask = 0x1F;
constexpr uint8_t kNalSps = 7;
constexpr uint8_t kNalSlice = 1;
constexpr uint8_t kNalIdr = 5;
constexpr uint8_t kVopStartCode = 0xB6;
constexpr uint8_t kVolStartFirst = 0x20;
constexpr uint8_t kVolStartLast = 0x2F;
constexpr int kMaxPocCycle = 255;
constexpr char kMxpegKeyTag[] = "M1IMG";
constexpr int kMxpegKeyTagLength = 5;

// JPEG marker codes.
constexpr uint8_t kJpegMarker = 0xFF;
constexpr uint8_t kJpegSoi = 0xD8;
constexpr uint8_t kJpegEoi = 0xD9;
constexpr uint8_t kJpegSos = 0xDA;
constexpr uint8_t kJpegRst0 = 0xD0;
constexpr uint8_t kJpegRst7 = 0xD7;

// Position of the NAL header after the next start code at or after `from`,
// or -1. Both the 4-byte and the 3-byte start code count: encoders use the
// short one inside an access unit (x264 before every slice but the first).
int nextNalHeader(const uint8_t* data, int length, int from) {
  for (int i = from; i + 3 < length; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i + 3;
  }
  return -1;
}

bool dimensionsValid(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w <= kMaxProbedDimension && h <= kMaxProbedDimension;
}

// The SPS payload from `begin` up to the next start code, with the
// emulation-prevention bytes (00 00 03) removed; without that an SPS whose
// fields happen to contain 00 00 gives a wrong size.
std::vector<uint8_t> unescapeNal(const uint8_t* begin, const uint8_t* end) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(end - begin));
  int zeros = 0;
  for (const uint8_t* p = begin; p < end; ++p) {
    if (zeros >= 2 && *p == 0x01) {
      // Next start code: drop the zeros that belong to it.
      while (!out.empty() && out.back() == 0) out.pop_back();
      break;
    }
    if (zeros >= 2 && *p == 0x03) {
      zeros = 0;
      continue;
    }
    zeros = (*p == 0) ? zeros + 1 : 0;
    out.push_back(*p);
  }
  return out;
}

void skipScalingList(BitReader& br, int entries) {
  int last = 8, next = 8;
  for (int j = 0; j < entries; ++j) {
    if (next != 0) {
      // A hostile delta reaches +-2^31: add in 64 bits, then modulo 256
      // (also for negative sums).
      next = static_cast<int>((int64_t{last} + br.ReadSE()) & 0xFF);
      if (next != 0) last = next;
    }
  }
}

// Profiles whose SPS carries chroma_format_idc, bit depths and scaling
// matrices. Beyond the High family (100, 110, 122) encoders send High 4:4:4
// Predictive as 244 (x264 does for 4:4:4 input), not the withdrawn 144. Unless
// these fields are read, every later field, and so the size, is misread.
bool hasChromaFormatFields(uint32_t profile) {
  static constexpr uint32_t kProfiles[] = {100, 110, 122, 144, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
  for (uint32_t p : kProfiles) {
    if (p == profile) return true;
  }
  return false;
}

bool readSps(const uint8_t* payload, int size, int* width, int* height) {
  CMemInputSource src(payload, size);
  BitReader br(&src);
  const uint32_t profile = br.ReadBits(8);
  br.ReadBits(8);  // constraint flags
  br.ReadBits(8);  // level_idc
  br.ReadUE();     // seq_parameter_set_id
  uint32_t chromaFormat = 1;
  if (hasChromaFormatFields(profile)) {
    chromaFormat = br.ReadUE();
    if (chromaFormat == 3) br.ReadBits(1);  // separate_colour_plane_flag
    br.ReadUE();                            // bit_depth_luma_minus8
    br.ReadUE();                            // bit_depth_chroma_minus8
    br.ReadBits(1);                         // qpprime_y_zero_transform_bypass_flag
    if (br.ReadBits(1)) {                   // seq_scaling_matrix_present_flag
      const int lists = chromaFormat == 3 ? 12 : 8;
      for (int i = 0; i < lists; ++i) {
        if (br.ReadBits(1)) skipScalingList(br, i < 6 ? 16 : 64);
      }
    }
  }
  br.ReadUE();  // log2_max_frame_num_minus4
  const uint32_t pocType = br.ReadUE();
  if (pocType == 0) {
    br.ReadUE();  // log2_max_pic_order_cnt_lsb_minus4
  } else if (pocType == 1) {
    br.ReadBits(1);  // delta_pic_order_always_zero_flag
    br.ReadSE();     // offset_for_non_ref_pic
    br.ReadSE();     // offset_for_top_to_bottom_field
    const uint32_t cycle = br.ReadUE();
    if (cycle > kMaxPocCycle) return false;
    for (uint32_t i = 0; i < cycle; ++i) br.ReadSE();
  }
  br.ReadUE();     // max_num_ref_frames
  br.ReadBits(1);  // gaps_in_frame_num_value_allowed_flag
  const int64_t widthMbs = int64_t{br.ReadUE()} + 1;
  const int64_t heightUnits = int64_t{br.ReadUE()} + 1;
  const int64_t frameMbsOnly = br.ReadBits(1);
  if (!frameMbsOnly) br.ReadBits(1);  // mb_adaptive_frame_field_flag
  br.ReadBits(1);                     // direct_8x8_inference_flag
  int64_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
  if (br.ReadBits(1)) {
    cropLeft = br.ReadUE();
    cropRight = br.ReadUE();
    cropTop = br.ReadUE();
    cropBottom = br.ReadUE();
  }
  br.ReadBits(1);  // vui_parameters_present_flag

  int64_t cropX, cropY;
  switch (chromaFormat) {
    case 0:
      cropX = 1;
      cropY = 2 - frameMbsOnly;
      break;
    case 1:
      cropX = 2;
      cropY = 2 * (2 - frameMbsOnly);
      break;
    case 2:
      cropX = 2;
      cropY = 2 - frameMbsOnly;
      break;
    case 3:
      cropX = 1;
      cropY = 2 - frameMbsOnly;
      break;
    default:
      return false;
  }
  const int64_t w = widthMbs * 16 - cropX * (cropLeft + cropRight);
  const int64_t h = heightUnits * 16 * (2 - frameMbsOnly) - cropY * (cropTop + cropBottom);
  if (!dimensionsValid(w, h)) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

int bitsFor(uint32_t value) {
  int bits = 0;
  while (value) {
    ++bits;
    value >>= 1;
  }
  return bits < 1 ? 1 : bits;
}

bool readVol(const uint8_t* data, int size, int* width, int* height) {
  CMemInputSource src(data, size);
  BitReader br(&src);
  br.ReadBits(1);  // random_accessible_vol
  br.ReadBits(8);  // video_object_type_indication
  uint32_t verid = 0;
  if (br.ReadBits(1)) {  // is_object_layer_identifier
    verid = br.ReadBits(4);
    br.ReadBits(3);  // video_object_layer_priority
  }
  if (br.ReadBits(4) == 15) {  // aspect_ratio_info: extended PAR
    br.ReadBits(8);
    br.ReadBits(8);
  }
  if (br.ReadBits(1)) {    // vol_control_parameters
    br.ReadBits(2);        // chroma_format
    br.ReadBits(1);        // low_delay
    if (br.ReadBits(1)) {  // vbv_parameters
      br.ReadBits(15);
      br.ReadMarker();
      br.ReadBits(15);
      br.ReadMarker();
      br.ReadBits(15);
      br.ReadMarker();
      br.ReadBits(3);
      br.ReadBits(11);
      br.ReadMarker();
      br.ReadBits(15);
      br.ReadMarker();
    }
  }
  const uint32_t shape = br.ReadBits(2);
  if (shape == 3 && verid != 1) br.ReadBits(4);  // video_object_layer_shape_extension
  br.ReadMarker();
  const uint32_t resolution = br.ReadBits(16);
  br.ReadMarker();
  if (br.ReadBits(1)) {  // fixed_vop_rate
    if (resolution != 0) br.ReadBits(bitsFor(resolution - 1));
  }
  if (shape != 0) return false;
  br.ReadMarker();
  const uint32_t w = br.ReadBits(13);
  br.ReadMarker();
  const uint32_t h = br.ReadBits(13);
  if (!dimensionsValid(w, h)) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

}  // namespace

int GetH264SpsResolution(const uint8_t* data, int length, int* width, int* height) {
  if (!data || !width || !height || length <= 4) return PROBE_NOT_FOUND;
  for (int at = nextNalHeader(data, length, 0); at >= 0; at = nextNalHeader(data, length, at)) {
    if ((data[at] & kNalTypeMask) != kNalSps) continue;
    const std::vector<uint8_t> payload = unescapeNal(data + at + 1, data + length);
    try {
      return readSps(payload.data(), static_cast<int>(payload.size()), width, height) ? PROBE_FOUND : PROBE_NOT_FOUND;
    } catch (const HeaderReadError&) {
      return PROBE_NOT_FOUND;
    }
  }
  return PROBE_NOT_FOUND;
}

int GetMpeg4VolResolution(const uint8_t* data, int length, int* width, int* height) {
  if (!data || !width || !height || length <= 4) return PROBE_NOT_FOUND;
  for (int i = 0; i < length - 3; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    if (data[i + 3] < kVolStartFirst || data[i + 3] > kVolStartLast) continue;
    try {
      return readVol(data + i + 4, length - i - 4, width, height) ? PROBE_FOUND : PROBE_NOT_FOUND;
    } catch (const HeaderReadError&) {
      return PROBE_NOT_FOUND;
    }
  }
  return PROBE_NOT_FOUND;
}

int GetJpegResolution(const uint8_t* data, int length, int* width, int* height) {
  if (!data || !width || !height || length < 4) return PROBE_NOT_FOUND;
  if (data[0] != kJpegMarker || data[1] != kJpegSoi) return PROBE_NOT_FOUND;
  int64_t pos = 2;
  // Every read below is checked against the length: segment lengths come from
  // the peer and may point anywhere.
  while (pos + 1 < length) {
    if (data[pos] != kJpegMarker || data[pos + 1] == 0) return PROBE_NOT_FOUND;
    const uint8_t code = data[pos + 1];
    if (code == kJpegEoi) return PROBE_NOT_FOUND;
    if (code == kJpegSos || (code >= kJpegRst0 && code <= kJpegRst7)) {
      pos += 2;
      while (pos + 1 < length && !(data[pos] == kJpegMarker && data[pos + 1] != 0)) ++pos;
      continue;
    }
    if ((code & 0xF0) == 0xC0) {
      const int kind = code & 0x0F;
      if (kind == 0 || kind == 1 || kind == 2 || kind == 3 || kind == 9 || kind == 10 || kind == 11) {
        if (pos + 8 >= length) return PROBE_NOT_FOUND;
        const int h = (data[pos + 5] << 8) | data[pos + 6];
        const int w = (data[pos + 7] << 8) | data[pos + 8];
        if (!dimensionsValid(w, h)) return PROBE_NOT_FOUND;
        *width = w;
        *height = h;
        return PROBE_FOUND;
      }
    }
    if (pos + 3 >= length) return PROBE_NOT_FOUND;
    const int segment = (data[pos + 2] << 8) | data[pos + 3];
    pos += 2 + segment;
  }
  return PROBE_NOT_FOUND;
}

int GetMpeg4VopType(const uint8_t* data, int length) {
  if (!data || length < 5) return VOP_NONE;
  for (int i = 0; i <= length - 5; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == kVopStartCode)
      return 1 + (data[i + 4] >> 6);
  }
  return VOP_NONE;
}

int GetH264FrameType(const uint8_t* data, int length) {
  if (!data || length <= 5) return FRAME_TYPE_UNKNOWN;
  for (int at = nextNalHeader(data, length, 0); at >= 0 && at + 1 < length; at = nextNalHeader(data, length, at)) {
    const uint8_t nalType = data[at] & kNalTypeMask;
    if (nalType == kNalIdr) return FRAME_TYPE_KEY;
    if (nalType != kNalSlice) continue;
    // First bits of the slice header: first_mb_in_slice and slice_type as
    // Exp-Golomb codes; the common byte patterns tell I from P/B slices.
    const int first = at + 1;
    const uint8_t b = data[first];
    if (b == 0x88 || (b >= 0xB0 && b <= 0xBF)) return FRAME_TYPE_KEY;
    if (b >= 0xC0 || (b >= 0x98 && b <= 0x9B)) return FRAME_TYPE_OTHER;
    int64_t zeros = 0;
    int j = first;
    while (j < length && data[j] == 0) {
      zeros += 8;
      ++j;
    }
    if (j < length) {
      for (int bit = 7; bit >= 0 && !((data[j] >> bit) & 1); --bit) ++zeros;
    }
    const int64_t remaining = length - first;
    return (2 * zeros + 1) / 8 + 1 < remaining ? FRAME_TYPE_OTHER : FRAME_TYPE_UNKNOWN;
  }
  return FRAME_TYPE_UNKNOWN;
}

int GetMxpegFrameType(const uint8_t* data, int length) {
  if (!data || length <= kMxpegKeyTagLength) return FRAME_TYPE_OTHER;
  for (int i = 0; i < length - kMxpegKeyTagLength; ++i) {
    if (std::memcmp(data + i, kMxpegKeyTag, kMxpegKeyTagLength) == 0) return FRAME_TYPE_KEY;
  }
  return FRAME_TYPE_OTHER;
}

}  // namespace Streaming
