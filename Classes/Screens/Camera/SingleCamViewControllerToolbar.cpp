// The single-camera screen's bars: the bottom toolbar per view mode, the
// navigation bar's buttons, the layout bar and the frames of the arrows,
// the page indicator and the pages.
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QTransform>

#include "Classes/Bridge/ServerManager.h"
#include "Classes/Screens/Live/ControlImages.h"
#include "Classes/Screens/Camera/MyCameraListController.h"
#include "Classes/Screens/Camera/SingleCamViewController.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Live/SlideViewMenuController.h"
#include "Classes/UIKit/Popover.h"
#include "Classes/Screens/Camera/SinglePageViewController_1X1.h"
#include "Classes/Screens/Live/PagedScrollView.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"

namespace sb {

namespace {

// Servers of these types always offer the live audio button.
bool alwaysOffersAudio(int32_t serverType) { return serverType >= 2 && serverType <= 5; }

// space, item, space, item, ..., item, space
QList<BarButtonItem *> framedBySpaces(const QList<BarButtonItem *> &items) {
  // Six items give a bar of thirteen entries, and an empty list gives a single space.
  QList<BarButtonItem *> bar{BarButtonItem::space(BarButtonItem::Kind::FlexibleSpace)};
  for (BarButtonItem *item : items) bar << item << BarButtonItem::space(BarButtonItem::Kind::FlexibleSpace);
  return bar;
}

// One button of the layout bar as data. addLayoutBtn picks the image by orientation, turns it if
// asked, and connects the action to this screen.
struct LayoutButton {
  const char *image;
  const char *landscapeImage;  // null: the same image
  bool turnInLandscape;
  void (SingleCamViewController::*action)();  // null: no action
};

// The 1x1 button shows the layout the screen is in: it does nothing.
const LayoutButton kTabletLayouts[] = {
    {"D06_1x1_48x48_nor.png", nullptr, true, nullptr},
    {"D06_1x2_48x48_nor.png", nullptr, true, &SingleCamViewController::changeLayout_1X2},
    {"D06_2x2_48x48_nor.png", nullptr, true, &SingleCamViewController::changeLayout_2X2},
    {"Btn_2X3_iPad.png", nullptr, true, &SingleCamViewController::changeLayout_2X3},
    {"Btn_3X5.png", "D06_5x3_h_48x48_nor.png", false, &SingleCamViewController::changeLayout_3X5},
};
// The buttons appear from left to right in table order, here as in the tablet table.
const LayoutButton kPhoneLayouts[] = {
    {"Btn_1X1.png", nullptr, true, nullptr},
    {"Btn_1X2.png", nullptr, true, &SingleCamViewController::changeLayout_1X2},
    {"Btn_1X3.png", nullptr, true, &SingleCamViewController::changeLayout_1X3},
    {"Btn_2X2.png", nullptr, true, &SingleCamViewController::changeLayout_2X2},
    {"Btn_2X3.png", nullptr, true, &SingleCamViewController::changeLayout_2X3},
};

}  // namespace

// The image name is given in its phone form and mapped to the device's own. The mapped name also
// becomes the accessible name. A null action leaves the item unconnected, which refreshToolBar
// uses for the playback button it connects itself.
BarButtonItem *SingleCamViewController::imageItem(const QString &phoneImage, bool enabled,
                                                  void (SingleCamViewController::*action)()) {
  const QString name = ControlImages::forDevice(phoneImage, isTablet());
  auto *item = new BarButtonItem(QIcon(ControlImages::picture(name)), QString());
  item->setAccessibleName(name);
  item->setEnabled(enabled);
  if (action) connect(item, &BarButtonItem::triggered, this, action);
  return item;
}

// Builds new buttons from the present state on each call, so callers such as profilechange and
// changeTOPhyPTZ change their fields first and call this afterwards.
void SingleCamViewController::refreshToolBar() {
  auto mgr = manager();
  const int32_t k = getCurrentChIndex();
  // Without a manager the profile button is shown but disabled.
  const bool secondProfile = mgr && mgr->isSupportSecondProfile(k);
  const QString profileImage =
      eProfile_ == 3 ? QStringLiteral("Resolution_H_32x32_nor.png") : QStringLiteral("Resolution_L_32x32_nor.png");
  const int32_t mode = eViewModeType();
  // Only physical PTZ has this button. Cleared here, it cannot point to one from a bar that is
  // being replaced.
  presetButton_ = nullptr;
  if (mode == kNoPicture) {
    // With no picture, only the playback button and, where a second profile exists, the profile
    // button can be pressed.
    playbackButton_ = imageItem(QStringLiteral("folder_32x32_nor.png"), true, nullptr);
    ptzButton_ = imageItem(QStringLiteral("E01_PTZ_32x32_disable.png"), false, &SingleCamViewController::ptzPressed);
    audioButton_ = imageItem(QStringLiteral("audio_disable_32x32_nor.png"), false, nullptr);
    talkButton_ = imageItem(QStringLiteral("mic_disable_32x32_nor.png"), false, nullptr);
    megapixelButton_ = imageItem(profileImage, secondProfile, &SingleCamViewController::profilechange);
    snapshotButton_ = imageItem(QStringLiteral("E02_Snapshot_32x32_nor.png"), false, nullptr);
  } else if (mode == kDigitalPtz) {
    // This changes the screen's state, not just the button: for server types 2 to 5 audioCap_
    // becomes true, and nothing in this method lowers it again.
    if (mgr && alwaysOffersAudio(mgr->getServerTypeByChIndex(k))) audioCap_ = true;
    // profilechange sets isHoldButton_ while a change of stream is pending, which disables all six
    // buttons until the hold is released and the bar is refreshed.
    const bool free = !isHoldButton_;
    playbackButton_ = imageItem(QStringLiteral("folder_32x32_nor.png"), free, nullptr);
    ptzButton_ =
        imageItem(ptzCap_ ? QStringLiteral("E01_PTZ_32x32_nor.png") : QStringLiteral("E01_PTZ_32x32_disable.png"),
                  free && ptzCap_, &SingleCamViewController::ptzPressed);
    // A missing capability wins over the on or off state, so a camera without audio shows the
    // disabled image whatever liveviewaudioenable_ says.
    audioButton_ = imageItem(!audioCap_             ? QStringLiteral("audio_disable_32x32_nor.png")
                             : liveviewaudioenable_ ? QStringLiteral("audio_on_32x32_nor.png")
                                                    : QStringLiteral("audio_off_32x32_nor.png"),
                             free && audioCap_, &SingleCamViewController::audioPressed);
    talkButton_ = imageItem(!talkCap_     ? QStringLiteral("mic_disable_32x32_nor.png")
                            : talkenable_ ? QStringLiteral("mic_on_32x32_active.png")
                                          : QStringLiteral("mic_off_32x32_nor.png"),
                            free && talkCap_, &SingleCamViewController::talkPressed);
    megapixelButton_ = imageItem(profileImage, free && secondProfile, &SingleCamViewController::profilechange);
    snapshotButton_ = imageItem(QStringLiteral("E02_Snapshot_32x32_nor.png"), free, &SingleCamViewController::snapshot);
  } else if (mode == kPhysicalPtz) {
    auto *preset = new BarButtonItem(QStringLiteral("Preset"));
    preset->setAccessibleName(QStringLiteral("Preset"));
    preset->setStyle(BarButtonItem::Style::Done);
    // Keeps the button enabled across refreshes once the presets have arrived, and disabled
    // before.
    preset->setEnabled(readyToPreset_);
    connect(preset, &BarButtonItem::triggered, this, &SingleCamViewController::presetPressed);
    presetButton_ = preset;
    setToolbarItems(framedBySpaces({preset}));
    if (mLayoutToolbar_) mLayoutToolbar_->hide();
    // Returns before the shared end of the method, which lays out the six buttons and would bring
    // the layout bar back.
    return;
  } else if (mode == kPlaybackWaiting || mode == kPlayback) {
    refreshPlaybackToolBar();
    return;
  } else {
    // Any other view mode gets an empty toolbar and no layout bar.
    setToolbarItems({});
    if (mLayoutToolbar_) mLayoutToolbar_->hide();
    return;
  }
  // Reached only in the no-picture and digital modes, where playbackButton_ was made just above
  // without an action.
  connect(playbackButton_, &BarButtonItem::triggered, this, [this] { playbackPressed(); });
  setToolbarItems(
      framedBySpaces({playbackButton_, ptzButton_, audioButton_, talkButton_, megapixelButton_, snapshotButton_}));
  if (mLayoutToolbar_) mLayoutToolbar_->setHidden(uiHidden_);
}

void SingleCamViewController::setBackButton(bool toDigitalPtz) {
  const QString name = isTablet() ? QStringLiteral("Back_48x48_nor.png") : QStringLiteral("Back_32x32_nor.png");
  auto *back = new BarButtonItem(QIcon(ControlImages::picture(name)), QString());
  back->setAccessibleName(name);
  // In physical PTZ the button returns to the digital view on this same screen; otherwise it goes
  // to onBackBtnTap.
  if (toDigitalPtz)
    connect(back, &BarButtonItem::triggered, this, &SingleCamViewController::changeTODigitalPTZ);
  else
    connect(back, &BarButtonItem::triggered, this, &SingleCamViewController::onBackBtnTap);
  setLeftBarItem(back);
}

void SingleCamViewController::setRightButtons() {
  auto mgr = manager();
  auto *menu = new BarButtonItem(QStringLiteral("Menu"));
  menu->setAccessibleName(QStringLiteral("Menu"));
  connect(menu, &BarButtonItem::triggered, this, &SingleCamViewController::showLiveMenu);
  QList<BarButtonItem *> items{menu};
  // No manager counts as not being in my-view mode, so the switch button is offered.
  const bool myView = mgr && mgr->isMyViewMode;
  // Beside Menu there is the switch button outside my-view mode, and "+" in my-view mode without a
  // picture. In my-view mode with a picture, Menu stands alone.
  if (eViewModeType() == kNoPicture || !myView) {
    BarButtonItem *second = nullptr;
    if (myView) {
      second = new BarButtonItem(QStringLiteral("+"));
      second->setAccessibleName(QStringLiteral("add"));
      connect(second, &BarButtonItem::triggered, this, &SingleCamViewController::onEditMyViewTap);
    } else {
      const QString name = QStringLiteral("Switch_32x32_nor.png");
      second = new BarButtonItem(QIcon(ControlImages::picture(name)), QString());
      second->setAccessibleName(name);
      connect(second, &BarButtonItem::triggered, this, &SingleCamViewController::liveviewCameraListPressed);
    }
    items << second;
  }
  setRightBarItems(items);
}

void SingleCamViewController::showLiveMenu() {
  NavigationController *navigation = navigationController();
  if (!navigation) return;
  // A second tap on Menu closes the open popover, and this is tested before a new menu is created.
  if (menuPopover_ && menuPopover_->isVisible()) {
    dismissMenuPopover();
    return;
  }
  auto *menu = new SlideViewMenuController(TableView::Style::Grouped, this, kind_);
  menu->setServerMgr(manager());
  if (!isTablet()) {
    navigation->push(menu);
    return;
  }
  // The button is found by the accessible name given in setRightButtons, so the two strings must
  // stay equal. If none matches, the popover is anchored to the whole screen.
  QWidget *anchor = nullptr;
  for (BarButtonItem *item : rightBarItems())
    if (item->accessibleName() == QStringLiteral("Menu")) anchor = navigation->buttonForItem(item);
  menuPopover_ =
      Popover::present(menu, anchor ? anchor : static_cast<QWidget *>(this), navigation, Popover::Mode::Popup);
}

void SingleCamViewController::dismissMenuPopover() {
  if (!menuPopover_) return;
  menuPopover_->dismiss();
  menuPopover_ = nullptr;
}

const LiveViewRoutes &SingleCamViewController::menuRoutes() const {
  // The method returns a reference, so the empty routes need an object that outlives the call when
  // there is no pager.
  static const LiveViewRoutes none;
  LiveViewController *pager = parent_ ? parent_->slideView() : nullptr;
  return pager ? pager->menuRoutes() : none;
}

void SingleCamViewController::liveviewCameraListPressed() {
  NavigationController *navigation = navigationController();
  if (!navigation) return;
  auto *picker = new MyCameraListController;
  picker->setSwitchControlDelegate(this);
  picker->setServerMgr(manager());
  navigation->push(picker);
}

// ---- Layout bar

void SingleCamViewController::addLayoutToolbar() {
  mLayoutToolbar_ = new QWidget(this);
  mLayoutToolbar_->setObjectName(QStringLiteral("layoutToolbar"));
  mLayoutToolbar_->setAutoFillBackground(true);
  QPalette black = mLayoutToolbar_->palette();
  black.setColor(QPalette::Window, Qt::black);
  mLayoutToolbar_->setPalette(black);
  // A layout constructed with its widget installs itself there and is owned by it; addLayoutBtn
  // fetches it back through layout().
  new QHBoxLayout(mLayoutToolbar_);
  refreshLayoutToolbar();
}

void SingleCamViewController::refreshLayoutToolbar() {
  if (!mLayoutToolbar_) return;
  // The bar lies right above the toolbar, one bar high, across the screen
  // (this view ends where the navigation's toolbar begins).
  const int t = NavigationController::kBarHeight;
  mLayoutToolbar_->setGeometry(0, height() - t, width(), t);
  // The buttons are rebuilt with each new geometry, because their images depend on the
  // orientation.
  addLayoutBtn();
  mLayoutToolbar_->raise();
}

void SingleCamViewController::addLayoutBtn() {
  // The cast relies on addLayoutToolbar having installed a QHBoxLayout, so the bar must exist
  // before this is called.
  auto *box = static_cast<QHBoxLayout *>(mLayoutToolbar_->layout());
  // Deleting a button also takes its entry out of the layout, so the loop after this one finds
  // only the stretches, which would otherwise pile up with every rebuild.
  for (QToolButton *button : layoutButtons_) delete button;
  layoutButtons_.clear();
  while (QLayoutItem *item = box->takeAt(0)) delete item;
  // A square screen counts as portrait, here and in changeUILayout.
  const bool landscape = width() > height();
  box->addStretch();
  const auto add = [&](const LayoutButton &spec) {
    // On a tablet in landscape "Btn_3X5.png" is replaced by "D06_5x3_h_48x48_nor.png" and not
    // turned. Entries without a landscape image keep their name and are rotated instead.
    const QString name = QString::fromLatin1(landscape && spec.landscapeImage ? spec.landscapeImage : spec.image);
    QPixmap image = ControlImages::picture(name);
    if (landscape && spec.turnInLandscape) image = image.transformed(QTransform().rotate(270));
    auto *button = new QToolButton(mLayoutToolbar_);
    button->setObjectName(name);
    button->setIcon(QIcon(image));
    // Taken after the rotation, since a quarter turn swaps width and height.
    button->setIconSize(image.size());
    button->setAutoRaise(true);
    if (spec.action) connect(button, &QToolButton::clicked, this, spec.action);
    box->addWidget(button);
    // A stretch after each button, with the one before the first, spaces them evenly: five buttons
    // stand between six stretches.
    box->addStretch();
    layoutButtons_.push_back(button);
  };
  if (isTablet())
    for (const LayoutButton &spec : kTabletLayouts) add(spec);
  else
    for (const LayoutButton &spec : kPhoneLayouts) add(spec);
}

// ---- Layout pass

void SingleCamViewController::changeUILayout() {
  // A layout pass may come before the scroll view is created. The arrows and page dots are used
  // below without a test, so they must exist once the scroll view does.
  if (!scrollView_) return;
  const int W = width();
  const int H = height();
  const bool landscape = W > H;
  const int32_t orientation = landscape ? 4 : 1;
  const bool tablet = isTablet();
  struct Frames {
    QRect up, down, left, right, dots;
  };
  // The arrows mirror each other around the centre. On a phone of 320 by 480 in portrait, up
  // covers y 130 to 162 and down 318 to 350, each 78 from the middle at 240, while left and right
  // each keep 20 from their edge.
  Frames f;
  if (!landscape && tablet)
    f = {{W / 2 - 24, H / 2 - 250, 48, 48},
         {W / 2 - 24, H / 2 + 202, 48, 48},
         {50, H / 2 - 24, 48, 48},
         {W - 98, H / 2 - 24, 48, 48},
         {W / 2 - 19, H - 120, 38, 36}};
  else if (!landscape)
    f = {{W / 2 - 16, H / 2 - 110, 32, 32},
         {W / 2 - 16, H / 2 + 78, 32, 32},
         {20, H / 2 - 16, 32, 32},
         {W - 52, H / 2 - 16, 32, 32},
         {W / 2 - 19, H - 120, 38, 36}};
  else if (tablet)
    f = {{W / 2 - 24, 60, 48, 48},
         {W / 2 - 24, H - 108, 48, 48},
         {80, H / 2 - 24, 48, 48},
         {W - 128, H / 2 - 24, 48, 48},
         {W / 2 - 19, H - 130, 38, 36}};
  else
    f = {{W / 2 - 16, 20, 32, 32},
         {W / 2 - 16, H - 52, 32, 32},
         {70, H / 2 - 16, 32, 32},
         {W - 102, H / 2 - 16, 32, 32},
         {W / 2 - 19, H - 90, 38, 36}};
  arrowUp_->setGeometry(f.up);
  arrowDown_->setGeometry(f.down);
  arrowLeft_->setGeometry(f.left);
  arrowRight_->setGeometry(f.right);
  pagecontrol_->setGeometry(f.dots);

  scrollView_->setGeometry(0, 0, W, H);
  const int w = scrollView_->width();
  const int h = scrollView_->height();
  for (size_t i = 0; i < viewControllers_.size(); ++i) {
    SinglePageViewController_1X1 *page = viewControllers_[i];
    // A slot without a page is skipped but keeps its width, so the other pages stay at their
    // channel's position.
    if (!page) continue;
    // Pages lie side by side by index: at a width of 320, page 2 starts at x 640.
    page->setGeometry(int(i) * w, 0, w, h);
    page->changeLayout(orientation);
  }
  // At least one page wide, so the content does not shrink to nothing when there are no cameras.
  scrollView_->setContentSize(QSize(w * std::max(iNumberOfCamera_, 1), h));
  // Only a real move reports a scroll step (which shows the controls): the
  // bars hiding resize this view too.
  const double offset = double(w) * getCurrentChIndex();
  if (scrollView_->contentOffsetX() != offset) {
    // The earlier value is put back rather than false, so a caller that already holds the flag
    // keeps it.
    const bool keep = bNoChangePage_;
    bNoChangePage_ = true;
    scrollView_->setContentOffset(offset);
    bNoChangePage_ = keep;
  }
  // The last widget raised lies on top: the arrows end up over the page dots, and the layout bar
  // over both.
  pagecontrol_->raise();
  for (QLabel *arrow : {arrowUp_, arrowDown_, arrowLeft_, arrowRight_}) arrow->raise();
  if (mLayoutToolbar_) mLayoutToolbar_->raise();
}

}  // namespace sb
