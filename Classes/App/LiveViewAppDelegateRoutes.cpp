// Where the screens meet: the site list and the live view open screens that
// other screen libraries make, and the shell, which knows them all, hands
// each its ways out.
#include <QPointer>

#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Account/AccountService.h"
#include "Classes/Audio/SoundService.h"
#include "Classes/Screens/Account/UserLoginController.h"
#include "Classes/Screens/Camera/MyCameraListController.h"
#include "Classes/Screens/Camera/SingleCamViewController.h"
#include "Classes/Screens/Events/EventScreenFactories.h"
#include "Classes/Screens/Events/LiveViewEventListViewController.h"
#include "Classes/Screens/Events/LiveViewEventViewController.h"
#include "Classes/Screens/IO/DOTableViewController.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Live/MySingleCamViewControllerDelegate.h"
#include "Classes/Screens/MyView/MyViewInfoController.h"
#include "Classes/Screens/MyView/MyViewModifyController.h"
#include "Classes/Screens/Sites/HelpViewController.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/Store/EventStore.h"

namespace sb {

namespace {

// The event tone as the push handling asks for it.
class EventTone : public NotificationSound {
 public:
  explicit EventTone(UserDefaults *defaults) : tone_(SoundService::Options{{}, {}, defaults}) {}
  bool soundsAllowed() const override { return tone_.soundsAllowed(); }
  void play() override { tone_.playEventSound(); }

 private:
  SoundService tone_;
};

// The camera list's choice goes back to the pager it was opened from; the
// relay lives as long as the list.
class PagerCameraSwitch : public QObject, public MyCameraListControllerDelegate {
 public:
  PagerCameraSwitch(LiveViewController &pager, QObject *list) : QObject(list), pager_(&pager) {}
  void switchToCameraIndex(int32_t channel) override {
    if (pager_) pager_->switchToCameraIndex(channel);
  }

 private:
  QPointer<LiveViewController> pager_;
};

// The way back from the live view's event list and its event playback to
// the screen that opened the list: the pager turns to the channel's page and
// opens the single camera on it; the single camera makes it its camera.
class LiveEventReturn : public QObject,
                        public LiveViewEventListContorlDelegate,
                        public LiveViewEventViewContorlDelegate {
 public:
  LiveEventReturn(Screen *opener, QObject *list) : QObject(list), opener_(opener) {}

  void lvctrlFromEventListToLiveView() override {
    if (auto *camera = qobject_cast<SingleCamViewController *>(opener_))
      camera->lvctrlFromEventListToLiveView();
    else if (auto *pager = qobject_cast<LiveViewController *>(opener_))
      pager->reconnectCurrentPage();
  }

  void lvctrlFromEventViewToLiveView(int32_t channel) override {
    QPointer<Screen> opener = opener_;
    NavigationController *navigation = opener ? opener->navigationController() : nullptr;
    if (!navigation) return;
    if (channel < 0) {
      // An event of no camera of the session: back to the live view as the
      // list left it, whose streams the list let go of.
      lvctrlFromEventListToLiveView();
      navigation->popTo(opener);
      return;
    }
    if (auto *camera = qobject_cast<SingleCamViewController *>(opener)) {
      camera->lvctrlFromEventViewToLiveView(channel);
      return;
    }
    // The pager's appearance opens the single camera on the channel's page:
    // every grid stream is released there and the camera's full stream asked
    // for, so nothing of the grid stays wanted under the single camera.
    if (auto *pager = qobject_cast<LiveViewController *>(opener)) pager->changePagebyCameraIndexbyEvent(channel);
    navigation->popTo(opener);
  }

 private:
  QPointer<Screen> opener_;
};

}  // namespace

void LiveViewAppDelegate::wireSiteList(SiteListController &list) {
  if (options_.playEventTone && !options_.sound) options_.sound = std::make_shared<EventTone>(defaults_.get());
  QPointer<SiteListController> site(&list);
  if (!options_.openEventView) {
    options_.openEventView = [site](const std::shared_ptr<Eventinfo> &event) {
      if (site) site->openEventView(event);
    };
  }
  if (!options_.openServerView) {
    options_.openServerView = [site](const std::shared_ptr<ServerInfo> &imported) {
      if (site) site->openServerView(imported);
    };
  }
  SiteListController::Routes routes;
  routes.myViewEditor = [this, site](std::shared_ptr<MyViewInfo> view, bool adding) -> Screen * {
    auto *editor = new MyViewInfoController(services_);
    editor->setFavoriteSite(site);
    editor->setMyviewInfo(view ? std::move(view) : std::make_shared<MyViewInfo>());
    editor->setIsAdding(adding);
    return editor;
  };
  routes.help = []() -> Screen * { return new HelpViewController; };
  // The account's login form, its profile synchronisation and the silent
  // login at start, against the account service the settings name.
  auto account = std::make_shared<const AccountService>(AccountService::Settings::load(*defaults_));
  list.setRoutes(UserLoginController::routesFor(&list, account, std::move(routes)));
  list.setAccountLogin(UserLoginController::silentLogin(account));
  list.setAbout({QStringLiteral("Sentrova"), options_.version, options_.version});
  list.setEventScreenFactory(makeSiteListEventScreenFactory(list, *events_));
}

LiveViewRoutes LiveViewAppDelegate::liveRoutes() {
  LiveViewRoutes routes;
  routes.cameraList = [](LiveViewController &pager) -> Screen * {
    auto *list = new MyCameraListController;
    list->setServerMgr(pager.serverMgr());
    list->setSwitchControlDelegate(new PagerCameraSwitch(pager, list));
    return list;
  };
  routes.singleCameraOfFirstChannel = [](LiveViewController &pager) {
    SingleCamViewController::doChangeLayout_1X1(pager);
  };
  routes.myViewEditor = [this](LiveViewController &pager) -> Screen * {
    auto *editor = new MyViewModifyController(pager.serverMgr().get(), services_);
    editor->setFavoriteSite(favoriteSiteController_);
    editor->setTitle(pager.title());
    return editor;
  };
  routes.digitalOutput = [](std::shared_ptr<ServerManager> serverMgr, LiveViewMenuParent &parent) -> Screen * {
    auto *outputs = new DOTableViewController;
    outputs->setServerMgr(std::move(serverMgr));
    CurrentChannel channel;
    if (parent.menuChannel() >= 0) {
      // The single camera's current channel, while that screen lasts.
      QPointer<Screen> screen(parent.menuParentScreen());
      LiveViewMenuParent *camera = &parent;
      channel = [screen, camera] { return screen ? camera->menuChannel() : -1; };
    }
    outputs->setParent(parent.menuParentScreen(), std::move(channel));
    return outputs;
  };
  routes.eventList = [this](std::shared_ptr<ServerManager> serverMgr, LiveViewMenuParent &parent,
                            const QString &serverID, const QString &userName) -> Screen * {
    auto *events = new LiveViewEventListViewController(*events_, serverID, userName);
    events->setServerMgr(serverMgr.get());
    events->setLiveViewDelegate(new LiveEventReturn(parent.menuParentScreen(), events));
    events->setEventScreenFactory(makeLiveViewEventScreenFactory(serverMgr));
    return events;
  };
  return routes;
}

void LiveViewAppDelegate::removeEventListByServerInfo(const ServerInfo &site) {
  events_->removeEventListByServerInfo(site);
}

void LiveViewAppDelegate::saveEventList() { events_->saveEventList(); }

}  // namespace sb
