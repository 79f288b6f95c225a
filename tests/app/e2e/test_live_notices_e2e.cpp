// The live view's notices and routes end to end: the client with its real
// session bridge over the loopback fake recorder (two cameras). A talk
// taken by another user at the recorder reaches the single camera as its
// warning; "Go Live" from an event's playback opens the live view on the
// event's camera, also when the recorder holds no recording of it; and the
// way back from the single camera's event list
// asks for the camera's stream again, so that its video moves on. Over a
// multi-site server (the fronted fake management server, its recording
// servers streamed by a streaming peer), a recording server the management
// server reports lost is named over the grid, which plays on.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Bridge/ServerManager.h"
#include "Classes/Records/Eventinfo.h"
#include "Classes/Screens/Camera/SingleCamViewController.h"
#include "Classes/Screens/Events/EventViewController.h"
#include "Classes/Screens/Events/LiveViewEventListViewController.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Live/SinglePageViewController_Base.h"
#include "Classes/Screens/Live/SlideViewMenuController.h"
#include "Classes/Screens/Events/LiveViewEventViewController.h"
#include "Classes/Store/EventStore.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/TableView.h"
#include "tests/events/rules/EventFixtures.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/NavigationController.h"
#include "engine/devices/servers/IServerAgent.h"
#include "peers/FakeRecorder.h"
#include "peers/FakeRecorderMedia.h"
#include "tests/bridge/ControlHelperOwner.h"
#include "tests/uikit/support/WidgetTestApp.h"
#include "MultiSiteRig.h"
#include "ShellRun.h"

namespace {

using sb::SingleCamViewController;

const int kLiveWaitMs = 60000;
// The second camera's stream as the single camera asks for it (the grid
// asks for its "Minimum" profile).
const char kFullStream[] = "2_Low";
const char kHallServerID[] = "REC-0001";

// A started client whose one stored site is the fake recorder, with live
// video on both cameras.
struct LiveRig {
  explicit LiveRig(const Peers::FakeRecorder::Config &config = sb::test::twoCameraRecorder("Kel Vandor"))
      : recorder(config) {
    RegisterServerAgentMetaTypes();
    const Peers::FakeRecorder::LiveChannel channel = Peers::TestSourceLiveChannel(40, true);
    EXPECT_FALSE(channel.frames.empty()) << "ffmpeg made no media";
    recorder.setLiveChannel(1, channel);
    recorder.setLiveChannel(2, channel);
  }

  ~LiveRig() {
    for (sb::AlertController *alert : sb::AlertController::openAlerts()) alert->dismiss();
    app.reset();
    sb::ControlHelper::finishSessionThreads();
  }

  void start() {
    ASSERT_TRUE(recorder.start());
    auto site = sb::test::siteOf(recorder, 0);
    site->serverName = QStringLiteral("Hall");
    site->serverID = QString::fromLatin1(kHallServerID);
    site->serverPlaybackPort = site->serverPort;
    ASSERT_NO_FATAL_FAILURE(sb::test::storeSites(data, {site}));
    sb::LiveViewAppDelegate::Options options;
    options.dataFolder = data;
    // The real bridge with the shell's services; an event's playback of a
    // recorder that holds no recording gives up within seconds.
    options.makeSession = [this] {
      sb::BridgeServices services = app->bridgeServices();
      services.settings.eventPlaybackPause = 100000;
      services.settings.playbackRetryPause = 100000;
      services.settings.playbackConnectTimeout = 3000000;
      return sb::ServerManager::create(services);
    };
    sb::test::launchShell(options, app);
  }

  sb::NavigationController &nav() { return *app->navigationController(); }
  template <class T>
  T *top() {
    return qobject_cast<T *>(nav().topScreen());
  }

  // The site's grid, then the single camera of `channel` opened by taps on
  // its tile until the bridge streams it, showing live video.
  SingleCamViewController *openSingleCamera(int32_t channel) {
    app->favoriteSiteController()->openServerViewAtIndexPath(0);
    if (!sb::test::pumpUntil([&] { return top<sb::LiveViewController>() != nullptr; }, kLiveWaitMs)) {
      ADD_FAILURE() << "the site's grid did not open";
      return nullptr;
    }
    sb::LiveViewController *live = top<sb::LiveViewController>();
    if (!sb::test::pumpUntil(
            [&] {
              if (top<SingleCamViewController>()) return true;
              if (sb::SinglePageViewController_Base *page = live->pageAt(live->currentPage()))
                page->openSingleViewAtPosition(channel % live->getPreviewNum());
              sb::test::pumpEvents(20);
              return false;
            },
            kLiveWaitMs)) {
      ADD_FAILURE() << "no single camera opened";
      return nullptr;
    }
    SingleCamViewController *camera = top<SingleCamViewController>();
    if (!showsLiveVideo(camera)) {
      ADD_FAILURE() << "the single camera shows no video";
      return nullptr;
    }
    return camera;
  }

  // Frames of the camera reach the screen: it is in digital PTZ mode and a
  // stored frame arrives anew after the store has been emptied.
  bool showsLiveVideo(SingleCamViewController *camera) {
    if (!camera) return false;
    if (!sb::test::pumpUntil([&] { return camera->eViewModeType() == SingleCamViewController::kDigitalPtz; },
                             kLiveWaitMs))
      return false;
    sb::LiveViewController *pager = camera->parentPage() ? camera->parentPage()->slideView() : nullptr;
    if (!pager) return false;
    const int32_t channel = camera->getCurrentChIndex();
    pager->resetImageOfCamIndex(channel);
    return sb::test::pumpUntil([&] { return pager->isImageUpdateOfCamIndex(channel); }, kLiveWaitMs);
  }

  static QStringList messages() {
    QStringList texts;
    for (sb::AlertController *alert : sb::AlertController::openAlerts()) texts << alert->message();
    return texts;
  }

  QTemporaryDir folder;
  QString data = folder.filePath(QStringLiteral("data"));
  Peers::FakeRecorder recorder;
  std::unique_ptr<sb::LiveViewAppDelegate> app;
};

TEST(LiveNoticesEndToEnd, TalkTakenAtTheRecorderWarnsOnTheSingleCamera) {
  LiveRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.start());
  SingleCamViewController *camera = rig.openSingleCamera(1);
  ASSERT_NE(camera, nullptr);
  ASSERT_TRUE(rig.recorder.waitForTextSession(kLiveWaitMs));
  rig.recorder.pushMessage("TALKBYSOMEONE", "bob");
  ASSERT_TRUE(sb::test::pumpUntil([&] { return !LiveRig::messages().isEmpty(); }, kLiveWaitMs));
  EXPECT_EQ(LiveRig::messages(), QStringList{"The talk connection has been occupied."});
  EXPECT_EQ(rig.top<SingleCamViewController>(), camera);
  sb::test::saveScreenshot(rig.app->window(), QStringLiteral("live_notices_talk_reserved"));
}

TEST(LiveNoticesEndToEnd, GoLiveFromAnEventsPlaybackOpensTheEventsCamera) {
  LiveRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.start());
  auto event = std::make_shared<sb::Eventinfo>();
  event->eventType = QStringLiteral("CameraEvent1");
  event->serverID = QString::fromLatin1(kHallServerID);
  event->username = QStringLiteral("admin");
  event->cameraID = QStringLiteral("2");  // the recorder's second camera, channel 1
  event->eventDate = QDateTime::currentDateTime().addSecs(-60);
  event->eventMsg = QStringLiteral("Motion");
  rig.app->showEventView(event);
  ASSERT_TRUE(sb::test::pumpUntil([&] { return rig.top<sb::EventViewController>() != nullptr; }, kLiveWaitMs));
  sb::EventViewController *eventView = rig.top<sb::EventViewController>();
  // The event's login names its channel; the recording may be missing (an
  // alert says so), the way to live view is open either way.
  ASSERT_TRUE(sb::test::pumpUntil(
      [&] { return eventView->liveViewButton() && eventView->liveViewButton()->isEnabled(); }, kLiveWaitMs));
  for (sb::AlertController *alert : sb::AlertController::openAlerts()) alert->dismissWithIndex(0);
  eventView->pressLiveViewButton();
  sb::AlertController *leave = nullptr;
  ASSERT_TRUE(sb::test::pumpUntil(
      [&] {
        for (sb::AlertController *alert : sb::AlertController::openAlerts())
          if (alert->message() == "You are going to leave push notification mode.") leave = alert;
        return leave != nullptr;
      },
      kLiveWaitMs));
  ASSERT_TRUE(leave->dismissWithIndex(1));

  ASSERT_TRUE(sb::test::pumpUntil([&] { return rig.top<SingleCamViewController>() != nullptr; }, kLiveWaitMs))
      << "the live view did not open the event's camera";
  SingleCamViewController *camera = rig.top<SingleCamViewController>();
  EXPECT_EQ(camera->getCurrentChIndex(), 1);
  ASSERT_EQ(rig.nav().viewControllers().size(), 3);
  EXPECT_NE(qobject_cast<sb::LiveViewController *>(rig.nav().viewControllers().at(1)), nullptr);
  EXPECT_TRUE(rig.showsLiveVideo(camera)) << "no video of the event's camera";
  EXPECT_TRUE(rig.recorder.waitForLiveStreams(2, 1, kLiveWaitMs));
  sb::test::saveScreenshot(rig.app->window(), QStringLiteral("live_notices_go_live"));
}

// The grid's own road: Menu, "Push Notification Event List", an event's
// playback, "Go Live". Only the event's camera stays wanted, in its full
// profile: no grid stream is left decoding under the single camera.
TEST(LiveNoticesEndToEnd, GoLiveFromTheGridsEventListServesOnlyTheEventsCameraInFull) {
  LiveRig rig(sb::test::twoProfileCameras());
  // Both cameras recorded 08:00-09:00 on 2026-03-10: the event's playback
  // plays, and "Go Live" is offered while it does.
  ASSERT_TRUE(Peers::RecordTestSource(rig.recorder)) << "ffmpeg made no media";
  ASSERT_NO_FATAL_FAILURE(rig.start());
  rig.app->favoriteSiteController()->openServerViewAtIndexPath(0);
  ASSERT_TRUE(sb::test::pumpUntil([&] { return rig.top<sb::LiveViewController>() != nullptr; }, kLiveWaitMs));
  sb::LiveViewController *live = rig.top<sb::LiveViewController>();
  // The grid: both cameras, in their grid profile.
  ASSERT_TRUE(rig.recorder.waitForLiveStreamNamesRunning({"1_Minimum", "2_Minimum"}, kLiveWaitMs))
      << testing::PrintToString(rig.recorder.liveStreamNamesRunning());
  // An earlier event of the second camera, under the server ID and user the
  // grid's event list goes by.
  rig.app->eventStore().addEventList(eventtest::event(live->serverMgr()->getFilterPushNotificationServerID(),
                                                      QStringLiteral("2"),
                                                      live->serverMgr()->getFilterPushNotificationUserName(),
                                                      QDateTime(QDate(2026, 3, 10), QTime(8, 0, 3), Qt::LocalTime)));

  live->menuButton()->trigger();
  ASSERT_TRUE(sb::test::pumpUntil([&] { return live->menu() != nullptr; }));
  sb::SlideViewMenuController *menu = live->menu();
  const int pushSection = menu->sections().indexOf(sb::SlideViewMenuController::Section::Push);
  ASSERT_GE(pushSection, 0);
  menu->didSelectRow(menu->tableView(), sb::IndexPath{pushSection, 1});  // "Push Notification Event List"
  sb::test::pumpEvents();
  auto *list = rig.top<sb::LiveViewEventListViewController>();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->tableView()->numberOfRows(0), 1);
  list->tableView()->selectRow(sb::IndexPath{0, 0});
  auto *playback = rig.top<sb::LiveViewEventViewController>();
  ASSERT_NE(playback, nullptr);
  ASSERT_TRUE(sb::test::pumpUntil([&] { return playback->liveViewButton() && playback->liveViewButton()->isEnabled(); },
                                  kLiveWaitMs))
      << "the event's recording did not play";
  playback->liveViewButton()->trigger();
  sb::AlertController *leave = nullptr;
  ASSERT_TRUE(sb::test::pumpUntil(
      [&] {
        for (sb::AlertController *alert : sb::AlertController::openAlerts())
          if (alert->message() == "You are going to leave push notification mode.") leave = alert;
        return leave != nullptr;
      },
      kLiveWaitMs));
  ASSERT_TRUE(leave->dismissWithIndex(1));

  ASSERT_TRUE(sb::test::pumpUntil([&] { return rig.top<SingleCamViewController>() != nullptr; }, kLiveWaitMs))
      << "Go Live opened no single camera";
  SingleCamViewController *camera = rig.top<SingleCamViewController>();
  EXPECT_EQ(camera->getCurrentChIndex(), 1);
  ASSERT_EQ(rig.nav().viewControllers().size(), 3);
  EXPECT_EQ(rig.nav().viewControllers().at(1), live);
  EXPECT_TRUE(rig.recorder.waitForLiveStreamNamesRunning({kFullStream}, kLiveWaitMs))
      << testing::PrintToString(rig.recorder.liveStreamNamesRunning());
  EXPECT_TRUE(rig.showsLiveVideo(camera)) << "no video of the event's camera";
  // And it stays so once the video flows: nothing queued asks for the grid.
  EXPECT_EQ(rig.recorder.liveStreamNamesRunning(), std::vector<std::string>{kFullStream});
  sb::test::saveScreenshot(rig.app->window(), QStringLiteral("live_notices_go_live_from_grid_events"));
}

// The grid's own event list with an event whose recording the recorder
// does not hold: the playback ends in its alert, and "Go Live" still leads
// out, to the event's camera, or (for a camera the site no longer has) back
// to the grid, whose video moves on.
TEST(LiveNoticesEndToEnd, GoLiveFromTheGridsEventListWithoutARecording) {
  const struct {
    const char *name;
    const char *cameraID;
  } cases[] = {{"the event's camera", "2"}, {"a camera the site no longer has", "7"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    LiveRig rig(sb::test::twoProfileCameras());  // no recording on the recorder
    ASSERT_NO_FATAL_FAILURE(rig.start());
    rig.app->favoriteSiteController()->openServerViewAtIndexPath(0);
    ASSERT_TRUE(sb::test::pumpUntil([&] { return rig.top<sb::LiveViewController>() != nullptr; }, kLiveWaitMs));
    sb::LiveViewController *live = rig.top<sb::LiveViewController>();
    ASSERT_TRUE(rig.recorder.waitForLiveStreamNamesRunning({"1_Minimum", "2_Minimum"}, kLiveWaitMs));
    rig.app->eventStore().addEventList(eventtest::event(live->serverMgr()->getFilterPushNotificationServerID(),
                                                        QString::fromLatin1(c.cameraID),
                                                        live->serverMgr()->getFilterPushNotificationUserName(),
                                                        QDateTime(QDate(2026, 3, 10), QTime(8, 0, 3), Qt::LocalTime)));
    live->menuButton()->trigger();
    ASSERT_TRUE(sb::test::pumpUntil([&] { return live->menu() != nullptr; }));
    sb::SlideViewMenuController *menu = live->menu();
    const int pushSection = menu->sections().indexOf(sb::SlideViewMenuController::Section::Push);
    ASSERT_GE(pushSection, 0);
    menu->didSelectRow(menu->tableView(), sb::IndexPath{pushSection, 1});  // "Push Notification Event List"
    sb::test::pumpEvents();
    auto *list = rig.top<sb::LiveViewEventListViewController>();
    ASSERT_NE(list, nullptr);
    list->tableView()->selectRow(sb::IndexPath{0, 0});
    auto *playback = rig.top<sb::LiveViewEventViewController>();
    ASSERT_NE(playback, nullptr);
    // The list let go of the grid's streams: the way back must ask for them
    // again.
    ASSERT_TRUE(sb::test::pumpUntil([&] { return rig.recorder.liveStreamsRunning() == 0; }, kLiveWaitMs))
        << testing::PrintToString(rig.recorder.liveStreamNamesRunning());

    // The playback's own end: its alert, answered.
    sb::AlertController *ended = nullptr;
    ASSERT_TRUE(sb::test::pumpUntil(
        [&] {
          for (sb::AlertController *alert : sb::AlertController::openAlerts())
            if (alert->message() == "No Data" ||
                alert->message() == "Please check the playback service is on and you have the permission")
              ended = alert;
          return ended != nullptr;
        },
        kLiveWaitMs))
        << testing::PrintToString(LiveRig::messages());
    ASSERT_TRUE(ended->dismissWithIndex(0));
    sb::test::pumpEvents();
    ASSERT_EQ(rig.top<sb::LiveViewEventViewController>(), playback);
    ASSERT_TRUE(playback->liveViewButton() && playback->liveViewButton()->isEnabled()) << "Back is the only way out";

    playback->liveViewButton()->trigger();
    sb::AlertController *leave = nullptr;
    ASSERT_TRUE(sb::test::pumpUntil(
        [&] {
          for (sb::AlertController *alert : sb::AlertController::openAlerts())
            if (alert->message() == "You are going to leave push notification mode.") leave = alert;
          return leave != nullptr;
        },
        kLiveWaitMs));
    ASSERT_TRUE(leave->dismissWithIndex(1));
    if (QByteArray(c.cameraID) == "2") {
      ASSERT_TRUE(sb::test::pumpUntil([&] { return rig.top<SingleCamViewController>() != nullptr; }, kLiveWaitMs))
          << "Go Live opened no single camera";
      SingleCamViewController *camera = rig.top<SingleCamViewController>();
      EXPECT_EQ(camera->getCurrentChIndex(), 1);
      EXPECT_TRUE(rig.showsLiveVideo(camera)) << "no video of the event's camera";
    } else {
      ASSERT_TRUE(sb::test::pumpUntil([&] { return rig.top<sb::LiveViewController>() == live; }, kLiveWaitMs))
          << "Go Live did not return to the grid";
      // The grid asks for its streams from the main loop, which must run
      // meanwhile.
      const std::vector<std::string> grid{"1_Minimum", "2_Minimum"};
      EXPECT_TRUE(sb::test::pumpUntil([&] { return rig.recorder.liveStreamNamesRunning() == grid; }, kLiveWaitMs))
          << testing::PrintToString(rig.recorder.liveStreamNamesRunning());
      live->resetImageOfCamIndex(0);
      EXPECT_TRUE(sb::test::pumpUntil([&] { return live->isImageUpdateOfCamIndex(0); }, kLiveWaitMs))
          << "the grid's video stays frozen";
    }
  }
}

TEST(LiveNoticesEndToEnd, BackFromTheSingleCamerasEventListTheVideoMovesOn) {
  LiveRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.start());
  SingleCamViewController *camera = rig.openSingleCamera(1);
  ASSERT_NE(camera, nullptr);
  const sb::LiveViewRoutes &routes = camera->menuRoutes();
  ASSERT_TRUE(routes.eventList);
  sb::Screen *events = routes.eventList(rig.top<SingleCamViewController>()->parentPage()->slideView()->serverMgr(),
                                        *camera, QString::fromLatin1(kHallServerID), QStringLiteral("admin"));
  ASSERT_NE(events, nullptr);
  rig.nav().push(events);
  sb::test::pumpEvents();
  // Playing an event lets go of every live stream, as the list does when a
  // row is chosen.
  camera->parentPage()->slideView()->serverMgr()->disconnectAllCam();
  ASSERT_TRUE(rig.recorder.waitForLiveStreamsRunning(0, kLiveWaitMs));
  const int started = rig.recorder.liveStreamsStarted(2);

  auto *list = qobject_cast<sb::LiveViewEventListViewController *>(events);
  ASSERT_NE(list, nullptr);
  list->backToEventView();
  ASSERT_TRUE(sb::test::pumpUntil([&] { return rig.top<SingleCamViewController>() == camera; }, kLiveWaitMs));
  EXPECT_TRUE(rig.recorder.waitForLiveStreams(2, started + 1, kLiveWaitMs)) << "the camera's stream was not asked for";
  EXPECT_TRUE(rig.showsLiveVideo(camera)) << "the camera stays frozen";
}

TEST(LiveNoticesEndToEnd, ALostRecordingServerIsNamedOverTheGridWhichPlaysOn) {
  MultiSiteRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.start());
  sb::LiveViewController *live = rig.openGrid(FakeSite::Both::kRecorder1);
  ASSERT_NE(live, nullptr);
  // The server named is the one reported, shown or not.
  const struct {
    uint64_t server;
    const char *message;
  } cases[] = {
      {FakeSite::Both::kRecorder2, "Recording server Recorder South is disconnected"},
      {FakeSite::Both::kRecorder1, "Recording server Recorder North is disconnected"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    ASSERT_TRUE(rig.reportLostUntilAlert(c.server)) << "no alert";
    EXPECT_EQ(LiveRig::messages(), QStringList{QString::fromLatin1(c.message)});
    EXPECT_EQ(rig.nav().topScreen(), live);
    sb::test::saveScreenshot(rig.app->window(), QStringLiteral("live_notices_recording_server_lost_%1").arg(c.server));
    for (sb::AlertController *alert : sb::AlertController::openAlerts()) alert->dismissWithIndex(0);
    ASSERT_TRUE(sb::test::pumpUntil([] { return sb::AlertController::openAlerts().isEmpty(); }));
  }
  // Nothing was logged out: the grid's video moves on.
  EXPECT_FALSE(live->serverMgr()->isServerLogouting());
  live->resetImageOfCamIndex(0);
  EXPECT_TRUE(sb::test::pumpUntil([&] { return live->isImageUpdateOfCamIndex(0); }, kLiveWaitMs));
  EXPECT_EQ(rig.nav().topScreen(), live);
}

}  // namespace
