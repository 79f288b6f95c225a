/*
 * Shows the camera switches in a table with an "All" row in section 0 and the cameras in section
 * 1. The rows and all decisions about them live in a MyViewCameraChoice, built when the view
 * loads, so the view, the session and the recording server ids must be set before that. A worker
 * fetches the cameras and posts them to the main thread, where they replace the empty starting
 * list. Each switch change goes to the choice first, and the switches are then set again from its
 * rows.
 */
#include "Classes/Screens/MyView/MyViewCameraController.h"

#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <utility>

#include "Classes/Platform/Localisation.h"
#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/Thread.h"
#include "Classes/Platform/ThreadReaper.h"
#include "Classes/Rules/MyViewCameraRules.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/HoldOverlay.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Switch.h"

namespace sb {

MyViewCameraController::MyViewCameraController(QWidget *parent) : Screen(parent) {}

MyViewCameraController::~MyViewCameraController() {
  // A question still waiting on the server ends off the main thread; its
  // answer finds no screen.
  ThreadReaper::reap(std::move(loader_));
}

void MyViewCameraController::viewDidLoad() {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  table_ = new TableView(TableView::Style::Plain, this);
  table_->setDataSource(this);
  table_->setDelegate(this);
  layout->addWidget(table_);

  // Without a session both texts stay empty, and loadRows returns before it starts a worker.
  QString serverID;
  QString userName;
  if (ctrlhelpr_ && ctrlhelpr_->serverInfo) {
    serverID = ctrlhelpr_->serverInfo->serverID;
    userName = ctrlhelpr_->getUserName();
  }
  choice_ =
      std::make_unique<MyViewCameraChoice>(myviewInfo_, serverID, userName, recordingServerCID_, recordingServerLID_);
  // An empty list lets the table show its "All" row while the cameras are being fetched.
  choice_->setRows({});
  table_->reloadData();
  loadRows();
}

void MyViewCameraController::loadRows() {
  // The worker gets its own reference to the session, so it can finish after viewWillDisappear has
  // let the member go.
  std::shared_ptr<ControlHelper> helper = ctrlhelpr_;
  if (!helper || !helper->serverInfo) return;
  const bool multiSite = helper->serverInfo->serverType == ControlHelper::kServerAurelin;
  const rosdk::ST_Rp_ID_Ext server{recordingServerCID_, recordingServerLID_};
  if (!hold_) hold_ = new HoldOverlay(this);
  hold_->begin();
  loading_ = true;
  // On the first load the button does not exist yet; viewWillAppear creates it and reads loading_
  // to set its state.
  if (okItem_) okItem_->setEnabled(false);
  QPointer<MyViewCameraController> self(this);
  loader_ = Thread::create([helper, multiSite, server, self](Thread &) mutable {
    // Taken out of the body, which lives as long as the thread's object.
    std::shared_ptr<ControlHelper> session = std::move(helper);
    std::vector<MyViewCameraChoice::Row> rows;
    // The multi-site call hands its cameras to a callback that fills the local rows by reference,
    // so the code relies on it having run before the call returns.
    if (multiSite)
      session->getAllCameraListFromRecordingServer(
          server, [&](const auto &cameras) { rows = MyViewCameraChoice::rowsOfRecordingServer(cameras); });
    else
      rows = MyViewCameraChoice::rowsOfCameras(session->getAllCameraList());
    // This thread may hold the session last: it ends on the main thread.
    MainThread::post([self, rows = std::move(rows), session = std::move(session)]() mutable {
      // The pointer is tested on the main thread, where widgets are destroyed, so the screen
      // cannot vanish between the test and the call.
      if (self) self->rowsLoaded(std::move(rows));
      session.reset();
    });
  });
  loader_->start();
}

void MyViewCameraController::rowsLoaded(std::vector<MyViewCameraChoice::Row> rows) {
  // Takes one answer per load; a further one would reset switches the user has changed since.
  if (!loading_) return;
  loading_ = false;
  // The rows go in before the reload, because the cells read their text and state from them.
  if (choice_) choice_->setRows(std::move(rows));
  if (table_) table_->reloadData();
  if (okItem_) okItem_->setEnabled(true);
  if (hold_) hold_->end();
}

void MyViewCameraController::viewWillAppear() {
  // The buttons are made once, since the screen may appear again; their enabled state is set each
  // time.
  if (!okItem_) {
    cancelItem_ = new BarButtonItem(localized(QStringLiteral("Cancel")));
    cancelItem_->setAccessibleName(QStringLiteral("cancel"));
    connect(cancelItem_, &BarButtonItem::triggered, this, &MyViewCameraController::back);
    okItem_ = new BarButtonItem(localized(QStringLiteral("OK")));
    okItem_->setAccessibleName(QStringLiteral("ok"));
    connect(okItem_, &BarButtonItem::triggered, this, &MyViewCameraController::save);
    setLeftBarItem(cancelItem_);
    setRightBarItem(okItem_);
  }
  // OK would save an empty list over the view's cameras.
  okItem_->setEnabled(!loading_);
  if (auto *nav = navigationController()) {
    nav->navigationBar()->setStyleSheet(QStringLiteral("background: black; color: white;"));
  }
}

// A running worker holds its own reference, and the choice has its own copies of the server id and
// user name, so save still works afterwards.
void MyViewCameraController::viewWillDisappear() {
  // The list lives until the screen goes; only the session is let go.
  ctrlhelpr_.reset();
}

int MyViewCameraController::numberOfRows(TableView *, int section) {
  if (section == 0) return 1;
  return choice_ ? choice_->rowCount() : 0;
}

QString MyViewCameraController::titleForHeader(TableView *, int section) {
  return section == 1 ? localized(QStringLiteral("Cameras")) : QString();
}

TableCell *MyViewCameraController::cellForRow(TableView *, IndexPath path) {
  auto *cell = new TableCell;
  cell->setAccessory(TableCell::Accessory::Switch);
  cell->setSelectable(false);
  if (path.section == 0) {
    cell->setText(localized(QStringLiteral("All")));
    // Shows the flag of the last "All" action, not whether every row is on: turning a single row
    // off leaves it as it was.
    cell->accessorySwitch()->setOn(choice_ && choice_->isSelectAll());
  } else if (choice_ && path.row < choice_->rowCount()) {
    const auto &row = choice_->rows()[static_cast<size_t>(path.row)];
    cell->setText(row.cameraName);
    cell->accessorySwitch()->setOn(row.on);
  }
  return cell;
}

// The new value is not passed on for "All", because selectAll flips its own flag; syncSwitches
// then makes the switch match it.
void MyViewCameraController::switchChanged(TableView *, IndexPath path, bool on) {
  if (path.section == 0)
    selectAll();
  else
    switchchange(path.row, on);
}

void MyViewCameraController::syncSwitches() {
  if (!table_ || !choice_) return;
  // Signals are blocked while setting, because a change signal would come back through
  // switchChanged and flip the "All" flag again. Positions for which the table gives no cell are
  // skipped; cellForRow sets their state when it builds them.
  if (TableCell *all = table_->cellAt({0, 0}); all && all->accessorySwitch()) {
    const QSignalBlocker block(all->accessorySwitch());
    all->accessorySwitch()->setOn(choice_->isSelectAll());
  }
  for (int i = 0; i < choice_->rowCount(); ++i) {
    TableCell *cell = table_->cellAt({1, i});
    if (!cell || !cell->accessorySwitch()) continue;
    const QSignalBlocker block(cell->accessorySwitch());
    cell->accessorySwitch()->setOn(choice_->rows()[static_cast<size_t>(i)].on);
  }
}

void MyViewCameraController::selectAll() {
  if (!choice_) return;
  // A false result still leaves some rows turned on, so the switches are synced before the notice
  // appears.
  const bool within = choice_->selectAll();
  syncSwitches();
  if (!within) showLimitNotice();
}

void MyViewCameraController::switchchange(int row, bool on) {
  if (!choice_) return;
  // When the limit refuses the row, the choice has it off while the switch still shows on; the
  // sync brings it back.
  const bool kept = choice_->switchChange(row, on);
  syncSwitches();
  if (!kept) showLimitNotice();
}

void MyViewCameraController::showLimitNotice() {
  QString message =
      localized(QStringLiteral("%d cameras are selected. The maximum camera number per MyView is %d channels."));
  // Each pass replaces the first "%d" left, so both numbers become the limit: with 64, "64 cameras
  // are selected" and "is 64 channels". A translation with fewer places is left alone once none
  // remain.
  for (int i = 0; i < 2; ++i) {
    const int at = message.indexOf(QStringLiteral("%d"));
    if (at >= 0) message.replace(at, 2, QString::number(MyViewCameraRules::kMaxCameras));
  }
  auto *alert = new AlertController(localized(QStringLiteral("Warning Message")), message);
  alert->addAction(localized(QStringLiteral("OK")), AlertController::ActionStyle::Cancel);
  alert->show(this);
}

void MyViewCameraController::save() {
  // The loading test is repeated here because save is public and can be called without the
  // disabled button.
  if (!choice_ || closing_ || loading_) return;
  // The view changes at once, before the notice is answered; the notice's OK only closes the
  // screen.
  choice_->save();
  auto *alert = new AlertController(localized(QStringLiteral("Warning Message")),
                                    localized(QStringLiteral("Selected cameras are saved.")));
  alert->addAction(localized(QStringLiteral("OK")), AlertController::ActionStyle::Cancel, [this] { close(); });
  alert->show(this);
}

void MyViewCameraController::back() { close(); }

void MyViewCameraController::close() {
  // Lets the layer be dismissed once only. The flag is set after the navigation controller is
  // found, so a call without one does not block a later close.
  if (closing_) return;
  NavigationController *nav = navigationController();
  if (!nav) return;
  closing_ = true;
  // The layer this screen is the root of goes, and the screen with it.
  nav->dismissModal();
}

}  // namespace sb
