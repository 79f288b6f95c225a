// Dates between QDateTime and the flat interface's ST_Rp_DataTime, whose
// fields are a wall-clock time in the current time zone.
#pragma once

#include <QDateTime>
#include <cstdint>

#include "engine/sdk/rosdk.h"

namespace sb {

// Year, month, day, hour, minute and second of `date` in the current time
// zone; the millisecond is left as it was. An invalid date leaves `out` as
// it was.
void dateTimeFromNSDate(const QDateTime &date, rosdk::ST_Rp_DataTime *out);

// Seconds since 1970-01-01 00:00 UTC of the wall-clock time in `time`
// (millisecond ignored) in the current time zone. Fields beyond their range
// carry over into the next larger one (month 13 is January of the next
// year); a wall-clock time that a daylight-saving change skips counts as
// the same time after the change; year 0 answers 0.
int64_t timeIntervalFromDateTime(const rosdk::ST_Rp_DataTime &time);

}  // namespace sb
