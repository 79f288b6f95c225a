// The servers' time values (Time64: signed 100-ns units since 1601-01-01
// 00:00:00 UTC, proleptic Gregorian calendar) to and from QDateTime.
#pragma once

#include <QDateTime>
#include <cstdint>

// Time64 units in one day, second and millisecond.
constexpr int64_t kTime64PerDay = 864000000000LL;
constexpr int64_t kTime64PerSecond = 10000000LL;
constexpr int64_t kTime64PerMillisecond = 10000LL;
// 1970-01-01 00:00:00 UTC.
constexpr int64_t kTime64UnixEpoch = 116444736000000000LL;

// The instant in UTC; parts finer than a millisecond are dropped.
QDateTime Time64ToQDateTime(int64_t value);
// The instant as Time64. A date-time in another zone than UTC is taken as
// the instant it denotes. 0 for a date-time that is not valid, whose year
// lies outside -29000..29000, or whose instant Time64 cannot hold.
int64_t QDateTimeToTime64(const QDateTime &dateTime);
