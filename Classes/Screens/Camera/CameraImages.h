// The single-camera screen's images by name. The artwork is drawn here: a
// rounded square in a colour of the name's own with the name's first letters,
// at the size the name carries (48 or 32 points, else 32).
#pragma once

#include <QPixmap>
#include <QString>

namespace sb {

class CameraImages {
 public:
  static QPixmap named(const QString &name);
  // The name with "32x32" replaced by "48x48" on a tablet.
  static QString forDevice(const QString &phoneName, bool tablet);
};

}  // namespace sb
