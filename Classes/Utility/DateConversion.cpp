#include "Classes/Utility/DateConversion.h"

#include <QDate>
#include <QTime>

namespace sb {

void dateTimeFromNSDate(const QDateTime &date, rosdk::ST_Rp_DataTime *out) {
  if (!out || !date.isValid()) return;
  const QDateTime local = date.toLocalTime();
  const QDate day = local.date();
  const QTime time = local.time();
  out->year = uint16_t(day.year());
  out->month = uint16_t(day.month());
  out->day = uint16_t(day.day());
  out->hour = uint16_t(time.hour());
  out->minute = uint16_t(time.minute());
  out->second = uint16_t(time.second());
}

int64_t timeIntervalFromDateTime(const rosdk::ST_Rp_DataTime &time) {
  if (time.year == 0) return 0;
  constexpr int64_t kDay = 86400;
  const int64_t clock = int64_t(time.hour) * 3600 + int64_t(time.minute) * 60 + int64_t(time.second);
  const QDate day = QDate(time.year, 1, 1).addMonths(int(time.month) - 1).addDays(int64_t(time.day) - 1 + clock / kDay);
  const QTime wallTime = QTime::fromMSecsSinceStartOfDay(int(clock % kDay) * 1000);
  const QDateTime local(day, wallTime, Qt::LocalTime);
  const int64_t seconds = local.toSecsSinceEpoch();
  if (QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime).time() == wallTime) return seconds;
  // A wall-clock time that a change to summer time skips: read with the
  // offset in force before the change, it names the moment that the clocks
  // show as the same distance past the change.
  const int offsetBefore = QDateTime::fromSecsSinceEpoch(seconds - kDay, Qt::LocalTime).offsetFromUtc();
  return QDateTime(day, wallTime, Qt::OffsetFromUTC, offsetBefore).toSecsSinceEpoch();
}

}  // namespace sb
