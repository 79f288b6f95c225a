// The site list's opening of sites, My Views and events: every connection
// starts here. A new session logs in on its own threads while the loading
// page is shown; its outcome, delivered on the main thread, replaces that
// page by the live-view pager or the recording-server picker, or says why
// the connection failed.
#include <QPointer>

#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/TimerService.h"
#include "Classes/Screens/Live/RecordingServerListController.h"
#include "Classes/Screens/Sites/AppShell.h"
#include "Classes/Screens/Sites/LoadingPage.h"
#include "Classes/Screens/Sites/SiteInfoController.h"
#include "Classes/Screens/Sites/SiteListController.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/NavigationController.h"
#include "sysutils/EngineLog.h"

namespace sb {

namespace {

// The user an event or a My View entry names for a stored site: sites
// reached by server ID log in with their own user.
const QString &loginUserOf(const ServerInfo &site) {
  return site.connectionType == 1 ? site.userName_P2P : site.userName;
}

// Said in the place of "Can't connect to server" when the site logged in
// without its password, which the desktop's keyring did not give.
constexpr char kPasswordUnread[] =
    "Can't connect to server: the site's password could not be read from the desktop's keyring.";

void showNotice(const QString &message, QWidget *over) {
  auto *alert = new AlertController(QStringLiteral("Warning Message"), message);
  alert->addAction(QStringLiteral("OK"), AlertController::ActionStyle::Cancel, nullptr);
  alert->show(over);
}

}  // namespace

void SiteListController::setServerManager(std::shared_ptr<ServerManager> session) {
  if (serverMgr_ == session) return;
  std::shared_ptr<ServerManager> previous = std::move(serverMgr_);
  serverMgr_ = std::move(session);
  if (previous) {
    previous->setSiteDelegate(nullptr);
    previous->deleteAllServer();
  }
}

void SiteListController::logoutOpenSession() {
  if (!serverMgr_) return;
  serverMgr_->setLoadingDelegate(nullptr);
  serverMgr_->setSiteDelegate(nullptr);
  serverMgr_->setDisplayDelegate(nullptr);
  serverMgr_->setPlaybackDelegate(nullptr);
  serverMgr_->setEventDelegate(nullptr);
  if (!serverMgr_->isServerLogouting()) serverMgr_->logoutAllServer();
}

void SiteListController::didSelectRow(int section, int row) {
  if (row < 0 || row >= rowCount(section)) return;
  if (section == 0)
    openServerViewAtIndexPath(row);
  else
    openMyView(store_.displayedMyView()[static_cast<size_t>(row)]);
}

void SiteListController::openServerViewAtIndexPath(int row) {
  auto &sites = store_.displayedObjects();
  if (row < 0 || row >= static_cast<int>(sites.size())) return;
  std::shared_ptr<ServerManager> session = makeSession_();
  session->isMyViewMode = false;
  session->setAllServer(std::vector<std::shared_ptr<ServerInfo>>{sites[static_cast<size_t>(row)]});
  opened_ = Opened{sites[static_cast<size_t>(row)], nullptr, 0, -1};
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "opening site %d, user %s\n", row,
                           sites[static_cast<size_t>(row)]->userName.toUtf8().constData());
  if (!store_.secretsPending()) {
    startOpening(std::move(session), row);
    return;
  }
  // The keyring has not given the passwords yet: the loading page shows
  // meanwhile and the login starts once it has answered.
  startOpening(session, row, false);
  std::weak_ptr<SiteListController *> alive = alive_;
  store_.afterSecrets([alive, session] {
    const auto self = alive.lock();
    if (!self || (*self)->serverMgr_ != session) return;
    session->loginAllServer();
  });
}

void SiteListController::openMyView(const std::shared_ptr<MyViewInfo> &view) {
  if (!view) return;
  std::shared_ptr<ServerManager> session = makeSession_();
  session->isMyViewMode = true;
  session->myViewInfo = view;
  opened_ = Opened{nullptr, view, 0, -1};
  if (!store_.myViewRepairPending() && !store_.secretsPending()) {
    session->setAllServer(view->serverList);
    startOpening(std::move(session), -1);
    return;
  }
  // The view's cameras may still wait for their recording servers, or the
  // sites for their passwords: the loading page shows meanwhile and the
  // logins start once both have come, unless the user left the page (or
  // opened another) first.
  startOpening(session, -1, false);
  std::weak_ptr<SiteListController *> alive = alive_;
  store_.afterMyViewRepair([alive, session, view] {
    const auto self = alive.lock();
    if (!self || (*self)->serverMgr_ != session) return;
    (*self)->store_.afterSecrets([alive, session, view] {
      const auto again = alive.lock();
      if (!again || (*again)->serverMgr_ != session) return;
      session->setAllServer(view->serverList);
      session->loginAllServer();
    });
  });
}

void SiteListController::startOpening(std::shared_ptr<ServerManager> session, int row, bool login) {
  setServerManager(session);
  eventScreen_ = nullptr;
  session->setSiteDelegate(this);
  NavigationController *nav = navigationController();
  if (nav) {
    nav->setToolbarHidden(true);
    // The page goes up before the login starts: a session that answers at
    // once still finds it there.
    auto *loading = new LoadingPage(this, row);
    nav->push(loading);
    session->setLoadingDelegate(loading);
  }
  logining_ = true;
  if (login) session->loginAllServer();
}

bool SiteListController::loadingPageShown() const {
  NavigationController *nav = navigationController();
  if (!nav) return false;
  const auto screens = nav->viewControllers();
  return screens.size() > 1 && qobject_cast<LoadingPage *>(screens.at(1)) != nullptr;
}

void SiteListController::serverManagerDidGetCameraCount(ServerManager &session, int32_t CameraCount) {
  logining_ = false;
  if (CameraCount <= 0) {
    failToConnect(QStringLiteral("no camera connected"));
    return;
  }
  openSlideView(CameraCount, session);
}

bool SiteListController::replaceLoadingPage(ServerManager &session, Screen *screen) {
  NavigationController *nav = navigationController();
  if (!screen || !nav || !loadingPageShown() || serverMgr_.get() != &session) {
    // The user left the loading page meanwhile.
    delete screen;
    session.logoutAllServer();
    return false;
  }
  // Whatever was pushed above the loading page goes with it.
  nav->popTo(nav->viewControllers().at(1));
  nav->pop();
  nav->push(screen);
  return true;
}

void SiteListController::openSlideView(int32_t cameraCount, ServerManager &session) {
  if (!loadingPageShown() || serverMgr_.get() != &session || !makePager_) {
    session.logoutAllServer();
    return;
  }
  opened_.cameraCount = cameraCount;
  Screen *pager = makePager_(serverMgr_, opened_);
  if (pager) pager->setTitle(session.getServerManagerTitle());
  replaceLoadingPage(session, pager);
}

void SiteListController::serverManagerloginAurelinServer(ServerManager &session) {
  logining_ = false;
  openRecordingServerView(session);
}

void SiteListController::openRecordingServerView(ServerManager &session) {
  if (!loadingPageShown() || serverMgr_.get() != &session) {
    session.logoutAllServer();
    return;
  }
  std::shared_ptr<ServerManager> shared = serverMgr_;
  QPointer<SiteListController> self(this);
  // The pager over the chosen recording server's cameras is the one a site
  // opens, made for this session.
  auto makePager = [self, shared](int32_t cameraCount) -> Screen * {
    if (!self || !self->makePager_) return nullptr;
    Opened opened = self->opened_;
    opened.cameraCount = cameraCount;
    return self->makePager_(shared, opened);
  };
  auto serverDown = [](int32_t eventID) {
    if (AppShell *shell = AppShell::current()) shell->showServerDownMessage(eventID);
  };
  auto *picker = new RecordingServerListController(shared, makePager, serverDown);
  picker->setTitle(session.getServerManagerTitle());
  replaceLoadingPage(session, picker);
}

void SiteListController::serverManagerCantConnectToServer(ServerManager &) {
  // The event playback screen reports its own failed login.
  NavigationController *nav = navigationController();
  if (nav && eventScreen_ && nav->viewControllers().size() > 1 && nav->viewControllers().at(1) == eventScreen_) return;
  if (!logining_) return;
  failToConnect(store_.passwordUnread(opened_.site) ? QString::fromLatin1(kPasswordUnread)
                                                    : QStringLiteral("Can't connect to server"));
}

void SiteListController::failToConnect(const QString &message) {
  NavigationController *nav = navigationController();
  if (!nav || nav->viewControllers().size() != 2 || !loadingPageShown()) return;
  logining_ = false;
  nav->pop();
  showNotice(message, this);
}

void SiteListController::serverManagerGetServerlistByServerID(const QString &serverID, const QString &userName,
                                                              std::vector<std::shared_ptr<ServerInfo>> &serverlist) {
  for (const auto &site : store_.displayedObjects())
    if (site->serverID == serverID && loginUserOf(*site) == userName) serverlist.push_back(site);
}

void SiteListController::serverManagerSaveInfo(ServerManager &) {
  // A session asks from its login thread, and the sessions of a My View log
  // in side by side: the store is saved on the main thread, which owns it.
  // While the loading page's login is under way the others may still be
  // writing into their records; its end saves them all.
  if (!MainThread::isCurrent()) {
    QPointer<SiteListController> self(this);
    MainThread::post([self] {
      if (self && !(self->logining_ && self->loadingPageShown())) self->store_.save();
    });
    return;
  }
  store_.save();
}

void SiteListController::showSiteFormForRow(int row) {
  if (showSiteForm_) {
    showSiteForm_(row);
    return;
  }
  showSiteInfoDetail({0, row});
}

void SiteListController::showAddingSiteForm(const std::shared_ptr<ServerInfo> &site) {
  if (showAddingSiteForm_) {
    showAddingSiteForm_(site);
    return;
  }
  auto *form = new SiteInfoController;
  form->setServerInfo(site);
  form->setFavoriteSite(this);
  form->setIsAdding(true);
  form->setTitle(site->serverName);
  presentInNavigation(form);
}

int SiteListController::IsDuplicateP2PServer(const ServerInfo &site) const {
  const auto &sites = store_.displayedObjects();
  for (size_t i = 0; i < sites.size(); ++i) {
    const ServerInfo &stored = *sites[i];
    if (stored.connectionType == 1 && stored.serverID_P2P == site.serverID_P2P &&
        stored.userName_P2P == site.userName_P2P)
      return static_cast<int>(i);
  }
  return -1;
}

void SiteListController::returnToList() {
  NavigationController *nav = navigationController();
  // What was open over the list logs out, with or without a shell.
  if (nav && nav->viewControllers().size() > 1) logoutOpenSession();
  AppShell *shell = AppShell::current();
  if (shell && nav && shell->navigationController() == nav)
    shell->popToRootView();
  else if (nav)
    nav->popToRoot();
}

void SiteListController::openServerView(const std::shared_ptr<ServerInfo> &imported) {
  if (!imported) return;
  if (imported->userName_P2P.isEmpty()) {
    // Without a user the site is stored only when the user saves its form,
    // which comes over whatever is open and leaves it as it was.
    showAddingSiteForm(imported);
    return;
  }
  const int duplicate = IsDuplicateP2PServer(*imported);
  const QString message =
      duplicate >= 0 ? QStringLiteral("This server has already existed") : QStringLiteral("Server list is created.");
  // An imported code carries a password: it is stored, or replaces the
  // stored one, only once the user agrees.
  QPointer<SiteListController> self(this);
  auto *alert = new AlertController(QStringLiteral("Warning Message"), message);
  alert->addAction(QStringLiteral("Cancel"), AlertController::ActionStyle::Cancel, nullptr);
  alert->addAction(QStringLiteral("OK"), AlertController::ActionStyle::Default, [self, imported] {
    if (!self) return;
    // The question may come over an open grid or playback: it closes, and
    // its session logs out, only now.
    self->returnToList();
    auto &sites = self->store_.displayedObjects();
    int row = self->IsDuplicateP2PServer(*imported);
    if (row >= 0) {
      sites[static_cast<size_t>(row)]->userPassword_P2P = imported->userPassword_P2P;
    } else {
      self->store_.addObject(imported);
      row = static_cast<int>(sites.size()) - 1;
    }
    self->setIsShowMyView(false);
    self->setIsShowMyServer(true);
    self->store_.save();
    // Opened once the alert has gone.
    TimerService::singleShot(0, self, [self, row] {
      if (self) self->openServerViewAtIndexPath(row);
    });
  });
  alert->show(this);
}

std::vector<std::shared_ptr<ServerInfo>> SiteListController::serversForEvent(const Eventinfo &event) const {
  const QStringList names = event.username.split(QLatin1Char(','));
  std::vector<std::shared_ptr<ServerInfo>> servers;
  for (const auto &site : store_.displayedObjects())
    if (site->serverID == event.serverID && names.contains(loginUserOf(*site))) servers.push_back(site);
  return servers;
}

void SiteListController::openEventView(const std::shared_ptr<Eventinfo> &event) {
  if (!event) return;
  returnToList();
  logining_ = true;
  // The sessions that were open get their time to log out; the main
  // thread goes on meanwhile.
  const int opening = ++eventOpenings_;
  TimerService::singleShot(kEventOpenDelayMs, this, [this, event, opening] {
    if (opening == eventOpenings_) connectToSiteAtEvent(event);
  });
}

void SiteListController::connectToSiteAtEvent(const std::shared_ptr<Eventinfo> &event) {
  const std::vector<std::shared_ptr<ServerInfo>> servers = serversForEvent(*event);
  std::shared_ptr<ServerManager> session = makeSession_();
  setServerManager(session);
  const EventScreen made = makeEventScreen_ ? makeEventScreen_(session, event) : EventScreen{};
  eventScreen_ = made.screen;
  session->setEventDelegate(made.listener);
  session->setSiteDelegate(this);
  session->loginAllServerByEvent(servers, event);
  if (made.screen) {
    if (NavigationController *nav = navigationController())
      nav->push(made.screen);
    else
      delete made.screen;
  }
}

void SiteListController::openLiveViewFromEventView(int32_t channel) {
  NavigationController *nav = navigationController();
  if (!serverMgr_ || !makePager_ || !nav) return;
  Opened opened;
  if (!serverMgr_->m_ControlHelperArray.empty()) opened.site = serverMgr_->m_ControlHelperArray.front()->serverInfo;
  opened.cameraCount = serverMgr_->getCameraTotalNum();
  opened.channel = channel;
  // The event screen stops hearing the session before the pager starts to.
  serverMgr_->goLiveViewFromEventView(nullptr);
  Screen *pager = makePager_(serverMgr_, opened);
  if (!pager) return;
  pager->setTitle(serverMgr_->getServerManagerTitle());
  if (eventScreen_ && nav->topScreen() == eventScreen_) nav->pop();
  eventScreen_ = nullptr;
  nav->push(pager);
}

}  // namespace sb
