/*
 * Fetches pictures from the live view's drawer and adapts phone names for tablets:
 * "Back_32x32_nor.png" becomes "Back_48x48_nor.png", while a name without "32x32" stays unchanged.
 */
#include "Classes/Screens/Camera/CameraImages.h"

#include "Classes/Screens/Live/ControlImages.h"

namespace sb {

QPixmap CameraImages::named(const QString &name) { return ControlImages::picture(name); }

QString CameraImages::forDevice(const QString &phoneName, bool tablet) {
  if (!tablet) return phoneName;
  QString name = phoneName;
  return name.replace(QLatin1String("32x32"), QLatin1String("48x48"));
}

}  // namespace sb
