/*
 * Paints a checkable button as a pill with a sliding knob, taking colour and knob side from the
 * checked state.
 */
#include "Classes/UIKit/Switch.h"

#include <QPainter>

namespace sb {

Switch::Switch(QWidget *parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

void Switch::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  QColor fill = isChecked() ? QColor(76, 217, 100) : QColor(229, 229, 234);
  if (!isEnabled()) fill.setAlpha(110);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  // At 51×31 the track is 49×29 and the knob 25 wide, with its left edge at 3 when off and 23 when
  // on.
  const qreal knob = track.height() - 4;
  const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

}  // namespace sb
