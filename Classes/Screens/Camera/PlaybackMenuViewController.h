#pragma once

#include <QPointer>

#include "Classes/UIKit/Screen.h"
#include "Classes/UIKit/TableView.h"

namespace sb {

class SingleCamViewController;

// The playback menu: the playback audio switch and "Snapshot".
class PlaybackMenuViewController : public Screen, public TableViewDataSource, public TableViewDelegate {
  Q_OBJECT

 public:
  // On the tablet (a popover) the menu carries "Close".
  explicit PlaybackMenuViewController(SingleCamViewController *singleView, bool tablet = false,
                                      QWidget *parent = nullptr);
  TableView *tableView() const { return table_; }
  void dismissPopover();

  int numberOfSections(TableView *) override { return 2; }
  int numberOfRows(TableView *, int) override { return 1; }
  TableCell *cellForRow(TableView *table, IndexPath path) override;
  void didSelectRow(TableView *, IndexPath path) override;
  void switchChanged(TableView *, IndexPath, bool on) override;

 protected:
  void viewWillAppear() override;

 private:
  QPointer<SingleCamViewController> singleView_;
  TableView *table_;
};

}  // namespace sb
