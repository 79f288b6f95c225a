#include "Classes/Utility/DateConversion.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <string>

namespace {

// Central European time with its daylight-saving rule, written out so that
// no time-zone database is needed: summer time from the last Sunday of March
// 02:00 to the last Sunday of October 03:00.
constexpr char kBerlin[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// Sets TZ for one test and puts the old value back.
class ZoneScope {
 public:
  explicit ZoneScope(const char *zone) {
    if (const char *old = std::getenv("TZ")) {
      had_ = true;
      old_ = old;
    }
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneScope() {
    if (had_) {
      ::setenv("TZ", old_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

rosdk::ST_Rp_DataTime wall(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  return rosdk::ST_Rp_DataTime{uint16_t(y),  uint16_t(mo), uint16_t(d), uint16_t(h),
                               uint16_t(mi), uint16_t(s),  uint16_t(ms)};
}

TEST(DateConversion, WallClockTimesAroundDaylightSavingChanges) {
  ZoneScope zone(kBerlin);
  struct Case {
    const char *name;
    rosdk::ST_Rp_DataTime time;
    int64_t seconds;
  };
  const Case cases[] = {
      {"epoch_one_hour_east", wall(1970, 1, 1, 0, 0, 0), -3600},
      {"millisecond_ignored", wall(1970, 1, 1, 0, 0, 0, 999), -3600},
      // 2026-03-29 01:00 UTC the clocks go from 02:00 to 03:00.
      {"last_winter_second", wall(2026, 3, 29, 1, 59, 59), 1774745999},
      {"first_summer_second", wall(2026, 3, 29, 3, 0, 0), 1774746000},
      {"skipped_hour_counts_after_the_change", wall(2026, 3, 29, 2, 30, 0), 1774747800},
      // 2026-10-25 01:00 UTC the clocks go from 03:00 back to 02:00.
      {"summer_before_the_turn_back", wall(2026, 10, 25, 1, 30, 0), 1792884600},
      {"winter_after_the_turn_back", wall(2026, 10, 25, 3, 30, 0), 1792895400},
      {"midsummer", wall(2026, 7, 1, 12, 0, 0), 1782900000},
      // Fields beyond their range carry over.
      {"month_thirteen", wall(2025, 13, 1, 0, 0, 0), 1767222000},
      {"hour_twenty_four", wall(2025, 12, 31, 24, 0, 0), 1767222000},
      {"year_zero", wall(0, 1, 1, 0, 0, 0), 0},
  };
  for (const Case &c : cases) EXPECT_EQ(sb::timeIntervalFromDateTime(c.time), c.seconds) << c.name;
}

TEST(DateConversion, DatesBecomeLocalWallClockFieldsAndBack) {
  ZoneScope zone(kBerlin);
  // Every half hour across both changes of 2026: the fields are the local
  // time, and going back gives the moment again wherever the wall-clock time
  // names one moment only.
  const int64_t starts[] = {1774738800, 1792882800};
  for (int64_t start : starts) {
    for (int64_t t = start; t < start + 6 * 3600; t += 1800) {
      const QDateTime date = QDateTime::fromSecsSinceEpoch(t, Qt::UTC);
      rosdk::ST_Rp_DataTime fields = wall(1, 1, 1, 1, 1, 1, 321);
      sb::dateTimeFromNSDate(date, &fields);
      const QDateTime local = date.toLocalTime();
      EXPECT_EQ(fields.year, local.date().year());
      EXPECT_EQ(fields.hour, local.time().hour()) << t;
      EXPECT_EQ(fields.minute, local.time().minute()) << t;
      EXPECT_EQ(fields.millisecond, 321) << "the millisecond is left as it was";
      const bool repeatedHour = t >= 1792886400 && t < 1792893600;  // 02:00-03:00 on 25 October, twice
      if (!repeatedHour) {
        EXPECT_EQ(sb::timeIntervalFromDateTime(fields), t) << t;
      }
    }
  }
  // The summer-time offset shows in the fields.
  rosdk::ST_Rp_DataTime summer{};
  sb::dateTimeFromNSDate(QDateTime::fromSecsSinceEpoch(1782900000, Qt::UTC), &summer);
  EXPECT_EQ(summer.hour, 12);
  EXPECT_EQ(summer.day, 1);
  EXPECT_EQ(summer.month, 7);
  // An invalid date leaves the fields alone.
  rosdk::ST_Rp_DataTime untouched = wall(2000, 2, 3, 4, 5, 6, 7);
  sb::dateTimeFromNSDate(QDateTime(), &untouched);
  EXPECT_EQ(untouched.year, 2000);
  EXPECT_EQ(untouched.second, 6);
}

}  // namespace
