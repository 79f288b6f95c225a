// The live view's camera move in a My View: the long press on the scroll
// view, the page turns while the finger rests at a side edge, and the
// exchange of the two cameras. The save question is with the bars.
#include <QtGlobal>
#include <cmath>

#include "Classes/Bridge/ServerManager.h"
#include "Classes/Platform/TimerService.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Live/PagedScrollView.h"
#include "Classes/Screens/Live/SinglePageViewController_Base.h"
#include "Classes/Screens/Live/TileImageView.h"
#include "Classes/UIKit/BarButtonItem.h"

namespace sb {

namespace {
// The name the move's debug lines carry.
constexpr char kGesture[] = "longPressOnScrollView";
}  // namespace

void LiveViewController::attachLongPress() {
  longPress_ = new LongPressGestureRecognizer(scrollView_);
  longPress_->setMinimumPressDuration(TimerService::scaled(kLongPressMs));
  connect(longPress_, &GestureRecognizer::stateChanged, this, [this] { longPressOnScrollView(); });
  // Must follow the creation of the recognizer: event filters run in reverse order of
  // installation, and the follower has to see a touch before the recognizer takes it.
  scrollView_->followTouches();
  changePageTimer_ = new ServiceTimer(this);
  // The step is read when the timer fires, not when it is started.
  connect(changePageTimer_, &ServiceTimer::timeout, this, [this] { changePageByTimer(changePageStep_); });
}

bool LiveViewController::isPageTurnPending() const { return changePageTimer_ && changePageTimer_->isActive(); }

// Adds the scroll offset to the finger's position in the view: with pages 320 wide and page 2
// shown (offset 640), a finger at x 50 is at 690 in the content.
QPointF LiveViewController::touchInContent() const {
  const QPointF at = longPress_ ? longPress_->location() : QPointF();
  return at + QPointF(scrollView_->contentOffsetX(), 0);
}

int32_t LiveViewController::touchInPage(QPointF content) const {
  const int width = scrollView_->width();
  if (width <= 0) return 0;
  const auto x = static_cast<int64_t>(std::floor(content.x()));
  // Reduces a content x to a column of its page: 690 with width 320 gives 50. In C++ the remainder
  // keeps the sign, so the width is added before the second remainder; -10 becomes 310 instead of
  // a negative column.
  return static_cast<int32_t>(((x % width) + width) % width);
}

// Gives -1 when the current page is not loaded; callers pass the result through isValidChannel()
// before acting on it.
int32_t LiveViewController::channelUnderTouch(QPointF content) const {
  const SinglePageViewController_Base *page = pageAt(iCurrentPage_);
  return page ? page->getCameraIndexByTouchPoint(QPointF(touchInPage(content), content.y())) : -1;
}

bool LiveViewController::isValidChannel(int32_t channel) const {
  return serverMgr_ && channel >= 0 && channel < serverMgr_->getCameraTotalNum();
}

void LiveViewController::longPressOnScrollView() {
  if (!longPress_) return;
  const QPointF content = touchInContent();
  switch (longPress_->state()) {
    case GestureRecognizer::State::Began:
      beginMove(content);
      break;
    case GestureRecognizer::State::Changed:
      dragMove(content);
      break;
    case GestureRecognizer::State::Ended:
      endMove(content, true);
      break;
    case GestureRecognizer::State::Cancelled:
    case GestureRecognizer::State::Failed:
      // The start locked the tiles and stopped the scrolling: undo both, and
      // exchange nothing, since the finger did not drop the camera.
      if (isLockSingleView_) endMove(content, false);
      break;
    case GestureRecognizer::State::Possible:
      break;
  }
}

// The lock and the scroll stop apply even when the finger is not on a camera; the early return
// below skips only the floating picture, and endMove() undoes the rest.
void LiveViewController::beginMove(QPointF content) {
  qDebug("[%s] begin Long Press on ScrollView", kGesture);
  isLockSingleView_ = true;
  // The same finger may already have started a page drag through the touch follower; this ends
  // that drag and puts the offset back to where it began.
  scrollView_->setScrollEnabled(false);
  swap_begin_cindex_ = channelUnderTouch(content);
  qDebug("[%s] swap_begin_cindex %d", kGesture, swap_begin_cindex_);
  SinglePageViewController_Base *page = pageAt(iCurrentPage_);
  if (!isValidChannel(swap_begin_cindex_) || !page) return;
  // Made once and reused by later moves; endMove() only hides it. As a child of the content view
  // it is placed in content coordinates.
  if (!singleMoveImage_) {
    singleMoveImage_ = new TileImageView(scrollView_->contentView());
    singleMoveImage_->setAlpha(kFloatingAlpha);
    // It rides under the finger: the tiles beneath must still be hit.
    singleMoveImage_->setAttribute(Qt::WA_TransparentForMouseEvents);
    singleMoveImage_->setAccessibleName(QStringLiteral("live_move_image"));
  }
  page->getImageViewByCameraIndex(singleMoveImage_, swap_begin_cindex_);
  singleMoveImage_->show();
  page->changeImageViewScale(kDragScale);
  centreFloatingView(content);
}

void LiveViewController::dragMove(QPointF content) {
  const int32_t xp = touchInPage(content);
  // The view has a left band, a middle and a right band. If kEdgeBand were 40 and the width 320,
  // columns 0 to 39 would be left, 281 to 319 right and 40 to 280 the middle, where a waiting page
  // turn is cancelled.
  if (xp <= kEdgeBand - 1) {
    // A running countdown is left alone; restarting it on each small movement would keep the turn
    // from ever coming.
    if (!isPageTurnPending() && iCurrentPage_ > 0) {
      changePageStep_ = -1;
      changePageTimer_->start(kPageTurnDelayMs, false);
    }
  } else if (scrollView_->width() - xp > kEdgeBand - 1) {
    changePageTimer_->stop();
  } else if (!isPageTurnPending() && iCurrentPage_ < iNumberOfPages_ - 1) {
    changePageStep_ = 1;
    changePageTimer_->start(kPageTurnDelayMs, false);
  }
  if (SinglePageViewController_Base *page = pageAt(iCurrentPage_)) {
    const int32_t channel = channelUnderTouch(content);
    if (isValidChannel(channel))
      page->setSelectedImageView(channel);
    else
      page->clearSelectImageView();
  }
  centreFloatingView(content);
}

void LiveViewController::endMove(QPointF content, bool drop) {
  qDebug("[%s] end Long Press on ScrollView", kGesture);
  scrollView_->setScrollEnabled(true);
  isLockSingleView_ = false;
  if (changePageTimer_) changePageTimer_->stop();
  // All loaded pages are restored, not just the current one, because changePageByTimer() scales
  // each page it turns to.
  for (auto *page : viewControllers_)
    if (page) page->restoreImageViewScale();
  swap_end_cindex_ = drop ? channelUnderTouch(content) : -1;
  if (drop) qDebug("[%s] swap_end_cindex %d", kGesture, swap_end_cindex_);
  if (SinglePageViewController_Base *page = pageAt(iCurrentPage_)) page->clearSelectImageView();
  if (singleMoveImage_) singleMoveImage_->hide();
  // Everything above is clean-up that every ending needs. From here on cameras change, so a
  // cancelled move, a start or end off the cameras, or a drop on the starting camera stops here.
  if (!drop || !isValidChannel(swap_begin_cindex_) || !isValidChannel(swap_end_cindex_) ||
      swap_begin_cindex_ == swap_end_cindex_)
    return;
  // The bridge maps each channel to the camera now holding its place, so the
  // pages' names and notices follow once reloaded.
  serverMgr_->changeCameraOrderFrom(swap_begin_cindex_, swap_end_cindex_);
  for (auto *page : viewControllers_)
    if (page) page->reloadThisPage();
  resetCameraBetween(swap_begin_cindex_, swap_end_cindex_);
}

void LiveViewController::centreFloatingView(QPointF content) {
  if (!singleMoveImage_) return;
  QRect frame = singleMoveImage_->geometry();
  frame.moveCenter(content.toPoint());
  singleMoveImage_->setGeometry(frame);
  // Keeps the picture above the pages beside it in the content view, including any that a page
  // turn has just loaded.
  singleMoveImage_->raise();
}

void LiveViewController::changePageByTimer(int step) {
  // Stopping first makes each start good for one turn and lets dragMove() start the next
  // countdown.
  changePageTimer_->stop();
  const int32_t page = iCurrentPage_ + step;
  if (page < 0 || page >= iNumberOfPages_) return;
  iCurrentPage_ = page;
  // The neighbours are requested without a range check, so at page 0 this asks for page -1;
  // loadScrollViewWithPage() has to cope with an index outside the pages.
  loadScrollViewWithPage(page - 1);
  loadScrollViewWithPage(page);
  loadScrollViewWithPage(page + 1);
  changeUILayout();
  reconnectCurrentPage();
  if (SinglePageViewController_Base *shown = pageAt(page)) shown->changeImageViewScale(kDragScale);
  // The position is read afresh: a still finger has a new content position once the offset moves,
  // for example x 300 goes from 620 to 940 when 320-wide page 1 gives way to page 2.
  centreFloatingView(touchInContent());
}

void LiveViewController::resetCameraBetween(int32_t from, int32_t to) {
  resetImageOfCamIndex(from);
  resetImageOfCamIndex(to);
  if (serverMgr_) serverMgr_->connectToCam(to, eLayoutType_);
  // The item exists only in a My View, hence the test; the new camera order is now something to
  // save.
  if (saveItem_) saveItem_->setEnabled(true);
}

}  // namespace sb
