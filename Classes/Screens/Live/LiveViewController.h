// The live view of one opened site or My View: a horizontally paged scroll
// view of grid pages with a page indicator, a navigation bar (back, and the
// menu and camera list for a site, the save and add buttons for a My View)
// and a toolbar of layout buttons. It is the bridge's display listener:
// pictures and frames arriving on engine threads go into the picture store
// (each channel under its own lock), and the wanted live streams follow the
// visible page. Once it has left the navigation stack its pages stop and no
// stream stays wanted.
//
// In a My View a long press on a tile lifts a floating copy of it; dragged
// onto another tile (resting at a side edge turns the page) and dropped, the
// two cameras exchange their places, and the new order waits for the save
// question (the save button, or on the way out).
//
//   auto live = new sb::LiveViewController(serverMgr, site);  // after a login
//   navigation->push(live);
#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Classes/Bridge/Listeners.h"
#include "Classes/Records/MyViewInfo.h"
#include "Classes/Records/ServerInfo.h"
#include "Classes/Rules/LivePages.h"
#include "Classes/Screens/Live/LiveViewRoutes.h"
#include "Classes/Screens/Live/MySingleCamViewControllerDelegate.h"
#include "Classes/Screens/Live/PictureStore.h"
#include "Classes/Screens/Live/SlideViewMenuController.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/GestureRecognizer.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Popover.h"
#include "Classes/UIKit/Screen.h"

namespace sb {

class AlertController;
class BarButtonItem;
class PageControl;
class PagedScrollView;
class Popover;
class ServerManager;
class ServiceTimer;
class SingleCamListener;
class SinglePageViewController_Base;
class SlideViewMenuController;
class TileImageView;

class LiveViewController : public Screen,
                           public ServerManagerDisplayDelegate,
                           public LiveViewMenuParent,
                           public MySingleCamViewControllerDelegate {
  Q_OBJECT

 public:
  // The live view of a site, shown in the site's stored layout.
  LiveViewController(std::shared_ptr<ServerManager> serverMgr, std::shared_ptr<ServerInfo> site,
                     DeviceKind kind = DeviceKind::Tablet, QWidget *parent = nullptr);
  // The live view of a My View, shown in the view's stored layout.
  LiveViewController(std::shared_ptr<ServerManager> serverMgr, std::shared_ptr<MyViewInfo> view,
                     DeviceKind kind = DeviceKind::Tablet, QWidget *parent = nullptr);
  ~LiveViewController() override;

  // Asked to store the site lists after a layout change (the site list's save).
  void setSaveRequest(std::function<void()> save) { saveRequest_ = std::move(save); }
  // The phone's preferred display mode is 640 x 1136 pixels.
  void setTallPhone(bool tall) { tallPhone_ = tall; }
  // The screens of other libraries that the bars and the menu open.
  void setRoutes(LiveViewRoutes routes) { routes_ = std::move(routes); }

  std::shared_ptr<ServerManager> serverMgr() const { return serverMgr_; }
  DeviceKind deviceKind() const { return kind_; }
  bool isTallPhone() const { return tallPhone_; }
  int32_t getPreviewNum() const { return LivePages::tilesPerPage(eLayoutType_); }
  int32_t getLayoutType() const { return eLayoutType_; }
  int32_t iNumberOfPages() const { return iNumberOfPages_; }
  // The page the indicator shows.
  int32_t currentPage() const;
  PagedScrollView *scrollView() const { return scrollView_; }
  PageControl *pageControl() const { return pageControl_; }
  // A long-press drag is under way: the tiles ignore taps.
  bool isLockSingleView() const { return isLockSingleView_; }
  // The created page at an index, or null (a page not made yet).
  SinglePageViewController_Base *pageAt(int32_t page) const;

  // The picture store, per channel under the channel's lock.
  RgbImage getImageOfCamIndex(int32_t channel) { return store_.takePicture(channel); }
  std::optional<StoredFrame> getImageBufOfCamIndex(int32_t channel) { return store_.takeFrame(channel); }
  bool isImageUpdateOfCamIndex(int32_t channel) const { return store_.isUpdated(channel); }
  // The flag and the picture in one read; the picture is copied out only
  // when it is not the one the reader shows (its sequence number `shown`).
  PictureRead readImageOfCamIndex(int32_t channel, uint64_t shown) { return store_.readPicture(channel, shown); }
  FrameRead readImageBufOfCamIndex(int32_t channel, uint64_t shown) { return store_.readFrame(channel, shown); }
  void setImageUpdateOfCamIndex(int32_t channel, bool flag) { store_.setUpdated(channel, flag); }
  void resetImageOfCamIndex(int32_t channel) { store_.resetChannel(channel); }

  // Queues the switch of the wanted streams to the visible page.
  void reconnectCurrentPage();
  // Stops the pages, ends the streams or the login and asks to go back.
  void stopStreamAndBackToSiteList();
  // The camera list chose a channel: its page, and that page's streams.
  void switchToCameraIndex(int32_t channel);
  // The single camera's back button on channel `channel`: in 1X1 it leaves
  // the site, else the grid returns on that channel's page.
  void backFromBackBtn(int32_t channel) override;
  // The single camera's layout bar ("1X2", "1X3", "2X2", "2X3", "3X5"): the
  // grid in that layout, on the page of the camera the screen showed. Any
  // other text changes nothing.
  void changeToSpecificLayout(const QString &layout) override;
  // The My View add button of the single camera.
  void singleViewEditBtnPressed() override { editMyViewInfo(); }
  // The single camera shows `channel` now: the page that holds it becomes
  // the current page and feeds `singleCam` (every other page stops feeding
  // it). Returns that page, or null for a channel on no page.
  SinglePageViewController_Base *changePagebyCameraIndexbySingleView(int32_t channel, SingleCamListener *singleCam);
  // The channel the single camera showed last, or -1.
  int32_t cameraOfChange() const { return iCameraOfChange_; }
  // Before the pager shows (Go Live from an event's playback): its next
  // layout pass while it is the visible screen turns to the channel's page
  // and opens the single camera on it.
  void changePagebyCameraIndexbyEvent(int32_t channel);
  bool isFromCameraChangebyEvent() const { return isFromCameraChangebyEvent_; }
  // The alert the pager presented last, while it is open.
  AlertController *popAlertController() const { return popAlertController_; }

  // The bars. The toolbar of layout buttons for the device kind and the
  // orientation (landscape: wider than high).
  void addLayoutBtn();
  // Opens the camera list.
  void liveviewCameraListPressed();
  // Opens the My View camera selection.
  void editMyViewInfo();
  // The menu: a popover on the tablet (a second press closes it), pushed on
  // the phone.
  void showPopover();
  void filpToDO();
  void dismissPopover();
  // The My View save question; `leaving`: asked on the way out, after the
  // logout, so either answer goes back.
  void popSaveLayoutAlert(bool leaving = false);
  BarButtonItem *backButton() const { return backItem_; }
  BarButtonItem *saveButton() const { return saveItem_; }
  BarButtonItem *addButton() const { return addItem_; }
  BarButtonItem *menuButton() const { return menuItem_; }
  BarButtonItem *cameraListButton() const { return cameraListItem_; }
  // The layout buttons in toolbar order (the spaces left out).
  QList<BarButtonItem *> layoutButtons() const { return layoutItems_; }
  Popover *menuPopover() const { return DIDOPopover_; }
  SlideViewMenuController *menu() const { return SlideMenuTable_; }

  // The layouts of the toolbar; pressing the one shown changes nothing.
  void changeLayout_2X3() { changeLayoutTo(LivePages::k2X3); }
  void changeLayout_3X5() { changeLayoutTo(LivePages::k3X5); }
  void changeLayout_4X6() { changeLayoutTo(LivePages::k4X6); }
  void changeLayout_5X8() { changeLayoutTo(LivePages::k5X8); }
  void changeLayout_2X2() { changeLayoutTo(LivePages::k2X2); }
  void changeLayout_1X3() { changeLayoutTo(LivePages::k1X3); }
  void changeLayout_1X2() { changeLayoutTo(LivePages::k1X2); }
  // Always, also when 1X1 is shown: the single camera of channel 0 opens.
  void changeLayout_1X1();

  // The indicator was tapped.
  void changePage();

  // The camera move of a My View. The long press must last this long; a
  // finger resting this close to a side edge (points) turns the page after
  // kPageTurnDelayMs; the tiles shrink to kDragScale while dragging; the
  // floating copy is drawn with kFloatingAlpha.
  static constexpr int kLongPressMs = 500;
  static constexpr int kEdgeBand = 20;
  static constexpr int kPageTurnDelayMs = 1000;
  static constexpr double kDragScale = 0.9;
  static constexpr double kFloatingAlpha = 0.7;
  // The recognizer on the scroll view; null outside a My View.
  LongPressGestureRecognizer *longPress() const { return longPress_; }
  // The floating copy of the dragged tile; null until the first drag.
  TileImageView *singleMoveImage() const { return singleMoveImage_; }
  int32_t swapBeginIndex() const { return swap_begin_cindex_; }
  int32_t swapEndIndex() const { return swap_end_cindex_; }
  // A page turn is pending while the finger rests in an edge band.
  bool isPageTurnPending() const;
  // The recognizer's action, by its state.
  void longPressOnScrollView();
  void changePreviousPageByTimer() { changePageByTimer(-1); }
  void changeNextPageByTimer() { changePageByTimer(1); }
  // After an exchange: both channels start from empty, the stream of `to`
  // is asked for and the save button is enabled.
  void resetCameraBetween(int32_t from, int32_t to);

  // Display listener (engine threads for the first three).
  void serverManagerDidRefreshImages(ServerManager &, int32_t camIndex, const RgbImage &camImg) override;
  void serverManagerDidRefreshImageBuf(ServerManager &, int32_t camIndex, const QByteArray &img, int32_t width,
                                       int32_t height, VideoColour colour) override;
  void serverManagerDidCameraSessionLost(ServerManager &, int32_t camIndex) override;
  void serverManagerDidServerDown(ServerManager &, int32_t serverIndex, int32_t eventID) override;
  void serverManagerRefreshAllLayout(ServerManager &) override;
  void serverManagerDidSaveLayout(ServerManager &) override;
  // The playback and talk notices go on to the current page, which hands
  // them to the single camera when that screen is on show (engine and
  // capture threads: they are passed on from the main thread).
  void serverManagerDidPlaybackDisconnection(ServerManager &) override;
  void serverManagerDidPbNextPreviosFrameSuccess(ServerManager &) override;
  void serverManagerDidTalkReserved(ServerManager &, const QString &srv, const QString &usr) override;
  void serverManagerDidTalkSessionError(ServerManager &) override;
  // The bridge's messages (already localised): each replaces the alert the
  // pager still shows. "OK" of a dialog reopens the single camera in 1X1;
  // "OK" of the offer logs the My View in again.
  void serverManagerShowDialog(ServerManager &, const QString &msg) override;
  void serverManagerRecordingServerAvailable(ServerManager &, const QString &msg) override;

  // The menu's view of the pager.
  void dismissMenuPopover() override { dismissPopover(); }
  Screen *menuParentScreen() override { return this; }
  const LiveViewRoutes &menuRoutes() const override { return routes_; }

 Q_SIGNALS:
  // The live view is done: go back to the previous screen.
  void backRequested();
  // A server went down (the bridge has logged out): the application shows
  // the message for the event id and returns to the site list.
  void serverDown(int32_t eventID);

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void viewDidLoad() override;
  void viewWillAppear() override;
  void viewDidAppear() override;
  void viewWillDisappear() override;
  void viewDidDisappear() override;

 private:
  LiveViewController(std::shared_ptr<ServerManager> serverMgr, int32_t layout, DeviceKind kind, QWidget *parent);
  void buildNavigationItems();
  SlideViewMenuController *makeMenu();
  // Leaves the pager: back to the previous screen.
  void goBack();
  // The pages stop and no stream stays wanted (the pager has left the stack).
  void stopPagesAndStreams();
  void calPageCnt();
  void createStore();
  void setUpScrollView();
  void loadScrollViewWithPage(int32_t page);
  void stopAndDropPages();
  void loadAround(int32_t page);
  void changeLayoutTo(int32_t layout);
  void changeLayout();
  void changeUILayout();
  void scrollViewDidScroll();
  void scrollViewWillBeginDragging();
  void scrollViewDidEndDecelerating();
  void doReconnectCurrentPage();
  // The finger in the scroll view's content, and across the visible page.
  QPointF touchInContent() const;
  int32_t touchInPage(QPointF content) const;
  // The channel under the finger on the current page, or -1.
  int32_t channelUnderTouch(QPointF content) const;
  bool isValidChannel(int32_t channel) const;
  void beginMove(QPointF content);
  void dragMove(QPointF content);
  // The end of the gesture; `drop` false (cancelled, failed) exchanges nothing.
  void endMove(QPointF content, bool drop);
  void centreFloatingView(QPointF content);
  void changePageByTimer(int step);
  void attachLongPress();
  // Runs fn on the main thread while this view still exists.
  void postToMain(std::function<void()> fn);
  // Runs fn now on the main thread, else posts it there.
  void onMain(std::function<void()> fn);
  // Shows "Warning Message" with `msg` and "OK", which runs `ok` first.
  void showBridgeAlert(const QString &msg, std::function<void()> ok);
  // The event path of the layout pass: the single camera opens on
  // iCameraOfChange_.
  void openSingleCameraByEvent();

  std::shared_ptr<ServerManager> serverMgr_;
  DeviceKind kind_;
  bool tallPhone_ = false;
  int32_t eLayoutType_;
  int32_t iNumberOfPages_ = 1;
  int32_t iCurrentPage_ = 0;
  std::vector<SinglePageViewController_Base *> viewControllers_;  // null: not made yet
  PictureStore store_;
  PagedScrollView *scrollView_;
  PageControl *pageControl_;
  bool pageControlUsed_ = false;
  bool needChangeCams_ = false;
  bool bNoChangePage_ = false;
  std::function<void()> saveRequest_;
  LiveViewRoutes routes_;
  BarButtonItem *backItem_ = nullptr;
  BarButtonItem *saveItem_ = nullptr;
  BarButtonItem *addItem_ = nullptr;
  BarButtonItem *menuItem_ = nullptr;
  BarButtonItem *cameraListItem_ = nullptr;
  QList<BarButtonItem *> layoutItems_;
  bool toolbarLandscape_ = false;
  QPointer<Popover> DIDOPopover_;
  QPointer<SlideViewMenuController> SlideMenuTable_;
  QPointer<Screen> pLvCameraListController_;
  QPointer<AlertController> popAlertController_;
  bool backFrom1x1_ = false;
  bool isFromCameraChangebyEvent_ = false;
  bool changeto1x1ByEvent_ = false;
  int32_t iCameraOfChange_ = -1;
  bool isLockSingleView_ = false;
  LongPressGestureRecognizer *longPress_ = nullptr;
  TileImageView *singleMoveImage_ = nullptr;
  int32_t swap_begin_cindex_ = -1;
  int32_t swap_end_cindex_ = -1;
  ServiceTimer *changePageTimer_ = nullptr;
  int changePageStep_ = 0;
  // Set once the pages and streams are stopped for good.
  bool stopped_ = false;
  // Calls posted from other threads check it on the main thread.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace sb
