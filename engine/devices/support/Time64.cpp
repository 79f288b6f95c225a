#include "engine/devices/support/Time64.h"

namespace {

constexpr int kMinYear = -29000;
constexpr int kMaxYear = 29000;
// Days before each month of a common year.
constexpr int kDaysBeforeMonth[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
// The day count below of 1601-01-01, in seconds.
constexpr int64_t kEpochSeconds = 50522745600LL;

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

QDateTime Time64ToQDateTime(int64_t value) {
  // Rounded down, so instants before 1601 keep a positive time of day.
  int64_t days = value / kTime64PerDay;
  int64_t inDay = value % kTime64PerDay;
  if (inDay < 0) {
    inDay += kTime64PerDay;
    --days;
  }
  const int64_t seconds = inDay / kTime64PerSecond;
  const int millisecond = static_cast<int>((inDay % kTime64PerSecond) / kTime64PerMillisecond);
  const QDate date = QDate(1601, 1, 1).addDays(days);
  const QTime time(static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                   static_cast<int>(seconds % 60), millisecond);
  return QDateTime(date, time, Qt::UTC);
}

int64_t QDateTimeToTime64(const QDateTime &dateTime) {
  if (!dateTime.isValid()) return 0;
  // The calendar fields of the instant in UTC: a local date-time taken field
  // by field would be off by the zone's offset.
  const QDateTime utc = dateTime.timeSpec() == Qt::UTC ? dateTime : dateTime.toUTC();
  const QDate date = utc.date();
  const QTime time = utc.time();
  const int64_t year = date.year();
  const int month = date.month();
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12) return 0;
  int64_t d = date.day() + 365 * year + year / 4 - year / 100 + year / 400 + kDaysBeforeMonth[month - 1];
  if (IsLeapYear(year) && month <= 2) d -= 1;
  const int64_t seconds = d * 86400 + time.hour() * 3600 + time.minute() * 60 + time.second() - kEpochSeconds;
  int64_t units = 0;
  if (__builtin_mul_overflow(seconds, kTime64PerSecond, &units) ||
      __builtin_add_overflow(units, static_cast<int64_t>(time.msec()) * kTime64PerMillisecond, &units))
    return 0;
  return units;
}
