// The event playback screens as real widgets against the scripted manager:
// the ±10 s window asked of the player, the first picture ending the wait,
// the time-out warning (periods scaled), each playback error's alert and the
// buttons its "OK" leaves, one alert per playback, the reopen at the
// window's end, "Go Live" and the back button, the twin opened from live
// view, and that no thread of a screen outlives it. A screenshot of a
// playing event is probed by pixel.
#include <gtest/gtest.h>

#include <QOpenGLContext>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Classes/Platform/AppEvents.h"
#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/ThreadReaper.h"
#include "Classes/Platform/TimerService.h"
#include "Classes/Screens/Events/EventViewController.h"
#include "Classes/Screens/Events/LiveViewEventViewController.h"
#include "Classes/Screens/Views/MyGLView.h"
#include "Classes/Screens/Views/PinchSlideImageView.h"
#include "Classes/UIKit/HoldOverlay.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"
#include "tests/bridge/support/StalledPeer.h"
#include "tests/events/widgets/FakeEventPlaybackManager.h"
#include "tests/support/ThreadCount.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace {

using sb::AlertController;
using sb::EventViewController;
using sbtest::FakeEventPlaybackManager;

// The event of every test: camera 2 (channel 1) at 12:00:05.
std::shared_ptr<sb::Eventinfo> cameraTwoEvent(const QString &camera = QStringLiteral("2")) {
  auto event = std::make_shared<sb::Eventinfo>();
  event->serverID = QStringLiteral("SRV-1");
  event->cameraID = camera;
  event->username = QStringLiteral("admin");
  event->eventDate = QDateTime(QDate(2026, 12, 15), QTime(12, 0, 5));
  return event;
}

rosdk::ST_Rp_DataTime recordAt(int hour, int minute, int second) {
  rosdk::ST_Rp_DataTime t{};
  t.year = 2026;
  t.month = 12;
  t.day = 15;
  t.hour = uint16_t(hour);
  t.minute = uint16_t(minute);
  t.second = uint16_t(second);
  return t;
}

AlertController *openAlert() {
  const auto alerts = AlertController::openAlerts();
  return alerts.isEmpty() ? nullptr : alerts.last();
}

// On a loaded machine the (scaled) time-out warning may open beside a
// playback's own alert: the open alerts other than it.
QList<AlertController *> alertsBesideTheWarning() {
  QList<AlertController *> others;
  for (AlertController *alert : AlertController::openAlerts())
    if (alert->message() != QStringLiteral("Mobile App is retrieving the recorded video.")) others.append(alert);
  return others;
}

// Waits for the open alert that says `message`; null if none opened.
AlertController *waitForAlert(const QString &message) {
  AlertController *found = nullptr;
  sb::test::pumpUntil([&] {
    for (AlertController *alert : AlertController::openAlerts())
      if (alert->message() == message) found = alert;
    return found != nullptr;
  });
  return found;
}

// A window with a navigation stack, a scripted one-server session, and the
// ways out of the screen recorded.
struct PlaybackRig {
  std::shared_ptr<FakeEventPlaybackManager> manager =
      std::make_shared<FakeEventPlaybackManager>(std::vector<int32_t>{0});
  QWidget window;
  sb::NavigationController *nav = new sb::NavigationController(new sb::Screen);
  std::vector<int32_t> wentLive;
  int poppedToRoot = 0;
  std::vector<QString> reopened;
  EventViewController *last = nullptr;

  PlaybackRig() {
    sb::MainThread::attach();
    sb::TimerService::setScale(0.01);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(nav);
    window.resize(640, 560);
    sb::test::showAndWait(&window);
  }
  ~PlaybackRig() {
    for (AlertController *alert : AlertController::openAlerts()) alert->dismiss();
    sb::TimerService::setScale(1.0);
  }

  EventViewController *open(std::shared_ptr<sb::Eventinfo> event = cameraTwoEvent()) {
    EventViewController::Routes routes;
    routes.openLiveView = [this](int32_t channel) { wentLive.push_back(channel); };
    routes.popToRootView = [this] { ++poppedToRoot; };
    routes.openEventView = [this](const sb::Eventinfo &e) { reopened.push_back(e.cameraID); };
    routes.unreadEventCount = [] { return 3; };
    auto *screen = new EventViewController(manager, std::move(event), routes);
    manager->setEventDelegate(screen);
    nav->push(screen);
    sb::test::pumpEvents();
    last = screen;
    return screen;
  }
  // The login by event answers with three cameras, the event's on channel 1;
  // the start it makes has answered.
  void login(int32_t channel = 1) {
    manager->answerEventLogin(3, channel);
    started(last);
  }
  // Waits until the screen's start (or record-file switch) has answered.
  static void started(EventViewController *screen) {
    sb::test::pumpEvents();
    EXPECT_TRUE(sb::test::pumpUntil([&] { return !screen->isHolding(); }));
  }
  bool playing(EventViewController *screen) {
    manager->sendPlaybackPicture(1, 7);
    return sb::test::pumpUntil([&] { return screen->eEvType() == 1; });
  }
  bool called(const QString &call) { return manager->calls().contains(call); }
};

TEST(EventPlayback, LoginStartsTheTwentySecondWindowAndTheFirstPictureEndsWaiting) {
  PlaybackRig rig;
  EventViewController *screen = rig.open();
  EXPECT_EQ(screen->labelText(), "Event View Mode");
  EXPECT_TRUE(screen->isIndicatorAnimating());
  EXPECT_FALSE(screen->liveViewButton()->isEnabled());
  EXPECT_FALSE(screen->eventListButton()->isEnabled());
  EXPECT_EQ(screen->eventListButton()->text(), "Show Events (3)");

  rig.login();
  EXPECT_EQ(screen->title(), "Camera 1-2");
  EXPECT_TRUE(rig.called("playbackStartFromDateByEvent 1 2026-12-15T11:59:55 2026-12-15T12:00:15"));
  EXPECT_TRUE(screen->liveViewButton()->isEnabled());
  EXPECT_TRUE(screen->isTimeoutPending());
  for (sb::BarButtonItem *item : screen->playbackButtons())
    EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();

  ASSERT_TRUE(rig.playing(screen));
  EXPECT_FALSE(screen->isIndicatorAnimating());
  EXPECT_FALSE(screen->isTimeoutPending());
  const auto buttons = screen->playbackButtons();
  ASSERT_EQ(buttons.size(), 5);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(buttons[i]->isEnabled()) << buttons[i]->text().toStdString();
  EXPECT_FALSE(buttons[4]->isEnabled()) << "a compact recorder keeps one record file";

  // The status thread shows the player's time.
  auto player = rig.manager->player();
  player.time = recordAt(12, 0, 1);
  rig.manager->setPlayer(player);
  EXPECT_TRUE(sb::test::pumpUntil([&] { return screen->labelText() == "2026/12/15 12:00:01"; }));

  // A tap shows the bars the hide timer took away; they stay for the shot.
  screen->myGLViewDelegateSingleTap(screen->videoView());
  screen->stopHideTimer();
  EXPECT_TRUE(screen->playbackToolbar()->isVisible());
  EXPECT_FALSE(rig.nav->isNavigationBarHidden());
  const QImage shot = sb::test::saveScreenshot(&rig.window, "event_playback_playing");
  // The colour bars fill the video view letterboxed: its centre is a bar,
  // not the black of the screen. (Where no GL context can be made, as on the
  // offscreen platform of the thread sanitizer's run, there is no picture.)
  if (screen->videoView()->context() && screen->videoView()->context()->isValid()) {
    const QPoint centre = screen->videoView()->mapTo(&rig.window, screen->videoView()->rect().center());
    EXPECT_FALSE(sb::test::pixelNear(shot, centre, Qt::black, 20)) << sb::test::pixelText(shot, centre);
  }
}

TEST(EventPlayback, PicturesAfterTheConnectionClosedAreDropped) {
  PlaybackRig rig;
  EventViewController *screen = rig.open();
  rig.login();
  auto player = rig.manager->player();
  player.connected = false;
  rig.manager->setPlayer(player);
  rig.manager->sendPlaybackPicture(1, 1);
  sb::test::pumpEvents(100);
  EXPECT_EQ(screen->eEvType(), 0);
  EXPECT_EQ(screen->labelText(), "Event View Mode");
}

TEST(EventPlayback, TimeoutWarnsOnceAndCloseEndsThePlayback) {
  struct Case {
    int button;
    bool ends;
  };
  for (const Case c : {Case{0, true}, Case{1, false}}) {
    SCOPED_TRACE(c.button);
    PlaybackRig rig;
    EventViewController *screen = rig.open();
    rig.login();
    ASSERT_TRUE(sb::test::pumpUntil([] { return openAlert() != nullptr; }));
    AlertController *alert = openAlert();
    EXPECT_EQ(alert->message(), "Mobile App is retrieving the recorded video.");
    ASSERT_EQ(alert->actionCount(), 2);
    EXPECT_EQ(alert->actionTitle(0), "Close");
    EXPECT_EQ(alert->actionTitle(1), "OK");
    alert->dismissWithIndex(c.button);
    sb::test::pumpEvents(50);
    // The stop runs on the screen's worker.
    if (c.ends)
      EXPECT_TRUE(sb::test::pumpUntil([&] { return rig.called("playbackStopByEvent 1"); }));
    else
      EXPECT_FALSE(rig.called("playbackStopByEvent 1"));
    EXPECT_EQ(screen->isIndicatorAnimating(), !c.ends);
    EXPECT_EQ(openAlert(), nullptr) << "the warning comes once per start";
  }
}

TEST(EventPlayback, EachErrorShowsOneAlertAndItsButtons) {
  struct Case {
    const char *name;
    bool startSucceeds;
    bool streaming;
    bool unsupportedFormat;
    QString message;
    bool live;
    bool dualRec;
  };
  const Case cases[] = {
      {"no record", false, true, false, "No Data", true, false},
      {"no playback login", false, false, false, "Please check the playback service is on and you have the permission",
       false, false},
      {"unsupported", true, true, true, "Unable to load recorded video - unsupported video format", true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PlaybackRig rig;
    auto player = rig.manager->player();
    player.startSucceeds = c.startSucceeds;
    player.streaming = c.streaming;
    rig.manager->setPlayer(player);
    EventViewController *screen = rig.open();
    rig.login();
    if (c.unsupportedFormat) rig.manager->reportUnsupportedFormat();
    // Only the alerts other than the time-out warning count.
    const auto errorAlerts = alertsBesideTheWarning;
    ASSERT_TRUE(sb::test::pumpUntil([&] { return !errorAlerts().isEmpty(); }));
    EXPECT_TRUE(screen->isPlaybackError());
    // A later report of the same playback shows no second alert.
    rig.manager->dropPlaybackConnection();
    sb::test::pumpEvents(50);
    ASSERT_EQ(errorAlerts().size(), 1);
    AlertController *alert = errorAlerts().front();
    EXPECT_EQ(alert->message(), c.message);
    EXPECT_TRUE(sb::test::pumpUntil([&] { return rig.called("playbackStopByEvent 1"); }));
    alert->dismissWithIndex(0);
    sb::test::pumpEvents(50);
    EXPECT_FALSE(screen->isIndicatorAnimating());
    EXPECT_TRUE(screen->siteListButton()->isEnabled());
    EXPECT_TRUE(screen->eventListButton()->isEnabled());
    EXPECT_EQ(screen->liveViewButton()->isEnabled(), c.live);
    EXPECT_EQ(screen->dualRecButton()->isEnabled(), c.dualRec);
  }
}

TEST(EventPlayback, AnEventOfAnUnknownCameraHasNoData) {
  PlaybackRig rig;
  EventViewController *screen = rig.open();
  rig.login();
  screen->EventListContorlPlay(*cameraTwoEvent(QStringLiteral("9")));
  // The time-out warning may come first: the error's own alert is looked for.
  AlertController *noData = waitForAlert(QStringLiteral("No Data"));
  ASSERT_NE(noData, nullptr);
  // After the error another event of the same server goes back to the site list.
  noData->dismissWithIndex(0);
  sb::test::pumpEvents();
  screen->EventListContorlPlay(*cameraTwoEvent(QStringLiteral("3")));
  EXPECT_EQ(rig.reopened, std::vector<QString>{QStringLiteral("3")});
}

// Each new event refreshes the lower tool bar; the bar's items, and the
// buttons the stack shows for them, stay as many however often it happens.
TEST(EventPlayback, RefreshingTheLowerToolBarKeepsItsItemsAndButtons) {
  PlaybackRig rig;
  EventViewController *screen = rig.open();
  rig.login();
  ASSERT_TRUE(rig.playing(screen));
  const auto settle = [] {
    sb::test::pumpEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  const auto counts = [&] {
    return std::make_pair(screen->findChildren<sb::BarButtonItem *>().size(),
                          rig.nav->findChildren<QToolButton *>().size());
  };
  screen->refreshSecondToolBar();
  settle();
  const auto before = counts();
  ASSERT_EQ(screen->toolbarItems().size(), 5) << "Show Events, Go Live and the spaces around them";
  for (int i = 0; i < 20; ++i) screen->refreshSecondToolBar();
  settle();
  EXPECT_EQ(counts(), before);
  EXPECT_EQ(screen->toolbarItems().size(), 5);
}

TEST(EventPlayback, LeavingTheWindowReopensTheRecordAtItsStartPaused) {
  PlaybackRig rig;
  EventViewController *screen = rig.open();
  rig.login();
  ASSERT_TRUE(rig.playing(screen));
  screen->pbControlPlay();
  EXPECT_TRUE(rig.called("playbackPlay 1"));
  auto player = rig.manager->player();
  player.time = recordAt(12, 0, 15);  // the window's end
  rig.manager->setPlayer(player);
  EXPECT_TRUE(sb::test::pumpUntil([&] { return rig.called("playbackOpenRecord 1 11:59:55"); }));
  EXPECT_TRUE(sb::test::pumpUntil([&] { return screen->ePlayType() == 0; }));
}

TEST(EventPlayback, GoLiveAsksThenLeavesWithTheSessionLoggedIn) {
  PlaybackRig rig;
  EventViewController *screen = rig.open();
  rig.login();
  ASSERT_TRUE(rig.playing(screen));
  screen->liveViewButton()->trigger();
  AlertController *alert = openAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->message(), "You are going to leave push notification mode.");
  alert->dismissWithIndex(0);  // Close
  EXPECT_TRUE(rig.wentLive.empty());

  screen->liveViewButton()->trigger();
  openAlert()->dismissWithIndex(1);
  sb::test::pumpEvents();
  EXPECT_EQ(rig.wentLive, std::vector<int32_t>{1});
  EXPECT_TRUE(sb::test::pumpUntil([&] { return rig.called("disconnectAllPlaybackConnection"); }));
  EXPECT_FALSE(rig.called("logoutAllServer"));
}

// "Go Live" while the start still waits on the recorder: the live view
// opens at once, and the playback is paused and let go only after the start
// has answered, on the worker.
TEST(EventPlayback, GoLiveWhileTheStartWaitsLetsGoOfThePlaybackAfterIt) {
  PlaybackRig rig;
  EventViewController *screen = rig.open();
  rig.manager->holdStarts();
  rig.manager->answerEventLogin(3, 1);
  ASSERT_TRUE(rig.manager->waitForHeldStart());
  screen->liveViewButton()->trigger();
  AlertController *alert = openAlert();
  ASSERT_NE(alert, nullptr);
  alert->dismissWithIndex(1);
  EXPECT_EQ(rig.wentLive, std::vector<int32_t>{1});
  EXPECT_FALSE(rig.called("playbackPause 1")) << "paused before the start answered";
  rig.manager->releaseStarts();
  ASSERT_TRUE(sb::test::pumpUntil([&] { return rig.called("disconnectAllPlaybackConnection"); }));
  const QStringList calls = rig.manager->calls();
  const int start =
      calls.indexOf(QStringLiteral("playbackStartFromDateByEvent 1 2026-12-15T11:59:55 2026-12-15T12:00:15"));
  ASSERT_GE(start, 0);
  EXPECT_GT(calls.indexOf(QStringLiteral("playbackPause 1")), start) << calls.join(QLatin1Char(',')).toStdString();
  EXPECT_GT(calls.lastIndexOf(QStringLiteral("disconnectAllPlaybackConnection")), start);
  EXPECT_TRUE(rig.manager->callsOffMain().contains(QStringLiteral("playbackPause 1")));
}

TEST(EventPlayback, BackToTheSiteListLogsOut) {
  PlaybackRig rig;
  EventViewController *screen = rig.open();
  rig.login();
  screen->siteListButton()->trigger();
  AlertController *alert = openAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->message(), "Do you want to exit the Event View, and back to MySite page?");
  alert->dismissWithIndex(1);
  sb::test::pumpEvents();
  EXPECT_TRUE(rig.called("logoutAllServer"));
  EXPECT_EQ(rig.poppedToRoot, 1);
}

TEST(EventPlayback, ServerSettingsChangedPausesAndCloseKeepsItPlayable) {
  PlaybackRig rig;
  EventViewController *screen = rig.open();
  rig.login();
  ASSERT_TRUE(rig.playing(screen));
  screen->pbControlPlay();
  rig.manager->reportServerEvent(6001);
  ASSERT_TRUE(sb::test::pumpUntil([] { return openAlert() != nullptr; }));
  EXPECT_EQ(openAlert()->message(), "Server settings have been changed. Do you want to update now?");
  EXPECT_EQ(screen->ePlayType(), 0);
  openAlert()->dismissWithIndex(0);
  sb::test::pumpEvents();
  EXPECT_FALSE(rig.called("logoutAllServer"));
  EXPECT_TRUE(screen->playbackButtons()[1]->isEnabled());
}

// Server events come on the engine's event thread; the pause of a settings
// change rebuilds the tool bar's widgets, so it runs on the main thread.
TEST(EventPlayback, AServerSettingsEventFromAnEngineThreadPausesOnTheMainThread) {
  PlaybackRig rig;
  EventViewController *screen = rig.open();
  rig.login();
  ASSERT_TRUE(rig.playing(screen));
  screen->pbControlPlay();
  ASSERT_EQ(screen->ePlayType(), 1);
  const int pauses = rig.manager->calls().count(QStringLiteral("playbackPause 1"));
  std::thread engine([&] { rig.manager->reportServerEvent(6013); });
  engine.join();
  AlertController *question =
      waitForAlert(QStringLiteral("Server settings have been changed. Do you want to update now?"));
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(screen->ePlayType(), 0);
  EXPECT_EQ(rig.manager->calls().count(QStringLiteral("playbackPause 1")), pauses + 1);
  EXPECT_TRUE(rig.manager->callsOffMain().filter(QStringLiteral("playbackPause")).isEmpty())
      << rig.manager->callsOffMain().join(QLatin1Char(',')).toStdString();
  EXPECT_EQ(screen->playbackButtons()[1]->text(), QStringLiteral("Play"));
}

// Starting a playback waits on the recorder. Meanwhile the hold overlay
// covers the screen and the main thread goes on with its events: a call
// posted to it runs before the recorder answers. The answer then starts the
// time-out warning as before.
TEST(EventPlayback, AStartWaitingOnTheRecorderLeavesTheMainThreadFree) {
  PlaybackRig rig;
  EventViewController *screen = rig.open();
  struct Seen {
    std::mutex lock;
    std::condition_variable changed;
    bool ran = false;
    bool ranWhileWaiting = false;
    bool overlayShown = false;
    bool released = false;
  };
  auto seen = std::make_shared<Seen>();
  QPointer<EventViewController> guard(screen);
  rig.manager->holdStarts();
  std::thread recorder([seen, guard, manager = rig.manager] {
    if (manager->waitForHeldStart()) {
      sb::MainThread::post([seen, guard] {
        std::lock_guard<std::mutex> lock(seen->lock);
        seen->ran = true;
        seen->ranWhileWaiting = !seen->released;
        seen->overlayShown = guard && guard->holdOverlay()->isVisible();
        seen->changed.notify_all();
      });
      // Bounded: a main thread that waits for the recorder runs no posted call.
      std::unique_lock<std::mutex> lock(seen->lock);
      seen->changed.wait_for(lock, std::chrono::seconds(20), [&] { return seen->ran; });
      seen->released = true;
    }
    manager->releaseStarts();
  });
  rig.manager->answerEventLogin(3, 1);
  EXPECT_TRUE(sb::test::pumpUntil(
      [&] {
        std::lock_guard<std::mutex> lock(seen->lock);
        return seen->ran;
      },
      30000));
  PlaybackRig::started(screen);
  recorder.join();
  {
    std::lock_guard<std::mutex> lock(seen->lock);
    EXPECT_TRUE(seen->ranWhileWaiting) << "the main thread waited for the recorder";
    EXPECT_TRUE(seen->overlayShown);
  }
  EXPECT_FALSE(screen->holdOverlay()->isVisible());
  EXPECT_TRUE(rig.manager->callsOffMain().contains(
      QStringLiteral("playbackStartFromDateByEvent 1 2026-12-15T11:59:55 2026-12-15T12:00:15")));
  EXPECT_TRUE(screen->isTimeoutPending());
  ASSERT_TRUE(rig.playing(screen));
}

// A record-file switch reopens the recording at the recorder: it runs off
// the main thread, the playback buttons held until the next picture.
TEST(EventPlayback, ARecordFileSwitchRunsOffTheMainThreadAndHoldsTheButtons) {
  PlaybackRig rig;
  EventViewController *screen = rig.open();
  rig.manager->answerEventLogin(3, 1, 1);
  PlaybackRig::started(screen);
  ASSERT_TRUE(rig.playing(screen));
  screen->pbControlChangeDualRecord(0);
  EXPECT_TRUE(screen->isHoldButton());
  PlaybackRig::started(screen);
  EXPECT_TRUE(rig.manager->callsOffMain().contains(QStringLiteral("playbackChangeRecordFile 1 0")))
      << rig.manager->callsOffMain().join(QLatin1Char(',')).toStdString();
  for (sb::BarButtonItem *item : screen->playbackButtons())
    EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
  rig.manager->sendPlaybackPicture(1, 9);
  EXPECT_TRUE(sb::test::pumpUntil([&] { return !screen->isHoldButton(); }));
  EXPECT_TRUE(screen->playbackButtons()[1]->isEnabled());
}

// A recorder that stalls the playback's stop (or disconnection): once one
// waits at it, a call is posted to the main thread, and the stop goes on
// when that call has run, or after a bound when the main thread is the one
// waiting.
class StalledStop {
 public:
  explicit StalledStop(std::shared_ptr<FakeEventPlaybackManager> manager) : manager_(std::move(manager)) {
    manager_->holdStops();
    recorder_ = std::thread([seen = seen_, manager = manager_] {
      if (manager->waitForHeldStop()) {
        sb::MainThread::post([seen] {
          std::lock_guard<std::mutex> lock(seen->lock);
          seen->ran = true;
          seen->ranWhileWaiting = !seen->released;
          seen->changed.notify_all();
        });
        std::unique_lock<std::mutex> lock(seen->lock);
        seen->changed.wait_for(lock, std::chrono::seconds(20), [&] { return seen->ran; });
        seen->released = true;
      }
      manager->releaseStops();
    });
  }
  ~StalledStop() {
    if (recorder_.joinable()) recorder_.join();
  }
  // Runs the main thread until the posted call has run; whether it ran
  // while the stop still waited at the recorder.
  bool mainThreadRanWhileTheStopWaited() {
    sb::test::pumpUntil(
        [&] {
          std::lock_guard<std::mutex> lock(seen_->lock);
          return seen_->ran;
        },
        30000);
    if (recorder_.joinable()) recorder_.join();
    std::lock_guard<std::mutex> lock(seen_->lock);
    return seen_->ranWhileWaiting;
  }

 private:
  struct Seen {
    std::mutex lock;
    std::condition_variable changed;
    bool ran = false;
    bool ranWhileWaiting = false;
    bool released = false;
  };
  std::shared_ptr<FakeEventPlaybackManager> manager_;
  std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
  std::thread recorder_;
};

// Another stored event picked: the playback under way is let go off the
// main thread, and the new event's playback starts only after that.
TEST(EventPlayback, AnotherEventLetsGoOfThePlaybackOffTheMainThreadBeforeItStarts) {
  PlaybackRig rig;
  EventViewController *screen = rig.open();
  rig.login();
  ASSERT_TRUE(rig.playing(screen));
  auto next = cameraTwoEvent();
  next->eventDate = next->eventDate.addSecs(600);
  {
    StalledStop recorder(rig.manager);
    screen->EventListContorlPlay(*next);
    EXPECT_TRUE(recorder.mainThreadRanWhileTheStopWaited()) << "the main thread waited for the recorder";
  }
  PlaybackRig::started(screen);
  const QStringList calls = rig.manager->calls();
  const int disconnect = calls.lastIndexOf(QStringLiteral("disconnectAllPlaybackConnection"));
  const int start =
      calls.indexOf(QStringLiteral("playbackStartFromDateByEvent 1 2026-12-15T12:09:55 2026-12-15T12:10:15"));
  ASSERT_GE(disconnect, 0) << calls.join(QLatin1Char(',')).toStdString();
  ASSERT_GE(start, 0) << calls.join(QLatin1Char(',')).toStdString();
  EXPECT_LT(disconnect, start) << "the new playback started before the old one was let go";
  EXPECT_TRUE(rig.manager->callsOffMain().contains(QStringLiteral("disconnectAllPlaybackConnection")));
  EXPECT_TRUE(rig.playing(screen));
}

// The playback's end on an error: the alert is up while the stop still
// waits at the recorder.
TEST(EventPlayback, AnErrorEndsThePlaybackOffTheMainThread) {
  PlaybackRig rig;
  EventViewController *screen = rig.open();
  rig.login();
  ASSERT_TRUE(rig.playing(screen));
  {
    StalledStop recorder(rig.manager);
    rig.manager->dropPlaybackConnection();
    EXPECT_TRUE(recorder.mainThreadRanWhileTheStopWaited()) << "the main thread waited for the recorder";
  }
  EXPECT_TRUE(screen->isPlaybackError());
  EXPECT_TRUE(sb::test::pumpUntil([&] { return rig.called("playbackStopByEvent 1"); }));
  EXPECT_TRUE(rig.manager->callsOffMain().contains(QStringLiteral("playbackStopByEvent 1")));
}

TEST(EventPlayback, NoThreadOutlivesTheScreen) {
  PlaybackRig rig;
  {
    // The GL driver starts threads of its own with the first view drawn and
    // keeps them: they are there before the count, as in a running client.
    sb::MyGLView first(352, 240);
    first.resize(64, 64);
    ASSERT_TRUE(sb::test::showAndWait(&first));
    sb::test::pumpEvents();
  }
  // Threads an earlier case handed to the reaper end first (the reaper's
  // own among them): the count compares this screen's threads alone.
  sb::ThreadReaper::finish();
  const int before = TestSupport::processThreadCount();
  EventViewController *screen = rig.open();
  rig.login();
  ASSERT_TRUE(rig.playing(screen));
  EXPECT_TRUE(screen->isStatusThreadRunning());
  EXPECT_GT(TestSupport::processThreadCount(), before);

  // The event list over the screen stops its status thread; coming back
  // starts a new one.
  QPointer<EventViewController> guard(screen);
  rig.manager->setEventDelegate(screen);
  screen->pressEventListButton();  // no list route: nothing is pushed
  EXPECT_TRUE(screen->isStatusThreadRunning());
  auto *list = new sb::Screen;
  rig.nav->push(list);
  sb::test::pumpEvents();
  EXPECT_FALSE(screen->isStatusThreadRunning());
  rig.nav->pop();
  sb::test::pumpEvents();
  EXPECT_TRUE(screen->isStatusThreadRunning());

  // Leaving stops the status thread and the screen goes away; the thread,
  // let go, ends off the main thread.
  rig.nav->pop();
  ASSERT_TRUE(sb::test::pumpUntil([&] { return guard.isNull(); }));
  sb::ThreadReaper::finish();
  EXPECT_EQ(TestSupport::threadCountDownTo(before), before);
}

// The status thread waits on a server that does not answer: leaving the
// screen does not wait for it.
TEST(EventPlayback, LeavingWhileTheStatusThreadWaitsOnTheServerIsImmediate) {
  PlaybackRig rig;
  EventViewController *screen = rig.open();
  rig.login();
  ASSERT_TRUE(rig.playing(screen));
  leavetest::StalledPeer peer(rig.manager, {"playbackGetTime"});
  ASSERT_TRUE(sb::test::pumpUntil([&] { return peer.waitedOn(); }));
  QPointer<QObject> watched(screen);
  EXPECT_TRUE(leavetest::staysResponsiveLeaving(peer, watched, [&] { rig.nav->pop(); }))
      << "the main thread waited for the status thread";
}

TEST(EventPlaybackRules, TimelineCheckByMinutesAtTheStartAndSecondsAtTheEnd) {
  sb::EventPlaybackWindow window;
  window.rec1Start = window.revEnd = recordAt(12, 0, 30);
  window.rec1End = recordAt(12, 0, 50);
  window.rec2Start = recordAt(13, 0, 0);
  window.rec2End = recordAt(13, 0, 20);
  struct Case {
    int32_t type;
    int32_t file;
    rosdk::ST_Rp_DataTime t;
    bool inside;
  };
  const Case cases[] = {
      {2, 1, recordAt(12, 0, 40), true},  {2, 1, recordAt(11, 59, 59), false},  // the minute before the start's
      {2, 1, recordAt(12, 0, 10), true},                                        // seconds at the start are not compared
      {2, 1, recordAt(12, 0, 50), false},                                       // at the end
      {1, 1, recordAt(13, 0, 10), true},                                       // record file 1 judged by its own window
      {1, 1, recordAt(12, 59, 0), false}, {1, 1, recordAt(12, 0, 40), false},  // same hour as the minute before 13:00
      {1, 0, recordAt(11, 59, 0), false}, {3, 0, recordAt(11, 59, 0), false},  // other types: from the reverse end
      {3, 0, recordAt(12, 0, 49), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(FakeEventPlaybackManager::clock(c.t).toStdString() + " type " + std::to_string(c.type));
    EXPECT_EQ(window.contains(c.type, c.file, c.t), c.inside);
  }
  // Minute 0 wraps to minute 59 of the previous hour, hour 0 to hour 23.
  window.rec1Start = recordAt(0, 0, 0);
  EXPECT_FALSE(window.contains(2, 0, recordAt(23, 59, 0)));
  EXPECT_TRUE(window.contains(2, 0, recordAt(0, 0, 5)));
}

TEST(EventPlaybackRules, SpeedSliderRowsRoundHalvesUp) {
  const std::pair<float, int> cases[] = {{0.0f, 0},  {0.12f, 0}, {0.13f, 1}, {0.25f, 1}, {0.5f, 2},
                                         {0.62f, 2}, {0.63f, 3}, {0.75f, 3}, {1.0f, 4}};
  for (const auto &c : cases) EXPECT_EQ(EventViewController::speedRowForSliderValue(c.first), c.second) << c.first;
}

// ---- From live view

struct LiveView : sb::LiveViewEventListContorlDelegate, sb::LiveViewEventViewContorlDelegate {
  std::vector<int32_t> channels;
  void lvctrlFromEventViewToLiveView(int32_t channel) override { channels.push_back(channel); }
};

TEST(LiveViewEventPlayback, PlaysWithoutLoginAndGoesLiveThroughTheLiveView) {
  PlaybackRig rig;
  rig.manager->answerEventLogin(3, -1);  // the live session already has its cameras
  LiveView live;
  auto *screen = new sb::LiveViewEventViewController(rig.manager, &live);
  rig.manager->setEventDelegate(screen);
  rig.nav->push(screen);
  screen->EventListContorlPlay(*cameraTwoEvent());
  PlaybackRig::started(screen);
  EXPECT_TRUE(rig.called("playbackStartFromDateByEvent 1 2026-12-15T11:59:55 2026-12-15T12:00:15"));
  // The session stays logged in: live view is a way out from the start.
  EXPECT_TRUE(screen->liveViewButton()->isEnabled());
  EXPECT_EQ(screen->eventListButton(), nullptr);
  ASSERT_TRUE(rig.playing(screen));
  EXPECT_TRUE(screen->liveViewButton()->isEnabled());

  screen->liveViewButton()->trigger();
  AlertController *alert = openAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->actionTitle(0), "Cancel");
  alert->dismissWithIndex(1);
  sb::test::pumpEvents();
  EXPECT_EQ(live.channels, std::vector<int32_t>{1});
  EXPECT_FALSE(rig.called("logoutAllServer"));
}

// An event of no camera of the session: "No Data", and both ways out stay
// open.
TEST(LiveViewEventPlayback, NoDataLeavesGoLiveOfferedAndBackEndsPlayback) {
  PlaybackRig rig;
  rig.manager->answerEventLogin(3, -1);
  LiveView live;
  auto *screen = new sb::LiveViewEventViewController(rig.manager, &live);
  rig.manager->setEventDelegate(screen);
  rig.nav->push(screen);
  screen->EventListContorlPlay(*cameraTwoEvent(QStringLiteral("7")));
  // The time-out warning may come first: the error's own alert is looked for.
  AlertController *noData = waitForAlert(QStringLiteral("No Data"));
  ASSERT_NE(noData, nullptr);
  noData->dismissWithIndex(0);
  sb::test::pumpEvents();
  EXPECT_TRUE(screen->liveViewButton()->isEnabled());
  EXPECT_TRUE(screen->backButton()->isEnabled());
  // Three connection errors in a row: still the one alert, now closed.
  for (int i = 0; i < 3; ++i) rig.manager->dropPlaybackConnection();
  sb::test::pumpEvents(50);
  EXPECT_TRUE(alertsBesideTheWarning().isEmpty());

  screen->backButton()->trigger();
  sb::test::pumpEvents();
  EXPECT_TRUE(sb::test::pumpUntil([&] { return rig.called("playbackStopByEvent -1"); }));
  EXPECT_EQ(rig.nav->topScreen(), rig.nav->rootScreen());
}

// Leaving the live view's event playback never waits on the recorder: the
// back button takes the screen away while the playback's stop waits there,
// and the stop still reaches the recorder once it answers.
TEST(LiveViewEventPlayback, BackLeavesAtOnceWhileTheStopWaitsOnTheRecorder) {
  PlaybackRig rig;
  rig.manager->answerEventLogin(3, -1);
  LiveView live;
  auto *screen = new sb::LiveViewEventViewController(rig.manager, &live);
  rig.manager->setEventDelegate(screen);
  rig.nav->push(screen);
  screen->EventListContorlPlay(*cameraTwoEvent());
  PlaybackRig::started(screen);
  ASSERT_TRUE(rig.playing(screen));
  QPointer<EventViewController> guard(screen);
  {
    StalledStop recorder(rig.manager);
    screen->backButton()->trigger();
    EXPECT_TRUE(recorder.mainThreadRanWhileTheStopWaited()) << "the main thread waited for the recorder";
    EXPECT_EQ(rig.nav->topScreen(), rig.nav->rootScreen());
  }
  EXPECT_TRUE(sb::test::pumpUntil([&] { return !guard; })) << "the screen stayed";
  EXPECT_TRUE(sb::test::pumpUntil([&] { return rig.called("playbackStopByEvent 1"); }));
  EXPECT_TRUE(rig.manager->callsOffMain().contains(QStringLiteral("playbackStopByEvent 1")));
}

// ---- Both screens: the picture timer and the zoom fields

// One of the two screens over the rig's session, waiting for its first
// picture of the event on channel 1.
EventViewController *openWaiting(PlaybackRig &rig, bool fromLive, LiveView &live) {
  if (!fromLive) {
    EventViewController *screen = rig.open();
    rig.login();
    return screen;
  }
  rig.manager->answerEventLogin(3, -1);
  auto *screen = new sb::LiveViewEventViewController(rig.manager, &live);
  rig.manager->setEventDelegate(screen);
  rig.nav->push(screen);
  screen->EventListContorlPlay(*cameraTwoEvent());
  PlaybackRig::started(screen);
  return screen;
}

// The bridge's logout notice and the background stop the picture timer for
// good: a picture that arrives afterwards is never drawn, also after the
// screen went back to waiting for a new playback. Without either, the same
// picture is drawn and ends the wait.
TEST(EventPlaybackDisplay, LogoutAndBackgroundStopThePictureTimerForGood) {
  enum class Notice { None, Logout, Background };
  const struct {
    const char *name;
    bool fromLive;
    Notice notice;
  } rows[] = {
      {"event screen, no notice", false, Notice::None},        {"event screen, logout", false, Notice::Logout},
      {"event screen, background", false, Notice::Background}, {"from live view, no notice", true, Notice::None},
      {"from live view, logout", true, Notice::Logout},        {"from live view, background", true, Notice::Background},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    PlaybackRig rig;
    LiveView live;
    EventViewController *screen = openWaiting(rig, row.fromLive, live);
    ASSERT_TRUE(screen->isDisplaying());
    ASSERT_EQ(screen->eEvType(), 0);

    if (row.notice == Notice::Logout) rig.manager->logoutAllServer();  // posts "stopquerythread"
    if (row.notice == Notice::Background) Q_EMIT sb::AppEvents::instance()->didEnterBackground();
    sb::test::pumpEvents(50);
    if (row.notice == Notice::None) {
      EXPECT_TRUE(screen->isDisplaying());
      EXPECT_TRUE(rig.playing(screen));
      EXPECT_FALSE(screen->videoView()->isShowingDefaultPic());
      continue;
    }
    EXPECT_FALSE(screen->isDisplaying());

    // The playback still answers: only the drawing has ended.
    rig.manager->sendPlaybackPicture(1, 7);
    sb::test::pumpEvents(100);
    EXPECT_EQ(screen->eEvType(), 0);
    EXPECT_EQ(screen->labelText(), "Event View Mode");
    EXPECT_TRUE(screen->videoView()->isShowingDefaultPic());

    // A new playback of the list's event goes through the waiting mode
    // again; the timer stays stopped and the next picture is not drawn.
    screen->EventListContorlPlay(*cameraTwoEvent(QStringLiteral("3")));
    PlaybackRig::started(screen);
    EXPECT_TRUE(rig.called("playbackStartFromDateByEvent 2 2026-12-15T11:59:55 2026-12-15T12:00:15"));
    EXPECT_FALSE(screen->isDisplaying());
    rig.manager->sendPlaybackPicture(2, 8);
    sb::test::pumpEvents(100);
    EXPECT_EQ(screen->eEvType(), 0);
    EXPECT_TRUE(screen->videoView()->isShowingDefaultPic());
  }
}

// The pinch-and-slide reports keep the zoom fields while a recording plays
// and change nothing while the screen waits for its first picture.
TEST(EventPlaybackDisplay, PinchAndSlideReportsKeepTheZoomFieldsInPlaybackOnly) {
  for (bool fromLive : {false, true}) {
    SCOPED_TRACE(fromLive ? "from live view" : "event screen");
    PlaybackRig rig;
    LiveView live;
    EventViewController *screen = openWaiting(rig, fromLive, live);
    EXPECT_TRUE(screen->answersZoomingCenter());
    EXPECT_FLOAT_EQ(screen->zoomLevel(), 1.0f);
    EXPECT_EQ(screen->offsetPos(), QPointF(0, 0));
    EXPECT_EQ(screen->imgSize(), QSizeF(0, 0));

    // Waiting: nothing changes.
    screen->onPSImageViewZoomingCenter(nullptr, false, QPointF(40, 30));
    screen->onPSImageViewZooming(nullptr, false);
    screen->onPSImageViewDoubleTap(nullptr);
    screen->onPSImageViewSlideOnDirection(nullptr, 2, QPointF(25, 0));
    EXPECT_FLOAT_EQ(screen->zoomLevel(), 1.0f);
    EXPECT_EQ(screen->offsetPos(), QPointF(0, 0));

    ASSERT_TRUE(rig.playing(screen));
    screen->onPSImageViewZoomingCenter(nullptr, false, QPointF(40, 30));
    EXPECT_FLOAT_EQ(screen->zoomLevel(), 2.0f);
    EXPECT_EQ(screen->offsetPos(), QPointF(40, 30));
    // No picture size is known to the screen: the size-scaled moves are 0.
    screen->onPSImageViewZooming(nullptr, false);
    screen->onPSImageViewSlideOnDirection(nullptr, 5, QPointF(25, 25));
    EXPECT_FLOAT_EQ(screen->zoomLevel(), 3.0f);
    EXPECT_EQ(screen->offsetPos(), QPointF(40, 30));
    for (int i = 0; i < 12; ++i) screen->onPSImageViewZoomingCenter(nullptr, false, QPointF(1, 2));
    EXPECT_FLOAT_EQ(screen->zoomLevel(), 11.0f);
    screen->onPSImageViewDoubleTap(nullptr);
    EXPECT_FLOAT_EQ(screen->zoomLevel(), 0.0f);
    EXPECT_EQ(screen->offsetPos(), QPointF(0, 0));
    screen->onPSImageViewZoomingCenter(nullptr, true, QPointF(5, 5));
    EXPECT_FLOAT_EQ(screen->zoomLevel(), 0.0f);
  }
}

// Both screens lay the pinch-and-slide view over their video view. Two
// fingers spread on it step the zoom at their midpoint; a tap still reaches
// the video view beneath, whose tap brings the bars back; and the picture
// shows through it.
TEST(EventPlaybackDisplay, TheGestureViewOverTheVideoTakesTouchesAndLetsTheVideoViewsTapThrough) {
  static QTouchDevice *const touchScreen = QTest::createTouchDevice();
  for (bool fromLive : {false, true}) {
    SCOPED_TRACE(fromLive ? "from live view" : "event screen");
    PlaybackRig rig;
    LiveView live;
    EventViewController *screen = openWaiting(rig, fromLive, live);
    ASSERT_TRUE(rig.playing(screen));
    sb::PinchSlideImageView *gestures = screen->gestureView();
    ASSERT_NE(gestures, nullptr);
    EXPECT_EQ(gestures->delegate(), static_cast<sb::PinchSlideImageViewDelegate *>(screen));
    EXPECT_EQ(gestures->geometry(), screen->videoView()->geometry());
    const QPoint a(200, 120), b(300, 120);
    EXPECT_EQ(screen->childAt(gestures->mapTo(screen, a)), gestures) << "the gestures view is on top";

    // Through the window system's touch events: spread from 100 to 140.
    QTest::touchEvent(&rig.window, touchScreen).press(0, a, gestures).press(1, b, gestures);
    QTest::touchEvent(&rig.window, touchScreen)
        .move(0, a - QPoint(20, 0), gestures)
        .move(1, b + QPoint(20, 0), gestures);
    QTest::touchEvent(&rig.window, touchScreen)
        .release(0, a - QPoint(20, 0), gestures)
        .release(1, b + QPoint(20, 0), gestures);
    sb::test::pumpEvents();
    EXPECT_FLOAT_EQ(screen->zoomLevel(), 2.0f);
    EXPECT_EQ(screen->offsetPos(), QPointF(250, 120));

    // A click on the gesture view is the video view's tap (looked at before
    // the scaled hide timer can hide the bars again).
    screen->stopHideTimer();
    screen->hideUIWithValue(true);
    ASSERT_FALSE(screen->playbackToolbar()->isVisible());
    QTest::mouseClick(gestures, Qt::LeftButton, {}, a);
    EXPECT_TRUE(screen->playbackToolbar()->isVisible());
    EXPECT_TRUE(screen->isHideTimerRunning());
    screen->stopHideTimer();

    const QImage shot = sb::test::saveScreenshot(
        &rig.window, fromLive ? "event_playback_gestures_from_live" : "event_playback_gestures");
    if (screen->videoView()->context() && screen->videoView()->context()->isValid()) {
      const QPoint centre = gestures->mapTo(&rig.window, gestures->rect().center());
      EXPECT_FALSE(sb::test::pixelNear(shot, centre, Qt::black, 20)) << sb::test::pixelText(shot, centre);
    }
  }
}

}  // namespace
