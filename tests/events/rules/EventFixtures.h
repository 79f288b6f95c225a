// Events for the event tests: a time zone of the test's own (so event times
// read from push arguments name one instant on every machine) and records
// made in one line.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

#include "Classes/Records/Eventinfo.h"

namespace eventtest {

// Nine hours ahead of UTC, without summer time.
constexpr char kTestZone[] = "JST-9";
constexpr qint64 kZoneOffsetSecs = 9 * 3600;

inline void useTestZone() {
  setenv("TZ", kTestZone, 1);
  tzset();
}

// The instant of a wall-clock time in the test zone.
inline QDateTime zoneTime(int y, int mo, int d, int h, int mi, int s) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).addSecs(-kZoneOffsetSecs);
}

inline std::shared_ptr<sb::Eventinfo> event(const QString &server, const QString &camera, const QString &users,
                                            const QDateTime &when,
                                            const QString &type = QStringLiteral("CameraEvent1")) {
  auto made = std::make_shared<sb::Eventinfo>();
  made->eventType = type;
  made->serverID = server;
  made->cameraID = camera;
  made->username = users;
  made->eventDate = when;
  made->eventMsg = users + QStringLiteral(",\nMotion on camera ") + camera;
  return made;
}

// A payload as recorders send it.
inline QVariantMap payload(const QString &type, const QStringList &args, const QString &camera = QStringLiteral("2"),
                           const QString &users = QStringLiteral("admin"),
                           const QString &server = QStringLiteral("SRV1")) {
  QVariantMap alert{{QStringLiteral("loc-key"), type}, {QStringLiteral("loc-args"), QVariant(args).toList()}};
  QVariantMap aps{{QStringLiteral("alert"), alert}, {QStringLiteral("sound"), QStringLiteral("default")}};
  return QVariantMap{{QStringLiteral("aps"), aps},
                     {QStringLiteral("name"), users},
                     {QStringLiteral("server_id"), server},
                     {QStringLiteral("camera_id"), camera}};
}

}  // namespace eventtest
