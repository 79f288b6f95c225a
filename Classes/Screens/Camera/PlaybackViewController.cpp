/*
 * Runs the playback set-up: pickers and table edit one PlaybackChoice owned elsewhere, and "Play"
 * tells the single-camera screen to open the recording. A picker change reaches the choice through
 * refreshPickDate(), while the pushed duration and record-file lists write back through the
 * setters, which reload the table. The choice is used without a null check, so it must be valid
 * and outlive this screen.
 */
#include "Classes/Screens/Camera/PlaybackViewController.h"

#include <QResizeEvent>

#include "Classes/Screens/Camera/PlaybackIntervalViewController.h"
#include "Classes/Screens/Camera/PlaybackRecordFileViewController.h"
#include "Classes/Screens/Camera/SingleCamViewController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/DatePicker.h"
#include "Classes/UIKit/NavigationController.h"

namespace sb {

PlaybackViewController::PlaybackViewController(SingleCamViewController *singleView, PlaybackChoice *choice,
                                               int32_t serverType, bool tablet, QWidget *parent)
    : Screen(parent),
      singleView_(singleView),
      choice_(choice),
      serverType_(serverType),
      tablet_(tablet),
      pDatePicker_(new DatePicker(DatePicker::Mode::Date, this)),
      pTimePicker_(new DatePicker(DatePicker::Mode::Time, this)),
      pActionTableView_(new TableView(TableView::Style::Grouped, this)) {
  setTitle(QStringLiteral("Playback"));
  pDatePicker_->setAccessibleName(QStringLiteral("date"));
  pTimePicker_->setAccessibleName(QStringLiteral("time"));
  pActionTableView_->setDataSource(this);
  pActionTableView_->setDelegate(this);
  // Both pickers are filled before their signals are connected. Otherwise setting the date would
  // run refreshPickDate() while the time picker still held its initial time, and the kept time
  // would be lost.
  pDatePicker_->setDateTime(choice_->pickupdate);
  pTimePicker_->setDateTime(choice_->pickupdate);
  connect(pDatePicker_, &QDateTimeEdit::dateTimeChanged, this, &PlaybackViewController::refreshPickDate);
  connect(pTimePicker_, &QDateTimeEdit::dateTimeChanged, this, &PlaybackViewController::refreshPickDate);
  pActionTableView_->reloadData();
  if (tablet_) {
    // The tablet's popover has no back button: "Close" asks the single camera to close it.
    auto *close = new BarButtonItem(QStringLiteral("Close"), this);
    close->setAccessibleName(QStringLiteral("Close"));
    connect(close, &BarButtonItem::triggered, this, &PlaybackViewController::dismissPopover);
    setLeftBarItem(close);
  }
}

void PlaybackViewController::dismissPopover() {
  // Does nothing on the phone, where the set-up is a pushed screen and not a popover.
  if (tablet_ && singleView_) singleView_->dismissPlaybackPopover();
}

void PlaybackViewController::setPlaybackTimeInterval(int index) {
  // Stored as given; the lookups in PlaybackTimeline treat an index outside 0 to 4 as 0.
  choice_->kPlaybackTimeInterval = index;
  pActionTableView_->reloadData();
}

void PlaybackViewController::setSelectedRecordfile(int32_t recordfile) {
  // Anything but 1 becomes 0, so this setter stores no third value.
  choice_->kPlaybackRecordfile = recordfile == 1 ? 1 : 0;
  pActionTableView_->reloadData();
}

void PlaybackViewController::refreshPickDate() {
  const QDate date = pDatePicker_->date();
  const QTime time = pTimePicker_->time();
  // The day comes from one picker, the hour and minute from the other; what else each of them
  // holds is dropped.
  choice_->pickupdate = QDateTime(date, QTime(time.hour(), time.minute(), 0), Qt::LocalTime);
}

void PlaybackViewController::resizeViewWithOrientation() {
  {
    // The pickers show the kept moment again without changing it.
    const QSignalBlocker dateBlock(pDatePicker_);
    // Without the blockers the first setDateTime() could store the new date with the old time.
    // They end with this block, so user changes are heard again.
    const QSignalBlocker timeBlock(pTimePicker_);
    pDatePicker_->setDateTime(choice_->pickupdate);
    pTimePicker_->setDateTime(choice_->pickupdate);
  }
  const bool landscape = width() > height();
  if (tablet_) {
    pDatePicker_->setGeometry(0, 0, 240, 216);
    pTimePicker_->setGeometry(192, 0, 160, 216);
    pActionTableView_->setGeometry(0, 270, 320, 200);
    return;
  }
  // Both branches yield the current width. At 320 the date picker spans 0 to 224 and the time
  // picker starts at 192, an overlap of 32.
  const int s = landscape ? qMax(width(), height()) : qMin(width(), height());
  const int y = landscape ? 25 : 44;
  const int h = landscape ? 162 : 216;
  pDatePicker_->setGeometry(0, y, s / 10 * 7, h);
  pTimePicker_->setGeometry(s / 10 * 6, y, s / 10 * 5, h);
  // Keeps the time picker on top where the two overlap.
  pTimePicker_->raise();
  pActionTableView_->setGeometry(0, landscape ? 145 : 280, s, 200);
}

void PlaybackViewController::viewWillAppear() {
  if (NavigationController *navigation = navigationController()) {
    navigation->setNavigationBarHidden(false);
    navigation->setToolbarHidden(true);
  }
  // Also refreshes the pickers from the choice when the screen appears without a change of size.
  resizeViewWithOrientation();
}

void PlaybackViewController::resizeEvent(QResizeEvent *event) {
  Screen::resizeEvent(event);
  resizeViewWithOrientation();
}

TableCell *PlaybackViewController::cellForRow(TableView *, IndexPath path) {
  auto *cell = new TableCell;
  switch (path.section) {
    case 0:
      cell->setText(QStringLiteral("Duration"));
      cell->setDetailText(playbackIntervalRowText(choice_->kPlaybackTimeInterval));
      cell->setAccessory(TableCell::Accessory::Disclosure);
      break;
    case 1:
      cell->setText(QStringLiteral("Record File"));
      cell->setDetailText(choice_->kPlaybackRecordfile == 1 ? QStringLiteral("Record 2") : QStringLiteral("Record 1"));
      cell->setAccessory(TableCell::Accessory::Disclosure);
      // For other types the row stays visible but inactive; didSelectRow() repeats the test.
      if (serverType_ != 1) {
        cell->setSelectable(false);
        cell->setEnabled(false);
      }
      break;
    default:
      cell->setText(QStringLiteral("Play"));
      cell->textLabel()->setAlignment(Qt::AlignCenter);
      break;
  }
  return cell;
}

void PlaybackViewController::didSelectRow(TableView *, IndexPath path) {
  NavigationController *navigation = navigationController();
  switch (path.section) {
    case 0:
      // The list gets this screen to report to and the current index to tick.
      if (navigation) navigation->push(new PlaybackIntervalViewController(this, choice_->kPlaybackTimeInterval));
      break;
    case 1:
      if (serverType_ != 1) return;
      if (navigation) navigation->push(new PlaybackRecordFileViewController(this, choice_->kPlaybackRecordfile));
      break;
    default: {
      // The screen is deleted by the pop: the single-camera screen is kept first.
      QPointer<SingleCamViewController> single = singleView_;
      // Pops only if this screen is on top, so that no other screen is removed. Afterwards only
      // the local pointer is used.
      if (navigation && navigation->topScreen() == this) navigation->pop();
      if (single) single->PbViewControllerOpenRecord();
      break;
    }
  }
}

}  // namespace sb
