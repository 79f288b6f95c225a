/*
 * Lists the sites as table sections, logs in to one on demand and opens its camera list. Three
 * arrays run in parallel, one entry per site: the record, its login (null until connected) and
 * whether its recording servers are unfolded. A tap on a header starts a worker thread; its result
 * comes back to the main thread in connectionEnded(), which stores the login and then unfolds the
 * rows or opens the cameras. Subclasses redirect the edits through editedView() and may replace
 * the bar items and the login order. save(), cancel() and back() end the stored logins before
 * leaving.
 */
#include "Classes/Screens/MyView/MyViewServerController.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Classes/Platform/DeviceProfile.h"
#include "Classes/Platform/Localisation.h"
#include "Classes/Platform/RunOnMain.h"
#include "Classes/Platform/Thread.h"
#include "Classes/Platform/ThreadReaper.h"
#include "Classes/Screens/MyView/MyViewCameraController.h"
#include "Classes/Screens/Sites/SiteListController.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/HoldOverlay.h"
#include "Classes/UIKit/NavigationController.h"

namespace sb {

namespace {

// On a tablet "Back" gives "Back_48x48_nor.png", elsewhere "Back_32x32_nor.png".
QString imageName(const char *base) {
  return QStringLiteral("%1_%2_nor.png")
      .arg(QLatin1String(base),
           DeviceProfile::instance()->isTablet() ? QStringLiteral("48x48") : QStringLiteral("32x32"));
}

}  // namespace

MyViewServerController::MyViewServerController(BridgeServices services, QWidget *parent)
    : Screen(parent), services_(std::move(services)) {}

MyViewServerController::~MyViewServerController() {
  joinLogin();
  // No login made here outlives the screen.
  stopConnection();
}

void MyViewServerController::viewDidLoad() {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  table_ = new TableView(TableView::Style::Plain, this);
  table_->setDataSource(this);
  table_->setDelegate(this);
  layout->addWidget(table_);
  overlay_ = new HoldOverlay(table_);
  // A virtual call, so a subclass can put in its own items. The site arrays are built next and
  // must be ready before the table reloads, because the section count comes from them.
  makeBarItems();
  buildSiteLists();
  table_->reloadData();
}

void MyViewServerController::makeBarItems() {
  backItem_ = new BarButtonItem(localized(QStringLiteral("Back")));
  backItem_->setAccessibleName(imageName("Back"));
  connect(backItem_, &BarButtonItem::triggered, this, &MyViewServerController::back);
  cancelItem_ = new BarButtonItem(localized(QStringLiteral("Cancel")));
  cancelItem_->setAccessibleName(QStringLiteral("cancel"));
  connect(cancelItem_, &BarButtonItem::triggered, this, &MyViewServerController::cancel);
  resetItem_ = new BarButtonItem(localized(QStringLiteral("Reset")));
  resetItem_->setAccessibleName(imageName("Reset"));
  connect(resetItem_, &BarButtonItem::triggered, this, &MyViewServerController::checkToCleanVideInfo);
  saveItem_ = new BarButtonItem(localized(QStringLiteral("Save & Finish View Editing")));
  saveItem_->setAccessibleName(QStringLiteral("save"));
  connect(saveItem_, &BarButtonItem::triggered, this, [this] { save(); });
  setLeftBarItem(backItem_);
  setRightBarItems({cancelItem_, resetItem_});
  setToolbarItems({BarButtonItem::space(BarButtonItem::Kind::FlexibleSpace), saveItem_,
                   BarButtonItem::space(BarButtonItem::Kind::FlexibleSpace)});
}

// Takes the list as it stands now, so a site's index stays valid while the screen is open even if
// the store's order changes. All three arrays get the same length; without a site list they are
// empty and only the title section remains.
void MyViewServerController::buildSiteLists() {
  serverInfoArray_.clear();
  if (favoriteSite_) serverInfoArray_ = favoriteSite_->store().displayedObjects();
  ctrlHlprArray_.assign(serverInfoArray_.size(), nullptr);
  isShowRecordingServerArray_.fill(false, static_cast<int>(serverInfoArray_.size()));
}

void MyViewServerController::viewDidAppear() {
  NavigationController *nav = navigationController();
  if (!nav) return;
  const auto view = editedView();
  // The toolbar holds the save item, so it stays hidden until the edited view has at least one
  // server.
  nav->setToolbarHidden(!(view && !view->serverList.empty()));
}

void MyViewServerController::viewWillDisappear() {
  if (NavigationController *nav = navigationController()) nav->setToolbarHidden(true);
}

bool MyViewServerController::isConnecting() const { return loginThread_ && !loginThread_->isFinished(); }

QString MyViewServerController::siteTitle(const ServerInfo &site) {
  return site.connectionType != 0 ? site.serverName_P2P : site.serverName;
}

// Section 0 is the "Select Server" title, so site n is section n + 1: 3 sites give 4 sections.
int MyViewServerController::numberOfSections(TableView *) { return static_cast<int>(serverInfoArray_.size()) + 1; }

// The title section maps to site -1 and has no rows. A site has rows only while it is both logged
// in and unfolded.
int MyViewServerController::numberOfRows(TableView *, int section) {
  const int site = section - 1;
  if (site < 0 || site >= static_cast<int>(serverInfoArray_.size())) return 0;
  const auto &helper = ctrlHlprArray_[static_cast<size_t>(site)];
  if (!isShowRecordingServerArray_[site] || !helper) return 0;
  return static_cast<int>(helper->lists()->m_vecServerList.size());
}

TableCell *MyViewServerController::cellForRow(TableView *, IndexPath path) {
  auto *cell = new TableCell;
  const int site = path.section - 1;
  if (site >= 0 && site < static_cast<int>(ctrlHlprArray_.size()) && ctrlHlprArray_[static_cast<size_t>(site)]) {
    // Holding the shared pointer keeps the list, and the names it points to, alive while the cell
    // is filled.
    const std::shared_ptr<const DeviceLists> lists = ctrlHlprArray_[static_cast<size_t>(site)]->lists();
    const auto &servers = lists->m_vecServerList;
    if (path.row < static_cast<int>(servers.size()) && servers[static_cast<size_t>(path.row)].name)
      cell->setText(QString::fromWCharArray(servers[static_cast<size_t>(path.row)].name));
  }
  cell->setAccessory(TableCell::Accessory::Disclosure);
  return cell;
}

QWidget *MyViewServerController::viewForHeader(TableView *, int section) {
  const int width = DeviceProfile::instance()->size().width();
  auto *header = new QWidget;
  header->setAutoFillBackground(true);
  if (section == 0) {
    QPalette pal = header->palette();
    pal.setColor(QPalette::Window, Qt::white);
    header->setPalette(pal);
    auto *label = new QLabel(localized(QStringLiteral("Select Server")), header);
    QFont font = label->font();
    font.setPixelSize(16);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: grey;"));
    label->setGeometry(5, 5, width - 5, 25);
    return header;
  }
  const int site = section - 1;
  // Sections alternate in shade: section 1 (site 0) gets 204 and section 2 (site 1) gets 191.
  const int grey = section % 2 == 1 ? 204 : 191;  // 0.8 and 0.75
  QPalette pal = header->palette();
  pal.setColor(QPalette::Window, QColor(grey, grey, grey));
  header->setPalette(pal);
  auto *button = new QPushButton(header);
  button->setObjectName(QStringLiteral("header%1").arg(site));
  button->setFlat(true);
  button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
  button->setGeometry(0, 0, width, kHeaderHeight);
  // The button covers the whole header and the arrow has its own connection, so both lead to
  // headerTapped(). The site index is captured by value and fits because the arrays keep their
  // order.
  connect(button, &QPushButton::clicked, this, [this, site] { headerTapped(site); });
  const bool shown = isShowRecordingServerArray_.value(site);
  auto *indicator = new QPushButton(shown ? QStringLiteral("\u25BC") : QStringLiteral("\u25B2"), header);
  indicator->setAccessibleName(shown ? QStringLiteral("indicationDown.png") : QStringLiteral("indicationUp.png"));
  indicator->setFlat(true);
  indicator->setGeometry(5, 5, 25, 25);
  connect(indicator, &QPushButton::clicked, this, [this, site] { headerTapped(site); });
  auto *label = new QLabel(siteTitle(*serverInfoArray_[static_cast<size_t>(site)]), header);
  QFont font = label->font();
  font.setPixelSize(20);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
  label->setGeometry(40, 5, width - 80, 25);
  // The label lies over the button, so it lets mouse events through; otherwise a tap on the site's
  // name would do nothing.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return header;
}

// The row is checked against the current list again, since the lists may have been replaced after
// the table was drawn. The recording server's central and local IDs together tell the camera list
// which one was chosen.
void MyViewServerController::didSelectRow(TableView *, IndexPath path) {
  const int site = path.section - 1;
  if (site < 0 || site >= static_cast<int>(ctrlHlprArray_.size())) return;
  const auto &helper = ctrlHlprArray_[static_cast<size_t>(site)];
  if (!helper) return;
  const std::shared_ptr<const DeviceLists> lists = helper->lists();
  if (path.row < 0 || path.row >= static_cast<int>(lists->m_vecServerList.size())) return;
  const rosdk::ST_Rp_Server &server = lists->m_vecServerList[static_cast<size_t>(path.row)];
  openCameraList(site, server.ID.centralID, server.ID.localID,
                 server.name ? QString::fromWCharArray(server.name) : QString());
}

// A first tap logs in. Once connected, a kServerAurelin site folds or unfolds its rows, and a site
// of another type opens its camera list. Taps during a login are ignored, so at most one runs for
// the screen at a time.
void MyViewServerController::headerTapped(int site) {
  if (site < 0 || site >= static_cast<int>(serverInfoArray_.size()) || isConnecting()) return;
  const auto &helper = ctrlHlprArray_[static_cast<size_t>(site)];
  if (!helper) {
    // The overlay and the disabled buttons stay until connectionEnded() undoes both.
    holdScreen();
    setButtonsEnabled(false);
    select_SrvIndex_ = site;
    joinLogin();
    const std::shared_ptr<ServerInfo> record = serverInfoArray_[static_cast<size_t>(site)];
    // Worked out here because the virtual call needs a living screen, which the worker can't count
    // on. For the same reason the lambda captures copies instead of this.
    const bool multiSiteFirst = triesMultiSiteFirst(record->serverType);
    QPointer<MyViewServerController> self(this);
    BridgeServices services = services_;
    loginThread_ = Thread::create([self, services, record, site, multiSiteFirst](Thread &) {
      startConnection(self, services, record, site, multiSiteFirst);
    });
    loginThread_->start();
    return;
  }
  const ServerInfo &record = *serverInfoArray_[static_cast<size_t>(site)];
  if (record.serverType == ControlHelper::kServerAurelin) {
    isShowRecordingServerArray_[site] = !isShowRecordingServerArray_[site];
    table_->reloadData();
    return;
  }
  // There is no recording server to name for such a site, so both IDs are 0, as after a first
  // login that went straight to the cameras.
  openCameraList(site, 0, 0, record.connectionType == 1 ? record.serverName_P2P : record.serverName);
}

// True for the types whose login first asks for a list of recording servers. The others go
// straight to the camera list.
bool MyViewServerController::triesMultiSiteFirst(int32_t serverType) const {
  return serverType == ControlHelper::kServerUnknown || serverType == ControlHelper::kServerBorea ||
         serverType == ControlHelper::kServerAurelin;
}

// Static and run on the worker thread, so it can't touch members by accident. If the recording
// server login fails or is skipped, the camera list login is tried on the same helper; only when
// that fails too does the user see an error.
void MyViewServerController::startConnection(QPointer<MyViewServerController> self, BridgeServices services,
                                             std::shared_ptr<ServerInfo> site, int index, bool multiSiteFirst) {
  // The screen is held meanwhile: the site lists do not change under the
  // worker. A screen that goes lets the login run out; a site it logged in
  // is logged out again.
  auto helper = std::make_shared<ControlHelper>(std::move(services));
  helper->serverInfo = std::move(site);
  bool multiSite = false;
  bool single = false;
  if (multiSiteFirst) multiSite = helper->loginAndGetRecordingServerList();
  if (!multiSite) single = helper->loginAndGetCameraList();
  // The screen is tested on the main thread, where widgets are deleted, so it can't vanish between
  // the test and the call. The lambda's own reference keeps the helper alive until then.
  runOnMain([self, index, helper, multiSite, single] {
    if (self)
      self->connectionEnded(index, helper, multiSite, single);
    else if (helper->isRunning)
      helper->logout();
  });
}

// Runs on the main thread. A failed login leaves the site's entry null, so the next tap tries
// again. The buttons and the overlay are released on all three paths.
void MyViewServerController::connectionEnded(int index, const std::shared_ptr<ControlHelper> &helper, bool multiSite,
                                             bool single) {
  // Drops the thread before anything else, so isConnecting() turns false and the next header tap
  // is accepted.
  joinLogin();
  if (multiSite) {
    ctrlHlprArray_[static_cast<size_t>(index)] = helper;
    isShowRecordingServerArray_[index] = true;
    table_->reloadData();
  } else if (single) {
    ctrlHlprArray_[static_cast<size_t>(index)] = helper;
    const ServerInfo &record = *serverInfoArray_[static_cast<size_t>(index)];
    openCameraList(index, 0, 0, record.connectionType == 1 ? record.serverName_P2P : record.serverName);
  } else {
    showNotice(localized(QStringLiteral("Can't connect to server")));
  }
  setButtonsEnabled(true);
  releaseScreen();
}

void MyViewServerController::joinLogin() {
  // The login may wait on a server that does not answer: it is reaped off
  // the main thread.
  ThreadReaper::reap(std::move(loginThread_));
  loginThread_.reset();
}

// The camera list shares the site's login and the edited view rather than getting copies. The
// login must already be stored in ctrlHlprArray_, which is why connectionEnded() stores it before
// calling this. Without a navigation controller nothing opens, but the login is kept.
void MyViewServerController::openCameraList(int site, uint64_t recordingServerCID, uint64_t recordingServerLID,
                                            const QString &title) {
  NavigationController *nav = navigationController();
  if (!nav) return;
  auto *list = new MyViewCameraController;
  list->setCtrlhelpr(ctrlHlprArray_[static_cast<size_t>(site)]);
  list->setMyviewInfo(editedView());
  list->setRecordingServerCID(recordingServerCID);
  list->setRecordingServerLID(recordingServerLID);
  list->setTitle(title);
  nav->presentModal(list);
}

void MyViewServerController::setButtonsEnabled(bool enabled) {
  // An item can be null here: a subclass with its own makeBarItems() may leave some unmade.
  for (BarButtonItem *item : {backItem_, cancelItem_, saveItem_})
    if (item) item->setEnabled(enabled);
}

void MyViewServerController::holdScreen() {
  if (overlay_) overlay_->begin();
}

void MyViewServerController::releaseScreen() {
  if (overlay_) overlay_->end();
}

void MyViewServerController::showNotice(const QString &message) {
  auto *alert = new AlertController(localized(QStringLiteral("Warning Message")), message);
  alert->addAction(localized(QStringLiteral("OK")), AlertController::ActionStyle::Cancel);
  alert->show(this);
}

// Entries are set to null but the arrays keep their length, so site indices remain valid. A second
// call finds nothing left to log out, which lets the destructor run it after save() or cancel()
// already has.
void MyViewServerController::stopConnection() {
  for (auto &helper : ctrlHlprArray_) {
    if (helper && helper->isRunning) helper->logout();
    helper.reset();
  }
  isShowRecordingServerArray_.fill(false);
}

// A view without servers is refused and the screen stays open. A new view enters the store only
// here; an edited one is already the list's own record, changed in place, so the list just has to
// be saved.
void MyViewServerController::save() {
  if (!myviewInfo_ || myviewInfo_->serverList.empty()) {
    showNotice(localized(QStringLiteral("The minimum camera number per MyView is 1 channel.")));
    return;
  }
  if (favoriteSite_) {
    if (isAdding_) {
      favoriteSite_->store().addObject(myviewInfo_);
      favoriteSite_->setIsShowMyServer(false);
      favoriteSite_->setIsShowMyView(true);
    } else {
      // The site records' login results go with the views.
      favoriteSite_->save();
    }
  }
  // The logins end while the screen still exists, because closing the editor deletes it.
  stopConnection();
  closeEditor();
}

// A view being added is simply dropped, as nothing has put it in the store yet.
void MyViewServerController::cancel() {
  stopConnection();
  closeEditor();
}

// The record keeps the servers chosen so far. The name screen builds a new server screen on each
// OK, so going forward again starts without logins.
void MyViewServerController::back() {
  stopConnection();
  if (NavigationController *nav = navigationController()) nav->pop();
}

void MyViewServerController::checkToCleanVideInfo() {
  auto *alert = new AlertController(
      localized(QStringLiteral("Warning Message")),
      localized(QStringLiteral(
          "This button will reset all camera setting in each server to default, are you sure to continue?")));
  alert->addAction(localized(QStringLiteral("Cancel")), AlertController::ActionStyle::Cancel);
  // The answer may come after the screen has gone, so the action checks a guarded pointer before
  // the reset.
  QPointer<MyViewServerController> self(this);
  alert->addAction(localized(QStringLiteral("YES")), AlertController::ActionStyle::Default, [self] {
    if (self) self->cleanVideInfo();
  });
  alert->show(this);
}

// Works on editedView(), so a subclass resets its own copy. Each camera list is emptied before the
// servers are dropped, because the entries are shared and another holder would otherwise still see
// the old cameras. Logins are left running.
void MyViewServerController::cleanVideInfo() {
  if (const auto view = editedView()) {
    for (const auto &server : view->serverList)
      if (server) server->cameraList.clear();
    view->serverList.clear();
  }
  showNotice(localized(QStringLiteral("All setting are reset.")));
}

void MyViewServerController::closeEditor() {
  // The editor is a modal layer of its own; closing it deletes its screens.
  if (NavigationController *nav = navigationController()) nav->dismissModal();
}

}  // namespace sb
