// The live stream's profile on the single-camera screen: the profile button
// asks for the other stream; the live-status watcher confirms the change,
// and one that is not confirmed in time is taken back with a warning.
#include "Classes/Platform/Localisation.h"
#include "Classes/Platform/TimerService.h"
#include "Classes/Screens/Camera/SingleCamViewController.h"
#include "Classes/Screens/Camera/SinglePageViewController_1X1.h"
#include "Classes/UIKit/ActivityIndicator.h"

namespace sb {

namespace {

const char kWarningTitle[] = "Warning Message";
const char kLowStreamFailed[] = "Unable to access to low camera stream - insufficient bandwidth";
const char kHighStreamFailed[] = "Unable to access to high camera stream - insufficient bandwidth";

int32_t otherProfile(int32_t profile) { return profile == 3 ? 1 : 3; }

}  // namespace

void SingleCamViewController::profilechange() {
  isHoldButton_ = true;
  if (imageview_ && !imageview_->mIndicator()->isAnimating()) imageview_->mIndicator()->startAnimating();
  eProfile_ = otherProfile(eProfile_);
  if (!profileWaitTimer_) {
    profileWaitTimer_ = new ServiceTimer(this);
    connect(profileWaitTimer_, &ServiceTimer::timeout, this, &SingleCamViewController::resetProfileStatus);
    profileWaitTimer_->start(kPendingChangeMs, false);
  }
  refreshToolBar();
}

void SingleCamViewController::cancelProfileTimer() {
  if (!profileWaitTimer_) return;
  profileWaitTimer_->stop();
  profileWaitTimer_->deleteLater();
  profileWaitTimer_ = nullptr;
}

void SingleCamViewController::resetProfileStatus() {
  cancelProfileTimer();
  isHoldButton_ = false;
  const int32_t restored = otherProfile(eProfile_);
  eProfile_ = restored;
  refreshToolBar();
  // The restored profile names the stream that could not be had.
  showWarning(QString::fromLatin1(restored == 3 ? kLowStreamFailed : kHighStreamFailed));
}

void SingleCamViewController::showWarning(const QString &text) {
  auto *alert = new AlertController(localized(QString::fromLatin1(kWarningTitle)), text);
  alert->addAction(localized(QStringLiteral("OK")), AlertController::ActionStyle::Cancel);
  alert->show(this);
}

}  // namespace sb
