// One server event received as a push notification: what the event lists
// show, what the event playback screens play and what an event login looks
// for.
#pragma once

#include <QDateTime>
#include <QString>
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
};

}  // namespace sb
