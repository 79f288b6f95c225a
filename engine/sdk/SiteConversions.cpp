/*
 * Carries texts between Qt and wide strings one code point at a time, and times between engine
 * ticks and date-time records. The tick conversions go through plain fields, which QDateTime moves
 * between UTC and local time. An invalid date comes back as a zeroed record or as zero ticks.
 */
#include "engine/sdk/SiteConversions.h"

#include <QTimeZone>
#include <vector>

#include "engine/sdk/RecordConversions.h"

namespace rosdk {

// The text conversions copy unit for unit; a 16-bit wchar_t would cut characters above U+FFFF.
static_assert(sizeof(wchar_t) == 4, "wide strings hold UTF-32 code units");

std::wstring QStringToWString(const QString& text) {
  const QVector<uint> units = text.toUcs4();
  return std::wstring(units.begin(), units.end());
}

QString WStringToQString(const std::wstring& text) {
  std::vector<uint> units(text.begin(), text.end());
  return QString::fromUcs4(units.data(), static_cast<int>(units.size()));
}

wchar_t* NewWideCString(const QString& text) { return NewWideCString(QStringToWString(text)); }

ST_Rp_DataTime QDateTimeToDataTime(const QDateTime& time) {
  const QDate date = time.date();
  const QTime clock = time.time();
  ST_Rp_DataTime out{};
  if (!date.isValid()) return out;
  out.year = static_cast<uint16_t>(date.year());
  out.month = static_cast<uint16_t>(date.month());
  out.day = static_cast<uint16_t>(date.day());
  out.hour = static_cast<uint16_t>(clock.hour());
  out.minute = static_cast<uint16_t>(clock.minute());
  out.second = static_cast<uint16_t>(clock.second());
  out.millisecond = static_cast<uint16_t>(clock.msec());
  return out;
}

namespace {

QDateTime FromFields(const ST_Rp_DataTime& time, Qt::TimeSpec zone) {
  return QDateTime(QDate(time.year, time.month, time.day), QTime(time.hour, time.minute, time.second, time.millisecond),
                   zone);
}

}  // namespace

ST_Rp_DataTime Time64ToLocalDataTime(time64_t ticks) {
  // On a machine at UTC+2, ticks for 10:00 UTC come out as 12:00.
  const QDateTime utc = FromFields(TicksToDataTime(ticks), Qt::UTC);
  return QDateTimeToDataTime(utc.toLocalTime());
}

time64_t LocalDataTimeToTime64(const ST_Rp_DataTime& local) {
  const QDateTime time = FromFields(local, Qt::LocalTime);
  // Catches days the month lacks: 30 February has a month within 1 to 12, but QDate refuses it.
  if (!time.isValid()) return 0;
  int64_t ticks = 0;
  return DataTimeToTicks(QDateTimeToDataTime(time.toUTC()), &ticks) ? ticks : 0;
}

}  // namespace rosdk
