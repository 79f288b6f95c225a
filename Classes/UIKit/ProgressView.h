// A thin progress bar read and set as a fraction 0..1.
#pragma once

#include <QProgressBar>

namespace sb {

class ProgressView : public QProgressBar {
  Q_OBJECT

 public:
  static constexpr int kSteps = 1000;

  explicit ProgressView(QWidget *parent = nullptr);
  double progress() const { return value() / double(kSteps); }
  // Clamped to 0..1.
  void setProgress(double progress);
};

}  // namespace sb
