// The playback set-up of the single-camera screen: a date picker, a time
// picker (24-hour clock) and a table with the duration, the record file and
// "Play". The choices live in the single-camera screen's PlaybackChoice, so
// they survive from one opening to the next. On the tablet it shows in a
// popup beside the open-recording button, on the phone it is pushed.
#pragma once

#include <QPointer>

#include "Classes/Screens/Camera/PlaybackTimeline.h"
#include "Classes/UIKit/Screen.h"
#include "Classes/UIKit/TableView.h"

namespace sb {

class DatePicker;
class SingleCamViewController;

class PlaybackViewController : public Screen, public TableViewDataSource, public TableViewDelegate {
  Q_OBJECT

 public:
  // `serverType` 1 (recorder console) is the only one whose record file can
  // be chosen.
  PlaybackViewController(SingleCamViewController *singleView, PlaybackChoice *choice, int32_t serverType, bool tablet,
                         QWidget *parent = nullptr);

  QDateTime getPickDate() const { return choice_->getPickDate(); }
  int getPickTimeInterval() const { return choice_->getPickTimeInterval(); }
  void setPlaybackTimeInterval(int index);
  int32_t getSelectedRecordfile() const { return choice_->kPlaybackRecordfile; }
  void setSelectedRecordfile(int32_t recordfile);
  // Rebuilds the picked moment from the pickers: seconds 0.
  void refreshPickDate();
  // Lays out the pickers and the table for the screen's size.
  void resizeViewWithOrientation();
  // The tablet's "Close": the single-camera screen closes the popover.
  void dismissPopover();
  // The set-up is kept between openings; the camera shown may have changed.
  void setServerType(int32_t serverType) {
    serverType_ = serverType;
    pActionTableView_->reloadData();
  }

  DatePicker *datePicker() const { return pDatePicker_; }
  DatePicker *timePicker() const { return pTimePicker_; }
  TableView *tableView() const { return pActionTableView_; }

  int numberOfSections(TableView *) override { return 3; }
  int numberOfRows(TableView *, int) override { return 1; }
  TableCell *cellForRow(TableView *table, IndexPath path) override;
  int heightForHeader(TableView *, int) override { return 5; }
  void didSelectRow(TableView *, IndexPath path) override;

 protected:
  void viewWillAppear() override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  QPointer<SingleCamViewController> singleView_;
  PlaybackChoice *choice_;
  int32_t serverType_;
  bool tablet_;
  DatePicker *pDatePicker_;
  DatePicker *pTimePicker_;
  TableView *pActionTableView_;
};

}  // namespace sb
