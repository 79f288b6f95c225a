/*
 * Shows the live view's menu as a table whose sections depend on the session: digital inputs and
 * outputs when there are any, and push settings when the server type allows them. Table callbacks
 * translate a section number through the same freshly built list, so numbers and contents agree.
 * Selecting a row asks the parent's routes for a screen and pushes it. The push switch hands its
 * blocking request to a worker, holds the table meanwhile, and then shows what the session reports
 * rather than what the user tapped.
 */
#include "Classes/Screens/Live/SlideViewMenuController.h"

#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Classes/Bridge/ServerManager.h"
#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/Thread.h"
#include "Classes/Platform/ThreadReaper.h"
#include "Classes/Screens/Live/ControlImages.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/HoldOverlay.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Switch.h"

namespace sb {

namespace {

// Server types whose recorders take no push registration here: the
// multi-site servers.
constexpr int32_t kNoPushTypes[] = {3, 5};
// The push switch and the received events use the site's first channel.
constexpr int32_t kFirstChannel = 0;

}  // namespace

SlideViewMenuController::SlideViewMenuController(TableView::Style style, LiveViewMenuParent *parentView,
                                                 DeviceKind kind, QWidget *parent)
    : Screen(parent), parentView_(parentView), kind_(kind), table_(new TableView(style, this)) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(table_);
  table_->setDataSource(this);
  table_->setDelegate(this);
}

// The members, alive_ among them, are destroyed after this body, which makes an answer posted
// later return early. The worker has its own share of the session.
SlideViewMenuController::~SlideViewMenuController() {
  // A change still talking to the recorder runs out off the main thread;
  // its answer finds no menu.
  ThreadReaper::reap(std::move(worker_));
}

// The session has to be set before the view loads, because the input and output lists are read
// only here. A menu channel of 3 asks for that camera's devices; -1, also used without a parent,
// asks for the whole list.
void SlideViewMenuController::viewDidLoad() {
  if (serverMgr_) {
    const int32_t channel = parentView_ ? parentView_->menuChannel() : -1;
    const QStringList inputs =
        channel >= 0 ? serverMgr_->getDIDeviceNameByChIndex(channel) : serverMgr_->getDIDeviceNameList();
    const QStringList outputs =
        channel >= 0 ? serverMgr_->getDODeviceNameByChIndex(channel) : serverMgr_->getDODeviceNameList();
    isShowDIO_ = !inputs.isEmpty() || !outputs.isEmpty();
  }
  table_->reloadData();
}

// May run many times, so the bar button is made only on the first call, while the push switch is
// read again on each one.
void SlideViewMenuController::viewWillAppear() {
  if (kind_ == DeviceKind::Tablet) {
    if (!closeItem_) {
      closeItem_ = new BarButtonItem(QStringLiteral("Close"));
      closeItem_->setAccessibleName(QStringLiteral("menu_close"));
      connect(closeItem_, &BarButtonItem::triggered, this, &SlideViewMenuController::dismissPopover);
      setLeftBarItem(closeItem_);
    }
  } else {
    if (!closeItem_) {
      closeItem_ = new BarButtonItem(ControlImages::icon(ControlImages::controlName(QStringLiteral("Back"), kind_)),
                                     QStringLiteral("Back"));
      closeItem_->setAccessibleName(QStringLiteral("menu_back"));
      connect(closeItem_, &BarButtonItem::triggered, this, &SlideViewMenuController::popview);
      setLeftBarItem(closeItem_);
    }
    if (auto *navigation = navigationController()) {
      navigation->setNavigationBarHidden(false);
      navigation->setToolbarHidden(false);
    }
  }
  pnServerUpdateSwitch();
}

// The first server alone decides: types 3 and 5 have no push section, and neither has a session in
// my-view mode.
bool SlideViewMenuController::hasPushSection() const {
  if (!serverMgr_ || serverMgr_->isMyViewMode) return false;
  const int32_t type = serverMgr_->getServerTypeBySrvIndex(0);
  for (int32_t none : kNoPushTypes)
    if (type == none) return false;
  return true;
}

// The order here sets the section numbers: Push is section 1 when digital devices are shown and
// section 0 when they are not. Callbacks must therefore look the section up instead of using fixed
// numbers.
QList<SlideViewMenuController::Section> SlideViewMenuController::sections() const {
  QList<Section> shown;
  if (isShowDIO_) shown << Section::DigitalIO;
  if (hasPushSection()) shown << Section::Push;
  return shown;
}

int SlideViewMenuController::numberOfSections(TableView *) { return sections().size(); }

int SlideViewMenuController::numberOfRows(TableView *, int section) {
  const QList<Section> shown = sections();
  if (section < 0 || section >= shown.size()) return 0;
  return shown.at(section) == Section::DigitalIO ? 1 : 2;
}

QString SlideViewMenuController::titleForHeader(TableView *, int section) {
  const QList<Section> shown = sections();
  if (section < 0 || section >= shown.size()) return {};
  return shown.at(section) == Section::DigitalIO ? tr("Digital Output/Input Devices") : tr("Push Notification");
}

TableCell *SlideViewMenuController::cellForRow(TableView *, IndexPath path) {
  const QList<Section> shown = sections();
  auto *cell = new TableCell;
  // An unknown section still gets an empty cell, not null.
  if (path.section < 0 || path.section >= shown.size()) return cell;
  if (shown.at(path.section) == Section::DigitalIO) {
    cell->setText(tr("Digital Output/Input"));
    cell->setAccessory(TableCell::Accessory::Disclosure);
  } else if (path.row == 0) {
    cell->setText(QStringLiteral("Recording Server"));
    cell->setAccessory(TableCell::Accessory::Switch);
    cell->setSelectable(false);
    // Remembered so that pnServerUpdateSwitch can correct it later; building the row again
    // replaces it.
    pnServerSwitch_ = cell->accessorySwitch();
    if (pnServerSwitch_) {
      // Setting the switch from code must not emit its change signal, which would be taken for a
      // tap and start a registration.
      const QSignalBlocker quiet(pnServerSwitch_.data());
      pnServerSwitch_->setOn(serverMgr_ && serverMgr_->getPushNotificationEnableByChIndex(kFirstChannel));
    }
  } else {
    cell->setText(tr("Push Notification Event List"));
    cell->setAccessory(TableCell::Accessory::Disclosure);
  }
  return cell;
}

// Row 0 of the push section does nothing here; it is operated through its switch.
void SlideViewMenuController::didSelectRow(TableView *, IndexPath path) {
  const QList<Section> shown = sections();
  if (path.section < 0 || path.section >= shown.size()) return;
  if (shown.at(path.section) == Section::DigitalIO)
    openDigitalOutput();
  else if (path.row == 1)
    openEventList();
}

// The new switch position is ignored on purpose of the flow below: the worker inverts the state
// stored in the session.
void SlideViewMenuController::switchChanged(TableView *, IndexPath path, bool /*on*/) {
  const QList<Section> shown = sections();
  if (path.section >= 0 && path.section < shown.size() && shown.at(path.section) == Section::Push && path.row == 0)
    pnServerSwitchChanged();
}

void SlideViewMenuController::openDigitalOutput() {
  // The stack is checked before the route is called, so no screen is made that nothing would take.
  if (!parentView_ || !navigationController()) return;
  const LiveViewRoutes &routes = parentView_->menuRoutes();
  if (!routes.digitalOutput) return;
  Screen *screen = routes.digitalOutput(serverMgr_, *parentView_);
  if (!screen) return;
  screen->setTitle(tr("Digital Output"));
  navigationController()->push(screen);
}

void SlideViewMenuController::openEventList() {
  if (!parentView_ || !serverMgr_) return;
  const LiveViewRoutes &routes = parentView_->menuRoutes();
  if (!routes.eventList) return;
  // On the tablet the list goes onto the parent's stack, beside the popover.
  NavigationController *navigation = navigationController();
  if (kind_ == DeviceKind::Tablet) {
    Screen *parentScreen = parentView_->menuParentScreen();
    navigation = parentScreen ? parentScreen->navigationController() : nullptr;
  }
  // Checked before the list is made, for the tablet's parent stack as well as the menu's own.
  if (!navigation) return;
  Screen *list = routes.eventList(serverMgr_, *parentView_, serverMgr_->getFilterPushNotificationServerID(),
                                  serverMgr_->getFilterPushNotificationUserName());
  if (list) navigation->push(list);
}

// A finished worker stays in worker_ until the next change replaces it, so a non-null pointer
// alone does not mean a change is running.
bool SlideViewMenuController::isChangingPush() const { return worker_ && !worker_->isFinished(); }

void SlideViewMenuController::pnServerSwitchChanged() {
  if (!serverMgr_ || isChangingPush()) return;
  holdScreen();
  // The worker captures a raw pointer to the menu, and this weak pointer tells whether the menu
  // still exists when the answer arrives.
  std::weak_ptr<int> alive = alive_;
  std::shared_ptr<ServerManager> serverMgr = serverMgr_;
  worker_ = Thread::create([this, alive, serverMgr](Thread &) {
    // Nothing of the menu is touched here but through the main thread.
    // Registering with the recorder blocks until it answers; the flag
    // changes only when it agreed.
    const bool enabled = serverMgr->getPushNotificationEnableByChIndex(kFirstChannel);
    // With push stored as off this asks for on. If the recorder refuses, the stored state stays
    // off and the refresh below moves the switch back.
    serverMgr->setPushNotificationEnableByChIndex(kFirstChannel, !enabled);
    MainThread::post([this, alive] {
      // Tested on the main thread, where the menu is also destroyed, so the menu cannot go away
      // between this test and the two calls after it.
      if (!alive.lock()) return;
      pnServerUpdateSwitch();
      releaseScreen();
    });
  });
  worker_->start();
}

// Does nothing until the push row has been built, since there is no switch before that.
void SlideViewMenuController::pnServerUpdateSwitch() {
  if (!pnServerSwitch_ || !serverMgr_) return;
  const QSignalBlocker quiet(pnServerSwitch_.data());
  pnServerSwitch_->setOn(serverMgr_->getPushNotificationEnableByChIndex(kFirstChannel));
}

void SlideViewMenuController::holdScreen() {
  // Made on first use as a child of the table, so it holds the table and not the bar: the menu can
  // still be closed while a change is running.
  if (!overlayView_) overlayView_ = new HoldOverlay(table_);
  overlayView_->begin();
}

void SlideViewMenuController::releaseScreen() {
  if (overlayView_) overlayView_->end();
}

// The menu does not close itself; the parent that shows the popover does it.
void SlideViewMenuController::dismissPopover() {
  if (parentView_) parentView_->dismissMenuPopover();
}

void SlideViewMenuController::popview() {
  auto *navigation = navigationController();
  // Only the top screen pops, so a second tap on the button cannot take another screen off the
  // stack.
  if (navigation && navigation->topScreen() == this) navigation->pop();
}

}  // namespace sb
