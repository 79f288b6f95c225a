// The second screen of the My View editor: every site of the site list under
// a header of its own. A tap on a site's header logs in to it on a worker
// thread while the screen is held; a multi-site server then lists its
// recording servers under its header, any other server opens the camera
// list at once. "Save & Finish View Editing" writes the stored lists and
// closes the editor; Back returns to the name screen, Cancel closes the
// editor; each of them ends the logins made here.
//
// The live view's camera selection (MyViewModifyController) is the same
// screen over a copy of the open view; the hooks below are where it differs.
#pragma once

#include <QPointer>
#include <QString>
#include <QVector>
#include <cstdint>
#include <memory>
#include <vector>

#include "Classes/Bridge/BridgeServices.h"
#include "Classes/Bridge/ControlHelper.h"
#include "Classes/Records/MyViewInfo.h"
#include "Classes/Records/ServerInfo.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Screen.h"
#include "Classes/UIKit/TableView.h"

namespace sb {

class BarButtonItem;
class HoldOverlay;
class SiteListController;
class Thread;

class MyViewServerController : public Screen, public TableViewDataSource, public TableViewDelegate {
  Q_OBJECT

 public:
  static constexpr int kHeaderHeight = 35;

  explicit MyViewServerController(BridgeServices services = {}, QWidget *parent = nullptr);
  ~MyViewServerController() override;

  void setFavoriteSite(SiteListController *list) { favoriteSite_ = list; }
  SiteListController *favoriteSite() const { return favoriteSite_; }
  void setMyviewInfo(std::shared_ptr<MyViewInfo> view) { myviewInfo_ = std::move(view); }
  const std::shared_ptr<MyViewInfo> &myviewInfo() const { return myviewInfo_; }
  void setIsAdding(bool adding) { isAdding_ = adding; }
  bool isAdding() const { return isAdding_; }

  const std::vector<std::shared_ptr<ServerInfo>> &serverInfoArray() const { return serverInfoArray_; }
  const std::vector<std::shared_ptr<ControlHelper>> &ctrlHlprArray() const { return ctrlHlprArray_; }
  const QVector<bool> &isShowRecordingServerArray() const { return isShowRecordingServerArray_; }
  TableView *tableView() const { return table_; }
  HoldOverlay *overlay() const { return overlay_; }
  // Whether a login runs now.
  bool isConnecting() const;
  BarButtonItem *backItem() const { return backItem_; }
  BarButtonItem *cancelItem() const { return cancelItem_; }
  BarButtonItem *resetItem() const { return resetItem_; }
  BarButtonItem *saveItem() const { return saveItem_; }

  // The header of site `site` (index in serverInfoArray) was tapped.
  void headerTapped(int site);
  virtual void save();
  virtual void cancel();
  void back();
  void checkToCleanVideInfo();
  virtual void cleanVideInfo();
  // Logs out every session of ctrlHlprArray that runs and drops them all.
  void stopConnection();

  // TableViewDataSource / TableViewDelegate
  int numberOfSections(TableView *) override;
  int numberOfRows(TableView *, int section) override;
  TableCell *cellForRow(TableView *table, IndexPath path) override;
  QWidget *viewForHeader(TableView *, int section) override;
  int heightForHeader(TableView *, int) override { return kHeaderHeight; }
  void didSelectRow(TableView *, IndexPath path) override;

 protected:
  void viewDidLoad() override;
  void viewDidAppear() override;
  void viewWillDisappear() override;

  // The view the camera lists change.
  virtual std::shared_ptr<MyViewInfo> editedView() const { return myviewInfo_; }
  // Whether a site of this stored type tries the multi-site login first.
  virtual bool triesMultiSiteFirst(int32_t serverType) const;
  // The bar items of the screen.
  virtual void makeBarItems();
  // Enables or disables the buttons a login must not race with.
  virtual void setButtonsEnabled(bool enabled);
  // The list of sites and the per-site lists, from the site list.
  void buildSiteLists();
  void holdScreen();
  void releaseScreen();
  void showNotice(const QString &message);
  // Joins a login thread that has ended (or waits for one that has not).
  void joinLogin();

  BridgeServices services_;
  SiteListController *favoriteSite_ = nullptr;
  std::shared_ptr<MyViewInfo> myviewInfo_;
  bool isAdding_ = false;
  std::vector<std::shared_ptr<ServerInfo>> serverInfoArray_;
  std::vector<std::shared_ptr<ControlHelper>> ctrlHlprArray_;
  QVector<bool> isShowRecordingServerArray_;
  int select_SrvIndex_ = -1;
  TableView *table_ = nullptr;
  HoldOverlay *overlay_ = nullptr;
  BarButtonItem *backItem_ = nullptr;
  BarButtonItem *cancelItem_ = nullptr;
  BarButtonItem *resetItem_ = nullptr;
  BarButtonItem *saveItem_ = nullptr;

 private:
  // The worker's body: logs in to site `index` with a new session.
  // The login's worker: it reaches the screen only through the main thread,
  // so a screen that goes does not wait for it.
  static void startConnection(QPointer<MyViewServerController> screen, BridgeServices services,
                              std::shared_ptr<ServerInfo> site, int index, bool multiSiteFirst);
  // Back on the main thread once the login calls returned.
  void connectionEnded(int index, const std::shared_ptr<ControlHelper> &helper, bool multiSite, bool single);
  void openCameraList(int site, uint64_t recordingServerCID, uint64_t recordingServerLID, const QString &title);
  // The name a site is shown by.
  static QString siteTitle(const ServerInfo &site);
  void closeEditor();

  std::shared_ptr<Thread> loginThread_;
};

}  // namespace sb
