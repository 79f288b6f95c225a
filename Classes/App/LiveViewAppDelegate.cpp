#include "Classes/App/LiveViewAppDelegate.h"

#include <signal.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QScreen>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "Classes/App/AppPaths.h"
#include "Classes/App/ServerDownMessage.h"
#include "Classes/Audio/ALplayer.h"
#include "Classes/Audio/AudioController.h"
#include "Classes/Audio/OpenAlCaptureSource.h"
#include "Classes/Audio/WavFileSource.h"
#include "Classes/Bridge/ControlHelper.h"
#include "Classes/Platform/AppEvents.h"
#include "Classes/Platform/DeviceProfile.h"
#include "Classes/Platform/Keyring.h"
#include "Classes/Platform/LinuxPlatform.h"
#include "Classes/Platform/Localisation.h"
#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/QuitSignals.h"
#include "Classes/Platform/ScreenSaverInhibitor.h"
#include "Classes/Platform/SecretStore.h"
#include "Classes/Platform/ThreadReaper.h"
#include "Classes/Platform/UserDefaults.h"
#include "Classes/Store/EventListFile.h"
#include "Classes/Screens/Camera/SingleCamViewController.h"
#include "Classes/Screens/Camera/SnapshotServices.h"
#include "Classes/Screens/Events/EventViewController.h"
#include "Classes/Store/EventStore.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Sites/LogoPage.h"
#include "Classes/Store/SiteStore.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"
#include "sysutils/EngineLog.h"

namespace sb {

namespace {

// Where the device form is chosen, after the --profile option.
constexpr char kDeviceProfileEnvironment[] = "SENTROVA_DEVICE_PROFILE";
constexpr char kDeviceProfileSetting[] = "deviceProfile";
// The push relay's https host and the authorities trusted for it.
constexpr char kRelayHostSetting[] = "push/relayHost";
constexpr char kRelayCaBundleSetting[] = "push/caBundle";

// How often the server-down message looks again for a top screen on show,
// and for how long.
constexpr int kServerDownRetryMs = 50;
constexpr int kServerDownAttempts = 100;
// What the window says while the passwords are kept for this run only.
constexpr char kKeyringUnreadable[] =
    "The desktop's keyring did not give the saved passwords. The sites are listed without them and nothing "
    "stored is changed; passwords typed now are kept for this run and saved once the keyring answers.";
// The note's link that asks the keyring again (its unlock prompt with it).
constexpr char kKeyringAskAgain[] = "Ask the keyring again";
constexpr char kKeyringAskAgainLink[] = "keyring:ask-again";
constexpr char kKeyringUnwritten[] =
    "The desktop's keyring did not save the passwords. They are kept for this run and saved with the next change "
    "the keyring takes.";
constexpr char kSecretsFileUnwritten[] =
    "The passwords could not be written to the data folder's secrets file. They are kept for this run only.";
// The user-defaults switch that makes the push stand-in refuse a token.
constexpr char kPushRegistrationFails[] = "pushRegistrationFails";
// How long the client's end waits for the keyring's last write (ms).
constexpr char kKeyringFinalWaitSetting[] = "keyring/finalWaitMs";
// How long the client's end waits for the push unregistrations still
// running (ms): a recorder's login and its answer, within the connect
// period; past it what they learn is dropped and their sites stay queued.
constexpr char kUnregisterFinalWaitSetting[] = "push/finalUnregisterWaitMs";
constexpr int kDefaultUnregisterFinalWaitMs = 15000;
// What the end's sessions take beyond those bounds (their logouts).
constexpr int kSessionsEndMs = 15000;

// The session threads, the workers handed to the reaper and what they hand
// to the main thread, until none is left: each may start another (a
// worker's last release of a session starts its logout, a logout's report
// runs on the main thread). The main thread's loop keeps running meanwhile,
// so that no worker waits on it.
void finishWorkers() {
  for (;;) {
    ControlHelper::finishSessionThreads();
    if (ThreadReaper::pending() > 0) {
      QTimer wake;
      wake.start(20);
      while (ThreadReaper::pending() > 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    ThreadReaper::finish();
    const bool ran = MainThread::runPending();
    if (!ran && !ControlHelper::sessionThreadsRunning() && ThreadReaper::pending() == 0) return;
  }
}

// The screens that show video: the live grid, one camera (live or its
// playback) and an event's playback (pushed, or from the live view).
bool showsVideo(const Screen *screen) {
  return qobject_cast<const LiveViewController *>(screen) || qobject_cast<const SingleCamViewController *>(screen) ||
         qobject_cast<const EventViewController *>(screen);
}

}  // namespace

LiveViewAppDelegate::LiveViewAppDelegate(Options options) : options_(std::move(options)) {
  const QString data = options_.dataFolder;
  QDir().mkpath(data);
  QDir().mkpath(AppPaths::documentsFolder(data));
  defaults_ = std::make_unique<UserDefaults>(AppPaths::defaultsFile(data));
  keyringWaitMs_ = std::max(
      0, defaults_->value(QString::fromLatin1(kKeyringFinalWaitSetting), SecretStore::kDefaultFinalWaitMs).toInt());
  unregisterWaitMs_ = std::max(
      0, defaults_->value(QString::fromLatin1(kUnregisterFinalWaitSetting), kDefaultUnregisterFinalWaitMs).toInt());
  secrets_ = std::make_unique<SecretStore>(AppPaths::secretsFile(data), options_.keyring, keyringWaitMs_);
  secretsListener_ = secrets_->addListener([this] { secretsStatusChanged(); });
  platform_ = std::make_unique<LinuxPlatform>(AppPaths::secretsFile(data), options_.keyring);
  services_.platform = platform_.get();
  services_.application = this;
  // Each opened site plays its audio and captures its talk on the default
  // devices, unless the options name others.
  services_.makeTalkCapture = [wav = options_.talkSourceFile]() -> std::unique_ptr<TalkCapture> {
    if (!wav.isEmpty()) return std::make_unique<AudioController>(std::make_unique<WavFileSource>(wav));
    return std::make_unique<AudioController>(std::make_unique<OpenAlCaptureSource>());
  };
  services_.makeAudioOutput = options_.makeAudioOutput;
  if (!services_.makeAudioOutput)
    services_.makeAudioOutput = []() -> std::unique_ptr<AudioOutput> { return std::make_unique<ALplayer>(); };
  // The push relay is a setting of this client's own; without a host the
  // relay is skipped, which the log says once.
  services_.pushRelayHost = defaults_->value(QString::fromLatin1(kRelayHostSetting)).toString().trimmed();
  services_.relayHttp.caBundleFile = defaults_->value(QString::fromLatin1(kRelayCaBundleSetting)).toString();
  if (services_.pushRelayHost.isEmpty())
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, "push relay: no host set (%s), the relay is skipped\n",
                             kRelayHostSetting);
  SiteStore::Options storeOptions;
  storeOptions.documentsFolder = AppPaths::documentsFolder(data);
  storeOptions.secrets = secrets_.get();
  storeOptions.defaults = defaults_.get();
  storeOptions.unregister = SiteStore::recorderUnregister(services_);
  storeOptions.secretsNotKept = [this] { secretsFileNotWritten(); };
  store_ = std::make_unique<SiteStore>(storeOptions);
  events_ = std::make_unique<EventStore>(EventListFile(AppPaths::documentsFolder(data)));
  PushService::Options pushOptions;
  pushOptions.dataFolder = data;
  pushOptions.secrets = secrets_.get();
  pushOptions.failRegistration =
      options_.pushRegistrationFails || defaults_->value(QLatin1String(kPushRegistrationFails)).toBool();
  pushOptions.currentState = [this] { return currentAppState(); };
  push_ = std::make_unique<PushService>(pushOptions);
  connect(push_.get(), &PushService::didRegisterForRemoteNotifications, this,
          &LiveViewAppDelegate::didRegisterForRemoteNotifications);
  connect(push_.get(), &PushService::didFailToRegisterForRemoteNotifications, this, [](const QString &error) {
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, "Failed to get token, error: %s\n", error.toUtf8().constData());
  });
  connect(push_.get(), &PushService::didReceiveRemoteNotification, this,
          &LiveViewAppDelegate::didReceiveRemoteNotification);
  screenSaver_ = std::make_unique<ScreenSaverInhibitor>();
  AppShell::setCurrent(this);
}

LiveViewAppDelegate::~LiveViewAppDelegate() {
  finishRun();
  // An unregistration left past its bound still asks this object for the
  // token and the platform for the device: it ends (writing nothing) before
  // they go.
  store_.reset();
  if (AppShell::current() == this) AppShell::setCurrent(nullptr);
}

qint64 LiveViewAppDelegate::endBoundMs() const { return qint64(unregisterWaitMs_) + keyringWaitMs_ + kSessionsEndMs; }

void LiveViewAppDelegate::finishRun() {
  if (runFinished_) return;
  runFinished_ = true;
  secrets_->removeListener(secretsListener_);
  alertlist_.clear();
  logoview_.reset();
  // The open site's logins under way are cancelled, its sessions log out.
  if (favoriteSiteController_) favoriteSiteController_->setServerManager(nullptr);
  // The stack's screens go with the window: no more following them.
  if (navigationController_) disconnect(navigationController_, nullptr, this, nullptr);
  screenSaver_->setHeld(false);
  favoriteSiteController_ = nullptr;
  navigationController_ = nullptr;
  secretsNote_ = nullptr;
  window_.reset();
  // A worker waiting for the keyring's first read waits no more.
  secrets_->endWaits();
  // The session threads call the platform and this object (the device, the
  // push token): they end while both exist, and the reports they hand to
  // the main thread run.
  finishWorkers();
  // A push unregistration still running asks this object for the token;
  // past its bound its sites stay queued for the next run.
  if (store_ && !store_->unregistrations().waitForRuns(unregisterWaitMs_)) {
    SysUtils::engineConsoleF(SysUtils::kEngineStdout,
                             "push unregistration: no answer within %d ms, its sites stay queued\n", unregisterWaitMs_);
    store_->unregistrations().closeWrites();
  }
  // The keyring's last write, bounded; nothing is written after it.
  secrets_->finishWrites();
}

bool LiveViewAppDelegate::didFinishLaunching() {
  // 1. A write to a socket the peer closed fails instead of ending the client.
  signal(SIGPIPE, SIG_IGN);
  // SIGTERM and SIGINT leave the event loop as closing the window does, so
  // every session logs out and the lists are saved on the way out.
  quitSignals_ = std::make_unique<QuitSignals>([](int number) {
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, "signal %d: logging out and quitting\n", number);
    QCoreApplication::quit();
  });
  // 2. The version of this run.
  defaults_->setValue(QString::fromLatin1(UserDefaults::kAppVersion), options_.version);
  // 3.-5. The window with the one navigation stack, the site list its root.
  MainThread::attach();
  chooseDeviceProfile();
  // A grid tile's tap opens the single-camera screen, whose snapshots go
  // to the data folder's Documents beside the lists.
  SingleCamViewController::installOpener();
  SingleCamViewController::documentsFolder() = AppPaths::documentsFolder(options_.dataFolder);
  // "Send Email" writes the message with its picture into the data folder's
  // outbox, for the user's mail program to open and send.
  MailComposer::shared().setOutbox(QDir(options_.dataFolder).filePath(QStringLiteral("Outbox")));
  MailComposer::shared().setCanSendMail(true);
  window_ = std::make_unique<QWidget>();
  window_->setWindowTitle(QStringLiteral("Sentrova"));
  auto *layout = new QVBoxLayout(window_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  navigationController_ = new NavigationController(nullptr, window_.get());
  layout->addWidget(navigationController_);
  // Shown while the passwords are kept for this run only.
  secretsNote_ = new QLabel(window_.get());
  secretsNote_->setObjectName(QStringLiteral("secretsNote"));
  secretsNote_->setWordWrap(true);
  secretsNote_->setStyleSheet(QStringLiteral("background: #7a1f1f; color: white; padding: 4px;"));
  secretsNote_->setTextFormat(Qt::RichText);
  // A prompt the user dismissed comes back only when asked for: a save, or
  // the note's link.
  connect(secretsNote_, &QLabel::linkActivated, this, [this](const QString &link) {
    if (link == QLatin1String(kKeyringAskAgainLink)) secrets_->readAgain();
  });
  secretsNote_->hide();
  layout->addWidget(secretsNote_);
  SiteListController::SessionFactory makeSession = options_.makeSession;
  if (!makeSession) {
    makeSession = [this] { return ServerManager::create(services_); };
  }
  SiteListController::PagerFactory makePager = options_.makePager;
  if (!makePager) {
    makePager = [this](std::shared_ptr<ServerManager> session, const SiteListController::Opened &opened) {
      return makeLivePager(std::move(session), opened);
    };
  }
  auto *siteList = new SiteListController(*store_, makeSession, makePager);
  wireSiteList(*siteList);
  navigationController_->setViewControllers({siteList});
  favoriteSiteController_ = siteList;
  // 7. The display stays awake while video is on show (the desktop's screen
  // saver is held off then, and only then).
  connect(navigationController_, &NavigationController::stackChanged, this, &LiveViewAppDelegate::keepDisplayAwake);
  logoview_ = std::make_unique<LogoPage>();
  // The window takes the chosen device's size, within the screen's
  // available area: on a shorter screen its bottom (the keyring note) would
  // be cut off. The user may resize it.
  QSize first = DeviceProfile::instance()->size();
  if (const QScreen *screen = window_->screen()) {
    QSize room = screen->availableGeometry().size();
    // The window system's frame counts too, where it is known before the
    // window shows.
    window_->winId();
    if (const QWindow *handle = window_->windowHandle()) {
      const QMargins frame = handle->frameMargins();
      room -= QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    }
    first = first.boundedTo(room);
  }
  window_->resize(first);
  window_->installEventFilter(this);
  window_->show();
  // The keyring's unlock prompts stand over the window.
  if (options_.keyring) options_.keyring->setPromptWindow(window_->winId());
  // 6. The stored events.
  events_->loadEventList();
  // 8. Push registration; deliveries come in from here on.
  registerPushNotification();
  push_->startListening();
  // 10. The push the client was started with.
  // A launch URL given beside it wins: the push is then ignored.
  if (!options_.launchPush.isEmpty() && options_.launchUrl.isEmpty()) handleLaunchPush(options_.launchPush);
  // 11. Black bars with white titles.
  navigationController_->navigationBar()->setStyleSheet(QStringLiteral("background: black; color: white;"));
  navigationController_->titleLabel()->setStyleSheet(QStringLiteral("color: white; background: black;"));
  navigationController_->toolbar()->setStyleSheet(QStringLiteral("background: black; color: white;"));
  // Coming back from the background returns to the site list; the end saves.
  if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::applicationStateChanged, this, &LiveViewAppDelegate::applicationStateChanged);
    connect(app, &QCoreApplication::aboutToQuit, this, &LiveViewAppDelegate::applicationWillTerminate);
  }
  if (!options_.launchUrl.isEmpty()) handleReceiveURL(options_.launchUrl);
  secretsStatusChanged();
  return true;
}

void LiveViewAppDelegate::secretsStatusChanged() {
  const SecretStore::Status status = secrets_->status();
  QString text;
  if (status == SecretStore::Status::Unreadable)
    text = localized(QString::fromLatin1(kKeyringUnreadable));
  else if (status == SecretStore::Status::Unwritten)
    text = localized(QString::fromLatin1(kKeyringUnwritten));
  else if (secretsFileFailed_)
    text = localized(QString::fromLatin1(kSecretsFileUnwritten));
  if (secretsNote_) {
    QString shown = text.toHtmlEscaped();
    if (status == SecretStore::Status::Unreadable)
      shown += QStringLiteral(" <a href=\"%1\" style=\"color: white;\">%2</a>")
                   .arg(QLatin1String(kKeyringAskAgainLink),
                        localized(QString::fromLatin1(kKeyringAskAgain)).toHtmlEscaped());
    secretsNote_->setText(shown);
    secretsNote_->setVisible(!text.isEmpty());
  }
  // Each trouble is told once a run; the note stays while it lasts.
  if (text.isEmpty() || !navigationController_ || toldSecrets_.count(text)) return;
  toldSecrets_.insert(text);
  showNotice(QStringLiteral("Warning Message"), text, QStringLiteral("OK"));
}

void LiveViewAppDelegate::secretsFileNotWritten() {
  secretsFileFailed_ = true;
  secretsStatusChanged();
}

void LiveViewAppDelegate::chooseDeviceProfile() {
  QString chosen = options_.profile;
  if (chosen.isEmpty()) chosen = qEnvironmentVariable(kDeviceProfileEnvironment);
  if (chosen.isEmpty()) chosen = defaults_->value(QString::fromLatin1(kDeviceProfileSetting)).toString();
  DeviceProfile *profile = DeviceProfile::instance();
  profile->setKind(DeviceProfile::kindFromName(chosen, DeviceProfile::Kind::Tablet));
}

Screen *LiveViewAppDelegate::makeLivePager(std::shared_ptr<ServerManager> session,
                                           const SiteListController::Opened &opened) {
  const DeviceKind kind = DeviceProfile::instance()->isTablet() ? DeviceKind::Tablet : DeviceKind::Phone;
  LiveViewController *live = opened.view ? new LiveViewController(std::move(session), opened.view, kind)
                                         : new LiveViewController(std::move(session), opened.site, kind);
  live->setRoutes(liveRoutes());
  // The 1X3 page insets its portrait pictures less on the tall phone.
  live->setTallPhone(DeviceProfile::instance()->kind() == DeviceProfile::Kind::PhoneTall);
  // Go Live from an event's playback: the pager opens on the event's camera.
  if (opened.channel >= 0) live->changePagebyCameraIndexbyEvent(opened.channel);
  live->setSaveRequest([this] {
    if (favoriteSiteController_) favoriteSiteController_->save();
  });
  connect(live, &LiveViewController::serverDown, this, &LiveViewAppDelegate::showServerDownMessage);
  return live;
}

void LiveViewAppDelegate::handleLaunchPush(const QByteArray &delivery) {
  QVariantMap payload;
  std::optional<PushService::AppState> state;
  QString error;
  if (PushService::parseMessage(delivery, &payload, &state, &error))
    handleReceiveRemoteNotification(payload, state.value_or(PushService::AppState::Inactive));
  else
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, "The launch push was refused: %s\n", error.toUtf8().constData());
}

QByteArray LiveViewAppDelegate::handOverMessage(const QString &url, const QByteArray &push) {
  QJsonObject message;
  if (!url.isEmpty()) message.insert(QStringLiteral("url"), url);
  if (!push.isEmpty()) message.insert(QStringLiteral("push"), QString::fromUtf8(push));
  return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

void LiveViewAppDelegate::handOver(const QByteArray &message) {
  const QJsonDocument document = QJsonDocument::fromJson(message);
  if (!document.isObject()) {
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, "A later start handed over no message\n");
    return;
  }
  if (window_) {
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
  }
  const QJsonObject fields = document.object();
  const QString push = fields.value(QStringLiteral("push")).toString();
  const QString url = fields.value(QStringLiteral("url")).toString();
  if (!url.isEmpty())
    handleReceiveURL(url);
  else if (!push.isEmpty())
    handleLaunchPush(push.toUtf8());
}

void LiveViewAppDelegate::applicationStateChanged(Qt::ApplicationState state) {
  const bool background = state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended;
  if (background && !inBackground_) {
    inBackground_ = true;
    emit AppEvents::instance()->didEnterBackground();
  } else if (!background && inBackground_) {
    inBackground_ = false;
    applicationWillEnterForeground();
  }
  keepDisplayAwake();
}

void LiveViewAppDelegate::keepDisplayAwake() {
  const bool video =
      navigationController_ && !inBackground_ && !terminating_ && showsVideo(navigationController_->visibleScreen());
  screenSaver_->setHeld(video);
}

void LiveViewAppDelegate::applicationWillEnterForeground() { popToRootView(); }

bool LiveViewAppDelegate::eventFilter(QObject *watched, QEvent *event) {
  // Another top-level window still on show (a notice, a menu) would keep Qt
  // from quitting on its own and leave a hidden client logged in.
  if (watched == window_.get() && event->type() == QEvent::Close && event->isAccepted()) QCoreApplication::quit();
  return QObject::eventFilter(watched, event);
}

void LiveViewAppDelegate::applicationWillTerminate() {
  terminating_ = true;
  // The window goes: no unlock prompt of the keyring is raised from here on
  // (one up is dismissed); the note said typed passwords are kept for the
  // run.
  secrets_->endPrompts();
  screenSaver_->setHeld(false);
  if (favoriteSiteController_) favoriteSiteController_->save();
  // A client started next on this folder takes the pushes while this one
  // still ends.
  push_->stopListening();
  // The window goes at once: the client's end still waits, off the event
  // loop, for what talks to servers (logouts, push unregistrations), each
  // within its own time-out.
  if (window_) window_->hide();
}

void LiveViewAppDelegate::popToRootView() {
  if (!navigationController_) return;
  // What was open above the list logs out: the user opens it again there.
  if (navigationController_->viewControllers().size() > 1 && favoriteSiteController_)
    favoriteSiteController_->logoutOpenSession();
  navigationController_->setNavigationBarHidden(false);
  navigationController_->setToolbarHidden(false);
  if (navigationController_->presentedLayer()) navigationController_->dismissModal();
  navigationController_->popToRoot();
  const auto screens = navigationController_->viewControllers();
  favoriteSiteController_ = screens.isEmpty() ? nullptr : qobject_cast<SiteListController *>(screens.first());
}

void LiveViewAppDelegate::showServerDownMessage(int32_t code) {
  // Never waits on the main thread: the message is handled from its queue.
  QPointer<LiveViewAppDelegate> self(this);
  MainThread::post([self, code] {
    if (self) self->presentServerDown(code, 0);
  });
}

void LiveViewAppDelegate::presentServerDown(int32_t code, int attempt) {
  if (!navigationController_) return;
  Screen *top = navigationController_->topScreen();
  if ((!top || !top->isVisible()) && attempt < kServerDownAttempts) {
    QTimer::singleShot(kServerDownRetryMs, this, [this, code, attempt] { presentServerDown(code, attempt + 1); });
    return;
  }
  popToRootView();
  const ServerDownNotice notice = serverDownNotice(code);
  if (!notice.showAlert) return;
  auto *alert = new AlertController(localized(QStringLiteral("Warning Message")), localized(notice.message));
  alert->addAction(localized(QStringLiteral("OK")), AlertController::ActionStyle::Cancel, nullptr);
  alert->show(navigationController_);
}

void LiveViewAppDelegate::reconnectToMyView(const std::shared_ptr<MyViewInfo> &view) {
  QPointer<LiveViewAppDelegate> self(this);
  MainThread::post([self, view] {
    if (!self) return;
    self->popToRootView();
    if (self->favoriteSiteController_) self->favoriteSiteController_->openMyView(view);
  });
}

}  // namespace sb
