/*
 * Adapts the event playback screen for use from live view and leaves the playing itself to the
 * base class. The constructor fills in one route, to live view, which goes through the delegate.
 * The base's work for both appear steps runs before the screen is on show. Disappearing lets go of
 * the session, the delegate and the app-wide event connections together, and after that the route
 * does nothing.
 */
#include "Classes/Screens/Events/LiveViewEventViewController.h"

#include "Classes/Bridge/ServerManager.h"
#include "Classes/Platform/AppEvents.h"
#include "Classes/UIKit/ActivityIndicator.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"

namespace sb {

LiveViewEventViewController::LiveViewEventViewController(std::shared_ptr<ServerManager> serverMgr,
                                                         LiveViewEventViewContorlDelegate *liveViewDelegate,
                                                         QWidget *parent)
    : EventViewController(std::move(serverMgr), nullptr, Routes{}, Variant{false}, parent),
      liveViewDelegate_(liveViewDelegate) {
  routes_.openLiveView = [this](int32_t channel) {
    // Read when the route runs, not when it is set up, so a delegate cleared by viewDidDisappear
    // is not called.
    LiveViewEventViewContorlDelegate *delegate = liveViewDelegate_;
    if (delegate && delegate->implementsFromEventViewToLiveView()) delegate->lvctrlFromEventViewToLiveView(channel);
  };
}

LiveViewEventViewController::~LiveViewEventViewController() { stopDisplayFrame(); }

void LiveViewEventViewController::viewWillAppear() {
  EventViewController::viewWillAppear();
  EventViewController::viewDidAppear();
}

// Empty on purpose: viewWillAppear has already run the base's step, which would otherwise run
// twice.
void LiveViewEventViewController::viewDidAppear() {}

void LiveViewEventViewController::viewDidDisappear() {
  detachFromSession();
  liveViewDelegate_ = nullptr;
  stopHideTimer();
  hideUIWithValue(false);
  playbackstopTimeoutHandle();
  EventViewController::viewDidDisappear();
  disconnect(AppEvents::instance(), nullptr, this, nullptr);
}

void LiveViewEventViewController::pressLiveViewButton() {
  presentAlert(tr("You are going to leave push notification mode."), {tr("Cancel"), tr("OK")}, [this](int index) {
    // Buttons count from 0 in the order of their titles, so 1 is OK; Cancel leaves the playback as
    // it is.
    if (index == 1) leaveForLiveView(cameraIndex());
  });
}

void LiveViewEventViewController::pressBackButton() {
  playbackEnd();
  if (serverMgr_) serverMgr_->setEventDelegate(nullptr);
  if (NavigationController *navigation = navigationController()) navigation->pop();
}

void LiveViewEventViewController::showAlert(int32_t code) {
  if (code == kUnsupportedFormat) {
    EventViewController::showAlert(code);
    return;
  }
  // A code that is neither of the two below returns without an alert.
  QString message;
  if (code == kNoData)
    message = tr("No Data");
  else if (code == kConnectionError)
    message = tr("Please check the playback service is on and you have the permission");
  else
    return;
  AlertController *alert = presentAlert(message, {tr("OK")}, [this](int) {
    if (isIndicatorAnimating()) stopIndicator();
  });
  keepAsTimeoutAlert(alert);
}

void LiveViewEventViewController::UnsupportedFormatButton() {
  if (isIndicatorAnimating()) stopIndicator();
  if (LiveViewButton_) LiveViewButton_->setEnabled(true);
  if (dualRecButton()) dualRecButton()->setEnabled(true);
}

}  // namespace sb
