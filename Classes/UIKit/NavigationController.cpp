/*
 * Keeps a stack of screens and shows the top one between two bars built from its items. Once
 * constructed, the stack changes through transition, which runs the hooks in order, switches the
 * page and rebuilds the bars; screens left out are discarded afterwards. A modal layer is a child
 * controller laid over this one: presentModal passes the live state to it and dismissModal takes
 * it back. live_ and inTransition_ together keep show and hide events from running hooks a second
 * time.
 */
#include "Classes/UIKit/NavigationController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/Screen.h"

namespace sb {

namespace {
constexpr char kDefaultBackTitle[] = "Back";
}  // namespace

NavigationController::NavigationController(Screen *root, QWidget *parent)
    : QWidget(parent),
      bar_(new QWidget(this)),
      back_(new QToolButton(bar_)),
      leftBox_(new QHBoxLayout),
      title_(new QLabel(bar_)),
      titleBox_(new QHBoxLayout),
      rightBox_(new QHBoxLayout),
      content_(new QStackedWidget(this)),
      toolbar_(new QWidget(this)),
      toolBox_(new QHBoxLayout(toolbar_)) {
  setAutoFillBackground(true);
  bar_->setObjectName(QStringLiteral("navigationBar"));
  bar_->setFixedHeight(kBarHeight);
  bar_->setAutoFillBackground(true);
  back_->setObjectName(QStringLiteral("backButton"));
  back_->setAutoRaise(true);
  title_->setObjectName(QStringLiteral("title"));
  title_->setAlignment(Qt::AlignCenter);
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  titleBox_->addWidget(title_);
  auto *barLayout = new QHBoxLayout(bar_);
  barLayout->setContentsMargins(6, 0, 6, 0);
  barLayout->addWidget(back_);
  // The three boxes were made without a parent; addLayout hands them to the bar's layout.
  barLayout->addLayout(leftBox_);
  barLayout->addStretch(1);
  barLayout->addLayout(titleBox_);
  barLayout->addStretch(1);
  barLayout->addLayout(rightBox_);
  connect(back_, &QToolButton::clicked, this, [this] { pop(); });

  toolbar_->setObjectName(QStringLiteral("toolbar"));
  toolbar_->setFixedHeight(kBarHeight);
  toolbar_->setAutoFillBackground(true);
  toolBox_->setContentsMargins(6, 0, 6, 0);
  toolbar_->setVisible(false);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar_);
  layout->addWidget(content_, 1);
  layout->addWidget(toolbar_);

  // The root bypasses transition, so no hook runs here; its appear hooks wait for the first
  // showEvent.
  if (root) {
    adopt(root);
    stack_.append(root);
    content_->setCurrentWidget(root);
  }
  refreshBars();
}

NavigationController::~NavigationController() {
  // Screens are deleted with the content area; the bars must not follow their
  // items' changes meanwhile.
  for (Screen *screen : stack_) disconnect(screen, nullptr, this, nullptr);
}

QWidget *NavigationController::contentArea() const { return content_; }

QAbstractButton *NavigationController::buttonForItem(BarButtonItem *item) const { return buttons_.value(item); }

Screen *NavigationController::visibleScreen() const {
  const NavigationController *layer = this;
  while (layer->presented_) layer = layer->presented_;
  return layer->topScreen();
}

NavigationController *NavigationController::topmostLayer() {
  NavigationController *layer = this;
  while (layer->presented_) layer = layer->presented_;
  return layer;
}

void NavigationController::adopt(Screen *screen) {
  screen->setNavigationController(this);
  // A screen can be adopted again, as when pop returns to it. This check and the unique connection
  // keep it to one page and one refresh per change.
  if (content_->indexOf(screen) < 0) content_->addWidget(screen);
  connect(screen, &Screen::itemsChanged, this, &NavigationController::refreshBars, Qt::UniqueConnection);
  screen->loadViewIfNeeded();
}

void NavigationController::discard(const QList<Screen *> &screens) {
  for (Screen *screen : screens) {
    disconnect(screen, nullptr, this, nullptr);
    // removeWidget leaves the screen a child of the content area, so it still has to be hidden and
    // deleted here.
    content_->removeWidget(screen);
    screen->hide();
    screen->setNavigationController(nullptr);
    // Deletion waits for the event loop, as a screen may be popped from one of its own handlers.
    screen->deleteLater();
  }
}

// `will` picks which half of the hook pair runs, so callers can put work between the two.
void NavigationController::appearTop(bool will) {
  if (Screen *top = topScreen()) will ? top->willAppear() : top->didAppear();
}

void NavigationController::disappearTop(bool will) {
  if (Screen *top = topScreen()) will ? top->willDisappear() : top->didDisappear();
}

// `change` edits stack_ only. `from` is read before it runs, since afterwards topScreen() already
// gives the new top.
template <class Change>
void NavigationController::transition(Screen *to, Change change) {
  Screen *from = topScreen();
  // Adopted first, so that its view is loaded before willAppear.
  if (to && to != from) adopt(to);
  // No hooks run while this controller is not live or when the top stays the same, for example
  // when setViewControllers keeps the last screen.
  const bool hooks = live_ && from != to;
  inTransition_ = true;
  if (hooks && from) from->willDisappear();
  if (hooks && to) to->willAppear();
  change();
  if (Screen *top = topScreen()) content_->setCurrentWidget(top);
  refreshBars();
  if (hooks && from) from->didDisappear();
  if (hooks && to) to->didAppear();
  inTransition_ = false;
  emit stackChanged();
}

void NavigationController::push(Screen *screen) {
  if (!screen || stack_.contains(screen)) return;
  transition(screen, [&] { stack_.append(screen); });
}

bool NavigationController::pop() {
  if (stack_.size() < 2) return false;
  Screen *leaving = stack_.last();
  transition(stack_.at(stack_.size() - 2), [&] { stack_.removeLast(); });
  // Comes after transition, which still calls didDisappear on the leaving screen.
  discard({leaving});
  return true;
}

void NavigationController::popToRoot() {
  if (!stack_.isEmpty()) popTo(stack_.first());
}

bool NavigationController::popTo(Screen *screen) {
  const int at = stack_.indexOf(screen);
  if (at < 0) return false;
  if (at == stack_.size() - 1) return true;
  // With A, B, C, D on the stack, popTo(B) finds at = 1: C and D leave, and A and B stay. Only D
  // gets disappear hooks, as C was not on top.
  const QList<Screen *> leaving = stack_.mid(at + 1);
  transition(screen, [&] { stack_ = stack_.mid(0, at + 1); });
  discard(leaving);
  return true;
}

void NavigationController::setViewControllers(const QList<Screen *> &screens) {
  QList<Screen *> leaving;
  for (Screen *screen : stack_)
    if (!screens.contains(screen)) leaving.append(screen);
  // transition adopts the last screen itself; the ones beneath it must be adopted here.
  for (Screen *screen : screens)
    if (screen != screens.last()) adopt(screen);
  transition(screens.isEmpty() ? nullptr : screens.last(), [&] { stack_ = screens; });
  discard(leaving);
}

void NavigationController::setNavigationBarHidden(bool hidden) {
  barHidden_ = hidden;
  bar_->setVisible(!hidden);
}

void NavigationController::setToolbarHidden(bool hidden) {
  toolbarHidden_ = hidden;
  toolbar_->setVisible(!hidden);
}

NavigationController *NavigationController::presentModal(Screen *screen) {
  if (!screen) return nullptr;
  // The call climbs to the topmost layer, so a controller presents one layer at a time.
  if (presented_) return presented_->presentModal(screen);
  auto *layer = new NavigationController(nullptr, this);
  layer->presenter_ = this;
  layer->setGeometry(rect());
  presented_ = layer;
  const bool hooks = live_;
  screen->loadViewIfNeeded();
  // The new layer is not live yet, so this push sets up the page and bars without hooks. The hooks
  // follow below, around show().
  layer->push(screen);
  layer->inTransition_ = true;  // its show brings no hooks of its own
  if (hooks) disappearTop(true);
  if (hooks) screen->willAppear();
  layer->show();
  layer->raise();
  if (hooks) disappearTop(false);
  // The covered screen has had its disappear hooks, so hiding this controller while covered must
  // not run them again.
  live_ = false;
  // If this controller was not live, the layer stays not live too, and its own later show event
  // can run the hooks.
  if (hooks) {
    screen->didAppear();
    layer->live_ = true;
  }
  layer->inTransition_ = false;
  emit stackChanged();
  return layer;
}

bool NavigationController::dismissModal() {
  if (!presented_) return presenter_ ? presenter_->dismissModal() : false;
  NavigationController *layer = presented_;
  // Layers above the one closed go first, without their screens reappearing.
  while (layer->presented_) layer = layer->presented_;
  // Only the topmost layer's screen can be live; those below had their disappear hooks when they
  // were covered.
  const bool hooks = layer->live_ && isVisible();
  Screen *leaving = layer->topScreen();
  if (hooks && leaving) leaving->willDisappear();
  if (hooks) appearTop(true);
  // Where this presents L1 and L1 presents L2, `layer` is L2 but `closed` is L1. L2 is a child of
  // L1, so it is hidden and deleted with it.
  NavigationController *closed = presented_;
  presented_ = nullptr;
  // Hiding sends hide events to the closed layers; these two flags keep hideEvent from repeating
  // the disappear hooks.
  closed->inTransition_ = true;
  layer->live_ = false;
  closed->hide();
  if (hooks && leaving) leaving->didDisappear();
  if (hooks) {
    live_ = true;
    appearTop(false);
  }
  // Deferred, because the call may come from a button inside the layer.
  closed->deleteLater();
  emit stackChanged();
  return true;
}

void NavigationController::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Spontaneous events come from the window system, such as a restored window, and do not count as
  // appearing. A covered controller stays not live, as its layer has the visible screen.
  if (event->spontaneous() || inTransition_ || live_ || presented_) return;
  live_ = true;
  appearTop(true);
  appearTop(false);
}

void NavigationController::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  if (event->spontaneous() || inTransition_ || !live_) return;
  live_ = false;
  disappearTop(true);
  disappearTop(false);
}

void NavigationController::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // The layer is in no layout, so its size is set by hand.
  if (presented_) presented_->setGeometry(rect());
}

void NavigationController::clearBox(QHBoxLayout *box) {
  while (QLayoutItem *item = box->takeAt(0)) {
    if (QWidget *widget = item->widget()) {
      // Hidden at once, since a button waiting for deleteLater would otherwise stay visible in the
      // bar.
      widget->hide();
      // A custom widget belongs to its item; our own buttons may be the
      // sender of the press that changed the items, so they go later.
      if (widget->property("sbBarButton").toBool())
        widget->deleteLater();
      else
        widget->setParent(nullptr);
    }
    // takeAt gives up ownership of the layout item; deleting it leaves its widget alone.
    delete item;
  }
}

void NavigationController::fillBox(QHBoxLayout *box, const QList<BarButtonItem *> &items) {
  for (BarButtonItem *item : items) {
    switch (item->kind()) {
      case BarButtonItem::Kind::FlexibleSpace:
        box->addStretch(1);
        break;
      case BarButtonItem::Kind::FixedSpace:
        box->addSpacing(item->width());
        break;
      case BarButtonItem::Kind::Custom:
        if (QWidget *widget = item->customWidget()) {
          box->addWidget(widget);
          // clearBox hid the widget when it last left a bar, so it has to be shown again.
          widget->show();
        }
        break;
      case BarButtonItem::Kind::Button: {
        auto *button = new QToolButton;
        // The mark by which clearBox tells these buttons from custom widgets.
        button->setProperty("sbBarButton", true);
        button->setObjectName(item->accessibleName().isEmpty() ? item->text() : item->accessibleName());
        // A bar text is shown as it stands: "&" is no shortcut mark here.
        button->setText(QString(item->text()).replace(QLatin1Char('&'), QStringLiteral("&&")));
        button->setIcon(item->icon());
        button->setToolButtonStyle(item->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
        button->setToolTip(item->text());
        button->setAutoRaise(true);
        button->setEnabled(item->isEnabled());
        if (item->style() == BarButtonItem::Style::Done) {
          QFont font = button->font();
          font.setBold(true);
          button->setFont(font);
        }
        // With the item as receiver, the connection ends when the item is deleted.
        connect(button, &QToolButton::clicked, item, &BarButtonItem::trigger);
        box->addWidget(button);
        buttons_.insert(item, button);
        break;
      }
    }
  }
}

void NavigationController::refreshBars() {
  // Emptied first, so that buttonForItem never returns a button about to be deleted.
  buttons_.clear();
  clearBox(leftBox_);
  clearBox(rightBox_);
  clearBox(toolBox_);
  // The title view is only taken out and hidden, not deleted, so its screen can show it again.
  if (shownTitleView_) {
    titleBox_->removeWidget(shownTitleView_);
    shownTitleView_->hide();
    shownTitleView_ = nullptr;
  }
  Screen *top = topScreen();
  if (!top) {
    back_->hide();
    title_->clear();
    return;
  }
  // Left items take the back button's place unless the screen says they supplement it.
  const bool leftReplacesBack = !top->leftBarItems().isEmpty() && !top->leftItemsSupplementBackButton();
  const bool showBack = stack_.size() > 1 && !top->hidesBackButton() && !leftReplacesBack;
  if (showBack) {
    const Screen *below = stack_.at(stack_.size() - 2);
    // The label comes from the screen below: its back title, else its title, else "Back".
    QString text = below->backButtonTitle();
    if (text.isEmpty()) text = below->title();
    if (text.isEmpty()) text = QLatin1String(kDefaultBackTitle);
    back_->setText(QStringLiteral("‹ ") + text);
  }
  back_->setVisible(showBack);
  fillBox(leftBox_, top->leftBarItems());
  fillBox(rightBox_, top->rightBarItems());
  fillBox(toolBox_, top->toolbarItems());
  title_->setText(top->title());
  if (QWidget *view = top->titleView()) {
    title_->hide();
    titleBox_->addWidget(view);
    view->show();
    shownTitleView_ = view;
  } else {
    title_->show();
  }
}

}  // namespace sb
