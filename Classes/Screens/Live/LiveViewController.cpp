#include "Classes/Screens/Live/LiveViewController.h"

#include <QMetaObject>
#include <QResizeEvent>
#include <QThread>
#include <cmath>

#include "Classes/Bridge/ServerManager.h"
#include "Classes/Platform/Localisation.h"
#include "Classes/Platform/MainThread.h"
#include "Classes/Screens/Live/ControlImages.h"
#include "Classes/Screens/Live/GridPages.h"
#include "Classes/Screens/Live/PagedScrollView.h"
#include "Classes/Screens/Live/SinglePageViewController_Base.h"
#include "Classes/Screens/Live/SlideViewMenuController.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Popover.h"

namespace sb {

namespace {
constexpr int kPageControlHeight = 24;
constexpr int32_t kPortrait = 1;
constexpr int32_t kLandscape = 4;
}  // namespace

LiveViewController::LiveViewController(std::shared_ptr<ServerManager> serverMgr, std::shared_ptr<ServerInfo> site,
                                       DeviceKind kind, QWidget *parent)
    : LiveViewController(std::move(serverMgr), site ? site->layoutType : 0, kind, parent) {}

LiveViewController::LiveViewController(std::shared_ptr<ServerManager> serverMgr, std::shared_ptr<MyViewInfo> view,
                                       DeviceKind kind, QWidget *parent)
    : LiveViewController(std::move(serverMgr), view ? view->myViewLayoutType : 0, kind, parent) {}

LiveViewController::LiveViewController(std::shared_ptr<ServerManager> serverMgr, int32_t layout, DeviceKind kind,
                                       QWidget *parent)
    : Screen(parent),
      serverMgr_(std::move(serverMgr)),
      kind_(kind),
      // A stored index without a page on this device kind is shown as 2X3.
      eLayoutType_(LivePages::usableLayout(layout, kind)),
      scrollView_(new PagedScrollView(this)),
      pageControl_(new PageControl(this)) {
  setAutoFillBackground(true);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  if (serverMgr_) {
    setWindowTitle(serverMgr_->getServerManagerTitle());
    setTitle(serverMgr_->getServerManagerTitle());
  }
  loadViewIfNeeded();
  if (serverMgr_) serverMgr_->setDisplayDelegate(this);
}

LiveViewController::~LiveViewController() {
  // The hide of a window being destroyed cancels a running long press: this
  // object must not hear it any more.
  if (longPress_) longPress_->disconnect(this);
  // Waits for a picture call running on an engine thread; none comes after.
  // Only this pager is forgotten: the recording-server picker beneath may
  // have taken the session's notices back already.
  if (serverMgr_) serverMgr_->clearDisplayDelegate(this);
  if (DIDOPopover_) DIDOPopover_->dismiss();
  stopPagesAndStreams();
}

void LiveViewController::viewDidLoad() {
  calPageCnt();
  createStore();
  scrollView_->willBeginDragging = [this] { scrollViewWillBeginDragging(); };
  scrollView_->didScroll = [this] { scrollViewDidScroll(); };
  scrollView_->didEndDecelerating = [this] { scrollViewDidEndDecelerating(); };
  pageControl_->valueChanged = [this] { changePage(); };
  setUpScrollView();
  pageControl_->setNumberOfPages(iNumberOfPages_);
  pageControl_->setCurrentPage(0);
  loadScrollViewWithPage(0);
  loadScrollViewWithPage(1);
  buildNavigationItems();
  addLayoutBtn();
  // Only a My View's cameras can be moved.
  if (serverMgr_ && serverMgr_->isMyViewMode) attachLongPress();
  isLockSingleView_ = false;
}

void LiveViewController::calPageCnt() {
  const int32_t total = serverMgr_ ? serverMgr_->getCameraTotalNum() : 0;
  iNumberOfPages_ = LivePages::pageCount(total, getPreviewNum());
  iCurrentPage_ = 0;
  viewControllers_.assign(static_cast<size_t>(iNumberOfPages_), nullptr);
}

void LiveViewController::createStore() { store_.reset(serverMgr_ ? serverMgr_->getCameraTotalNum() : 0); }

void LiveViewController::setUpScrollView() {
  const QSize size = scrollView_->size();
  scrollView_->setContentSize(QSize(size.width() * iNumberOfPages_, size.height()));
}

int32_t LiveViewController::currentPage() const { return pageControl_->currentPage(); }

SinglePageViewController_Base *LiveViewController::pageAt(int32_t page) const {
  if (page < 0 || static_cast<size_t>(page) >= viewControllers_.size()) return nullptr;
  return viewControllers_[static_cast<size_t>(page)];
}

void LiveViewController::loadScrollViewWithPage(int32_t page) {
  if (page < 0 || page >= iNumberOfPages_) return;
  auto &entry = viewControllers_[static_cast<size_t>(page)];
  if (!entry) {
    entry = makeGridPage(LivePages::gridClass(eLayoutType_, kind_), page, this, serverMgr_, scrollView_->contentView());
    if (!entry) return;
    if (page == 0 && serverMgr_) {
      const int32_t count = std::min(serverMgr_->getCameraTotalNum(), getPreviewNum());
      for (int32_t c = 0; c < count; ++c) serverMgr_->connectToCam(c, eLayoutType_);
      needChangeCams_ = false;
    }
  }
  // 1X1 pages exist for the single-camera screen only and are never shown.
  if (eLayoutType_ == LivePages::k1X1 || entry->isVisible()) return;
  const QSize size = scrollView_->size();
  entry->setGeometry(page * size.width(), 0, size.width(), size.height());
  entry->show();
}

void LiveViewController::stopAndDropPages() {
  for (auto *page : viewControllers_)
    if (page) {
      page->stop();
      page->deleteLater();
    }
  viewControllers_.clear();
}

void LiveViewController::loadAround(int32_t page) {
  loadScrollViewWithPage(page - 1);
  loadScrollViewWithPage(page);
  if (auto *current = pageAt(page)) current->setDefaultPic();
  loadScrollViewWithPage(page + 1);
}

void LiveViewController::scrollViewWillBeginDragging() { pageControlUsed_ = false; }

void LiveViewController::scrollViewDidScroll() {
  if (pageControlUsed_) return;
  const int w = scrollView_->width();
  if (w <= 0) return;
  const double x = scrollView_->contentOffsetX();
  const double last = double(w) * (iNumberOfPages_ - 1);
  if (x < 0 || x > last) {
    scrollView_->setBounces(false);
    needChangeCams_ = false;
    scrollView_->setContentOffset(x < 0 ? 0 : last);
    needChangeCams_ = false;
    return;
  }
  scrollView_->setBounces(true);
  int32_t page = iCurrentPage_;
  if (bNoChangePage_) {
    bNoChangePage_ = false;
  } else {
    page = static_cast<int32_t>(std::floor((x - w / 2.0) / w)) + 1;
    if (page != iCurrentPage_) {
      needChangeCams_ = true;
      iCurrentPage_ = page;
    }
  }
  loadAround(page);
}

void LiveViewController::scrollViewDidEndDecelerating() {
  pageControlUsed_ = false;
  if (needChangeCams_) {
    reconnectCurrentPage();
    needChangeCams_ = false;
  }
  pageControl_->setCurrentPage(iCurrentPage_);
  changeUILayout();
}

void LiveViewController::changePage() {
  iCurrentPage_ = pageControl_->currentPage();
  loadAround(iCurrentPage_);
  reconnectCurrentPage();
  pageControlUsed_ = true;
  scrollView_->setContentOffset(double(iCurrentPage_) * scrollView_->width());
}

void LiveViewController::reconnectCurrentPage() {
  // Never inside the caller: the switch runs from the main loop.
  QMetaObject::invokeMethod(
      this, [this] { doReconnectCurrentPage(); }, Qt::QueuedConnection);
}

void LiveViewController::doReconnectCurrentPage() {
  if (!serverMgr_) return;
  if (auto *page = pageAt(iCurrentPage_)) page->startAnimatingIndicator();
  const int32_t n = getPreviewNum();
  const int32_t first = LivePages::firstChannel(iCurrentPage_, n);
  const int32_t count = LivePages::camerasOnPage(iCurrentPage_, n, serverMgr_->getCameraTotalNum());
  serverMgr_->disconnectAllCam();
  for (int32_t k = 0; k < count; ++k) {
    resetImageOfCamIndex(first + k);
    serverMgr_->connectToCam(first + k, eLayoutType_);
  }
}

void LiveViewController::changeLayoutTo(int32_t layout) {
  if (eLayoutType_ == layout || LivePages::gridClass(layout, kind_) == GridClass::None) return;
  eLayoutType_ = layout;
  if (serverMgr_) serverMgr_->setLayoutType(layout);
  if (saveRequest_) saveRequest_();
  changeLayout();
}

void LiveViewController::changeLayout() {
  if (serverMgr_) serverMgr_->disconnectAllCamExceptFrom(0, getPreviewNum() - 1);
  stopAndDropPages();
  calPageCnt();
  setUpScrollView();
  pageControlUsed_ = true;  // the offset reset below is no page change
  scrollView_->setContentOffset(0);
  pageControlUsed_ = false;
  loadScrollViewWithPage(0);
  loadScrollViewWithPage(1);
  pageControl_->setNumberOfPages(iNumberOfPages_);
  pageControl_->setCurrentPage(0);
  changeUILayout();
}

void LiveViewController::changeUILayout() {
  const QSize size = scrollView_->size();
  const int32_t orientation = width() > height() ? kLandscape : kPortrait;
  for (size_t i = 0; i < viewControllers_.size(); ++i) {
    if (auto *page = viewControllers_[i]) {
      page->setGeometry(static_cast<int>(i) * size.width(), 0, size.width(), size.height());
      page->didRotateFromInterfaceOrientation(orientation);
    }
  }
  setUpScrollView();
  scrollView_->setContentOffset(double(size.width()) * iCurrentPage_);
  pageControl_->setNumberOfPages(iNumberOfPages_);
  pageControl_->setCurrentPage(iCurrentPage_);
  pageControl_->setEnabled(true);
  if (isFromCameraChangebyEvent_) openSingleCameraByEvent();
}

void LiveViewController::changePagebyCameraIndexbyEvent(int32_t channel) {
  iCameraOfChange_ = channel;
  isFromCameraChangebyEvent_ = true;
}

void LiveViewController::openSingleCameraByEvent() {
  // Only a pass while the pager is on show can open a screen over it; the
  // pass of its appearance comes.
  NavigationController *navigation = navigationController();
  if (!navigation || navigation->visibleScreen() != this || stopped_) return;
  isFromCameraChangebyEvent_ = false;
  changeto1x1ByEvent_ = true;
  const int32_t n = getPreviewNum();
  const int32_t channel = iCameraOfChange_;
  const int32_t page = LivePages::pageOfChannel(channel, n);
  if (channel < 0 || page >= iNumberOfPages_) return;
  iCurrentPage_ = page;
  loadAround(page);
  pageControlUsed_ = true;  // the move below is no drag
  scrollView_->setContentOffset(double(scrollView_->width()) * page);
  pageControlUsed_ = false;
  pageControl_->setNumberOfPages(iNumberOfPages_);
  pageControl_->setCurrentPage(page);
  // Pushed from the main loop, not from inside the appearance that runs
  // this pass.
  QPointer<LiveViewController> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, page, channel, n] {
        if (!self || self->stopped_) return;
        if (SinglePageViewController_Base *target = self->pageAt(page))
          target->openSingleViewAtPosition(LivePages::tileOfChannel(channel, n));
      },
      Qt::QueuedConnection);
}

void LiveViewController::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // The resize keeps the page shown, as a rotation does.
  bNoChangePage_ = true;
  scrollView_->setGeometry(0, 0, width(), std::max(0, height() - kPageControlHeight));
  pageControl_->setGeometry(0, std::max(0, height() - kPageControlHeight), width(), kPageControlHeight);
  changeUILayout();
  // A rotation: the toolbar's pictures follow, the tablet's menu closes.
  if ((width() > height()) != toolbarLandscape_) {
    addLayoutBtn();
    dismissPopover();
  }
}

void LiveViewController::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  changeUILayout();
  // On a navigation stack the appear hooks do the rest.
  if (!navigationController()) ServerManager::disableTalkFuncInBackground(serverMgr_);
}

void LiveViewController::viewWillAppear() {
  if (auto *navigation = navigationController()) {
    navigation->setNavigationBarHidden(false);
    navigation->setToolbarHidden(false);
  }
  changeUILayout();
  addLayoutBtn();
}

void LiveViewController::viewDidAppear() {
  changeUILayout();
  // Talk left on by the camera screen ends here, without the window waiting
  // for the recorder.
  ServerManager::disableTalkFuncInBackground(serverMgr_);
  // A site stored as 1X1 opens on the single camera at once, unless the
  // event path opened it on the event's camera.
  const bool openedByEvent = changeto1x1ByEvent_;
  changeto1x1ByEvent_ = false;
  if (eLayoutType_ == LivePages::k1X1 && !backFrom1x1_ && !openedByEvent && routes_.singleCameraOfFirstChannel)
    QMetaObject::invokeMethod(
        this,
        [this] {
          // The single camera that just closed may have asked for a grid or
          // for leaving the site since: then it stays closed.
          if (eLayoutType_ == LivePages::k1X1 && !backFrom1x1_ && !stopped_) changeLayout_1X1();
        },
        Qt::QueuedConnection);
}

void LiveViewController::backFromBackBtn(int32_t channel) {
  backFrom1x1_ = eLayoutType_ == LivePages::k1X1;
  if (backFrom1x1_)
    stopStreamAndBackToSiteList();
  else
    switchToCameraIndex(channel);
}

void LiveViewController::changeToSpecificLayout(const QString &layout) {
  for (int32_t index : {LivePages::k1X2, LivePages::k1X3, LivePages::k2X2, LivePages::k2X3, LivePages::k3X5}) {
    if (layout != QLatin1String(LivePages::name(index))) continue;
    const int32_t camera = iCameraOfChange_;
    changeLayoutTo(index);
    // The grid comes back where the user was looking, not on its first page.
    if (camera >= 0 && LivePages::pageOfChannel(camera, getPreviewNum()) != iCurrentPage_) {
      switchToCameraIndex(camera);
      // Pages made just now get their tiles laid out.
      changeUILayout();
    }
    return;
  }
}

SinglePageViewController_Base *LiveViewController::changePagebyCameraIndexbySingleView(int32_t channel,
                                                                                       SingleCamListener *singleCam) {
  const int32_t n = getPreviewNum();
  const int32_t page = LivePages::pageOfChannel(channel, n);
  // A channel on no page leaves the current page as it is.
  if (channel < 0 || page >= iNumberOfPages_) return nullptr;
  iCameraOfChange_ = channel;
  const int32_t tile = LivePages::tileOfChannel(channel, n);
  if (page == iCurrentPage_) {
    SinglePageViewController_Base *current = pageAt(page);
    if (current) {
      current->setDefaultPic();
      current->setSingleCamPos(tile);
    }
    return current;
  }
  iCurrentPage_ = page;
  loadScrollViewWithPage(page - 1);
  loadScrollViewWithPage(page);
  loadScrollViewWithPage(page + 1);
  SinglePageViewController_Base *target = pageAt(page);
  if (!target) return nullptr;
  for (auto *created : viewControllers_)
    if (created) {
      created->setDefaultPic();
      created->setSingleCam(nullptr);
    }
  target->setDefaultPic();
  target->setSingleCamPos(tile);
  target->setSingleCam(singleCam);
  return target;
}

void LiveViewController::viewWillDisappear() { dismissPopover(); }

void LiveViewController::viewDidDisappear() {
  // Covered by a screen of its own (the single camera, the camera list, the
  // menu) the pager keeps storing pictures; gone from the stack, it stops.
  auto *navigation = navigationController();
  if (navigation && !navigation->viewControllers().contains(this)) stopPagesAndStreams();
}

void LiveViewController::stopPagesAndStreams() {
  stopAndDropPages();
  if (stopped_) return;
  stopped_ = true;
  // A session that logs out (a My View opened anew) ends its streams on its
  // own thread.
  if (serverMgr_ && !serverMgr_->isServerLogouting()) serverMgr_->disconnectAllCam();
}

void LiveViewController::stopStreamAndBackToSiteList() {
  stopAndDropPages();
  // Nothing to release any more once the session is told below.
  stopped_ = true;
  if (serverMgr_) {
    if (serverMgr_->isMyViewMode && serverMgr_->isChangeMyViewLayout) {
      // The logout makes the bridge report logging out, so either answer of
      // the question goes back.
      serverMgr_->logoutAllServer();
      popSaveLayoutAlert(true);
      return;
    }
    // A multi-site server keeps its login for the recording-server list.
    if (!serverMgr_->isMyViewMode && serverMgr_->getServerTypeBySrvIndex(0) == 5)
      serverMgr_->stopconnectToCam();
    else
      serverMgr_->logoutAllServer();
  }
  goBack();
}

void LiveViewController::goBack() {
  auto *navigation = navigationController();
  if (navigation && navigation->topScreen() == this) navigation->pop();
  Q_EMIT backRequested();
}

void LiveViewController::switchToCameraIndex(int32_t channel) {
  if (!serverMgr_) return;
  serverMgr_->disconnectAllCam();
  const int32_t page = LivePages::pageOfChannel(channel, getPreviewNum());
  if (page < 0 || page >= iNumberOfPages_) return;
  iCurrentPage_ = page;
  loadScrollViewWithPage(page - 1);
  loadScrollViewWithPage(page);
  loadScrollViewWithPage(page + 1);
  reconnectCurrentPage();
  pageControlUsed_ = true;  // the move below is no drag
  scrollView_->setContentOffset(double(scrollView_->width()) * page);
  pageControlUsed_ = false;
  pageControl_->setCurrentPage(page);
}

void LiveViewController::popSaveLayoutAlert(bool leaving) {
  if (popAlertController_) popAlertController_->dismiss();
  auto *alert =
      new AlertController(QStringLiteral("Warning Message"), QStringLiteral("Do you want to save this view?"));
  QPointer<LiveViewController> self(this);
  auto leaveIfLoggingOut = [self, leaving] {
    if (self && (leaving || (self->serverMgr_ && self->serverMgr_->isServerLogouting()))) self->goBack();
  };
  alert->addAction(QStringLiteral("Cancel"), AlertController::ActionStyle::Cancel, leaveIfLoggingOut);
  alert->addAction(QStringLiteral("Save"), AlertController::ActionStyle::Default, [self, leaveIfLoggingOut] {
    if (!self || !self->serverMgr_) return;
    self->serverMgr_->saveMyViewLayout();
    leaveIfLoggingOut();
  });
  popAlertController_ = alert;
  alert->show(navigationController() ? static_cast<QWidget *>(navigationController()) : this);
}

void LiveViewController::serverManagerDidSaveLayout(ServerManager &) {
  if (saveItem_) saveItem_->setEnabled(false);
}

void LiveViewController::postToMain(std::function<void()> fn) {
  std::weak_ptr<int> alive = alive_;
  MainThread::post([alive, fn = std::move(fn)] {
    if (alive.lock()) fn();
  });
}

void LiveViewController::serverManagerDidRefreshImages(ServerManager &, int32_t camIndex, const RgbImage &camImg) {
  store_.setPicture(camIndex, camImg);
}

void LiveViewController::serverManagerDidRefreshImageBuf(ServerManager &, int32_t camIndex, const QByteArray &img,
                                                         int32_t width, int32_t height, VideoColour colour) {
  store_.setFrame(camIndex, img, width, height, colour);
}

void LiveViewController::serverManagerDidCameraSessionLost(ServerManager &, int32_t camIndex) {
  // The tile returns to the placeholder and its spinner at the next tick.
  store_.resetChannel(camIndex);
}

void LiveViewController::serverManagerDidServerDown(ServerManager &, int32_t /*serverIndex*/, int32_t eventID) {
  postToMain([this, eventID] { Q_EMIT serverDown(eventID); });
}

void LiveViewController::onMain(std::function<void()> fn) {
  if (QThread::currentThread() == thread())
    fn();
  else
    postToMain(std::move(fn));
}

void LiveViewController::serverManagerDidPlaybackDisconnection(ServerManager &) {
  postToMain([this] {
    if (auto *page = pageAt(iCurrentPage_)) page->playbackDisconnection();
  });
}

void LiveViewController::serverManagerDidPbNextPreviosFrameSuccess(ServerManager &) {
  postToMain([this] {
    if (auto *page = pageAt(iCurrentPage_)) page->playbackNextPreviousFrameSucess();
  });
}

void LiveViewController::serverManagerDidTalkReserved(ServerManager &, const QString &srv, const QString &usr) {
  postToMain([this, srv, usr] {
    if (auto *page = pageAt(iCurrentPage_)) page->getTalkReserved(srv, usr);
  });
}

void LiveViewController::serverManagerDidTalkSessionError(ServerManager &) {
  postToMain([this] {
    if (auto *page = pageAt(iCurrentPage_)) page->getTalkSessionError();
  });
}

void LiveViewController::showBridgeAlert(const QString &msg, std::function<void()> ok) {
  if (popAlertController_) popAlertController_->dismiss();
  auto *alert = new AlertController(localized(QStringLiteral("Warning Message")), msg);
  alert->addAction(localized(QStringLiteral("OK")), AlertController::ActionStyle::Cancel, std::move(ok));
  popAlertController_ = alert;
  alert->show(navigationController() ? static_cast<QWidget *>(navigationController()) : this);
}

void LiveViewController::serverManagerShowDialog(ServerManager &, const QString &msg) {
  onMain([this, msg] {
    QPointer<LiveViewController> self(this);
    showBridgeAlert(msg, [self] {
      if (self && self->eLayoutType_ == LivePages::k1X1 && !self->stopped_) self->changeLayout_1X1();
    });
  });
}

void LiveViewController::serverManagerRecordingServerAvailable(ServerManager &, const QString &msg) {
  // From the bridge's watcher thread.
  postToMain([this, msg] {
    std::weak_ptr<ServerManager> session = serverMgr_;
    showBridgeAlert(msg, [session] {
      if (auto mgr = session.lock()) mgr->reLoginMyView();
    });
  });
}

void LiveViewController::serverManagerRefreshAllLayout(ServerManager &) {
  if (saveItem_) saveItem_->setEnabled(true);
  createStore();
  changeLayout();
}

}  // namespace sb
