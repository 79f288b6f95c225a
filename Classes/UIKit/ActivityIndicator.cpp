/*
 * Draws a ring of spokes and turns it by a timer: a tick advances step_ and asks for a repaint,
 * and paintEvent sets a spoke's opacity by how far it lies behind step_. The timer is also the
 * record of whether the wheel runs, so nothing else has to be kept in step with it.
 */
#include "Classes/UIKit/ActivityIndicator.h"

#include <QPainter>

namespace sb {

ActivityIndicator::ActivityIndicator(Style style, QWidget *parent) : QWidget(parent), style_(style) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  timer_.setInterval(kStepMs);
  connect(&timer_, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % kSpokes;
    update();
  });
  resize(sizeHint());
  setVisible(false);
}

void ActivityIndicator::startAnimating() {
  if (!timer_.isActive()) timer_.start();
  setVisible(true);
}

void ActivityIndicator::stopAnimating() {
  timer_.stop();
  if (hidesWhenStopped_) setVisible(false);
}

// While the wheel turns only the flag changes; it takes effect in stopAnimating.
void ActivityIndicator::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  if (!isAnimating()) setVisible(!hides);
}

QColor ActivityIndicator::color() const { return style_ == Style::Gray ? QColor(128, 128, 128) : QColor(Qt::white); }

QSize ActivityIndicator::sizeHint() const { return style_ == Style::WhiteLarge ? QSize(37, 37) : QSize(20, 20); }

void ActivityIndicator::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal side = qMin(width(), height());
  const qreal outer = side / 2.0;
  const qreal inner = outer * 0.45;
  QPen pen(color());
  pen.setWidthF(qMax(2.0, side / 10.0));
  pen.setCapStyle(Qt::RoundCap);
  p.translate(width() / 2.0, height() / 2.0);
  for (int i = 0; i < kSpokes; ++i) {
    // The spoke at the current step is solid; those behind it fade out.
    const int age = (step_ - i + kSpokes) % kSpokes;
    QColor c = color();
    // Age runs from 0 to 11, so the opacity falls from 1.0 to 0.3.
    c.setAlphaF(1.0 - 0.7 * age / (kSpokes - 1));
    pen.setColor(c);
    p.setPen(pen);
    p.save();
    p.rotate(360.0 * i / kSpokes);
    // Stops half a pen width early for the round cap: at side 20 the line ends at 9 and its cap
    // reaches 10.
    p.drawLine(QPointF(0, -inner), QPointF(0, -outer + pen.widthF() / 2));
    p.restore();
  }
}

}  // namespace sb
