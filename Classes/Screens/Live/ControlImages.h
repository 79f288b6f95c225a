// The pictures of the screens' bar buttons, by file name. The client ships
// no picture files: each is drawn once from its name. The name gives the
// control ("Back", "E01_PTZ", "speed_half", "D06_2x2"), the size ("_48x48_"
// for the tablet's set, "_32x32_" for the phone's; the layout buttons'
// names carry "iPad" or none) and the state ("nor" white ink, "disable"
// grey ink, "active" white ink on a tinted tile). A control the table does
// not know gets a neutral frame, never letters of its name.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

#include "Classes/Rules/LivePages.h"

namespace sb {

class ControlImages {
 public:
  // "Back", "_48x48_" or "_32x32_" by device kind, "nor": "Back_48x48_nor.png".
  static QString controlName(const QString &control, DeviceKind kind, const QString &state = QStringLiteral("nor"));
  // A phone picture's name for this device: "32x32" becomes "48x48" on the tablet.
  static QString forDevice(const QString &phoneName, bool tablet);
  // The picture of a file name; `rotated` turns it by 270 degrees. Main
  // thread only: the drawn pictures are cached without a lock.
  static QPixmap picture(const QString &fileName, bool rotated = false);
  static QIcon icon(const QString &fileName, bool rotated = false) { return QIcon(picture(fileName, rotated)); }
  // The side of a file name's picture, in points.
  static int sideOf(const QString &fileName);
};

}  // namespace sb
