/*
 * Turns a push payload into an event record: read collects the type key and arguments, decides the
 * kind, and only for a known type fills the event, its message through fillFormat and its time
 * through eventTime. The two type tables are matched separately, so a type can be stored without a
 * time, as "EdgeEvent" is. isNeedWriteEventList is a separate test on the finished event, which
 * read does not apply.
 */
#include "Classes/Store/PushPayload.h"

#include "Classes/Platform/Localisation.h"

namespace sb {

namespace {

// Where the time and the date of an event are among its arguments, by
// event type. The first row whose type matches holds.
struct TimeArguments {
  const char *type;
  bool exact;  // the whole type, else its beginning
  int timeIndex;
  int dateIndex;
};
// Order matters: "CameraEvent3" also begins with "CameraEvent" and would otherwise take its time
// from arguments 3 and 4 instead of 5 and 6.
constexpr TimeArguments kTimeArguments[] = {
    {"CameraEvent3", true, 5, 6}, {"IOEvent1", true, 5, 6},  {"CameraEvent", false, 3, 4},
    {"IvsEvent", false, 3, 4},    {"PosEvent", false, 2, 3},
};

// The event types the stored list keeps (by their beginning).
constexpr const char *kStoredTypes[] = {"CameraEvent", "PosEvent", "IvsEvent", "IOEvent1", "EdgeEvent"};

constexpr char kNoCamera[] = "-1";

QString textOf(const QVariant &value) { return value.toString(); }

}  // namespace

const char PushPayload::kEventTimeFormat[] = "HH:mm:ss yyyy/MM/dd";

QString PushPayload::fillFormat(const QString &format, const QStringList &args) {
  QString text;
  text.reserve(format.size());
  int next = 0;
  for (int i = 0; i < format.size(); ++i) {
    if (format.at(i) == QLatin1Char('%') && i + 1 < format.size() && format.at(i + 1) == QLatin1Char('@')) {
      // Arguments go straight to the output and are not scanned again, so a "%@" inside one stays
      // text. "%@ at %@" with the single argument "Door" gives "Door at ".
      if (next < args.size()) text += args.at(next);
      ++next;
      ++i;
    } else {
      text += format.at(i);
    }
  }
  return text;
}

QDateTime PushPayload::eventTime(const QString &type, const QStringList &args) {
  for (const TimeArguments &row : kTimeArguments) {
    const QLatin1String name(row.type);
    if (row.exact ? type != name : !type.startsWith(name)) continue;
    // The date index is the larger one in every row, so this check covers both; "PosEvent" needs
    // at least four arguments.
    if (row.dateIndex >= args.size()) return QDateTime();
    const QString text = args.at(row.timeIndex) + QLatin1Char(' ') + args.at(row.dateIndex);
    QDateTime time = QDateTime::fromString(text, QLatin1String(kEventTimeFormat));
    time.setTimeSpec(Qt::LocalTime);
    return time.isValid() ? time : QDateTime();
  }
  return QDateTime();
}

bool PushPayload::isNeedWriteEventList(const Eventinfo &event) {
  if (event.cameraID.isEmpty() || event.cameraID == QLatin1String(kNoCamera)) return false;
  for (const char *type : kStoredTypes)
    if (event.eventType.startsWith(QLatin1String(type))) return true;
  return false;
}

PushPayload PushPayload::read(const QVariantMap &payload, const Localisation &table) {
  PushPayload read;
  bool hasArgs = false;
  const QVariantMap aps = payload.value(QStringLiteral("aps")).toMap();
  // Each dictionary under "aps" is looked at, in key order, and a later one overrides the type or
  // arguments of an earlier one.
  for (const QVariant &value : aps) {
    if (value.type() != QVariant::Map) continue;
    const QVariantMap alert = value.toMap();
    if (alert.contains(QStringLiteral("loc-key"))) read.locKey = textOf(alert.value(QStringLiteral("loc-key")));
    const QVariant args = alert.value(QStringLiteral("loc-args"));
    if (args.type() == QVariant::List || args.type() == QVariant::StringList) {
      hasArgs = true;
      read.locArgs.clear();
      for (const QVariant &arg : args.toList()) read.locArgs << textOf(arg);
    }
  }
  // An empty argument list still counts as present; only a missing one ends here, whatever the
  // type.
  if (!hasArgs) {
    read.kind = Kind::NoArguments;
    return read;
  }
  if (read.locKey.isEmpty() || !table.contains(read.locKey)) {
    read.kind = Kind::UnknownType;
    return read;
  }
  read.kind = Kind::Event;
  Eventinfo &event = read.event;
  event.eventType = read.locKey;
  event.username = textOf(payload.value(QStringLiteral("name")));
  event.serverID = textOf(payload.value(QStringLiteral("server_id")));
  // A missing "camera_id" becomes an empty text, which isNeedWriteEventList refuses.
  event.cameraID = textOf(payload.value(QStringLiteral("camera_id")));
  event.eventMsg = fillFormat(table.text(read.locKey), read.locArgs);
  event.eventDate = eventTime(read.locKey, read.locArgs);
  return read;
}

}  // namespace sb
