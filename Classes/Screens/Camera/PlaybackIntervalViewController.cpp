/*
 * Fills the list of playback durations and hands the tapped one back to the set-up screen that
 * opened it. The row index is the whole message: it is kept here, sent to the set-up, and then the
 * list is popped.
 */
#include "Classes/Screens/Camera/PlaybackIntervalViewController.h"

#include "Classes/Screens/Camera/PlaybackViewController.h"
#include "Classes/UIKit/NavigationController.h"

namespace sb {

PlaybackIntervalViewController::PlaybackIntervalViewController(PlaybackViewController *playbackView, int interval,
                                                               QWidget *parent)
    : Screen(parent),
      playbackView_(playbackView),
      playback_timeinterval_(interval),
      table_(new TableView(TableView::Style::Grouped, this)) {
  setTitle(QStringLiteral("Duration"));
  table_->setGeometry(rect());
  table_->setDataSource(this);
  table_->setDelegate(this);
  table_->reloadData();
}

TableCell *PlaybackIntervalViewController::cellForRow(TableView *, IndexPath path) {
  auto *cell = new TableCell(playbackIntervalListText(path.row));
  // The row number is itself the duration index, so index 3 ticks the fourth row, "5 Minutes".
  if (path.row == playback_timeinterval_) cell->setAccessory(TableCell::Accessory::Checkmark);
  return cell;
}

void PlaybackIntervalViewController::didSelectRow(TableView *, IndexPath path) {
  playback_timeinterval_ = path.row;
  // The choice goes out before the pop, because this screen may be deleted by it.
  if (playbackView_) playbackView_->setPlaybackTimeInterval(path.row);
  if (NavigationController *navigation = navigationController()) navigation->pop();
}

}  // namespace sb
