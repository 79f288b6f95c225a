/*
 * Shows digital inputs as lamps, with the reading kept apart from the drawing. A worker thread
 * asks the bridge for each input and stores the answers in m_vecDIStatus under statusLock_;
 * updateUI, on the main thread, copies them and repaints the lamps that differ. The labels are
 * touched on the main thread only. Thread and timer start as the screen appears and stop as it
 * disappears, and the gate is what keeps the thread off a screen that has gone.
 */
#include "Classes/Screens/IO/DITableViewController.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Classes/Bridge/ServerManager.h"
#include "Classes/Platform/Localisation.h"
#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/Thread.h"
#include "Classes/Platform/ThreadReaper.h"
#include "Classes/Platform/TimerService.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"

namespace sb {

namespace {
const QString kLampOn = QStringLiteral("lightred.png");
const QString kLampOff = QStringLiteral("lightblue.png");
}  // namespace

DITableViewController::DITableViewController(const QStringList &names, QWidget *parent)
    : Screen(parent), m_vecDIDeviceName(names), m_vecDIStatus(static_cast<size_t>(names.size()), false) {
  setTitle(localized(QStringLiteral("Digital Input")));
  table_ = new TableView(TableView::Style::Plain, this);
  table_->setDataSource(this);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(table_);
}

DITableViewController::~DITableViewController() { stopThread(); }

// An empty singlecam means the whole site; otherwise it is asked for the channel anew on each
// pass.
void DITableViewController::setParent(QObject *opener, CurrentChannel singlecam) {
  opener_ = opener;
  singlecam_ = std::move(singlecam);
}

void DITableViewController::viewDidLoad() {
  auto *outputs = new BarButtonItem(localized(QStringLiteral("DO")));
  connect(outputs, &BarButtonItem::triggered, this, [this] {
    if (navigationController()) navigationController()->pop();
  });
  setLeftBarItem(outputs);
}

void DITableViewController::viewWillAppear() {
  // Cleared before the reload, because cellForRow fills it again with the labels of the new cells.
  lableArray.clear();
  table_->reloadData();
  // A timer left from an earlier appearance goes first, so that two never run side by side.
  if (readDITimer) readDITimer->stop();
  delete readDITimer;
  readDITimer = TimerService::repeating(IoPolling::current().inputRefreshMs, this, [this] { updateUI(); });
}

void DITableViewController::viewDidAppear() {
  if (serverMgr_) {
    // The first read is the polling thread's: the lamps follow it.
    stopThread();
    const int count = m_vecDIDeviceName.size();
    auto gate = WorkerGate::create();
    diGate_ = gate;
    diThread = Thread::create([gate, this, count](Thread &self) {
      WorkerGate::Hold hold(gate);
      // The hold fails if the gate was closed before the thread got going; the screen may be gone
      // then and must not be touched.
      if (hold) readDI(self, hold, this, count);
    });
    diThread->start();
  }
  updateUI();
}

void DITableViewController::viewWillDisappear() {
  stopThread();
  lableArray.clear();
  if (readDITimer) {
    readDITimer->stop();
    delete readDITimer;
    readDITimer = nullptr;
  }
}

// A pass may be waiting on the recorder: the screen does not wait for it.
void DITableViewController::stopThread() {
  // The gate closes before the thread is handed over: a read still in progress then finds it
  // closed and returns without using the screen.
  if (diGate_) diGate_->close();
  diGate_.reset();
  ThreadReaper::reap(std::move(diThread));
  diThread.reset();
}

bool DITableViewController::isPolling() const { return diThread && !diThread->isFinished(); }

void DITableViewController::readDI(Thread &self, WorkerGate::Hold &hold, DITableViewController *screen, int count) {
  // A copy of its own keeps the bridge alive during a read, when the gate is let go and the screen
  // may be destroyed.
  const std::shared_ptr<ServerManager> bridge = screen->serverMgr_;
  bool awake = true;
  // The first pass skips the sleep. Each later one sleeps first, and the loop ends if the screen
  // went meanwhile or the sleep was cut short.
  for (bool first = true;
       first || (hold.outside([&] { awake = self.sleepFor(IoPolling::current().inputPassMicros); }) && awake);) {
    // Asked once per pass with the gate held, so one pass reads all its inputs from the same
    // channel; -1 stands for the whole site.
    const int32_t ch = screen->singlecam_ ? screen->singlecam_() : -1;
    for (int i = 0; i < count; ++i) {
      bool state = false;
      if (!hold.outside([&] { state = bridge && (ch >= 0 ? bridge->getDIState(i, ch) : bridge->getDIState(i)); }))
        return;
      {
        std::lock_guard<std::mutex> lock(screen->statusLock_);
        if (static_cast<size_t>(i) < screen->m_vecDIStatus.size())
          screen->m_vecDIStatus[static_cast<size_t>(i)] = state;
      }
      if (self.isCancelled()) return;
    }
    if (first) {
      first = false;
      const QPointer<DITableViewController> guard(screen);
      MainThread::post([guard] {
        if (guard) guard->updateUI();
      });
    }
  }
}

QLabel *DITableViewController::lampAt(int row) const {
  return row >= 0 && row < lableArray.size() ? lableArray.at(row).data() : nullptr;
}

void DITableViewController::updateUI() {
  std::vector<bool> states;
  {
    std::lock_guard<std::mutex> lock(statusLock_);
    // Copied so that the lock is not held while pictures are loaded.
    states = m_vecDIStatus;
  }
  for (int i = 0; i < lableArray.size() && static_cast<size_t>(i) < states.size(); ++i) {
    QLabel *lamp = lableArray.at(i);
    if (!lamp) continue;
    const QString picture = states[static_cast<size_t>(i)] ? kLampOn : kLampOff;
    // The object name records the picture shown, so an unchanged lamp is not loaded again.
    if (lamp->objectName() == picture) continue;
    lamp->setObjectName(picture);
    lamp->setPixmap(ioPicture(picture));
  }
}

int DITableViewController::numberOfRows(TableView *, int) { return m_vecDIDeviceName.size(); }

TableCell *DITableViewController::cellForRow(TableView *, IndexPath path) {
  auto *cell = new TableCell(m_vecDIDeviceName.value(path.row));
  cell->setSelectable(false);
  bool on;
  {
    std::lock_guard<std::mutex> lock(statusLock_);
    on = static_cast<size_t>(path.row) < m_vecDIStatus.size() && m_vecDIStatus[static_cast<size_t>(path.row)];
  }
  const QString picture = on ? kLampOn : kLampOff;
  cell->setAccessory(TableCell::Accessory::Image);
  cell->setAccessoryImage(ioPicture(picture));
  auto *lamp = qobject_cast<QLabel *>(cell->accessoryWidget());
  if (lamp) lamp->setObjectName(picture);
  while (lableArray.size() <= path.row) lableArray.append(nullptr);
  // Rows may be asked for in any order: if row 3 comes first, the list grows to four null entries
  // and the last is set. Lamps still null are skipped by updateUI.
  lableArray[path.row] = lamp;
  return cell;
}

}  // namespace sb
