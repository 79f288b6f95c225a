// The application shell: it makes the window with the one navigation stack
// whose root is the site list, keeps the stored data of the data folder,
// follows the application's life cycle (back to the site list when the
// client comes to the foreground, the lists saved at the end) and offers the
// screens the way back to the site list and the server-down message.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "Classes/App/EventAlertView.h"
#include "Classes/Bridge/BridgeServices.h"
#include "Classes/Screens/Sites/AppShell.h"
#include "Classes/Screens/Sites/SiteListController.h"

class QWidget;

namespace sb {

class LinuxPlatform;
class NavigationController;
class SecretStore;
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
    // The launch URL the client was started with (a site's QR code), or empty.
    QString launchUrl;
    // Takes a site imported from a launch URL (the site list stores and
    // opens it); none: the site is dropped with a log line.
    std::function<void(const std::shared_ptr<ServerInfo> &)> openServerView;
  };

  explicit LiveViewAppDelegate(Options options);
  ~LiveViewAppDelegate() override;

  // Start-up; true.
  bool didFinishLaunching();
  // A launch URL: its site goes to the site list (one with a password only
  // once the user agrees), anything else ends in the wrong-code notice.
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
  const BridgeServices &bridgeServices() const { return services_; }

  // AppShell
  void popToRootView() override;
  void showServerDownMessage(int32_t code) override;
  bool bDelayMsg() const override { return bDelayMsg_; }
  void setBDelayMsg(bool delay) override { bDelayMsg_ = delay; }
  NavigationController *navigationController() override { return navigationController_; }

  // ApplicationDelegate (the bridge's view of the shell). Push registration
  // comes with the push service; until then there is no token.
  QString strToken() override { return QString(); }
  void registerPushNotification() override {}
  void reconnectToMyView(const std::shared_ptr<MyViewInfo> &view) override;

  // Incoming events: one alert each, open until answered.
  void showEventAlert(const std::shared_ptr<Eventinfo> &event);
  const std::vector<std::unique_ptr<EventAlertView>> &alertlist() const { return alertlist_; }
  // The stored events, newest first.
  const std::vector<std::shared_ptr<Eventinfo>> &eventlist() const { return eventlist_; }
  void eventAlertViewShowEventView(EventAlertView &alert) override;
  void eventAlertViewRemoveAlertFromList(EventAlertView &alert) override;

 private:
  Screen *makeLivePager(std::shared_ptr<ServerManager> session, const SiteListController::Opened &opened);
  // The message once the top screen is on show.
  void presentServerDown(int32_t code, int attempt);
  void removeAlert(EventAlertView &alert);

  Options options_;
  std::unique_ptr<SecretStore> secrets_;
  std::unique_ptr<UserDefaults> defaults_;
  std::unique_ptr<LinuxPlatform> platform_;
  BridgeServices services_;
  std::unique_ptr<SiteStore> store_;
  std::unique_ptr<QWidget> window_;
  NavigationController *navigationController_ = nullptr;  // owned by the window
  SiteListController *favoriteSiteController_ = nullptr;  // owned by the stack
  bool bDelayMsg_ = false;
  bool inBackground_ = false;
  std::vector<std::shared_ptr<Eventinfo>> eventlist_;
  std::vector<std::unique_ptr<EventAlertView>> alertlist_;
};

}  // namespace sb
