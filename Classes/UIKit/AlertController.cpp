/*
 * Covers a window with a child widget that takes its pointer input and holds a box of title,
 * message and buttons. Showing it reparents it to the window, watches that window for resizes and
 * adds it to a shared list of open alerts; place() then computes the geometry, and runs again on a
 * resize or a new message. Buttons, Escape and a popover's cancel go through dismissWithIndex,
 * while dismiss() goes straight to close(). Closing happens once and ends in deleteLater, so an
 * alert must be created with new and serves for one showing.
 */
#include "Classes/UIKit/AlertController.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "Classes/UIKit/PointerInput.h"

namespace sb {

namespace {

constexpr int kAlertWidth = 270;
constexpr int kSheetMargin = 8;
constexpr int kPopoverWidth = 320;
const QColor kDim(0, 0, 0, 102);
const QColor kDestructive(255, 59, 48);
const QColor kPopoverFrame(96, 96, 96);

// The list holds plain pointers and owns nothing, so an alert has to take itself out before it
// goes. Being static inside the function, it is built on first use.
QList<AlertController *> &openList() {
  static QList<AlertController *> list;
  return list;
}

}  // namespace

AlertController::AlertController(const QString &title, const QString &message, Style style)
    : QWidget(nullptr),
      title_(title),
      message_(message),
      style_(style),
      box_(new QWidget(this)),
      messageLabel_(new QLabel(message, box_)),
      buttons_(new QVBoxLayout) {
  setObjectName(QStringLiteral("alert"));
  // Without a background of its own the widget lets the window show through, under the dimming or
  // around a popover; the box fills itself instead.
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::StrongFocus);
  box_->setObjectName(QStringLiteral("alertBox"));
  box_->setAutoFillBackground(true);
  QPalette pal = box_->palette();
  pal.setColor(QPalette::Window, QColor(248, 248, 248));
  pal.setColor(QPalette::WindowText, Qt::black);
  box_->setPalette(pal);

  auto *layout = new QVBoxLayout(box_);
  layout->setContentsMargins(16, 16, 16, 12);
  if (!title.isEmpty()) {
    auto *titleLabel = new QLabel(title, box_);
    titleLabel->setObjectName(QStringLiteral("alertTitle"));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setWordWrap(true);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    layout->addWidget(titleLabel);
  }
  messageLabel_->setObjectName(QStringLiteral("alertMessage"));
  messageLabel_->setAlignment(Qt::AlignCenter);
  messageLabel_->setWordWrap(true);
  messageLabel_->setVisible(!message.isEmpty());
  layout->addWidget(messageLabel_);
  layout->addSpacing(8);
  buttons_->setSpacing(4);
  layout->addLayout(buttons_);
  hide();
}

// Covers an alert destroyed without close(), for example along with its parent window.
AlertController::~AlertController() { openList().removeAll(this); }

// The index is the position in actions_. Actions are only appended, so the index captured by the
// click handler stays right.
int AlertController::addAction(const QString &title, ActionStyle style, std::function<void()> handler) {
  const int index = actions_.size();
  auto *button = new QPushButton(title, box_);
  button->setObjectName(title);
  if (style == ActionStyle::Cancel) {
    QFont bold = button->font();
    bold.setBold(true);
    button->setFont(bold);
  }
  if (style == ActionStyle::Destructive) {
    QPalette pal = button->palette();
    pal.setColor(QPalette::ButtonText, kDestructive);
    button->setPalette(pal);
  }
  connect(button, &QPushButton::clicked, this, [this, index] { dismissWithIndex(index); });
  buttons_->addWidget(button);
  actions_.append(Action{title, style, std::move(handler), true, button});
  return index;
}

// The flag and the button change together: the button stops clicks, while the flag is what
// dismissWithIndex and cancelIndex check.
void AlertController::setActionEnabled(int index, bool enabled) {
  if (index < 0 || index >= actions_.size()) return;
  actions_[index].enabled = enabled;
  actions_[index].button->setEnabled(enabled);
}

bool AlertController::isActionEnabled(int index) const {
  return index >= 0 && index < actions_.size() && actions_[index].enabled;
}

QString AlertController::actionTitle(int index) const {
  return index >= 0 && index < actions_.size() ? actions_[index].title : QString();
}

AlertController::ActionStyle AlertController::actionStyle(int index) const {
  return index >= 0 && index < actions_.size() ? actions_[index].style : ActionStyle::Default;
}

QAbstractButton *AlertController::actionButton(int index) const {
  return index >= 0 && index < actions_.size() ? actions_[index].button : nullptr;
}

void AlertController::setMessage(const QString &message) {
  message_ = message;
  messageLabel_->setText(message);
  messageLabel_->setVisible(!message.isEmpty());
  place();
}

// The parent must be set first, since place() measures it, and setParent hides the widget, so
// showing comes after. The focus is taken so that Escape and other keys arrive here.
void AlertController::show(QWidget *over) {
  if (closed_ || !over) return;
  QWidget *window = over->window();
  setParent(window);
  window->installEventFilter(this);
  openList().append(this);
  place();
  QWidget::show();
  raise();
  setFocus();
}

void AlertController::showAsPopover(QWidget *anchor) {
  if (closed_ || !anchor) return;
  // Both fields must be set before show(), whose place() call already depends on them.
  popover_ = true;
  anchor_ = anchor;
  // A popover's cancel is the click beside it: its cancel-style actions
  // show no button.
  for (const Action &action : actions_)
    if (action.style == ActionStyle::Cancel && action.button) action.button->hide();
  show(anchor);
}

// Does nothing until the alert has a parent. The width is fixed before the height is fitted,
// because wrapping depends on it, and the position comes last because it needs both. If a
// popover's anchor has been destroyed, the whole window stands in for it.
void AlertController::place() {
  if (!parentWidget()) return;
  setGeometry(parentWidget()->rect());
  if (popover_) {
    // No arrow: the box sits in the middle of the anchor's bounds.
    const QRect area =
        anchor_ ? QRect(anchor_->mapTo(parentWidget(), QPoint(0, 0)), anchor_->size()) : parentWidget()->rect();
    box_->setFixedWidth(qMin(kPopoverWidth, area.width()));
    fitBoxHeight();
    // An anchor at x 100 and 500 wide gives a 320 wide box at 100 + 180 / 2 = 190. The lower bound
    // of 0 keeps the box's top left corner in view.
    box_->move(qMax(0, area.x() + (area.width() - box_->width()) / 2),
               qMax(0, area.y() + (area.height() - box_->height()) / 2));
    return;
  }
  // In a window 400 wide an alert is 270 and a sheet 400 - 16 = 384; a narrower window caps the
  // alert at its own width.
  const int width = style_ == Style::Alert ? kAlertWidth : qMax(0, this->width() - 2 * kSheetMargin);
  box_->setFixedWidth(qMin(width, this->width()));
  fitBoxHeight();
  const int x = (this->width() - box_->width()) / 2;
  // With a window 600 high and a box of 200, an alert sits at 200 and a sheet at 392, just above
  // the bottom edge.
  const int y = style_ == Style::Alert ? (height() - box_->height()) / 2 : height() - box_->height() - kSheetMargin;
  box_->move(x, qMax(0, y));
}

void AlertController::fitBoxHeight() {
  // A wrapped message needs the height of its lines at the box's width, not
  // at the width its size hint would pick.
  QLayout *layout = box_->layout();
  const int height =
      layout && layout->hasHeightForWidth() ? layout->totalHeightForWidth(box_->width()) : box_->sizeHint().height();
  box_->resize(box_->width(), qMax(height, box_->minimumSizeHint().height()));
}

void AlertController::dismiss() { close(-1); }

bool AlertController::dismissWithIndex(int index) {
  if (closed_ || !isActionEnabled(index)) return false;
  close(index);
  return true;
}

// The flag is set first, so a handler that dismisses the alert again has no effect. The alert is
// off the list and hidden before the handler runs, which may therefore open another one. Deletion
// is deferred because this often runs inside the click signal of one of the alert's own buttons.
// An index of 0 or more must be valid, as dismissWithIndex ensures.
void AlertController::close(int index) {
  if (closed_) return;
  closed_ = true;
  openList().removeAll(this);
  if (parentWidget()) parentWidget()->removeEventFilter(this);
  hide();
  if (index >= 0 && actions_[index].handler) actions_[index].handler();
  emit finished(index);
  deleteLater();
}

QList<AlertController *> AlertController::openAlerts() { return openList(); }

// The first enabled cancel action, or -1; a disabled one is passed over.
int AlertController::cancelIndex() const {
  for (int i = 0; i < actions_.size(); ++i)
    if (actions_[i].style == ActionStyle::Cancel && actions_[i].enabled) return i;
  return -1;
}

bool AlertController::event(QEvent *event) {
  if (isPointerInput(event)) {
    // Outside the box: nothing beneath may take it. A popover takes a press
    // there as its cancel action.
    event->accept();
    if (popover_ && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin)) {
      // With no enabled cancel action the press is still swallowed and the popover stays open.
      const int index = cancelIndex();
      if (index >= 0) dismissWithIndex(index);
    }
    return true;
  }
  return QWidget::event(event);
}

void AlertController::paintEvent(QPaintEvent *) {
  QPainter p(this);
  if (popover_) {
    // Undimmed: only a frame tells the box from what lies beneath.
    p.setPen(kPopoverFrame);
    // The outline falls one pixel outside the box: for a box covering x 10 to 109 it is drawn at 9
    // and 110.
    p.drawRect(box_->geometry().adjusted(-1, -1, 0, 0));
    return;
  }
  p.fillRect(rect(), kDim);
}

// The window's rect is already the new one when its resize event arrives. The event is passed on,
// so the window still handles it.
bool AlertController::eventFilter(QObject *watched, QEvent *event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

void AlertController::keyPressEvent(QKeyEvent *event) {
  // Escape is the cancel button, when there is one to press.
  if (event->key() == Qt::Key_Escape) {
    const int index = cancelIndex();
    if (index >= 0 && dismissWithIndex(index)) return;
  }
  // Accepted even when nothing was done with it, so that the key does not travel on to the window
  // beneath.
  event->accept();
}

}  // namespace sb
