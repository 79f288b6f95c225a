// The event playback screen's controls: the two tool bars, play, pause and
// frame steps, the speed slider (a picker in a popover on the tablet), the
// record-file chooser, the gestures on
// the video view and the hide timer of the bars.
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "Classes/Bridge/ServerManager.h"
#include "Classes/Platform/DeviceProfile.h"
#include "Classes/Platform/TimerService.h"
#include "Classes/Screens/Live/ControlImages.h"
#include "Classes/Screens/Camera/PlaybackSpeedViewController.h"
#include "Classes/Screens/Events/EventViewController.h"
#include "Classes/Screens/Views/MyGLView.h"
#include "Classes/UIKit/ActivityIndicator.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Picker.h"
#include "Classes/UIKit/Popover.h"
#include "Classes/UIKit/Slider.h"

namespace sb {

namespace {

// Wraps a named control picture in a QIcon. An icon without a picture is null, and refreshToolBar
// then lets the tool button show its text.
QIcon picture(const char *name) { return QIcon(ControlImages::picture(QString::fromLatin1(name))); }

// Speeds are matched by exact float equality, which works because playbackSpeed_ is set here from
// kSpeedValues itself and not from a calculation. The names stand in the order of that table, and
// an unlisted speed falls back to index 2, the 1x picture.
const char *speedPictureOf(float speed) {
  static const char *const kNames[5] = {"speed_quarter_32x32_nor.png", "speed_half_32x32_nor.png",
                                        "speed_1x_32x32_nor.png", "speed_2x_32x32_nor.png", "speed_4x_32x32_nor.png"};
  for (int i = 0; i < 5; ++i)
    if (EventViewController::kSpeedValues[i] == speed) return kNames[i];
  return kNames[2];
}

// The playback tool bar's button showing `item`.
QWidget *toolButtonOf(QWidget *bar, BarButtonItem *item) {
  if (!bar) return nullptr;
  // The tool button has no pointer back to its item, so the match is by accessible name, which
  // refreshToolBar copies from the item's text. A null result leaves the caller to find another
  // anchor.
  for (QToolButton *button : bar->findChildren<QToolButton *>())
    if (button->accessibleName() == item->text()) return button;
  return nullptr;
}

// The row, 0 to 4, also indexes kSpeedLabels and gives the picker's selection and the slider's
// position. An unlisted speed gives row 2.
int rowOfSpeed(float speed) {
  for (int i = 0; i < 5; ++i)
    if (EventViewController::kSpeedValues[i] == speed) return i;
  return 2;
}

}  // namespace

void EventViewController::refreshSecondToolBar() {
  // The enabled states are read off the old buttons before new ones replace them, so a rebuild
  // keeps them. On the first build there are no old buttons and both states are false.
  const bool eventListEnabled = EventListButton_ && EventListButton_->isEnabled();
  const bool liveEnabled = LiveViewButton_ && LiveViewButton_->isEnabled();
  QList<BarButtonItem *> items;
  items << BarButtonItem::space(BarButtonItem::Kind::FlexibleSpace, 0, this);
  if (variant_.ownsSession) {
    // The unread count becomes part of the button's text, so a new count needs another run of this
    // method. Without a counter route it shows 0.
    const int32_t unread = routes_.unreadEventCount ? routes_.unreadEventCount() : 0;
    EventListButton_ = new BarButtonItem(tr("Show Events (%1)").arg(unread), this);
    connect(EventListButton_, &BarButtonItem::triggered, this, [this] { pressEventListButton(); });
    EventListButton_->setEnabled(eventListEnabled);
    items << EventListButton_ << BarButtonItem::space(BarButtonItem::Kind::FlexibleSpace, 0, this);
  }
  LiveViewButton_ = new BarButtonItem(tr("Go Live"), this);
  connect(LiveViewButton_, &BarButtonItem::triggered, this, [this] { pressLiveViewButton(); });
  // From live view the session stays logged in: "Go Live" is a way out
  // whether the event's recording was found or not, as Back is.
  LiveViewButton_->setEnabled(liveEnabled || !variant_.ownsSession);
  items << LiveViewButton_ << BarButtonItem::space(BarButtonItem::Kind::FlexibleSpace, 0, this);
  setToolbarItems(items);
}

void EventViewController::refreshToolBar() {
  if (!mPlaybackToolbar_) return;
  const int32_t mode = eEvType_;
  // Other modes leave the bar as it was. Mode 1 is playback; in mode 0 the same buttons are built,
  // but disabled and with the speed shown as 1x.
  if (mode != 0 && mode != 1) return;
  const bool playback = mode == 1;
  const int32_t type = serverMgr_ ? serverMgr_->getServerTypeByChIndex(CameraIndex_) : 0;
  // In playback the second file counts for servers of type 1 alone: with playbackRecordFile_ at 1
  // and type 0, the button still shows file 1. In mode 0 the type plays no part.
  const bool secondFile = playbackRecordFile_ != 0 && (!playback || type == 1);

  auto *previous = new BarButtonItem(picture("Previous_Frame_32x32_nor.png"), tr("Previous Frame"), this);
  connect(previous, &BarButtonItem::triggered, this, [this] { pbControlPreviousFrame(); });
  const bool playing = playback && ePlayType_ == 1;
  auto *play = new BarButtonItem(picture(playing ? "pause_Playback_32x32_nor.png" : "play_Playback_32x32_nor.png"),
                                 playing ? tr("Pause") : tr("Play"), this);
  // The handler keeps the value of playing from when the button was made, so a change of
  // ePlayType_ must be followed by refreshToolBar, or the next press would repeat the old action.
  connect(play, &BarButtonItem::triggered, this, [this, playing] { playing ? pbControlPause() : pbControlPlay(); });
  auto *next = new BarButtonItem(picture("Next_Frame_32x32_nor.png"), tr("Next Frame"), this);
  connect(next, &BarButtonItem::triggered, this, [this] { pbControlNextFrame(); });
  speedButton_ = new BarButtonItem(picture(speedPictureOf(playback ? playbackSpeed_.load() : 1.0f)),
                                   tr(kSpeedLabels[rowOfSpeed(playback ? playbackSpeed_.load() : 1.0f)]), this);
  connect(speedButton_, &BarButtonItem::triggered, this, [this] { playbackSpeedPressed(); });
  dualRecButton_ =
      new BarButtonItem(picture(secondFile ? "dual_record_2_32x32_nor.png" : "dual_record_1_32x32_nor.png"),
                        secondFile ? tr("Record File 2") : tr("Record File 1"), this);
  connect(dualRecButton_, &BarButtonItem::triggered, this, [this] { playbackDualRecordPressed(); });

  const bool enabled = playback && !isHoldButton_;
  for (BarButtonItem *item : {previous, play, next, speedButton_}) item->setEnabled(enabled);
  dualRecButton_->setEnabled(enabled && type == 1 && isDualRecording_);

  // Deletion is deferred because this rebuild can run inside the triggered signal of one of these
  // very items, as when Pause calls pbControlPause.
  for (BarButtonItem *old : playbackButtons_) old->deleteLater();
  playbackButtons_ = {previous, play, next, speedButton_, dualRecButton_};

  QLayout *layout = mPlaybackToolbar_->layout();
  // takeAt hands over the layout item without deleting it or its widget, so both are deleted here.
  // For a stretch, widget() is null and that delete does nothing.
  while (QLayoutItem *item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  auto *row = static_cast<QHBoxLayout *>(layout);
  row->addStretch();
  for (BarButtonItem *item : playbackButtons_) {
    auto *button = new QToolButton(mPlaybackToolbar_);
    button->setIcon(item->icon());
    button->setText(item->text());
    button->setAccessibleName(item->text());
    button->setToolButtonStyle(item->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    button->setEnabled(item->isEnabled());
    // A click is passed to the item's trigger, so the handlers connected above serve the tool
    // button too.
    connect(button, &QToolButton::clicked, item, &BarButtonItem::trigger);
    row->addWidget(button);
    row->addStretch();
  }
  if (!variant_.ownsSession) refreshSecondToolBar();
}

void EventViewController::pbControlPlay() {
  // Play is set first and taken back if the current position lies outside the event's window for
  // this record file. Then ePlayType_ returns to 0, the session is paused and the bar goes on
  // showing Play.
  ePlayType_ = 1;
  const int32_t channel = CameraIndex_;
  const rosdk::ST_Rp_DataTime T = serverMgr_->playbackGetTime(channel);
  if (window().contains(serverMgr_->getServerTypeByChIndex(channel), playbackRecordFile_, T)) {
    serverMgr_->playbackPlay(channel);
  } else {
    ePlayType_ = 0;
    serverMgr_->playbackPause(channel);
  }
  refreshToolBar();
  takeOffSpeedSlider();
}

void EventViewController::pbControlPause() {
  ePlayType_ = 0;
  serverMgr_->playbackPause(CameraIndex_);
  refreshToolBar();
  takeOffSpeedSlider();
}

void EventViewController::pbControlPreviousFrame() { stepFrame(&ServerManager::playbackPreviousFrame); }

void EventViewController::pbControlNextFrame() { stepFrame(&ServerManager::playbackNextFrame); }

// One frame step, paused first, and only inside the event's window.
void EventViewController::stepFrame(void (ServerManager::*step)(int32_t)) {
  if (variant_.ownsSession) resetHideTimer();
  const int32_t channel = CameraIndex_;
  // Stepping again while already paused sends no second pause.
  if (ePlayType_ != 0) {
    ePlayType_ = 0;
    serverMgr_->playbackPause(channel);
  }
  const rosdk::ST_Rp_DataTime T = serverMgr_->playbackGetTime(channel);
  // Outside the window no step is sent, but the bar is still rebuilt to show the paused state. The
  // call goes through get() because a shared pointer has no ->* operator.
  if (window().contains(serverMgr_->getServerTypeByChIndex(channel), playbackRecordFile_, T))
    (serverMgr_.get()->*step)(channel);
  refreshToolBar();
  takeOffSpeedSlider();
}

void EventViewController::pbControlSeek(rosdk::ST_Rp_DataTime t) { serverMgr_->playbackSeek(CameraIndex_, t); }

void EventViewController::serverManagerDidPbNextPreviosFrameSuccess(ServerManager &) {
  // Widgets may be touched on the main thread alone, so the work goes through onMain. Lifting the
  // hold stops the indicator and enables the buttons again.
  onMain([this] { playbackHoldScreen(false); });
}

void EventViewController::playbackHoldScreen(bool hold) {
  // The flag must be set before the refresh that reads it. While it is true, refreshToolBar builds
  // the playback buttons disabled, so no further command can be pressed from the bar.
  isHoldButton_ = hold;
  if (hold)
    mIndicator_->startAnimating();
  else
    mIndicator_->stopAnimating();
  refreshToolBar();
}

// ---------------------------------------------------------------- speed

void EventViewController::takeOffSpeedSlider() {
  // The slider and its picture label are created together in playbackSpeedPressed, so testing the
  // slider covers both. Before the first press on a phone there is nothing to hide.
  if (speedSlider_ && speedSlider_->isVisible()) {
    speedSlider_->hide();
    speedImageView_->hide();
  }
}

void EventViewController::playbackSpeedPressed() {
  // Opening the chooser pauses playback, and changePlaybackSpeed does not resume it. The refresh
  // comes before the popover because it replaces speedButton_ and its tool button, which
  // showSpeedPopover looks up as its anchor.
  ePlayType_ = 0;
  serverMgr_->playbackPause(CameraIndex_);
  refreshToolBar();
  if (DeviceProfile::instance()->isTablet()) {
    showSpeedPopover();
    return;
  }
  // Built on the first press and reused later, so the signals are connected once.
  if (!speedSlider_) {
    speedSlider_ = new Slider(this);
    speedSlider_->hide();
    speedImageView_ = new QLabel(this);
    speedImageView_->hide();
    connect(speedSlider_, &QSlider::valueChanged, this,
            [this] { sliderValueChanged(float(speedSlider_->fraction())); });
    connect(speedSlider_, &QSlider::sliderReleased, this, [this] { sliderTouchEnded(); });
  }
  if (speedSlider_->isVisible()) {
    takeOffSpeedSlider();
    return;
  }
  const int row = rowOfSpeed(playbackSpeed_);
  {
    // Without the blocker, placing the handle would fire valueChanged and run sliderValueChanged
    // as if the user had dragged it. The five rows are spread over 0 to 1, so row 3 sits at 0.75.
    const QSignalBlocker blocker(speedSlider_);
    speedSlider_->setFraction(row / 4.0);
  }
  speedImageView_->setPixmap(picture(speedPictureOf(playbackSpeed_)).pixmap(32, 32));
  const int W = width(), H = height();
  // Both are placed from the bottom right corner: on an 800 by 480 screen the slider starts at x
  // 590, y 350 and the picture at x 550. The positions are worked out on showing, so
  // closeChoosersOnRotation hides both when the orientation flips.
  speedSlider_->setGeometry(W - 210, H - 130, 200, 32);
  speedImageView_->setGeometry(W - 250, H - 130, 32, 32);
  speedSlider_->show();
  speedImageView_->show();
  speedSlider_->raise();
  speedImageView_->raise();
}

void EventViewController::sliderValueChanged(float value) {
  // During a drag the field, the picture and the bar follow the handle, but the session gets the
  // speed on release, through sliderTouchEnded. A drag thus does not send a command for each
  // movement.
  const int row = speedRowForSliderValue(value);
  playbackSpeed_ = kSpeedValues[row];
  if (speedImageView_) speedImageView_->setPixmap(picture(speedPictureOf(playbackSpeed_)).pixmap(32, 32));
  refreshToolBar();
}

void EventViewController::sliderTouchEnded() {
  if (speedSlider_) {
    // The handle may be let go between two rows, so it snaps to the chosen one, for row 1 to 0.25.
    // Signals are blocked because the speed is already set.
    const QSignalBlocker blocker(speedSlider_);
    speedSlider_->setFraction(rowOfSpeed(playbackSpeed_) / 4.0);
  }
  changePlaybackSpeed();
}

void EventViewController::changePlaybackSpeed() {
  // Both choosers end here. A picker row from 0 to 4 overrides playbackSpeed_; without a picker,
  // the value set by sliderValueChanged stands, and a row out of range keeps the present speed.
  if (speedPicker_ && speedPicker_->selectedRow() >= 0 && speedPicker_->selectedRow() < 5)
    playbackSpeed_ = kSpeedValues[speedPicker_->selectedRow()];
  serverMgr_->playbackSetSpeed(CameraIndex_, playbackSpeed_);
  dismissPlaybackPopover();
  refreshToolBar();
}

Popover *EventViewController::playbackSpeedPopover() const { return pPlaybackSpeedPopover_; }

Picker *EventViewController::speedPicker() const { return speedPicker_; }

AlertController *EventViewController::dualRecordController() const { return dualRecordController_; }

void EventViewController::dismissPlaybackPopover() {
  if (pPlaybackSpeedPopover_) pPlaybackSpeedPopover_->dismiss();
  pPlaybackSpeedPopover_ = nullptr;
}

void EventViewController::showSpeedPopover() {
  // A second press while the popover is open closes it instead of presenting another.
  if (pPlaybackSpeedPopover_ && pPlaybackSpeedPopover_->isVisible()) {
    dismissPlaybackPopover();
    return;
  }
  QStringList labels;
  for (const char *label : kSpeedLabels) labels << tr(label);
  // The chooser's callback could run after this screen is gone; the QPointer is null by then and
  // the call is skipped.
  QPointer<EventViewController> self(this);
  auto *chooser = new PlaybackSpeedViewController(labels, rowOfSpeed(playbackSpeed_), [self] {
    if (self) self->changePlaybackSpeed();
  });
  speedPicker_ = chooser->speedPicker();
  NavigationController *navigation = navigationController();
  QWidget *anchor = speedButton_ ? toolButtonOf(mPlaybackToolbar_, speedButton_) : nullptr;
  pPlaybackSpeedPopover_ =
      Popover::present(chooser, anchor ? anchor : static_cast<QWidget *>(this), navigation, Popover::Mode::Popup,
                       QSize(PlaybackSpeedViewController::kWidth, PlaybackSpeedViewController::kHeight));
}

void EventViewController::closeChoosersOnRotation(QSize oldSize) {
  // Only a flip between landscape and portrait counts. From 800x480 to 480x800 the choosers close;
  // from 800x480 to 820x480 they stay. An invalid old size, as in a widget's first resize, gives
  // nothing to compare.
  if (!oldSize.isValid() || (oldSize.width() > oldSize.height()) == (width() > height())) return;
  dismissPlaybackPopover();
  takeOffSpeedSlider();
  if (dualRecordController_) dualRecordController_->dismiss();
  dualRecordController_ = nullptr;
}

// ---------------------------------------------------------------- record files

void EventViewController::playbackDualRecordPressed() {
  // Saved before pbControlPause, which sets ePlayType_ to 0; resume needs to know whether the
  // recording was playing.
  ePrePlayType_ = ePlayType_;
  pbControlPause();
  takeOffSpeedSlider();
  const int32_t channel = CameraIndex_;
  // Read after the pause, so both files are checked for the position the viewer stopped at. A file
  // that fails the check gets its row disabled below.
  const rosdk::ST_Rp_DataTime T = serverMgr_->playbackGetTime(channel);
  const bool available[2] = {serverMgr_->checkPlaybackLogTime(channel, 0, &T),
                             serverMgr_->checkPlaybackLogTime(channel, 1, &T)};
  auto *chooser = new AlertController(tr("Select Record File"), QString(), AlertController::Style::ActionSheet);
  QPointer<EventViewController> self(this);
  // A recording that was already paused when the chooser opened stays paused.
  auto resume = [self] {
    if (self && self->ePrePlayType_ == 1) self->pbControlPlay();
  };
  // The tablet's popover: a click outside is this cancel.
  if (DeviceProfile::instance()->isTablet())
    chooser->addAction(tr("DefaultCancel"), AlertController::ActionStyle::Cancel, resume);
  chooser->addAction(tr("Cancel"), AlertController::ActionStyle::Destructive, [self, resume] {
    resume();
    if (self) self->UnsupportedFormatButton();
  });
  for (int32_t file = 0; file < 2; ++file) {
    const int index = chooser->addAction(file == 0 ? tr("Record File 1") : tr("Record File 2"),
                                         AlertController::ActionStyle::Default, [self, resume, file] {
                                           if (!self) return;
                                           // A different file is stored first, because window
                                           // checks and the bar's picture read
                                           // playbackRecordFile_, and is then opened. The same
                                           // file needs no reopening, so playback just goes on if
                                           // it was running.
                                           if (self->playbackRecordFile_ != file) {
                                             self->playbackRecordFile_ = file;
                                             self->pbControlChangeDualRecord(file);
                                           } else {
                                             resume();
                                             self->UnsupportedFormatButton();
                                           }
                                         });
    chooser->setActionEnabled(index, available[file]);
  }
  dualRecordController_ = chooser;
  // Dropped whatever ends it.
  connect(chooser, &AlertController::finished, this, [this] { dualRecordController_ = nullptr; });
  if (DeviceProfile::instance()->isTablet())
    chooser->showAsPopover(this);
  else
    chooser->show(this);
}

void EventViewController::pbControlChangeDualRecord(int32_t file) {
  // The same hold as playbackHoldScreen(true), with the error flag cleared for the new file.
  isHoldButton_ = true;
  isPlaybackError_ = false;
  mIndicator_->startAnimating();
  refreshToolBar();
  // The switch reopens the recording at the recorder: off the main thread.
  const int32_t channel = CameraIndex_;
  const EventPlaybackWindow w = window();
  // The work gets its own copies of channel and window, which may change on the screen meanwhile,
  // and the shared pointer keeps the session alive until the switch is done.
  std::shared_ptr<ServerManager> session = serverMgr_;
  runHeld([session, channel, file, w]() -> std::function<void()> {
    // The position is read before the switch and handed to it along with the new file's limits.
    // File numbers start at 0, so file 1 takes rec2Start and rec2End.
    const rosdk::ST_Rp_DataTime T = session->playbackGetTime(channel);
    session->playbackChangeRecordFile(channel, file, file == 1 ? w.rec2Start : w.rec1Start,
                                      file == 1 ? w.rec2End : w.rec1End, T);
    return nullptr;
  });
}

// ---------------------------------------------------------------- gestures and bars

void EventViewController::myGLViewDelegateSingleTap(MyGLView *) {
  // A tap shows the bars and restarts their time; it does not toggle them.
  hideUIWithValue(false);
  resetHideTimer();
}

void EventViewController::myGLViewDelegateDoubleTap(MyGLView *) {
  if (eEvType_ == 1) {
    zoom_.zoomLevel = 1.0f;
    isUpdateImg_ = true;
  }
  resetHideTimer();
}

void EventViewController::myGLViewDelegatePinch(MyGLView *view, bool, float zoomScale) {
  // Zoom does not go below full size: a scale of 0.6 is kept as 1.0, and 2.5 as 2.5. Panning is
  // switched on above 1.0, when the picture is larger than the view.
  zoom_.zoomLevel = zoomScale > 1.0f ? zoomScale : 1.0f;
  if (eEvType_ == 1) {
    if (zoomScale > 1.0f)
      view->enablePanSwipe();
    else
      view->disablePanSwipe();
    isUpdateImg_ = true;
  }
  resetHideTimer();
}

void EventViewController::myGLViewDelegatePanSwipeEnd(MyGLView *) {
  if (eEvType_ == 1) isUpdateImg_ = true;
  resetHideTimer();
}

// The pinch-and-slide reports only keep the zoom fields, and only while a
// recording plays; single taps and touch begin and end change nothing.
void EventViewController::onPSImageViewZoomingCenter(PinchSlideImageView *, bool zoomOut, QPointF centre) {
  if (eEvType_ == 1) PictureZoomSteps::zoomAt(zoom_, zoomOut, centre);
}

void EventViewController::onPSImageViewZooming(PinchSlideImageView *, bool zoomOut) {
  if (eEvType_ == 1) PictureZoomSteps::zoom(zoom_, zoomOut);
}

void EventViewController::onPSImageViewSlideOnDirection(PinchSlideImageView *, int, QPointF offset) {
  // The slide is worked out against the picture's size, so without a picture it is ignored.
  if (eEvType_ == 1 && mImage_) PictureZoomSteps::slide(zoom_, offset, QSizeF(mImage_->size()));
}

void EventViewController::onPSImageViewDoubleTap(PinchSlideImageView *) {
  if (eEvType_ == 1) PictureZoomSteps::reset(zoom_);
}

void EventViewController::resetHideTimer() {
  // Stopping first makes each gesture start the full kHideUIMs again.
  stopHideTimer();
  if (hideUITimer_) hideUITimer_->start(kHideUIMs, true);
}

void EventViewController::stopHideTimer() {
  if (hideUITimer_) hideUITimer_->stop();
}

void EventViewController::hideUIWithValue(bool hide) {
  NavigationController *nav = navigationController();
  // The navigation bar and toolbar belong to the navigation controller and are shared with its
  // other screens, so a screen that is not on top must leave them alone.
  if (nav && nav->topScreen() != this) return;
  barsHidden_ = hide;
  if (nav) {
    nav->setNavigationBarHidden(hide);
    nav->setToolbarHidden(hide);
  }
  if (mLabel_) mLabel_->setVisible(!hide);
  if (mPlaybackToolbar_) mPlaybackToolbar_->setVisible(!hide);
}

}  // namespace sb
