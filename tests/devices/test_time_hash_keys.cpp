#include <gtest/gtest.h>

#include <QDateTime>
#include <QHash>
#include <cstdlib>
#include <ctime>
#include <string>

#include "engine/devices/support/Fnv1a64.h"
#include "engine/devices/support/GenerateUniqueId.h"
#include "engine/devices/support/LogItemKey.h"
#include "engine/devices/support/Time64.h"

namespace {

// Sets TZ for the test process and puts the previous value back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char *zone) {
    const char *old = std::getenv("TZ");
    hadOld = old != nullptr;
    if (hadOld) oldValue = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadOld)
      setenv("TZ", oldValue.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool hadOld = false;
  std::string oldValue;
};

QDateTime UtcTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

struct TimeCase {
  const char *name;
  QDateTime utc;
  int64_t time64;
};

// Values computed independently: seconds since 1601 * 10^7.
const TimeCase kTimeCases[] = {
    {"Epoch1601", UtcTime(1601, 1, 1), 0},
    {"UnixEpoch", UtcTime(1970, 1, 1), 116444736000000000LL},
    {"LastMillisecondOf1969", UtcTime(1969, 12, 31, 23, 59, 59, 999), 116444735999990000LL},
    {"LeapDay2000", UtcTime(2000, 2, 29, 12, 0, 0), 125962992000000000LL},
    {"MarchFirst2000", UtcTime(2000, 3, 1), 125963424000000000LL},
    {"Feb28Of2100", UtcTime(2100, 2, 28, 23, 59, 59, 500), 157520159995000000LL},
    {"March1Of2100", UtcTime(2100, 3, 1), 157520160000000000LL},
    {"NewYear2024", UtcTime(2024, 1, 1, 0, 0, 1, 1), 133485408010010000LL},
};

class Time64Table : public ::testing::TestWithParam<TimeCase> {};

void ExpectBothWays(const TimeCase &c) {
  EXPECT_EQ(QDateTimeToTime64(c.utc), c.time64);
  const QDateTime back = Time64ToQDateTime(c.time64);
  EXPECT_EQ(back.timeSpec(), Qt::UTC);
  EXPECT_EQ(back.date(), c.utc.date());
  EXPECT_EQ(back.time(), c.utc.time());
}

TEST_P(Time64Table, ConvertsBothWaysInUtc) {
  ScopedTimeZone zone("UTC");
  ExpectBothWays(GetParam());
}

TEST_P(Time64Table, ConvertsBothWaysWhateverTheLocalZone) {
  ScopedTimeZone zone("America/New_York");
  ExpectBothWays(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, Time64Table, ::testing::ValuesIn(kTimeCases),
                         [](const ::testing::TestParamInfo<TimeCase> &info) { return std::string(info.param.name); });

TEST(Time64, SubMillisecondPartsAreDropped) {
  EXPECT_EQ(Time64ToQDateTime(116444736000009999LL), UtcTime(1970, 1, 1));
  EXPECT_EQ(Time64ToQDateTime(116444736000010000LL), UtcTime(1970, 1, 1, 0, 0, 0, 1));
}

TEST(Time64, LocalDateTimesAreTakenAsTheInstantTheyDenote) {
  struct Case {
    const char *zone;
    QDate localDate;
    QTime localTime;
    QDateTime utc;
  } cases[] = {
      // Evening in New York is the next day in UTC (across a day and a year).
      {"America/New_York", QDate(2023, 12, 31), QTime(21, 30), UtcTime(2024, 1, 1, 2, 30)},
      // Summer time: four hours behind.
      {"America/New_York", QDate(2024, 7, 1), QTime(20, 0), UtcTime(2024, 7, 2, 0, 0)},
      // Early morning in Tokyo is the previous day in UTC.
      {"Asia/Tokyo", QDate(2024, 3, 1), QTime(5, 0), UtcTime(2024, 2, 29, 20, 0)},
      {"UTC", QDate(2024, 3, 1), QTime(5, 0), UtcTime(2024, 3, 1, 5, 0)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.zone);
    ScopedTimeZone zone(c.zone);
    // Made after the zone is set: a local date-time is bound to the zone in
    // force when it is made.
    const QDateTime local(c.localDate, c.localTime, Qt::LocalTime);
    EXPECT_EQ(QDateTimeToTime64(local), QDateTimeToTime64(c.utc));
    EXPECT_EQ(QDateTimeToTime64(local.toOffsetFromUtc(3600)), QDateTimeToTime64(c.utc));
    // The way back is always UTC; the day is the UTC day.
    const QDateTime back = Time64ToQDateTime(QDateTimeToTime64(local));
    EXPECT_EQ(back.timeSpec(), Qt::UTC);
    EXPECT_EQ(back.date(), c.utc.date());
    EXPECT_EQ(back.time(), c.utc.time());
  }
}

TEST(Time64, OutOfRangeAndInvalidGiveZero) {
  EXPECT_EQ(QDateTimeToTime64(QDateTime()), 0);
  EXPECT_EQ(QDateTimeToTime64(UtcTime(29001, 1, 1)), 0);
  EXPECT_EQ(QDateTimeToTime64(UtcTime(-29001, 1, 1)), 0);
  // Inside the year range, but before what Time64 can hold.
  EXPECT_EQ(QDateTimeToTime64(UtcTime(-28000, 1, 1)), 0);
  EXPECT_NE(QDateTimeToTime64(UtcTime(29000, 12, 31, 23, 59, 59, 999)), 0);
  // Round trip at the far end of the range.
  const QDateTime far = UtcTime(29000, 12, 31, 23, 59, 59, 999);
  EXPECT_EQ(Time64ToQDateTime(QDateTimeToTime64(far)), far);
}

TEST(Time64, ExtremeValuesConvertWithoutOverflow) {
  EXPECT_TRUE(Time64ToQDateTime(INT64_MAX).isValid());
  EXPECT_TRUE(Time64ToQDateTime(INT64_MIN).isValid());
  // Before 1601 the time of day stays positive.
  EXPECT_EQ(Time64ToQDateTime(-1), UtcTime(1600, 12, 31, 23, 59, 59, 999));
}

TEST(Fnv1a64, VectorsFromTheOffsetBasis) {
  EXPECT_EQ(Fnv1a64("abc", 3, kFnv1a64OffsetBasis), 0xe71fa2190541574bULL);
  EXPECT_EQ(Fnv1a64("a", 1), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(Fnv1a64("foobar", 6), 0x85944171f73967e8ULL);
  // Bytes are taken as unsigned.
  const unsigned char high[] = {0xff};
  EXPECT_EQ(Fnv1a64(high, 1), (kFnv1a64OffsetBasis ^ 0xffULL) * kFnv1a64Prime);
}

TEST(Fnv1a64, NoBytesGiveTheStartingValue) {
  EXPECT_EQ(Fnv1a64("abc", 0, 1234), 1234u);
  EXPECT_EQ(Fnv1a64("abc", -5, 99), 99u);
  EXPECT_EQ(Fnv1a64(nullptr, 0), kFnv1a64OffsetBasis);
  // Chaining: hashing in two steps equals one step.
  EXPECT_EQ(Fnv1a64("bc", 2, Fnv1a64("a", 1)), Fnv1a64("abc", 3));
}

TEST(LogItemKey, EqualOnlyWhenAllThreeWordsAre) {
  const LogItemKey key(1, 2, 3);
  EXPECT_TRUE(key == key);
  EXPECT_TRUE(key == LogItemKey(1, 2, 3));
  EXPECT_FALSE(key == LogItemKey(1, 2, 4));
  EXPECT_FALSE(key == LogItemKey(9, 2, 3));
  EXPECT_FALSE(key == LogItemKey(1, 9, 3));
  QHash<LogItemKey, int> hash;
  hash.insert(LogItemKey(1, 2, 3), 1);
  hash.insert(LogItemKey(1, 2, 4), 2);
  EXPECT_EQ(hash.value(LogItemKey(1, 2, 3)), 1);
  EXPECT_EQ(hash.value(LogItemKey(1, 2, 4)), 2);
}

TEST(GenerateUniqueId, ConsecutiveNumbersFromAboutNow) {
  const uint64_t first = GenerateUniqueId();
  const uint64_t second = GenerateUniqueId();
  EXPECT_EQ(second, first + 1);
  // Seeded once per process (possibly by an earlier test) with the calendar
  // time in seconds; only a few ids are drawn in a test run.
  const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
  EXPECT_LE(first, now + 100000);
  EXPECT_GT(first, now - 100000);
}

}  // namespace
