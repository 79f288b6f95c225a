/*
 * Builds the two-section playback menu and forwards its actions to the single-camera screen:
 * section 0 carries the audio switch, section 1 the snapshot row. The menu keeps no audio state of
 * its own but asks the single-camera screen when it builds the switch.
 */
#include "Classes/Screens/Camera/PlaybackMenuViewController.h"

#include "Classes/Screens/Camera/SingleCamViewController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Switch.h"

namespace sb {

PlaybackMenuViewController::PlaybackMenuViewController(SingleCamViewController *singleView, bool tablet,
                                                       QWidget *parent)
    : Screen(parent), singleView_(singleView), table_(new TableView(TableView::Style::Grouped, this)) {
  setTitle(QStringLiteral("Menu"));
  table_->setGeometry(rect());
  table_->setDataSource(this);
  table_->setDelegate(this);
  if (tablet) {
    // The tablet's popover has no back button: "Close" asks the single camera to close it.
    auto *close = new BarButtonItem(QStringLiteral("Close"), this);
    close->setAccessibleName(QStringLiteral("Close"));
    connect(close, &BarButtonItem::triggered, this, &PlaybackMenuViewController::dismissPopover);
    setLeftBarItem(close);
  }
}

void PlaybackMenuViewController::dismissPopover() {
  if (singleView_) singleView_->dismissPlaybackMenuPopover();
}

// Rebuilding the cells at each appearance lets the switch follow a state that changed while the
// menu was hidden.
void PlaybackMenuViewController::viewWillAppear() { table_->reloadData(); }

TableCell *PlaybackMenuViewController::cellForRow(TableView *, IndexPath path) {
  if (path.section == 0) {
    auto *cell = new TableCell(QStringLiteral("Audio"));
    cell->setAccessory(TableCell::Accessory::Switch);
    // The row reacts through its switch alone; didSelectRow() ignores section 0 as well.
    cell->setSelectable(false);
    if (singleView_ && cell->accessorySwitch()) cell->accessorySwitch()->setOn(singleView_->playbackAudioState());
    return cell;
  }
  auto *cell = new TableCell(QStringLiteral("Snapshot"));
  cell->textLabel()->setAlignment(Qt::AlignCenter);
  return cell;
}

void PlaybackMenuViewController::didSelectRow(TableView *, IndexPath path) {
  if (path.section != 1) return;
  // The pop can delete this menu, so the pointer is copied to the stack first and no member is
  // read afterwards.
  QPointer<SingleCamViewController> single = singleView_;
  if (NavigationController *navigation = navigationController())
    if (navigation->topScreen() == this) navigation->pop();
  if (single) single->PbMenuViewControllerSnapshot();
}

void PlaybackMenuViewController::switchChanged(TableView *, IndexPath, bool) {
  // The switch's new value is not passed on; the single-camera screen only learns that it changed.
  if (singleView_) singleView_->PbMenuViewControllerAudioChange();
}

}  // namespace sb
