/*
 * Shows one event's message in an alert and turns whichever button closes it into at most one
 * delegate call per showing, with `dismissed_` and `alert_` guarding against repeats.
 */
#include "Classes/App/EventAlertView.h"

#include "Classes/Platform/Localisation.h"

#include "Classes/UIKit/AlertController.h"

namespace sb {

EventAlertView::~EventAlertView() {
  if (alert_) {
    // Gone without a choice: the alert goes with it and tells nobody.
    handledelegate_ = nullptr;
    alert_->dismiss();
  }
}

void EventAlertView::showAlert(QWidget *over) {
  // `alert_` is a QPointer, so it also reads null once the alert object is deleted.
  if (alert_ || !eInfo_) return;
  dismissed_ = false;
  auto *alert = new AlertController(QString(), eInfo_->eventMsg);
  alert->addAction(localized(QStringLiteral("Close")), AlertController::ActionStyle::Cancel,
                   [this] { didDismissWithButtonIndex(0); });
  alert->addAction(localized(QStringLiteral("View")), AlertController::ActionStyle::Default,
                   [this] { didDismissWithButtonIndex(1); });
  alert_ = alert;
  alert->show(over);
}

void EventAlertView::dismissAlert() {
  if (!alert_) return;
  alert_->dismissWithIndex(0);
}

void EventAlertView::didDismissWithButtonIndex(int index) {
  if (dismissed_) return;
  dismissed_ = true;
  // Cleared before the delegate is called, so a destructor run from there finds no alert to
  // dismiss.
  alert_ = nullptr;
  EventAlertViewDelegate *delegate = handledelegate_;
  if (index == 1) {
    // Marked first, so the delegate already sees the event as read.
    if (eInfo_) eInfo_->isNotRead = 0;
    if (delegate && delegate->implements(EventAlertViewDelegate::Call::ShowEventView))
      delegate->eventAlertViewShowEventView(*this);
  } else if (delegate && delegate->implements(EventAlertViewDelegate::Call::RemoveAlertFromList)) {
    delegate->eventAlertViewRemoveAlertFromList(*this);
  }
}

}  // namespace sb
