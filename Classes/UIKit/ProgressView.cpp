/*
 * Holds progress as whole thousandths, so 0.1234 is stored as 123 and reads back as 0.123; NaN and
 * infinities are ignored.
 */
#include "Classes/UIKit/ProgressView.h"

#include <cmath>

namespace sb {

ProgressView::ProgressView(QWidget *parent) : QProgressBar(parent) {
  setRange(0, kSteps);
  setValue(0);
  setTextVisible(false);
  setFixedHeight(4);
}

void ProgressView::setProgress(double progress) {
  if (!std::isfinite(progress)) return;
  setValue(static_cast<int>(std::lround(qBound(0.0, progress, 1.0) * kSteps)));
}

}  // namespace sb
