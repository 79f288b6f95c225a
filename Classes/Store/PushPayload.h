// What a push payload says: the event type ("loc-key") and its arguments
// ("loc-args") from the alert dictionary under "aps", and the event record
// made from them with the user names, server and camera of the payload. The
// event's message is the event type's text of the localisation table with
// the arguments put in for its "%@"; two of the arguments carry the event's
// time and date, read in the local time zone.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "Classes/Records/Eventinfo.h"

namespace sb {

class Localisation;

struct PushPayload {
  enum class Kind {
    NoArguments,  // no "loc-args" (a plain-text alert among them)
    UnknownType,  // the table has no text for the event type
    Event,        // `event` is filled
  };

  // The pattern of the event time: the time argument, a blank, the date one.
  static const char kEventTimeFormat[];  // "HH:mm:ss yyyy/MM/dd"

  Kind kind = Kind::NoArguments;
  QString locKey;
  QStringList locArgs;
  Eventinfo event;

  static PushPayload read(const QVariantMap &payload, const Localisation &table);

  // Whether the stored event list takes the event: a type it keeps and a
  // camera.
  static bool isNeedWriteEventList(const Eventinfo &event);
  // The event time the arguments of `type` carry; invalid for types that
  // carry none and for arguments that are no time.
  static QDateTime eventTime(const QString &type, const QStringList &args);
  // `format` with its "%@" replaced by the arguments in order (missing ones
  // by nothing); the arguments themselves are never read as formats.
  static QString fillFormat(const QString &format, const QStringList &args);
};

}  // namespace sb
