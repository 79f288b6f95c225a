#include "Classes/Bridge/PlaybackPeriod.h"

#include <cstdint>

#include "Classes/Utility/DateConversion.h"

namespace sb {

namespace {

void copyTimeOfDay(const rosdk::ST_Rp_DataTime &from, rosdk::ST_Rp_DataTime *to) {
  to->hour = from.hour;
  to->minute = from.minute;
  to->second = from.second;
  to->millisecond = from.millisecond;
}

bool within(int64_t low, int64_t value, int64_t high) { return low <= value && value <= high; }

}  // namespace

bool fitPlaybackPeriod(const std::vector<PlaybackSegment> &recordings, const std::vector<PlaybackSegment> *schedules,
                       rosdk::ST_Rp_DataTime *start, rosdk::ST_Rp_DataTime *end) {
  if (!start || !end) return false;
  // The requested moments, taken once: later moves of the start or the end
  // do not shift what the following segments are measured against.
  const int64_t S = timeIntervalFromDateTime(*start);
  const int64_t E = timeIntervalFromDateTime(*end);
  bool startFound = false;
  bool endFound = false;
  rosdk::ST_Rp_DataTime savedEnd{};

  for (const PlaybackSegment &recording : recordings) {
    const int64_t s = timeIntervalFromDateTime(recording.startTime);
    const int64_t e = timeIntervalFromDateTime(recording.endTime);

    bool startOk = startFound;
    if (!startOk) {
      bool candidate = false;
      if (within(s, S, e)) {
        candidate = true;
      } else if (within(S, s, E)) {
        copyTimeOfDay(recording.startTime, start);
        candidate = true;
      }
      if (candidate && !schedules) {
        startOk = true;
      } else if (candidate) {
        // A move the recording made stays even when no schedule takes the
        // start: the screens then see the moved start of a failed fit.
        for (const PlaybackSegment &schedule : *schedules) {
          const int64_t bs = timeIntervalFromDateTime(schedule.startTime);
          const int64_t be = timeIntervalFromDateTime(schedule.endTime);
          if (within(bs, S, be)) {
            startOk = true;
            break;
          }
          if (within(S, bs, E)) {
            copyTimeOfDay(schedule.startTime, start);
            startOk = true;
            break;
          }
        }
      }
    }

    bool endOk = endFound;
    if (!endOk) {
      if (within(s, E, e)) {
        endOk = true;
      } else if (within(S, e, E)) {
        copyTimeOfDay(recording.endTime, &savedEnd);
      }
    }

    if (startOk) {
      startFound = true;
      if (endOk) return true;
    } else {
      endFound = endOk;
    }
  }

  if (!startFound) return false;
  if (!endFound) copyTimeOfDay(savedEnd, end);
  return true;
}

}  // namespace sb
