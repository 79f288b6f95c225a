/*
 * Shows a screen inside a popup frame with its own navigation stack, or pushes it onto the
 * caller's stack when popup mode is not asked for or there is no anchor. A popup is sized in its
 * constructor, since placing it reads its width and height before it is shown. Closing ends in
 * hideEvent, which reports the dismissal and disposes of the popup unless it is kept.
 */
#include "Classes/UIKit/Popover.h"

#include <QGuiApplication>
#include <QHideEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Screen.h"

namespace sb {

namespace {

constexpr int kBorder = 1;

}  // namespace

Popover *Popover::present(Screen *content, QWidget *anchor, NavigationController *navigation, Mode mode) {
  return present(content, anchor, navigation, mode, QSize());
}

Popover *Popover::present(Screen *content, QWidget *anchor, NavigationController *navigation, Mode mode,
                          QSize contentSize) {
  if (!content) return nullptr;
  if (mode == Mode::Push || !anchor) {
    if (!navigation) return nullptr;
    navigation->push(content);
    return nullptr;
  }
  auto *popover = new Popover(content, anchor->window(), false, contentSize);
  popover->place(anchor);
  popover->show();
  return popover;
}

Popover *Popover::make(Screen *content, QWidget *owner, QSize contentSize) {
  if (!content || !owner) return nullptr;
  return new Popover(content, owner, true, contentSize);
}

Popover::Popover(Screen *content, QWidget *parent, bool kept, QSize contentSize)
    : QWidget(parent, Qt::Popup), navigation_(new NavigationController(content, this)), kept_(kept) {
  setObjectName(QStringLiteral("popover"));
  if (!kept_) setAttribute(Qt::WA_DeleteOnClose);
  // A click outside only closes the popup: it does not reach the control
  // beneath, which would otherwise open the popup again at once.
  setAttribute(Qt::WA_NoMouseReplay);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
  layout->addWidget(navigation_);
  // A size with either side zero or less counts as empty. A 200×100 content gives a frame 202 wide
  // and 102 plus the bar height tall.
  if (contentSize.isEmpty())
    setFixedSize(kWidth, kHeight);
  else
    setFixedSize(contentSize.width() + 2 * kBorder,
                 contentSize.height() + NavigationController::kBarHeight + 2 * kBorder);
}

void Popover::place(QWidget *anchor) {
  const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
  QRect area = anchor->window()->geometry();
  if (QScreen *screen = anchor->screen()) area = area.intersected(screen->availableGeometry());
  const int w = width(), h = height();
  int x = anchorRect.center().x() - w / 2;
  int y = anchorRect.bottom() + 1;
  // Goes above only when it fits there; if neither side has room it stays below.
  if (y + h > area.bottom() && anchorRect.top() - h >= area.top()) y = anchorRect.top() - h;
  // With an area from 0 to 1023 and a width of 320, an anchor centred at 1000 wants x = 840 and
  // gets 704. The inner qMax keeps the range valid when the popup is wider than the area, so its
  // left edge wins.
  x = qBound(area.left(), x, qMax(area.left(), area.right() - w + 1));
  move(x, y);
}

void Popover::showFrom(QWidget *anchor) {
  if (!kept_ || isVisible() || !anchor) return;
  place(anchor);
  show();
}

void Popover::dismiss() {
  if (closed_ || !isVisible()) return;
  close();
}

void Popover::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  if (closed_) return;
  // Closed by a click outside or by dismiss(): the stack's screens disappear
  // with the frame.
  if (!kept_) closed_ = true;
  emit dismissed();
  // WA_DeleteOnClose acts only on close(); this also covers a plain hide().
  if (!kept_) deleteLater();
}

}  // namespace sb
