/*
 * Lets the user change the cameras of the open view on a private copy, reusing the server screen's
 * site list and login flow. After the base class has built its arrays, the session's existing
 * logins are matched into ctrlHlprArray_, where they sit beside logins made here. Each way out
 * therefore lets the session take its own logins out of that array before stopConnection() logs
 * out the rest. Only save() hands the edited copy to the session.
 */
#include "Classes/Screens/MyView/MyViewModifyController.h"

#include "Classes/Platform/DeviceProfile.h"
#include "Classes/Platform/Localisation.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"

namespace sb {

MyViewModifyController::MyViewModifyController(ServerManager *serverMgr, BridgeServices services, QWidget *parent)
    : MyViewServerController(std::move(services), parent), serverMgr_(serverMgr) {
  // Made even without a session or backup, because save() and isChangeViewInfo() use it without a
  // null test.
  newViewInfo_ = std::make_shared<MyViewInfo>();
  if (serverMgr_ && serverMgr_->myViewBackupInfo) {
    const MyViewInfo &backup = *serverMgr_->myViewBackupInfo;
    newViewInfo_->viewName = backup.viewName;
    newViewInfo_->myViewLayoutType = backup.myViewLayoutType;
    // A deep copy is needed because edits change the server entries in place. Servers without
    // cameras are left out: from one server with 3 cameras and one with none, only the first is
    // kept.
    const auto copy = backup.deepCopy();
    for (const auto &server : copy->serverList)
      if (server && !server->cameraList.empty()) newViewInfo_->serverList.push_back(server);
  }
}

// The session's logins must be taken out here, because the base destructor also calls
// stopConnection() and would log out anything still in the array. After save() or cancel() the
// entries are already null.
MyViewModifyController::~MyViewModifyController() {
  joinLogin();
  // The open view's logins are the session's: only this screen's own end.
  if (serverMgr_) serverMgr_->removeServerHandlerInCurrentView(ctrlHlprArray_);
  stopConnection();
}

MyViewModifyController *MyViewModifyController::present(NavigationController *over, ServerManager *serverMgr,
                                                        SiteListController *list, const QString &title,
                                                        BridgeServices services) {
  if (!over) return nullptr;
  auto *screen = new MyViewModifyController(serverMgr, std::move(services));
  screen->setFavoriteSite(list);
  screen->setTitle(title);
  NavigationController *layer = over->presentModal(screen);
  layer->navigationBar()->setStyleSheet(QStringLiteral("background: black; color: white;"));
  return screen;
}

// The base call comes first, since it fills the site and login arrays that matchServerHandler
// works on. It also loads the table before the match, hence the second reload.
void MyViewModifyController::viewDidLoad() {
  MyViewServerController::viewDidLoad();
  if (serverMgr_) serverMgr_->matchServerHandler(ctrlHlprArray_, serverInfoArray_);
  tableView()->reloadData();
}

void MyViewModifyController::viewWillDisappear() {
  if (NavigationController *nav = navigationController()) nav->setToolbarHidden(true);
}

// Called from the base viewDidLoad in place of its own version. There is no Back item and no
// toolbar here; OK sits in the navigation bar.
void MyViewModifyController::makeBarItems() {
  cancelItem_ = new BarButtonItem(localized(QStringLiteral("Cancel")));
  cancelItem_->setAccessibleName(QStringLiteral("cancel"));
  connect(cancelItem_, &BarButtonItem::triggered, this, [this] { cancel(); });
  saveItem_ = new BarButtonItem(localized(QStringLiteral("OK")));
  saveItem_->setAccessibleName(QStringLiteral("ok"));
  connect(saveItem_, &BarButtonItem::triggered, this, [this] { save(); });
  resetItem_ = new BarButtonItem(localized(QStringLiteral("Reset")));
  resetItem_->setAccessibleName(DeviceProfile::instance()->isTablet() ? QStringLiteral("Reset_48x48_nor.png")
                                                                      : QStringLiteral("Reset_32x32_nor.png"));
  connect(resetItem_, &BarButtonItem::triggered, this, &MyViewModifyController::checkToCleanVideInfo);
  setLeftBarItem(cancelItem_);
  setRightBarItems({saveItem_, resetItem_});
}

void MyViewModifyController::setButtonsEnabled(bool enabled) {
  for (BarButtonItem *item : {saveItem_, cancelItem_})
    if (item) item->setEnabled(enabled);
}

// Unlike the base class, this leaves out kServerBorea, so such a site goes straight to the camera
// list login.
bool MyViewModifyController::triesMultiSiteFirst(int32_t serverType) const {
  return serverType == ControlHelper::kServerUnknown || serverType == ControlHelper::kServerAurelin;
}

// Compares position by position, so the same servers or cameras in another order count as a
// change. The view's name and layout type are not compared. Without a backup the answer is true.
bool MyViewModifyController::isChangeViewInfo() const {
  const MyViewInfo *backup = serverMgr_ ? serverMgr_->myViewBackupInfo.get() : nullptr;
  if (!backup) return true;
  const auto &mine = newViewInfo_->serverList;
  const auto &theirs = backup->serverList;
  // The constructor drops servers without cameras, so a backup that holds one already differs in
  // size: 1 against 2, for example.
  if (mine.size() != theirs.size()) return true;
  for (size_t i = 0; i < mine.size(); ++i) {
    if (!mine[i] || !theirs[i]) return true;
    if (mine[i]->serverID != theirs[i]->serverID || mine[i]->userName != theirs[i]->userName ||
        mine[i]->cameraList.size() != theirs[i]->cameraList.size())
      return true;
    for (size_t j = 0; j < mine[i]->cameraList.size(); ++j) {
      const auto &a = mine[i]->cameraList[j];
      const auto &b = theirs[i]->cameraList[j];
      if (!a || !b || *a != *b) return true;
    }
  }
  return false;
}

// An empty copy, as a reset leaves it, is refused and the screen stays open. Otherwise the session
// gets its logins before stopConnection() runs; in the reverse order the open view would lose its
// connections.
void MyViewModifyController::save() {
  if (newViewInfo_->serverList.empty()) {
    showNotice(localized(QStringLiteral("The minimum camera number per MyView is 1 channel.")));
    return;
  }
  if (serverMgr_) {
    if (isChangeViewInfo())
      serverMgr_->updateServerHandlerForNewView(newViewInfo_, ctrlHlprArray_);
    else
      serverMgr_->removeServerHandlerInCurrentView(ctrlHlprArray_);
  }
  stopConnection();
  close();
}

// Edits went only into newViewInfo_, so the open view needs no restoring.
void MyViewModifyController::cancel() {
  if (serverMgr_) serverMgr_->removeServerHandlerInCurrentView(ctrlHlprArray_);
  stopConnection();
  close();
}

void MyViewModifyController::close() {
  if (NavigationController *nav = navigationController()) nav->dismissModal();
}

}  // namespace sb
