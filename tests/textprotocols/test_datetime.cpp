/*
 * Checks date and span arithmetic on signed 64-bit counts of 100 ns ticks, where 0 is the start of
 * 1601. A CDateTime is built from calendar fields or raw ticks, the difference of two gives a
 * CDateTimeSpan, and a time plus a span gives a time again. Both types carry a status beside the
 * ticks, and the tests follow it through arithmetic, getters, comparison and conversion to
 * ST_Rp_DataTime. Many rows sit at the limits of int64_t, where a result that does not fit must
 * turn invalid.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "engine/textprotocols/DateTime.h"

TEST(TextDateTime, EpochIsZeroTicksAndClearReads1601) {
  CDateTime t(1601, 1, 1, 0, 0, 0, 0);
  EXPECT_EQ(t.GetStatus(), CDateTime::Valid);
  EXPECT_EQ(t.GetTicks(), 0);
  CDateTime cleared(2020, 5, 5, 1, 1, 1, 1);
  cleared.Clear();
  EXPECT_EQ(cleared.GetYear(), 1601);
  EXPECT_EQ(cleared.GetMonth(), 1);
  EXPECT_EQ(cleared.GetDayOfWeek(), 2);  // a Monday
}

TEST(TextDateTime, LeapDayReadsBack) {
  CDateTime t(2024, 2, 29, 12, 30, 15, 250);
  ASSERT_TRUE(t.IsValid());
  EXPECT_EQ(t.GetYear(), 2024);
  EXPECT_EQ(t.GetMonth(), 2);
  EXPECT_EQ(t.GetDay(), 29);
  EXPECT_EQ(t.GetHour(), 12);
  EXPECT_EQ(t.GetMinute(), 30);
  EXPECT_EQ(t.GetSecond(), 15);
  EXPECT_EQ(t.GetMillisecond(), 250);
  // Both counts start at 1: 31 days of January plus 29 make day 60, and with Sunday as 1 a
  // Thursday is 5.
  EXPECT_EQ(t.GetDayOfYear(), 60);
  EXPECT_EQ(t.GetDayOfWeek(), 5);  // Thursday
  ST_Rp_DataTime dt;
  ASSERT_TRUE(t.ToDataTime(&dt));
  EXPECT_EQ(dt.year, 2024);
  EXPECT_EQ(dt.day, 29);
  CDateTime back;
  ASSERT_TRUE(back.FromDataTime(dt));
  EXPECT_EQ(back.GetTicks(), t.GetTicks());
}

TEST(TextDateTime, FieldValidationAndCarries) {
  // The month must be 1 to 12, while a day past the end of its month carries. Years stop at 29000
  // although the ticks reach into 30828. At the low end the ticks set the limit: INT64 min lies
  // about 29,227 years before 1601, so year -20000 fits and -29000 does not.
  struct Row {
    const char* name;
    int year;
    unsigned month, day;
    bool ok;
  } rows[] = {
      {"month 13", 2020, 13, 1, false},
      {"month 0", 2020, 0, 1, false},
      {"year 30000", 30000, 1, 1, false},
      {"year -20000", -20000, 1, 1, true},
      {"year -29000 does not fit the ticks", -29000, 1, 1, false},
      {"year 29000", 29000, 12, 31, true},
      {"day 32 of January", 2023, 1, 32, true},
  };
  for (const Row& row : rows) {
    CDateTime t;
    // A known earlier value shows that a refused call leaves the ticks alone and changes the
    // status; GetYear then gives -1, not the old 1999.
    t.SetDateTime(1999, 1, 1, 0, 0, 0, 0, 0);
    const int64_t before = t.GetTicks();
    EXPECT_EQ(t.SetDateTime(row.year, row.month, row.day, 0, 0, 0, 0, 0), row.ok) << row.name;
    EXPECT_EQ(t.GetStatus(), row.ok ? CDateTime::Valid : CDateTime::Invalid) << row.name;
    if (!row.ok) {
      EXPECT_EQ(t.GetTicks(), before) << row.name;
      EXPECT_EQ(t.GetYear(), -1) << row.name;
      ST_Rp_DataTime dt;
      EXPECT_FALSE(t.ToDataTime(&dt)) << row.name;
      EXPECT_THROW(t.ToDataTimeValue(), std::runtime_error) << row.name;
    }
  }
  CDateTime overflow(2023, 1, 32, 0, 0, 0, 0);
  EXPECT_EQ(overflow.GetMonth(), 2);
  EXPECT_EQ(overflow.GetDay(), 1);
  CDateTime hours(2023, 12, 31, 25, 0, 0, 0);  // hours carry into the next year
  EXPECT_EQ(hours.GetYear(), 2024);
  EXPECT_EQ(hours.GetHour(), 1);
}

// Nanoseconds round to the nearest tick, halves upward: 149 gives 1 tick, 150 gives 2, and 999
// gives 10, a whole microsecond. The rounding shows when read back, so 150 comes out as 200.
TEST(TextDateTime, NanosecondRounding) {
  CDateTime base(2000, 1, 1, 0, 0, 0, 0, 0, 0);
  CDateTime n149(2000, 1, 1, 0, 0, 0, 0, 0, 149);
  CDateTime n150(2000, 1, 1, 0, 0, 0, 0, 0, 150);
  CDateTime n999(2000, 1, 1, 0, 0, 0, 0, 0, 999);  // rounds into the next microsecond
  EXPECT_EQ(n149.GetTicks() - base.GetTicks(), 1);
  EXPECT_EQ(n150.GetTicks() - base.GetTicks(), 2);
  EXPECT_EQ(n999.GetTicks() - base.GetTicks(), 10);
  EXPECT_EQ(n150.GetNanosecond(), 200);
}

TEST(TextDateTime, SpansAndStatusRules) {
  CDateTime a(2022, 6, 1, 10, 0, 0, 0);
  CDateTime b(2022, 6, 1, 10, 1, 30, 500);
  CDateTimeSpan d = b - a;
  EXPECT_EQ(d.GetTotalSeconds(), 90);
  EXPECT_EQ(d.GetTotalMilliseconds(), 90500);
  EXPECT_EQ((a - b).GetTotalSeconds(), -90);  // truncated toward zero

  // The parts run from days down to nanoseconds. Here 93,784 seconds and 5 ms make 93,784,005 ms;
  // times 10,000, plus 60 ticks for 6 microseconds, that is 937,840,050,060.
  CDateTimeSpan span(1, 2, 3, 4, 5, 6, 0);
  EXPECT_EQ(span.GetTicks(), ((86400LL + 7200 + 180 + 4) * 1000 + 5) * 10000 + 60);
  // Halves round away from zero, so -150 ns is -2 ticks and not -1.
  CDateTimeSpan negative(0, 0, 0, 0, 0, 0, -150);
  EXPECT_EQ(negative.GetTicks(), -2);
  EXPECT_EQ((a + CDateTimeSpan(0, 0, 1, 30, 500, 0, 0)).GetTicks(), b.GetTicks());

  // In a mixed operation null outranks invalid and invalid outranks valid, and the invalid result
  // carries 0 ticks. Comparing a span that is not valid throws instead of giving an order.
  CDateTime invalid;
  invalid.SetDateTime(2020, 13, 1, 0, 0, 0, 0, 0);
  CDateTime null = CDateTime::FromTicks(0, CDateTime::Null);
  EXPECT_EQ((null + span).GetStatus(), CDateTime::Null);
  EXPECT_EQ((invalid + span).GetStatus(), CDateTime::Invalid);
  EXPECT_EQ((invalid - null).GetStatus(), CDateTime::Null);
  EXPECT_EQ((invalid + span).GetTicks(), 0);
  CDateTimeSpan invalidSpan = invalid - a;
  EXPECT_THROW((void)(invalidSpan < span), std::runtime_error);
  EXPECT_TRUE(span <= span);
  EXPECT_TRUE(negative < span);
}

// Times, spans and parts as a hostile recorder may send them: nothing wraps
// (the sanitizer tree checks for signed overflow), and a result beyond the
// ticks is invalid with ticks 0.
TEST(TextDateTime, HostileValuesAreRefusedNotWrapped) {
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  const int64_t kMin = std::numeric_limits<int64_t>::min();
  const CDateTime latest = CDateTime::FromTicks(kMax);
  // INT64 min has no positive counterpart, so a subtraction done by negating the right-hand side
  // would itself overflow on this value.
  const CDateTime earliest = CDateTime::FromTicks(kMin);
  const CDateTime noon(2026, 3, 10, 12, 0, 0, 0);
  const CDateTimeSpan tick = CDateTimeSpan::FromTicks(1);
  const CDateTimeSpan minus = CDateTimeSpan::FromTicks(-1);
  // INT64 max ticks is 10,675,199 days and a little under three hours, hence the two neighbouring
  // day rows. The nanosecond extremes fit because they are divided by 100, but adding 50 before
  // that division would overflow. Parts are judged by their sum: -1 day and 24 hours cancel, while
  // INT64 max days and INT64 min hours still add up to far more than the ticks hold.
  struct Row {
    const char* name;
    int32_t status;
    int64_t ticks;
    CDateTimeSpan got;
  } spans[] = {
      {"latest minus earliest", CDateTime::Invalid, 0, latest - earliest},
      {"earliest minus latest", CDateTime::Invalid, 0, earliest - latest},
      {"earliest minus itself", CDateTime::Valid, 0, earliest - earliest},
      {"end before begin", CDateTime::Valid, -36000000000LL, CDateTime(2026, 3, 10, 11, 0, 0, 0) - noon},
      {"INT64 max days", CDateTime::Invalid, 0, CDateTimeSpan(kMax, 0, 0, 0, 0, 0, 0)},
      {"INT64 min days", CDateTime::Invalid, 0, CDateTimeSpan(kMin, 0, 0, 0, 0, 0, 0)},
      {"last day that fits", CDateTime::Valid, 10675199LL * 864000000000LL, CDateTimeSpan(10675199, 0, 0, 0, 0, 0, 0)},
      {"first day that does not", CDateTime::Invalid, 0, CDateTimeSpan(10675200, 0, 0, 0, 0, 0, 0)},
      {"INT64 max milliseconds", CDateTime::Invalid, 0, CDateTimeSpan(0, 0, 0, 0, kMax, 0, 0)},
      {"INT64 max nanoseconds", CDateTime::Valid, 92233720368547758LL, CDateTimeSpan(0, 0, 0, 0, 0, 0, kMax)},
      {"INT64 min nanoseconds", CDateTime::Valid, -92233720368547758LL, CDateTimeSpan(0, 0, 0, 0, 0, 0, kMin)},
      {"parts that cancel", CDateTime::Valid, 0, CDateTimeSpan(-1, 24, 0, 0, 0, 0, 0)},
      {"max days less max hours", CDateTime::Invalid, 0, CDateTimeSpan(kMax, kMin, 0, 0, 0, 0, 0)},
      {"span sum beyond the ticks", CDateTime::Invalid, 0, CDateTimeSpan::FromTicks(kMax) + tick},
      {"span sum below the ticks", CDateTime::Invalid, 0, CDateTimeSpan::FromTicks(kMin) + minus},
      {"span sum at the edge", CDateTime::Valid, kMax, CDateTimeSpan::FromTicks(kMax - 1) + tick},
      {"unknown status of a peer", CDateTime::Invalid, 0, CDateTime::FromTicks(5, 7) - noon},
      {"null wins over overflow", CDateTime::Null, 0, CDateTime::FromTicks(kMax, CDateTime::Null) - earliest},
  };
  for (const Row& row : spans) {
    EXPECT_EQ(row.got.GetStatus(), row.status) << row.name;
    EXPECT_EQ(row.got.GetTicks(), row.ticks) << row.name;
  }

  struct TimeRow {
    const char* name;
    int32_t status;
    int64_t ticks;
    CDateTime got;
  } times[] = {
      {"latest plus a tick", CDateTime::Invalid, 0, latest + tick},
      {"earliest less a tick", CDateTime::Invalid, 0, earliest + minus},
      {"latest less a tick", CDateTime::Valid, kMax - 1, latest + minus},
      {"noon plus INT64 max ticks", CDateTime::Invalid, 0, noon + CDateTimeSpan::FromTicks(kMax)},
      {"noon plus a refused span", CDateTime::Invalid, 0, noon + CDateTimeSpan(kMax, 0, 0, 0, 0, 0, 0)},
  };
  for (const TimeRow& row : times) {
    EXPECT_EQ(row.got.GetStatus(), row.status) << row.name;
    EXPECT_EQ(row.got.GetTicks(), row.ticks) << row.name;
  }

  // The far ends still break down into fields, and the largest of them fits
  // the 16-bit fields of the flat records.
  EXPECT_EQ(latest.GetYear(), 30828);
  ST_Rp_DataTime far;
  ASSERT_TRUE(latest.ToDataTime(&far));
  EXPECT_EQ(far.year, 30828);
  // INT64 min ticks lies far before the epoch, yet its year reads as 1601, so the year alone does
  // not tell the two apart.
  EXPECT_EQ(earliest.GetYear(), 1601);
  EXPECT_EQ((latest - earliest).GetTotalSeconds(), 0);
  EXPECT_THROW((void)(latest - earliest < tick), std::runtime_error);

  // Fields: years out of range are refused; days, hours and finer parts carry,
  // and a carry beyond the ticks is refused too.
  struct FieldRow {
    const char* name;
    int32_t year;
    uint32_t month, day, hour, millisecond;
    // Two 32-bit parts share this value, so UINT64_MAX sets both to 4,294,967,295: about 72
    // minutes of microseconds and 4.3 seconds of nanoseconds. The same number of milliseconds is
    // about 50 days. These carry and fit, unlike that many hours or days.
    uint64_t microNano;
    bool ok;
  } fields[] = {
      {"INT32 max year", std::numeric_limits<int32_t>::max(), 1, 1, 0, 0, 0, false},
      {"INT32 min year", std::numeric_limits<int32_t>::min(), 1, 1, 0, 0, 0, false},
      {"year 29001", 29001, 1, 1, 0, 0, 0, false},
      {"month UINT32 max", 2026, UINT32_MAX, 1, 0, 0, 0, false},
      {"day UINT32 max in 2026", 2026, 1, UINT32_MAX, 0, 0, 0, false},
      {"day UINT32 max in 1601", 1601, 1, UINT32_MAX, 0, 0, 0, false},
      {"hour UINT32 max", 2026, 1, 1, UINT32_MAX, 0, 0, false},  // about 490,000 years
      {"millisecond UINT32 max", 2026, 1, 1, 0, UINT32_MAX, 0, true},
      {"micro and nano UINT32 max", 2026, 1, 1, 0, 0, UINT64_MAX, true},
  };
  for (const FieldRow& row : fields) {
    CDateTime t(2000, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(t.SetDateTime(row.year, row.month, row.day, row.hour, 0, 0, row.millisecond, row.microNano), row.ok)
        << row.name;
    EXPECT_EQ(t.IsValid(), row.ok) << row.name;
  }
  // A million hours is 41,666 days and 16 hours, about 114 years, so 2026 becomes 2140. The hour
  // field and an added span must reach the same tick.
  const CDateTime carried(2026, 1, 1, 1000000, 0, 0, 0);
  const CDateTimeSpan hours(0, 1000000, 0, 0, 0, 0, 0);
  EXPECT_EQ(carried.GetTicks(), (CDateTime(2026, 1, 1, 0, 0, 0, 0) + hours).GetTicks());
  EXPECT_EQ(carried.GetYear(), 2140);
}

TEST(TextDateTime, NowIsValidAndRecent) {
  CDateTime now = CDateTime::Now();
  ASSERT_TRUE(now.IsValid());
  // A clock counted from 1970 but read as ticks from 1601 would come out 369 years early and miss
  // this bound.
  EXPECT_GE(now.GetYear(), 2020);
}
