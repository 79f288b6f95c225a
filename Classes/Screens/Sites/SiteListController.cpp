/*
 * Shows the stored sites and the My Views as two collapsible table sections, and lets the user
 * reorder, delete and open them for editing. Rows are read straight from the SiteStore lists on
 * each reload, so a row's index is its index in the list, and a change to a list needs a reload to
 * be seen and a save to last. Reordering is written when edit mode ends, a deletion once it is
 * confirmed. The silent account login is the one job done on a worker thread here; its result is
 * posted to the main thread and ends in accountLoginDone, where the attempts made without a login
 * end too.
 */
#include "Classes/Screens/Sites/SiteListController.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Classes/Platform/DeviceProfile.h"
#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/Thread.h"
#include "Classes/Platform/ThreadReaper.h"
#include "Classes/Screens/Sites/AddSiteInfoController.h"
#include "Classes/Screens/Sites/AppShell.h"
#include "Classes/Screens/Sites/LoadingPage.h"
#include "Classes/Screens/Sites/SiteInfoController.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/HoldOverlay.h"
#include "Classes/UIKit/NavigationController.h"
#include "sysutils/EngineLog.h"

namespace sb {

namespace {

// heightForHeader in the class answers a literal 35 of its own, so the two must be changed
// together, or the fixed-height header no longer fits the space the table gives it.
constexpr int kHeaderHeight = 35;
constexpr int kRowHeight = 60;

QString sectionTitle(int section) { return section == 0 ? QStringLiteral("My Server") : QStringLiteral("My View"); }

// The user of a site's connection: by ID its by-ID user, else its user.
const QString &connectionUser(const ServerInfo &site) {
  // The result refers into `site` itself, so it may be used only as long as that record lives.
  return site.connectionType == 1 ? site.userName_P2P : site.userName;
}

}  // namespace

// The store is kept by reference and must outlive the screen, whose rows, edits and saves all go
// to it.
SiteListController::SiteListController(SiteStore &store, SessionFactory makeSession, PagerFactory makePager,
                                       QWidget *parent)
    : Screen(parent), store_(store), makeSession_(std::move(makeSession)), makePager_(std::move(makePager)) {
  // Until setAbout replaces these, version and build show the same application version.
  about_.name = QCoreApplication::applicationName();
  about_.version = QCoreApplication::applicationVersion();
  about_.build = QCoreApplication::applicationVersion();
}

SiteListController::~SiteListController() {
  // A login waiting on the account service is not waited for: its result
  // finds no list, and the thread is joined off the main thread.
  ThreadReaper::reap(std::move(accountThread_));
  if (aboutAlert_) aboutAlert_->dismiss();
  setServerManager(nullptr);
}

void SiteListController::viewDidLoad() {
  setTitle(QStringLiteral("My Sites"));
  editItem_ = new BarButtonItem(QStringLiteral("Manage"));
  editItem_->setAccessibleName(QStringLiteral("Manage"));
  connect(editItem_, &BarButtonItem::triggered, this, [this] { setEditing(!editing_); });
  setLeftBarItem(editItem_);
  addItem_ = new BarButtonItem(QStringLiteral("+"));
  addItem_->setAccessibleName(QStringLiteral("Add"));
  connect(addItem_, &BarButtonItem::triggered, this, &SiteListController::add);
  // The account sits beside Add, where a desktop user looks for it.
  accountItem_ = new BarButtonItem(QStringLiteral("Account"));
  accountItem_->setAccessibleName(QStringLiteral("Account"));
  connect(accountItem_, &BarButtonItem::triggered, this, &SiteListController::goToAccountLogin);
  setRightBarItems({accountItem_, addItem_});
  infoItem_ = new BarButtonItem(QStringLiteral("i"));
  infoItem_->setAccessibleName(QStringLiteral("Btn_Inspector"));
  connect(infoItem_, &BarButtonItem::triggered, this, &SiteListController::showAbout);
  setToolbarItems({BarButtonItem::space(BarButtonItem::Kind::FlexibleSpace), infoItem_,
                   BarButtonItem::space(BarButtonItem::Kind::FlexibleSpace)});

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  table_ = new TableView(TableView::Style::Plain, this);
  table_->setRowHeight(kRowHeight);
  table_->setDataSource(this);
  table_->setDelegate(this);
  outer->addWidget(table_);
  hold_ = new HoldOverlay(this);
  // A turn or another window size redraws the rows and headers.
  connect(DeviceProfile::instance(), &DeviceProfile::changed, this, &SiteListController::reloadData);

  // The My View list's first load; with any My View stored, that section
  // starts open and the sites' closed.
  const bool anyView = !store_.displayedMyView().empty();
  // The flags are set directly because their setters would each reload the table; the single
  // reload below shows both.
  isShowMyView_ = anyView;
  isShowMyServer_ = !anyView;
  reloadData();

  // Pending unregistrations are retried now and whenever the client comes
  // back to the foreground.
  store_.connectToUnRegSiteList();
  // The cast gives null under an application object without a GUI; the retry on coming back is
  // then left out, and the one above still runs.
  if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive) becomeActive();
    });
  }
}

void SiteListController::becomeActive() { store_.connectToUnRegSiteList(); }

void SiteListController::viewWillAppear() {
  if (auto *nav = navigationController()) {
    nav->setNavigationBarHidden(false);
    nav->setToolbarHidden(false);
  }
  // Picks up what a form or editor changed in the store while it covered the list.
  reloadData();
  // An About box closed meanwhile is forgotten.
  if (aboutAlert_ && !aboutAlert_->isVisible()) aboutAlert_ = nullptr;
}

void SiteListController::viewWillDisappear() {
  if (aboutAlert_) aboutAlert_->dismiss();
  aboutAlert_ = nullptr;
}

void SiteListController::setIsShowMyServer(bool show) {
  isShowMyServer_ = show;
  reloadData();
}

void SiteListController::setIsShowMyView(bool show) {
  isShowMyView_ = show;
  reloadData();
}

void SiteListController::headerTapped(int section) {
  if (section == 0)
    setIsShowMyServer(!isShowMyServer_);
  else if (section == 1)
    setIsShowMyView(!isShowMyView_);
}

// A collapsed section counts as 0 rows. The bounds checks in rowText, rowDetail and commitDelete
// rest on this count, so they also refuse the rows of a collapsed section.
int SiteListController::rowCount(int section) const {
  if (section == 0) return isShowMyServer_ ? static_cast<int>(store_.displayedObjects().size()) : 0;
  if (section == 1) return isShowMyView_ ? static_cast<int>(store_.displayedMyView().size()) : 0;
  return 0;
}

QString SiteListController::rowText(int section, int row) const {
  if (row < 0 || row >= rowCount(section)) return QString();
  if (section == 0) {
    return store_.displayedObjects()[static_cast<size_t>(row)]->displayName();
  }
  return store_.displayedMyView()[static_cast<size_t>(row)]->viewName;
}

QString SiteListController::rowDetail(int section, int row) const {
  if (section != 0 || row < 0 || row >= rowCount(section)) return QString();
  const ServerInfo &site = *store_.displayedObjects()[static_cast<size_t>(row)];
  // Passing both values in one arg call fills the places in a single pass, so a "%2" inside the
  // address is not replaced. The result is never empty for a valid site row, since the four spaces
  // remain even with no address or port.
  return QStringLiteral("%1    %2").arg(site.serverIP, site.serverPort);
}

QWidget *SiteListController::rowWidget(int section, int row) const {
  return table_ ? table_->cellAt({section, row}) : nullptr;
}

QWidget *SiteListController::headerWidget(int section) const { return table_ ? table_->headerAt(section) : nullptr; }

void SiteListController::reloadData() {
  // The section setters may run before viewDidLoad has built the table; the flags they set then
  // count only until viewDidLoad chooses its own.
  if (table_) table_->reloadData();
}

TableCell *SiteListController::cellForRow(TableView *, IndexPath path) {
  auto *cell = new TableCell(rowText(path.section, path.row));
  QFont mainFont(QStringLiteral("Georgia"));
  mainFont.setPixelSize(18);
  mainFont.setBold(true);
  mainFont.setItalic(true);
  cell->textLabel()->setFont(mainFont);
  const QString detail = rowDetail(path.section, path.row);
  // A My View has no detail text, so its cell keeps the title alone.
  if (!detail.isEmpty()) {
    cell->setDetailText(detail, TableCell::DetailStyle::Below);
    QFont detailFont(QStringLiteral("Georgia"));
    detailFont.setPixelSize(16);
    cell->detailLabel()->setFont(detailFont);
  }
  cell->setAccessory(TableCell::Accessory::DetailDisclosure);
  return cell;
}

QWidget *SiteListController::viewForHeader(TableView *, int section) {
  const bool open = section == 0 ? isShowMyServer_ : isShowMyView_;
  auto *header = new QPushButton;
  header->setObjectName(QStringLiteral("sectionHeader%1").arg(section));
  header->setFlat(true);
  header->setFixedHeight(kHeaderHeight);
  // Black at 0.8 over the sites, 0.6 over the My Views, as drawn on the white table.
  header->setStyleSheet(section == 0 ? QStringLiteral("QPushButton { background: rgb(51,51,51); border: none; }")
                                     : QStringLiteral("QPushButton { background: rgb(102,102,102); border: none; }"));
  auto *arrow = new QPushButton(open ? QStringLiteral("\u25BC") : QStringLiteral("\u25B2"), header);
  arrow->setObjectName(open ? QStringLiteral("indicationDown") : QStringLiteral("indicationUp"));
  arrow->setFlat(true);
  arrow->setGeometry(5, 5, 25, 25);
  arrow->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: none; }"));
  auto *label = new QLabel(sectionTitle(section), header);
  QFont font = label->font();
  font.setPixelSize(20);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  // The label takes the width right of the arrow, as it is when the header is built: 280 in a list
  // 320 wide. The lower bound of 0 keeps a list narrower than 40 from giving a negative width.
  label->setGeometry(40, 5, qMax(0, width() - 40), 25);
  // Lets a tap on the title through to the header button beneath it.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Queued: the tap's own header goes with the reload it causes.
  connect(
      header, &QPushButton::clicked, this, [this, section] { headerTapped(section); }, Qt::QueuedConnection);
  // The arrow is a button of its own and keeps its clicks from the header, so it needs the same
  // connection. A tap reaches one of the two, and the section flips once.
  connect(
      arrow, &QPushButton::clicked, this, [this, section] { headerTapped(section); }, Qt::QueuedConnection);
  return header;
}

// ---- Editing ----

void SiteListController::setEditing(bool editing) {
  // Without this check, a repeated call to leave edit mode would write the store again.
  if (editing == editing_) return;
  editing_ = editing;
  if (table_) table_->setEditing(editing);
  if (addItem_) addItem_->setEnabled(!editing);
  if (editItem_) editItem_->setText(editing ? QStringLiteral("Done") : QStringLiteral("Manage"));
  // Moves made in edit mode change only the lists in memory; this is where they are written.
  if (!editing) store_.save();
}

void SiteListController::moveRow(TableView *, IndexPath from, IndexPath to) {
  // A row stays in its own section.
  if (from.section != to.section || from.row == to.row) return;
  // A generic lambda, because the two lists hold different record types.
  auto move = [&](auto &list) {
    const int count = static_cast<int>(list.size());
    if (from.row < 0 || from.row >= count || to.row < 0 || to.row >= count) return;
    auto first = list.begin();
    // Rotating shifts the rows between the two places by one and keeps their order. With A B C D,
    // moving row 0 to 2 rotates the first three and gives B C A D; moving row 3 to 1 rotates the
    // last three and gives A D B C.
    if (from.row < to.row)
      std::rotate(first + from.row, first + from.row + 1, first + to.row + 1);
    else
      std::rotate(first + to.row, first + from.row, first + from.row + 1);
  };
  if (from.section == 0)
    move(store_.displayedObjects());
  else
    move(store_.displayedMyView());
}

void SiteListController::commitDelete(TableView *, IndexPath path) {
  if (path.row < 0 || path.row >= rowCount(path.section)) return;
  // The alert is answered later, so the path is kept for deleteConfirmed; nothing is removed until
  // OK.
  delIndexPath_ = path;
  auto *alert = new AlertController(QStringLiteral("Warning Message"),
                                    path.section == 0 ? QStringLiteral("Do you want to delete this server?")
                                                      : QStringLiteral("Do you want to delete this view?"));
  alert->addAction(QStringLiteral("Cancel"), AlertController::ActionStyle::Cancel);
  alert->addAction(QStringLiteral("OK"), AlertController::ActionStyle::Default, [this] { deleteConfirmed(); });
  alert->show(this);
}

// Checks the row again, since the list may have changed while the question was open. For a site,
// the steps that need its record run before it leaves the list.
void SiteListController::deleteConfirmed() {
  const IndexPath path = delIndexPath_;
  if (path.section == 1) {
    auto &views = store_.displayedMyView();
    if (path.row < 0 || path.row >= static_cast<int>(views.size())) return;
    views.erase(views.begin() + path.row);
  } else {
    auto &sites = store_.displayedObjects();
    if (path.row < 0 || path.row >= static_cast<int>(sites.size())) return;
    // A copy of the pointer, not a reference into the list: it keeps the record alive and still
    // names it after the list changes.
    const std::shared_ptr<ServerInfo> site = sites[static_cast<size_t>(path.row)];
    store_.unRegPushServer(site);
    if (AppShell *shell = AppShell::current()) {
      shell->removeEventListByServerInfo(*site);
      shell->saveEventList();
    }
    removeMyServerInMyView(*site);
    // The views may have gone with it: find the site again.
    auto at = std::find(sites.begin(), sites.end(), site);
    if (at != sites.end()) sites.erase(at);
  }
  reloadData();
  store_.save();
}

// Changes only the lists in memory; the caller reloads and saves.
void SiteListController::removeMyServerInMyView(const ServerInfo &site) {
  auto &views = store_.displayedMyView();
  const QString &user = connectionUser(site);
  for (const auto &view : views) {
    if (!view) continue;
    auto &servers = view->serverList;
    for (auto it = servers.begin(); it != servers.end();) {
      // The entry in a view is matched by its userName even for a by-ID site, whose own user comes
      // from userName_P2P.
      if (*it && (*it)->serverID == site.serverID && (*it)->userName == user) {
        // erase returns the entry after the removed one, so the iterator is not advanced here;
        // doing so would skip a server.
        it = servers.erase(it);
        // Closes the gaps the server's cameras leave: orders 0, 1, 4, 5 become 0, 1, 2, 3.
        resetMyViewCameraOrder(*view);
      } else {
        ++it;
      }
    }
  }
  // Done after the loop, because erasing a view inside it would invalidate the iteration. Null
  // entries and views that were already empty go as well.
  views.erase(std::remove_if(views.begin(), views.end(),
                             [](const std::shared_ptr<MyViewInfo> &view) { return !view || view->serverList.empty(); }),
              views.end());
}

void SiteListController::resetMyViewCameraOrder(MyViewInfo &view) {
  // The order runs over the whole view, not per server, so the cameras of all its servers are
  // gathered in one list. The pointers are borrowed from the view, which must not change before
  // the numbering is done.
  std::vector<MyViewCameraInfo *> cameras;
  for (const auto &server : view.serverList)
    if (server)
      for (const auto &camera : server->cameraList)
        if (camera) cameras.push_back(camera.get());
  // Their present order, then 0 to n-1 (equal orders keep their places).
  std::stable_sort(cameras.begin(), cameras.end(), [](const MyViewCameraInfo *a, const MyViewCameraInfo *b) {
    return a->cameraOrder < b->cameraOrder;
  });
  // Orders 5, 2, 2 become 2, 0, 1.
  for (size_t k = 0; k < cameras.size(); ++k) cameras[k]->cameraOrder = static_cast<int32_t>(k);
}

// ---- Forms ----

void SiteListController::presentInNavigation(Screen *screen) {
  NavigationController *nav = navigationController();
  if (!nav) {
    delete screen;
    return;
  }
  NavigationController *layer = nav->presentModal(screen);
  layer->setNavigationBarHidden(false);
  layer->navigationBar()->setStyleSheet(QStringLiteral("background: black; color: white;"));
  layer->titleLabel()->setStyleSheet(QStringLiteral("color: white; background: black;"));
}

void SiteListController::add() {
  auto *chooser = new AddSiteInfoController;
  chooser->setFavoriteSite(this);
  presentInNavigation(chooser);
}

Screen *SiteListController::makeMyViewEditor(std::shared_ptr<MyViewInfo> view, bool adding) {
  return routes_.myViewEditor ? routes_.myViewEditor(std::move(view), adding) : nullptr;
}

// Checks the row against the whole list, not rowCount, so it also works for a collapsed section.
void SiteListController::showSiteInfoDetail(IndexPath path) {
  if (path.section == 1) {
    auto &views = store_.displayedMyView();
    if (path.row < 0 || path.row >= static_cast<int>(views.size())) return;
    // With no editor route the result is null, and the tap opens nothing.
    if (Screen *editor = makeMyViewEditor(views[static_cast<size_t>(path.row)], false)) presentInNavigation(editor);
  } else {
    auto &sites = store_.displayedObjects();
    if (path.row < 0 || path.row >= static_cast<int>(sites.size())) return;
    const std::shared_ptr<ServerInfo> &site = sites[static_cast<size_t>(path.row)];
    auto *form = new SiteInfoController;
    form->setServerInfo(site);
    form->setFavoriteSite(this);
    form->setTitle(site->serverName);
    presentInNavigation(form);
  }
  logining_ = false;
}

// ---- About ----

void SiteListController::showAbout() {
  // The pointer clears itself when the box is destroyed, so this stops a second box only while the
  // first still exists.
  if (aboutAlert_) return;
  const QString message = QStringLiteral("%1 %2\nBuild %3").arg(about_.name, about_.version, about_.build);
  auto *alert = new AlertController(QStringLiteral("About"), message);
  alert->addAction(QStringLiteral("OK"), AlertController::ActionStyle::Cancel);
  alert->addAction(QStringLiteral("HELP"), AlertController::ActionStyle::Default, [this] {
    // Looked up when HELP is tapped. The help screen is pushed on the list's own stack, not
    // presented over it as the forms are.
    NavigationController *nav = navigationController();
    if (nav && routes_.help) {
      if (Screen *help = routes_.help()) nav->push(help);
    }
  });
  aboutAlert_ = alert;
  alert->show(this);
}

// ---- Account ----

void SiteListController::goToAccountLogin() {
  if (accountThread_) return;  // a login is on its way
  const auto &accounts = store_.displayedBsicinfo();
  const std::shared_ptr<Basicinfo> account = accounts.empty() ? nullptr : accounts.front();
  // The silent login needs a stored address, the account's autoLogin and a login function, and is
  // skipped when already logged in. Otherwise accountLoginDone(false) decides at once: the profile
  // screen if logged in, else the login form.
  if (!isLoginCloud_ && account && !account->email.isEmpty() && account->autoLogin && accountLogin_) {
    // The service may take its time: the screen waits behind the overlay.
    hold_->begin();
    // The worker gets its own copy, so it does not read a record the main thread may be changing.
    const Basicinfo copy = *account;
    // The worker holds no pointer to the screen itself, only this weak one. Once the screen is
    // destroyed the lock fails and the result is dropped; the check and the call both run on the
    // main thread.
    std::weak_ptr<SiteListController *> alive = alive_;
    AccountLogin login = accountLogin_;
    accountThread_ = Thread::create([copy, alive, login](Thread &) {
      const bool loggedIn = login(copy);
      MainThread::post([alive, loggedIn] {
        if (const auto self = alive.lock()) (*self)->accountLoginDone(loggedIn);
      });
    });
    accountThread_->start();
    return;
  }
  accountLoginDone(false);
}

void SiteListController::accountLoginDone(bool loggedIn) {
  // A thread is present only after a silent login, so the overlay is ended only where it was
  // begun.
  if (accountThread_) {
    // The login has handed its result over and is ending.
    ThreadReaper::reap(std::move(accountThread_));
    hold_->end();
  }
  // Read afresh, as the stored accounts may have changed during the login; the login form is
  // handed null when there is none.
  const auto &accounts = store_.displayedBsicinfo();
  const std::shared_ptr<Basicinfo> account = accounts.empty() ? nullptr : accounts.front();
  if (loggedIn || isLoginCloud_) {
    changeLoginStatus(true);
    goToSyncProfile();
    return;
  }
  if (routes_.userLogin) {
    if (Screen *form = routes_.userLogin(account)) presentInNavigation(form);
  }
}

void SiteListController::changeLoginStatus(bool loggedIn) {
  // Setting the state it already has does nothing: false while logged out leaves the stored
  // account in place.
  if (loggedIn == isLoginCloud_) return;
  isLoginCloud_ = loggedIn;
  // Logging out forgets the stored account.
  if (!loggedIn) store_.addObject(std::make_shared<Basicinfo>());
}

void SiteListController::goToSyncProfile() {
  NavigationController *nav = navigationController();
  if (!nav || !routes_.syncProfile) return;
  const auto &accounts = store_.displayedBsicinfo();
  // A null account is passed on when none is stored, so the route must accept one.
  if (Screen *screen = routes_.syncProfile(accounts.empty() ? nullptr : accounts.front())) nav->push(screen);
}

}  // namespace sb
