// One server event received as a push notification: what the event lists
// show, what the event playback screens play and what an event login looks
// for.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>

namespace sb {

struct Eventinfo {
  QString eventType;    // the push's event type key, such as "CameraEvent3"
  QString serverID;     // compared with a site's serverID
  QString cameraID;     // "-1": no camera
  QString username;     // one user name, or several joined by ","
  QDateTime eventDate;  // invalid while the push carried no time
  QString eventMsg;     // the display text
  int64_t isNotRead = 1;

  // The stored keys, in the order of the stored dictionary.
  static QStringList getKeys();
  // An absent eventDate is left out; the date is given in UTC.
  QVariantMap getPropertyDic() const;
  static Eventinfo initWithDictionary(const QVariantMap &dic);

  // Every field equal (the dates as instants).
  bool operator==(const Eventinfo &other) const;
  bool operator!=(const Eventinfo &other) const { return !(*this == other); }
};

}  // namespace sb
