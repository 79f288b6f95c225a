/*
 * Sets up the speed picker and its "OK" button, and runs the caller's callback when the button is
 * triggered. The screen neither interprets the chosen row nor closes itself.
 */
#include "Classes/Screens/Camera/PlaybackSpeedViewController.h"

#include <QResizeEvent>

#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Picker.h"

namespace sb {

PlaybackSpeedViewController::PlaybackSpeedViewController(const QStringList &labels, int selectedRow,
                                                         std::function<void()> ok, QWidget *parent)
    : Screen(parent), speedPicker_(new Picker(this)), okButton_(new BarButtonItem(QStringLiteral("OK"), this)) {
  speedPicker_->setAccessibleName(QStringLiteral("playback speed"));
  speedPicker_->setItems(labels);
  // The rows have to be in place before one of them can be selected.
  speedPicker_->selectRow(selectedRow);
  okButton_->setAccessibleName(QStringLiteral("OK"));
  // The callback receives no row, so its owner has to read it from speedPicker().
  connect(okButton_, &BarButtonItem::triggered, this, [ok = std::move(ok)] {
    if (ok) ok();
  });
  setLeftBarItem(okButton_);
  resize(kWidth, kHeight);
}

void PlaybackSpeedViewController::resizeEvent(QResizeEvent *event) {
  Screen::resizeEvent(event);
  speedPicker_->setGeometry(rect());
}

}  // namespace sb
