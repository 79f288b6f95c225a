// The recording servers of a multi-site server, one row each, shown after
// such a site has logged in. Choosing a row loads that recording server's
// cameras into the site's session (on a worker, behind a hold overlay) and
// opens the live-view pager on them; the back button logs the whole site
// out and returns to the site list.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Classes/Bridge/Listeners.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Screen.h"
#include "Classes/UIKit/TableView.h"
#include "engine/sdk/rosdk.h"

namespace sb {

class HoldOverlay;
class ServerManager;
class TableView;
class Thread;

class RecordingServerListController : public Screen,
                                      public ServerManagerDisplayDelegate,
                                      public TableViewDataSource,
                                      public TableViewDelegate {
  Q_OBJECT

 public:
  // Makes the live-view pager over the session's cameras as they are now.
  using PagerFactory = std::function<Screen *(int32_t cameraCount)>;
  // The site list's way of telling the user a server went down.
  using ServerDownHandler = std::function<void(int32_t eventID)>;

  // One row: what the picker keeps of a recording server.
  struct RecordingServer {
    rosdk::ST_Rp_ID_Ext id{};
    QString name;
  };

  RecordingServerListController(std::shared_ptr<ServerManager> serverMgr, PagerFactory makePager,
                                ServerDownHandler serverDown = {}, QWidget *parent = nullptr);
  ~RecordingServerListController() override;

  const std::shared_ptr<ServerManager> &serverMgr() const { return serverMgr_; }
  const std::vector<RecordingServer> &recordingServers() const { return servers_; }
  TableView *tableView() const { return table_; }
  bool isLoading() const;

  // A tap on row `row`.
  void selectRecordingServer(int row);
  // The back button: the site is logged out and the picker closes.
  void stopStreamAndBackToSiteList();

  // TableViewDataSource / TableViewDelegate
  int numberOfRows(TableView *, int section) override;
  TableCell *cellForRow(TableView *table, IndexPath path) override;
  void didSelectRow(TableView *, IndexPath path) override;

  // ServerManagerDisplayDelegate: may come from the thread of server events.
  void serverManagerDidServerDown(ServerManager &session, int32_t serverIndex, int32_t eventID) override;

 protected:
  void viewDidLoad() override;
  void viewWillAppear() override;

 private:
  // Back on the main thread after a load.
  void cameraListLoaded(int row, bool loaded);
  void joinLoader();

  std::shared_ptr<ServerManager> serverMgr_;
  PagerFactory makePager_;
  ServerDownHandler serverDown_;
  std::vector<RecordingServer> servers_;
  TableView *table_ = nullptr;
  HoldOverlay *overlay_ = nullptr;
  std::shared_ptr<Thread> loader_;
};

}  // namespace sb
