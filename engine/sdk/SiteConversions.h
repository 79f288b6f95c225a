// The conversions the site bridge and its callback managers share: Qt texts
// to and from wide strings, and the engine's times to and from the
// interface's date-time records.
#pragma once

#include <QDateTime>
#include <QString>
#include <string>

#include "engine/sdk/rosdk.hpp"
#include "sysutils/Time64.h"

namespace rosdk {

std::wstring QStringToWString(const QString& text);
QString WStringToQString(const std::wstring& text);
// A new zero-terminated copy (one zero unit for an empty text), released
// with FreeWideCString.
wchar_t* NewWideCString(const QString& text);

// The fields as the value holds them, without a time-zone change.
ST_Rp_DataTime QDateTimeToDataTime(const QDateTime& time);
// Engine ticks (UTC) as this machine's local time.
ST_Rp_DataTime Time64ToLocalDataTime(time64_t ticks);
// A local time of this machine as engine ticks (UTC); 0 for a record the
// tick conversion refuses (a year past 29000, a month outside 1 to 12).
time64_t LocalDataTimeToTime64(const ST_Rp_DataTime& local);

}  // namespace rosdk
