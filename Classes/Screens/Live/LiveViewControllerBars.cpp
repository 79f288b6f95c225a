// The live view's bars: the navigation bar's buttons for a site or a My
// View, the toolbar of layout buttons per device kind and orientation, and
// the screens they open (the menu, the camera list, the My View selection).
#include <QAbstractButton>
#include <QIcon>

#include "Classes/Bridge/ServerManager.h"
#include "Classes/Screens/Live/ControlImages.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Live/PagedScrollView.h"
#include "Classes/Screens/Live/SlideViewMenuController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Popover.h"
#include "Classes/UIKit/TableView.h"

namespace sb {

namespace {

// One layout button: its picture in portrait and in landscape, whether the
// picture turns in landscape, and the layout it chooses.
struct LayoutButton {
  const char *portrait;
  const char *landscape;
  bool rotated;
  int32_t layout;
};

// Table order is the toolbar's order from left to right, because addLayoutBtn() walks the table
// from its first entry.
const LayoutButton kPhoneButtons[] = {
    {"Btn_1X1.png", "Btn_1X1.png", true, LivePages::k1X1}, {"Btn_1X2.png", "Btn_1X2.png", true, LivePages::k1X2},
    {"Btn_1X3.png", "Btn_1X3.png", true, LivePages::k1X3}, {"Btn_2X2.png", "Btn_2X2.png", true, LivePages::k2X2},
    {"Btn_2X3.png", "Btn_2X3.png", true, LivePages::k2X3},
};

// This table must have as many entries as kPhoneButtons: addLayoutBtn() picks one of the two with
// a conditional expression inside a range-for, which needs both arrays to have the same type,
// length included. The 3X5 entry has a landscape picture of its own and is therefore not turned.
const LayoutButton kTabletButtons[] = {
    {"D06_1x1_48x48_nor.png", "D06_1x1_48x48_nor.png", true, LivePages::k1X1},
    {"D06_1x2_48x48_nor.png", "D06_1x2_48x48_nor.png", true, LivePages::k1X2},
    {"D06_2x2_48x48_nor.png", "D06_2x2_48x48_nor.png", true, LivePages::k2X2},
    {"Btn_2X3_iPad.png", "Btn_2X3_iPad.png", true, LivePages::k2X3},
    {"Btn_3X5.png", "D06_5x3_h_48x48_nor.png", false, LivePages::k3X5},
};

}  // namespace

// The set of buttons is chosen once, from isMyViewMode at the time of the call; without a server
// manager the view gets the camera list and menu buttons. The add and save items are created only
// in the My View branch, and the camera list and menu items only in the other, so code using one
// of them has to allow for the other mode.
void LiveViewController::buildNavigationItems() {
  backItem_ = new BarButtonItem(ControlImages::icon(ControlImages::controlName(QStringLiteral("Back"), kind_)),
                                QStringLiteral("Back"));
  backItem_->setAccessibleName(QStringLiteral("live_back"));
  connect(backItem_, &BarButtonItem::triggered, this, &LiveViewController::stopStreamAndBackToSiteList);
  setLeftBarItem(backItem_);

  QList<BarButtonItem *> right;  // left to right: the rightmost comes last
  if (serverMgr_ && serverMgr_->isMyViewMode) {
    addItem_ = new BarButtonItem(QStringLiteral("+"));
    addItem_->setAccessibleName(QStringLiteral("live_add"));
    connect(addItem_, &BarButtonItem::triggered, this, &LiveViewController::editMyViewInfo);
    saveItem_ = new BarButtonItem(ControlImages::icon(ControlImages::controlName(QStringLiteral("Save"), kind_)),
                                  QStringLiteral("Save"));
    saveItem_->setAccessibleName(QStringLiteral("live_save"));
    // Save starts enabled only when a layout change is already waiting; later,
    // resetCameraBetween() enables it after two cameras were exchanged.
    saveItem_->setEnabled(serverMgr_->isChangeMyViewLayout);
    connect(saveItem_, &BarButtonItem::triggered, this, [this] { popSaveLayoutAlert(); });
    right << addItem_ << saveItem_;
  } else {
    cameraListItem_ =
        new BarButtonItem(ControlImages::icon(QStringLiteral("Switch_32x32_nor.png")), QStringLiteral("Cameras"));
    cameraListItem_->setAccessibleName(QStringLiteral("live_cameras"));
    connect(cameraListItem_, &BarButtonItem::triggered, this, &LiveViewController::liveviewCameraListPressed);
    menuItem_ = new BarButtonItem(QStringLiteral("Menu"));
    menuItem_->setAccessibleName(QStringLiteral("live_menu"));
    // On a tablet the button toggles a popover, on other devices it pushes the menu onto the
    // navigation stack.
    connect(menuItem_, &BarButtonItem::triggered, this,
            kind_ == DeviceKind::Tablet ? &LiveViewController::showPopover : &LiveViewController::filpToDO);
    right << cameraListItem_ << menuItem_;
  }
  setRightBarItems(right);
}

// Rebuilds the whole toolbar for the view's present shape and notes that shape in
// toolbarLandscape_. A square view counts as portrait. Flexible spaces stand before, between and
// after the buttons, so five buttons get six spaces and spread evenly.
void LiveViewController::addLayoutBtn() {
  const bool landscape = width() > height();
  toolbarLandscape_ = landscape;
  QList<BarButtonItem *> items{BarButtonItem::space(BarButtonItem::Kind::FlexibleSpace)};
  // The list is emptied first so that it ends up with just the buttons of this build, in table
  // order.
  layoutItems_.clear();
  const bool tablet = kind_ == DeviceKind::Tablet;
  for (const LayoutButton &button : tablet ? kTabletButtons : kPhoneButtons) {
    const QString picture = QString::fromLatin1(landscape ? button.landscape : button.portrait);
    auto *item = new BarButtonItem(ControlImages::icon(picture, landscape && button.rotated),
                                   QString::fromLatin1(LivePages::name(button.layout)));
    item->setAccessibleName(QStringLiteral("layout_") + QString::fromLatin1(LivePages::name(button.layout)));
    // The icon itself does not tell which file it came from or whether it was turned, so both are
    // kept on the item as properties.
    item->setProperty("picture", picture);
    item->setProperty("rotated", landscape && button.rotated);
    // The handler runs long after this loop has ended, so it captures the layout by value.
    const int32_t layout = button.layout;
    connect(item, &BarButtonItem::triggered, this, [this, layout] {
      if (layout == LivePages::k1X1)
        changeLayout_1X1();
      else
        changeLayoutTo(layout);
    });
    layoutItems_ << item;
    items << item << BarButtonItem::space(BarButtonItem::Kind::FlexibleSpace);
  }
  setToolbarItems(items);
}

void LiveViewController::changeLayout_1X1() {
  // Always, also when 1X1 is shown: it opens the single camera again.
  eLayoutType_ = LivePages::k1X1;
  // The new layout reaches the manager and the save request before changeLayout() runs. The
  // single-camera screen comes last, and only if this view is still on screen.
  if (serverMgr_) serverMgr_->setLayoutType(LivePages::k1X1);
  if (saveRequest_) saveRequest_();
  changeLayout();
  if (routes_.singleCameraOfFirstChannel && isOnScreen()) routes_.singleCameraOfFirstChannel(*this);
}

// Does nothing without a route, without a navigation stack or when the route makes no screen;
// pLvCameraListController_ changes only once there is a list to push.
void LiveViewController::liveviewCameraListPressed() {
  if (!routes_.cameraList || !navigationController()) return;
  Screen *list = routes_.cameraList(*this);
  if (!list) return;
  pLvCameraListController_ = list;
  navigationController()->push(list);
}

void LiveViewController::editMyViewInfo() {
  if (!routes_.myViewEditor || !navigationController()) return;
  Screen *editor = routes_.myViewEditor(*this);
  if (!editor) return;
  // The editor gets a navigation stack of its own, so the black style applies to that stack's bar
  // and leaves the live view's bar as it is.
  NavigationController *layer = navigationController()->presentModal(editor);
  if (layer) layer->navigationBar()->setStyleSheet(QStringLiteral("background: black; color: white;"));
}

// Each opening makes a new menu with the current server manager, and SlideMenuTable_ then points
// to the newest one. Both ways of showing the menu, popover and push, go through here.
SlideViewMenuController *LiveViewController::makeMenu() {
  auto *menu = new SlideViewMenuController(TableView::Style::Grouped, this, kind_);
  menu->setServerMgr(serverMgr_);
  SlideMenuTable_ = menu;
  return menu;
}

void LiveViewController::showPopover() {
  // A second press on the button closes an open popover. One that is still set but no longer
  // visible does not count as open and is replaced below.
  if (DIDOPopover_ && DIDOPopover_->isVisible()) {
    dismissPopover();
    return;
  }
  if (!navigationController()) return;
  SlideViewMenuController *menu = makeMenu();
  // The popover points at the menu button; if the navigation controller has no widget for that
  // item, the live view itself is the anchor.
  QWidget *anchor = navigationController()->buttonForItem(menuItem_);
  DIDOPopover_ = Popover::present(menu, anchor ? anchor : static_cast<QWidget *>(this), navigationController(),
                                  Popover::Mode::Popup);
}

void LiveViewController::filpToDO() {
  // Tested before makeMenu() is called, so that no menu is created without a stack to take it.
  if (!navigationController()) return;
  navigationController()->push(makeMenu());
}

void LiveViewController::dismissPopover() {
  // Only the tablet shows the menu in a popover; elsewhere it is a pushed screen and this call has
  // no effect.
  if (kind_ != DeviceKind::Tablet || !DIDOPopover_) return;
  DIDOPopover_->dismiss();
  DIDOPopover_ = nullptr;
}

}  // namespace sb
