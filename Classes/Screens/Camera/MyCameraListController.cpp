/*
 * Lists the cameras of one server and reports the chosen one to a delegate. The names are copied
 * from the bridge once, on loading, and the table is served from that copy, so the bridge can be
 * released when the screen disappears. A tap passes the row on and leaves the picker.
 */
#include "Classes/Screens/Camera/MyCameraListController.h"

#include <QVBoxLayout>

#include "Classes/Bridge/ServerManager.h"
#include "Classes/Screens/Live/MySingleCamViewControllerDelegate.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"

namespace sb {

MyCameraListController::MyCameraListController(QWidget *parent)
    : Screen(parent), table_(new TableView(TableView::Style::Grouped, this)) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(table_);
  table_->setDataSource(this);
  table_->setDelegate(this);
}

void MyCameraListController::viewDidLoad() {
  // The bridge must be set before the view loads. Without it the count is 0, so the loop never
  // dereferences the null pointer and the table is empty.
  allCameraCount_ = serverMgr_ ? serverMgr_->getCameraTotalNum() : 0;
  allCameraNameArray_.clear();
  for (int32_t c = 0; c < allCameraCount_; ++c) allCameraNameArray_ << serverMgr_->getDeviceNameByChIndex(c);
  table_->reloadData();
}

void MyCameraListController::viewWillAppear() {
  auto *cancel = new BarButtonItem(QStringLiteral("Cancel"));
  cancel->setAccessibleName(QStringLiteral("Cancel"));
  connect(cancel, &BarButtonItem::triggered, this, &MyCameraListController::back);
  setLeftBarItem(cancel);
}

void MyCameraListController::viewWillDisappear() {
  // The names stay on the table until the picker goes; only the bridge is
  // let go here.
  serverMgr_.reset();
}

void MyCameraListController::back() {
  if (NavigationController *navigation = navigationController()) navigation->pop();
}

int MyCameraListController::numberOfRows(TableView *, int) { return allCameraNameArray_.size(); }

TableCell *MyCameraListController::cellForRow(TableView *, IndexPath path) {
  return new TableCell(allCameraNameArray_.value(path.row));
}

QString MyCameraListController::titleForHeader(TableView *, int) { return QStringLiteral("Cameras List"); }

void MyCameraListController::didSelectRow(TableView *, IndexPath path) {
  // Names were added from channel 0 upwards, so the row is the camera index. The delegate may be
  // null, and the picker closes either way.
  MyCameraListControllerDelegate *delegate = switchControlDelegate_;
  if (delegate) delegate->switchToCameraIndex(path.row);
  back();
}

}  // namespace sb
