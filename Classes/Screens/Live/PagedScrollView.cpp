/*
 * Slides a wide content widget sideways and settles it on whole pages, and draws a separate row of
 * page dots. Mouse, wheel and touch input all run through the same three steps: beginDrag()
 * records the start, dragTo() shifts the offset relative to it, and endDrag() rounds to a page and
 * reports the stop. The last two do nothing unless beginDrag() accepted the drag, so a disabled
 * view ignores the whole sequence. The scroll view and the dots do not call each other; their
 * owner connects them through the callbacks.
 */
#include "Classes/Screens/Live/PagedScrollView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTouchEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace sb {

// Presses on the pages that nothing beneath takes reach the scroll view and
// start a drag.
PagedScrollView::PagedScrollView(QWidget *parent) : QWidget(parent), content_(new QWidget(this)) {}

void PagedScrollView::setContentSize(QSize size) { content_->resize(size); }

void PagedScrollView::setContentOffset(double x) {
  // The exact offset is stored, and only the widget's position is rounded to pixels. Nothing is
  // clamped here. Both are updated before didScroll, so the callback reads the new state.
  offsetX_ = x;
  content_->move(-static_cast<int>(std::lround(x)), 0);
  if (didScroll) didScroll();
}

// Sees the touches of the scroll view before its gesture recognizers take
// them, and drags the pages with the first finger; it takes nothing itself.
class TouchFollower : public QObject {
 public:
  explicit TouchFollower(PagedScrollView *view) : QObject(view), view_(view) {}

  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched != view_) return false;
    switch (event->type()) {
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd: {
        const auto &points = static_cast<QTouchEvent *>(event)->touchPoints();
        if (points.isEmpty()) break;
        // Screen coordinates, like the global positions the mouse handlers pass, so all drags
        // share one coordinate system.
        const QPoint at = points.first().screenPos().toPoint();
        if (event->type() == QEvent::TouchBegin)
          view_->beginDrag(at);
        else if (event->type() == QEvent::TouchUpdate)
          view_->dragTo(at);
        else
          view_->endDrag();
        break;
      }
      case QEvent::TouchCancel:
        view_->endDrag();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  PagedScrollView *view_;
};

// Calling this again after another recognizer was attached puts a new follower back in front of
// it.
void PagedScrollView::followTouches() {
  // The filter installed last sees the events first.
  delete touchFollower_;
  touchFollower_ = new TouchFollower(this);
  installEventFilter(touchFollower_);
}

void PagedScrollView::setScrollEnabled(bool enabled) {
  scrollEnabled_ = enabled;
  if (enabled || !dragging_) return;
  // Cleared first, so the moves and the release still to come from this finger are ignored.
  dragging_ = false;
  if (offsetX_ != offsetAtStart_) setContentOffset(offsetAtStart_);
}

void PagedScrollView::beginDrag(QPoint at) {
  if (!scrollEnabled_) return;
  dragging_ = true;
  dragStart_ = at;
  offsetAtStart_ = offsetX_;
  if (willBeginDragging) willBeginDragging();
}

void PagedScrollView::dragTo(QPoint at) {
  // Measured from the start of the drag, so rounding cannot add up: start offset 320 and a finger
  // going from 200 to 150 give 370. The offset may pass either end until endDrag() brings it back.
  if (dragging_) setContentOffset(offsetAtStart_ - (at.x() - dragStart_.x()));
}

void PagedScrollView::endDrag() {
  if (!dragging_) return;
  dragging_ = false;
  // The lower limits of 1 avoid a division by zero and an empty clamp range. With width 320 and
  // content 960 there are 3 pages: offset 500 rounds to page 2 and settles at 640, while 900
  // rounds to 3 and is held at page 2.
  const int w = std::max(1, width());
  const int pages = std::max(1, content_->width() / w);
  const double page = std::clamp<double>(std::round(offsetX_ / w), 0, pages - 1);
  if (page * w != offsetX_) setContentOffset(page * w);
  if (didEndDecelerating) didEndDecelerating();
}

void PagedScrollView::mousePressEvent(QMouseEvent *event) { beginDrag(event->globalPos()); }
void PagedScrollView::mouseMoveEvent(QMouseEvent *event) { dragTo(event->globalPos()); }
void PagedScrollView::mouseReleaseEvent(QMouseEvent * /*event*/) { endDrag(); }

void PagedScrollView::wheelEvent(QWheelEvent *event) {
  if (!scrollEnabled_) return;
  const QPoint delta = event->angleDelta();
  const int steps = delta.x() != 0 ? delta.x() : delta.y();
  if (steps == 0) return;
  beginDrag(QPoint());
  // One wheel event turns one page, whatever its delta. Half a width plus one pixel is just enough
  // to round to the neighbour: 161 of 320 gives page 1 from page 0. A positive delta goes back a
  // page.
  dragTo(QPoint(steps > 0 ? width() / 2 + 1 : -(width() / 2 + 1), 0));
  endDrag();
}

PageControl::PageControl(QWidget *parent) : QWidget(parent) {}

void PageControl::setNumberOfPages(int pages) {
  pages_ = std::max(0, pages);
  // Fewer pages can leave the current one past the end, so it is pulled back; with no pages it
  // becomes 0.
  current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
  update();
}

void PageControl::setCurrentPage(int page) {
  current_ = std::clamp(page, 0, std::max(0, pages_ - 1));
  update();
}

namespace {
constexpr int kDot = 7;
constexpr int kGap = 9;
}  // namespace

void PageControl::paintEvent(QPaintEvent * /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  painter.setRenderHint(QPainter::Antialiasing);
  // Three dots take 3 * 7 + 2 * 9 = 39 pixels; in a width of 320 they start at x 140, 156 and 172.
  const int span = pages_ * kDot + std::max(0, pages_ - 1) * kGap;
  int x = (width() - span) / 2;
  for (int p = 0; p < pages_; ++p, x += kDot + kGap) {
    painter.setBrush(p == current_ ? QColor(Qt::white) : QColor(110, 110, 110));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(x, (height() - kDot) / 2, kDot, kDot));
  }
}

void PageControl::mouseReleaseEvent(QMouseEvent *event) {
  const int span = pages_ * kDot + std::max(0, pages_ - 1) * kGap;
  // The centre of the current dot, computed with the same layout as paintEvent(); the two must
  // change together.
  const int currentX = (width() - span) / 2 + current_ * (kDot + kGap) + kDot / 2;
  const int page = event->pos().x() > currentX ? current_ + 1 : current_ - 1;
  if (page < 0 || page >= pages_) return;
  current_ = page;
  update();
  // Only a click reports; setCurrentPage() stays silent, so an owner can set the page from a
  // scroll callback without being called back.
  if (valueChanged) valueChanged();
}

}  // namespace sb
