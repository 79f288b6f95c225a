// A table of a camera's presets: choosing a row sends the camera to that
// preset through the single-camera screen and closes the table. Whoever
// shows it sets the names, the parallel preset numbers and the screen.
#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>

#include "Classes/UIKit/Screen.h"
#include "Classes/UIKit/TableView.h"

namespace sb {

class SingleCamViewController;

class PresetTableViewController : public Screen, public TableViewDataSource, public TableViewDelegate {
  Q_OBJECT

 public:
  explicit PresetTableViewController(QWidget *parent = nullptr);

  void setPresetNameArray(const QStringList &names);
  void setPresetIdArray(const QList<int> &ids) { presetIdArray_ = ids; }
  void setCam(SingleCamViewController *cam) { cam_ = cam; }
  TableView *tableView() const { return table_; }

  int numberOfRows(TableView *, int section) override;
  TableCell *cellForRow(TableView *table, IndexPath path) override;
  void didSelectRow(TableView *, IndexPath path) override;

 private:
  QStringList presetNameArray_;
  QList<int> presetIdArray_;
  QPointer<SingleCamViewController> cam_;
  TableView *table_;
};

}  // namespace sb
