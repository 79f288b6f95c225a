// The single-camera screen's pictures by name: drawn by the one control
// picture drawer of the live view, so every screen's bars look alike.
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
