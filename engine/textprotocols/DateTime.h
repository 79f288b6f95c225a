// Date-time value of the recorder text protocols: a status and 100-ns ticks
// since 1601-01-01 00:00:00 local time (no time zone, as the recorders keep it).
#pragma once

#include <cstdint>

#include "engine/textprotocols/RpTypes.h"

class CDateTimeSpan;

class CDateTime {
 public:
  enum Status : int32_t { Valid = 0, Invalid = 1, Null = 2 };

  CDateTime() = default;
  CDateTime(int32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second,
            uint32_t millisecond, uint32_t microsecond = 0, uint32_t nanosecond = 0);

  void Clear();
  // Microseconds travel in the low 32 bits of `microNano`, nanoseconds in the high 32 bits.
  bool SetDateTime(int32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second,
                   uint32_t millisecond, uint64_t microNano);
  bool FromDataTime(const ST_Rp_DataTime& value);
  static CDateTime Now();
  static CDateTime FromTicks(int64_t ticks, int32_t status = Valid);

  int GetYear() const;
  int GetMonth() const;
  int GetDay() const;
  int GetHour() const;
  int GetMinute() const;
  int GetSecond() const;
  int GetMillisecond() const;
  int GetMicrosecond() const;
  int GetNanosecond() const;
  int GetDayOfYear() const;
  int GetDayOfWeek() const;  // 1 Sunday .. 7 Saturday

  bool ToDataTime(ST_Rp_DataTime* out) const;
  ST_Rp_DataTime ToDataTimeValue() const;  // throws std::runtime_error unless valid

  // A result beyond the 64-bit ticks is invalid (status 1, ticks 0).
  CDateTime operator+(const CDateTimeSpan& span) const;
  CDateTimeSpan operator-(const CDateTime& other) const;

  int32_t GetStatus() const { return m_status; }
  int64_t GetTicks() const { return m_ticks; }
  bool IsValid() const { return m_status == Valid; }

 private:
  struct Fields {
    int year, month, day, hour, minute, second, millisecond, microsecond, nanosecond, dayOfYear, dayOfWeek;
  };
  Fields Breakdown() const;

  int32_t m_status = Valid;
  int64_t m_ticks = 0;
};

class CDateTimeSpan {
 public:
  CDateTimeSpan() = default;
  // Parts whose total lies beyond the 64-bit ticks give an invalid span.
  CDateTimeSpan(int64_t days, int64_t hours, int64_t minutes, int64_t seconds, int64_t milliseconds,
                int64_t microseconds, int64_t nanoseconds);
  static CDateTimeSpan FromTicks(int64_t ticks, int32_t status = CDateTime::Valid);

  void Clear();
  CDateTimeSpan operator+(const CDateTimeSpan& other) const;
  int64_t GetTotalSeconds() const { return m_ticks / 10000000; }
  int64_t GetTotalMilliseconds() const { return m_ticks / 10000; }
  // Comparisons throw std::runtime_error when either side is not valid.
  bool operator<(const CDateTimeSpan& other) const;
  bool operator<=(const CDateTimeSpan& other) const;
  bool operator==(const CDateTimeSpan& other) const;

  int32_t GetStatus() const { return m_status; }
  int64_t GetTicks() const { return m_ticks; }

 private:
  int32_t m_status = CDateTime::Valid;
  int64_t m_ticks = 0;
};
