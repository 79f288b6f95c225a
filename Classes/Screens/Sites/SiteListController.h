// The root screen, "My Sites": the stored sites ("My Server") and the My
// View camera sets ("My View") in two sections that expand and collapse by
// their headers. Choosing a row opens it: a new session (ServerManager) logs
// in on its own threads while the loading page is shown; the outcome
// replaces that page with the live-view pager, or shows why the connection
// failed. The screen owns the one open session; opening anything replaces it.
#pragma once

#include <QString>
#include <QVector>
#include <functional>
#include <memory>

#include "Classes/Bridge/Listeners.h"
#include "Classes/Bridge/ServerManager.h"
#include "Classes/Store/SiteStore.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Screen.h"

class QLabel;
class QVBoxLayout;
class QWidget;

namespace sb {

class LoadingPage;

class SiteListController : public Screen, public ServerManagerSiteDelegate {
  Q_OBJECT

 public:
  // Makes the session for an opening (tests hand in a scripted one).
  using SessionFactory = std::function<std::shared_ptr<ServerManager>()>;
  // What was opened: a site or a My View, and the cameras the login found.
  struct Opened {
    std::shared_ptr<ServerInfo> site;
    std::shared_ptr<MyViewInfo> view;
    int32_t cameraCount = 0;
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

 protected:
  void viewDidLoad() override;
  void viewWillAppear() override;

 private:
  // Starts the session's login behind the loading page.
  void startOpening(std::shared_ptr<ServerManager> session);
  void openSlideView(int32_t cameraCount, ServerManager &session);
  // Whether the loading page is still the second screen of the stack.
  bool loadingPageShown() const;
  void failToConnect(const QString &message);
  void reloadData();

  SiteStore &store_;
  SessionFactory makeSession_;
  PagerFactory makePager_;
  std::shared_ptr<ServerManager> serverMgr_;
  Opened opened_;
  bool logining_ = false;
  bool isShowMyServer_ = true;
  bool isShowMyView_ = false;
  QVBoxLayout *rows_ = nullptr;
  QVector<QWidget *> headers_;
  QVector<QVector<QWidget *>> rowWidgets_;
};

}  // namespace sb
