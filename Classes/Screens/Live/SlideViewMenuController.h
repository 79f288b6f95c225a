// The live-view menu: a table of at most two sections, the digital inputs
// and outputs (when the site, or the single camera's channel, has any) and
// the push notifications of the site's recorder (a switch that registers or
// unregisters this device, and the site's received events). A popover on
// the tablet, a pushed screen on the phone.
//
// The switch's change blocks on the recorder, so it runs on a worker thread
// while a hold overlay covers the table; the switch then shows the flag as
// the site stores it, whether the change succeeded or not. The worker ends
// before the menu does.
#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>

#include "Classes/Rules/LivePages.h"
#include "Classes/Screens/Live/LiveViewRoutes.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Screen.h"
#include "Classes/UIKit/Switch.h"
#include "Classes/UIKit/TableView.h"

namespace sb {

class BarButtonItem;
class HoldOverlay;
class ServerManager;
class Switch;
class Thread;

class SlideViewMenuController : public Screen, public TableViewDataSource, public TableViewDelegate {
  Q_OBJECT

 public:
  enum class Section { DigitalIO, Push };

  SlideViewMenuController(TableView::Style style, LiveViewMenuParent *parentView, DeviceKind kind,
                          QWidget *parent = nullptr);
  ~SlideViewMenuController() override;

  void setServerMgr(std::shared_ptr<ServerManager> serverMgr) { serverMgr_ = std::move(serverMgr); }
  std::shared_ptr<ServerManager> serverMgr() const { return serverMgr_; }

  TableView *tableView() const { return table_; }
  // The sections shown, in order.
  QList<Section> sections() const;
  bool isShowDIO() const { return isShowDIO_; }
  // The push switch, or null without a push section.
  Switch *pnServerSwitch() const { return pnServerSwitch_; }
  HoldOverlay *overlay() const { return overlayView_; }
  BarButtonItem *closeButton() const { return closeItem_; }
  // Whether a push change is still running on its worker.
  bool isChangingPush() const;

  // The switch was changed: the opposite of the stored flag is asked for.
  void pnServerSwitchChanged();
  // The switch shows the stored flag.
  void pnServerUpdateSwitch();
  void holdScreen();
  void releaseScreen();
  // The tablet's Close: the parent closes the popover.
  void dismissPopover();
  // The phone's back button.
  void popview();

  // Table answers.
  int numberOfSections(TableView *) override;
  int numberOfRows(TableView *, int section) override;
  TableCell *cellForRow(TableView *table, IndexPath path) override;
  QString titleForHeader(TableView *, int section) override;
  void didSelectRow(TableView *, IndexPath path) override;
  void switchChanged(TableView *, IndexPath path, bool on) override;

 protected:
  void viewDidLoad() override;
  void viewWillAppear() override;

 private:
  bool hasPushSection() const;
  void openDigitalOutput();
  void openEventList();

  LiveViewMenuParent *parentView_;
  DeviceKind kind_;
  std::shared_ptr<ServerManager> serverMgr_;
  TableView *table_;
  QPointer<Switch> pnServerSwitch_;
  HoldOverlay *overlayView_ = nullptr;
  BarButtonItem *closeItem_ = nullptr;
  bool isShowDIO_ = false;
  std::shared_ptr<Thread> worker_;
  // Calls posted by the worker check it on the main thread.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace sb
