/*
 * Shows preset names and, on a tap, sends the number at the same position to the single-camera
 * screen. Names and numbers are two separate lists matched by row, so both must be set in the same
 * order.
 */
#include "Classes/Screens/Camera/PresetTableViewController.h"

#include <QVBoxLayout>

#include "Classes/Screens/Camera/SingleCamViewController.h"
#include "Classes/UIKit/NavigationController.h"

namespace sb {

PresetTableViewController::PresetTableViewController(QWidget *parent)
    : Screen(parent), table_(new TableView(TableView::Style::Plain, this)) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(table_);
  table_->setDataSource(this);
  table_->setDelegate(this);
}

void PresetTableViewController::setPresetNameArray(const QStringList &names) {
  presetNameArray_ = names;
  // Only names are displayed, so this setter reloads the table and the one for the numbers need
  // not.
  table_->reloadData();
}

int PresetTableViewController::numberOfRows(TableView *, int) { return presetNameArray_.size(); }

TableCell *PresetTableViewController::cellForRow(TableView *, IndexPath path) {
  return new TableCell(presetNameArray_.value(path.row));
}

void PresetTableViewController::didSelectRow(TableView *, IndexPath path) {
  // A row without its number (arrays of different lengths) sends nothing.
  if (cam_ && path.row >= 0 && path.row < presetIdArray_.size()) cam_->sendPresetAtNO(presetIdArray_.at(path.row));
  // Closes the table even if nothing was sent: with five names and three numbers, rows 3 and 4
  // just close it.
  if (NavigationController *navigation = navigationController()) navigation->pop();
}

}  // namespace sb
