// Scans of recorded video parts as a recorder sends them, shared by the MP4
// muxer plug-in: H.264 Annex B units, key pictures and parameter sets, and
// MPEG-4 Part 2 intra pictures. Header only (the plug-in links no engine
// library); every read stays within the given bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace rodex {

// Annex B NAL units of one part: (start of the unit, its length) without
// start codes or the zero bytes before the next start code.
inline std::vector<std::pair<const uint8_t*, size_t>> AnnexBUnits(const uint8_t* data, size_t size) {
  std::vector<std::pair<const uint8_t*, size_t>> units;
  if (!data) return units;
  const size_t none = static_cast<size_t>(-1);
  size_t i = 0, start = none;
  while (i + 3 <= size) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      if (start != none) {
        size_t end = i;
        while (end > start && data[end - 1] == 0) --end;
        units.emplace_back(data + start, end - start);
      }
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  if (start != none && start < size) units.emplace_back(data + start, size - start);
  return units;
}

// An H.264 part holding an IDR slice.
inline bool IsH264KeyPicture(const uint8_t* data, size_t size) {
  for (const auto& unit : AnnexBUnits(data, size))
    if (unit.second > 0 && (unit.first[0] & 0x1F) == 5) return true;
  return false;
}

// The sequence and picture parameter sets of an H.264 part, each behind a
// four-byte start code; empty when it has none.
inline std::vector<uint8_t> H264ParameterSets(const uint8_t* data, size_t size) {
  std::vector<uint8_t> sets;
  for (const auto& unit : AnnexBUnits(data, size)) {
    const int type = unit.second > 0 ? unit.first[0] & 0x1F : 0;
    if (type == 7 || type == 8) {
      const uint8_t startCode[] = {0, 0, 0, 1};
      sets.insert(sets.end(), startCode, startCode + 4);
      sets.insert(sets.end(), unit.first, unit.first + unit.second);
    }
  }
  return sets;
}

// An MPEG-4 Part 2 part whose first picture is intra coded (VOP start code
// 00 00 01 B6, coding type 0).
inline bool IsMpeg4IntraPicture(const uint8_t* data, size_t size) {
  if (!data) return false;
  for (size_t i = 0; i + 4 < size; ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6) return (data[i + 4] >> 6) == 0;
  return false;
}

}  // namespace rodex
