/*
 * Counts nested holds in depth_: the first begin shows the overlay and the last end hides it.
 * While it is up, it takes pointer and key events itself and watches its parent to keep covering
 * it.
 */
#include "Classes/UIKit/HoldOverlay.h"

#include <QEvent>
#include <QPainter>

#include "Classes/UIKit/ActivityIndicator.h"
#include "Classes/UIKit/PointerInput.h"

namespace sb {

HoldOverlay::HoldOverlay(QWidget *over)
    : QWidget(over), indicator_(new ActivityIndicator(ActivityIndicator::Style::WhiteLarge, this)) {
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::StrongFocus);
  over->installEventFilter(this);
  setGeometry(over->rect());
  hide();
}

void HoldOverlay::begin() {
  // Only the step from 0 to 1 goes on; a nested begin just counts.
  if (depth_++ > 0) return;
  setGeometry(parentWidget()->rect());
  raise();
  show();
  // Keys go to the widget with focus, so the overlay must hold it to stop them.
  setFocus();
  indicator_->startAnimating();
}

void HoldOverlay::end() {
  // A surplus end returns before the decrement, so depth_ stays at 0 or above. At depth 2, the
  // first end leaves 1 and the overlay stays.
  if (depth_ == 0 || --depth_ > 0) return;
  indicator_->stopAnimating();
  hide();
}

bool HoldOverlay::event(QEvent *event) {
  if (isPointerInput(event) || event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    // Taken here: an ignored event would travel on to the screen beneath.
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

bool HoldOverlay::eventFilter(QObject *watched, QEvent *event) {
  if (watched == parentWidget()) {
    if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    // Children added after the overlay would stack above it.
    if (event->type() == QEvent::ChildAdded && isVisible()) raise();
  }
  return QWidget::eventFilter(watched, event);
}

void HoldOverlay::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0, 0, 0, 128));
}

void HoldOverlay::resizeEvent(QResizeEvent *) {
  indicator_->move((width() - indicator_->width()) / 2, (height() - indicator_->height()) / 2);
}

}  // namespace sb
