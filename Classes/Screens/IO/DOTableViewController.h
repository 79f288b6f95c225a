// The digital outputs of the open site (or of one camera): one row each with
// a switch that forces the output on or off. A forced output holds the screen
// until a poll reads the requested state, or until ten polls in a row read
// another one; a thread polls the outputs while the screen is on show and
// ends before it goes. The "DI" button opens the inputs.
#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Classes/Screens/IO/IoPolling.h"
#include "Classes/Platform/WorkerGate.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Screen.h"
#include "Classes/UIKit/TableView.h"

namespace sb {

class HoldOverlay;
class ServerManager;
class Switch;
class Thread;

class DOTableViewController : public Screen, public TableViewDataSource, public TableViewDelegate {
  Q_OBJECT

 public:
  explicit DOTableViewController(QWidget *parent = nullptr);
  ~DOTableViewController() override;

  // The opening screen: the live-view pager (no channel) or the single-camera
  // screen, whose current channel the screen then addresses.
  void setParent(QObject *opener, CurrentChannel singlecam = {});
  using QWidget::setParent;
  void setServerMgr(std::shared_ptr<ServerManager> serverMgr) { serverMgr_ = std::move(serverMgr); }

  TableView *tableView() const { return table_; }
  HoldOverlay *overlay() const { return overlay_; }
  // The output being forced, -1 when none.
  int32_t forceDOIndex() const;
  // Whether the polling thread runs.
  bool isPolling() const;
  // A row's switch (null while the row does not exist).
  Switch *switchAt(int row) const;

  // The switch of `row` was moved to `on`.
  void forceOutput(int row, bool on);

  // TableViewDataSource / TableViewDelegate
  int numberOfRows(TableView *, int section) override;
  TableCell *cellForRow(TableView *table, IndexPath path) override;
  void switchChanged(TableView *, IndexPath path, bool on) override;

 protected:
  void viewDidLoad() override;
  void viewWillAppear() override;
  void viewDidAppear() override;
  void viewWillDisappear() override;

 private:
  void showInputs();
  void popview();
  // The polling thread's body over the first `count` outputs: it runs with
  // the gate held and reads the bridge with the gate let go.
  static void readDO(Thread &self, WorkerGate::Hold &hold, DOTableViewController *screen, int count);
  // The first read is in: every switch shows its state.
  void firstReadDone();
  void refreshSwitch(int row);
  void holdScreen();
  void releaseScreen();
  void stopThread();
  int32_t channel() const;
  // The privilege the polling thread read last (false before its first read).
  bool privilegeOf(int row) const;
  static bool stateOf(const std::shared_ptr<ServerManager> &bridge, std::mutex &soap, int32_t ch, int row);
  static bool privilegeOf(const std::shared_ptr<ServerManager> &bridge, int32_t ch, int row);

  QPointer<QObject> opener_;
  CurrentChannel singlecam_;
  std::shared_ptr<ServerManager> serverMgr_;
  TableView *table_ = nullptr;
  HoldOverlay *overlay_ = nullptr;
  QStringList m_vecDODeviceName;
  QList<QPointer<Switch>> switchArray;

  // The bridge's output calls; shared with a polling thread that may
  // outlive the screen. Only the polling thread takes it.
  std::shared_ptr<std::mutex> m_soapCondition = std::make_shared<std::mutex>();
  // The forced outputs not yet sent, for the polling thread; shared with it.
  struct Forces;
  std::shared_ptr<Forces> forces_;
  mutable std::mutex stateLock_;  // what the thread and the screen share below
  std::vector<bool> m_vecDOStatus;
  std::vector<bool> privilegeArray;  // read with the states: a round trip on some recorders
  std::vector<bool> stateArray;
  std::vector<int32_t> updateWaitArray;
  int32_t forceDOIndex_ = -1;
  bool forceState = false;

  std::shared_ptr<Thread> doThread;
  std::shared_ptr<WorkerGate> doGate_;
};

}  // namespace sb
