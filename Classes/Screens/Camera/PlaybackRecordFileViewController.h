/*
 * A list of two record files that starts from the index given by the set-up and reports the tapped
 * one to it.
 */
#pragma once

#include <QPointer>

#include "Classes/UIKit/Screen.h"
#include "Classes/UIKit/TableView.h"

namespace sb {

class PlaybackViewController;

// The record-file list pushed from the set-up.
class PlaybackRecordFileViewController : public Screen, public TableViewDataSource, public TableViewDelegate {
  Q_OBJECT

 public:
  PlaybackRecordFileViewController(PlaybackViewController *playbackView, int recordfile, QWidget *parent = nullptr);
  TableView *tableView() const { return table_; }

  // The rows 0 and 1 are the two values that setSelectedRecordfile() stores; it turns other
  // numbers into 0.
  int numberOfRows(TableView *, int) override { return 2; }
  QString titleForHeader(TableView *, int) override { return QStringLiteral("Select record file"); }
  TableCell *cellForRow(TableView *table, IndexPath path) override;
  void didSelectRow(TableView *, IndexPath path) override;

 private:
  QPointer<PlaybackViewController> playbackView_;
  int playback_recordfile_;
  TableView *table_;
};

}  // namespace sb
