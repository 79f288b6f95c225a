/*
 * Shows digital outputs as switches and forces them on request. The main thread never sends a
 * force itself: forceOutput records the wanted state, covers the table and queues the request, and
 * the polling thread sends it and reads the output back until it agrees or too many reads have
 * missed. stateLock_ guards the states, privileges and the forced row shared by both threads; the
 * queue has its own lock, and m_soapCondition lets one state read or write through at a time.
 * Changes return to the switches through posts to the main thread, guarded against a screen that
 * has gone.
 */
#include "Classes/Screens/IO/DOTableViewController.h"

#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <deque>

#include "Classes/Bridge/ServerManager.h"
#include "Classes/Platform/Condition.h"
#include "Classes/Platform/DeviceProfile.h"
#include "Classes/Platform/Localisation.h"
#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/Thread.h"
#include "Classes/Platform/ThreadReaper.h"
#include "Classes/Screens/IO/DITableViewController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/HoldOverlay.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Switch.h"

namespace sb {

namespace {
QString backPicture() {
  const DeviceProfile *profile = DeviceProfile::instance();
  return profile && profile->isTablet() ? QStringLiteral("Back_48x48_nor.png") : QStringLiteral("Back_32x32_nor.png");
}
}  // namespace

// Outputs waiting to be sent. The thread shares ownership, so requests already queued can still be
// sent after the screen is destroyed.
struct DOTableViewController::Forces {
  struct Force {
    int32_t ch;
    int row;
    bool on;
  };
  Condition condition;  // guards `pending`; wakes the polling thread's nap
  std::deque<Force> pending;
};

DOTableViewController::DOTableViewController(QWidget *parent) : Screen(parent), forces_(std::make_shared<Forces>()) {
  setTitle(localized(QStringLiteral("Digital Output")));
  table_ = new TableView(TableView::Style::Plain, this);
  table_->setDataSource(this);
  table_->setDelegate(this);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(table_);
}

DOTableViewController::~DOTableViewController() { stopThread(); }

void DOTableViewController::setParent(QObject *opener, CurrentChannel singlecam) {
  opener_ = opener;
  singlecam_ = std::move(singlecam);
}

// The channel of the single camera, or -1 for the whole site; the bridge calls choose their form
// by its sign.
int32_t DOTableViewController::channel() const { return singlecam_ ? singlecam_() : -1; }

void DOTableViewController::viewDidLoad() {
  auto *inputs = new BarButtonItem(localized(QStringLiteral("DI")));
  connect(inputs, &BarButtonItem::triggered, this, &DOTableViewController::showInputs);
  setRightBarItem(inputs);
  const QString picture = backPicture();
  auto *back = new BarButtonItem(QIcon(ioPicture(picture)), QString());
  back->setObjectName(picture);
  connect(back, &BarButtonItem::triggered, this, &DOTableViewController::popview);
  setLeftBarItem(back);
  std::lock_guard<std::mutex> lock(stateLock_);
  // -1 means that no output is being forced.
  forceDOIndex_ = -1;
}

void DOTableViewController::viewWillAppear() {
  if (!serverMgr_) return;
  const int32_t ch = channel();
  m_vecDODeviceName = ch >= 0 ? serverMgr_->getDODeviceNameByChIndex(ch) : serverMgr_->getDODeviceNameList();
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    const size_t count = static_cast<size_t>(m_vecDODeviceName.size());
    // Until the first read every switch is off and disabled. stateArray and updateWaitArray stay
    // empty until then, which is why their users check the size first.
    m_vecDOStatus.assign(count, false);
    privilegeArray.assign(count, false);
    stateArray.clear();
    updateWaitArray.clear();
  }
  switchArray.clear();
  table_->reloadData();
}

void DOTableViewController::viewDidAppear() {
  if (!serverMgr_) return;
  const int count = m_vecDODeviceName.size();
  // The switches show the outputs once the polling thread has read them.
  holdScreen();
  // Ends the thread of an earlier appearance, so that only one works for the screen.
  stopThread();
  auto gate = WorkerGate::create();
  doGate_ = gate;
  doThread = Thread::create([gate, this, count](Thread &self) {
    WorkerGate::Hold hold(gate);
    if (hold) readDO(self, hold, this, count);
  });
  doThread->start();
}

void DOTableViewController::firstReadDone() {
  // The thread has stored the privileges and states by now, so this is where the switches first
  // become usable.
  for (int i = 0; i < m_vecDODeviceName.size(); ++i) refreshSwitch(i);
  bool forcing;
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    forcing = forceDOIndex_ >= 0;
  }
  // A force still waiting for its answer keeps the table covered; the thread posts the release
  // when that force is settled.
  if (!forcing) releaseScreen();
}

void DOTableViewController::viewWillDisappear() {
  stopThread();
  releaseScreen();
  switchArray.clear();
  std::lock_guard<std::mutex> lock(stateLock_);
  stateArray.clear();
  updateWaitArray.clear();
}

// A pass may be waiting on the recorder: the screen does not wait for it.
void DOTableViewController::stopThread() {
  // Closed before the thread is handed over, so that a pass coming back from the recorder stops
  // instead of using the screen.
  if (doGate_) doGate_->close();
  doGate_.reset();
  ThreadReaper::reap(std::move(doThread));
  doThread.reset();
}

bool DOTableViewController::isPolling() const { return doThread && !doThread->isFinished(); }

int32_t DOTableViewController::forceDOIndex() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  return forceDOIndex_;
}

Switch *DOTableViewController::switchAt(int row) const {
  return row >= 0 && row < switchArray.size() ? switchArray.at(row).data() : nullptr;
}

bool DOTableViewController::privilegeOf(int row) const {
  std::lock_guard<std::mutex> lock(stateLock_);
  return row >= 0 && static_cast<size_t>(row) < privilegeArray.size() && privilegeArray[static_cast<size_t>(row)];
}

bool DOTableViewController::stateOf(const std::shared_ptr<ServerManager> &bridge, std::mutex &soap, int32_t ch,
                                    int row) {
  if (!bridge) return false;
  // State reads and the writes in readDO take this same lock, so they go to the bridge one at a
  // time.
  std::lock_guard<std::mutex> lock(soap);
  return ch >= 0 ? bridge->getDOState(row, ch) : bridge->getDOState(row);
}

bool DOTableViewController::privilegeOf(const std::shared_ptr<ServerManager> &bridge, int32_t ch, int row) {
  if (!bridge) return false;
  return ch >= 0 ? bridge->getDOPrivilege(row, ch) : bridge->getDOPrivilege(row);
}

int DOTableViewController::numberOfRows(TableView *, int) { return m_vecDODeviceName.size(); }

TableCell *DOTableViewController::cellForRow(TableView *, IndexPath path) {
  auto *cell = new TableCell(m_vecDODeviceName.value(path.row));
  cell->setSelectable(false);
  cell->setAccessory(TableCell::Accessory::Switch);
  Switch *box = cell->accessorySwitch();
  bool on;
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    on = static_cast<size_t>(path.row) < m_vecDOStatus.size() && m_vecDOStatus[static_cast<size_t>(path.row)];
  }
  {
    // Setting the switch from code must not look like a tap, which would queue a force.
    const QSignalBlocker quiet(box);
    box->setOn(on);
  }
  // privilegeOf takes stateLock_ itself, so the block above has to end first: the mutex is not
  // recursive and would deadlock.
  box->setEnabled(privilegeOf(path.row));
  while (switchArray.size() <= path.row) switchArray.append(nullptr);
  switchArray[path.row] = box;
  return cell;
}

void DOTableViewController::switchChanged(TableView *, IndexPath path, bool on) { forceOutput(path.row, on); }

void DOTableViewController::forceOutput(int row, bool on) {
  if (row < 0 || row >= m_vecDODeviceName.size() || !serverMgr_) return;
  Switch *box = switchAt(row);
  // Without the privilege nothing is queued, and the switch the user moved is put back to off and
  // disabled.
  if (!privilegeOf(row)) {
    if (box) {
      const QSignalBlocker quiet(box);
      box->setEnabled(false);
      box->setOn(false);
    }
    return;
  }
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    const size_t i = static_cast<size_t>(row);
    // The wanted state is taken as true at once, so a refresh meanwhile does not flip the switch
    // back.
    if (i < m_vecDOStatus.size()) m_vecDOStatus[i] = on;
    if (i < stateArray.size()) stateArray[i] = on;
    // Makes the ordinary polling pass over this output once after the force is settled.
    if (i < updateWaitArray.size()) updateWaitArray[i] = 1;
    // Set before the request is queued, so that the thread, once woken, already knows which row to
    // read back and which state to expect. There is room for one row: a later force replaces it.
    forceDOIndex_ = row;
    forceState = on;
  }
  holdScreen();
  {
    // The request waits on the recorder: the polling thread sends it.
    std::lock_guard<Condition> lock(forces_->condition);
    forces_->pending.push_back({channel(), row, on});
    forces_->condition.notifyAll();
  }
}

void DOTableViewController::readDO(Thread &self, WorkerGate::Hold &hold, DOTableViewController *screen, int count) {
  const IoPolling &polling = IoPolling::current();
  const std::shared_ptr<ServerManager> bridge = screen->serverMgr_;
  const std::shared_ptr<std::mutex> soap = screen->m_soapCondition;
  // These copies let sendForces work without the screen, which it must not touch because it runs
  // with the gate let go.
  const std::shared_ptr<Forces> forces = screen->forces_;
  std::mutex &stateLock = screen->stateLock_;
  // Sends the forced outputs queued so far, in order. Called without the
  // gate: a force the user asked for is sent also when the screen has gone.
  std::vector<int> gone;
  const auto sendForces = [&] {
    // Returns true if anything was taken from the queue, even a refused force. With two queued,
    // the third turn finds the queue empty and returns true; with none, the first turn returns
    // false.
    for (bool sent = false;; sent = true) {
      Forces::Force force;
      {
        // Held only to take one entry out, so forceOutput on the main thread never waits here for
        // the recorder.
        std::lock_guard<Condition> lock(forces->condition);
        if (forces->pending.empty()) return sent;
        force = forces->pending.front();
        forces->pending.pop_front();
      }
      if (!privilegeOf(bridge, force.ch, force.row)) {
        // The privilege went since the switch was shown: nothing is sent,
        // and the switch goes off and disabled.
        gone.push_back(force.row);
        continue;
      }
      std::lock_guard<std::mutex> lock(*soap);
      if (force.ch >= 0)
        bridge->setDOState(force.row, force.ch, force.on);
      else
        bridge->setDOState(force.row, force.on);
    }
  };
  // With the gate held: the forces refused for want of privilege.
  const auto refuseGone = [&] {
    if (gone.empty()) return;
    {
      std::lock_guard<std::mutex> lock(stateLock);
      for (int row : gone) {
        const size_t at = static_cast<size_t>(row);
        if (at < screen->privilegeArray.size()) screen->privilegeArray[at] = false;
        if (at < screen->m_vecDOStatus.size()) screen->m_vecDOStatus[at] = false;
        if (at < screen->stateArray.size()) screen->stateArray[at] = false;
        // Cleared only if this row is still the one being forced; a newer force of another row
        // stays in place.
        if (screen->forceDOIndex_ == row) screen->forceDOIndex_ = -1;
      }
    }
    const QPointer<DOTableViewController> guard(screen);
    // The rows are copied into the post, as the list is cleared right after it.
    MainThread::post([guard, rows = gone] {
      if (!guard) return;
      for (int row : rows) guard->refreshSwitch(row);
      if (guard->forceDOIndex() < 0) guard->releaseScreen();
    });
    gone.clear();
  };
  // Naps one pass, or until an output is forced; false once cancelled.
  const auto nap = [&](int64_t micros) {
    std::unique_lock<Condition> lock(forces->condition);
    // The queue is tested as well as the wake-up, so a force queued just before the nap ends it at
    // once.
    self.waitFor(forces->condition, lock, micros, [&] { return !forces->pending.empty(); });
    return !self.isCancelled();
  };
  // Reads one output's privilege and state with the gate let go; false when
  // the screen went meanwhile.
  const auto read = [&](int32_t ch, int i, bool &allowed, bool &state) {
    return hold.outside([&] {
      // Without the privilege the state is not asked for and keeps the caller's value.
      allowed = privilegeOf(bridge, ch, i);
      if (allowed) state = stateOf(bridge, *soap, ch, i);
    });
  };
  // With the gate held: a privilege that changed shows on its switch.
  const auto noteAllowed = [&](int i, bool allowed) {
    {
      std::lock_guard<std::mutex> lock(stateLock);
      const size_t at = static_cast<size_t>(i);
      // An unchanged privilege posts nothing, which spares the main thread a refresh per output on
      // each pass.
      if (at >= screen->privilegeArray.size() || screen->privilegeArray[at] == allowed) return;
      screen->privilegeArray[at] = allowed;
    }
    const QPointer<DOTableViewController> guard(screen);
    MainThread::post([guard, i] {
      if (guard) guard->refreshSwitch(i);
    });
  };
  const auto logouting = [&] {
    bool out = true;
    // A screen that went during the question counts as logging out, so callers need only one test
    // to stop.
    return !hold.outside([&] { out = bridge->isServerLogouting(); }) || out;
  };
  // The first read, of every output (with privilege or not).
  {
    const int32_t ch = screen->channel();
    std::vector<bool> first(static_cast<size_t>(count));
    std::vector<bool> allowed(static_cast<size_t>(count));
    // All outputs are read in one stretch without the gate, into local lists; the screen gets them
    // together once the gate is held again.
    if (!hold.outside([&] {
          for (int i = 0; i < count && !self.isCancelled(); ++i) {
            allowed[static_cast<size_t>(i)] = privilegeOf(bridge, ch, i);
            first[static_cast<size_t>(i)] = stateOf(bridge, *soap, ch, i);
          }
        }))
      return;
    {
      std::lock_guard<std::mutex> lock(stateLock);
      screen->privilegeArray = allowed;
      screen->m_vecDOStatus = first;
      // stateArray holds what was read last and m_vecDOStatus what the switches show. They start
      // out equal, and later reads are compared with stateArray.
      screen->stateArray = first;
      screen->updateWaitArray.assign(first.size(), 0);
    }
    const QPointer<DOTableViewController> guard(screen);
    MainThread::post([guard] {
      if (guard) guard->firstReadDone();
    });
  }
  int misses = 0;
  for (;;) {
    int32_t forced;
    {
      std::lock_guard<std::mutex> lock(stateLock);
      forced = screen->forceDOIndex_;
    }
    bool awake = false;
    bool sent = false;
    // While a force waits for its answer the forcing interval applies instead of the ordinary one.
    const int64_t pass = forced >= 0 ? polling.forcingPassMicros : polling.outputPassMicros;
    if (!hold.outside([&] { awake = nap(pass); })) {
      // The screen has gone, but what the user asked for before leaving is still sent.
      sendForces();
      return;
    }
    // The queue is emptied before the nap's result is looked at, so a cancelled thread also sends
    // what is left.
    if (!hold.outside([&] { sent = sendForces(); }) || !awake) return;
    refuseGone();
    // A fresh force is read back after a forcing pass of its own.
    if (sent) continue;
    bool wanted;
    {
      std::lock_guard<std::mutex> lock(stateLock);
      // Read again, because a force may have been refused or newly made since the pass began.
      forced = screen->forceDOIndex_;
      wanted = screen->forceState;
    }
    const int32_t ch = screen->channel();
    if (forced < 0) {
      misses = 0;
      for (int i = 0; i < count; ++i) {
        if (self.isCancelled()) return;
        const size_t at = static_cast<size_t>(i);
        {
          std::lock_guard<std::mutex> lock(stateLock);
          // An empty list means the screen has cleared its states while disappearing, so the pass
          // ends.
          if (at >= screen->updateWaitArray.size()) return;
          if (screen->updateWaitArray[at] > 0) {
            // A wait of 1 skips this output in the present pass and lets the next one read it.
            screen->updateWaitArray[at]--;
            continue;
          }
        }
        bool allowed = false, state = false;
        if (!read(ch, i, allowed, state)) return;
        noteAllowed(i, allowed);
        if (!allowed) continue;
        bool changed;
        {
          std::lock_guard<std::mutex> lock(stateLock);
          if (at >= screen->stateArray.size()) return;
          changed = state != screen->stateArray[at];
        }
        if (changed) {
          // What the bridge reports during a logout is not shown; the thread ends instead.
          if (logouting()) return;
          {
            std::lock_guard<std::mutex> lock(stateLock);
            if (at < screen->m_vecDOStatus.size()) screen->m_vecDOStatus[at] = state;
          }
          const QPointer<DOTableViewController> guard(screen);
          MainThread::post([guard, i] {
            if (guard) guard->refreshSwitch(i);
          });
        }
        std::lock_guard<std::mutex> lock(stateLock);
        if (at < screen->stateArray.size()) screen->stateArray[at] = state;
      }
    } else {
      for (int i = 0; i < count; ++i) {
        if (self.isCancelled()) return;
        bool allowed = false, state = false;
        if (!read(ch, i, allowed, state)) return;
        noteAllowed(i, allowed);
        if (!allowed) continue;
        // During a force the other outputs have only their privilege brought up to date; their
        // states wait for the ordinary passes.
        if (i == forced) {
          const QPointer<DOTableViewController> guard(screen);
          // The recorder agrees with the request. The switch already shows this state, so
          // uncovering the table is enough.
          if (state == wanted) {
            misses = 0;
            {
              std::lock_guard<std::mutex> lock(stateLock);
              screen->forceDOIndex_ = -1;
            }
            MainThread::post([guard] {
              if (guard) guard->releaseScreen();
            });
          } else if (++misses >= polling.forceMisses) {
            misses = 0;
            {
              std::lock_guard<std::mutex> lock(stateLock);
              screen->forceDOIndex_ = -1;
              const size_t at = static_cast<size_t>(i);
              // The switch returns to the state the recorder reports, since the forced one did not
              // take hold.
              if (at < screen->m_vecDOStatus.size()) screen->m_vecDOStatus[at] = state;
              if (at < screen->stateArray.size()) screen->stateArray[at] = state;
            }
            MainThread::post([guard, i] {
              if (!guard) return;
              guard->releaseScreen();
              guard->refreshSwitch(i);
            });
          }
        }
        if (logouting()) return;
      }
    }
    if (self.isCancelled()) return;
  }
}

void DOTableViewController::refreshSwitch(int row) {
  Switch *box = switchAt(row);
  // The cell may have been replaced or destroyed between the post and this call.
  if (!box) return;
  bool on;
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    if (static_cast<size_t>(row) >= m_vecDOStatus.size()) return;
    on = m_vecDOStatus[static_cast<size_t>(row)];
  }
  const QSignalBlocker quiet(box);
  box->setOn(on);
  box->setEnabled(privilegeOf(row));
}

void DOTableViewController::holdScreen() {
  if (!overlay_) overlay_ = new HoldOverlay(table_);
  table_->verticalScrollBar()->setEnabled(false);
  // Calling this again while the table is covered adds no second hold, so a force during the first
  // read is harmless to the count.
  if (!overlay_->isHolding()) overlay_->begin();
}

void DOTableViewController::releaseScreen() {
  // Done even without an overlay, so the scroll bar is usable after any release.
  table_->verticalScrollBar()->setEnabled(true);
  if (!overlay_) return;
  while (overlay_->isHolding()) overlay_->end();
  delete overlay_;
  overlay_ = nullptr;
}

void DOTableViewController::showInputs() {
  if (!serverMgr_ || !navigationController()) return;
  const int32_t ch = channel();
  const QStringList names = ch >= 0 ? serverMgr_->getDIDeviceNameByChIndex(ch) : serverMgr_->getDIDeviceNameList();
  auto *inputs = new DITableViewController(names);
  inputs->setParent(opener_, singlecam_);
  // Given before the push, because the inputs screen starts its polling on appearing only if it
  // has the manager.
  inputs->setServerMgr(serverMgr_);
  navigationController()->push(inputs);
}

void DOTableViewController::popview() {
  if (navigationController()) navigationController()->pop();
}

}  // namespace sb
