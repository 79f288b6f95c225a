// The full-screen view of one camera of the opened site: the newest live
// frame of the camera in a GL video view, one page per camera to swipe
// between (every camera of the site in channel order), digital zoom, PTZ
// control with presets, and the bars around the picture, which hide by
// themselves after a while.
//
// The screen never calls the engine: it addresses its camera by channel
// through the site's ServerManager, and the grid page that opened it (its
// parent page) feeds it the camera's newest frame from the pager's picture
// store on every display tick.
//
//   SingleCamViewController::installOpener();  // once: grid taps open it
//
// Threads: everything runs on the main thread but the live-status watcher,
// which starts each time the screen appears, the playback's start, status
// and record-file threads, the talk switch (switchTalk) and the PTZ sender
// (PtzSender). They reach the screen through a WorkerGate and call the
// bridge with the gate let go; the screen closes the gates as it disappears
// or goes, and the threads still running are reaped off the main thread.
#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Classes/Bridge/Listeners.h"
#include "Classes/Platform/RequestLine.h"
#include "Classes/Platform/WorkerGate.h"
#include "Classes/Rules/PtzCommandQueue.h"
#include "Classes/Rules/LivePages.h"
#include "Classes/Screens/Camera/PlaybackTimeline.h"
#include "Classes/Screens/Live/LiveViewRoutes.h"
#include "Classes/Screens/Live/MySingleCamViewControllerDelegate.h"
#include "Classes/Screens/Live/SingleCamListener.h"
#include "Classes/Screens/Live/SinglePageViewController_Base.h"
#include "Classes/Screens/Views/MyGLViewGestureDelegate.h"
#include "Classes/Screens/Views/PinchSlideImageViewDelegate.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Popover.h"
#include "Classes/UIKit/Screen.h"

class QGraphicsOpacityEffect;
class QLabel;
class QToolButton;

namespace sb {

class MyCameraListController;
class LiveViewController;
class PlaybackMenuViewController;
class PlaybackViewController;
class Popover;
class PageControl;
struct PtzOperation;
class PagedScrollView;
class Picker;
class PtzSender;
class HoldOverlay;
class ServerManager;
class ServiceTimer;
class Slider;
class SinglePageViewController_1X1;
class Thread;

class SingleCamViewController : public Screen,
                                public SingleCamListener,
                                public MyGLViewGestureDelegate,
                                public PinchSlideImageViewDelegate,
                                public ControlHelperPresetDelegate,
                                public MyCameraListControllerDelegate,
                                public ServerManagerPlaybackDelegate,
                                public LiveViewMenuParent {
  Q_OBJECT

 public:
  // View modes.
  enum Mode : int32_t { kNoPicture = -1, kDigitalPtz = 0, kPhysicalPtz = 1, kPlaybackWaiting = 2, kPlayback = 3 };
  // Which choice is open.
  enum Action : int32_t { kNoAction = -1, kSnapshotAction = 0, kPresetAction = 1, kDualRecordAction = 3 };
  // The bars hide this long after the last restart (scaled by TimerService).
  static constexpr int kHideUIMs = 3000;
  // The live-status watcher's round, in clock microseconds; tests shorten it.
  static int64_t liveStatusPeriodMicros;

  SingleCamViewController(std::shared_ptr<ServerManager> serverMgr, int32_t currentCam,
                          DeviceKind kind = DeviceKind::Tablet, QWidget *parent = nullptr);
  ~SingleCamViewController() override;

  // Makes grid taps open this screen (see SinglePageViewController_Base).
  static void installOpener();
  // Opens the screen for `channel` above the pager of `page`: false when the
  // pager is not the visible screen of a navigation stack.
  static bool openFromPage(SinglePageViewController_Base &page, int32_t channel);
  // The 1X1 layout's opening: the screen of channel 0 over the pager's first
  // page, with that camera's full stream asked for; false as above.
  static bool doChangeLayout_1X1(LiveViewController &pager);

  // ---- Set by the opener
  void setParentPage(SinglePageViewController_Base *page);

  // ---- The live-view menu over this camera ("Menu" in the live modes): a
  // popover on the tablet, pushed on the phone.
  void showLiveMenu();
  Popover *liveMenuPopover() const { return menuPopover_; }
  // LiveViewMenuParent
  int32_t menuChannel() const override { return getCurrentChIndex(); }
  void dismissMenuPopover() override;
  Screen *menuParentScreen() override { return this; }
  const LiveViewRoutes &menuRoutes() const override;
  SinglePageViewController_Base *parentPage() const { return parent_; }
  void setChangeLayoutDelegate(MySingleCamViewControllerDelegate *delegate) { changeLayoutDelegate_ = delegate; }
  void setPtzCap(bool cap) { ptzCap_ = cap; }
  void setAudioCap(bool cap) { audioCap_ = cap; }
  void setTalkCap(bool cap) { talkCap_ = cap; }
  bool ptzCap() const { return ptzCap_; }
  bool audioCap() const { return audioCap_; }
  bool talkCap() const { return talkCap_; }

  // ---- State
  int32_t eViewModeType() const { return eViewModeType_.load(); }
  int32_t eActionType() const { return eActionType_; }
  int32_t getCurrentChIndex() const { return iCurrentCamera_.load(); }
  int32_t iNumberOfCamera() const { return iNumberOfCamera_; }
  float zoomLevel() const { return zoomLevel_; }
  bool readyToPTZ() const { return readyToPTZ_; }
  bool readyToPreset() const { return readyToPreset_; }
  QString stopCmd() const { return stopCmd_; }
  int32_t eProfile() const { return eProfile_.load(); }
  bool isHoldButton() const { return isHoldButton_.load(); }
  bool isLiveStatusRunning() const;
  // Live-status watcher bodies running now, over every screen.
  static int liveStatusWatchers() { return liveStatusWatchers_.load(); }

  // ---- Parts, for the pager and for tests
  PagedScrollView *scrollView() const { return scrollView_; }
  PageControl *pagecontrol() const { return pagecontrol_; }
  QWidget *layoutToolbar() const { return mLayoutToolbar_; }
  QLabel *arrowUp() const { return arrowUp_; }
  QLabel *arrowDown() const { return arrowDown_; }
  QLabel *arrowLeft() const { return arrowLeft_; }
  QLabel *arrowRight() const { return arrowRight_; }
  // The page of a channel, or null while it is not made.
  SinglePageViewController_1X1 *pageAt(int32_t channel) const;
  SinglePageViewController_1X1 *imageview() const { return imageview_; }
  BarButtonItem *presetButton() const { return presetButton_; }
  AlertController *presetController() const { return presetController_; }
  bool isHideTimerRunning() const;

  // ---- Paging and camera changes
  void loadScrollViewWithCameraIndex(int32_t channel);
  void switchToCameraIndex(int32_t channel) override;
  void scrollViewChangeCamera();

  // ---- View modes
  void changeTONonePTZ();
  void changeTODigitalPTZ();
  void changeTOPhyPTZ();

  // ---- Frame path (the parent page's display tick)
  void imageBufDidRefreshed(const MyVideoFrameBuf &frame) override;
  void imageDidnotRefreshed() override;

  // ---- Controls' visibility
  void hideUI() { hideUIWithValue(true); }
  void hideUIWithValue(bool hide);
  void resetHideTimer();
  void stopHideTimer();
  void hideArrow(bool hide);
  bool isUIHidden() const { return uiHidden_; }
  bool isScrollEnabled() const { return scrollEnabled_; }

  // ---- Toolbars and layout
  void refreshToolBar();
  void refreshLayoutToolbar();
  void changeUILayout();
  void liveviewCameraListPressed();
  void changeLayout_1X2() { changeLayoutTo(QStringLiteral("1X2")); }
  void changeLayout_1X3() { changeLayoutTo(QStringLiteral("1X3")); }
  void changeLayout_2X2() { changeLayoutTo(QStringLiteral("2X2")); }
  void changeLayout_2X3() { changeLayoutTo(QStringLiteral("2X3")); }
  void changeLayout_3X5() { changeLayoutTo(QStringLiteral("3X5")); }

  // ---- PTZ and presets
  void ptzPressed();
  void sendPTZWithOp(const QString &op);
  void presetPressed();
  void showPreset();
  void sendPresetAtNO(int32_t preset);
  void controlHelperDidGetPresetOnCamera(ControlHelper &, int32_t camera) override;
  // Whether PTZ commands wait for the recorder or are on their way.
  bool isSendingPtz() const;

  // ---- Snapshot
  // The folder of "screenshot.jpg" (the application's Documents folder).
  static QString &documentsFolder();
  // The attachment name for a screen titled `title` at `at`.
  static QString snapshotFileName(const QString &title, const QDateTime &at);
  QString getSnapshotFileName() const;
  void snapshot();
  // Saves the newest frame; false when there was none or it could not be written.
  bool snapshotToFile();
  // The message written to the outbox, or the empty text when none was.
  QString snapshotToEmail();
  AlertController *snapshotController() const { return snapshotController_; }
  QWidget *flashView() const { return flashView_; }
  // The flash's opacity now (0 while none shows).
  qreal flashOpacity() const;
  // The flash fades in, then out, each this long (scaled by TimerService),
  // in steps of kFlashStepMs.
  static constexpr int kFlashFadeMs = 1000;
  static constexpr int kFlashStepMs = 50;

  // ---- Stream profile
  // A pending change is taken back after this long (scaled by TimerService).
  static constexpr int kPendingChangeMs = 10000;
  void profilechange();
  void resetProfileStatus();
  bool isProfileTimerRunning() const { return profileWaitTimer_ != nullptr; }

  // ---- Live audio and talk (SingleCamViewControllerAudio.cpp). A switch
  // asks the bridge and holds the toolbar until the live-status watcher sees
  // the bridge agree; one not confirmed within kPendingChangeMs is taken
  // back (audio with a warning, talk silently).
  // The audio button: audiochange, then the toolbar.
  void audioPressed();
  // Live audio in digital PTZ mode, playback audio in playback.
  void audiochange();
  void resetAudioStatus();
  // The talk button: talkchange, then the toolbar.
  void talkPressed();
  void talkchange();
  void resetTalkStatus();
  // Another user took the camera's talk (the bridge has ended ours): a
  // warning, and talk off. The names are not shown. Any thread.
  void getTalkReserved(const QString &srv, const QString &usr) override;
  // Sending talk failed (the bridge has ended it): talk off. Any thread.
  void getTalkSessionError() override;
  bool liveviewaudioenable() const { return liveviewaudioenable_.load(); }
  bool playbackaudioenable() const { return playbackaudioenable_; }
  bool talkenable() const { return talkenable_.load(); }
  bool isAudioTimerRunning() const { return audioWaitTimer_ != nullptr; }
  bool isTalkTimerRunning() const { return talkWaitTimer_ != nullptr; }
  BarButtonItem *audioButton() const { return audioButton_; }
  BarButtonItem *talkButton() const { return talkButton_; }
  // Whether a talk switch is still being made at the bridge.
  bool isSwitchingTalk() const;

  // ---- Playback (SingleCamViewControllerPlayback.cpp)
  enum PlayType : int32_t { kPaused = 0, kPlayingForward = 1, kPlayingBackward = 2 };
  // The waiting alert comes this long after a start or a record-file switch
  // without a picture (scaled by TimerService).
  static constexpr int kPlaybackWaitMs = 10000;
  // The status thread's round, in clock microseconds; tests shorten it.
  static int64_t playbackStatusPeriodMicros;
  // Playback worker threads (start and status) running now, over every screen.
  static int playbackThreads() { return playbackThreads_.load(); }
  static constexpr int kNoDataError = 1004;
  static constexpr int kConnectionError = 1007;

  // The set-up's choices, kept from one opening to the next.
  PlaybackChoice &playbackChoice() { return playbackChoice_; }
  int32_t ePlayType() const { return ePlayType_.load(); }
  float playbackSpeed() const;
  int32_t playbackRecordFile() const;
  bool isDualRecording() const { return isDualRecording_.load(); }
  bool isPlaybackError() const;
  PlaybackWindow playbackWindow() const;
  AlertController *playbackWaitAlert() const { return playbackWaitAlert_; }
  AlertController *dualRecordController() const { return dualRecordController_; }
  AlertController *playbackErrorAlert() const { return playbackErrorAlert_; }
  // The overlay over the screen while a record-file switch waits on the bridge.
  HoldOverlay *holdOverlay() const { return hold_; }
  // Whether a record-file switch is still on its way at the bridge.
  bool isSwitchingRecordFile() const;
  bool isPlaybackWaitTimerRunning() const { return playbackWaitTimer_ != nullptr; }
  Slider *speedSlider() const { return speedSlider_; }
  QLabel *speedImageView() const { return speedImageView_; }
  BarButtonItem *speedButton() const { return speedButton_; }
  BarButtonItem *dualRecordButton() const { return dualRecordButton_; }
  BarButtonItem *playPauseButton() const { return playPauseButton_; }
  // Waits for the start thread of the last "Play" to end (tests).
  void waitForPlaybackStart();

  // The open-recording button: pauses, then shows the set-up (on the tablet
  // it toggles the set-up's popover); returns the set-up when it shows.
  PlaybackViewController *playbackPressed();
  // The "Menu" of playback mode: on the phone pauses, then pushes the
  // playback menu; on the tablet toggles its popover. Returns the menu when
  // it shows.
  PlaybackMenuViewController *playbackMenuPressed();

  // ---- The tablet's popovers. The set-up and the menu are made with the
  // screen and kept, each on a navigation stack of its own that goes back
  // to its first screen whenever its popover closes.
  void showPlaybackPopover();
  void dismissPlaybackPopover();
  void showPlaybackMenuPopover();
  void dismissPlaybackMenuPopover();
  void dismissPlaybackSpeedPopover();
  // The set-up, the menu, the speed and the live-view menu popovers.
  void dismissAllPopover();
  void popoverControllerDidDismissPopover(Popover *popover);
  Popover *playbackPopover() const { return pPlaybackPopover_; }
  Popover *playbackMenuPopover() const { return pPlaybackMenuPopover_; }
  Popover *playbackSpeedPopover() const { return pPlaybackSpeedPopover_; }
  PlaybackViewController *playbackController() const;
  PlaybackMenuViewController *playbackMenuController() const;
  // The tablet speed chooser's picker while it exists.
  Picker *speedPicker() const;
  // Whether the server's playback audio is on.
  bool playbackAudioState();
  void PbMenuViewControllerAudioChange();
  void PbMenuViewControllerSnapshot();
  void PbViewControllerOpenRecord();
  void pbControlPlay();
  void pbControlReverse();
  void pbControlPause();
  void pbControlPreviousFrame();
  void pbControlNextFrame();
  void pbControlSeek(const rosdk::ST_Rp_DataTime &seektime);
  void pbControlChangeDualRecord(int32_t recordfile);
  bool checkPlaybackTimeline(const rosdk::ST_Rp_DataTime &c) const;
  void playbackReopenRecord();
  void playbackSpeedPressed();
  void sliderValueChanged(float value);
  void sliderTouchEnded();
  void changePlaybackSpeed();
  void playbackDualRecordPressed();
  void playbackHoldScreen(bool flag) override;
  void playbackEnd();
  void playbackErrorHandle(int32_t code);
  void playbackErrorHandleForNoData() { playbackErrorHandle(kNoDataError); }
  void playbackErrorHandleForConnectionError() { playbackErrorHandle(kConnectionError); }
  void playbackDisconnection() override;
  void playbackWaitingAlert();
  void dismissPlaybackWaitingAlert();
  void serverManagerUnsupportedFormat() override;
  void serverManagerAlertPlaybackEvent(ServerManager &, int32_t event) override;
  void serverManagerRefreshPlaybackTime(ServerManager &, rosdk::ST_Rp_DataTime *startTime,
                                        rosdk::ST_Rp_DataTime *endTime) override;
  void serverManagerRefreshPlaybackTime(ServerManager &, int32_t recordfile, rosdk::ST_Rp_DataTime *startTime,
                                        rosdk::ST_Rp_DataTime *endTime) override;
  void serverManagerSupportDualRecordPlayback(ServerManager &) override;

  // ---- Notices the pager passes on (SingleCamListener)
  Screen *listenerScreen() override { return this; }

  // ---- Back from the event screens the live-view menu opened
  // The event list closed: every channel's stored frame is dropped and the
  // current camera's stream asked for again.
  void lvctrlFromEventListToLiveView();
  // An event's "Go Live": the channel becomes the current camera and the
  // stack returns to this screen.
  void lvctrlFromEventViewToLiveView(int32_t channel);

  // ---- Leaving
  void onBackBtnTap();
  void onEditMyViewTap();
  void deallocSingleCam(bool animated);
  void stopQueryThread();

  // ---- Gestures of the picture
  void myGLViewDelegateSingleTap(MyGLView *) override;
  void myGLViewDelegateDoubleTap(MyGLView *) override;
  void myGLViewDelegatePinch(MyGLView *, bool zooming, float zoomScale) override;
  void myGLViewDelegatePinchEnd(MyGLView *) override;
  void myGLViewDelegatePanSwipe(MyGLView *, int direction) override;
  void myGLViewDelegatePanSwipeEnd(MyGLView *) override;

  // ---- Gestures of the fingers on the pinch-and-slide view over the
  // picture (the mouse and the wheel stay the picture's own)
  void onPSImageViewDidBeginTouch(PinchSlideImageView *) override;
  void onPSImageViewDidEndTouch(PinchSlideImageView *) override;
  void onPSImageViewSingleTap(PinchSlideImageView *) override;
  void onPSImageViewDoubleTap(PinchSlideImageView *) override;
  void onPSImageViewSlideOnDirection(PinchSlideImageView *, int direction, QPointF offset) override;
  bool answersZoomingCenter() const override { return true; }
  void onPSImageViewZoomingCenter(PinchSlideImageView *, bool zoomOut, QPointF centre) override;
  void onPSImageViewZooming(PinchSlideImageView *, bool zoomOut) override;

 protected:
  void viewDidLoad() override;
  void viewWillAppear() override;
  void viewDidAppear() override;
  void viewWillDisappear() override;
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  // The transport's shared forms: play in a direction, step a frame.
  void playWithin(int32_t playType, void (ServerManager::*play)(int32_t));
  void stepWithin(void (ServerManager::*step)(int32_t));
  bool isTablet() const { return kind_ == DeviceKind::Tablet; }
  std::shared_ptr<ServerManager> manager() const;
  void initScrollView();
  void updatePageIndicator();
  void scrollViewWillBeginDragging();
  void scrollViewDidScroll();
  void scrollViewDidEndDecelerating();
  void setScrollEnabled(bool enabled);
  void clearToPlaceholder(SinglePageViewController_1X1 *page);
  void markFrameNew();
  void changePagebyCameraIndex(int32_t channel);
  // Takes the camera's PTZ, audio and talk capabilities as the bridge's
  // lists hold them; true when they differ from those read last.
  bool readCapabilities(ServerManager &mgr, int32_t channel);
  // Asks the recorder for the camera's audio and PTZ data again, on a
  // worker; the buttons follow the answer.
  void refreshCapabilities(int32_t channel);
  void setModeLabel(const QString &text);
  void setBackButton(bool toDigitalPtz);
  void setRightButtons();
  void addLayoutToolbar();
  void addLayoutBtn();
  void changeLayoutTo(const QString &layout);
  BarButtonItem *imageItem(const QString &phoneImage, bool enabled, void (SingleCamViewController::*action)());
  void sendPendingStop();
  // Hands a command to the screen's PTZ worker (made at the first).
  void postPtz(PtzCommandQueue::Command command);
  void pinchPtz(bool zoomingIn);
  // A zoom step of the fingers: the zoom level in the live and playback
  // modes, the lens in PTZ mode.
  void zoomStep(bool zoomOut);
  // A move of the camera (none: an unknown direction, which only hides the arrows).
  void panPtz(const PtzOperation *op);
  void dismissChoices();
  void startLiveStatusWatcher();
  void stopLiveStatusWatcher();
  static void checkLiveViewStatus(Thread &self, WorkerGate::Hold &hold, SingleCamViewController *screen);
  void holdReleased();
  void profileConfirmed(int32_t profile, bool audioPending);
  // Runs fn on the main thread while this screen still exists.
  void postToMain(std::function<void()> fn);
  void cancelProfileTimer();
  void cancelAudioTimer();
  void cancelTalkTimer();
  // A watcher round in digital PTZ mode read the bridge's live audio and
  // talk on `chIndex` against the switches as they were then (`audioAgrees`,
  // `talkAgrees`): agreement ends a wait; live audio not yet taken is asked
  // again, unless the switch has been turned since.
  void liveAudioTalkChecked(int32_t chIndex, bool audioWanted, bool audioAgrees, bool talkWanted, bool talkAgrees);
  // A pending change's one-shot timer, started unless one of its kind runs.
  void startWaitTimer(ServiceTimer *&timer, void (SingleCamViewController::*reset)());
  // A "Warning Message" alert with an OK button; `text` is a key of the
  // localisation table.
  void showWarning(const QString &text);
  QByteArray snapshotJpeg();
  void flash();
  void stepFlash();
  void changeTOPlaybackDefaultMode();
  void changeTOPlaybackMode();
  void refreshPlaybackToolBar();
  static void playbackPreStart(Thread &self, WorkerGate::Hold &hold, SingleCamViewController *screen,
                               const std::shared_ptr<std::atomic<int>> &starts, int start);
  static void playbackStart(WorkerGate::Hold &hold, SingleCamViewController *screen,
                            const std::shared_ptr<ServerManager> &mgr, int32_t k,
                            const std::shared_ptr<std::atomic<int>> &starts, int start);
  // Reopens the window's recording (or seeks to its start) and pauses, with
  // each bridge call made through `outside`; false when `outside` says the
  // screen has gone.
  bool reopenRecord(const std::shared_ptr<ServerManager> &mgr, int32_t k,
                    const std::function<bool(const std::function<void()> &)> &outside);
  void stopPlaybackStart();
  // Switches the camera's playback to `recordfile` within [start, end],
  // going on from the player's time, on the record-file worker.
  void startRecordFileSwitch(int32_t k, int32_t recordfile, const rosdk::ST_Rp_DataTime &start,
                             const rosdk::ST_Rp_DataTime &end);
  // Lets a switch still on its way go (it stops what it reopened unless a
  // new start came), and takes the overlay away.
  void stopRecordFileSwitch();
  void endRecordFileHold();
  // A recorded picture in playback mode: the waiting (its timer and alert)
  // and a hold for a switch or a frame step end.
  void recordedPictureCame();
  void startPlaybackWaitTimer();
  void cancelPlaybackWaitTimer();
  void removeSpeedSlider();
  void showPlaybackSpeedPopover();
  void makePlaybackPopovers();
  // Shows a choice: a popover over the whole screen on the tablet.
  void presentChoice(AlertController *choice);
  void showAlert(int32_t code);
  void chooseRecordFile(int32_t recordfile);
  void startPlaybackStatus();
  void stopPlaybackThreads();
  static void checkPlaybackStatus(Thread &self, WorkerGate::Hold &hold, SingleCamViewController *screen);
  void setPlaybackDelegateToSelf(bool self);

  mutable std::mutex mgrLock_;  // guards serverMgr_ against the watcher
  std::shared_ptr<ServerManager> serverMgr_;
  QPointer<SinglePageViewController_Base> parent_;
  QPointer<Popover> menuPopover_;
  MySingleCamViewControllerDelegate *changeLayoutDelegate_ = nullptr;
  DeviceKind kind_;
  int32_t iNumberOfCamera_ = 0;
  std::atomic<int32_t> iCurrentCamera_{0};

  std::vector<SinglePageViewController_1X1 *> viewControllers_;  // null: not made yet
  SinglePageViewController_1X1 *imageview_ = nullptr;
  PagedScrollView *scrollView_ = nullptr;
  PageControl *pagecontrol_ = nullptr;
  QWidget *mLayoutToolbar_ = nullptr;
  std::vector<QToolButton *> layoutButtons_;
  QLabel *arrowUp_ = nullptr;
  QLabel *arrowDown_ = nullptr;
  QLabel *arrowLeft_ = nullptr;
  QLabel *arrowRight_ = nullptr;

  // Read by the watcher thread too.
  std::atomic<int32_t> eViewModeType_{kNoPicture};
  std::atomic<int32_t> eProfile_{3};
  std::atomic<bool> liveviewaudioenable_{false};
  std::atomic<bool> talkenable_{false};
  std::atomic<bool> isHoldButton_{false};

  int32_t ePreViewModeType_ = kNoPicture;
  int32_t eActionType_ = kNoAction;
  float zoomLevel_ = 1.0f;
  bool ptzCap_ = false;
  bool audioCap_ = false;
  bool talkCap_ = false;
  bool readyToPTZ_ = false;
  bool readyToPreset_ = false;
  QString stopCmd_;
  bool playbackaudioenable_ = false;
  bool bNoChangePage_ = true;
  bool needChangeCams_ = false;
  bool scrollEnabled_ = true;
  bool uiHidden_ = false;
  bool landscape_ = false;

  QPointer<BarButtonItem> playbackButton_;
  QPointer<BarButtonItem> ptzButton_;
  QPointer<BarButtonItem> audioButton_;
  QPointer<BarButtonItem> talkButton_;
  QPointer<BarButtonItem> megapixelButton_;
  QPointer<BarButtonItem> snapshotButton_;
  QPointer<BarButtonItem> presetButton_;
  QPointer<AlertController> presetController_;
  QPointer<AlertController> snapshotController_;
  QWidget *flashView_ = nullptr;
  QGraphicsOpacityEffect *flashEffect_ = nullptr;  // owned by flashView_
  ServiceTimer *flashTimer_ = nullptr;             // owned by flashView_
  int flashStep_ = 0;

  static std::atomic<int> liveStatusWatchers_;

  // Playback. pbMutex_ guards the window, the end time, the speed, the
  // record file, the server type and the player state seen last, which the
  // status thread and the bridge's threads read and write too.
  static std::atomic<int> playbackThreads_;
  PlaybackChoice playbackChoice_;
  mutable std::mutex pbMutex_;
  PlaybackWindow window_;
  QDateTime playbackStartTime_;
  QDateTime playbackEndTime_;
  QDateTime playbackReverseEndTime_;
  rosdk::ST_Rp_DataTime currenttime_{};
  float playbackSpeed_ = 1.0f;
  int32_t playbackRecordFile_ = 0;
  int32_t serverType_ = 0;
  int32_t playbackstate_ = 0;
  std::atomic<int32_t> ePlayType_{kPaused};
  int32_t ePrePlayType_ = kPaused;
  std::atomic<bool> isDualRecording_{false};
  mutable std::mutex m_errorCondition;  // serialises the error path
  bool isPlaybackError_ = false;
  std::atomic<bool> isPlaybackDelegate_{false};
  ServiceTimer *playbackWaitTimer_ = nullptr;
  QPointer<AlertController> playbackWaitAlert_;
  QPointer<AlertController> playbackErrorAlert_;
  QPointer<AlertController> dualRecordController_;
  Slider *speedSlider_ = nullptr;
  QLabel *speedImageView_ = nullptr;
  QPointer<BarButtonItem> speedButton_;
  QPointer<BarButtonItem> dualRecordButton_;
  QPointer<BarButtonItem> playPauseButton_;
  QPointer<BarButtonItem> playbackMenuButton_;
  QPointer<Popover> pPlaybackPopover_;
  QPointer<Popover> pPlaybackMenuPopover_;
  QPointer<Popover> pPlaybackSpeedPopover_;
  QPointer<PlaybackViewController> pPlaybackController_;
  QPointer<PlaybackMenuViewController> pPbMenuController_;
  QPointer<Picker> speedPicker_;
  QPointer<BarButtonItem> previousFrameButton_;
  QPointer<BarButtonItem> nextFrameButton_;
  std::shared_ptr<Thread> playbackStartThread_;
  std::shared_ptr<WorkerGate> playbackStartGate_;
  // Counts the starts: a start that ends after the screen let it go stops
  // what it started only when no later start came meanwhile.
  std::shared_ptr<std::atomic<int>> playbackStarts_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<Thread> m_checkPlaybackStatusThread;
  std::shared_ptr<WorkerGate> playbackStatusGate_;
  // The record-file switch reopens the recording at the recorder: it runs on
  // a worker of its own while the overlay holds the screen.
  std::shared_ptr<Thread> recordFileThread_;
  std::shared_ptr<WorkerGate> recordFileGate_;
  HoldOverlay *hold_ = nullptr;
  // Counts the switches: the overlay ends for the last one only.
  std::shared_ptr<std::atomic<int>> recordFileSwitches_ = std::make_shared<std::atomic<int>>(0);
  bool recordFileHeld_ = false;
  // A picture came while the switch was still asked.
  bool pictureWhileSwitching_ = false;
  ServiceTimer *hideUITimer_ = nullptr;
  ServiceTimer *profileWaitTimer_ = nullptr;
  ServiceTimer *audioWaitTimer_ = nullptr;
  ServiceTimer *talkWaitTimer_ = nullptr;
  struct Capabilities {
    bool ptz = false, audio = false, talk = false;
  };
  Capabilities listedCaps_;  // as the lists said last
  std::shared_ptr<Thread> capabilitiesThread_;
  std::shared_ptr<WorkerGate> capabilitiesGate_;
  std::shared_ptr<Thread> m_checkLiveViewStatusThread;
  std::shared_ptr<WorkerGate> liveStatusGate_;
  // Calls posted from the watcher check it on the main thread.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  // Talk is switched at the bridge on a worker: the recorder's TALK request
  // may take its full time-out. Switches are made in order, the last one
  // asked for winning over those not yet begun; the worker goes on when the
  // screen has gone, so that talk switched off on the way out is switched
  // off, and only its report back to the screen is dropped.
  struct TalkRequest {
    std::shared_ptr<ServerManager> manager;
    int32_t channel = 0;
    bool on = false;
    uint64_t epoch = 0;  // the bridge's talk epoch when the user asked
  };
  void switchTalk(int32_t chIndex, bool on);
  // As the screen goes: a switch still being made finishes on its own, and
  // its worker is joined off the main thread.
  void letGoOfTalkSwitch();
  std::unique_ptr<RequestLine<TalkRequest>> talkSwitch_;

  // PTZ moves, stops and presets go to the recorder on a worker, in order;
  // those still waiting as the screen goes are sent after it.
  std::unique_ptr<PtzSender> ptzSender_;
};

}  // namespace sb
