// Fitting a requested playback period to a camera's recordings: the start
// moves forward to the first recording inside the period, the end back to
// the last recording's end when the period runs past it. Only times of day
// change; the dates stay as asked.
#pragma once

#include <vector>

#include "engine/sdk/rosdk.h"

namespace sb {

// One recording or schedule segment of the camera, in list order.
struct PlaybackSegment {
  rosdk::ST_Rp_DataTime startTime;
  rosdk::ST_Rp_DataTime endTime;
};

// Fits [*start, *end] in place. `schedules` null: the recordings alone
// decide (the sites keep no schedules); otherwise a start must also lie in,
// or be moved to, one of the schedule segments, and an empty list fits
// nothing. False when no recording fits.
bool fitPlaybackPeriod(const std::vector<PlaybackSegment> &recordings, const std::vector<PlaybackSegment> *schedules,
                       rosdk::ST_Rp_DataTime *start, rosdk::ST_Rp_DataTime *end);

}  // namespace sb
