// Fitting a requested playback period to a camera's recordings (and, on the
// recorders, its schedule segments), case by case.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "PlaybackTimes.h"
#include "Classes/Bridge/PlaybackPeriod.h"

namespace playback_period {
namespace {

using playback_times::at;
using playback_times::text;
using rosdk::ST_Rp_DataTime;

// Both bounds belong to the segment: a request for 08:00-09:00 against a recording of exactly
// those hours is expected to fit unchanged.
sb::PlaybackSegment seg(ST_Rp_DataTime from, ST_Rp_DataTime to) { return sb::PlaybackSegment{from, to}; }

// Each row runs the fit on its own copies and checks the answer and both bounds. For example,
// 09:30-10:30 against recordings 08:00-09:00 and 10:00-11:00 has its start in the gap, so it moves
// to 10:00, while the end already lies inside the second recording and stays.
TEST(PlaybackPeriod, FitsTheRequestToTheRecordings) {
  const std::vector<sb::PlaybackSegment> none;
  // Rows are filled by position, so a field added or moved here must be added or moved in every
  // row; start and end share a type, and swapping them would still compile.
  const struct {
    const char *name;
    ST_Rp_DataTime start, end;
    // List order matters and is not sorted by time: with 10:15-11:00 listed before 09:00-09:45, a
    // start of 09:30 goes to 10:15 although the second recording holds it.
    std::vector<sb::PlaybackSegment> recordings;
    // Tells "do not consult schedules" from "there are none". With false the list is ignored; with
    // true and an empty list the start is refused.
    bool useSchedules;
    std::vector<sb::PlaybackSegment> schedules;
    bool fits;
    // Checked for refused periods too, since a refusal can still leave a bound moved: 07:00 with a
    // recording from 08:00 and an empty schedule list answers false, yet start ends at 08:00.
    ST_Rp_DataTime fittedStart, fittedEnd;
  } rows[] = {
      {"start in a gap moves to the next recording, end inside stays",
       at(9, 30),
       at(10, 30),
       {seg(at(8, 0), at(9, 0)), seg(at(10, 0), at(11, 0))},
       false,
       {},
       true,
       at(10, 0),
       at(10, 30)},
      {"end past the only recording moves back to its end",
       at(8, 30),
       at(10, 30),
       {seg(at(8, 0), at(9, 0))},
       false,
       {},
       true,
       at(8, 30),
       at(9, 0)},
      {"a period before every recording fits nothing",
       at(7, 0),
       at(7, 30),
       {seg(at(8, 0), at(9, 0))},
       false,
       {},
       false,
       at(7, 0),
       at(7, 30)},
      {"a period after every recording fits nothing",
       at(12, 0),
       at(12, 30),
       {seg(at(8, 0), at(9, 0))},
       false,
       {},
       false,
       at(12, 0),
       at(12, 30)},
      {"no recordings at all", at(8, 0), at(9, 0), {}, false, {}, false, at(8, 0), at(9, 0)},
      {"a period inside one recording is kept",
       at(8, 10, 5, 250),
       at(8, 20),
       {seg(at(8, 0), at(9, 0))},
       false,
       {},
       true,
       at(8, 10, 5, 250),
       at(8, 20)},
      {"bounds count as inside", at(8, 0), at(9, 0), {seg(at(8, 0), at(9, 0))}, false, {}, true, at(8, 0), at(9, 0)},
      {"the moved start takes the recording's milliseconds",
       at(7, 0),
       at(8, 30),
       {seg(at(8, 0, 1, 500), at(9, 0))},
       false,
       {},
       true,
       at(8, 0, 1, 500),
       at(8, 30)},
      {"the end moves to the last recording ending inside the period",
       at(7, 0),
       at(12, 0),
       {seg(at(8, 0), at(9, 0)), seg(at(10, 0), at(11, 0, 0, 900))},
       false,
       {},
       true,
       at(8, 0),
       at(11, 0, 0, 900)},
      {"the first recording that takes the start wins over later ones",
       at(9, 30),
       at(10, 30),
       {seg(at(10, 15), at(11, 0)), seg(at(9, 0), at(9, 45))},
       false,
       {},
       true,
       at(10, 15),
       at(10, 30)},
      {"only times of day change, the dates stay",
       at(23, 0, 0, 0, 10),
       at(23, 30, 0, 0, 10),
       {seg(at(23, 10, 0, 0, 10), at(23, 20, 0, 0, 10))},
       false,
       {},
       true,
       at(23, 10, 0, 0, 10),
       at(23, 20, 0, 0, 10)},
      // Recorders: the schedule segments decide the start too.
      {"a schedule holding the start keeps it",
       at(8, 30),
       at(8, 45),
       {seg(at(8, 0), at(9, 0))},
       true,
       {seg(at(8, 0), at(9, 0))},
       true,
       at(8, 30),
       at(8, 45)},
      {"a schedule starting inside the period moves the start to it",
       at(7, 0),
       at(8, 45),
       {seg(at(8, 0), at(9, 0))},
       true,
       {seg(at(8, 5), at(9, 0))},
       true,
       at(8, 5),
       at(8, 45)},
      {"the first schedule that fits wins",
       at(7, 0),
       at(8, 45),
       {seg(at(8, 0), at(9, 0))},
       true,
       {seg(at(8, 20), at(9, 0)), seg(at(8, 10), at(9, 0))},
       true,
       at(8, 20),
       at(8, 45)},
      {"without a schedule the start is not taken, and its move stays",
       at(7, 0),
       at(8, 45),
       {seg(at(8, 0), at(9, 0))},
       true,
       {},
       false,
       at(8, 0),
       at(8, 45)},
      {"a schedule outside the period does not take the start",
       at(7, 0),
       at(8, 45),
       {seg(at(8, 0), at(9, 0))},
       true,
       {seg(at(12, 0), at(13, 0))},
       false,
       at(8, 0),
       at(8, 45)},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    // The fit writes through its pointers, so it gets copies; the row keeps the requested values
    // for the date checks below.
    ST_Rp_DataTime start = row.start;
    ST_Rp_DataTime end = row.end;
    EXPECT_EQ(sb::fitPlaybackPeriod(row.recordings, row.useSchedules ? &row.schedules : nullptr, &start, &end),
              row.fits);
    EXPECT_EQ(text(start), text(row.fittedStart));
    EXPECT_EQ(text(end), text(row.fittedEnd));
    // The text form begins at the day, so a changed year or month would not show in the
    // comparisons above.
    EXPECT_EQ(start.year, row.start.year);
    EXPECT_EQ(end.month, row.end.month);
  }
  // One valid time serves as the bound that is present while the other is null; either missing
  // bound must give false.
  ST_Rp_DataTime start = at(8, 0);
  EXPECT_FALSE(sb::fitPlaybackPeriod(none, nullptr, &start, nullptr));
  EXPECT_FALSE(sb::fitPlaybackPeriod(none, nullptr, nullptr, &start));
}

}  // namespace
}  // namespace playback_period
