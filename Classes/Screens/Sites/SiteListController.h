// The root screen, "My Sites": the stored sites ("My Server") and the My
// View camera sets ("My View") in two sections that expand and collapse by
// their headers. The user adds, edits, reorders and deletes entries here (a
// deleted site also leaves every My View, its stored events and, through the
// unregistration queue, its recorder's push registration), and reaches the
// About box and the account.
//
// Choosing a row opens it: a new session (ServerManager) logs in on its own
// threads while the loading page is shown; the outcome replaces that page
// with the live-view pager, or shows why the connection failed. The screen
// owns the one open session; opening anything replaces it.
#pragma once

#include <QPointer>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

#include <QPointer>

#include "Classes/Bridge/Listeners.h"
#include "Classes/Bridge/ServerManager.h"
#include "Classes/Records/Eventinfo.h"
#include "Classes/Store/SiteStore.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Screen.h"
#include "Classes/UIKit/TableView.h"

class QLabel;
class QVBoxLayout;
class QWidget;

namespace sb {

class Thread;

class BarButtonItem;
class HoldOverlay;
class LoadingPage;

class SiteListController : public Screen,
                           public ServerManagerSiteDelegate,
                           public TableViewDataSource,
                           public TableViewDelegate {
  Q_OBJECT

 public:
  // ---- The list ----

  // Screens of other parts of the client that the list opens; an absent one
  // is not offered.
  struct Routes {
    // The My View editor of a stored view, or of a new one (adding).
    std::function<Screen *(std::shared_ptr<MyViewInfo> view, bool adding)> myViewEditor;
    // The help screen the About box leads to.
    std::function<Screen *()> help;
    // The account's login form and its profile synchronisation screen.
    std::function<Screen *(std::shared_ptr<Basicinfo> account)> userLogin;
    std::function<Screen *(std::shared_ptr<Basicinfo> account)> syncProfile;
  };
  // Logs the account in to the account service, blocking (it runs on a
  // worker thread); true when the service took it. None: never logged in.
  using AccountLogin = std::function<bool(const Basicinfo &account)>;
  // What the About box says: "%@ %@" of name and version, "Build %@".
  struct About {
    QString name;
    QString version;
    QString build;
  };

  void setRoutes(Routes routes) { routes_ = std::move(routes); }
  void setAccountLogin(AccountLogin login) { accountLogin_ = std::move(login); }
  void setAbout(About about) { about_ = std::move(about); }

  TableView *tableView() const { return table_; }
  // The bar items: "Manage", "Account" and Add, and the toolbar's
  // information button.
  BarButtonItem *editItem() const { return editItem_; }
  BarButtonItem *accountItem() const { return accountItem_; }
  BarButtonItem *addItem() const { return addItem_; }
  BarButtonItem *infoItem() const { return infoItem_; }

  // The Add button: the "Add New" chooser, presented.
  void add();
  // The row's detail button: the site form or the My View editor, presented.
  void showSiteInfoDetail(IndexPath path);
  // The My View editor of `view` as the routes make it, or null.
  Screen *makeMyViewEditor(std::shared_ptr<MyViewInfo> view, bool adding);
  // Edit mode; leaving it writes the lists.
  void setEditing(bool editing);
  bool isEditing() const { return editing_; }
  // The About box ("OK", "HELP").
  void showAbout();
  AlertController *aboutAlert() const { return aboutAlert_; }

  // Takes the site out of every My View naming it (same server ID, the
  // user of its connection); views left without servers go too.
  void removeMyServerInMyView(const ServerInfo &site);
  // Numbers the view's cameras 0 to n-1 in their present order.
  static void resetMyViewCameraOrder(MyViewInfo &view);

  // The account: logged in for this run of the client or not.
  bool isLoginCloud() const { return isLoginCloud_; }
  // Logs in silently when the stored account asks for it (on a worker
  // thread behind the hold overlay), then shows the profile synchronisation
  // or the login form.
  void goToAccountLogin();
  void changeLoginStatus(bool loggedIn);
  void goToSyncProfile();

  // TableViewDataSource
  int numberOfSections(TableView *) override { return 2; }
  int numberOfRows(TableView *, int section) override { return rowCount(section); }
  TableCell *cellForRow(TableView *table, IndexPath path) override;
  bool canEditRow(TableView *, IndexPath) override { return true; }
  bool canMoveRow(TableView *, IndexPath) override { return true; }
  void commitDelete(TableView *, IndexPath path) override;
  void moveRow(TableView *, IndexPath from, IndexPath to) override;
  // TableViewDelegate
  QWidget *viewForHeader(TableView *, int section) override;
  int heightForHeader(TableView *, int) override { return 35; }
  void didSelectRow(TableView *, IndexPath path) override { didSelectRow(path.section, path.row); }
  void accessoryButtonTapped(TableView *, IndexPath path) override { showSiteInfoDetail(path); }

  // ---- Opening ----

  // Makes the session for an opening (tests hand in a scripted one).
  using SessionFactory = std::function<std::shared_ptr<ServerManager>()>;
  // What was opened: a site or a My View, and the cameras the login found.
  struct Opened {
    std::shared_ptr<ServerInfo> site;
    std::shared_ptr<MyViewInfo> view;
    int32_t cameraCount = 0;
    // The channel whose page comes first (from an event's playback), or -1.
    int32_t channel = -1;
  };
  // Makes the live-view pager of an opened session.
  using PagerFactory = std::function<Screen *(std::shared_ptr<ServerManager> session, const Opened &opened)>;

  SiteListController(SiteStore &store, SessionFactory makeSession, PagerFactory makePager, QWidget *parent = nullptr);
  ~SiteListController() override;

  SiteStore &store() { return store_; }

  // The lists' save, as the shell asks for it at the end.
  bool save() { return store_.save(); }

  // The section flags; a change redraws the rows.
  bool isShowMyServer() const { return isShowMyServer_; }
  bool isShowMyView() const { return isShowMyView_; }
  void setIsShowMyServer(bool show);
  void setIsShowMyView(bool show);
  // A header's tap: flips its section.
  void headerTapped(int section);

  // Opens the row `row` of `section` (0 sites, 1 My Views).
  void didSelectRow(int section, int row);
  void openServerViewAtIndexPath(int row);
  void openMyView(const std::shared_ptr<MyViewInfo> &view);

  // The open session (null when there is none) and its replacement: the
  // previous session's servers are released first.
  const std::shared_ptr<ServerManager> &m_ServerMgr() const { return serverMgr_; }
  void setServerManager(std::shared_ptr<ServerManager> session);
  bool logining() const { return logining_; }
  // The open session stops reporting to the screens and logs out, unless it
  // is logging out already (the way back to this list).
  void logoutOpenSession();

  // Number of rows shown in a section, and the texts of a row.
  int rowCount(int section) const;
  QString rowText(int section, int row) const;
  QString rowDetail(int section, int row) const;
  // The widget of a row as drawn (for taps in tests); null when hidden.
  QWidget *rowWidget(int section, int row) const;
  QWidget *headerWidget(int section) const;

  // ServerManagerLoginDelegate
  void serverManagerDidGetCameraCount(ServerManager &session, int32_t CameraCount) override;
  void serverManagerloginAurelinServer(ServerManager &session) override;
  void serverManagerCantConnectToServer(ServerManager &session) override;
  void serverManagerGetServerlistByServerID(const QString &serverID, const QString &userName,
                                            std::vector<std::shared_ptr<ServerInfo>> &serverlist) override;
  // ServerManagerSiteListDelegate
  void serverManagerSaveInfo(ServerManager &session) override;

  // ---- Opening sites, My Views and events (SiteListControllerOpen.cpp)

  // The event playback screen of an event opening and the listener that
  // hears the session's event reports (usually the screen itself).
  struct EventScreen {
    Screen *screen = nullptr;
    ServerManagerEventDelegate *listener = nullptr;
  };
  using EventScreenFactory =
      std::function<EventScreen(std::shared_ptr<ServerManager> session, std::shared_ptr<Eventinfo> event)>;
  void setEventScreenFactory(EventScreenFactory factory) { makeEventScreen_ = std::move(factory); }
  // The site form: a stored site's (by its row), and a new site's in adding
  // mode.
  using SiteFormHook = std::function<void(int row)>;
  using AddingSiteFormHook = std::function<void(std::shared_ptr<ServerInfo> site)>;
  void setSiteFormHooks(SiteFormHook showDetail, AddingSiteFormHook showAdding) {
    showSiteForm_ = std::move(showDetail);
    showAddingSiteForm_ = std::move(showAdding);
  }
  // Opens the form of the stored site at `row`, and the form of a new site
  // in adding mode (the hooks, where set, stand in for the site form).
  void showSiteFormForRow(int row);
  void showAddingSiteForm(const std::shared_ptr<ServerInfo> &site);

  // Stores or updates a site imported by server ID and opens it, once the
  // user agrees; until then a screen open above the list stays as it is.
  void openServerView(const std::shared_ptr<ServerInfo> &imported);
  // Closes what is open and opens the event's playback.
  void openEventView(const std::shared_ptr<Eventinfo> &event);
  // Leaves the event's playback for the live view of the same session.
  void openLiveViewFromEventView(int32_t channel);
  // The stored sites an event's login uses, in list order.
  std::vector<std::shared_ptr<ServerInfo>> serversForEvent(const Eventinfo &event) const;
  // The event playback screen of the open session, or null.
  Screen *eventScreen() const { return eventScreen_; }
  // The pause between closing what was open and an event's login, for the
  // sessions to finish logging out (scaled by the timer service).
  static constexpr int kEventOpenDelayMs = 1000;

 protected:
  void viewDidLoad() override;
  void viewWillAppear() override;
  void viewWillDisappear() override;

 private:
  // ---- The list ----
  // The confirmed deletion of the row kept in delIndexPath_.
  void deleteConfirmed();
  // The app became active: pending unregistrations are retried.
  void becomeActive();
  // The silent login's outcome, on the main thread.
  void accountLoginDone(bool loggedIn);
  void presentInNavigation(Screen *screen);
  // Closes every screen above this list (the shell's way back where one
  // runs).
  void returnToList();

  TableView *table_ = nullptr;
  BarButtonItem *editItem_ = nullptr;
  BarButtonItem *addItem_ = nullptr;
  BarButtonItem *infoItem_ = nullptr;
  BarButtonItem *accountItem_ = nullptr;
  HoldOverlay *hold_ = nullptr;
  bool editing_ = false;
  bool isLoginCloud_ = false;
  IndexPath delIndexPath_;
  QPointer<AlertController> aboutAlert_;
  Routes routes_;
  AccountLogin accountLogin_;
  About about_;
  std::shared_ptr<Thread> accountThread_;
  // Outlives the screen for a silent login that answers late.
  std::shared_ptr<SiteListController *> alive_ = std::make_shared<SiteListController *>(this);

  // ---- Opening ----
  // Starts the session's login behind the loading page.
  // Shows the loading page and, unless `login` is false, starts the logins.
  void startOpening(std::shared_ptr<ServerManager> session, int row, bool login = true);
  void openSlideView(int32_t cameraCount, ServerManager &session);
  // Whether the loading page is still the second screen of the stack.
  bool loadingPageShown() const;
  void failToConnect(const QString &message);
  // Opening, continued.
  void connectToSiteAtEvent(const std::shared_ptr<Eventinfo> &event);
  void openRecordingServerView(ServerManager &session);
  // The first stored site by ID with the same server ID and user; -1 if none.
  int IsDuplicateP2PServer(const ServerInfo &site) const;
  // Replaces the loading page by `screen`; false (and the session logs
  // out) when the user left the loading page meanwhile.
  bool replaceLoadingPage(ServerManager &session, Screen *screen);
  EventScreenFactory makeEventScreen_;
  SiteFormHook showSiteForm_;
  AddingSiteFormHook showAddingSiteForm_;
  QPointer<Screen> eventScreen_;
  // Counts event openings: only the newest one's login starts.
  int eventOpenings_ = 0;
  void reloadData();

  SiteStore &store_;
  SessionFactory makeSession_;
  PagerFactory makePager_;
  std::shared_ptr<ServerManager> serverMgr_;
  Opened opened_;
  bool logining_ = false;
  bool isShowMyServer_ = true;
  bool isShowMyView_ = false;
};

}  // namespace sb
