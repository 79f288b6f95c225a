/*
 * Shows the two record files with the current one ticked and returns the tapped row to the
 * playback set-up. A tap updates the index here, then the set-up's choice, and last pops the list.
 */
#include "Classes/Screens/Camera/PlaybackRecordFileViewController.h"

#include "Classes/Screens/Camera/PlaybackViewController.h"
#include "Classes/UIKit/NavigationController.h"

namespace sb {

PlaybackRecordFileViewController::PlaybackRecordFileViewController(PlaybackViewController *playbackView, int recordfile,
                                                                   QWidget *parent)
    : Screen(parent),
      playbackView_(playbackView),
      playback_recordfile_(recordfile),
      table_(new TableView(TableView::Style::Grouped, this)) {
  setTitle(QStringLiteral("Record File"));
  table_->setGeometry(rect());
  table_->setDataSource(this);
  table_->setDelegate(this);
  table_->reloadData();
}

TableCell *PlaybackRecordFileViewController::cellForRow(TableView *, IndexPath path) {
  // Rows count from 0 but labels from 1, so index 1 reads "Record 2".
  auto *cell = new TableCell(QStringLiteral("Record %1").arg(path.row + 1));
  if (path.row == playback_recordfile_) cell->setAccessory(TableCell::Accessory::Checkmark);
  return cell;
}

void PlaybackRecordFileViewController::didSelectRow(TableView *, IndexPath path) {
  playback_recordfile_ = path.row;
  // Reported before the pop, which can delete this screen; a set-up already destroyed is skipped.
  if (playbackView_) playbackView_->setSelectedRecordfile(path.row);
  if (NavigationController *navigation = navigationController()) navigation->pop();
}

}  // namespace sb
