// The tablet's playback speed chooser: a plain screen holding a picker of the
// five speeds, with "OK" at the left of its navigation bar. Both playback
// screens (the single camera's and the event's) show it in a popover from
// their speed button; "OK" hands the choice back, the picker's selected row
// being the speed chosen.
#pragma once

#include <QPointer>
#include <functional>

#include "Classes/UIKit/Screen.h"

namespace sb {

class BarButtonItem;
class Picker;

class PlaybackSpeedViewController : public Screen {
  Q_OBJECT

 public:
  // The popover's content size, in points.
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 216;

  // `labels` are the rows; `selectedRow` the speed in force; `ok` runs on
  // "OK".
  PlaybackSpeedViewController(const QStringList &labels, int selectedRow, std::function<void()> ok,
                              QWidget *parent = nullptr);

  Picker *speedPicker() const { return speedPicker_; }
  BarButtonItem *okButton() const { return okButton_; }

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  Picker *speedPicker_;
  BarButtonItem *okButton_;
};

}  // namespace sb
