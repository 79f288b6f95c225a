#include "Classes/UIKit/Popover.h"

#include <QGuiApplication>
#include <QHideEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Screen.h"

namespace sb {

Popover *Popover::present(Screen *content, QWidget *anchor, NavigationController *navigation, Mode mode) {
  if (!content) return nullptr;
  if (mode == Mode::Push || !anchor) {
    if (!navigation) return nullptr;
    navigation->push(content);
    return nullptr;
  }
  auto *popover = new Popover(content, anchor);
  popover->show();
  return popover;
}

Popover::Popover(Screen *content, QWidget *anchor)
    : QWidget(anchor->window(), Qt::Popup), navigation_(new NavigationController(content, this)) {
  setObjectName(QStringLiteral("popover"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->addWidget(navigation_);
  setFixedSize(kWidth, kHeight);
  place(anchor);
}

void Popover::place(QWidget *anchor) {
  const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
  QRect area = anchor->window()->geometry();
  if (QScreen *screen = anchor->screen()) area = area.intersected(screen->availableGeometry());
  int x = anchorRect.center().x() - kWidth / 2;
  int y = anchorRect.bottom() + 1;
  if (y + kHeight > area.bottom() && anchorRect.top() - kHeight >= area.top()) y = anchorRect.top() - kHeight;
  x = qBound(area.left(), x, qMax(area.left(), area.right() - kWidth + 1));
  move(x, y);
}

void Popover::dismiss() {
  if (closed_) return;
  close();
}

void Popover::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  if (closed_) return;
  // Closed by a click outside or by dismiss(): the stack's screens disappear
  // with the frame.
  closed_ = true;
  emit dismissed();
  deleteLater();
}

}  // namespace sb
