#include "Classes/Screens/Live/ControlImages.h"

#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <QTransform>

namespace sb {

namespace {

constexpr int kTabletSide = 48;
constexpr int kPhoneSide = 32;

// Columns and rows of a layout button's grid ("Btn_2X3.png", "D06_1x2_...",
// "D06_5x3_h_..."), or false for another picture.
bool gridOf(const QString &fileName, int *columns, int *rows) {
  static const QRegularExpression grid(QStringLiteral("(?:Btn|D06)_(\\d)[xX](\\d)"));
  const QRegularExpressionMatch match = grid.match(fileName);
  if (!match.hasMatch()) return false;
  // "2X3" is two across and three down; the landscape "5x3_h" five across.
  *columns = match.captured(1).toInt();
  *rows = match.captured(2).toInt();
  return *columns > 0 && *rows > 0;
}

QPixmap draw(const QString &fileName) {
  const int side = ControlImages::sideOf(fileName);
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = fileName.contains(QStringLiteral("disable")) ? QColor(110, 110, 110) : QColor(Qt::white);
  const QRectF box(side * 0.12, side * 0.12, side * 0.76, side * 0.76);
  painter.setPen(QPen(ink, side / 16.0));
  int columns = 0;
  int rows = 0;
  if (gridOf(fileName, &columns, &rows)) {
    const double w = box.width() / columns;
    const double h = box.height() / rows;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) painter.drawRect(QRectF(box.x() + c * w, box.y() + r * h, w, h));
  } else if (fileName.startsWith(QStringLiteral("Back"))) {
    painter.drawPolyline(QPolygonF({QPointF(box.right() - box.width() * 0.3, box.top()),
                                    QPointF(box.left() + box.width() * 0.2, box.center().y()),
                                    QPointF(box.right() - box.width() * 0.3, box.bottom())}));
  } else if (fileName.startsWith(QStringLiteral("Save"))) {
    painter.drawRect(box);
    painter.drawRect(QRectF(box.x() + box.width() * 0.25, box.y(), box.width() * 0.5, box.height() * 0.35));
  } else if (fileName.startsWith(QStringLiteral("Switch"))) {
    for (int line = 0; line < 4; ++line) {
      const double y = box.top() + box.height() * (line + 0.5) / 4;
      painter.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
    }
  } else {
    painter.drawEllipse(box);
  }
  return pixmap;
}

}  // namespace

QString ControlImages::controlName(const QString &control, DeviceKind kind, const QString &state) {
  return control + (kind == DeviceKind::Tablet ? QStringLiteral("_48x48_") : QStringLiteral("_32x32_")) + state +
         QStringLiteral(".png");
}

int ControlImages::sideOf(const QString &fileName) {
  if (fileName.contains(QStringLiteral("_32x32_"))) return kPhoneSide;
  if (fileName.contains(QStringLiteral("_48x48_")) || fileName.contains(QStringLiteral("iPad")) ||
      fileName == QStringLiteral("Btn_3X5.png"))
    return kTabletSide;
  return kPhoneSide;
}

QPixmap ControlImages::picture(const QString &fileName, bool rotated) {
  static QHash<QString, QPixmap> drawn;
  auto at = drawn.find(fileName);
  if (at == drawn.end()) at = drawn.insert(fileName, draw(fileName));
  if (!rotated) return *at;
  // A quarter turn three times: 3π/2.
  return at->transformed(QTransform().rotate(270));
}

}  // namespace sb
