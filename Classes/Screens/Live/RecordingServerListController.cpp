/*
 * Lets the user pick one recording server out of a multi-site session and loads its cameras before
 * the pager opens. The rows are copied out of the session when the view loads, a tap hands the
 * blocking load to a worker, and the result is posted back to the main thread, where the pager is
 * pushed or an alert is shown. While a load runs, the overlay's hold state refuses another one.
 * Going back drops the session, and later steps take a null session as the sign that nothing is
 * left to do.
 */
#include "Classes/Screens/Live/RecordingServerListController.h"

#include <QPointer>
#include <QVBoxLayout>

#include "Classes/Bridge/ServerManager.h"
#include "Classes/Platform/RunOnMain.h"
#include "Classes/Platform/Thread.h"
#include "Classes/Platform/ThreadReaper.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/HoldOverlay.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/Utility/StringConversion.h"

namespace sb {

namespace {

// The multi-site server is always the session's first server.
constexpr int32_t kMultiSiteIndex = 0;

}  // namespace

RecordingServerListController::RecordingServerListController(std::shared_ptr<ServerManager> serverMgr,
                                                             PagerFactory makePager, ServerDownHandler serverDown,
                                                             QWidget *parent)
    : Screen(parent),
      serverMgr_(std::move(serverMgr)),
      makePager_(std::move(makePager)),
      serverDown_(std::move(serverDown)) {}

// The worker keeps its own share of the session, so a load still running is not cut off when this
// screen lets go of serverMgr_.
RecordingServerListController::~RecordingServerListController() {
  joinLoader();
  if (serverMgr_) serverMgr_->clearDisplayDelegate(this);
}

void RecordingServerListController::joinLoader() {
  // The load cannot be cut short: the session's request runs to its end,
  // off the main thread, and its result finds no screen.
  ThreadReaper::reap(std::move(loader_));
  // Leaves the pointer null whether or not the reaper moved it out of the argument.
  loader_.reset();
}

// False until viewDidLoad has made the overlay.
bool RecordingServerListController::isLoading() const { return overlay_ && overlay_->isHolding(); }

void RecordingServerListController::viewDidLoad() {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  table_ = new TableView(TableView::Style::Plain);
  table_->setDataSource(this);
  table_->setDelegate(this);
  layout->addWidget(table_);
  overlay_ = new HoldOverlay(this);

  auto *back = new BarButtonItem(QStringLiteral("Back"));
  back->setAccessibleName(QStringLiteral("recording_servers_back"));
  connect(back, &BarButtonItem::triggered, this, &RecordingServerListController::stopStreamAndBackToSiteList);
  setLeftBarItem(back);

  // The list is copied once: its names point into the session's own list.
  servers_.clear();
  if (serverMgr_) {
    for (const rosdk::ST_Rp_Server &server : serverMgr_->getRecordingServerByMSIndex(kMultiSiteIndex))
      servers_.push_back(RecordingServer{server.ID, nsStringFromWChars(server.name)});
  }
  table_->reloadData();
}

void RecordingServerListController::viewWillAppear() {
  // Back from the pager: the picker hears the session again.
  if (serverMgr_) serverMgr_->setDisplayDelegate(this);
}

// cellForRow indexes servers_ without a check and relies on the count given here.
int RecordingServerListController::numberOfRows(TableView *, int section) {
  return section == 0 ? static_cast<int>(servers_.size()) : 0;
}

TableCell *RecordingServerListController::cellForRow(TableView *, IndexPath path) {
  auto *cell = new TableCell(servers_[static_cast<size_t>(path.row)].name);
  cell->setAccessibleName(QStringLiteral("recording_server_%1").arg(path.row));
  return cell;
}

void RecordingServerListController::didSelectRow(TableView *, IndexPath path) { selectRecordingServer(path.row); }

void RecordingServerListController::selectRecordingServer(int row) {
  // Rows outside the list and taps during a load are dropped here, so the code below may index
  // servers_ and has one load at a time.
  if (!serverMgr_ || row < 0 || static_cast<size_t>(row) >= servers_.size() || isLoading()) return;
  joinLoader();
  overlay_->begin();
  // The overlay covers the table, not the bar: the way back waits too.
  for (BarButtonItem *item : leftBarItems()) item->setEnabled(false);
  // The load blocks until the server answers: it runs on a worker while
  // the overlay keeps the user from starting another.
  const rosdk::ST_Rp_ID_Ext id = servers_[static_cast<size_t>(row)].id;
  std::shared_ptr<ServerManager> session = serverMgr_;
  // This pointer turns null when the screen is destroyed. It is tested on the main thread, where
  // the screen lives, so the screen cannot vanish between the test and the call.
  QPointer<RecordingServerListController> self(this);
  loader_ = Thread::create([session, id, row, self](Thread &) {
    const bool loaded = session->getCameraListFromByMSIndex(kMultiSiteIndex, id);
    runOnMain([self, row, loaded] {
      if (self) self->cameraListLoaded(row, loaded);
    });
  });
  loader_->start();
}

void RecordingServerListController::cameraListLoaded(int row, bool loaded) {
  joinLoader();
  overlay_->end();
  for (BarButtonItem *item : leftBarItems()) item->setEnabled(true);
  // stopStreamAndBackToSiteList may have dropped the session before this result arrived. The
  // overlay and the bar items are released first, so returning here leaves nothing held.
  if (!serverMgr_) return;
  const int32_t total = serverMgr_->getCameraTotalNum();
  // A failed load with a total of 0 shows "No camera", with a total of 12 "Can't connect to
  // server". The picker stays open, so another row can be chosen.
  if (!loaded) {
    auto *alert =
        new AlertController(QStringLiteral("Warning Message"),
                            total != 0 ? QStringLiteral("Can't connect to server") : QStringLiteral("No camera"));
    alert->addAction(QStringLiteral("OK"), AlertController::ActionStyle::Cancel, nullptr);
    alert->show(this);
    return;
  }
  Screen *pager = makePager_ ? makePager_(total) : nullptr;
  NavigationController *nav = navigationController();
  if (!pager || !nav) {
    // Without a navigation stack to take the pager it is deleted here; deleting null does nothing.
    delete pager;
    return;
  }
  pager->setTitle(servers_[static_cast<size_t>(row)].name);
  nav->push(pager);
}

void RecordingServerListController::stopStreamAndBackToSiteList() {
  joinLoader();
  if (serverMgr_) {
    // The delegate is taken away before the logout, so this screen is no longer the session's
    // listener while it runs. The reset comes last because both calls need the session.
    serverMgr_->setDisplayDelegate(nullptr);
    serverMgr_->logoutAllServer();
    serverMgr_.reset();
  }
  if (NavigationController *nav = navigationController()) nav->pop();
}

// The handler runs on whichever thread delivers the event, and gets the event number without the
// server index.
void RecordingServerListController::serverManagerDidServerDown(ServerManager &, int32_t, int32_t eventID) {
  if (serverDown_) serverDown_(eventID);
}

}  // namespace sb
