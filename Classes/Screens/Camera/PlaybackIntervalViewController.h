/*
 * A list whose rows are the duration indexes of PlaybackTimeline.h; it starts from the index given
 * by the set-up and reports a new one to it.
 */
#pragma once

#include <QPointer>

#include "Classes/Screens/Camera/PlaybackTimeline.h"
#include "Classes/UIKit/Screen.h"
#include "Classes/UIKit/TableView.h"

namespace sb {

class PlaybackViewController;

// The duration list pushed from the set-up.
class PlaybackIntervalViewController : public Screen, public TableViewDataSource, public TableViewDelegate {
  Q_OBJECT

 public:
  PlaybackIntervalViewController(PlaybackViewController *playbackView, int interval, QWidget *parent = nullptr);
  int playbackTimeInterval() const { return playback_timeinterval_; }
  TableView *tableView() const { return table_; }

  // Tied to the size of the duration tables, so that each row has a text.
  int numberOfRows(TableView *, int) override { return kPlaybackIntervalCount; }
  QString titleForHeader(TableView *, int) override { return QStringLiteral("Select duration"); }
  TableCell *cellForRow(TableView *table, IndexPath path) override;
  void didSelectRow(TableView *, IndexPath path) override;

 private:
  // Becomes null when the set-up is destroyed, so a later tap skips the call.
  QPointer<PlaybackViewController> playbackView_;
  int playback_timeinterval_;
  TableView *table_;
};

}  // namespace sb
