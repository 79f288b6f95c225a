// The single-camera screen's playback of the shown camera's recordings:
// the start on a thread of its own, the waiting mode until the first
// recorded picture, the transport controls, the speeds, the record-file
// switch, the status thread that keeps the time label current and reopens
// the recording when the player leaves its window, and the error path that
// ends a playback once with one alert.
#include <QLabel>
#include <thread>

#include "Classes/Bridge/ServerManager.h"
#include "Classes/Platform/Localisation.h"
#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/Thread.h"
#include "Classes/Platform/ThreadReaper.h"
#include "Classes/Platform/TimerService.h"
#include "Classes/Screens/Live/ControlImages.h"
#include "Classes/Screens/Camera/PlaybackMenuViewController.h"
#include "Classes/Screens/Camera/PlaybackSpeedViewController.h"
#include "Classes/Screens/Camera/PlaybackViewController.h"
#include "Classes/Screens/Camera/SingleCamViewController.h"
#include "Classes/Screens/Camera/SinglePageViewController_1X1.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Live/PagedScrollView.h"
#include "Classes/Screens/Live/SinglePageViewController_Base.h"
#include "Classes/Screens/Views/MyGLView.h"
#include "Classes/UIKit/ActivityIndicator.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/HoldOverlay.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Picker.h"
#include "Classes/UIKit/Popover.h"
#include "Classes/UIKit/Slider.h"

namespace sb {

namespace {

// Stands in the mode label while a playback waits; once it runs, the status thread writes the
// player's time there instead.
const char kPlaybackModeLabel[] = "Playback Mode";
const char kWarningMessage[] = "Warning Message";
const char kNoPermission[] = "Please check the playback service is on and you have the permission";
const char kUnsupportedFormat[] = "Unable to load recorded video - unsupported video format";
const char kLowBandwidth[] = "Unable to load recorded video - insufficient bandwidth";

// Puts a flexible space before the first item and after each one, so the buttons spread evenly
// over the bar: the six playback buttons give 13 entries, and an empty list gives a single space.
QList<BarButtonItem *> spacedItems(const QList<BarButtonItem *> &items) {
  QList<BarButtonItem *> bar{BarButtonItem::space(BarButtonItem::Kind::FlexibleSpace)};
  for (BarButtonItem *item : items) bar << item << BarButtonItem::space(BarButtonItem::Kind::FlexibleSpace);
  return bar;
}

// Counts a playback worker body while it runs.
struct PlaybackThreadCount {
  // Counting up here and down in the destructor keeps the number right on the workers' many early
  // returns.
  explicit PlaybackThreadCount(std::atomic<int> &count) : count_(count) { ++count_; }
  ~PlaybackThreadCount() { --count_; }
  std::atomic<int> &count_;
};

}  // namespace

// 200000 microseconds are 0.2 seconds, so the status thread makes at most about five rounds a
// second. It is read again at each nap, so a changed value takes effect from the next one.
int64_t SingleCamViewController::playbackStatusPeriodMicros = 200000;
// Static, so the start, switch and status workers of every screen share one count. It may stay
// above zero after a screen has dropped its threads, because they are reaped without being waited
// for.
std::atomic<int> SingleCamViewController::playbackThreads_{0};

// Returns a copy taken under pbMutex_, as the main thread, the workers and the bridge's notices
// share the fields behind it. The mutex is not recursive: calling this, or the getters below that
// use the same lock, with pbMutex_ already held would deadlock.
float SingleCamViewController::playbackSpeed() const {
  std::lock_guard<std::mutex> lock(pbMutex_);
  return playbackSpeed_;
}

int32_t SingleCamViewController::playbackRecordFile() const {
  std::lock_guard<std::mutex> lock(pbMutex_);
  return playbackRecordFile_;
}

PlaybackWindow SingleCamViewController::playbackWindow() const {
  std::lock_guard<std::mutex> lock(pbMutex_);
  return window_;
}

// Despite its name m_errorCondition is a mutex. It guards only the error flag and is separate from
// pbMutex_.
bool SingleCamViewController::isPlaybackError() const {
  std::lock_guard<std::mutex> lock(m_errorCondition);
  return isPlaybackError_;
}

// ---- Set-up and menu

PlaybackViewController *SingleCamViewController::playbackPressed() {
  // The tablet toggles a popover, so the press that closes it returns null; the phone pushes a new
  // setup screen and returns that.
  if (isTablet()) {
    showPlaybackPopover();
    return pPlaybackPopover_ && pPlaybackPopover_->isVisible() ? pPlaybackController_.data() : nullptr;
  }
  if (eViewModeType() == kPlayback) pbControlPause();
  auto mgr = manager();
  NavigationController *navigation = navigationController();
  if (!mgr || !navigation) return nullptr;
  // The setup screen works on playbackChoice_ through this pointer, and playbackPreStart later
  // takes the date, the interval and the record file from the same member.
  auto *setup =
      new PlaybackViewController(this, &playbackChoice_, mgr->getServerTypeByChIndex(getCurrentChIndex()), false);
  navigation->push(setup);
  return setup;
}

// Returns the menu only when this press opened it. The phone pauses the playback before it pushes
// the menu; the tablet opens its popover without pausing.
PlaybackMenuViewController *SingleCamViewController::playbackMenuPressed() {
  if (isTablet()) {
    showPlaybackMenuPopover();
    return pPlaybackMenuPopover_ && pPlaybackMenuPopover_->isVisible() ? pPbMenuController_.data() : nullptr;
  }
  pbControlPause();
  NavigationController *navigation = navigationController();
  if (!navigation) return nullptr;
  auto *menu = new PlaybackMenuViewController(this);
  navigation->push(menu);
  return menu;
}

// ---- The tablet's popovers

PlaybackViewController *SingleCamViewController::playbackController() const { return pPlaybackController_; }

PlaybackMenuViewController *SingleCamViewController::playbackMenuController() const { return pPbMenuController_; }

Picker *SingleCamViewController::speedPicker() const { return speedPicker_; }

// Builds both popovers once, and a second call returns at the check of pPlaybackPopover_. The
// server type given here may be 0 for want of a session, which does no harm because
// showPlaybackPopover sets the current one before each showing.
void SingleCamViewController::makePlaybackPopovers() {
  if (!isTablet() || pPlaybackPopover_) return;
  auto mgr = manager();
  pPlaybackController_ = new PlaybackViewController(this, &playbackChoice_,
                                                    mgr ? mgr->getServerTypeByChIndex(getCurrentChIndex()) : 0, true);
  pPlaybackPopover_ = Popover::make(pPlaybackController_, this, QSize(Popover::kWidth, Popover::kHeight));
  pPbMenuController_ = new PlaybackMenuViewController(this, true);
  pPlaybackMenuPopover_ = Popover::make(pPbMenuController_, this, QSize(Popover::kWidth, 200));
  for (Popover *popover : {pPlaybackPopover_.data(), pPlaybackMenuPopover_.data()})
    connect(popover, &Popover::dismissed, this, [this, popover] { popoverControllerDidDismissPopover(popover); });
}

void SingleCamViewController::showPlaybackPopover() {
  if (!isTablet() || !pPlaybackPopover_) return;
  // Comes before the visibility check, so the press that closes the popover pauses a running
  // playback as well.
  if (eViewModeType() == kPlayback) pbControlPause();
  if (pPlaybackPopover_->isVisible()) {
    dismissPlaybackPopover();
    return;
  }
  if (auto mgr = manager()) pPlaybackController_->setServerType(mgr->getServerTypeByChIndex(getCurrentChIndex()));
  NavigationController *navigation = navigationController();
  // The popover points at the button's widget in the navigation bar, or at the whole screen when
  // there is none.
  QWidget *anchor = navigation && playbackButton_ ? navigation->buttonForItem(playbackButton_) : nullptr;
  pPlaybackPopover_->showFrom(anchor ? anchor : static_cast<QWidget *>(this));
}

void SingleCamViewController::dismissPlaybackPopover() {
  if (isTablet() && pPlaybackPopover_) pPlaybackPopover_->dismiss();
}

void SingleCamViewController::showPlaybackMenuPopover() {
  if (!isTablet() || !pPlaybackMenuPopover_) return;
  if (pPlaybackMenuPopover_->isVisible()) {
    dismissPlaybackMenuPopover();
    return;
  }
  NavigationController *navigation = navigationController();
  QWidget *anchor = navigation && playbackMenuButton_ ? navigation->buttonForItem(playbackMenuButton_) : nullptr;
  pPlaybackMenuPopover_->showFrom(anchor ? anchor : static_cast<QWidget *>(this));
}

void SingleCamViewController::dismissPlaybackMenuPopover() {
  if (isTablet() && pPlaybackMenuPopover_) pPlaybackMenuPopover_->dismiss();
}

// Unlike the two popovers above, this one is made anew for each opening, so its pointer is dropped
// here along with the dismissal.
void SingleCamViewController::dismissPlaybackSpeedPopover() {
  if (pPlaybackSpeedPopover_) pPlaybackSpeedPopover_->dismiss();
  pPlaybackSpeedPopover_ = nullptr;
}

void SingleCamViewController::dismissAllPopover() {
  dismissPlaybackPopover();
  dismissPlaybackMenuPopover();
  dismissPlaybackSpeedPopover();
  dismissMenuPopover();
}

void SingleCamViewController::popoverControllerDidDismissPopover(Popover *popover) {
  // The next opening starts on the popover's first screen.
  if (popover && popover->navigation()) popover->navigation()->popToRoot();
}

bool SingleCamViewController::playbackAudioState() {
  auto mgr = manager();
  return mgr && mgr->getPlaybackAudioStateByChIndex(getCurrentChIndex());
}

void SingleCamViewController::PbMenuViewControllerAudioChange() {
  // The playback menu's switch is always the playback audio's: switched at
  // once and read back, nothing pending.
  auto mgr = manager();
  if (!mgr) return;
  const int32_t k = getCurrentChIndex();
  mgr->setPlaybackAudioStateByChIndex(k, !playbackaudioenable_);
  playbackaudioenable_ = mgr->getPlaybackAudioStateByChIndex(k);
}

void SingleCamViewController::PbMenuViewControllerSnapshot() { snapshot(); }

// ---- Starting

void SingleCamViewController::PbViewControllerOpenRecord() {
  auto mgr = manager();
  if (!mgr) return;
  const int32_t k = getCurrentChIndex();
  // Keeps the record-file button disabled until the server reports dual recording for this
  // playback through serverManagerSupportDualRecordPlayback.
  isDualRecording_ = false;
  // A start still on its way is let go: it leaves what it started to this one.
  const int start = ++*playbackStarts_;
  // The counter has to rise before the old gate closes. If start 1 is still in the bridge when
  // start 2 is made, worker 1 comes back to a closed gate, compares 2 with its own 1 and leaves
  // the stream alone; in the other order it could stop the stream that start 2 is about to use.
  if (playbackStartGate_) playbackStartGate_->close();
  ThreadReaper::reap(std::move(playbackStartThread_));
  if (parent_ && parent_->slideView()) parent_->slideView()->resetImageOfCamIndex(k);
  changeTOPlaybackDefaultMode();
  if (talkenable_) {
    talkenable_ = false;
    switchTalk(k, false);
  }
  auto gate = WorkerGate::create();
  playbackStartGate_ = gate;
  // The worker gets its own share of the counter, because it must still compare numbers after its
  // gate has closed, when the screen itself may be gone.
  std::shared_ptr<std::atomic<int>> starts = playbackStarts_;
  // The gate is what makes the captured screen pointer usable: a worker that finds it closed
  // before it begins never runs its body.
  playbackStartThread_ = Thread::create([gate, this, starts, start](Thread &self) {
    WorkerGate::Hold hold(gate);
    if (hold) playbackPreStart(self, hold, this, starts, start);
  });
  playbackStartThread_->start();
}

// Lets a start go without raising playbackStarts_. The worker then finds its own number still
// current and stops whatever it opened, whereas PbViewControllerOpenRecord raises the number so
// that the newer start inherits the stream.
void SingleCamViewController::stopPlaybackStart() {
  if (playbackStartGate_) playbackStartGate_->close();
  playbackStartGate_.reset();
  ThreadReaper::reap(std::move(playbackStartThread_));
  playbackStartThread_.reset();
}

// Spins until the current start thread has finished and returns at once when there is none. A
// thread already handed to the reaper is not waited for.
void SingleCamViewController::waitForPlaybackStart() {
  while (playbackStartThread_ && !playbackStartThread_->isFinished()) std::this_thread::yield();
}

// Runs with the gate held; the bridge is asked with the gate let go.
void SingleCamViewController::playbackPreStart(Thread &self, WorkerGate::Hold &hold, SingleCamViewController *screen,
                                               const std::shared_ptr<std::atomic<int>> &starts, int start) {
  PlaybackThreadCount count(playbackThreads_);
  auto mgr = screen->manager();
  if (!mgr || self.isCancelled()) return;
  const int32_t k = screen->getCurrentChIndex();
  int32_t type = 0;
  // A false return from outside() means that the gate was closed while the bridge worked. The
  // screen may be gone by then, so every such return in the workers has to leave without touching
  // it.
  if (!hold.outside([&] {
        mgr->disconnectAllCam();
        type = mgr->getServerTypeByChIndex(k);
      }))
    return;
  // The pager forgets the last live picture that came before the streams
  // stopped. Only while the playback has no stream yet: once it has one,
  // what the pager holds may be the first recorded picture, which a paused
  // playback sends once and which alone ends the waiting.
  screen->postToMain([screen, k] {
    auto current = screen->manager();
    if (current && !current->getPlaybackConnection(k) && screen->parent_ && screen->parent_->slideView())
      screen->parent_->slideView()->resetImageOfCamIndex(k);
  });
  PlaybackChoice choice;
  {
    // The choice is copied in one piece, so the interval, the date and the record file below come
    // from the same snapshot.
    std::lock_guard<std::mutex> lock(screen->pbMutex_);
    choice = screen->playbackChoice_;
  }
  const int seconds = choice.getPickTimeInterval();
  const QDateTime t = choice.getPickDate();
  {
    std::lock_guard<std::mutex> lock(screen->pbMutex_);
    screen->playbackStartTime_ = t;
    // With a picked time of 12:00:00 and an interval of 600 seconds, the end is 12:10:00 and the
    // reverse end 11:50:00.
    screen->playbackEndTime_ = t.addSecs(seconds);
    screen->playbackReverseEndTime_ = t.addSecs(-seconds);
    // This window is a first estimate from the choice; the server may replace its bounds later
    // through serverManagerRefreshPlaybackTime.
    screen->window_ = PlaybackWindow::around(t, seconds);
    screen->currenttime_ = rosdk::ST_Rp_DataTime{};
    // Each start goes back to normal speed, whatever the last playback used. The status thread
    // compares the player with this value and corrects it if they differ.
    screen->playbackSpeed_ = 1.0f;
    screen->playbackRecordFile_ = choice.kPlaybackRecordfile;
    screen->serverType_ = type;
  }
  // The zoom and the image belong to the main thread, so the reset is posted there and not done
  // from this worker.
  screen->postToMain([screen] {
    screen->zoomLevel_ = 1.0f;
    if (screen->imageview_) screen->imageview_->image()->resetScaleFactors();
  });
  playbackStart(hold, screen, mgr, k, starts, start);
}

void SingleCamViewController::playbackStart(WorkerGate::Hold &hold, SingleCamViewController *screen,
                                            const std::shared_ptr<ServerManager> &mgr, int32_t k,
                                            const std::shared_ptr<std::atomic<int>> &starts, int start) {
  {
    // Arms the error path again. It is done before the server is asked, so that a failure of this
    // start is not taken for a repeat of the previous playback's error and dropped.
    std::lock_guard<std::mutex> lock(screen->m_errorCondition);
    screen->isPlaybackError_ = false;
  }
  QDateTime from, to;
  int32_t type = 0, recordFile = 0;
  {
    // The values are copied out so that pbMutex_ is not held during the bridge call, which may
    // wait long on the server while the bridge's notices need the same lock.
    std::lock_guard<std::mutex> lock(screen->pbMutex_);
    from = screen->playbackStartTime_;
    to = screen->playbackEndTime_;
    type = screen->serverType_;
    recordFile = screen->playbackRecordFile_;
  }
  bool started = false;
  const bool present = hold.outside([&] {
    started = type == 1 ? mgr->playbackStartFromDate(k, recordFile, from, to) : mgr->playbackStartFromDate(k, from, to);
  });
  if (!present) {
    // The screen left the playback (or went) while the start ran: what the
    // start opened is nobody's, unless a later start took over.
    if (started && starts->load() == start) mgr->playbackStop(k);
    return;
  }
  if (started) {
    // A recording opens paused, so the toolbar offers play and nothing advances until the user
    // asks for it.
    screen->ePlayType_ = kPaused;
    screen->setPlaybackDelegateToSelf(true);
    // Playback begins silent. The bridge is told first, with the gate let go, and the screen's own
    // flag follows on the main thread, where the menu's switch reads it.
    if (!hold.outside([&] { mgr->setPlaybackAudioStateByChIndex(k, false); })) return;
    screen->postToMain([screen] { screen->playbackaudioenable_ = false; });
    return;
  }
  // Multi-site and second-generation servers report their own failure
  // through the playback event.
  bool logouting = false, streaming = false;
  if (!hold.outside([&] {
        logouting = mgr->isServerLogoutingByIndex(k);
        streaming = mgr->isPlaybackStreaming(k);
      }))
    return;
  if (logouting || type == 3 || type == 5) return;
  // A start that failed although the server is streaming is reported as missing data; without a
  // stream it is a connection error, whose text points to the playback service and the permission.
  const int32_t code = streaming ? kNoDataError : kConnectionError;
  screen->postToMain([screen, code] { screen->playbackErrorHandle(code); });
}

// Takes the delegate away only if this screen has set it, so leaving a playback that never started
// does not unhook another object's delegate.
void SingleCamViewController::setPlaybackDelegateToSelf(bool self) {
  auto mgr = manager();
  if (!mgr) return;
  if (self) {
    mgr->setPlaybackDelegate(this);
    isPlaybackDelegate_ = true;
  } else if (isPlaybackDelegate_) {
    mgr->setPlaybackDelegate(nullptr);
    isPlaybackDelegate_ = false;
  }
}

// ---- View modes

void SingleCamViewController::changeTOPlaybackDefaultMode() {
  // The transport methods ask getCurrentChIndex() anew at each call, so the shown page has to stay
  // put for as long as the playback lasts.
  setScrollEnabled(false);
  pagecontrol_->setVisible(false);
  if (mLayoutToolbar_) mLayoutToolbar_->hide();
  const QString name = isTablet() ? QStringLiteral("Back_48x48_nor.png") : QStringLiteral("Back_32x32_nor.png");
  // Back is the only bar item while waiting and leads to playbackEnd, so a start that never brings
  // a picture can still be left.
  auto *back = new BarButtonItem(QIcon(ControlImages::picture(name)), QString());
  back->setAccessibleName(name);
  connect(back, &BarButtonItem::triggered, this, &SingleCamViewController::playbackEnd);
  setLeftBarItem(back);
  setRightBarItems({});
  setModeLabel(QString::fromLatin1(kPlaybackModeLabel));
  if (imageview_) {
    imageview_->mIndicator()->startAnimating();
    imageview_->mConnectionLabel()->hide();
    clearToPlaceholder(imageview_);
  }
  hideArrow(true);
  dismissAllPopover();
  // A timer that is already running is kept, so a second start made during the waiting does not
  // push the alert further away.
  if (!playbackWaitTimer_) startPlaybackWaitTimer();
  // Set before the toolbar is rebuilt, since refreshPlaybackToolBar derives the buttons' state
  // from the mode: in kPlaybackWaiting they are all disabled.
  eViewModeType_ = kPlaybackWaiting;
  eActionType_ = kNoAction;
  refreshToolBar();
}

// Ends the waiting: the timer goes, so its alert cannot come up over a playback that runs, and the
// menu joins the Back button left over from the waiting mode.
void SingleCamViewController::changeTOPlaybackMode() {
  setScrollEnabled(false);
  pagecontrol_->setVisible(false);
  auto *menu = new BarButtonItem(QStringLiteral("Menu"));
  menu->setAccessibleName(QStringLiteral("Menu"));
  connect(menu, &BarButtonItem::triggered, this, [this] { playbackMenuPressed(); });
  playbackMenuButton_ = menu;
  setRightBarItems({menu});
  if (imageview_) imageview_->mConnectionLabel()->hide();
  cancelPlaybackWaitTimer();
  eViewModeType_ = kPlayback;
  eActionType_ = kNoAction;
  refreshToolBar();
}

// Rebuilds all six buttons from the present state, so any change of mode, play type, speed, record
// file or hold has to be made before the call. The record-file button needs more than the others:
// server type 1 and a server that has reported dual recording.
void SingleCamViewController::refreshPlaybackToolBar() {
  const int32_t mode = eViewModeType();
  // The buttons work only in a running playback that is not held for the first picture after a
  // record-file switch.
  const bool free = mode == kPlayback && !isHoldButton_;
  int32_t type = 0;
  float speed = 1.0f;
  int32_t recordFile = 0;
  {
    std::lock_guard<std::mutex> lock(pbMutex_);
    type = serverType_;
    speed = playbackSpeed_;
    recordFile = playbackRecordFile_;
  }
  // Only forward play shows the pause picture. During backward play the button still shows play,
  // and pressing it turns the direction to forward.
  const bool playing = mode == kPlayback && ePlayType_ == kPlayingForward;
  // playbackPressed returns a controller, so it is connected through a lambda and the handler
  // argument stays null.
  playbackButton_ = imageItem(QStringLiteral("folder_32x32_nor.png"), free, nullptr);
  connect(playbackButton_, &BarButtonItem::triggered, this, [this] { playbackPressed(); });
  previousFrameButton_ =
      imageItem(QStringLiteral("previous_frame_32x32_nor.png"), free, &SingleCamViewController::pbControlPreviousFrame);
  playPauseButton_ =
      imageItem(playing ? QStringLiteral("pause_32x32_nor.png") : QStringLiteral("play_32x32_nor.png"), free,
                playing ? &SingleCamViewController::pbControlPause : &SingleCamViewController::pbControlPlay);
  nextFrameButton_ =
      imageItem(QStringLiteral("next_frame_32x32_nor.png"), free, &SingleCamViewController::pbControlNextFrame);
  speedButton_ = imageItem(playbackSpeedImage(playbackSpeedIndex(speed), false), free,
                           &SingleCamViewController::playbackSpeedPressed);
  // The picture names the record file in force.
  dualRecordButton_ = imageItem(
      recordFile == 1 ? QStringLiteral("dual_record_2_32x32_nor.png") : QStringLiteral("dual_record_1_32x32_nor.png"),
      free && type == 1 && isDualRecording_, &SingleCamViewController::playbackDualRecordPressed);
  setToolbarItems(spacedItems(
      {playbackButton_, previousFrameButton_, playPauseButton_, nextFrameButton_, speedButton_, dualRecordButton_}));
  if (mLayoutToolbar_) mLayoutToolbar_->hide();
}

// ---- Transport

void SingleCamViewController::pbControlPlay() { playWithin(kPlayingForward, &ServerManager::playbackPlay); }

void SingleCamViewController::pbControlReverse() { playWithin(kPlayingBackward, &ServerManager::playbackReversePlay); }

// Plays in one direction while the player's time is inside the window;
// outside it the player pauses.
void SingleCamViewController::playWithin(int32_t playType, void (ServerManager::*play)(int32_t)) {
  auto mgr = manager();
  if (!mgr) return;
  const int32_t k = getCurrentChIndex();
  // Set ahead of the time check and taken back to kPaused if the player stands outside the window,
  // so the toolbar built below matches what the bridge was told.
  ePlayType_ = playType;
  if (checkPlaybackTimeline(mgr->playbackGetTime(k))) {
    (mgr.get()->*play)(k);
  } else {
    ePlayType_ = kPaused;
    mgr->playbackPause(k);
  }
  refreshToolBar();
  removeSpeedSlider();
}

// Pauses the player, turns the toolbar to play and hides the speed slider. playbackSpeedPressed
// must not call this, because it relies on the slider still being visible.
void SingleCamViewController::pbControlPause() {
  auto mgr = manager();
  if (!mgr) return;
  ePlayType_ = kPaused;
  mgr->playbackPause(getCurrentChIndex());
  refreshToolBar();
  removeSpeedSlider();
}

void SingleCamViewController::pbControlPreviousFrame() { stepWithin(&ServerManager::playbackPreviousFrame); }

void SingleCamViewController::pbControlNextFrame() { stepWithin(&ServerManager::playbackNextFrame); }

// One frame step, paused first, and only inside the window.
void SingleCamViewController::stepWithin(void (ServerManager::*step)(int32_t)) {
  auto mgr = manager();
  if (!mgr) return;
  const int32_t k = getCurrentChIndex();
  resetHideTimer();
  // The pause is sent only to a playing player, so a series of steps does not repeat it. The time
  // is asked afterwards, and outside the window the player stays paused without stepping.
  if (ePlayType_ != kPaused) {
    ePlayType_ = kPaused;
    mgr->playbackPause(k);
  }
  if (checkPlaybackTimeline(mgr->playbackGetTime(k))) (mgr.get()->*step)(k);
  refreshToolBar();
  removeSpeedSlider();
}

void SingleCamViewController::pbControlSeek(const rosdk::ST_Rp_DataTime &seektime) {
  if (auto mgr = manager()) mgr->playbackSeek(getCurrentChIndex(), seektime);
}

// The lock covers the window, the server type and the record file together, so the bounds belong
// to the file in force. The sb:: prefix is needed because this method hides the free function of
// the same name.
bool SingleCamViewController::checkPlaybackTimeline(const rosdk::ST_Rp_DataTime &c) const {
  std::lock_guard<std::mutex> lock(pbMutex_);
  return sb::checkPlaybackTimeline(window_.bounds(serverType_, playbackRecordFile_), c);
}

// The main-thread form of the reopening. It holds no gate, so its version of outside just makes
// the call and reports the screen as present.
void SingleCamViewController::playbackReopenRecord() {
  if (auto mgr = manager())
    reopenRecord(mgr, getCurrentChIndex(), [](const std::function<void()> &call) {
      call();
      return true;
    });
}

// The status thread's form runs its bridge calls with the screen's gate let
// go; the pause's toolbar rebuild is handed to the main thread.
bool SingleCamViewController::reopenRecord(const std::shared_ptr<ServerManager> &mgr, int32_t k,
                                           const std::function<bool(const std::function<void()> &)> &outside) {
  // Puts the player back to the start of the window and leaves it paused there. Types accepted by
  // reopensRecording() get the recording opened again and then paused; the others are paused first
  // and then moved by a seek. False means the screen has gone and the caller must stop.
  rosdk::ST_Rp_DataTime start{}, end{};
  int32_t type = 0;
  {
    std::lock_guard<std::mutex> lock(pbMutex_);
    type = serverType_;
    end = toDataTime(playbackEndTime_);
    // Record files count from 0, so 1 is the second file, and it has a window of its own only on
    // type 1. Type 1 with file 1 starts at rec2_starttime; type 3 with file 1 still starts at
    // rec1_starttime. The end is the chosen end in both cases.
    start = type == 1 && playbackRecordFile_ == 1 ? window_.rec2_starttime : window_.rec1_starttime;
  }
  if (reopensRecording(type) && !outside([&] { mgr->playbackOpenRecord(k, start, end); })) return false;
  ePlayType_ = kPaused;
  const bool present = outside([&] {
    mgr->playbackPause(k);
    if (!reopensRecording(type)) mgr->playbackSeek(k, start);
  });
  if (!present) return false;
  postToMain([this] {
    refreshToolBar();
    removeSpeedSlider();
  });
  return true;
}

// ---- Speed

void SingleCamViewController::playbackSpeedPressed() {
  auto mgr = manager();
  if (!mgr) return;
  // Paused by hand and not through pbControlPause, which would hide the slider: the visibility
  // check below would then find it hidden and show it again, and a second press could never close
  // it.
  ePlayType_ = kPaused;
  mgr->playbackPause(getCurrentChIndex());
  refreshToolBar();
  if (isTablet()) {
    showPlaybackSpeedPopover();
    return;
  }
  if (speedSlider_ && speedSlider_->isVisible()) {
    removeSpeedSlider();
    return;
  }
  // The slider and its picture are made on the first press and only hidden afterwards, so the
  // signals are connected once.
  if (!speedSlider_) {
    speedSlider_ = new Slider(this);
    speedSlider_->setAccessibleName(QStringLiteral("playback speed"));
    connect(speedSlider_, &QSlider::valueChanged, this,
            [this] { sliderValueChanged(float(speedSlider_->fraction())); });
    connect(speedSlider_, &QSlider::sliderReleased, this, &SingleCamViewController::sliderTouchEnded);
    speedImageView_ = new QLabel(this);
    speedImageView_->setPixmap(ControlImages::picture(QStringLiteral("speed_1x_32x32_nor.png")));
  }
  const int index = playbackSpeedIndex(playbackSpeed());
  {
    // Without the blocker, placing the thumb would run sliderValueChanged, which stores a speed
    // and rebuilds the toolbar as if the user had moved it.
    const QSignalBlocker block(speedSlider_);
    speedSlider_->setFraction(playbackSpeedSliderPosition(index));
  }
  speedImageView_->setPixmap(ControlImages::picture(playbackSpeedImage(index, false)));
  // Placed anew at each showing, so a resized screen is followed. On a screen 1000 wide the slider
  // covers 790 to 990 and the picture 750 to 782, which leaves 8 pixels between them and 10 at the
  // right edge.
  speedSlider_->setGeometry(width() - 210, height() - 80, 200, 32);
  speedImageView_->setGeometry(width() - 250, height() - 80, 32, 32);
  speedSlider_->show();
  speedSlider_->raise();
  speedImageView_->show();
  speedImageView_->raise();
}

void SingleCamViewController::showPlaybackSpeedPopover() {
  if (pPlaybackSpeedPopover_ && pPlaybackSpeedPopover_->isVisible()) {
    dismissPlaybackSpeedPopover();
    return;
  }
  QStringList labels;
  // The labels are listed in the order of the speed indexes, because changePlaybackSpeed takes the
  // picker's row as such an index.
  for (int i = 0; i < kPlaybackSpeedCount; ++i) labels << playbackSpeedLabel(i);
  // The chooser may outlive the screen, so its callback goes through a guarded pointer and does
  // nothing once the screen is gone.
  QPointer<SingleCamViewController> self(this);
  auto *chooser = new PlaybackSpeedViewController(labels, playbackSpeedIndex(playbackSpeed()), [self] {
    if (self) self->changePlaybackSpeed();
  });
  speedPicker_ = chooser->speedPicker();
  NavigationController *navigation = navigationController();
  QWidget *anchor = navigation && speedButton_ ? navigation->buttonForItem(speedButton_) : nullptr;
  pPlaybackSpeedPopover_ =
      Popover::present(chooser, anchor ? anchor : static_cast<QWidget *>(this), navigation, Popover::Mode::Popup,
                       QSize(PlaybackSpeedViewController::kWidth, PlaybackSpeedViewController::kHeight));
}

// Stores the speed while the thumb is still moving and shows its picture. changePlaybackSpeed
// sends it on release, though the status thread may send it sooner, as it compares the player with
// the stored value in each round.
void SingleCamViewController::sliderValueChanged(float value) {
  const int index = playbackSpeedIndexForSlider(value);
  {
    std::lock_guard<std::mutex> lock(pbMutex_);
    playbackSpeed_ = playbackSpeedValue(index);
  }
  if (speedImageView_) speedImageView_->setPixmap(ControlImages::picture(playbackSpeedImage(index, false)));
  refreshToolBar();
}

void SingleCamViewController::sliderTouchEnded() {
  if (speedSlider_) {
    // The thumb snaps from where it was let go to the exact place of the stored speed. The signals
    // are blocked so that the snap does not count as another change.
    const QSignalBlocker block(speedSlider_);
    speedSlider_->setFraction(playbackSpeedSliderPosition(playbackSpeedIndex(playbackSpeed())));
  }
  changePlaybackSpeed();
}

void SingleCamViewController::changePlaybackSpeed() {
  auto mgr = manager();
  if (!mgr) return;
  // On the tablet the picker's row decides. With no picker, or no row chosen, the speed already
  // stored by the slider is sent.
  if (speedPicker_ && speedPicker_->selectedRow() >= 0) {
    // The block ends the lock before playbackSpeed() below takes the same mutex.
    std::lock_guard<std::mutex> lock(pbMutex_);
    playbackSpeed_ = playbackSpeedValue(speedPicker_->selectedRow());
  }
  mgr->playbackSetSpeed(getCurrentChIndex(), playbackSpeed());
  dismissPlaybackSpeedPopover();
  refreshToolBar();
}

void SingleCamViewController::removeSpeedSlider() {
  if (speedSlider_) speedSlider_->hide();
  if (speedImageView_) speedImageView_->hide();
}

// ---- Record files

void SingleCamViewController::playbackDualRecordPressed() {
  auto mgr = manager();
  if (!mgr) return;
  const int32_t k = getCurrentChIndex();
  // Has to be kept before pbControlPause sets ePlayType_ to kPaused; chooseRecordFile and
  // recordedPictureCame read it to decide whether to go on playing.
  ePrePlayType_ = ePlayType_;
  pbControlPause();
  removeSpeedSlider();
  eActionType_ = kDualRecordAction;
  const rosdk::ST_Rp_DataTime c = mgr->playbackGetTime(k);
  auto *sheet =
      new AlertController(QStringLiteral("Select Record File"), QString(), AlertController::Style::ActionSheet);
  // The tablet's popover: a click outside is this cancel.
  if (isTablet())
    sheet->addAction(QStringLiteral("DefaultCancel"), AlertController::ActionStyle::Cancel,
                     [this] { chooseRecordFile(-1); });
  const int first = sheet->addAction(QStringLiteral("Record File 1"), AlertController::ActionStyle::Default,
                                     [this] { chooseRecordFile(0); });
  const int second = sheet->addAction(QStringLiteral("Record File 2"), AlertController::ActionStyle::Default,
                                      [this] { chooseRecordFile(1); });
  sheet->addAction(QStringLiteral("Cancel"), AlertController::ActionStyle::Destructive,
                   [this] { chooseRecordFile(-1); });
  // A file can be chosen only if checkPlaybackLogTime accepts it for the moment at which the
  // player now stands.
  sheet->setActionEnabled(first, mgr->checkPlaybackLogTime(k, 0, &c));
  sheet->setActionEnabled(second, mgr->checkPlaybackLogTime(k, 1, &c));
  dualRecordController_ = sheet;
  presentChoice(sheet);
}

// Takes 0 or 1 for a record file and -1 for a cancel. With file 0 in force, choosing 1 stores it
// and starts the switch, while choosing 0 or cancelling just resumes a playback that ran forward.
// After a switch the resuming is left to recordedPictureCame.
void SingleCamViewController::chooseRecordFile(int32_t recordfile) {
  const int32_t inForce = playbackRecordFile();
  if (recordfile >= 0 && recordfile != inForce) {
    {
      std::lock_guard<std::mutex> lock(pbMutex_);
      playbackRecordFile_ = recordfile;
    }
    pbControlChangeDualRecord(recordfile);
  } else if (ePrePlayType_ == kPlayingForward) {
    pbControlPlay();
  }
  dualRecordController_ = nullptr;
  eActionType_ = kNoAction;
}

void SingleCamViewController::recordedPictureCame() {
  // A picture that still arrives ends the waiting, the waiting of a
  // record-file switch too: its alert would stay over the playing record.
  cancelPlaybackWaitTimer();
  dismissPlaybackWaitingAlert();
  if (isHoldButton_) {
    // The picture after a record-file switch or a frame step.
    playbackHoldScreen(false);
    // A forward playback goes on in the new file; one that was paused or ran backward stays
    // paused.
    if (ePrePlayType_ == kPlayingForward) pbControlPlay();
  }
}

void SingleCamViewController::pbControlChangeDualRecord(int32_t recordfile) {
  auto mgr = manager();
  if (!mgr) return;
  const int32_t k = getCurrentChIndex();
  // A switch is covered by the same waiting alert as a start, in case no picture of the new file
  // arrives.
  if (!playbackWaitTimer_) startPlaybackWaitTimer();
  // Besides disabling the buttons, this makes the status thread skip its rounds, so it cannot
  // reopen the recording in the middle of the switch. It is therefore set before the switch thread
  // starts.
  isHoldButton_ = true;
  if (imageview_) imageview_->mIndicator()->startAnimating();
  refreshToolBar();
  rosdk::ST_Rp_DataTime start{}, end{};
  {
    std::lock_guard<std::mutex> lock(pbMutex_);
    start = recordfile == 1 ? window_.rec2_starttime : window_.rec1_starttime;
    end = recordfile == 1 ? window_.rec2_endtime : window_.rec1_endtime;
  }
  startRecordFileSwitch(k, recordfile, start, end);
}

// A thread that has finished but is still kept in the member does not count as switching.
bool SingleCamViewController::isSwitchingRecordFile() const {
  return recordFileThread_ && !recordFileThread_->isFinished();
}

void SingleCamViewController::startRecordFileSwitch(int32_t k, int32_t recordfile, const rosdk::ST_Rp_DataTime &start,
                                                    const rosdk::ST_Rp_DataTime &end) {
  // The bridge disconnects, reconnects and reopens the recording, waiting
  // on the recorder each time: the screen is held meanwhile, as the event
  // playback screen holds its own switch.
  if (recordFileGate_) recordFileGate_->close();
  ThreadReaper::reap(std::move(recordFileThread_));
  if (!hold_) hold_ = new HoldOverlay(this);
  // A switch that replaces a running one finds the overlay already up, so begin() is not called
  // twice for the single end() in endRecordFileHold.
  if (!recordFileHeld_) {
    recordFileHeld_ = true;
    hold_->begin();
  }
  // Cleared before the thread starts, so that a picture noted during an earlier switch cannot end
  // the waiting of this one.
  pictureWhileSwitching_ = false;
  std::shared_ptr<std::atomic<int>> switches = recordFileSwitches_;
  const int number = ++*switches;
  auto gate = WorkerGate::create();
  recordFileGate_ = gate;
  std::shared_ptr<std::atomic<int>> starts = playbackStarts_;
  // The number of the playback start at this moment. If it is 4 here and a new start raises it to
  // 5 while the switch is in the bridge, the switch leaves the stream to that start and does not
  // stop it.
  const int startNow = starts->load();
  recordFileThread_ =
      Thread::create([gate, this, k, recordfile, start, end, starts, startNow, switches, number](Thread &) {
        PlaybackThreadCount count(playbackThreads_);
        // Declared outside the inner block so that it outlives the hold: the gate is let go first,
        // and only then is the session passed to the main thread.
        std::shared_ptr<ServerManager> session;
        {
          WorkerGate::Hold hold(gate);
          if (!hold || !(session = manager())) return;
          const std::shared_ptr<ServerManager> &mgr = session;
          bool switched = false;
          const bool present = hold.outside([&] {
            // The new record file goes on from where the player stands.
            const rosdk::ST_Rp_DataTime c = mgr->playbackGetTime(k);
            switched = mgr->playbackChangeRecordFile(k, recordfile, start, end, c);
          });
          if (present) {
            // The next recorded picture gives the controls back (or the waiting
            // alert comes); the overlay goes now.
            postToMain([this, switches, number] {
              // A newer switch has taken over and relies on the overlay, so this late notice must
              // not end it.
              if (switches->load() != number) return;
              endRecordFileHold();
              // The switched record's first picture may have come before
              // this.
              if (pictureWhileSwitching_) recordedPictureCame();
            });
          } else if (switched && starts->load() == startNow && switches->load() == number) {
            // The screen left the playback (or went) meanwhile: what the switch
            // reopened is nobody's, unless a new start or switch took over.
            mgr->playbackStop(k);
          }
        }
        // This thread may hold the session last: it ends on the main thread.
        MainThread::letGoOf(std::move(session));
      });
  recordFileThread_->start();
}

// The overlay is ended here because a worker that finds its gate closed posts nothing. The switch
// number stays as it is, so a worker that still manages to reopen the recording stops it itself.
void SingleCamViewController::stopRecordFileSwitch() {
  if (recordFileGate_) recordFileGate_->close();
  recordFileGate_.reset();
  ThreadReaper::reap(std::move(recordFileThread_));
  recordFileThread_.reset();
  endRecordFileHold();
}

// Does nothing when no hold is on, so the worker's posted notice and stopRecordFileSwitch can both
// call it.
void SingleCamViewController::endRecordFileHold() {
  if (!recordFileHeld_) return;
  recordFileHeld_ = false;
  if (hold_) hold_->end();
}

// The flag changes at once on the calling thread, where the status thread can see it; the
// indicator and the toolbar follow on the main thread.
void SingleCamViewController::playbackHoldScreen(bool flag) {
  isHoldButton_ = flag;
  postToMain([this, flag] {
    if (imageview_) {
      if (flag)
        imageview_->mIndicator()->startAnimating();
      else
        imageview_->mIndicator()->stopAnimating();
    }
    refreshToolBar();
  });
}

// ---- Ending and errors

void SingleCamViewController::playbackEnd() {
  // A start or a switch still waiting on the server is let go; it stops
  // what it opens.
  stopPlaybackStart();
  // Both gates close before playbackStop below. A worker still in the bridge may open a stream
  // after that stop, and the closed gate then tells it to stop the stream itself.
  stopRecordFileSwitch();
  removeSpeedSlider();
  cancelPlaybackWaitTimer();
  if (auto mgr = manager()) mgr->playbackStop(getCurrentChIndex());
  zoomLevel_ = 1.0f;
  if (imageview_) imageview_->image()->resetScaleFactors();
  isHoldButton_ = false;
  ePlayType_ = kPaused;
  // The layout toolbar was hidden for the playback and comes back only if the user interface is
  // not hidden as a whole.
  postToMain([this] {
    changeTONonePTZ();
    if (mLayoutToolbar_) mLayoutToolbar_->setHidden(uiHidden_);
  });
}

void SingleCamViewController::playbackErrorHandle(int32_t code) {
  {
    // Not held over playbackEnd: the start thread takes this lock while it
    // holds its gate, which playbackEnd closes.
    std::lock_guard<std::mutex> lock(m_errorCondition);
    // One failure can be reported more than once, for example by the start and by a playback
    // event. The first report ends the playback and shows the alert, later ones return here, and
    // the next playbackStart clears the flag.
    if (isPlaybackError_) return;
    isPlaybackError_ = true;
  }
  playbackEnd();
  showAlert(code);
}

void SingleCamViewController::playbackDisconnection() {
  postToMain([this] { playbackErrorHandleForConnectionError(); });
}

// Shows a message for the two known codes and nothing for others. On server type 1 the message
// names the file counted from 1, so record file 1 gives "Record 2: No Data".
void SingleCamViewController::showAlert(int32_t code) {
  QString message;
  if (code == kConnectionError) {
    message = QString::fromLatin1(kNoPermission);
  } else if (code == kNoDataError) {
    std::lock_guard<std::mutex> lock(pbMutex_);
    if (serverType_ == 1)
      message = playbackRecordFile_ == 1 ? QStringLiteral("Record 2: No Data") : QStringLiteral("Record 1: No Data");
    else
      message = QStringLiteral("No Data");
  } else {
    return;
  }
  // The localised text is shown as it stands, never read as a format.
  auto *alert = new AlertController(localized(QString::fromLatin1(kWarningMessage)), localized(message));
  alert->addAction(localized(QStringLiteral("OK")), AlertController::ActionStyle::Cancel);
  playbackErrorAlert_ = alert;
  alert->show(this);
}

void SingleCamViewController::startPlaybackWaitTimer() {
  cancelPlaybackWaitTimer();
  // The timer repeats but fires only once in effect, since playbackWaitingAlert cancels it first.
  playbackWaitTimer_ = TimerService::repeating(kPlaybackWaitMs, this, [this] { playbackWaitingAlert(); });
}

void SingleCamViewController::cancelPlaybackWaitTimer() {
  if (!playbackWaitTimer_) return;
  playbackWaitTimer_->stop();
  // Deleted later and not at once, because the cancelling may come from the timer's own callback.
  // The null set below is what the checks before startPlaybackWaitTimer rely on.
  playbackWaitTimer_->deleteLater();
  playbackWaitTimer_ = nullptr;
}

void SingleCamViewController::playbackWaitingAlert() {
  cancelPlaybackWaitTimer();
  // The timer and the unsupported-format notice can both lead here, and a second alert must not be
  // stacked on the first.
  if (playbackWaitAlert_) return;
  auto mgr = manager();
  const bool unsupported = mgr && mgr->isUnsupportedFormat;
  auto *alert = new AlertController(QString::fromLatin1(kWarningMessage),
                                    QString::fromLatin1(unsupported ? kUnsupportedFormat : kLowBandwidth));
  // The alert does not end the playback. Its OK frees the folder and record-file buttons, so
  // another recording or file can be tried from here.
  alert->addAction(QStringLiteral("OK"), AlertController::ActionStyle::Cancel, [this] {
    playbackWaitAlert_ = nullptr;
    if (playbackButton_) playbackButton_->setEnabled(true);
    if (dualRecordButton_) dualRecordButton_->setEnabled(true);
    if (imageview_) imageview_->mIndicator()->stopAnimating();
  });
  playbackWaitAlert_ = alert;
  alert->show(this);
}

void SingleCamViewController::dismissPlaybackWaitingAlert() {
  if (!playbackWaitAlert_) return;
  AlertController *alert = playbackWaitAlert_;
  // Cleared before dismiss(), so that anything the dismissal sets off finds no waiting alert left.
  playbackWaitAlert_ = nullptr;
  alert->dismiss();
}

// ---- The bridge's playback notices (any thread)

void SingleCamViewController::serverManagerUnsupportedFormat() {
  postToMain([this] { playbackWaitingAlert(); });
}

void SingleCamViewController::serverManagerAlertPlaybackEvent(ServerManager &, int32_t event) {
  // Event 0 means no data and event 1 a connection error; other values are ignored. Both go to the
  // main thread because the error path changes views and shows an alert.
  if (event == 0)
    postToMain([this] { playbackErrorHandleForNoData(); });
  else if (event == 1)
    postToMain([this] { playbackErrorHandleForConnectionError(); });
}

void SingleCamViewController::serverManagerRefreshPlaybackTime(ServerManager &, rosdk::ST_Rp_DataTime *startTime,
                                                               rosdk::ST_Rp_DataTime *endTime) {
  // The bounds are copied under the lock, and a null pointer leaves its bound as it was. This form
  // names no record file and sets the first one's window.
  std::lock_guard<std::mutex> lock(pbMutex_);
  if (startTime) window_.rec1_starttime = *startTime;
  if (endTime) window_.rec1_endtime = *endTime;
}

void SingleCamViewController::serverManagerRefreshPlaybackTime(ServerManager &, int32_t recordfile,
                                                               rosdk::ST_Rp_DataTime *startTime,
                                                               rosdk::ST_Rp_DataTime *endTime) {
  std::lock_guard<std::mutex> lock(pbMutex_);
  // Record file 1 selects the second window and any other number the first. The references are
  // used while the lock is still held.
  rosdk::ST_Rp_DataTime &start = recordfile == 1 ? window_.rec2_starttime : window_.rec1_starttime;
  rosdk::ST_Rp_DataTime &end = recordfile == 1 ? window_.rec2_endtime : window_.rec1_endtime;
  if (startTime) start = *startTime;
  if (endTime) end = *endTime;
}

void SingleCamViewController::serverManagerSupportDualRecordPlayback(ServerManager &) {
  // Set before the rebuild is posted, so the new toolbar already finds the record-file button
  // allowed.
  isDualRecording_ = true;
  postToMain([this] { refreshToolBar(); });
}

// ---- Status thread

void SingleCamViewController::startPlaybackStatus() {
  // Replaces a running status thread: the old one finds its gate closed at its next return from
  // the bridge or from a nap and ends without touching the screen.
  if (playbackStatusGate_) playbackStatusGate_->close();
  ThreadReaper::reap(std::move(m_checkPlaybackStatusThread));
  auto gate = WorkerGate::create();
  playbackStatusGate_ = gate;
  m_checkPlaybackStatusThread = Thread::create([gate, this](Thread &self) {
    WorkerGate::Hold hold(gate);
    if (hold) checkPlaybackStatus(self, hold, this);
  });
  m_checkPlaybackStatusThread->start();
}

// Neither thread is waited for: each may be waiting on the bridge (a start
// on a server that does not answer). Their gates close, so they never reach
// the screen again, and they are reaped off the main thread.
void SingleCamViewController::stopPlaybackThreads() {
  if (playbackStatusGate_) playbackStatusGate_->close();
  playbackStatusGate_.reset();
  ThreadReaper::reap(std::move(m_checkPlaybackStatusThread));
  m_checkPlaybackStatusThread.reset();
  stopPlaybackStart();
  stopRecordFileSwitch();
}

// Runs with the gate held; the bridge is asked with the gate let go.
void SingleCamViewController::checkPlaybackStatus(Thread &self, WorkerGate::Hold &hold,
                                                  SingleCamViewController *screen) {
  PlaybackThreadCount count(playbackThreads_);
  const auto outside = [&hold](const std::function<void()> &call) { return hold.outside(call); };
  bool awake = false;
  // False when the sleep was cut short or the gate closed during it, and either one ends the loop.
  // The gate is let go for the sleep, so closing it does not have to wait out the period.
  const auto nap = [&] { return hold.outside([&] { awake = self.sleepFor(playbackStatusPeriodMicros); }) && awake; };
  if (!nap()) return;
  do {
    std::shared_ptr<ServerManager> mgr = screen->manager();
    const int32_t k = screen->getCurrentChIndex();
    bool logouting = true;
    // A missing session or a server that is logging out ends the thread for good;
    // startPlaybackStatus has to be called for a new one.
    if (!mgr || !hold.outside([&] { logouting = mgr->isServerLogoutingByIndex(k); }) || logouting) return;
    // In a do-while loop continue jumps to the condition, so a skipped round still naps and the
    // loop does not spin while the screen waits, shows live pictures or is held.
    if (screen->eViewModeType() != kPlayback || screen->isHoldButton_) continue;
    rosdk::ST_Rp_DataTime now{};
    if (!hold.outside([&] { now = mgr->playbackGetTime(k); })) return;
    {
      std::lock_guard<std::mutex> lock(screen->pbMutex_);
      screen->currenttime_ = now;
    }
    const QString text = playbackTimeText(now);
    screen->postToMain([screen, text] { screen->setModeLabel(text); });
    // If the window ends at 12:10:00 and the player reports 12:10:05, the recording goes back to
    // the window's start and stands paused there.
    if (!screen->checkPlaybackTimeline(now)) {
      if (!screen->reopenRecord(mgr, k, outside)) return;
      screen->postToMain([screen] { screen->refreshToolBar(); });
    }
    int32_t state = 0;
    if (!hold.outside([&] { state = mgr->playbackGetState(k); })) return;
    bool changed = false;
    {
      std::lock_guard<std::mutex> lock(screen->pbMutex_);
      // The new state is compared and stored in one locked step. State 0 reopens the recording
      // only on the round in which it appears; without this check a player that stays at 0 would
      // be reopened every 0.2 seconds.
      changed = state != screen->playbackstate_;
      screen->playbackstate_ = state;
    }
    if (changed) {
      if (state == 0 && !screen->reopenRecord(mgr, k, outside)) return;
      screen->postToMain([screen] { screen->refreshToolBar(); });
    }
    // Brings the player back to the stored speed whenever the two differ, and sends nothing when
    // they already agree.
    const float wanted = screen->playbackSpeed();
    if (!hold.outside([&] {
          if (mgr->playbackGetSpeed(k) != wanted) mgr->playbackSetSpeed(k, wanted);
        }))
      return;
  } while (nap());
}

}  // namespace sb
