/*
 * Shows one camera at a time full screen, on pages the user swipes between, one per channel.
 * openFromPage reads the capabilities, ties the screen to a grid page and pushes it; frames then
 * arrive through imageBufDidRefreshed, and the first one turns the no-picture mode into digital
 * PTZ. A swipe only records the new channel, and scrollViewChangeCamera moves the streams once the
 * pages rest. The workers started here touch the screen only with their WorkerGate held and pass
 * results on through postToMain. Leaving stops a moving camera and withdraws the delegates before
 * the pop.
 */
#include "Classes/Screens/Camera/SingleCamViewController.h"

#include <QLabel>
#include <QResizeEvent>
#include <cmath>

#include "Classes/Bridge/ServerManager.h"
#include "Classes/Platform/AppEvents.h"
#include "Classes/Platform/Localisation.h"
#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/Thread.h"
#include "Classes/Platform/ThreadReaper.h"
#include "Classes/Platform/TimerService.h"
#include "Classes/Screens/Live/ControlImages.h"
#include "Classes/Screens/Camera/PtzSender.h"
#include "Classes/Screens/Camera/SinglePageViewController_1X1.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Live/PagedScrollView.h"
#include "Classes/Screens/Live/SinglePageViewController_Base.h"
#include "Classes/Screens/Views/MyGLView.h"
#include "Classes/UIKit/ActivityIndicator.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/HoldOverlay.h"
#include "Classes/UIKit/NavigationController.h"

namespace sb {

int64_t SingleCamViewController::liveStatusPeriodMicros = 1000000;
std::atomic<int> SingleCamViewController::liveStatusWatchers_{0};

namespace {

// The layout index the pager's single-camera pages are asked for.
constexpr int32_t kSingleLayout = LivePages::k1X1;

const char kDigitalPtzLabel[] = "Digital PTZ Mode";

// The screen that holds `widget`, or null.
Screen *enclosingScreen(QWidget *widget) {
  // The search starts at the widget itself, so a widget that is a Screen is its own answer.
  for (QWidget *w = widget; w; w = w->parentWidget())
    if (auto *screen = qobject_cast<Screen *>(w)) return screen;
  return nullptr;
}

QLabel *makeArrow(const QString &name, QWidget *parent) {
  auto *arrow = new QLabel(parent);
  arrow->setObjectName(name);
  arrow->setPixmap(ControlImages::picture(name));
  arrow->setScaledContents(true);
  // The arrows lie over the picture, so they let the mouse through to the gestures beneath them.
  arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
  arrow->hide();
  return arrow;
}

}  // namespace

SingleCamViewController::SingleCamViewController(std::shared_ptr<ServerManager> serverMgr, int32_t currentCam,
                                                 DeviceKind kind, QWidget *parent)
    : Screen(parent), serverMgr_(std::move(serverMgr)), kind_(kind) {
  // Without a session the count is 0, and loadScrollViewWithCameraIndex then makes no page at all.
  iNumberOfCamera_ = serverMgr_ ? serverMgr_->getCameraTotalNum() : 0;
  iCurrentCamera_ = currentCam;
  // While this is true, a scroll caused by the program does not choose a camera; only a drag by
  // the user clears it.
  bNoChangePage_ = true;
  setAutoFillBackground(true);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
}

SingleCamViewController::~SingleCamViewController() {
  // The signals are cut first, so that stopQueryThread cannot be called on a half-destroyed
  // screen.
  disconnect(AppEvents::instance(), nullptr, this, nullptr);
  // The kept popovers go first: their screens still call back into this one.
  delete pPlaybackPopover_.data();
  delete pPlaybackMenuPopover_.data();
  delete pPlaybackSpeedPopover_.data();
  stopLiveStatusWatcher();
  stopPlaybackThreads();
  setPlaybackDelegateToSelf(false);
  cancelPlaybackWaitTimer();
  cancelAudioTimer();
  cancelTalkTimer();
  cancelProfileTimer();
  letGoOfTalkSwitch();
  // The gate is closed before the thread is handed over: the worker may still be waiting for the
  // recorder, and once its call returns it must find the screen out of reach.
  if (capabilitiesGate_) capabilitiesGate_->close();
  ThreadReaper::reap(std::move(capabilitiesThread_));
  // A screen closed by someone else (the way back to the site list) still
  // stops its page from feeding it.
  if (parent_ && parent_->singleCam() == this) parent_->setSingleCam(nullptr);
  // A preset list still being read would otherwise be reported to a deleted screen.
  if (auto mgr = manager()) mgr->forgetPresetDelegate(this);
  dismissChoices();
}

void SingleCamViewController::installOpener() {
  SinglePageViewController_Base::setSingleCamOpener(
      [](SinglePageViewController_Base &page, int32_t channel) { return openFromPage(page, channel); });
}

// Returns false before anything is created when the page has no pager, or the pager no navigation
// stack, so a refused opening leaves nothing to undo.
bool SingleCamViewController::openFromPage(SinglePageViewController_Base &page, int32_t channel) {
  LiveViewController *pager = page.slideView();
  Screen *pagerScreen = pager ? enclosingScreen(pager) : nullptr;
  NavigationController *navigation = pagerScreen ? pagerScreen->navigationController() : nullptr;
  if (!navigation) return false;
  std::shared_ptr<ServerManager> mgr = pager->serverMgr();
  auto *cam = new SingleCamViewController(mgr, channel, pager->deviceKind());
  cam->setParentPage(&page);
  // The camera's place on its grid page: with four tiles per page, channel 6 on page 1 is tile 2.
  // Outside the page's tiles the title comes from the bridge's device name instead of the tile's
  // label.
  const int32_t tile = channel - page.iPageIdx() * page.tilesPerPageOfPager();
  cam->setTitle(tile >= 0 && tile < page.tileCount() ? page.labelAt(tile)->text()
                                                     : mgr->getDeviceNameByChIndex(channel));
  cam->setChangeLayoutDelegate(pager);
  // The lists the bridge already holds give the buttons their first state; the recorder's own
  // answer follows later from the worker and may correct it.
  cam->readCapabilities(*mgr, channel);
  cam->refreshCapabilities(channel);
  // The pager keeps the camera shown, for the page it returns to.
  pager->changePagebyCameraIndexbySingleView(channel, cam);
  page.setSingleCam(cam);
  // Playback events of the session reach the screen from its first moment.
  cam->setPlaybackDelegateToSelf(true);
  // The push comes last, so the screen is shown with its parent page, delegates and capabilities
  // already set.
  navigation->push(cam);
  return true;
}

// The streams are touched only after the screen has opened, so a refused opening leaves the
// connections as they were. All cameras are disconnected before channel 0 is connected again,
// since the opposite order would drop the new stream too.
bool SingleCamViewController::doChangeLayout_1X1(LiveViewController &pager) {
  SinglePageViewController_Base *page = pager.pageAt(0);
  if (!page || !openFromPage(*page, 0)) return false;
  page->setDefaultPic();
  if (std::shared_ptr<ServerManager> mgr = pager.serverMgr()) {
    mgr->disconnectAllCam();
    mgr->connectToCam(0, kSingleLayout);
    mgr->connectToCamWithHighResolution(0);
  }
  return true;
}

// Returns a copy taken under the lock. A caller that holds it keeps the session alive even if
// stopQueryThread resets the member meanwhile, so callers take it once, test it for null and go on
// with that copy.
std::shared_ptr<ServerManager> SingleCamViewController::manager() const {
  std::lock_guard<std::mutex> lock(mgrLock_);
  return serverMgr_;
}

void SingleCamViewController::setParentPage(SinglePageViewController_Base *page) { parent_ = page; }

// The range is checked because the current index can leave it during a drag; callers must expect
// null there as well as for a page not made yet.
SinglePageViewController_1X1 *SingleCamViewController::pageAt(int32_t channel) const {
  if (channel < 0 || channel >= int32_t(viewControllers_.size())) return nullptr;
  return viewControllers_[size_t(channel)];
}

bool SingleCamViewController::isHideTimerRunning() const { return hideUITimer_ && hideUITimer_->isActive(); }

bool SingleCamViewController::isLiveStatusRunning() const {
  return m_checkLiveViewStatusThread && !m_checkLiveViewStatusThread->isFinished();
}

// ---- Life cycle

void SingleCamViewController::viewDidLoad() {
  auto mgr = manager();
  const int32_t k = getCurrentChIndex();
  readyToPTZ_ = false;
  eActionType_ = kNoAction;
  eViewModeType_ = kNoPicture;
  ePreViewModeType_ = kNoPicture;
  // The profile wanted is 1 where the camera supports a second profile and 3 otherwise, also when
  // there is no session. The live-status watcher compares the stream with this value.
  eProfile_ = mgr && mgr->isSupportSecondProfile(k) ? 1 : 3;
  zoomLevel_ = 1.0f;
  isHoldButton_ = false;
  liveviewaudioenable_ = false;
  playbackaudioenable_ = false;
  talkenable_ = false;

  const bool tablet = isTablet();
  arrowUp_ = makeArrow(ControlImages::forDevice(QStringLiteral("Arrow_Up_32x32_nor.png"), tablet), this);
  arrowDown_ = makeArrow(ControlImages::forDevice(QStringLiteral("Arrow_Down_32x32_nor.png"), tablet), this);
  arrowLeft_ = makeArrow(ControlImages::forDevice(QStringLiteral("Arrow_Left_32x32_nor.png"), tablet), this);
  arrowRight_ = makeArrow(ControlImages::forDevice(QStringLiteral("Arrow_Right_32x32_nor.png"), tablet), this);
  // The arrows must exist by now: initScrollView raises them above the pages it creates.
  initScrollView();
  // Set before the mode change below, which puts the label, spinner and placeholder on the page
  // imageview_ points to.
  imageview_ = pageAt(k);
  changeTONonePTZ();
  connect(AppEvents::instance(), &AppEvents::stopQueryThread, this, &SingleCamViewController::stopQueryThread);
  addLayoutToolbar();
  makePlaybackPopovers();
  // Remembered so that resizeEvent can tell a rotation from a plain change of size.
  landscape_ = width() > height();
  changeUILayout();
}

void SingleCamViewController::viewWillAppear() {
  hideUIWithValue(false);
  resetHideTimer();
  if (NavigationController *navigation = navigationController()) navigation->setToolbarHidden(false);
  // The watcher ends each time the screen disappears, so every appearance starts a new one.
  startLiveStatusWatcher();
  startPlaybackStatus();
  changeUILayout();
  refreshToolBar();
  clearToPlaceholder(imageview_);
  // The picture was just cleared. Marking the stored frame as new lets it be drawn again even if
  // no newer one has come.
  markFrameNew();
}

void SingleCamViewController::viewDidAppear() { changeUILayout(); }

void SingleCamViewController::viewWillDisappear() {
  dismissChoices();
  if (isTablet())
    dismissAllPopover();
  else
    removeSpeedSlider();
  stopHideTimer();
  // This shows the bars again, the toolbar included, so the toolbar can only be hidden after it;
  // the other way round it would stay visible on the next screen.
  hideUIWithValue(false);
  if (NavigationController *navigation = navigationController()) navigation->setToolbarHidden(true);
  // A camera still moving when the screen goes gets its stop.
  if (eViewModeType() == kPhysicalPtz) sendPendingStop();
  stopLiveStatusWatcher();
  stopPlaybackThreads();
}

void SingleCamViewController::resizeEvent(QResizeEvent *event) {
  Screen::resizeEvent(event);
  // A resize can come before viewDidLoad has made the toolbars and pages that the rest of this
  // method lays out.
  if (!isViewLoaded()) return;
  const bool landscape = width() > height();
  if (landscape != landscape_) {
    // A rotation closes an open choice without acting on it.
    landscape_ = landscape;
    if (isTablet()) dismissAllPopover();
    dismissChoices();
    refreshToolBar();
  }
  // The new width moves the scroll offset, which must not be taken for a swipe to another camera.
  bNoChangePage_ = true;
  refreshLayoutToolbar();
  changeUILayout();
  markFrameNew();
}

// ---- Paging

void SingleCamViewController::initScrollView() {
  scrollView_ = new PagedScrollView(this);
  scrollView_->setGeometry(rect());
  scrollView_->setBounces(false);
  // The filter is how setScrollEnabled(false) takes effect; see eventFilter.
  scrollView_->installEventFilter(this);
  scrollView_->willBeginDragging = [this] { scrollViewWillBeginDragging(); };
  scrollView_->didScroll = [this] { scrollViewDidScroll(); };
  scrollView_->didEndDecelerating = [this] { scrollViewDidEndDecelerating(); };
  const int w = scrollView_->width();
  const int h = scrollView_->height();
  // The content is one screen width per camera, and at least one width so that it is not empty on
  // a site without cameras.
  scrollView_->setContentSize(QSize(w * std::max(iNumberOfCamera_, 1), h));
  viewControllers_.assign(size_t(std::max(iNumberOfCamera_, 0)), nullptr);
  const int32_t k = getCurrentChIndex();
  // Only the shown page and its neighbours are made now; the others follow as scrolling reaches
  // them. Neighbours past either end are ignored by the loader.
  loadScrollViewWithCameraIndex(k - 1);
  loadScrollViewWithCameraIndex(k);
  loadScrollViewWithCameraIndex(k + 1);
  // Page k starts at k widths: channel 2 on a 1000 pixel wide view lies at 2000.
  scrollView_->setContentOffset(double(w) * k);

  pagecontrol_ = new PageControl(this);
  pagecontrol_->setAttribute(Qt::WA_TransparentForMouseEvents);
  pagecontrol_->setGeometry(width() / 2 - 19, height() - 120, 38, 36);
  // The dots are kept between one and three: 16 cameras get 3, an empty site gets 1.
  pagecontrol_->setNumberOfPages(std::min(std::max(iNumberOfCamera_, 1), 3));
  updatePageIndicator();
  for (QLabel *arrow : {arrowUp_, arrowDown_, arrowLeft_, arrowRight_}) arrow->raise();
}

void SingleCamViewController::updatePageIndicator() {
  // Three dots at most: previous, this, next camera.
  const int32_t k = getCurrentChIndex();
  // The outer dots stand for the first and last camera and the middle one for all between: of 16
  // cameras, channel 0 lights dot 0, channel 7 dot 1 and channel 15 dot 2.
  if (iNumberOfCamera_ > 2)
    pagecontrol_->setCurrentPage(k == 0 ? 0 : k == iNumberOfCamera_ - 1 ? 2 : 1);
  else if (iNumberOfCamera_ == 2)
    pagecontrol_->setCurrentPage(k == 0 ? 0 : 1);
}

void SingleCamViewController::loadScrollViewWithCameraIndex(int32_t channel) {
  // Callers pass k - 1 and k + 1 unchecked and rely on this test, which also keeps the index
  // within viewControllers_.
  if (channel < 0 || channel >= iNumberOfCamera_ || !scrollView_) return;
  // A reference to the vector's entry, so the page made below is stored there and found again by
  // pageAt.
  SinglePageViewController_1X1 *&slot = viewControllers_[size_t(channel)];
  const int w = scrollView_->width();
  const int h = scrollView_->height();
  if (!slot) {
    slot = new SinglePageViewController_1X1(channel, this, QSize(w, h), scrollView_->contentView(), this);
    slot->mLabel()->setText(QString::fromLatin1(kDigitalPtzLabel));
  }
  // An existing page is laid out again only if it is hidden or its place no longer fits, as after
  // a resize; during a scroll this usually does nothing.
  if (!slot->isVisible() || slot->geometry() != QRect(channel * w, 0, w, h)) {
    slot->setGeometry(channel * w, 0, w, h);
    slot->changeLayout(w > h ? 4 : 1);
    slot->show();
  }
}

void SingleCamViewController::switchToCameraIndex(int32_t channel) {
  if (channel < 0 || channel >= iNumberOfCamera_) return;
  // The index is set by hand here, since the scroll below runs with bNoChangePage_ true and will
  // not derive it. Choosing the camera already shown still reconnects its stream.
  iCurrentCamera_ = channel;
  loadScrollViewWithCameraIndex(channel - 1);
  loadScrollViewWithCameraIndex(channel);
  loadScrollViewWithCameraIndex(channel + 1);
  bNoChangePage_ = true;
  scrollView_->setContentOffset(double(scrollView_->width()) * channel);
  scrollViewChangeCamera();
}

// Only the flag changes: the scroll view stays enabled, because disabling it would also take the
// gestures from the pages inside it.
void SingleCamViewController::setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }

bool SingleCamViewController::eventFilter(QObject *watched, QEvent *event) {
  // With scrolling off the pages keep their gestures; only the drag and the
  // wheel that would move the pages are held back.
  if (watched == scrollView_ && !scrollEnabled_) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseMove:
      case QEvent::MouseButtonRelease:
      case QEvent::Wheel:
        // Returning true ends the event here, before the scroll view sees it.
        return true;
      default:
        break;
    }
  }
  return Screen::eventFilter(watched, event);
}

void SingleCamViewController::scrollViewWillBeginDragging() {
  // From now on scrollViewDidScroll may pick the camera. The buttons act on the current camera,
  // which is uncertain during the drag, so they are disabled until refreshToolBar runs when the
  // pages come to rest.
  bNoChangePage_ = false;
  for (auto &item : {playbackButton_, ptzButton_, megapixelButton_, snapshotButton_, audioButton_, talkButton_})
    if (item) item->setEnabled(false);
}

void SingleCamViewController::scrollViewDidScroll() {
  hideUIWithValue(false);
  const double w = scrollView_->width();
  if (!bNoChangePage_ && w > 0) {
    // Rounds the offset to the nearest page: at width 1000, offset 1400 gives floor(0.9) + 1 = 1,
    // and 1500 gives floor(1.0) + 1 = 2. The result is not limited to existing channels, so what
    // uses it checks the range.
    const auto c = int32_t(std::floor((scrollView_->contentOffsetX() - w / 2) / w)) + 1;
    // Only noted here. Reconnecting at every page a fast swipe passes would open streams nobody
    // watches, so the change waits for the end of the movement.
    if (c != getCurrentChIndex()) needChangeCams_ = true;
    iCurrentCamera_ = c;
  }
  const int32_t k = getCurrentChIndex();
  loadScrollViewWithCameraIndex(k - 1);
  loadScrollViewWithCameraIndex(k);
  // Clears what the page showed when it was last current, so that an old picture is not taken for
  // a live one.
  if (k >= 0 && k < iNumberOfCamera_) clearToPlaceholder(pageAt(k));
  loadScrollViewWithCameraIndex(k + 1);
}

void SingleCamViewController::scrollViewDidEndDecelerating() {
  // A drag past the last camera and back comes to rest on the camera shown:
  // its stream stays as it is.
  const bool moved = !imageview_ || imageview_->iCamIdx() != getCurrentChIndex();
  // Both tests are needed: the flag says that the index changed on the way, the comparison that it
  // also ended on another camera than the one shown.
  if (needChangeCams_ && moved) {
    scrollViewChangeCamera();
    changeUILayout();
  }
  needChangeCams_ = false;
  bNoChangePage_ = true;
  refreshToolBar();
}

void SingleCamViewController::scrollViewChangeCamera() {
  auto mgr = manager();
  if (!mgr) return;
  // A camera still moving gets its stop before the screen lets it go.
  if (eViewModeType() == kPhysicalPtz) sendPendingStop();
  // Read before imageview_ is replaced further down: the old page is the only record of which
  // camera is being left, as the index already names the new one.
  const int32_t previous = imageview_ ? imageview_->iCamIdx() : -1;
  const int32_t k = getCurrentChIndex();
  mgr->disconnectAllCam();
  mgr->disconnectAllPlaybackConnection();
  // A preset list still on its way for the camera being left must not come up over the new one.
  if (previous >= 0 && previous != k) mgr->setPresetDelegateByChIndex(previous, nullptr);
  setTitle(mgr->getDeviceNameByChIndex(k));
  readCapabilities(*mgr, k);
  refreshCapabilities(k);
  liveviewaudioenable_ = false;
  playbackaudioenable_ = false;
  talkenable_ = false;
  switchTalk(k, false);
  eProfile_ = mgr->isSupportSecondProfile(k) ? 1 : 3;
  zoomLevel_ = 1.0f;
  // The page is exchanged before the mode is reset, so the spinner and placeholder go to the new
  // camera's page.
  imageview_ = pageAt(k);
  changeTONonePTZ();
  // The feeding page is settled before the connections are made, so the first frames already have
  // their way to this screen.
  changePagebyCameraIndex(k);
  mgr->connectToCam(k, kSingleLayout);
  mgr->connectToCamWithHighResolution(k);
  updatePageIndicator();
  isHoldButton_ = false;
}

bool SingleCamViewController::readCapabilities(ServerManager &mgr, int32_t channel) {
  const Capabilities listed{mgr.isSupportPTZ(channel), mgr.isSupportAudio(channel), mgr.isSupportTalk(channel)};
  // The comparison is with what the lists said last and not with ptzCap_, audioCap_ and talkCap_,
  // which their setters can change independently.
  const bool changed =
      listed.ptz != listedCaps_.ptz || listed.audio != listedCaps_.audio || listed.talk != listedCaps_.talk;
  listedCaps_ = listed;
  ptzCap_ = listed.ptz;
  audioCap_ = listed.audio;
  talkCap_ = listed.talk;
  return changed;
}

// Asks in the background and applies the answer on the main thread. An earlier request is
// abandoned: its gate is closed and its thread reaped, so swiping quickly through cameras does not
// wait for each recorder answer.
void SingleCamViewController::refreshCapabilities(int32_t channel) {
  if (capabilitiesGate_) capabilitiesGate_->close();
  ThreadReaper::reap(std::move(capabilitiesThread_));
  auto gate = WorkerGate::create();
  capabilitiesGate_ = gate;
  capabilitiesThread_ = Thread::create([gate, this, channel](Thread &) {
    // Declared outside the inner block so that it is let go only after the gate has been released.
    std::shared_ptr<ServerManager> session;
    {
      // The worker holds a raw pointer to the screen and may use it only while the hold is valid;
      // hold.outside returning false means that the screen let go during the call.
      WorkerGate::Hold hold(gate);
      if (hold) session = manager();
      // The recorder is asked for the camera's audio and PTZ data, a round
      // trip each.
      if (session && hold.outside([&] { session->updateAudioAndPtzDeviceByChIndex(channel); }))
        postToMain([this, channel] {
          // The user may have gone on to another camera since the question was asked, so an answer
          // for a channel no longer shown is dropped.
          const std::shared_ptr<ServerManager> mgr = manager();
          // The toolbar changes only where the answer changed the lists.
          if (mgr && getCurrentChIndex() == channel && readCapabilities(*mgr, channel)) refreshToolBar();
        });
    }
    // This thread may hold the session last: it ends on the main thread.
    MainThread::letGoOf(std::move(session));
  });
  capabilitiesThread_->start();
}

void SingleCamViewController::changePagebyCameraIndex(int32_t channel) {
  // The grid page that holds the camera feeds the screen from now on; the
  // pager turns to it. Without such a page the page feeding now takes the
  // camera over (the store it reads holds every channel).
  if (!parent_) return;
  LiveViewController *pager = parent_->slideView();
  SinglePageViewController_Base *page = pager ? pager->changePagebyCameraIndexbySingleView(channel, this) : nullptr;
  if (!page) {
    // The position is relative to the page and may lie outside its own tiles: with four tiles per
    // page, channel 9 on page 1 becomes position 5, and channel 2 becomes -2.
    parent_->setSingleCamPos(channel - parent_->iPageIdx() * parent_->tilesPerPageOfPager());
  } else if (page != parent_) {
    // The old page is detached before the new one is attached, or both would feed this screen.
    parent_->setSingleCam(nullptr);
    parent_ = page;
  }
  parent_->setSingleCam(this);
}

void SingleCamViewController::markFrameNew() {
  if (parent_ && parent_->slideView()) parent_->slideView()->setImageUpdateOfCamIndex(getCurrentChIndex(), true);
}

void SingleCamViewController::clearToPlaceholder(SinglePageViewController_1X1 *page) {
  // Null is accepted, as pageAt gives it for a page not made yet.
  if (!page) return;
  page->image()->clearFrameBuffer();
  page->image()->RenderToHardware();
  page->image()->setDefaultPic();
}

// ---- View modes

void SingleCamViewController::setModeLabel(const QString &text) {
  if (imageview_) imageview_->mLabel()->setText(text);
}

void SingleCamViewController::changeTONonePTZ() {
  // The stop is sent while the mode still says physical PTZ. Once eViewModeType_ is overwritten
  // below, nothing here would tell that a camera may be moving.
  if (eViewModeType() == kPhysicalPtz) sendPendingStop();
  setScrollEnabled(true);
  pagecontrol_->setVisible(!uiHidden_);
  setBackButton(false);
  setRightButtons();
  setModeLabel(QString::fromLatin1(kDigitalPtzLabel));
  if (imageview_) {
    imageview_->mIndicator()->startAnimating();
    clearToPlaceholder(imageview_);
    imageview_->image()->unlockZoom();
  }
  hideArrow(true);
  eViewModeType_ = kNoPicture;
  eActionType_ = kNoAction;
  refreshToolBar();
}

void SingleCamViewController::changeTODigitalPTZ() {
  if (eViewModeType() == kPhysicalPtz) sendPendingStop();
  // Above level 1.0 a drag moves the enlarged picture, so paging is switched off and the dots are
  // hidden; at 1.0 the drag turns the pages again.
  const bool zoomed = zoomLevel_ > 1.0f;
  setScrollEnabled(!zoomed);
  pagecontrol_->setVisible(!zoomed && !uiHidden_);
  setBackButton(false);
  setRightButtons();
  setModeLabel(QString::fromLatin1(kDigitalPtzLabel));
  if (imageview_) {
    imageview_->mConnectionLabel()->hide();
    if (zoomed)
      imageview_->image()->enablePanSwipe();
    else
      imageview_->image()->disablePanSwipe();
    imageview_->image()->unlockZoom();
  }
  hideArrow(true);
  eViewModeType_ = kDigitalPtz;
  eActionType_ = kNoAction;
  refreshToolBar();
}

// ---- Frame path

void SingleCamViewController::imageBufDidRefreshed(const MyVideoFrameBuf &frame) {
  // The mode is settled before anything is drawn. A frame without an open connection for the
  // current channel returns early in the two waiting modes, since it may be left over in the store
  // from before.
  auto mgr = manager();
  const int32_t k = getCurrentChIndex();
  if (eViewModeType() == kNoPicture) {
    if (!mgr || !mgr->getLiveViewConnection(k)) return;
    changeTODigitalPTZ();
  } else if (eViewModeType() == kPlaybackWaiting) {
    // The first recorded picture of a playback whose session is open ends
    // the waiting.
    if (!mgr || !mgr->getPlaybackConnection(k)) return;
    dismissPlaybackWaitingAlert();
    changeTOPlaybackMode();
  } else if (eViewModeType() == kPlayback) {
    // Until the recorder has taken a record-file switch, a picture may
    // still be one of the record before it: the switch's end counts it.
    if (recordFileHeld_)
      pictureWhileSwitching_ = true;
    else
      recordedPictureCame();
  }
  if (!imageview_) return;
  // While a requested change holds the buttons the spinner goes on, although frames of the old
  // stream still arrive.
  if (!isHoldButton_ && imageview_->mIndicator()->isAnimating()) imageview_->mIndicator()->stopAnimating();
  readyToPTZ_ = true;
  // Frames come many times a second; the toolbar is rebuilt only on the first one after a change
  // of mode.
  if (ePreViewModeType_ != eViewModeType()) {
    ePreViewModeType_ = eViewModeType();
    refreshToolBar();
  }
  // The data must hold one and a half bytes per pixel: 640 by 480 needs 460800 bytes. The product
  // is formed in size_t, so large sizes do not overflow an int.
  const auto width = int(frame.width);
  const auto height = int(frame.height);
  // A frame shorter than its size says is not drawn.
  if (width <= 0 || height <= 0 || frame.data.size() < size_t(width) * size_t(height) * 3 / 2) return;
  MyGLView *view = imageview_->image();
  view->clearFrameBuffer();
  view->setFrameBuf(frame.data.data(), width, height, frame.colour);
  view->RenderToHardware();
}

void SingleCamViewController::imageDidnotRefreshed() {
  if (imageview_ && !imageview_->mIndicator()->isAnimating()) imageview_->mIndicator()->startAnimating();
  const int32_t mode = eViewModeType();
  // ePreViewModeType_ is set by a drawn frame and cleared at the end here, so repeated calls
  // without a picture reset the screen once. Both playback modes keep their last picture, as a
  // paused recording brings no new frames.
  if (ePreViewModeType_ == kNoPicture || mode == kPlaybackWaiting || mode == kPlayback) return;
  clearToPlaceholder(imageview_);
  changeTONonePTZ();
  ePreViewModeType_ = kNoPicture;
}

// ---- Live-status watcher

void SingleCamViewController::startLiveStatusWatcher() {
  // Ends the watcher of an earlier appearance, so that two do not report to the same screen.
  stopLiveStatusWatcher();
  auto gate = WorkerGate::create();
  liveStatusGate_ = gate;
  m_checkLiveViewStatusThread = Thread::create([gate, this](Thread &self) {
    WorkerGate::Hold hold(gate);
    if (hold) checkLiveViewStatus(self, hold, this);
  });
  m_checkLiveViewStatusThread->start();
}

void SingleCamViewController::stopLiveStatusWatcher() {
  // A round may be waiting on the bridge: the screen does not wait for it.
  if (liveStatusGate_) liveStatusGate_->close();
  // The worker keeps its own reference to the gate, so dropping the screen's here does not destroy
  // it under the worker.
  liveStatusGate_.reset();
  ThreadReaper::reap(std::move(m_checkLiveViewStatusThread));
  m_checkLiveViewStatusThread.reset();
}

// Runs with the gate held; the bridge is asked with the gate let go.
void SingleCamViewController::checkLiveViewStatus(Thread &self, WorkerGate::Hold &hold,
                                                  SingleCamViewController *screen) {
  // The local object takes the count down again on whichever return ends the loop.
  ++liveStatusWatchers_;
  struct Count {
    ~Count() { --liveStatusWatchers_; }
  } count;
  bool awake = false;
  // The wait happens with the gate open, so the screen can close it at any time. The loop ends
  // when the gate was closed or the sleep reports false.
  while (hold.outside([&] { awake = self.sleepFor(liveStatusPeriodMicros); }) && awake) {
    // Fetched anew every round, because stopQueryThread may have dropped the session during the
    // sleep.
    std::shared_ptr<ServerManager> mgr = screen->manager();
    const int32_t k = screen->getCurrentChIndex();
    bool logouting = true;
    if (!mgr || !hold.outside([&] { logouting = mgr->isServerLogoutingByIndex(k); }) || logouting) return;
    const int32_t mode = screen->eViewModeType();
    bool audioPending = false;
    // The wanted state is copied before the bridge is asked, so the answer can later be judged
    // against the wish it belongs to.
    const bool audioWanted = screen->liveviewaudioenable_;
    if (mode == kDigitalPtz) {
      bool audioAgrees = true;
      bool talkAgrees = true;
      const bool talkWanted = screen->talkenable_;
      const bool asked = hold.outside([&] {
        audioAgrees = mgr->getLiveViewAudioStateByChIndex(k) == audioWanted;
        talkAgrees = mgr->getTalkStateByChIndex(k) == talkWanted;
      });
      if (!asked) return;
      audioPending = !audioAgrees;
      // The bridge is asked again on the main thread, where the switch is
      // turned: asked from here, a round that read the switch just before
      // the screen turned it back would undo the turn.
      screen->postToMain([screen, k, audioWanted, audioAgrees, talkWanted, talkAgrees] {
        screen->liveAudioTalkChecked(k, audioWanted, audioAgrees, talkWanted, talkAgrees);
      });
    }
    // The stream profile matters only in the live modes; in physical PTZ and playback the round
    // ends here and confirms nothing.
    if (mode != kNoPicture && mode != kDigitalPtz) continue;
    const int32_t profile = screen->eProfile_;
    bool changing = false;
    const bool asked = hold.outside([&] {
      if (mgr->getConnectProfileTypeWithChIndex(k) == profile) return;
      mgr->setConnectProfileTypeWithChIndex(k, profile);
      changing = true;
    });
    if (!asked) return;
    // A round that had to ask for the profile does not confirm it. With 1 wanted and 3 connected,
    // this round requests 1, and a later one that reads 1 back reports it.
    if (changing) continue;
    // The screen may have asked for another profile or switched the audio
    // meanwhile: the main thread, where the timers and the hold belong,
    // judges the agreement against what was wanted then.
    screen->postToMain([screen, profile, audioPending, audioWanted] {
      screen->profileConfirmed(profile, audioPending || screen->liveviewaudioenable_ != audioWanted);
    });
  }
}

void SingleCamViewController::postToMain(std::function<void()> fn) {
  // The screen is deleted on the main thread too, so the check there cannot
  // race with it.
  std::weak_ptr<int> alive = alive_;
  // The callback carries a weak reference and tests it when it runs, because the screen may be
  // deleted between the post and its turn. The workers here call this with the gate held, so
  // alive_ itself still exists when it is copied.
  MainThread::post([alive, fn = std::move(fn)] {
    if (!alive.expired()) fn();
  });
}

void SingleCamViewController::profileConfirmed(int32_t profile, bool audioPending) {
  // The user may have asked for another profile since the watcher read this one; such a late
  // confirmation must not end the newer wait.
  if (eProfile_ != profile) return;
  cancelProfileTimer();
  // The profile's own timer is over in any case, but the buttons stay held while an audio change
  // is still unconfirmed.
  if (audioPending || !isHoldButton_) return;
  isHoldButton_ = false;
  holdReleased();
}

void SingleCamViewController::holdReleased() {
  if (imageview_) imageview_->mIndicator()->stopAnimating();
  refreshToolBar();
}

// ---- Back from the event screens

void SingleCamViewController::lvctrlFromEventListToLiveView() {
  // With the parent page gone there is no pager, and only the stream is asked for again.
  if (LiveViewController *pager = parent_ ? parent_->slideView() : nullptr)
    for (int32_t c = 0; c < iNumberOfCamera_; ++c) pager->resetImageOfCamIndex(c);
  if (auto mgr = manager()) mgr->connectToCamWithHighResolution(getCurrentChIndex());
}

void SingleCamViewController::lvctrlFromEventViewToLiveView(int32_t channel) {
  // The stack returns here first, because hideUIWithValue, which scrolling calls, does nothing
  // while another kind of screen is on top.
  if (NavigationController *navigation = navigationController()) navigation->popTo(this);
  switchToCameraIndex(channel);
}

void SingleCamViewController::stopQueryThread() {
  // The manager must not keep calling a screen that lets go of it.
  stopPlaybackThreads();
  // Must come before the session is reset below, since withdrawing the delegate needs the manager.
  setPlaybackDelegateToSelf(false);
  // A preset list still being read reports to the session's delegate on
  // the main thread, maybe after this screen has gone: without the manager
  // the destructor could not clear it.
  if (auto mgr = manager()) mgr->forgetPresetDelegate(this);
  {
    std::lock_guard<std::mutex> lock(mgrLock_);
    // Workers read the pointer through manager() under the same lock. Those that already took a
    // copy finish their call on it and find null in the next round.
    serverMgr_.reset();
  }
  stopLiveStatusWatcher();
  stopPlaybackThreads();
}

// ---- Controls' visibility

void SingleCamViewController::hideUIWithValue(bool hide) {
  NavigationController *navigation = navigationController();
  // The bars belong to the navigation stack and are shared. Without this test the hide timer would
  // hide them for a screen pushed on top of this one.
  if (!navigation || !qobject_cast<SingleCamViewController *>(navigation->topScreen())) return;
  uiHidden_ = hide;
  navigation->setNavigationBarHidden(hide);
  if (imageview_) imageview_->mLabel()->setHidden(hide);
  navigation->setToolbarHidden(hide);
  const int32_t mode = eViewModeType();
  if (mode == kNoPicture || mode == kDigitalPtz) {
    // An enlarged picture cannot be paged, so the dots stay hidden even when the other controls
    // come back.
    pagecontrol_->setHidden(zoomLevel_ > 1.0f ? true : hide);
    if (mLayoutToolbar_) mLayoutToolbar_->setHidden(hide);
  }
}

void SingleCamViewController::resetHideTimer() {
  // The old timer is removed first, so the full delay counts from the latest call and two timers
  // do not run side by side.
  stopHideTimer();
  hideUITimer_ = TimerService::repeating(kHideUIMs, this, [this] { hideUI(); });
}

void SingleCamViewController::stopHideTimer() {
  if (!hideUITimer_) return;
  hideUITimer_->stop();
  // Deleted later and not at once, because the call may come from within the timer's own callback;
  // the pointer is cleared now so that isHideTimerRunning answers correctly.
  hideUITimer_->deleteLater();
  hideUITimer_ = nullptr;
}

void SingleCamViewController::hideArrow(bool hide) {
  for (QLabel *arrow : {arrowUp_, arrowDown_, arrowLeft_, arrowRight_})
    if (arrow) arrow->setHidden(hide);
}

// ---- Leaving

void SingleCamViewController::onBackBtnTap() {
  // The delegate and channel are copied first: deallocSingleCam pops the screen, and its members
  // must not be read after that.
  MySingleCamViewControllerDelegate *delegate = changeLayoutDelegate_;
  const int32_t k = getCurrentChIndex();
  deallocSingleCam(false);
  if (delegate) delegate->backFromBackBtn(k);
}

void SingleCamViewController::onEditMyViewTap() {
  MySingleCamViewControllerDelegate *delegate = changeLayoutDelegate_;
  deallocSingleCam(false);
  if (delegate) delegate->singleViewEditBtnPressed();
}

void SingleCamViewController::changeLayoutTo(const QString &layout) {
  MySingleCamViewControllerDelegate *delegate = changeLayoutDelegate_;
  // As in onBackBtnTap, only the local copies are used from here on; layout is the caller's and
  // must not refer to a member of this screen.
  deallocSingleCam(true);
  if (delegate) delegate->changeToSpecificLayout(layout);
}

void SingleCamViewController::deallocSingleCam(bool /*animated*/) {
  liveviewaudioenable_ = false;
  cancelAudioTimer();
  cancelTalkTimer();
  cancelProfileTimer();
  // The stop goes out while the session and the current channel are still in place.
  if (eViewModeType() == kPhysicalPtz) sendPendingStop();
  if (parent_) {
    // Another screen may have taken the page over, so the link is cleared only if it still points
    // here.
    if (parent_->singleCam() == this) parent_->setSingleCam(nullptr);
    parent_->backFromSingleView();
  }
  // The delegates are withdrawn before the pop, so that no report comes in while the screen waits
  // to be deleted. The destructor does the same for a screen closed by another way.
  if (auto mgr = manager()) mgr->forgetPresetDelegate(this);
  setPlaybackDelegateToSelf(false);
  // The stack deletes the screen once it is off it: nothing of it is used
  // after the pop.
  if (NavigationController *navigation = navigationController()) navigation->pop();
}

}  // namespace sb
