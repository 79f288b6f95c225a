// The shell's side of push notifications: the token, the payloads in each
// application state, the received-event store and the incoming-event alerts.
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Platform/Localisation.h"
#include "Classes/Platform/MainThread.h"
#include "Classes/Screens/Camera/SingleCamViewController.h"
#include "Classes/Screens/Events/IncomingEventTarget.h"
#include "Classes/Screens/Events/PlaybackPauseTarget.h"
#include "Classes/Store/EventStore.h"
#include "Classes/Store/PushPayload.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/NavigationController.h"
#include "sysutils/EngineLog.h"

namespace sb {

// Hands out a copy made under the lock, so a caller on a bridge thread keeps a whole string even
// while the main thread replaces the token.
QString LiveViewAppDelegate::strToken() {
  std::lock_guard<std::mutex> lock(tokenLock_);
  return strToken_;
}

void LiveViewAppDelegate::registerPushNotification() {
  // The bridge asks from its own threads; the service lives on the main one.
  QPointer<LiveViewAppDelegate> self(this);
  // The pointer is tested when the task runs, not when it is posted: a shell destroyed in between
  // turns the request into nothing.
  MainThread::post([self] {
    if (self) self->push_->registerForRemoteNotifications();
  });
}

void LiveViewAppDelegate::didRegisterForRemoteNotifications(const QString &token) {
  {
    // The lock covers just the assignment, so readers on other threads do not wait for the logging
    // below, which prints the token in its masked form.
    std::lock_guard<std::mutex> lock(tokenLock_);
    strToken_ = token;
  }
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "Token:%s\n", PushService::maskedToken(token).toUtf8().constData());
}

// The shell's own background flag wins over what Qt reports; in the foreground, whatever is not
// ApplicationActive counts as Inactive.
PushService::AppState LiveViewAppDelegate::currentAppState() const {
  if (inBackground_) return PushService::AppState::Background;
  return QGuiApplication::applicationState() == Qt::ApplicationActive ? PushService::AppState::Active
                                                                      : PushService::AppState::Inactive;
}

void LiveViewAppDelegate::didReceiveRemoteNotification(const QVariantMap &payload, PushService::AppState state) {
  if (state == PushService::AppState::Background)
    handleReceiveRemoteNotificationOnBackground(payload);
  else
    handleReceiveRemoteNotification(payload, state);
}

// Sorts the payload in steps that each end the handling: no arguments, unknown type, an event that
// is not kept in the list, a duplicate. What remains is stored first and shown afterwards, as an
// alert or as playback.
void LiveViewAppDelegate::handleReceiveRemoteNotification(const QVariantMap &payload, PushService::AppState state) {
  const bool active = state == PushService::AppState::Active;
  const PushPayload read = PushPayload::read(payload, Localisation::shared());
  if (read.kind == PushPayload::Kind::NoArguments) {
    // showNotice translates the title and the button but takes the message as it is, so the key
    // itself is what the user reads here. Playback pauses even when no notice is shown.
    if (active) showNotice(QStringLiteral("Warning Message"), read.locKey, QStringLiteral("Close"));
    pausePlaybackView();
    return;
  }
  if (read.kind == PushPayload::Kind::UnknownType) {
    showNotice(QStringLiteral("Warning Message"),
               localized(QStringLiteral("Unkown event, please update your mobile client application.")),
               QStringLiteral("OK"));
    pausePlaybackView();
    return;
  }
  auto event = std::make_shared<Eventinfo>(read.event);
  if (!PushPayload::isNeedWriteEventList(*event)) {
    if (active) {
      showNotice(QString(), event->eventMsg, QStringLiteral("Close"), true);
      playEventSound();
      pausePlaybackView();
    }
    return;
  }
  if (!events_->addEventList(event)) {
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, "Duplicated Event\n");
    // A refused event may have been stored earlier by the background handler. Outside the active
    // state its playback still opens; in the active state a duplicate shows nothing.
    if (!active) showEventView(event);
    return;
  }
  events_->saveEventList();
  Screen *top = navigationController_ ? navigationController_->topScreen() : nullptr;
  // A top screen that takes incoming events is asked first, in either state; the alert follows
  // when it answers false. A null top fails the cast and falls through to the state check.
  if (auto *target = dynamic_cast<IncomingEventTarget *>(top)) {
    if (!target->incomingEventStored(*event)) showEventAlert(event);
  } else if (active) {
    showEventAlert(event);
  } else {
    // The user's tap on the notification brought the client up.
    event->isNotRead = 0;
    showEventView(event);
  }
}

// Stores and saves without touching a screen: no notice, sound or alert. Payloads that are no
// event, or an event not meant for the list, are dropped.
void LiveViewAppDelegate::handleReceiveRemoteNotificationOnBackground(const QVariantMap &payload) {
  const PushPayload read = PushPayload::read(payload, Localisation::shared());
  if (read.kind != PushPayload::Kind::Event || !PushPayload::isNeedWriteEventList(read.event)) return;
  if (events_->addEventList(std::make_shared<Eventinfo>(read.event)))
    events_->saveEventList();
  else
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, "Duplicated Event\n");
}

void LiveViewAppDelegate::showNotice(const QString &title, const QString &message, const QString &button,
                                     bool leftAligned) {
  auto *alert = new AlertController(localized(title), message);
  alert->addAction(localized(button), AlertController::ActionStyle::Cancel, nullptr);
  if (leftAligned) {
    // The message label is found by its text, so the comparison has to use the same string that
    // was given to the alert.
    for (QLabel *label : alert->findChildren<QLabel *>())
      if (label->text() == message) label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  alert->show(navigationController_);
}

void LiveViewAppDelegate::playEventSound() {
  if (options_.sound && options_.sound->soundsAllowed()) options_.sound->play();
}

void LiveViewAppDelegate::pausePlaybackView() {
  Screen *top = navigationController_ ? navigationController_->topScreen() : nullptr;
  // The raw camera and target pointers below belong to this same screen object, so this guard
  // tells the posted task whether they can still be used.
  QPointer<Screen> screen(top);
  // The single camera in its playback mode, or an event screen that plays.
  if (auto *camera = qobject_cast<SingleCamViewController *>(top)) {
    if (camera->eViewModeType() != SingleCamViewController::kPlayback) return;
    MainThread::post([screen, camera] {
      if (screen) camera->pbControlPause();
    });
    return;
  }
  auto *target = dynamic_cast<PlaybackPauseTarget *>(top);
  if (!target || !target->isPlayingBack()) return;
  MainThread::post([screen, target] {
    if (screen) target->pbControlPause();
  });
}

void LiveViewAppDelegate::showEventView(const std::shared_ptr<Eventinfo> &event) {
  if (!event) return;
  if (options_.openEventView)
    options_.openEventView(event);
  else
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, "No event playback to open the event with\n");
}

void LiveViewAppDelegate::showEventAlert(const std::shared_ptr<Eventinfo> &event) {
  if (!event) return;
  // The oldest alerts make room; each leaves the list through its delegate
  // call as it closes.
  while (alertlist_.size() >= kMaxOpenAlerts) {
    EventAlertView *oldest = alertlist_.front().get();
    oldest->dismissAlert();
    // Needed for the loop to end: if closing did not take the alert off the list, it is removed
    // here. The address is still good for comparing because removeAlert delays the release.
    if (!alertlist_.empty() && alertlist_.front().get() == oldest) removeAlert(*oldest);
  }
  auto alert = std::make_unique<EventAlertView>();
  alert->setHandledelegate(this);
  alert->setEInfo(event);
  // Taken before the move empties the unique_ptr; the alert itself stays at the same address.
  EventAlertView &shown = *alert;
  alertlist_.push_back(std::move(alert));
  shown.showAlert(navigationController_);
  playEventSound();
  pausePlaybackView();
}

void LiveViewAppDelegate::removeAlert(EventAlertView &alert) {
  // Released from the main loop: the alert is still inside its own callback.
  auto at = std::find_if(alertlist_.begin(), alertlist_.end(),
                         [&](const std::unique_ptr<EventAlertView> &open) { return open.get() == &alert; });
  // An alert already taken off the list is ignored, so a second removal does no harm.
  if (at == alertlist_.end()) return;
  // Shared ownership lets the copyable timer callback hold the alert until the event loop has run
  // it.
  std::shared_ptr<EventAlertView> leaving(std::move(*at));
  alertlist_.erase(at);
  QTimer::singleShot(0, this, [leaving] {});
}

void LiveViewAppDelegate::eventAlertViewShowEventView(EventAlertView &alert) {
  // The choice already marked the event read. Every other alert closes.
  showEventView(alert.eInfo());
  removeAlert(alert);
  std::vector<std::unique_ptr<EventAlertView>> others;
  // With the list emptied and each delegate cleared first, closing the others cannot call back
  // into alertlist_ while this loop runs.
  others.swap(alertlist_);
  for (auto &other : others) {
    other->setHandledelegate(nullptr);
    other->dismissAlert();
  }
}

void LiveViewAppDelegate::eventAlertViewRemoveAlertFromList(EventAlertView &alert) { removeAlert(alert); }

}  // namespace sb
