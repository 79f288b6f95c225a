// A view controller: one screen's widget with the hooks the navigation stack
// calls as it loads, shows and hides the screen, and the items it puts into
// the navigation bar above it and the toolbar below it.
//
// Hook order when B is pushed over A: B.viewDidLoad (first time only),
// A.viewWillDisappear, B.viewWillAppear, A.viewDidDisappear, B.viewDidAppear;
// popping B runs the same with the roles swapped. Appear hooks run only while
// the navigation controller is shown.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace sb {

class BarButtonItem;
class NavigationController;

class Screen : public QWidget {
  Q_OBJECT

 public:
  explicit Screen(QWidget *parent = nullptr);
  ~Screen() override;

  QString title() const { return title_; }
  void setTitle(const QString &title);

  // The bar items (the screen owns the items it is given). Left items take
  // the back button's place unless leftItemsSupplementBackButton is set.
  QList<BarButtonItem *> leftBarItems() const { return left_; }
  QList<BarButtonItem *> rightBarItems() const { return right_; }
  QList<BarButtonItem *> toolbarItems() const { return toolbar_; }
  void setLeftBarItems(const QList<BarButtonItem *> &items);
  void setRightBarItems(const QList<BarButtonItem *> &items);
  void setToolbarItems(const QList<BarButtonItem *> &items);
  void setLeftBarItem(BarButtonItem *item);
  void setRightBarItem(BarButtonItem *item);

  bool hidesBackButton() const { return hidesBackButton_; }
  void setHidesBackButton(bool hides);
  bool leftItemsSupplementBackButton() const { return supplementBack_; }
  void setLeftItemsSupplementBackButton(bool supplement);
  // The back button's text on the screen pushed above this one (empty: the
  // title).
  QString backButtonTitle() const { return backTitle_; }
  void setBackButtonTitle(const QString &title);
  // A widget shown in the bar's middle in place of the title.
  QWidget *titleView() const { return titleView_; }
  void setTitleView(QWidget *view);

  // The stack the screen is on (a modal layer's own, for a presented one), or
  // null.
  NavigationController *navigationController() const { return navigation_; }

  bool isViewLoaded() const { return loaded_; }
  // Runs viewDidLoad unless it ran already.
  void loadViewIfNeeded();
  // Between viewWillAppear and viewWillDisappear.
  bool isAppearing() const { return appearing_; }
  // Between viewDidAppear and viewWillDisappear.
  bool isOnScreen() const { return onScreen_; }

 Q_SIGNALS:
  // The title, the bar items or the back button changed.
  void itemsChanged();

 protected:
  virtual void viewDidLoad() {}
  virtual void viewWillAppear() {}
  virtual void viewDidAppear() {}
  virtual void viewWillDisappear() {}
  virtual void viewDidDisappear() {}

 private:
  friend class NavigationController;
  void setNavigationController(NavigationController *navigation) { navigation_ = navigation; }
  void willAppear();
  void didAppear();
  void willDisappear();
  void didDisappear();
  void replaceItems(QList<BarButtonItem *> &slot, const QList<BarButtonItem *> &items);

  QString title_;
  QString backTitle_;
  QList<BarButtonItem *> left_;
  QList<BarButtonItem *> right_;
  QList<BarButtonItem *> toolbar_;
  QPointer<QWidget> titleView_;
  bool hidesBackButton_ = false;
  bool supplementBack_ = false;
  QPointer<NavigationController> navigation_;
  bool loaded_ = false;
  bool appearing_ = false;
  bool onScreen_ = false;
};

}  // namespace sb
