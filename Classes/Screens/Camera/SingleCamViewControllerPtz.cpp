// Physical PTZ on the single-camera screen: the gestures on the picture
// move the camera by operation name, and every move ends with its stop.
// Each command is a round trip to the recorder: they go on the screen's PTZ
// worker (PtzSender), never on the main thread.
#include <algorithm>
#include <utility>

#include "Classes/Bridge/ServerManager.h"
#include "Classes/Screens/Camera/PtzOperations.h"
#include "Classes/Screens/Camera/PtzSender.h"
#include "Classes/Screens/Camera/SingleCamViewController.h"
#include "Classes/Screens/Camera/SinglePageViewController_1X1.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Live/PagedScrollView.h"
#include "Classes/Screens/Live/SinglePageViewController_Base.h"
#include "Classes/Screens/Views/MyGLView.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"

namespace sb {

// Turns gestures on the picture into camera moves while the view mode is kPhysicalPtz, and into
// zoom level changes in the digital and playback modes. ptzPressed enters the mode and asks for
// the camera's presets. A pan or pinch then stores the stop of its move in stopCmd_ and sends the
// move, and the end of the gesture sends that stop through sendPendingStop. Moves, stops, home and
// presets all pass through postPtz to ptzSender_, which the first command creates.
void SingleCamViewController::ptzPressed() {
  // Cleared before changeTOPhyPTZ, whose refreshToolBar takes the Preset button's enabled state
  // from this flag.
  readyToPreset_ = false;
  changeTOPhyPTZ();
  const int32_t k = getCurrentChIndex();
  if (auto mgr = manager()) {
    // The delegate is registered before the request, so this screen is in place when the answer
    // comes to controlHelperDidGetPresetOnCamera.
    mgr->setPresetDelegateByChIndex(k, this);
    mgr->getPresetByChIndex(k);
  }
  // The disabling runs in a later turn of the event loop, when a toolbar refresh may have replaced
  // the button, hence the guarded pointer.
  QPointer<BarButtonItem> preset = presetButton_;
  QMetaObject::invokeMethod(
      this,
      [preset] {
        if (preset) preset->setEnabled(false);
      },
      Qt::QueuedConnection);
}

// Paging and picture zoom are locked and pan swipes enabled, so that a finger moving over the
// picture steers the camera instead of turning the page.
void SingleCamViewController::changeTOPhyPTZ() {
  setScrollEnabled(false);
  pagecontrol_->hide();
  if (imageview_) {
    imageview_->image()->enablePanSwipe();
    imageview_->image()->lockZoom();
  }
  setBackButton(true);
  setModeLabel(QStringLiteral("PTZ Mode"));
  // Set before refreshToolBar, which chooses the set of buttons by view mode.
  eViewModeType_ = kPhysicalPtz;
  eActionType_ = kNoAction;
  refreshToolBar();
  hideArrow(false);
}

// Without readyToPTZ_ and ptzCap_ the operation is dropped silently. The -1 fills the preset
// number, which is read only for commands of kind Preset.
void SingleCamViewController::sendPTZWithOp(const QString &op) {
  if (!readyToPTZ_ || !ptzCap_) return;
  postPtz({PtzCommandQueue::kindOf(op), getCurrentChIndex(), op, -1});
}

void SingleCamViewController::postPtz(PtzCommandQueue::Command command) {
  // Nothing more goes out once the session is left.
  std::shared_ptr<ServerManager> mgr = manager();
  if (!mgr) return;
  // The lambda holds its own shared_ptr, so the manager lives as long as the sender may still run
  // commands. It captures no screen pointer, because it runs on the worker.
  if (!ptzSender_)
    ptzSender_ = std::make_unique<PtzSender>([mgr](const PtzCommandQueue::Command &c) {
      if (c.kind == PtzCommandQueue::Kind::Preset)
        mgr->gotoPTZPresetByChIndex(c.channel, c.preset);
      else
        mgr->setPTZByChIndex(c.channel, c.op);
    });
  ptzSender_->post(std::move(command));
}

bool SingleCamViewController::isSendingPtz() const { return ptzSender_ && ptzSender_->isBusy(); }

void SingleCamViewController::sendPendingStop() {
  if (stopCmd_.isEmpty()) return;
  // Copied and cleared before sending, so a second end of the same gesture finds stopCmd_ empty
  // and sends no second stop.
  const QString stop = stopCmd_;
  stopCmd_.clear();
  sendPTZWithOp(stop);
}

// A direction without an operation arrives as null: nothing is sent and a stop already kept stays
// pending. Unlike pinchPtz, each call with an operation sends its move again.
void SingleCamViewController::panPtz(const PtzOperation *op) {
  if (op) {
    stopCmd_ = QString::fromLatin1(op->stop);
    sendPTZWithOp(QString::fromLatin1(op->move));
  }
  hideArrow(true);
}

// A pinch reports many times while the fingers move. The move goes out only if its stop is not the
// pending one, so repeated reports in one direction send it once.
void SingleCamViewController::pinchPtz(bool zoomingIn) {
  const PtzOperation &op = PtzOperations::forZoom(zoomingIn);
  const QString stop = QString::fromLatin1(op.stop);
  // A new move replaces the one in progress on the camera; the stop kept is
  // the last move's.
  if (stopCmd_ != stop) {
    stopCmd_ = stop;
    sendPTZWithOp(QString::fromLatin1(op.move));
  }
  hideArrow(true);
}

// An answer that comes after physical PTZ was left is ignored. The flag is kept besides enabling
// the button, so a toolbar rebuilt later enables its new button too.
void SingleCamViewController::controlHelperDidGetPresetOnCamera(ControlHelper &, int32_t) {
  if (eViewModeType() != kPhysicalPtz) return;
  readyToPreset_ = true;
  if (presetButton_) presetButton_->setEnabled(true);
}

void SingleCamViewController::presetPressed() {
  stopHideTimer();
  hideUIWithValue(false);
  auto mgr = manager();
  if (mgr && mgr->isGetPresetByChIndex(getCurrentChIndex())) showPreset();
}

void SingleCamViewController::showPreset() {
  auto mgr = manager();
  if (!mgr) return;
  eActionType_ = kPresetAction;
  const QStringList names = mgr->getPresetNameArrayByChIndex(getCurrentChIndex());
  auto *choice = new AlertController(QStringLiteral("Preset"), QString(), AlertController::Style::ActionSheet);
  QPointer<SingleCamViewController> self = this;
  // Every choice ends here. The screen may be gone by then, so self is tested first, and the hide
  // timer stopped by presetPressed restarts only if physical PTZ is still on.
  const auto finish = [self] {
    if (!self) return;
    if (self->eViewModeType() == kPhysicalPtz) self->resetHideTimer();
    self->presetController_ = nullptr;
    self->eActionType_ = kNoAction;
  };
  if (isTablet()) choice->addAction(QStringLiteral("DefaultCancel"), AlertController::ActionStyle::Cancel, finish);
  choice->addAction(QStringLiteral("Cancel"), AlertController::ActionStyle::Destructive, finish);
  // Each button moves to its own position in the list, also when two
  // presets share a name.
  for (int i = 0; i < names.size(); ++i)
    choice->addAction(names.at(i), AlertController::ActionStyle::Default, [self, i, finish] {
      // The position counts from zero: the third name in the list posts preset 2.
      if (self) self->sendPresetAtNO(i);
      finish();
    });
  presetController_ = choice;
  presentChoice(choice);
}

// Goes straight to postPtz, without the readyToPTZ_ and ptzCap_ test of sendPTZWithOp. The
// operation stays empty, since a Preset command is carried out by its number alone.
void SingleCamViewController::sendPresetAtNO(int32_t preset) {
  postPtz({PtzCommandQueue::Kind::Preset, getCurrentChIndex(), QString(), preset});
}

void SingleCamViewController::presentChoice(AlertController *choice) {
  if (isTablet())
    choice->showAsPopover(this);
  else
    choice->show(this);
}

// Clearing each pointer after its dismissal lets this be called again, or with no sheet open, with
// no effect beyond resetting the action.
void SingleCamViewController::dismissChoices() {
  if (presetController_) presetController_->dismiss();
  presetController_ = nullptr;
  if (snapshotController_) snapshotController_->dismiss();
  snapshotController_ = nullptr;
  if (dualRecordController_) dualRecordController_->dismiss();
  dualRecordController_ = nullptr;
  eActionType_ = kNoAction;
}

// ---- Gestures of the picture

void SingleCamViewController::myGLViewDelegateSingleTap(MyGLView *) {
  hideUIWithValue(false);
  resetHideTimer();
}

void SingleCamViewController::myGLViewDelegateDoubleTap(MyGLView *) {
  const int32_t mode = eViewModeType();
  if (mode == kDigitalPtz || mode == kPlayback) {
    zoomLevel_ = 1.0f;
    if (mode == kDigitalPtz) {
      setScrollEnabled(true);
      // The page dots come back only if the controls are not hidden at the moment.
      pagecontrol_->setVisible(!uiHidden_);
    }
    markFrameNew();
  } else if (mode == kPhysicalPtz) {
    // Home is sent without touching stopCmd_, so no stop follows it.
    sendPTZWithOp(QString::fromLatin1(PtzOperations::kHome));
  }
  resetHideTimer();
}

void SingleCamViewController::myGLViewDelegatePinch(MyGLView *view, bool zooming, float zoomScale) {
  const int32_t mode = eViewModeType();
  if (mode == kPhysicalPtz) {
    pinchPtz(zooming);
    return;
  }
  if (mode != kDigitalPtz && mode != kPlayback) return;
  // Scales up to 1.0 count as not zoomed: 0.8 is stored as 1.0 and gives paging back, while 2.5 is
  // kept and leaves the swipe to the picture.
  const bool zoomed = zoomScale > 1.0f;
  zoomLevel_ = zoomed ? zoomScale : 1.0f;
  if (view) {
    if (zoomed)
      view->enablePanSwipe();
    else
      view->disablePanSwipe();
  }
  if (mode == kDigitalPtz) {
    setScrollEnabled(!zoomed);
    pagecontrol_->setVisible(!zoomed && !uiHidden_);
  }
  markFrameNew();
}

void SingleCamViewController::myGLViewDelegatePinchEnd(MyGLView *) {
  if (eViewModeType() == kPhysicalPtz) {
    sendPendingStop();
    hideArrow(false);
  }
  resetHideTimer();
}

void SingleCamViewController::myGLViewDelegatePanSwipe(MyGLView *, int direction) {
  if (eViewModeType() == kPhysicalPtz) panPtz(PtzOperations::forDirection(direction));
}

void SingleCamViewController::myGLViewDelegatePanSwipeEnd(MyGLView *) {
  const int32_t mode = eViewModeType();
  if (mode == kPhysicalPtz) {
    sendPendingStop();
    hideArrow(false);
  } else if (mode == kDigitalPtz || mode == kPlayback) {
    markFrameNew();
  }
  resetHideTimer();
}

// ---- Gestures of the fingers on the pinch-and-slide view

namespace {

// The fingers step the zoom level by whole levels, up while the result stays
// below this.
constexpr float kZoomLevelLimit = 12.0f;

}  // namespace

// The controls stay up while a finger is down; onPSImageViewDidEndTouch starts the hide timer
// again.
void SingleCamViewController::onPSImageViewDidBeginTouch(PinchSlideImageView *) { stopHideTimer(); }

void SingleCamViewController::onPSImageViewDidEndTouch(PinchSlideImageView *) {
  if (eViewModeType() == kPhysicalPtz) {
    sendPendingStop();
    hideArrow(false);
  }
  resetHideTimer();
}

void SingleCamViewController::onPSImageViewSingleTap(PinchSlideImageView *) { hideUIWithValue(false); }

void SingleCamViewController::onPSImageViewDoubleTap(PinchSlideImageView *) {
  const int32_t mode = eViewModeType();
  if (mode == kDigitalPtz || mode == kPlayback) {
    // The finger steps count from 0, and zoomStep takes any level above 0 as zoomed, whereas the
    // picture's own pinch rests at 1.0.
    zoomLevel_ = 0.0f;
    if (mode == kDigitalPtz) {
      setScrollEnabled(true);
      pagecontrol_->setVisible(!uiHidden_);
    }
  } else if (mode == kPhysicalPtz) {
    sendPTZWithOp(QString::fromLatin1(PtzOperations::kHome));
  }
}

void SingleCamViewController::onPSImageViewSlideOnDirection(PinchSlideImageView *, int direction, QPointF) {
  if (eViewModeType() == kPhysicalPtz) panPtz(PtzOperations::forSlideDirection(direction));
}

void SingleCamViewController::onPSImageViewZoomingCenter(PinchSlideImageView *, bool zoomOut, QPointF) {
  zoomStep(zoomOut);
}

void SingleCamViewController::onPSImageViewZooming(PinchSlideImageView *, bool zoomOut) { zoomStep(zoomOut); }

void SingleCamViewController::zoomStep(bool zoomOut) {
  const int32_t mode = eViewModeType();
  if (mode == kPhysicalPtz) {
    // pinchPtz expects true for zooming in, so the flag is inverted.
    pinchPtz(!zoomOut);
    return;
  }
  if (mode != kDigitalPtz && mode != kPlayback) return;
  if (zoomOut) {
    // The level may hold a fraction left by the picture's own pinch: a step
    // down from there ends at 0, never below.
    if (zoomLevel_ > 0.0f) zoomLevel_ = std::max(0.0f, zoomLevel_ - 1.0f);
  } else if (zoomLevel_ + 1.0f < kZoomLevelLimit) {
    // From 10 the sum 11 is below the limit and is taken; from 11 the sum 12 is not, so 11 is the
    // highest whole level.
    zoomLevel_ += 1.0f;
  }
  if (mode == kDigitalPtz) {
    const bool zoomed = zoomLevel_ > 0.0f;
    setScrollEnabled(!zoomed);
    pagecontrol_->setVisible(!zoomed && !uiHidden_);
  }
}

}  // namespace sb
