// The stack of screens with the navigation bar above (back button, left
// items, title, right items) and the toolbar below, each of which can be
// hidden; the toolbar starts hidden. presentModal covers the whole controller
// with a layer of its own, a navigation controller with its own stack, until
// dismissModal; a layer can present another.
//
// The controller owns the screens on its stack: a popped screen is deleted
// once its disappear hooks have run.
#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QToolButton;

namespace sb {

class BarButtonItem;
class Screen;

class NavigationController : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kBarHeight = 44;

  explicit NavigationController(Screen *root = nullptr, QWidget *parent = nullptr);
  ~NavigationController() override;

  void push(Screen *screen);
  // Pops the top screen (never the root); false when there was none to pop.
  bool pop();
  void popToRoot();
  // Pops the screens above `screen`; false when it is not on the stack.
  bool popTo(Screen *screen);
  // Replaces the stack: screens no longer on it are deleted.
  void setViewControllers(const QList<Screen *> &screens);
  QList<Screen *> viewControllers() const { return stack_; }
  Screen *topScreen() const { return stack_.isEmpty() ? nullptr : stack_.last(); }
  Screen *rootScreen() const { return stack_.isEmpty() ? nullptr : stack_.first(); }
  // The screen the user sees: the top of the topmost modal layer, else the
  // top of this stack.
  Screen *visibleScreen() const;

  void setNavigationBarHidden(bool hidden);
  bool isNavigationBarHidden() const { return barHidden_; }
  void setToolbarHidden(bool hidden);
  bool isToolbarHidden() const { return toolbarHidden_; }

  // Covers this controller (or its topmost layer) with a layer whose root is
  // `screen`; returns the layer.
  NavigationController *presentModal(Screen *screen);
  // Closes the layer this controller presented (and any above it); called on
  // a layer that presented nothing, closes that layer. False when there is
  // no layer to close.
  bool dismissModal();
  // The layer this controller presented, or null.
  NavigationController *presentedLayer() const { return presented_; }
  // The controller that presented this layer, or null.
  NavigationController *presenter() const { return presenter_; }
  // The topmost layer above this controller, or this controller.
  NavigationController *topmostLayer();

  // The parts, for tests and for the screens that style them.
  QWidget *navigationBar() const { return bar_; }
  QWidget *toolbar() const { return toolbar_; }
  QToolButton *backButton() const { return back_; }
  QLabel *titleLabel() const { return title_; }
  QWidget *contentArea() const;
  // The button showing `item` in either bar, or null.
  QAbstractButton *buttonForItem(BarButtonItem *item) const;

 Q_SIGNALS:
  void stackChanged();

 protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  // Runs `change` between the disappear and appear hooks of the screens
  // leaving and reaching the top.
  template <class Change>
  void transition(Screen *to, Change change);
  void adopt(Screen *screen);
  void discard(const QList<Screen *> &screens);
  void refreshBars();
  void fillBox(QHBoxLayout *box, const QList<BarButtonItem *> &items);
  void clearBox(QHBoxLayout *box);
  bool isLive() const { return live_; }
  void appearTop(bool will);
  void disappearTop(bool will);

  QList<Screen *> stack_;
  QWidget *bar_;
  QToolButton *back_;
  QHBoxLayout *leftBox_;
  QLabel *title_;
  QHBoxLayout *titleBox_;
  QHBoxLayout *rightBox_;
  QStackedWidget *content_;
  QWidget *toolbar_;
  QHBoxLayout *toolBox_;
  QHash<BarButtonItem *, QAbstractButton *> buttons_;
  QPointer<QWidget> shownTitleView_;
  bool barHidden_ = false;
  bool toolbarHidden_ = true;
  // The top screen has had its appear hooks and not yet its disappear ones.
  bool live_ = false;
  bool inTransition_ = false;
  QPointer<NavigationController> presented_;
  QPointer<NavigationController> presenter_;
};

}  // namespace sb
