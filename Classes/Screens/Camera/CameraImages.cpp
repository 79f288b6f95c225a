#include "Classes/Screens/Camera/CameraImages.h"

#include <QHash>
#include <QPainter>

namespace sb {

QPixmap CameraImages::named(const QString &name) {
  static QHash<QString, QPixmap> cache;
  const auto found = cache.constFind(name);
  if (found != cache.constEnd()) return *found;
  const int size = name.contains(QLatin1String("48x48")) ? 48 : 32;
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const uint hash = qHash(name);
  const bool disabled = name.contains(QLatin1String("disable"));
  const QColor fill = disabled ? QColor(90, 90, 90) : QColor::fromHsv(int(hash % 360), 160, 200);
  painter.setBrush(fill);
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(QRectF(1, 1, size - 2, size - 2), 6, 6);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(size / 3);
  painter.setFont(font);
  painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, name.left(3));
  painter.end();
  cache.insert(name, pixmap);
  return pixmap;
}

QString CameraImages::forDevice(const QString &phoneName, bool tablet) {
  if (!tablet) return phoneName;
  QString name = phoneName;
  return name.replace(QLatin1String("32x32"), QLatin1String("48x48"));
}

}  // namespace sb
