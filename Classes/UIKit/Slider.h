// A horizontal slider over 0..1000, read as a fraction 0..1 where a screen
// wants one (volume, playback position).
#pragma once

#include <QSlider>

namespace sb {

class Slider : public QSlider {
  Q_OBJECT

 public:
  static constexpr int kMaximum = 1000;

  explicit Slider(QWidget *parent = nullptr);
  double fraction() const { return value() / double(kMaximum); }
  // Clamped to 0..1.
  void setFraction(double fraction);
};

}  // namespace sb
