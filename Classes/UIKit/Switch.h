// An on/off switch: a checkable control drawn as a pill with a round knob,
// green when on.
#pragma once

#include <QAbstractButton>

namespace sb {

class Switch : public QAbstractButton {
  Q_OBJECT

 public:
  explicit Switch(QWidget *parent = nullptr);
  bool isOn() const { return isChecked(); }
  void setOn(bool on) { setChecked(on); }
  QSize sizeHint() const override { return {51, 31}; }

 protected:
  void paintEvent(QPaintEvent *event) override;
};

}  // namespace sb
