// The digital inputs of the open site (or of one camera): one row each with
// a lamp, red while the input is on and blue while it is off. A thread reads
// the inputs every second while the screen is on show; a 3 s timer shows
// what it read. The "DO" button goes back to the outputs.
#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <mutex>
#include <vector>

#include "Classes/Screens/IO/IoPolling.h"
#include "Classes/Platform/WorkerGate.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Screen.h"
#include "Classes/UIKit/TableView.h"

class QLabel;

namespace sb {

class ServerManager;
class ServiceTimer;
class Thread;

class DITableViewController : public Screen, public TableViewDataSource {
  Q_OBJECT

 public:
  // The inputs' names; every input starts off.
  explicit DITableViewController(const QStringList &names, QWidget *parent = nullptr);
  ~DITableViewController() override;

  void setParent(QObject *opener, CurrentChannel singlecam = {});
  using QWidget::setParent;
  void setServerMgr(std::shared_ptr<ServerManager> serverMgr) { serverMgr_ = std::move(serverMgr); }

  TableView *tableView() const { return table_; }
  // A row's lamp (null while the row does not exist); its object name is the
  // picture it shows.
  QLabel *lampAt(int row) const;
  bool isPolling() const;
  // Sets every lamp from the states read last.
  void updateUI();

  // TableViewDataSource
  int numberOfRows(TableView *, int section) override;
  TableCell *cellForRow(TableView *table, IndexPath path) override;

 protected:
  void viewDidLoad() override;
  void viewWillAppear() override;
  void viewDidAppear() override;
  void viewWillDisappear() override;

 private:
  // The polling thread's body over the first `count` inputs: it runs with
  // the gate held and reads the bridge with the gate let go. Its first pass,
  // at once, gives the lamps their first states.
  static void readDI(Thread &self, WorkerGate::Hold &hold, DITableViewController *screen, int count);
  void stopThread();

  QPointer<QObject> opener_;
  CurrentChannel singlecam_;
  std::shared_ptr<ServerManager> serverMgr_;
  TableView *table_ = nullptr;
  QStringList m_vecDIDeviceName;
  mutable std::mutex statusLock_;  // the thread writes what the timer reads
  std::vector<bool> m_vecDIStatus;
  QList<QPointer<QLabel>> lableArray;
  ServiceTimer *readDITimer = nullptr;
  std::shared_ptr<Thread> diThread;
  std::shared_ptr<WorkerGate> diGate_;
};

}  // namespace sb
