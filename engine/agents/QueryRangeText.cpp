/*
 * Formats query times for log lines, with the range form built from the single-instant form.
 */
#include "engine/agents/QueryRangeText.h"

#include <QDateTime>
#include <QString>

#include "engine/devices/support/Time64.h"

QByteArray QueryTimeText(time64_t value) {
  const QDateTime at = Time64ToQDateTime(value).toUTC();
  const QDate date = at.date();
  const QTime time = at.time();
  // Numbers go in unpadded: 7 March 2024, 09:05:02 UTC gives "2024 / 3 / 7 9 : 5 : 2".
  return QStringLiteral("%1 / %2 / %3 %4 : %5 : %6")
      .arg(date.year())
      .arg(date.month())
      .arg(date.day())
      .arg(time.hour())
      .arg(time.minute())
      .arg(time.second())
      .toLatin1();
}

QByteArray QueryRangeText(time64_t start, time64_t end) { return QueryTimeText(start) + " ~ " + QueryTimeText(end); }
