// The camera picker: a table of every camera of the site by channel, from
// which the user jumps to another camera. The names are read when the
// screen loads, so a site whose cameras change meanwhile keeps the list
// shown.
#pragma once

#include <QStringList>
#include <cstdint>
#include <memory>

#include "Classes/UIKit/Screen.h"
#include "Classes/UIKit/TableView.h"

namespace sb {

class MyCameraListControllerDelegate;
class ServerManager;

class MyCameraListController : public Screen, public TableViewDataSource, public TableViewDelegate {
  Q_OBJECT

 public:
  explicit MyCameraListController(QWidget *parent = nullptr);

  void setSwitchControlDelegate(MyCameraListControllerDelegate *delegate) { switchControlDelegate_ = delegate; }
  void setServerMgr(std::shared_ptr<ServerManager> serverMgr) { serverMgr_ = std::move(serverMgr); }
  TableView *tableView() const { return table_; }
  int32_t allCameraCount() const { return allCameraCount_; }

  // Pops the picker.
  void back();

  int numberOfRows(TableView *, int section) override;
  TableCell *cellForRow(TableView *table, IndexPath path) override;
  QString titleForHeader(TableView *, int section) override;
  void didSelectRow(TableView *, IndexPath path) override;

 protected:
  void viewDidLoad() override;
  void viewWillAppear() override;
  void viewWillDisappear() override;

 private:
  MyCameraListControllerDelegate *switchControlDelegate_ = nullptr;
  std::shared_ptr<ServerManager> serverMgr_;
  int32_t allCameraCount_ = 0;
  QStringList allCameraNameArray_;
  TableView *table_;
};

}  // namespace sb
