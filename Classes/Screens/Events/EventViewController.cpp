/*
 * Plays the recording around one event. playbackPrepare() sets the time window and playbackStart()
 * queues the blocking connect on a single worker. Pictures are copied into one buffer as they
 * arrive, and a timer on the main thread draws them; the first one drawn turns the waiting mode
 * into playback. Meanwhile a status thread compares the recorder's clock with the window and
 * rewinds the recording when it leaves it. Outcomes return to the main thread as posted calls,
 * which are dropped once the screen is gone.
 */
#include "Classes/Screens/Events/EventViewController.h"

#include "Classes/Store/EventStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QToolButton>
#include <cmath>
#include <vector>

#include "Classes/Bridge/ServerManager.h"
#include "Classes/Platform/AppEvents.h"
#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/Thread.h"
#include "Classes/Platform/ThreadReaper.h"
#include "Classes/Platform/TimerService.h"
#include "Classes/Screens/Live/ControlImages.h"
#include "Classes/Screens/Views/MyGLView.h"
#include "Classes/Screens/Views/PinchSlideImageView.h"
#include "Classes/UIKit/ActivityIndicator.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/HoldOverlay.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Picker.h"
#include "Classes/UIKit/Popover.h"
#include "Classes/UIKit/Slider.h"
#include "Classes/Utility/DateConversion.h"

namespace sb {

namespace {

const char *const kWarning = "Warning Message";

QString tr_(const char *text) { return QObject::tr(text); }

// P: the minute before the start's minute, wrapping at the hour and the day.
void minuteBefore(const rosdk::ST_Rp_DataTime &start, int &hour, int &minute) {
  // A start of 14:05 gives 14:04, 14:00 gives 13:59 and 00:00 gives 23:59.
  hour = start.hour;
  minute = int(start.minute) - 1;
  if (minute < 0) {
    minute = 59;
    hour = hour == 0 ? 23 : hour - 1;
  }
}

}  // namespace

// Labels and values share their index, which speedRowForSliderValue() returns: row 2 is normal
// speed in both.
const char *const EventViewController::kSpeedLabels[5] = {
    "playback speed 1/4X", "playback speed 1/2X", "playback speed 1X", "playback speed 2X", "playback speed 4X"};
const float EventViewController::kSpeedValues[5] = {0.25f, 0.5f, 1.0f, 2.0f, 4.0f};

bool EventPlaybackWindow::contains(int32_t serverType, int32_t recordFile, const rosdk::ST_Rp_DataTime &T) const {
  // Servers of type 1 use the second range for record file 1 and the first range otherwise; types
  // 2 and 4 use the first. Other types start at revEnd, which playbackPrepare() sets to the
  // window's start in spite of its name.
  const rosdk::ST_Rp_DataTime *start = &revEnd;
  const rosdk::ST_Rp_DataTime *end = &rec1End;
  if (serverType == 1 && recordFile == 1) {
    start = &rec2Start;
    end = &rec2End;
  } else if (serverType == 1 || serverType == 2 || serverType == 4) {
    start = &rec1Start;
  }
  int hour = 0, minute = 0;
  minuteBefore(*start, hour, minute);
  // With a start of 14:05 the limit is 14:04, so 14:04:59 is outside and 14:05:00 is inside. The
  // date takes no part in the test.
  if (T.hour == hour && T.minute <= minute) return false;
  if (T.hour == end->hour && T.minute == end->minute && T.second == end->second) return false;
  return true;
}

int EventViewController::speedRowForSliderValue(float value) {
  const int n = 5;
  // Rounds to the nearest of five stops at 0, 0.25, 0.5, 0.75 and 1. The step is half the distance
  // between stops, 0.125: a value of 0.4 gives (3.2 + 1) / 2 = 2.1, row 2, and 0.3 gives 1.7, row
  // 1. The clamp below catches values outside 0 to 1.
  const float step = 0.5f / float(n - 1);
  const int row = int(((value / step) + 1.0f) * 0.5f);
  return std::max(0, std::min(n - 1, row));
}

EventViewController::EventViewController(std::shared_ptr<ServerManager> serverMgr, std::shared_ptr<Eventinfo> event,
                                         Routes routes, QWidget *parent)
    : EventViewController(std::move(serverMgr), std::move(event), std::move(routes), Variant{}, parent) {}

EventViewController::EventViewController(std::shared_ptr<ServerManager> serverMgr, std::shared_ptr<Eventinfo> event,
                                         Routes routes, Variant variant, QWidget *parent)
    : Screen(parent), serverMgr_(std::move(serverMgr)), routes_(std::move(routes)), variant_(variant) {
  // The event is copied, so later changes to the caller's object do not reach this screen; a null
  // event leaves the defaults.
  if (event) eventInfo_ = *event;
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);
}

EventViewController::~EventViewController() {
  // Comes first because the status thread works with a raw pointer to this screen; closing its
  // gate ends that use before members go.
  stopStatusThread();
  if (!detached_) detachFromSession();
  if (timeoutAlert_) timeoutAlert_->dismiss();
  // A start may wait on the recorder: the screen goes at once, and the
  // worker, whose outcome nobody takes any more, is joined off this thread.
  // A stop still queued follows it there.
  alive_.reset();
  // The jobs to keep are the stops queued by runOffMain(), which the session still needs. Starts
  // still in the queue are dropped, since nobody is left to watch them. Kept work runs after this
  // object is gone, so it must not capture the screen: the callers here capture the session's
  // shared_ptr and plain values.
  std::vector<HeldWork> kept;
  for (HeldJob &job : queuedHeld_)
    if (job.kept) kept.push_back(std::move(job.work));
  queuedHeld_.clear();
  if (kept.empty()) {
    ThreadReaper::reap(std::move(worker_));
    return;
  }
  // Joining the old worker first keeps the order: a start under way finishes before the stop meant
  // for it runs. The join happens on this new thread, so the main thread does not wait.
  std::shared_ptr<Thread> after = Thread::create([before = std::move(worker_), kept = std::move(kept)](Thread &) {
    if (before) before->cancelAndJoin();
    for (const HeldWork &work : kept) work();
  });
  after->start();
  ThreadReaper::reap(std::move(after));
}

void EventViewController::stopIndicator() {
  if (mIndicator_) mIndicator_->stopAnimating();
}

void EventViewController::detachFromSession() {
  // Tells the destructor that the delegates are already cleared. By then another screen may have
  // set its own on the same session, and a second clearing would cut that one off.
  detached_ = true;
  if (!serverMgr_) return;
  serverMgr_->setPlaybackDelegate(nullptr);
  serverMgr_->setEventDelegate(nullptr);
}

// ---------------------------------------------------------------- set-up

void EventViewController::viewDidLoad() {
  // The view may have no size yet; 640 by 480 is a placeholder until layoutViews() sets the real
  // geometry.
  mImage_ = new MyGLView(width() > 0 ? width() : 640, height() > 0 ? height() : 480, this);
  mImage_->setContentMode(VideoContentMode::ScaleAspectFit);
  mImage_->enableSingleTap();
  mImage_->enableDoubleTap();
  mImage_->enablePinch();
  mImage_->setGDelegate(this);
  mImage_->lower();
  // The gesture surface lies over the video view and under everything else.
  gestureView_ = new PinchSlideImageView(this);
  gestureView_->setObjectName(QStringLiteral("gestureView"));
  gestureView_->setDelegate(this);
  gestureView_->setPassThrough(mImage_);

  mLabel_ = new QLabel(this);
  mLabel_->setAlignment(Qt::AlignCenter);
  mLabel_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  mIndicator_ = new ActivityIndicator(ActivityIndicator::Style::WhiteLarge, this);
  mPlaybackToolbar_ = new QWidget(this);
  mPlaybackToolbar_->setObjectName(QStringLiteral("playbackToolbar"));
  mPlaybackToolbar_->setLayout(new QHBoxLayout);

  // Needs the video view, the label and the spinner created above.
  changeTOPlaybackDefaultMode();
  mIndicator_->startAnimating();

  SiteListButton_ =
      new BarButtonItem(QIcon(ControlImages::picture(QStringLiteral("Back_32x32_nor.png"))), QString(), this);
  SiteListButton_->setAccessibleName(QStringLiteral("back"));
  connect(SiteListButton_, &BarButtonItem::triggered, this, [this] { pressNavigationBack(); });
  setLeftBarItem(SiteListButton_);
  setHidesBackButton(true);

  refreshSecondToolBar();
  // serverManagerStartEventViewByIndex() turns these on once the session names the camera to play.
  if (EventListButton_) EventListButton_->setEnabled(false);
  if (LiveViewButton_ && variant_.ownsSession) LiveViewButton_->setEnabled(false);

  // Each tick draws at most one picture. Those that arrive between two ticks replace one another
  // in imgBuffer_, so a slow display skips pictures instead of falling behind.
  displayTimer_ = TimerService::repeating(kDisplayPeriodMs, this, [this] { displayNextFrame(); });
  // The bridge's logout and the background end the picture timer for good;
  // the logout's notice may come from another thread.
  connect(AppEvents::instance(), &AppEvents::stopQueryThread, this, &EventViewController::stopDisplayFrame);
  connect(AppEvents::instance(), &AppEvents::didEnterBackground, this, &EventViewController::stopDisplayFrame);
  hideUITimer_ = new ServiceTimer(this);
  connect(hideUITimer_, &ServiceTimer::timeout, this, [this] { hideUIWithValue(true); });
  timeoutTimer_ = new ServiceTimer(this);
  hold_ = new HoldOverlay(this);
  layoutViews();
}

void EventViewController::resizeEvent(QResizeEvent *event) {
  Screen::resizeEvent(event);
  closeChoosersOnRotation(event->oldSize());
  layoutViews();
  // Has the next tick draw the last picture again at the new size. Without a picture this does
  // nothing, as displayNextFrame() also tests imgBuffer_.
  isUpdateImg_ = true;
}

void EventViewController::layoutViews() {
  // A resize can come before viewDidLoad() has made the children.
  if (!mImage_) return;
  const int w = width(), h = height();
  const int t = NavigationController::kBarHeight;
  mImage_->setGeometry(0, 0, w, h);
  gestureView_->setGeometry(0, 0, w, h);
  mIndicator_->adjustSize();
  mIndicator_->move((w - mIndicator_->width()) / 2, (h - mIndicator_->height()) / 2);
  mLabel_->setGeometry(0, h / 2 + 40, w, 24);
  // Just above the lower tool bar, which lies outside this view here.
  mPlaybackToolbar_->setGeometry(0, h - t, w, t);
  mImage_->resetDefaultPicFrame();
}

void EventViewController::viewWillAppear() {
  hideUIWithValue(false);
  resetHideTimer();
  refreshSecondToolBar();
}

void EventViewController::viewDidAppear() {
  layoutViews();
  // The thread runs while the screen is showing and is stopped in viewDidDisappear(), so the
  // window is not watched while another screen, such as the event list, covers this one.
  startStatusThread();
}

void EventViewController::viewWillDisappear() {
  // The timer stops before the bars are brought back; otherwise it could hide them again under the
  // next screen.
  stopHideTimer();
  hideUIWithValue(false);
}

void EventViewController::viewDidDisappear() {
  stopStatusThread();
  takeOffSpeedSlider();
  dismissPlaybackPopover();
}

// ---------------------------------------------------------------- helpers

void EventViewController::onMain(std::function<void()> fn) {
  // The check for a living screen is made when the posted call runs, not when it is posted, so fn
  // may use the screen's members freely.
  QPointer<EventViewController> self(this);
  MainThread::post([self, fn = std::move(fn)] {
    if (self) fn();
  });
}

AlertController *EventViewController::presentAlert(const QString &message, const QStringList &buttons,
                                                   std::function<void(int index)> answered) {
  auto *alert = new AlertController(tr_(kWarning), message);
  // The answer is the button's position in the list: with Close and OK, 0 is Close and 1 is OK,
  // while a lone OK is 0. An answer given after the screen is gone is dropped.
  for (int i = 0; i < buttons.size(); ++i) {
    QPointer<EventViewController> self(this);
    alert->addAction(buttons[i], AlertController::ActionStyle::Default, [self, answered, i] {
      if (self && answered) answered(i);
    });
  }
  alert->show(this);
  return alert;
}

void EventViewController::keepAsTimeoutAlert(AlertController *alert) {
  // One such alert stands at a time: a newer one takes the older down, and keeping the same alert
  // again leaves it up.
  if (timeoutAlert_ && timeoutAlert_ != alert) timeoutAlert_->dismiss();
  timeoutAlert_ = alert;
}

QDateTime EventViewController::playbackStartTime() const {
  // The recorder's reports change the window on the worker while the status thread reads it, so
  // readers get a copy made under the lock.
  std::lock_guard<std::mutex> lock(windowMutex_);
  return playbackStartTime_;
}
QDateTime EventViewController::playbackEndTime() const {
  std::lock_guard<std::mutex> lock(windowMutex_);
  return playbackEndTime_;
}
EventPlaybackWindow EventViewController::window() const {
  std::lock_guard<std::mutex> lock(windowMutex_);
  return window_;
}
QString EventViewController::labelText() const { return mLabel_ ? mLabel_->text() : QString(); }
bool EventViewController::isIndicatorAnimating() const { return mIndicator_ && mIndicator_->isAnimating(); }
bool EventViewController::isStatusThreadRunning() const { return m_checkPlaybackStatusThread != nullptr; }
bool EventViewController::isTimeoutPending() const { return timeoutTimer_ && timeoutTimer_->isActive(); }
QWidget *EventViewController::playbackToolbar() const { return mPlaybackToolbar_; }
bool EventViewController::isHideTimerRunning() const { return hideUITimer_ && hideUITimer_->isActive(); }
bool EventViewController::isHolding() const { return hold_ && hold_->isHolding(); }

// ---------------------------------------------------------------- held work

void EventViewController::runHeld(HeldWork work) {
  // Held work that has not begun gives way to this one.
  for (auto it = queuedHeld_.begin(); it != queuedHeld_.end();) {
    // A queue of stop, start A becomes stop, start B: the stop keeps its place and the older start
    // goes. The count drops here because heldWorkDone() will not run for a job taken out of the
    // queue.
    if (it->holds && !it->kept) {
      --holdingJobs_;
      it = queuedHeld_.erase(it);
    } else {
      ++it;
    }
  }
  ++holdingJobs_;
  showHold();
  queueHeld(HeldJob{std::move(work), ++heldJobs_, true, false});
}

void EventViewController::showHold() {
  const bool wanted = holdingJobs_ > 0;
  // Acts on a change of state alone, so begin() and end() stay paired however many starts overlap.
  if (wanted == holdShown_ || !hold_) return;
  holdShown_ = wanted;
  if (wanted)
    hold_->begin();
  else
    hold_->end();
}

void EventViewController::runOffMain(std::function<void()> call) {
  // The work returns no follow-up, so nothing runs on the main thread afterwards. The job does not
  // raise the overlay, and it is kept through later starts and the screen's end.
  queueHeld(HeldJob{[call = std::move(call)]() -> std::function<void()> {
                      call();
                      return nullptr;
                    },
                    ++heldJobs_, false, true});
}

void EventViewController::queueHeld(HeldJob job) {
  // A set worker_ means that a job is running. One job at a time, taken from the front, is what
  // lets callers queue a stop and rely on the next start coming after it.
  if (worker_)
    queuedHeld_.push_back(std::move(job));
  else
    startHeldWorker(std::move(job));
}

void EventViewController::startHeldWorker(HeldJob job) {
  // The thread gets a weak reference instead of the screen, because the destructor does not wait
  // for it. The posted step looks the screen up again and does nothing once alive_ has been reset.
  std::weak_ptr<EventViewController *> alive = alive_;
  worker_ = Thread::create([alive, id = job.job, held = job.holds, work = std::move(job.work)](Thread &) {
    std::function<void()> then = work();
    MainThread::post([alive, id, held, then = std::move(then)] {
      if (const auto self = alive.lock()) (*self)->heldWorkDone(id, held, then);
    });
  });
  worker_->start();
}

void EventViewController::heldWorkDone(uint64_t job, bool held, const std::function<void()> &then) {
  // The worker has posted this as its last step: it is ending.
  ThreadReaper::reap(std::move(worker_));
  // The queue moves on before the outcome is handled, so a follow-up that queues more work lands
  // behind the jobs already waiting.
  if (!queuedHeld_.empty()) {
    HeldJob next = std::move(queuedHeld_.front());
    queuedHeld_.pop_front();
    startHeldWorker(std::move(next));
  }
  // Starts still waiting were counted when queued, so the overlay stays up until the last one is
  // done.
  if (held) --holdingJobs_;
  showHold();
  // A later start has made this outcome stale.
  if (job >= lastStartJob_ && then) then();
}

// ---------------------------------------------------------------- starting

void EventViewController::serverManagerStartEventViewByIndex(ServerManager &, int32_t camIndex) {
  // On a borrowed session the report is ignored; a start then comes through
  // EventListContorlPlay().
  if (!variant_.ownsSession) return;
  if (EventListButton_) EventListButton_->setEnabled(true);
  if (LiveViewButton_) LiveViewButton_->setEnabled(true);
  // Set before playbackPrepare(), whose start reads the channel from here.
  CameraIndex_ = camIndex;
  setTitle(serverMgr_->getDeviceNameByChIndex(camIndex));
  playbackPrepare();
  if (SiteListButton_) SiteListButton_->setEnabled(true);
}

void EventViewController::EventListContorlPlay(const Eventinfo &event) {
  // The event may be handed over before this screen was shown, and the steps below need its
  // widgets.
  loadViewIfNeeded();
  // The event is played here if the session is borrowed, or if it comes from the same server and
  // no error stands. Otherwise the route opens it elsewhere, since this session cannot serve it.
  if (!variant_.ownsSession || (event.serverID == eventInfo_.serverID && !isPlaybackError_)) {
    isPlaybackError_ = false;
    isDualRecording_ = false;
    playbackPreStart(event);
    // Drops the picture of the previous event, which the next tick could otherwise take for the
    // first one of the new playback.
    resetImageBuffer();
    return;
  }
  if (routes_.openEventView) routes_.openEventView(event);
}

void EventViewController::playbackPreStart(const Eventinfo &event) {
  bool ok = false;
  // The event names its camera by the recorder's device id, the screen by channel index, so the
  // channels are searched for a match. Text that is not a number skips the search and ends in the
  // "No Data" error, as does an id without a channel.
  const int32_t camera = event.cameraID.toInt(&ok);
  const int32_t total = serverMgr_->getCameraTotalNum();
  for (int32_t i = 0; ok && i < total; ++i) {
    if (serverMgr_->getDeviceLidByChIndex(i) != camera) continue;
    eventInfo_ = event;
    // Letting go of the playback under way waits on the recorder; the new
    // start follows it on the worker.
    std::shared_ptr<ServerManager> session = serverMgr_;
    runOffMain([session] { session->disconnectAllPlaybackConnection(); });
    CameraIndex_ = i;
    setTitle(serverMgr_->getDeviceNameByChIndex(i));
    playbackPrepare();
    return;
  }
  onMain([this] { playbackErrorHandle(kNoData); });
}

void EventViewController::playbackPrepare() {
  const QDateTime start = eventInfo_.eventDate.addSecs(-kWindowSeconds);
  const QDateTime end = eventInfo_.eventDate.addSecs(kWindowSeconds);
  {
    // Both record files begin with the full range around the event;
    // serverManagerRefreshPlaybackTime() then puts in what the recorder really has. This must be
    // done before playbackStart(), since the reports come while the start is running and a later
    // reset would wipe them out.
    std::lock_guard<std::mutex> lock(windowMutex_);
    playbackStartTime_ = start;
    playbackEndTime_ = end;
    window_ = EventPlaybackWindow{};
    dateTimeFromNSDate(start, &window_.rec1Start);
    dateTimeFromNSDate(start, &window_.rec2Start);
    dateTimeFromNSDate(end, &window_.rec1End);
    dateTimeFromNSDate(end, &window_.rec2End);
    dateTimeFromNSDate(start, &window_.revEnd);
  }
  playbackSpeed_ = 1.0f;
  // For a server of type 1, the value 1 selects the second range in contains() and
  // playbackReopenRecord(), until the recorder reports another file.
  playbackRecordFile_ = 1;
  zoom_.zoomLevel = 1.0f;
  if (mImage_) mImage_->resetScaleFactors();
  // The previous start's warning must not fire during this one; a new one is set after the
  // connection succeeds.
  if (timeoutTimer_) timeoutTimer_->stop();
  playbackStart();
}

void EventViewController::startTimeoutWarning() {
  if (timeoutTimer_) {
    // Each start warns at most once, and only while no picture came.
    QObject::disconnect(timeoutTimer_, nullptr, this, nullptr);
    connect(timeoutTimer_, &ServiceTimer::timeout, this, [this] {
      if (eEvType_ == 1) return;
      AlertController *alert = presentAlert(tr_("Mobile App is retrieving the recorded video."),
                                            {tr_("Close"), tr_("OK")}, [this](int index) {
                                              timeoutAlert_ = nullptr;
                                              // OK just closes the alert and goes on waiting;
                                              // Close gives the playback up.
                                              if (index != 0) return;
                                              playbackEnd();
                                              // After the waiting mode playbackEnd queued.
                                              onMain([this] { stopIndicator(); });
                                            });
      keepAsTimeoutAlert(alert);
    });
    timeoutTimer_->start(kTimeoutMs, false);
  }
}

void EventViewController::playbackStart() {
  isPlaybackError_ = false;
  onMain([this] { changeTOPlaybackDefaultMode(); });
  // Set before the work is queued, because the time and record-file reports arrive during the
  // start.
  serverMgr_->setPlaybackDelegate(this);
  const int32_t channel = CameraIndex_;
  // The bridge connects and opens the recording before it answers; the
  // playback-time and record-file reports come on the worker meanwhile.
  std::shared_ptr<ServerManager> session = serverMgr_;
  // Copied here so that the worker uses the times of this start even if a later event changes the
  // window.
  const QDateTime start = playbackStartTime(), end = playbackEndTime();
  // This body runs on the worker, possibly after the screen is gone, so it may touch the session
  // and the copied values but not members. The captured pointer is just passed on to the returned
  // follow-up, which heldWorkDone() runs on the main thread for a living screen.
  runHeld([this, session, channel, start, end]() -> std::function<void()> {
    if (session->playbackStartFromDateByEvent(channel, start, end)) {
      return [this] {
        ePlayType_ = 0;
        startTimeoutWarning();
      };
    }
    // A start that fails because the session is being logged out is no error to show.
    if (session->isServerLogouting()) return nullptr;
    // A channel that streams has reached the recorder, so the failure means there is no recording;
    // otherwise the connection itself failed.
    const bool streaming = session->isPlaybackStreaming(channel);
    return [this, streaming] { playbackErrorHandle(streaming ? kNoData : kConnectionError); };
  });
  // Outcomes with a lower job number are stale. If start 4 is followed by stop 5 and start 6, this
  // becomes 6, and the result of 4 raises no alert over the new playback.
  lastStartJob_ = heldJobs_;
}

void EventViewController::serverManagerRefreshPlaybackTime(ServerManager &, rosdk::ST_Rp_DataTime *startTime,
                                                           rosdk::ST_Rp_DataTime *endTime) {
  std::lock_guard<std::mutex> lock(windowMutex_);
  // A null bound leaves the one set by playbackPrepare().
  if (startTime) window_.rec1Start = *startTime;
  if (endTime) window_.rec1End = *endTime;
}

void EventViewController::serverManagerRefreshPlaybackTime(ServerManager &, int32_t recordfile,
                                                           rosdk::ST_Rp_DataTime *startTime,
                                                           rosdk::ST_Rp_DataTime *endTime) {
  std::lock_guard<std::mutex> lock(windowMutex_);
  // Report 1 changes the second range and any other number the first, matching the choice made in
  // contains().
  rosdk::ST_Rp_DataTime &start = recordfile == 1 ? window_.rec2Start : window_.rec1Start;
  rosdk::ST_Rp_DataTime &end = recordfile == 1 ? window_.rec2End : window_.rec1End;
  if (startTime) start = *startTime;
  if (endTime) end = *endTime;
}

void EventViewController::serverManagerEventSupportDualRecordPlayback(ServerManager &) {
  isDualRecording_ = true;
  onMain([this] { refreshToolBar(); });
}

void EventViewController::serverManagerEventChangePlaybackRecordFile(ServerManager &, int32_t recordFile) {
  playbackRecordFile_ = recordFile;
  onMain([this] { refreshToolBar(); });
}

// ---------------------------------------------------------------- pictures

void EventViewController::serverManagerEventDidRefreshImageBuf(ServerManager &, int32_t, const QByteArray &img,
                                                               int32_t width, int32_t height, VideoColour colour) {
  // A picture takes one and a half bytes a pixel: 640 by 480 needs 460800. Shorter data is dropped
  // before the copy could read past its end.
  if (img.isEmpty() || width <= 0 || height <= 0 || img.size() < width * height * 3 / 2) return;
  // Copied before the lock is taken, so the drawing tick waits for no more than a pointer move.
  auto copy =
      MyGLView::CopyFullFrameToVideoFrameBuf(reinterpret_cast<const uint8_t *>(img.constData()), width, height, colour);
  std::lock_guard<std::mutex> lock(m_imgCondition);
  imgBuffer_ = std::move(copy);
  isUpdateImg_ = true;
}

void EventViewController::displayNextFrame() {
  if (!isDisplaying()) return;
  std::unique_ptr<MyVideoFrameBuf> frame;
  {
    std::lock_guard<std::mutex> lock(m_imgCondition);
    if (!isUpdateImg_ || !imgBuffer_) return;
    // Drawing uses a copy of its own, so the thread that delivers pictures is not held up by it.
    // The buffer itself stays filled for a redraw after a resize.
    frame = std::make_unique<MyVideoFrameBuf>(*imgBuffer_);
    isUpdateImg_ = false;
  }
  imageBufDidRefreshed(*frame);
}

void EventViewController::imageBufDidRefreshed(const MyVideoFrameBuf &frame) {
  if (eEvType_ == 1) {
    // The first picture after a hold ends it, and playback goes on if it was playing before.
    if (isHoldButton_) {
      playbackHoldScreen(false);
      if (ePrePlayType_ == 1) pbControlPlay();
    }
  } else {
    // A picture after the connection closed belongs to no playback.
    if (!serverMgr_->getPlaybackConnection(CameraIndex_)) return;
    // Sets eEvType_ to 1 before the timer is stopped, which is also what the timeout handler
    // tests, so a late timeout raises no alert.
    changeTOPlaybackMode();
    playbackstopTimeoutHandle();
  }
  if (!isHoldButton_ && mIndicator_) mIndicator_->stopAnimating();
  // Remembers the mode last drawn so that the tool bar is rebuilt when it changes and not with
  // each picture.
  if (ePreviousEvType_ != eEvType_) {
    ePreviousEvType_ = eEvType_;
    refreshToolBar();
  }
  mImage_->clearFrameBuffer();
  mImage_->setFrameBuf(frame.data.data(), int(frame.width), int(frame.height), frame.colour);
  mImage_->RenderToHardware();
}

void EventViewController::resetImageBuffer() {
  {
    std::lock_guard<std::mutex> lock(m_imgCondition);
    imgBuffer_.reset();
    isUpdateImg_ = false;
  }
  // The lock is released by now, as drawing does not need it. With a borrowed session the view
  // keeps its last picture here.
  if (variant_.ownsSession && mImage_) {
    mImage_->clearFrameBuffer();
    mImage_->RenderToHardware();
  }
}

void EventViewController::stopDisplayFrame() {
  // The tick runs on this (the main) thread: once the timer is stopped no
  // tick runs now or later. Dropping it leaves nothing to start again.
  if (!displayTimer_) return;
  displayTimer_->stop();
  displayTimer_->deleteLater();
  displayTimer_ = nullptr;
}

bool EventViewController::isDisplaying() const { return displayTimer_ && displayTimer_->isActive(); }

// ---------------------------------------------------------------- modes

void EventViewController::changeTOPlaybackDefaultMode() {
  if (!mImage_) return;
  if (!mIndicator_->isAnimating()) mIndicator_->startAnimating();
  // Emptied before the mode goes back to 0: in that mode a picture counts as the first of a new
  // playback, so a leftover one would start it at once.
  resetImageBuffer();
  mImage_->setDefaultPic();
  mLabel_->setText(tr_("Event View Mode"));
  eEvType_ = 0;
  refreshToolBar();
}

void EventViewController::changeTOPlaybackMode() {
  if (mIndicator_->isAnimating()) mIndicator_->stopAnimating();
  eEvType_ = 1;
  refreshToolBar();
  if (variant_.ownsSession && SiteListButton_) SiteListButton_->setEnabled(true);
}

void EventViewController::playbackEnd() {
  // The stop waits on the recorder: the screen (or the user leaving it)
  // does not.
  std::shared_ptr<ServerManager> session = serverMgr_;
  const int32_t channel = CameraIndex_;
  runOffMain([session, channel] { session->playbackStopByEvent(channel); });
  zoom_.zoomLevel = 1.0f;
  if (mImage_) mImage_->resetScaleFactors();
  // Runs later and starts the spinner again. A caller that wants the spinner off must post that
  // after calling playbackEnd(), as the timeout alert does.
  onMain([this] { changeTOPlaybackDefaultMode(); });
}

void EventViewController::playbackstopTimeoutHandle() {
  if (timeoutTimer_) timeoutTimer_->stop();
  if (timeoutAlert_) timeoutAlert_->dismiss();
  timeoutAlert_ = nullptr;
}

// ---------------------------------------------------------------- status thread

void EventViewController::startStatusThread() {
  // A second call replaces the running thread, so two never report on the same screen.
  stopStatusThread();
  auto gate = WorkerGate::create();
  statusGate_ = gate;
  m_checkPlaybackStatusThread = Thread::create([gate, this](Thread &self) {
    WorkerGate::Hold hold(gate);
    // The hold is empty if the gate was closed before the thread got going; the screen must not be
    // touched then.
    if (hold) checkPlaybackStatus(self, hold, this);
  });
  m_checkPlaybackStatusThread->start();
}

// A round may be waiting on the bridge (a server that does not answer): the
// screen does not wait for it; the thread is reaped off the main thread.
void EventViewController::stopStatusThread() {
  // Closed before the thread is handed over: from here on the thread's next outside() returns
  // false and it leaves without using the screen, even if it is now stuck in a call to the bridge.
  if (statusGate_) statusGate_->close();
  statusGate_.reset();
  ThreadReaper::reap(std::move(m_checkPlaybackStatusThread));
  m_checkPlaybackStatusThread.reset();
}

void EventViewController::checkPlaybackStatus(Thread &self, WorkerGate::Hold &hold, EventViewController *screen) {
  // Milliseconds to microseconds: a period of 500 becomes 500000.
  const int64_t period = int64_t(TimerService::scaled(kStatusPeriodMs)) * 1000;
  bool awake = false;
  // Blocking calls go through outside(), which gives the gate up while they run so that
  // stopStatusThread() need not wait. After a false result the screen may be gone, hence the plain
  // returns that follow such calls.
  const auto nap = [&] { return hold.outside([&] { awake = self.sleepFor(period); }) && awake; };
  if (!nap()) return;
  // A reference of its own keeps the session alive during those calls, without reaching through
  // the screen.
  const std::shared_ptr<ServerManager> mgr = screen->serverMgr_;
  while (!self.isCancelled()) {
    bool logouting = true;
    if (!mgr || !hold.outside([&] { logouting = mgr->isServerLogouting(); }) || logouting) break;
    // While waiting for the first picture or during a hold the round asks the recorder nothing.
    if (screen->eEvType_ == 1 && !screen->isHoldButton_) {
      const int32_t channel = screen->CameraIndex_;
      rosdk::ST_Rp_DataTime T{};
      int32_t type = 0;
      if (!hold.outside([&] {
            T = mgr->playbackGetTime(channel);
            type = mgr->getServerTypeByChIndex(channel);
          }))
        return;
      const QString text =
          QString::asprintf("%d/%02d/%02d %02d:%02d:%02d", T.year, T.month, T.day, T.hour, T.minute, T.second);
      screen->onMain([screen, text] {
        if (screen->mLabel_) screen->mLabel_->setText(text);
      });
      // Leaving the window rewinds the recording. A false result from the reopening means a closed
      // gate, not a failed rewind, so the thread ends.
      if (!screen->window().contains(type, screen->playbackRecordFile_, T) && !screen->playbackReopenRecord(hold))
        return;
      int32_t s = 0;
      if (!hold.outside([&] { s = mgr->playbackGetState(channel); })) return;
      // Handled on a change, not in each round: a recording that stays at state 0 is reopened
      // once.
      if (s != screen->playbackstate_) {
        screen->playbackstate_ = s;
        if (s == 0 && !screen->playbackReopenRecord(hold)) return;
        screen->onMain([screen] { screen->refreshToolBar(); });
      }
      // Compared in each round, so a speed set on the main thread, or lost when the recording is
      // reopened, reaches the recorder within about one period.
      const float speed = screen->playbackSpeed_.load();
      if (!hold.outside([&] {
            if (mgr->playbackGetSpeed(channel) != speed) mgr->playbackSetSpeed(channel, speed);
          }))
        return;
    }
    if (!nap()) return;
  }
}

bool EventViewController::playbackReopenRecord(WorkerGate::Hold &hold) {
  const std::shared_ptr<ServerManager> mgr = serverMgr_;
  const int32_t channel = CameraIndex_;
  int32_t type = 0;
  if (!hold.outside([&] { type = mgr->getServerTypeByChIndex(channel); })) return false;
  // One copy is used throughout, so a report that changes the window meanwhile cannot mix old and
  // new bounds.
  const EventPlaybackWindow w = window();
  rosdk::ST_Rp_DataTime end{};
  // The end is the event's own limit and not the reported rec1End, so the reopened stretch reaches
  // as far as the one first asked for.
  dateTimeFromNSDate(playbackEndTime(), &end);
  end.millisecond = 0;
  const bool opens = type == 2 || type == 4 || type == 1;
  const rosdk::ST_Rp_DataTime start = (type == 1 && playbackRecordFile_ == 1) ? w.rec2Start : w.rec1Start;
  if (opens && !hold.outside([&] { mgr->playbackOpenRecord(channel, start, end); })) return false;
  ePlayType_ = 0;
  if (!hold.outside([&] {
        // The recording is left paused at the start of its range. Types that were not reopened are
        // sought back there, after the pause.
        mgr->playbackPause(channel);
        if (!opens) mgr->playbackSeek(channel, w.rec1Start);
      }))
    return false;
  onMain([this] { refreshToolBar(); });
  return true;
}

// ---------------------------------------------------------------- errors

void EventViewController::serverManagerDidPlaybackDisconnection(ServerManager &) {
  onMain([this] { playbackErrorHandle(kConnectionError); });
}

void EventViewController::serverManagerUnsupportedFormat() {
  onMain([this] { playbackErrorHandle(kUnsupportedFormat); });
}

void EventViewController::playbackErrorHandle(int32_t code) {
  std::unique_lock<std::mutex> lock(m_errorCondition);
  // The first error of a playback wins, as a failed start and a disconnection can both report the
  // same trouble; playbackStart() clears the flag. The mutex stays locked through the calls below,
  // so they must not come back here directly: their follow-ups are posted or wait for the user's
  // answer.
  if (isPlaybackError_) return;
  playbackEnd();
  showAlert(code);
  isPlaybackError_ = true;
}

void EventViewController::showAlert(int32_t code) {
  QString message;
  std::function<void()> after;
  switch (code) {
    case kNoData:
      message = tr_("No Data");
      after = [this] { LoginNoDataButton(); };
      break;
    case kConnectionError:
      message = tr_("Please check the playback service is on and you have the permission");
      after = [this] { LoginFailedButton(); };
      break;
    case kUnsupportedFormat:
      message = tr_("Unable to load recorded video - unsupported video format");
      after = [this] { UnsupportedFormatButton(); };
      break;
    default:
      return;
  }
  AlertController *alert = presentAlert(message, {tr_("OK")}, [this, after](int) {
    timeoutAlert_ = nullptr;
    playbackstopTimeoutHandle();
    // Posted so that it follows the waiting mode queued by playbackEnd(), which would otherwise
    // start the spinner again after the buttons were set.
    onMain(after);
  });
  // The other two take the place of a waiting "retrieving" alert and are dismissed by
  // playbackstopTimeoutHandle(). The format warning stays until it is answered.
  if (code != kUnsupportedFormat) keepAsTimeoutAlert(alert);
}

void EventViewController::LoginFailedButton() {
  if (mIndicator_->isAnimating()) mIndicator_->stopAnimating();
  if (SiteListButton_) SiteListButton_->setEnabled(true);
  if (EventListButton_) EventListButton_->setEnabled(true);
  // Live view would need the same server, so it is closed to the user while the way back and the
  // event list stay open.
  if (LiveViewButton_) LiveViewButton_->setEnabled(false);
}

// Differs from LoginFailedButton() in leaving live view on: a missing recording does not mean that
// the server is out of reach.
void EventViewController::LoginNoDataButton() {
  if (mIndicator_->isAnimating()) mIndicator_->stopAnimating();
  if (SiteListButton_) SiteListButton_->setEnabled(true);
  if (EventListButton_) EventListButton_->setEnabled(true);
  if (LiveViewButton_) LiveViewButton_->setEnabled(true);
}

void EventViewController::UnsupportedFormatButton() {
  LoginNoDataButton();
  if (dualRecButton_) dualRecButton_->setEnabled(true);
}

void EventViewController::serverManagerEventLoginFailed(ServerManager &) {
  if (!variant_.ownsSession) return;
  presentAlert(tr_("Can't connect to server"), {tr_("OK")}, [this](int) {
    playbackstopTimeoutHandle();
    onMain([this] { LoginFailedButton(); });
  });
  // Besides silencing playbackErrorHandle(), this makes EventListContorlPlay() send the next
  // chosen event through the route instead of trying this failed session again.
  isPlaybackError_ = true;
  if (SiteListButton_) SiteListButton_->setEnabled(true);
  if (EventListButton_) EventListButton_->setEnabled(true);
}

void EventViewController::serverManagerDidServerDown(ServerManager &, int32_t eventID) {
  if (!variant_.ownsSession) return;
  // These two ids end the playback with a disconnection alert; other ids lead to the question
  // about changed settings below.
  if (eventID == 3082 || eventID == 3112) {
    onMain([this] {
      // With an error already standing the playback has been ended, so just the alert is added.
      if (!isPlaybackError_) {
        std::lock_guard<std::mutex> lock(m_errorCondition);
        playbackEnd();
        isPlaybackError_ = true;
      }
      presentAlert(tr_("Server Disconnected"), {tr_("OK")}, [this](int) {
        playbackstopTimeoutHandle();
        onMain([this] { LoginFailedButton(); });
      });
    });
    return;
  }
  // Reported on the engine's event thread: the pause rebuilds the tool bar.
  onMain([this] {
    pbControlPause();
    presentAlert(tr_("Server settings have been changed. Do you want to update now?"), {tr_("Close"), tr_("OK")},
                 [this](int index) {
                   if (index == 1) deallocEventView();
                 });
  });
}

// ---------------------------------------------------------------- leaving

void EventViewController::pressLiveViewButton() {
  presentAlert(tr_("You are going to leave push notification mode."), {tr_("Close"), tr_("OK")}, [this](int index) {
    if (index == 1) leaveForLiveView(CameraIndex_);
  });
}

void EventViewController::leaveForLiveView(int32_t channel) {
  // No tick may draw, or switch the mode back to playing, once the screen is on its way out.
  stopDisplayFrame();
  ePlayType_ = 0;
  refreshToolBar();
  takeOffSpeedSlider();
  playbackstopTimeoutHandle();
  // A start may still be under way on the worker, and the release waits on
  // the recorder: the pause and the release follow the start there.
  std::shared_ptr<ServerManager> session = serverMgr_;
  const int32_t index = CameraIndex_;
  runOffMain([session, index] {
    session->playbackPause(index);
    session->disconnectAllPlaybackConnection();
  });
  // Done before the route runs, so the live view can set its own delegates on this session and the
  // destructor of this screen will leave them alone.
  detachFromSession();
  if (routes_.openLiveView) routes_.openLiveView(channel);
}

void EventViewController::pressPanoptButton() {
  presentAlert(tr_("Do you want to exit the Event View, and back to MySite page?"), {tr_("Close"), tr_("OK")},
               [this](int index) {
                 if (index == 1) deallocEventView();
               });
}

void EventViewController::deallocEventView() {
  playbackstopTimeoutHandle();
  stopDisplayFrame();
  serverMgr_->setLoadingDelegate(nullptr);
  serverMgr_->setSiteDelegate(nullptr);
  // The delegates go before the logout, so its reports do not reach a screen that is closing.
  serverMgr_->setPlaybackDelegate(nullptr);
  serverMgr_->setDisplayDelegate(nullptr);
  serverMgr_->setEventDelegate(nullptr);
  // Set by hand, since detachFromSession() is not used here; the destructor then skips the
  // session.
  detached_ = true;
  if (!serverMgr_->isServerLogouting()) serverMgr_->logoutAllServer();
  // Comes last, as it may take this screen away.
  if (routes_.popToRootView) routes_.popToRootView();
}

void EventViewController::pressEventListButton() {
  // The status thread stops while the list covers the screen, so the recording is paused first
  // instead of running on unwatched.
  pbControlPause();
  Screen *list = routes_.eventList ? routes_.eventList(this) : nullptr;
  if (!list) return;
  // The route made the list without a parent, so with no navigation controller to take it, it is
  // deleted here.
  if (NavigationController *nav = navigationController())
    nav->push(list);
  else
    delete list;
}

bool EventViewController::incomingEventStored(const Eventinfo &event) {
  // Opened from the site list: the event only counts in "Show Events (%d)".
  if (variant_.ownsSession) {
    // The new event changes the unread count, so the bar is rebuilt to show it.
    refreshSecondToolBar();
    return true;
  }
  // Opened from a live view: an event of its own server and user needs no
  // alert; any other is the shell's to show.
  return serverMgr_ && event.serverID == serverMgr_->getFilterPushNotificationServerID() &&
         EventStore::listsUser(event, serverMgr_->getFilterPushNotificationUserName());
}

}  // namespace sb
