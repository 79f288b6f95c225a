#include "Classes/Screens/Sites/SiteListController.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Classes/Screens/Sites/LoadingPage.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/NavigationController.h"
#include "sysutils/EngineLog.h"

namespace sb {

namespace {

constexpr int kHeaderHeight = 35;
constexpr int kRowHeight = 60;

QString sectionTitle(int section) { return section == 0 ? QStringLiteral("My Server") : QStringLiteral("My View"); }

// A row: the main text over the detail text, the whole row one button.
QPushButton *makeRow(const QString &text, const QString &detail) {
  auto *row = new QPushButton;
  row->setFlat(true);
  row->setFixedHeight(kRowHeight);
  row->setCursor(Qt::PointingHandCursor);
  row->setStyleSheet(
      QStringLiteral("QPushButton { background: white; border: none; border-bottom: 1px solid "
                     "#c8c7cc; text-align: left; } QPushButton:pressed { background: #d9d9d9; }"));
  auto *layout = new QVBoxLayout(row);
  layout->setContentsMargins(15, 6, 15, 6);
  layout->setSpacing(2);
  auto *main = new QLabel(text);
  QFont mainFont(QStringLiteral("Georgia"));
  mainFont.setPixelSize(18);
  mainFont.setBold(true);
  mainFont.setItalic(true);
  main->setFont(mainFont);
  main->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
  main->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(main);
  if (!detail.isEmpty()) {
    auto *sub = new QLabel(detail);
    QFont subFont(QStringLiteral("Georgia"));
    subFont.setPixelSize(16);
    sub->setFont(subFont);
    sub->setStyleSheet(QStringLiteral("color: #555555; background: transparent;"));
    sub->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(sub);
  }
  return row;
}

}  // namespace

SiteListController::SiteListController(SiteStore &store, SessionFactory makeSession, PagerFactory makePager,
                                       QWidget *parent)
    : Screen(parent), store_(store), makeSession_(std::move(makeSession)), makePager_(std::move(makePager)) {
  headers_.resize(2);
  rowWidgets_.resize(2);
}

SiteListController::~SiteListController() { setServerManager(nullptr); }

void SiteListController::viewDidLoad() {
  setTitle(QStringLiteral("My Sites"));
  setStyleSheet(QStringLiteral("background: white;"));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto *scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto *content = new QWidget;
  rows_ = new QVBoxLayout(content);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  scroll->setWidget(content);
  outer->addWidget(scroll);
  // The My View list's first load; with any My View stored, that section
  // starts open and the sites' closed.
  const bool anyView = !store_.displayedMyView().empty();
  isShowMyView_ = anyView;
  isShowMyServer_ = !anyView;
  reloadData();
}

void SiteListController::viewWillAppear() {
  if (auto *nav = navigationController()) {
    nav->setNavigationBarHidden(false);
    nav->setToolbarHidden(false);
  }
  reloadData();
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

int SiteListController::rowCount(int section) const {
  if (section == 0) return isShowMyServer_ ? static_cast<int>(store_.displayedObjects().size()) : 0;
  if (section == 1) return isShowMyView_ ? static_cast<int>(store_.displayedMyView().size()) : 0;
  return 0;
}

QString SiteListController::rowText(int section, int row) const {
  if (row < 0 || row >= rowCount(section)) return QString();
  if (section == 0) {
    const ServerInfo &site = *store_.displayedObjects()[static_cast<size_t>(row)];
    return site.serverName.isEmpty() ? site.serverIP : site.serverName;
  }
  return store_.displayedMyView()[static_cast<size_t>(row)]->viewName;
}

QString SiteListController::rowDetail(int section, int row) const {
  if (section != 0 || row < 0 || row >= rowCount(section)) return QString();
  const ServerInfo &site = *store_.displayedObjects()[static_cast<size_t>(row)];
  return QStringLiteral("%1    %2").arg(site.serverIP, site.serverPort);
}

QWidget *SiteListController::rowWidget(int section, int row) const {
  if (section < 0 || section > 1 || row < 0 || row >= rowWidgets_[section].size()) return nullptr;
  return rowWidgets_[section][row];
}

QWidget *SiteListController::headerWidget(int section) const {
  return section >= 0 && section < headers_.size() ? headers_[section] : nullptr;
}

void SiteListController::reloadData() {
  if (!rows_) return;
  while (QLayoutItem *item = rows_->takeAt(0)) {
    if (QWidget *widget = item->widget()) widget->deleteLater();
    delete item;
  }
  for (int section = 0; section < 2; ++section) {
    const bool open = section == 0 ? isShowMyServer_ : isShowMyView_;
    auto *header = new QPushButton;
    header->setFlat(true);
    header->setFixedHeight(kHeaderHeight);
    // Black at 0.8 over the sites, 0.6 over the My Views, as drawn on the white table.
    header->setStyleSheet(section == 0 ? QStringLiteral("QPushButton { background: rgb(51,51,51); border: none; }")
                                       : QStringLiteral("QPushButton { background: rgb(102,102,102); border: none; }"));
    auto *arrow = new QLabel(open ? QStringLiteral("\u25BC") : QStringLiteral("\u25B2"), header);
    arrow->setGeometry(5, 5, 25, 25);
    arrow->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *label = new QLabel(sectionTitle(section), header);
    QFont font = label->font();
    font.setPixelSize(20);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    label->setGeometry(40, 5, 600, 25);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(header, &QPushButton::clicked, this, [this, section] { headerTapped(section); });
    rows_->addWidget(header);
    headers_[section] = header;
    rowWidgets_[section].clear();
    for (int row = 0; row < rowCount(section); ++row) {
      QPushButton *widget = makeRow(rowText(section, row), rowDetail(section, row));
      connect(widget, &QPushButton::clicked, this, [this, section, row] { didSelectRow(section, row); });
      rows_->addWidget(widget);
      rowWidgets_[section].push_back(widget);
    }
  }
  rows_->addStretch(1);
}

void SiteListController::setServerManager(std::shared_ptr<ServerManager> session) {
  if (serverMgr_ == session) return;
  std::shared_ptr<ServerManager> previous = std::move(serverMgr_);
  serverMgr_ = std::move(session);
  if (previous) {
    previous->setSiteDelegate(nullptr);
    previous->deleteAllServer();
  }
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
  opened_ = Opened{sites[static_cast<size_t>(row)], nullptr, 0};
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "opening site %d, user %s\n", row,
                           sites[static_cast<size_t>(row)]->userName.toUtf8().constData());
  startOpening(std::move(session));
}

void SiteListController::openMyView(const std::shared_ptr<MyViewInfo> &view) {
  if (!view) return;
  std::shared_ptr<ServerManager> session = makeSession_();
  session->isMyViewMode = true;
  session->myViewInfo = view;
  session->setAllServer(view->serverList);
  opened_ = Opened{nullptr, view, 0};
  startOpening(std::move(session));
}

void SiteListController::startOpening(std::shared_ptr<ServerManager> session) {
  setServerManager(session);
  session->setSiteDelegate(this);
  NavigationController *nav = navigationController();
  if (nav) {
    nav->setToolbarHidden(true);
    // The page goes up before the login starts: a session that answers at
    // once still finds it there.
    auto *loading = new LoadingPage(this);
    nav->push(loading);
  }
  logining_ = true;
  session->loginAllServer();
}

bool SiteListController::loadingPageShown() const {
  NavigationController *nav = const_cast<SiteListController *>(this)->navigationController();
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

void SiteListController::openSlideView(int32_t cameraCount, ServerManager &session) {
  if (!loadingPageShown() || serverMgr_.get() != &session || !makePager_) {
    // The user left the loading page meanwhile.
    session.logoutAllServer();
    return;
  }
  opened_.cameraCount = cameraCount;
  Screen *pager = makePager_(serverMgr_, opened_);
  if (!pager) {
    session.logoutAllServer();
    return;
  }
  pager->setTitle(session.getServerManagerTitle());
  NavigationController *nav = navigationController();
  nav->pop();
  nav->push(pager);
}

void SiteListController::serverManagerloginAurelinServer(ServerManager &session) {
  logining_ = false;
  // The recording-server picker of a multi-site server is not part of this
  // client yet: the session ends and the user is told.
  SysUtils::engineConsoleF(SysUtils::kEngineStdout,
                           "multi-site server: the recording-server picker is not available\n");
  session.logoutAllServer();
  failToConnect(QStringLiteral("Can't connect to server"));
}

void SiteListController::serverManagerCantConnectToServer(ServerManager &) {
  if (logining_) failToConnect(QStringLiteral("Can't connect to server"));
}

void SiteListController::failToConnect(const QString &message) {
  NavigationController *nav = navigationController();
  if (!nav || nav->viewControllers().size() != 2 || !loadingPageShown()) return;
  logining_ = false;
  nav->pop();
  auto *alert = new AlertController(QStringLiteral("Warning Message"), message);
  alert->addAction(QStringLiteral("OK"), AlertController::ActionStyle::Cancel, nullptr);
  alert->show(this);
}

void SiteListController::serverManagerGetServerlistByServerID(const QString &serverID, const QString &userName,
                                                              std::vector<std::shared_ptr<ServerInfo>> &serverlist) {
  for (const auto &site : store_.displayedObjects()) {
    const QString &user = site->connectionType == 1 ? site->userName_P2P : site->userName;
    if (site->serverID == serverID && user == userName) serverlist.push_back(site);
  }
}

void SiteListController::serverManagerSaveInfo(ServerManager &) { store_.save(); }

}  // namespace sb
