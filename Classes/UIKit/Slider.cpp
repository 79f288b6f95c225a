/*
 * Maps a fraction onto whole steps, so 0.25 becomes 250; NaN and infinities leave the slider where
 * it is.
 */
#include "Classes/UIKit/Slider.h"

#include <cmath>

namespace sb {

Slider::Slider(QWidget *parent) : QSlider(Qt::Horizontal, parent) {
  setRange(0, kMaximum);
  setSingleStep(1);
  setPageStep(kMaximum / 10);
}

void Slider::setFraction(double fraction) {
  if (!std::isfinite(fraction)) return;
  setValue(static_cast<int>(std::lround(qBound(0.0, fraction, 1.0) * kMaximum)));
}

}  // namespace sb
