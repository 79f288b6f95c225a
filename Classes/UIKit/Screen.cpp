/*
 * Holds a screen's bar items and title view and runs its lifecycle hooks. Each setter ends in
 * itemsChanged, as does a change inside an item, so one signal tells a listener to refresh. The
 * private appear and disappear calls update the state flags before running the matching hook, so a
 * hook already sees the new state.
 */
#include "Classes/UIKit/Screen.h"

#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"

namespace sb {

Screen::Screen(QWidget *parent) : QWidget(parent) {}

Screen::~Screen() { delete titleView_.data(); }

void Screen::setTitle(const QString &title) {
  if (title == title_) return;
  title_ = title;
  emit itemsChanged();
}

// Items in both the old and new lists survive, so a list may be set again with some items kept.
// The list must hold no null; the single-item setters turn null into an empty list.
void Screen::replaceItems(QList<BarButtonItem *> &slot, const QList<BarButtonItem *> &items) {
  for (BarButtonItem *old : slot)
    if (!items.contains(old)) old->deleteLater();
  slot = items;
  for (BarButtonItem *item : items) {
    item->setParent(this);
    // One connection per item, however often it is set again.
    connect(item, &BarButtonItem::changed, this, &Screen::itemsChanged, Qt::UniqueConnection);
  }
  emit itemsChanged();
}

void Screen::setLeftBarItems(const QList<BarButtonItem *> &items) { replaceItems(left_, items); }
void Screen::setRightBarItems(const QList<BarButtonItem *> &items) { replaceItems(right_, items); }
void Screen::setToolbarItems(const QList<BarButtonItem *> &items) { replaceItems(toolbar_, items); }

void Screen::setLeftBarItem(BarButtonItem *item) {
  setLeftBarItems(item ? QList<BarButtonItem *>{item} : QList<BarButtonItem *>{});
}

void Screen::setRightBarItem(BarButtonItem *item) {
  setRightBarItems(item ? QList<BarButtonItem *>{item} : QList<BarButtonItem *>{});
}

void Screen::setHidesBackButton(bool hides) {
  hidesBackButton_ = hides;
  emit itemsChanged();
}

void Screen::setLeftItemsSupplementBackButton(bool supplement) {
  supplementBack_ = supplement;
  emit itemsChanged();
}

void Screen::setBackButtonTitle(const QString &title) {
  backTitle_ = title;
  emit itemsChanged();
}

void Screen::setTitleView(QWidget *view) {
  // Setting the same view again must stop here, or the delete below would destroy the view being
  // set.
  if (titleView_ == view) return;
  delete titleView_.data();
  titleView_ = view;
  emit itemsChanged();
}

void Screen::loadViewIfNeeded() {
  if (loaded_) return;
  // Set before the hook, so a viewDidLoad that leads back here does not run twice.
  loaded_ = true;
  viewDidLoad();
}

void Screen::willAppear() {
  loadViewIfNeeded();
  appearing_ = true;
  viewWillAppear();
}

void Screen::didAppear() {
  onScreen_ = true;
  viewDidAppear();
}

void Screen::willDisappear() {
  appearing_ = false;
  onScreen_ = false;
  viewWillDisappear();
}

void Screen::didDisappear() { viewDidDisappear(); }

}  // namespace sb
