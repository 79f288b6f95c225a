// Date-times of 2026-03-10, the day the playback tests' recordings lie on,
// and their text for comparisons.
#pragma once

#include <cstdio>
#include <string>

#include "engine/sdk/rosdk.h"

namespace playback_times {

inline rosdk::ST_Rp_DataTime at(int hour, int minute = 0, int second = 0, int millisecond = 0, int day = 10) {
  return rosdk::ST_Rp_DataTime{2026,
                               3,
                               static_cast<uint16_t>(day),
                               static_cast<uint16_t>(hour),
                               static_cast<uint16_t>(minute),
                               static_cast<uint16_t>(second),
                               static_cast<uint16_t>(millisecond)};
}

// Day and time of day, to the millisecond.
inline std::string text(const rosdk::ST_Rp_DataTime &t) {
  char buffer[48];
  snprintf(buffer, sizeof buffer, "%02d %02d:%02d:%02d.%03d", t.day, t.hour, t.minute, t.second, t.millisecond);
  return buffer;
}

}  // namespace playback_times
