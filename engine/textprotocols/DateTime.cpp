/*
 * Converts between calendar fields and a signed 64-bit count of 100-ns ticks, and does checked
 * arithmetic on times and spans. SetDateTime folds fields into ticks, Breakdown unfolds them for
 * the getters and ToDataTime, and the operators work on ticks alone through CombineTicks. A status
 * travels with the ticks, and a total that does not fit 64 bits turns invalid. Ticks mean
 * something only while the status is Valid, so look at the status first.
 */
#include "engine/textprotocols/DateTime.h"

#include <cstdint>
#include <stdexcept>
#include <sys/time.h>
#include <time.h>

namespace {

const int64_t kTicksPerSecond = 10000000;
const int64_t kTicksPerDay = 864000000000LL;
// SetDateTime's day count puts 1601-01-01 at 1601 * 365 + 400 - 16 + 4 + 1 = 584754. Times 86400
// that is this constant, so subtracting it makes that midnight tick 0.
const int64_t kSecondsAt1601 = 50522745600LL;
// Holds for common years; SetDateTime and Breakdown each correct for the leap day themselves.
const int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool IsLeap(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Proleptic Gregorian date of a day count since 1970-01-01.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // Moves the origin to 0000-03-01, so that a leap day is the last day of its counted year. Day 0
  // becomes 719468, which is day 135080 of era 4.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out the leap days before the division by 365: day 135080 gives 134991 /
  // 365 = 369, so y is 1969.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // From March on, each five months span 153 days, which lets integer division find the month. In
  // the example doy is 306, so mp is 10, and d and m are both 1.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the counted year that began the March before, so the example's
  // 1969 becomes 1970.
  if (m <= 2) ++y;
}

const int64_t kDays1601To1970 = 134774;

// A status read from a recorder may hold any number: only 0 is valid, so an
// unknown one counts as invalid rather than passing its ticks on.
int32_t CombineStatus(int32_t a, int32_t b) {
  // Tested first, so Null combined with Invalid gives Null.
  if (a == CDateTime::Null || b == CDateTime::Null) return CDateTime::Null;
  if (a != CDateTime::Valid || b != CDateTime::Valid) return CDateTime::Invalid;
  return CDateTime::Valid;
}

// Times and spans from a recorder may sit anywhere in the 64-bit range: a sum
// or difference beyond it is refused as invalid instead of wrapping.
enum class TickOp { Add, Subtract };

int32_t CombineTicks(int32_t statusA, int64_t a, int32_t statusB, int64_t b, TickOp op, int64_t* ticks) {
  *ticks = 0;
  const int32_t status = CombineStatus(statusA, statusB);
  if (status != CDateTime::Valid) return status;
  int64_t result = 0;
  const bool overflow =
      op == TickOp::Add ? __builtin_add_overflow(a, b, &result) : __builtin_sub_overflow(a, b, &result);
  // INT64_MAX plus 1 ends here; *ticks keeps the 0 set on entry, so no wrapped count goes out with
  // the status.
  if (overflow) return CDateTime::Invalid;
  *ticks = result;
  return CDateTime::Valid;
}

}  // namespace

CDateTime::CDateTime(int32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second,
                     uint32_t millisecond, uint32_t microsecond, uint32_t nanosecond) {
  SetDateTime(year, month, day, hour, minute, second, millisecond,
              static_cast<uint64_t>(microsecond) | (static_cast<uint64_t>(nanosecond) << 32));
}

// Resets to a valid time at tick 0, not to Null.
void CDateTime::Clear() {
  m_status = Valid;
  m_ticks = 0;
}

bool CDateTime::SetDateTime(int32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second,
                            uint32_t millisecond, uint64_t microNano) {
  // The month indexes kDaysBeforeMonth and must be in range; the day is not checked against its
  // month. A refusal leaves m_ticks as it was, so only the status and the return value tell of it.
  if (year < -29000 || year > 29000 || month < 1 || month > 12) {
    m_status = Invalid;
    return false;
  }
  uint32_t micro = static_cast<uint32_t>(microNano & 0xFFFFFFFFu);
  // Adding 50 rounds to the nearest 100 ns: 250 becomes 300 and yields 3 ticks, while 960 becomes
  // 1010 and carries one microsecond.
  uint32_t n = static_cast<uint32_t>(microNano >> 32) + 50;
  // Overflowing fields carry upward; 64-bit keeps large days from wrapping.
  uint64_t us = static_cast<uint64_t>(micro) + n / 1000;
  n %= 1000;
  uint64_t ms = millisecond + us / 1000;
  us %= 1000;
  uint64_t s = second + ms / 1000;
  ms %= 1000;
  uint64_t mi = minute + s / 60;
  s %= 60;
  uint64_t h = hour + mi / 60;
  mi %= 60;
  // The day count below rolls extra days over: 31 December at hour 24 gives d = 32, which is 1
  // January of the next year.
  uint64_t d = day + h / 24;
  h %= 24;

  // For 2000-03-01 this is 730000 + 500 - 20 + 5 + 1 + 59 = 730545.
  int64_t dayNumber = static_cast<int64_t>(year) * 365 + year / 4 - year / 100 + year / 400 + static_cast<int64_t>(d) +
                      kDaysBeforeMonth[month - 1];
  // The leap terms above already count this year's own leap day, which January and February have
  // not reached.
  if (IsLeap(year) && month <= 2) dayNumber -= 1;
  // Far years (and huge carried day counts) do not fit 64-bit ticks: such a
  // value is refused instead of wrapping.
  const __int128 seconds =
      static_cast<__int128>(dayNumber) * 86400 + static_cast<__int128>(h * 3600 + mi * 60 + s) - kSecondsAt1601;
  const __int128 ticks =
      seconds * kTicksPerSecond + static_cast<__int128>(ms) * 10000 + static_cast<__int128>(us) * 10 + (n / 100) % 10;
  if (ticks > INT64_MAX || ticks < INT64_MIN) {
    m_status = Invalid;
    return false;
  }
  m_ticks = static_cast<int64_t>(ticks);
  m_status = Valid;
  return true;
}

bool CDateTime::FromDataTime(const ST_Rp_DataTime& value) {
  return SetDateTime(value.year, value.month, value.day, value.hour, value.minute, value.second, value.millisecond, 0);
}

// Takes local wall-clock time to the millisecond, so a daylight-saving change between two calls
// shows up in their difference.
CDateTime CDateTime::Now() {
  CDateTime result;
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  time_t seconds = tv.tv_sec;
  struct tm parts;
  if (!localtime_r(&seconds, &parts)) {
    // SetDateTime refuses month 0, which turns the valid tick 0 that result started with into an
    // invalid time.
    result.SetDateTime(0, 0, 0, 0, 0, 0, 0, 0);
    return result;
  }
  result.SetDateTime(parts.tm_year + 1900, static_cast<uint32_t>(parts.tm_mon + 1),
                     static_cast<uint32_t>(parts.tm_mday), static_cast<uint32_t>(parts.tm_hour),
                     static_cast<uint32_t>(parts.tm_min), static_cast<uint32_t>(parts.tm_sec),
                     static_cast<uint32_t>(tv.tv_usec / 1000), 0);
  return result;
}

// Stores both values unchecked, so a status outside the enum can get in; CombineStatus treats it
// as invalid.
CDateTime CDateTime::FromTicks(int64_t ticks, int32_t status) {
  CDateTime result;
  result.m_ticks = ticks;
  result.m_status = status;
  return result;
}

CDateTime::Fields CDateTime::Breakdown() const {
  Fields f{};
  int64_t ticks = m_ticks < 0 ? 0 : m_ticks;  // earlier times are outside the reckoning
  int64_t days = ticks / kTicksPerDay;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days - kDays1601To1970, y, m, d);
  f.year = static_cast<int>(y);
  f.month = static_cast<int>(m);
  f.day = static_cast<int>(d);
  f.dayOfYear = kDaysBeforeMonth[m - 1] + static_cast<int>(d) + ((IsLeap(y) && m > 2) ? 1 : 0);
  // Day 0 is a Monday: 584753 % 7 is 1, which gives 2. Day 6 gives 1, a Sunday.
  f.dayOfWeek = static_cast<int>((days + 584753) % 7) + 1;
  int64_t s = ticks / kTicksPerSecond - days * 86400;
  f.hour = static_cast<int>(s / 3600);
  f.minute = static_cast<int>((s / 60) % 60);
  f.second = static_cast<int>(s % 60);
  // Microseconds within the second: ticks 12345678 give second 1 and u = 234567, hence 234 ms, 567
  // us and 800 ns.
  int64_t u = (ticks % kTicksPerSecond) / 10;
  f.millisecond = static_cast<int>(u / 1000);
  f.microsecond = static_cast<int>(u % 1000);
  f.nanosecond = static_cast<int>((ticks % 10) * 100);
  return f;
}

// Each getter runs a full Breakdown and returns -1 unless the status is Valid.
int CDateTime::GetYear() const { return m_status == Valid ? Breakdown().year : -1; }
int CDateTime::GetMonth() const { return m_status == Valid ? Breakdown().month : -1; }
int CDateTime::GetDay() const { return m_status == Valid ? Breakdown().day : -1; }
int CDateTime::GetHour() const { return m_status == Valid ? Breakdown().hour : -1; }
int CDateTime::GetMinute() const { return m_status == Valid ? Breakdown().minute : -1; }
int CDateTime::GetSecond() const { return m_status == Valid ? Breakdown().second : -1; }
int CDateTime::GetMillisecond() const { return m_status == Valid ? Breakdown().millisecond : -1; }
int CDateTime::GetMicrosecond() const { return m_status == Valid ? Breakdown().microsecond : -1; }
int CDateTime::GetNanosecond() const { return m_status == Valid ? Breakdown().nanosecond : -1; }
int CDateTime::GetDayOfYear() const { return m_status == Valid ? Breakdown().dayOfYear : -1; }
int CDateTime::GetDayOfWeek() const { return m_status == Valid ? Breakdown().dayOfWeek : -1; }

// Drops everything below a millisecond. On failure *out is left untouched.
bool CDateTime::ToDataTime(ST_Rp_DataTime* out) const {
  if (m_status != Valid || !out) return false;
  Fields f = Breakdown();
  out->year = static_cast<uint16_t>(f.year);
  out->month = static_cast<uint16_t>(f.month);
  out->day = static_cast<uint16_t>(f.day);
  out->hour = static_cast<uint16_t>(f.hour);
  out->minute = static_cast<uint16_t>(f.minute);
  out->second = static_cast<uint16_t>(f.second);
  out->millisecond = static_cast<uint16_t>(f.millisecond);
  return true;
}

ST_Rp_DataTime CDateTime::ToDataTimeValue() const {
  ST_Rp_DataTime out;
  if (!ToDataTime(&out)) throw std::runtime_error("");
  return out;
}

CDateTime CDateTime::operator+(const CDateTimeSpan& span) const {
  int64_t ticks = 0;
  const int32_t status = CombineTicks(m_status, m_ticks, span.GetStatus(), span.GetTicks(), TickOp::Add, &ticks);
  return FromTicks(ticks, status);
}

CDateTimeSpan CDateTime::operator-(const CDateTime& other) const {
  int64_t ticks = 0;
  const int32_t status = CombineTicks(m_status, m_ticks, other.m_status, other.m_ticks, TickOp::Subtract, &ticks);
  return CDateTimeSpan::FromTicks(ticks, status);
}

CDateTimeSpan::CDateTimeSpan(int64_t days, int64_t hours, int64_t minutes, int64_t seconds, int64_t milliseconds,
                             int64_t microseconds, int64_t nanoseconds) {
  // The carries run in 128 bits: every part may be anywhere in the 64-bit
  // range (a duration or offset read from a recorder), and only the total
  // has to fit the ticks.
  typedef __int128 Wide;
  // Rounds away from zero on both sides. Division and remainder truncate toward zero, so negative
  // parts carry with their sign: -250 ns becomes -300 and ends as -3 ticks, and -1500 ms splits
  // into -1 s and -500 ms.
  Wide n = static_cast<Wide>(nanoseconds) + (nanoseconds < 0 ? -50 : 50);
  Wide us = static_cast<Wide>(microseconds) + n / 1000;
  n %= 1000;
  Wide ms = static_cast<Wide>(milliseconds) + us / 1000;
  us %= 1000;
  Wide s = static_cast<Wide>(seconds) + ms / 1000;
  ms %= 1000;
  Wide mi = static_cast<Wide>(minutes) + s / 60;
  s %= 60;
  Wide h = static_cast<Wide>(hours) + mi / 60;
  mi %= 60;
  const Wide d = static_cast<Wide>(days) + h / 24;
  h %= 24;
  const Wide ticks = (d * 86400 + h * 3600 + mi * 60 + s) * kTicksPerSecond + ms * 10000 + us * 10 + (n / 100) % 10;
  if (ticks > INT64_MAX || ticks < INT64_MIN) {
    m_ticks = 0;
    m_status = CDateTime::Invalid;
    return;
  }
  m_ticks = static_cast<int64_t>(ticks);
  m_status = CDateTime::Valid;
}

CDateTimeSpan CDateTimeSpan::FromTicks(int64_t ticks, int32_t status) {
  CDateTimeSpan result;
  result.m_ticks = ticks;
  result.m_status = status;
  return result;
}

void CDateTimeSpan::Clear() {
  m_status = CDateTime::Valid;
  m_ticks = 0;
}

CDateTimeSpan CDateTimeSpan::operator+(const CDateTimeSpan& other) const {
  int64_t ticks = 0;
  const int32_t status = CombineTicks(m_status, m_ticks, other.m_status, other.m_ticks, TickOp::Add, &ticks);
  return FromTicks(ticks, status);
}

// An invalid sum or difference carries ticks 0 and would otherwise compare equal to a real zero
// span.
static void RequireValid(const CDateTimeSpan& a, const CDateTimeSpan& b) {
  if (a.GetStatus() != CDateTime::Valid || b.GetStatus() != CDateTime::Valid) throw std::runtime_error("");
}

bool CDateTimeSpan::operator<(const CDateTimeSpan& other) const {
  RequireValid(*this, other);
  return m_ticks < other.m_ticks;
}

bool CDateTimeSpan::operator<=(const CDateTimeSpan& other) const {
  RequireValid(*this, other);
  return m_ticks <= other.m_ticks;
}

bool CDateTimeSpan::operator==(const CDateTimeSpan& other) const {
  RequireValid(*this, other);
  return m_ticks == other.m_ticks;
}
