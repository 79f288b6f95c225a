// The application shell: it makes the window with the one navigation stack
// whose root is the site list, keeps the stored data of the data folder,
// follows the application's life cycle (back to the site list when the
// client comes to the foreground, the lists saved at the end) and offers the
// screens the way back to the site list and the server-down message.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "Classes/App/EventAlertView.h"
#include "Classes/Bridge/BridgeServices.h"
#include "Classes/Platform/PushService.h"
#include "Classes/Screens/Live/LiveViewRoutes.h"
#include "Classes/Screens/Sites/AppShell.h"
#include "Classes/Screens/Sites/SiteListController.h"

class QLabel;
class QWidget;

namespace sb {

class LinuxPlatform;
class LogoPage;
class NavigationController;
class QuitSignals;
class Keyring;
class ScreenSaverInhibitor;
class SecretStore;
class EventStore;
class SiteStore;
class UserDefaults;
struct Eventinfo;

class LiveViewAppDelegate : public QObject, public AppShell, public ApplicationDelegate, public EventAlertViewDelegate {
  Q_OBJECT

 public:
  struct Options {
    QString dataFolder;  // the lists, the secrets and the defaults
    QString version = QStringLiteral("1");
    // Makes the live-view pager of an opened site; none: the live view.
    SiteListController::PagerFactory makePager;
    // Makes the session of an opening; none: the real bridge.
    SiteListController::SessionFactory makeSession;
    // Opens a pushed event's playback from the site list; none: nothing
    // opens.
    std::function<void(const std::shared_ptr<Eventinfo> &)> openEventView;
    // The sound of an incoming event; none: silent.
    std::shared_ptr<NotificationSound> sound;
    // The push stand-in's registration fails (no token).
    bool pushRegistrationFails = false;
    // A push delivery message the client was started with (the user's tap
    // on a notification started it).
    QByteArray launchPush;
    // The launch URL the client was started with (a site's QR code), or empty.
    QString launchUrl;
    // Takes a site imported from a launch URL (the site list stores and
    // opens it); none: the site is dropped with a log line.
    std::function<void(const std::shared_ptr<ServerInfo> &)> openServerView;
    // Incoming events play the event tone on the default output device
    // (the program sets it; tests give their own sound or none).
    bool playEventTone = false;
    // The device form the screens take ("phone", "phone568", "tablet"); empty:
    // the SENTROVA_DEVICE_PROFILE environment variable, else the setting
    // "deviceProfile" of the data folder's defaults, else the tablet.
    QString profile;
    // Where the secrets live (the program gives the desktop's keyring when
    // one runs); none: the data folder's 0600 file.
    std::shared_ptr<Keyring> keyring;
    // A WAV file the talk capture takes as its microphone (it must be in the
    // format the server asks for); empty: the default microphone.
    QString talkSourceFile;
    // Makes each opened site's audio output; none: the default output device.
    std::function<std::unique_ptr<AudioOutput>()> makeAudioOutput;
  };

  explicit LiveViewAppDelegate(Options options);
  ~LiveViewAppDelegate() override;

  // Start-up; true.
  bool didFinishLaunching();
  // The longest the client's end may write to the data folder and the
  // keyring (finishRun's bounds, and the time its sessions take to end).
  qint64 endBoundMs() const;
  // The client's end, once its event loop has stopped (the destructor runs
  // it when nobody did): the window, its screens and sessions go, logins
  // under way are cancelled and every session thread ends while the
  // services it calls still exist; the push unregistrations get up to
  // their bound and the keyring's last write up to its own. From then on
  // nothing of this client writes the data folder or the keyring: a later
  // client may take the folder.
  void finishRun();
  // What a later start on the same data folder hands over (its launch URL
  // and push delivery, packed by handOverMessage): the window comes to the
  // front and they are handled as at a launch. A message that is not one is
  // ignored with a log line.
  static QByteArray handOverMessage(const QString &url, const QByteArray &push);
  void handOver(const QByteArray &message);
  // A launch URL: the client returns to the site list (the site open above
  // it logs out) and its site goes to the list, which stores it once the
  // user agrees; anything else ends in the wrong-code notice over the screen
  // on show.
  void handleReceiveURL(const QString &url);
  // The client came back from the background.
  void applicationWillEnterForeground();
  // The client ends: the lists are saved.
  void applicationWillTerminate();
  // The window system's view of the client: hidden or suspended counts as
  // the background (the background notice goes out), back from there as
  // coming to the foreground.
  void applicationStateChanged(Qt::ApplicationState state);

  QWidget *window() { return window_.get(); }
  SiteListController *favoriteSiteController() const { return favoriteSiteController_; }
  // The logo page made at start; nothing presents it.
  LogoPage *logoview() const { return logoview_.get(); }
  const BridgeServices &bridgeServices() const { return services_; }

  // AppShell
  // Back to the site list; the site or My View open above it logs out.
  void popToRootView() override;
  void showServerDownMessage(int32_t code) override;
  bool bDelayMsg() const override { return bDelayMsg_; }
  void setBDelayMsg(bool delay) override { bDelayMsg_ = delay; }
  NavigationController *navigationController() override { return navigationController_; }
  void removeEventListByServerInfo(const ServerInfo &site) override;
  void saveEventList() override;

  // ApplicationDelegate (the bridge's view of the shell); the token may be
  // read from any thread.
  QString strToken() override;
  void registerPushNotification() override;
  void reconnectToMyView(const std::shared_ptr<MyViewInfo> &view) override;

  // Pushes: the stand-in service, and the payload as the platform hands it
  // over in each application state.
  PushService &pushService() { return *push_; }
  void didRegisterForRemoteNotifications(const QString &token);
  void didReceiveRemoteNotification(const QVariantMap &payload, PushService::AppState state);
  void handleReceiveRemoteNotification(const QVariantMap &payload, PushService::AppState state);
  void handleReceiveRemoteNotificationOnBackground(const QVariantMap &payload);

  // The received events (the event lists read and mark them here).
  EventStore &eventStore() { return *events_; }

  // Incoming events: one alert each, open until answered; at most
  // kMaxOpenAlerts at once, the oldest closing first.
  static constexpr size_t kMaxOpenAlerts = 60;
  void showEventAlert(const std::shared_ptr<Eventinfo> &event);
  const std::vector<std::unique_ptr<EventAlertView>> &alertlist() const { return alertlist_; }
  // Opens the event's playback (through the site list).
  void showEventView(const std::shared_ptr<Eventinfo> &event);
  // Pauses recorded video that plays on the top screen.
  void pausePlaybackView();
  void eventAlertViewShowEventView(EventAlertView &alert) override;
  void eventAlertViewRemoveAlertFromList(EventAlertView &alert) override;

 protected:
  // Closing the main window ends the client, whatever other window is open.
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  // A push delivery message the client was started with (or handed).
  void handleLaunchPush(const QByteArray &delivery);
  // Sets the device form of the screens from the options and settings.
  void chooseDeviceProfile();
  Screen *makeLivePager(std::shared_ptr<ServerManager> session, const SiteListController::Opened &opened);
  // The screens the site list and the live view open that other screen
  // libraries make (LiveViewAppDelegateRoutes.cpp).
  void wireSiteList(SiteListController &list);
  LiveViewRoutes liveRoutes();
  // Holds the screen saver off while the screen on show plays video (a
  // live grid, one camera, an event's playback), lets go otherwise.
  void keepDisplayAwake();
  // The message once the top screen is on show.
  void presentServerDown(int32_t code, int attempt);
  void removeAlert(EventAlertView &alert);
  PushService::AppState currentAppState() const;
  void showNotice(const QString &title, const QString &message, const QString &button, bool leftAligned = false);
  void playEventSound();
  // The secret store's trouble, told in the window: a keyring that did not
  // read or write, a secrets file that was not written.
  void secretsStatusChanged();
  void secretsFileNotWritten();

  Options options_;
  std::unique_ptr<SecretStore> secrets_;
  int secretsListener_ = 0;
  QLabel *secretsNote_ = nullptr;  // owned by the window
  bool secretsFileFailed_ = false;
  std::set<QString> toldSecrets_;
  std::unique_ptr<UserDefaults> defaults_;
  std::unique_ptr<LinuxPlatform> platform_;
  BridgeServices services_;
  std::unique_ptr<SiteStore> store_;
  std::unique_ptr<QWidget> window_;
  NavigationController *navigationController_ = nullptr;  // owned by the window
  SiteListController *favoriteSiteController_ = nullptr;  // owned by the stack
  std::unique_ptr<LogoPage> logoview_;
  bool bDelayMsg_ = false;
  bool inBackground_ = false;
  std::unique_ptr<EventStore> events_;
  std::unique_ptr<PushService> push_;
  mutable std::mutex tokenLock_;
  QString strToken_;
  std::vector<std::unique_ptr<EventAlertView>> alertlist_;
  std::unique_ptr<QuitSignals> quitSignals_;
  std::unique_ptr<ScreenSaverInhibitor> screenSaver_;
  bool terminating_ = false;
  bool runFinished_ = false;
  // The end's bounds (ms): the push unregistrations still running, the
  // keyring's last write.
  int unregisterWaitMs_ = 0;
  int keyringWaitMs_ = 0;
};

}  // namespace sb
