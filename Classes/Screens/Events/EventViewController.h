// Plays back the recording around one received event: the event's camera
// from ten seconds before to ten seconds after the event time. The site list
// opens it over a new session and asks that session to log in by event; the
// login's answer starts playback. Until the first recorded picture arrives
// the screen shows "Event View Mode" with a spinning indicator; a warning
// comes when nothing arrived within the time-out. The screen runs a status
// thread while it is shown (playback time, window checks, wanted speed),
// joined before the screen goes away. Starting a playback and switching the
// record file wait on the recorder: they run on a worker thread while the
// hold overlay covers the screen. Stopping a playback and letting go of its
// connection wait on the recorder too: they run on the same worker, in the
// order asked, without the overlay, and still run when the screen has gone.
#pragma once

#include <QPointer>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "Classes/Bridge/Listeners.h"
#include "Classes/Platform/WorkerGate.h"
#include "Classes/Records/Eventinfo.h"
#include "Classes/Rules/PictureZoomSteps.h"
#include "Classes/Screens/Events/EventListDelegates.h"
#include "Classes/Screens/Events/IncomingEventTarget.h"
#include "Classes/Screens/Events/PlaybackPauseTarget.h"
#include "Classes/Screens/Views/MyGLViewGestureDelegate.h"
#include "Classes/Screens/Views/MyVideoFrameBuf.h"
#include "Classes/Screens/Views/PinchSlideImageViewDelegate.h"
#include "Classes/UIKit/Screen.h"
#include "engine/sdk/rosdk.h"

class QLabel;

namespace sb {

class ActivityIndicator;
class AlertController;
class BarButtonItem;
class HoldOverlay;
class MyGLView;
class PinchSlideImageView;
class Picker;
class Popover;
class ServerManager;
class ServiceTimer;
class Slider;
class Thread;

// The event window and the checks the status thread makes against it.
struct EventPlaybackWindow {
  rosdk::ST_Rp_DataTime rec1Start{}, rec1End{};
  rosdk::ST_Rp_DataTime rec2Start{}, rec2End{};
  rosdk::ST_Rp_DataTime revEnd{};

  // Whether T lies in the window the server type and record file choose:
  // judged by minutes within an hour at the start, and by the very second
  // at the end.
  bool contains(int32_t serverType, int32_t recordFile, const rosdk::ST_Rp_DataTime &T) const;
};

class EventViewController : public Screen,
                            public ServerManagerEventDelegate,
                            public ServerManagerPlaybackDelegate,
                            public EventListContorlPlayDelegate,
                            public PlaybackPauseTarget,
                            public IncomingEventTarget,
                            public MyGLViewGestureDelegate,
                            public PinchSlideImageViewDelegate {
  Q_OBJECT

 public:
  enum ErrorCode { kNoData = 1004, kConnectionError = 1007, kUnsupportedFormat = 1009 };
  static constexpr int kWindowSeconds = 10;
  static constexpr int kTimeoutMs = 60000;
  static constexpr int kStatusPeriodMs = 200;
  static constexpr int kDisplayPeriodMs = 33;
  static constexpr int kHideUIMs = 3000;

  // The ways out of the screen that belong to the site list and the shell.
  struct Routes {
    // Another server's event: the site list opens it anew.
    std::function<void(const Eventinfo &event)> openEventView;
    // "Go Live": the site list opens live view of the session at a channel.
    std::function<void(int32_t channel)> openLiveView;
    // Back to the site list (after the session was told to log out).
    std::function<void()> popToRootView;
    // The stored events' unread count for "Show Events (%d)".
    std::function<int32_t()> unreadEventCount;
    // The list of stored events, telling its choice to the screen.
    std::function<Screen *(EventListContorlPlayDelegate *player)> eventList;
  };

  // The speed table: labels (keys of the client's texts) and values.
  static const char *const kSpeedLabels[5];
  static const float kSpeedValues[5];
  // The slider row of a value between 0 and 1: the nearest row, halves up.
  static int speedRowForSliderValue(float value);

  EventViewController(std::shared_ptr<ServerManager> serverMgr, std::shared_ptr<Eventinfo> event, Routes routes,
                      QWidget *parent = nullptr);
  ~EventViewController() override;

  ServerManager *serverMgr() const { return serverMgr_.get(); }
  const Eventinfo &eventInfo() const { return eventInfo_; }
  int32_t eEvType() const { return eEvType_.load(); }
  int32_t cameraIndex() const { return CameraIndex_.load(); }
  int32_t ePlayType() const { return ePlayType_.load(); }
  float playbackSpeed() const { return playbackSpeed_.load(); }
  int32_t playbackRecordFile() const { return playbackRecordFile_.load(); }
  bool isPlaybackError() const { return isPlaybackError_.load(); }
  bool isHoldButton() const { return isHoldButton_.load(); }
  bool isDualRecording() const { return isDualRecording_.load(); }
  QDateTime playbackStartTime() const;
  QDateTime playbackEndTime() const;
  EventPlaybackWindow window() const;
  QString labelText() const;
  bool isIndicatorAnimating() const;
  bool isStatusThreadRunning() const;
  bool isTimeoutPending() const;
  MyGLView *videoView() const { return mImage_; }
  // The gesture surface over the video view: its reports keep the zoom
  // fields, and the video view beneath keeps its own gestures.
  PinchSlideImageView *gestureView() const { return gestureView_; }
  // Covers the screen while a start or a record-file switch waits on the
  // recorder.
  HoldOverlay *holdOverlay() const { return hold_; }
  bool isHolding() const;
  QWidget *playbackToolbar() const;
  // The playback tool bar's items: previous frame, play or pause, next
  // frame, speed, record file (the spaces left out).
  QList<BarButtonItem *> playbackButtons() const { return playbackButtons_; }
  BarButtonItem *siteListButton() const { return SiteListButton_; }
  BarButtonItem *eventListButton() const { return EventListButton_; }
  BarButtonItem *liveViewButton() const { return LiveViewButton_; }
  BarButtonItem *dualRecButton() const { return dualRecButton_; }
  Slider *speedSlider() const { return speedSlider_; }
  bool areBarsHidden() const { return barsHidden_; }
  // The zoom fields the gestures keep (main thread).
  float zoomLevel() const { return zoom_.zoomLevel; }
  QPointF offsetPos() const { return zoom_.offsetPos; }
  QSizeF imgSize() const { return zoom_.imgSize; }
  // Whether the picture timer still runs; once stopped it never runs again.
  bool isDisplaying() const;

  // ---- What other screens and the shell call
  void refreshSecondToolBar();
  void pbControlPause() override;
  bool isPlayingBack() const override { return eEvType_.load() == 1 && ePlayType_.load() == 1; }
  void EventListContorlPlay(const Eventinfo &event) override;
  bool incomingEventStored(const Eventinfo &event) override;

  // ---- Controls
  void pbControlPlay();
  void pbControlPreviousFrame();
  void pbControlNextFrame();
  void stepFrame(void (ServerManager::*step)(int32_t));
  void pbControlSeek(rosdk::ST_Rp_DataTime t);
  void playbackSpeedPressed();
  void sliderValueChanged(float value);
  void sliderTouchEnded();
  void changePlaybackSpeed();
  // The tablet's speed popover, closed.
  void dismissPlaybackPopover();
  Popover *playbackSpeedPopover() const;
  Picker *speedPicker() const;
  // The open record-file chooser, or null.
  AlertController *dualRecordController() const;
  void playbackDualRecordPressed();
  void pbControlChangeDualRecord(int32_t file);
  void pressPanoptButton();
  void pressEventListButton();
  virtual void pressLiveViewButton();
  void refreshToolBar();
  void hideUIWithValue(bool hide);
  void resetHideTimer();
  void stopHideTimer();
  bool isHideTimerRunning() const;

  // ---- ServerManagerEventDelegate
  void serverManagerStartEventViewByIndex(ServerManager &, int32_t camIndex) override;
  void serverManagerEventLoginFailed(ServerManager &) override;
  void serverManagerEventDidRefreshImageBuf(ServerManager &, int32_t camIndex, const QByteArray &img, int32_t width,
                                            int32_t height, VideoColour colour) override;
  void serverManagerDidPbNextPreviosFrameSuccess(ServerManager &) override;
  void serverManagerDidPlaybackDisconnection(ServerManager &) override;
  void serverManagerDidServerDown(ServerManager &, int32_t eventID) override;
  void serverManagerEventSupportDualRecordPlayback(ServerManager &) override;
  void serverManagerEventChangePlaybackRecordFile(ServerManager &, int32_t recordFile) override;
  // ---- ServerManagerPlaybackDelegate
  void serverManagerUnsupportedFormat() override;
  void serverManagerRefreshPlaybackTime(ServerManager &, rosdk::ST_Rp_DataTime *startTime,
                                        rosdk::ST_Rp_DataTime *endTime) override;
  void serverManagerRefreshPlaybackTime(ServerManager &, int32_t recordfile, rosdk::ST_Rp_DataTime *startTime,
                                        rosdk::ST_Rp_DataTime *endTime) override;
  // ---- MyGLViewGestureDelegate
  void myGLViewDelegateSingleTap(MyGLView *) override;
  void myGLViewDelegateDoubleTap(MyGLView *) override;
  void myGLViewDelegatePinch(MyGLView *, bool zooming, float zoomScale) override;
  void myGLViewDelegatePanSwipeEnd(MyGLView *) override;
  // ---- PinchSlideImageViewDelegate: the zoom fields, in playback mode only
  bool answersZoomingCenter() const override { return true; }
  void onPSImageViewZoomingCenter(PinchSlideImageView *, bool zoomOut, QPointF centre) override;
  void onPSImageViewZooming(PinchSlideImageView *, bool zoomOut) override;
  void onPSImageViewSlideOnDirection(PinchSlideImageView *, int direction, QPointF offset) override;
  void onPSImageViewDoubleTap(PinchSlideImageView *) override;

  // Draws the newest undrawn picture (the display timer's step).
  void displayNextFrame();

 protected:
  // The twin opened from live view differs in these.
  struct Variant {
    bool ownsSession = true;  // login by event, site list behind, logout on leaving
  };
  EventViewController(std::shared_ptr<ServerManager> serverMgr, std::shared_ptr<Eventinfo> event, Routes routes,
                      Variant variant, QWidget *parent);

  // The navigation bar's back button.
  virtual void pressNavigationBack() { pressPanoptButton(); }
  // Stops hearing the session (the screen goes away or leaves it to another).
  void detachFromSession();
  void stopIndicator();

  void viewDidLoad() override;
  void viewWillAppear() override;
  void viewDidAppear() override;
  void viewWillDisappear() override;
  void viewDidDisappear() override;
  void resizeEvent(QResizeEvent *event) override;

  void playbackPreStart(const Eventinfo &event);
  void playbackPrepare();
  // Asks the bridge to start the window's playback off the main thread; the
  // outcome comes back to the main thread (the time-out warning, or an error).
  void playbackStart();
  // Runs `work` on a worker thread while the hold overlay covers the screen;
  // the function it returns runs on the main thread afterwards while the
  // screen exists. One worker at a time: a call meanwhile follows the work
  // under way, and held work that has not begun gives way to it; a start
  // makes the outcomes of the work before it stale.
  using HeldWork = std::function<std::function<void()>()>;
  void runHeld(HeldWork work);
  // Runs `call` on the worker after the work asked before it, without the
  // overlay; it is never dropped for later work and runs even after the
  // screen has gone, so it must not reach the screen.
  void runOffMain(std::function<void()> call);
  void playbackEnd();
  void playbackErrorHandle(int32_t code);
  virtual void showAlert(int32_t code);
  void playbackstopTimeoutHandle();
  void changeTOPlaybackDefaultMode();
  void changeTOPlaybackMode();
  void resetImageBuffer();
  void stopDisplayFrame();
  void startStatusThread();
  void stopStatusThread();
  void deallocEventView();
  void LoginFailedButton();
  void LoginNoDataButton();
  virtual void UnsupportedFormatButton();
  void playbackHoldScreen(bool hold);
  void leaveForLiveView(int32_t channel);
  void takeOffSpeedSlider();
  void showSpeedPopover();
  // A rotation closes the speed and record-file choosers unchosen.
  void closeChoosersOnRotation(QSize oldSize);
  // Runs fn on the main thread while the screen exists.
  void onMain(std::function<void()> fn);
  AlertController *presentAlert(const QString &message, const QStringList &buttons,
                                std::function<void(int index)> answered);
  void keepAsTimeoutAlert(AlertController *alert);

  std::shared_ptr<ServerManager> serverMgr_;
  Eventinfo eventInfo_;
  Routes routes_;
  Variant variant_;
  BarButtonItem *SiteListButton_ = nullptr;
  BarButtonItem *EventListButton_ = nullptr;
  BarButtonItem *LiveViewButton_ = nullptr;
  bool detached_ = false;

 private:
  // Runs with the gate held; the bridge is asked with the gate let go.
  static void checkPlaybackStatus(Thread &self, WorkerGate::Hold &hold, EventViewController *screen);
  // False when the screen went during one of its bridge calls.
  bool playbackReopenRecord(WorkerGate::Hold &hold);
  void startTimeoutWarning();
  struct HeldJob {
    HeldWork work;
    uint64_t job;
    bool holds;  // covers the screen with the hold overlay
    bool kept;   // never dropped (a stop)
  };
  void queueHeld(HeldJob job);
  void startHeldWorker(HeldJob job);
  void heldWorkDone(uint64_t job, bool held, const std::function<void()> &then);
  // The overlay is up while work that holds it is queued or running.
  void showHold();
  void imageBufDidRefreshed(const MyVideoFrameBuf &frame);
  void layoutViews();

  MyGLView *mImage_ = nullptr;
  PinchSlideImageView *gestureView_ = nullptr;
  HoldOverlay *hold_ = nullptr;
  QLabel *mLabel_ = nullptr;
  ActivityIndicator *mIndicator_ = nullptr;
  QWidget *mPlaybackToolbar_ = nullptr;
  QList<BarButtonItem *> playbackButtons_;
  BarButtonItem *speedButton_ = nullptr;
  BarButtonItem *dualRecButton_ = nullptr;
  Slider *speedSlider_ = nullptr;
  QLabel *speedImageView_ = nullptr;
  QPointer<Popover> pPlaybackSpeedPopover_;
  QPointer<Picker> speedPicker_;
  QPointer<AlertController> dualRecordController_;
  bool barsHidden_ = false;

  std::atomic<int32_t> CameraIndex_{-1};
  std::atomic<int32_t> eEvType_{0};
  int32_t ePreviousEvType_ = 0;
  std::atomic<int32_t> ePlayType_{0};
  int32_t ePrePlayType_ = 0;
  int32_t playbackstate_ = 0;
  std::atomic<float> playbackSpeed_{1.0f};
  std::atomic<int32_t> playbackRecordFile_{1};
  std::atomic<bool> isPlaybackError_{false};
  std::atomic<bool> isHoldButton_{false};
  std::atomic<bool> isDualRecording_{false};
  PictureZoomState zoom_;

  mutable std::mutex windowMutex_;  // the window dates and records
  QDateTime playbackStartTime_, playbackEndTime_;
  EventPlaybackWindow window_;

  std::mutex m_errorCondition;
  std::mutex m_imgCondition;  // imgBuffer_ and isUpdateImg_
  std::unique_ptr<MyVideoFrameBuf> imgBuffer_;
  std::atomic<bool> isUpdateImg_{false};

  std::shared_ptr<Thread> m_checkPlaybackStatusThread;
  std::shared_ptr<WorkerGate> statusGate_;
  ServiceTimer *timeoutTimer_ = nullptr;
  QPointer<AlertController> timeoutAlert_;
  ServiceTimer *displayTimer_ = nullptr;
  ServiceTimer *hideUITimer_ = nullptr;

  // The worker of the calls that wait on the recorder (main thread only).
  std::shared_ptr<Thread> worker_;
  uint64_t heldJobs_ = 0;
  uint64_t lastStartJob_ = 0;
  // The work waiting for the worker, in order; work that holds the overlay
  // and is not kept gives way to the next such work.
  std::deque<HeldJob> queuedHeld_;
  // Jobs queued or running that hold the overlay.
  int holdingJobs_ = 0;
  bool holdShown_ = false;
  // Gone with the screen: a worker's outcome then finds no screen to reach.
  std::shared_ptr<EventViewController *> alive_ = std::make_shared<EventViewController *>(this);
};

}  // namespace sb
