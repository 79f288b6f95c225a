/*
 * Supplies the I/O screens with one shared set of polling periods and with small pictures painted
 * at call time, a lamp or a left chevron.
 */
#include "Classes/Screens/IO/IoPolling.h"

#include <QPainter>
#include <QPainterPath>

namespace sb {

IoPolling &IoPolling::current() {
  static IoPolling polling;
  return polling;
}

QPixmap ioPicture(const QString &name) {
  const bool lamp = name.startsWith(QLatin1String("light"));
  // The size is part of the name: 24 pixels for a "light" name, 48 where "48x48" occurs, else 32.
  // An unknown name still gives a 32-pixel chevron.
  const int size = lamp ? 24 : (name.contains(QLatin1String("48x48")) ? 48 : 32);
  QPixmap picture(size, size);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  if (lamp) {
    const QColor colour = name == QLatin1String("lightred.png") ? QColor(220, 30, 30) : QColor(30, 80, 220);
    painter.setPen(colour.darker(140));
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(2, 2, size - 4, size - 4));
  } else {
    // A left chevron.
    QPen pen(QColor(0, 122, 255), size / 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    QPainterPath path;
    path.moveTo(size * 0.62, size * 0.2);
    path.lineTo(size * 0.3, size * 0.5);
    path.lineTo(size * 0.62, size * 0.8);
    painter.drawPath(path);
  }
  return picture;
}

}  // namespace sb
