// The camera list of a My View: the cameras of one logged-in server (or of
// one recording server of a multi-site server), one switch each under an
// "All" switch, kept within 64 cameras per view. OK writes the switched-on
// set into the view in memory and closes the list; Cancel closes it and
// leaves the view as it was. Writing the stored list is the opener's part.
// Shown as the root of a modal layer of its own.
//
// The cameras are asked of the server on a worker (a multi-site server asks
// its management server): the overlay holds the list meanwhile and OK waits;
// Cancel leaves at once, and an answer that finds the screen gone is dropped.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Classes/Bridge/ControlHelper.h"
#include "Classes/Records/MyViewInfo.h"
#include "Classes/Screens/MyView/MyViewCameraChoice.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Screen.h"
#include "Classes/UIKit/TableView.h"

namespace sb {

class BarButtonItem;
class HoldOverlay;
class Thread;

class MyViewCameraController : public Screen, public TableViewDataSource, public TableViewDelegate {
  Q_OBJECT

 public:
  explicit MyViewCameraController(QWidget *parent = nullptr);
  ~MyViewCameraController() override;

  void setCtrlhelpr(std::shared_ptr<ControlHelper> helper) { ctrlhelpr_ = std::move(helper); }
  const std::shared_ptr<ControlHelper> &ctrlhelpr() const { return ctrlhelpr_; }
  void setMyviewInfo(std::shared_ptr<MyViewInfo> view) { myviewInfo_ = std::move(view); }
  const std::shared_ptr<MyViewInfo> &myviewInfo() const { return myviewInfo_; }
  void setRecordingServerCID(uint64_t id) { recordingServerCID_ = id; }
  void setRecordingServerLID(uint64_t id) { recordingServerLID_ = id; }
  uint64_t recordingServerCID() const { return recordingServerCID_; }
  uint64_t recordingServerLID() const { return recordingServerLID_; }

  // The rows and their switches (null before the screen loads).
  MyViewCameraChoice *choice() const { return choice_.get(); }
  TableView *tableView() const { return table_; }
  BarButtonItem *okItem() const { return okItem_; }
  BarButtonItem *cancelItem() const { return cancelItem_; }
  // Whether the cameras are still being asked of the server.
  bool isLoading() const { return loading_; }
  HoldOverlay *holdOverlay() const { return hold_; }

  // The actions of the bar buttons and switches.
  void save();
  void back();
  void selectAll();
  void switchchange(int row, bool on);

  // TableViewDataSource / TableViewDelegate
  int numberOfSections(TableView *) override { return 2; }
  int numberOfRows(TableView *, int section) override;
  TableCell *cellForRow(TableView *table, IndexPath path) override;
  QString titleForHeader(TableView *, int section) override;
  void switchChanged(TableView *, IndexPath path, bool on) override;

 protected:
  void viewDidLoad() override;
  void viewWillAppear() override;
  void viewWillDisappear() override;

 private:
  // Asks the server for the cameras on a worker.
  void loadRows();
  void rowsLoaded(std::vector<MyViewCameraChoice::Row> rows);
  void showLimitNotice();
  // Sets the switches as the rows say, without their change signals.
  void syncSwitches();
  void close();

  std::shared_ptr<ControlHelper> ctrlhelpr_;
  std::shared_ptr<MyViewInfo> myviewInfo_;
  uint64_t recordingServerCID_ = 0;
  uint64_t recordingServerLID_ = 0;
  std::unique_ptr<MyViewCameraChoice> choice_;
  TableView *table_ = nullptr;
  BarButtonItem *okItem_ = nullptr;
  BarButtonItem *cancelItem_ = nullptr;
  bool closing_ = false;
  HoldOverlay *hold_ = nullptr;
  bool loading_ = false;
  std::shared_ptr<Thread> loader_;
};

}  // namespace sb
