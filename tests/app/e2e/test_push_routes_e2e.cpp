// Pushes into the running client over the real session bridge and the
// loopback fake recorder, entering through the shell as the platform's
// delivery does: with the live view's event playback on top, an event of the
// session's own server and user is only stored, any other alerts; with the
// single camera playing a recording (its mode 3), an arriving event pauses
// it.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Bridge/ControlHelper.h"
#include "Classes/Bridge/ServerManager.h"
#include "Classes/Screens/Camera/SingleCamViewController.h"
#include "Classes/Screens/Events/LiveViewEventListViewController.h"
#include "Classes/Screens/Events/LiveViewEventViewController.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Live/SlideViewMenuController.h"
#include "Classes/Store/EventStore.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/TableView.h"
#include "engine/devices/servers/IServerAgent.h"
#include "peers/ClientSiteStore.h"
#include "peers/FakeRecorder.h"
#include "peers/FakeRecorderMedia.h"
#include "support/RoppMedia.h"
#include "tests/bridge/ControlHelperOwner.h"
#include "tests/events/rules/EventFixtures.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace {

using Peers::FakeRecorder;

// What the fake recorder names itself at the login.
const char kServerID[] = "KV-0042";
// An upper limit for the waits that hang on the recorder's answers, not a fixed delay: a wait ends
// as soon as its condition holds.
const int kWaitMs = 60000;

// The minute is padded to two digits, so 1 gives "12:01:00" and pushes with different minutes
// carry different event times.
QStringList cameraArgs(int minute) {
  return {QStringLiteral("admin"), QStringLiteral("1"), QStringLiteral("Lobby"),
          QStringLiteral("12:%1:00").arg(minute, 2, 10, QLatin1Char('0')), QStringLiteral("2024/03/05")};
}

// A compact recorder whose first camera recorded six seconds from 08:00:00 on
// 2026-03-10; its day and record logs say 08:00 to 09:00.
FakeRecorder::Config recorderWithADay() {
  FakeRecorder::Config config;
  config.rospServerType = "Tavrin";
  FakeRecorder::RoppDay day;
  day.dayTicks = RoppMedia::Ticks(0, 0, 0);
  // Four channels with one inner list apiece, the same 4 and 1 that the builders below are given.
  // Just index 1 is filled, so the other channels have nothing recorded.
  day.channels.resize(4, std::vector<std::vector<FakeRecorder::RoppDayEntry>>(1));
  // The entry flagged 1 opens the recorded stretch at 08:00 and the one flagged 0 closes it at
  // 09:00. The record log below has to name the same hour, or the two logs would contradict each
  // other.
  day.channels[1][0] = {{RoppMedia::Ticks(8, 0, 0), 1}, {RoppMedia::Ticks(9, 0, 0), 0}};
  config.dayLogsBody = FakeRecorder::buildDayLogs({day}, 4, 1);
  std::vector<std::vector<std::vector<FakeRecorder::RoppRecord>>> records(
      4, std::vector<std::vector<FakeRecorder::RoppRecord>>(1));
  records[1][0] = {{RoppMedia::Ticks(8, 0, 0), RoppMedia::Ticks(9, 0, 0)}};
  config.recLogBody = FakeRecorder::buildRecordLogs(records, 4, 1);
  return config;
}

// The client started on a data folder naming the recorder, its live view
// open through the site list.
struct ShellOverRecorder {
  // Member order matters. The data path is built from the folder, so the folder comes first; and
  // as members die in reverse order, the recorder outlives the client that talks to it.
  FakeRecorder recorder{recorderWithADay()};
  QTemporaryDir folder;
  QString data = folder.filePath(QStringLiteral("data"));
  std::unique_ptr<sb::LiveViewAppDelegate> app;

  ShellOverRecorder() {
    RegisterServerAgentMetaTypes();
    eventtest::useTestZone();
  }
  // The alerts go first, as their list is static and would otherwise carry over into the next
  // test. Then the client goes, and the session threads are finished while the recorder, a member,
  // still exists to answer them.
  ~ShellOverRecorder() {
    for (sb::AlertController *alert : sb::AlertController::openAlerts()) alert->dismiss();
    app.reset();
    sb::ControlHelper::finishSessionThreads();
  }

  // Returns null when a step fails or when an alert came up in place of the live view, so callers
  // check the result before use and report the first open alert's message.
  sb::LiveViewController *start() {
    const FakeRecorder::LiveChannel channel = Peers::TestSourceLiveChannel(40, true);
    EXPECT_FALSE(channel.frames.empty()) << "ffmpeg made no media";
    recorder.setLiveChannel(1, channel);
    recorder.setLiveChannel(2, channel);
    // The logs promise a whole hour, but just six seconds of media stand behind them, so a
    // playback has to be asked for close to 08:00:00.
    recorder.setRecording(0, RoppMedia::Recording(RoppMedia::AccessUnits(60), RoppMedia::Mulaw(6), 100));
    if (!recorder.start()) return nullptr;
    {
      // The block ends the store's life before the client opens the same data folder. The playback
      // port is the recorder's own and is read after its start.
      auto site = sb::test::siteOf(recorder, 2);
      site->serverPlaybackPort = QString::number(recorder.port());
      Peers::ClientSiteStore stored(data);
      stored.store.displayedObjects() = {site};
      if (!stored.store.save()) return nullptr;
    }
    sb::LiveViewAppDelegate::Options options;
    options.dataFolder = data;
    app = std::make_unique<sb::LiveViewAppDelegate>(options);
    if (!app->didFinishLaunching() || !sb::test::showAndWait(app->window())) return nullptr;
    app->favoriteSiteController()->openServerViewAtIndexPath(0);
    // An alert ends the wait too, so a refused login fails at once with its message instead of
    // using up the full minute.
    sb::test::pumpUntil([&] { return live() != nullptr || !sb::AlertController::openAlerts().isEmpty(); }, kWaitMs);
    return live();
  }

  sb::NavigationController &nav() { return *app->navigationController(); }
  // Null as soon as another screen lies on top, which is why the tests keep the pointer that
  // start() returned.
  sb::LiveViewController *live() { return qobject_cast<sb::LiveViewController *>(nav().topScreen()); }
  size_t alerts() { return app->alertlist().size(); }
  // Delivered as to an active client; the events are then pumped once so that queued work runs
  // before the caller checks the outcome.
  void push(const QString &users, const QString &server, int minute) {
    app->handleReceiveRemoteNotification(
        eventtest::payload(QStringLiteral("CameraEvent1"), cameraArgs(minute), QStringLiteral("1"), users, server),
        sb::PushService::AppState::Active);
    sb::test::pumpEvents();
  }
};

TEST(PushRoutesEndToEnd, TheLiveViewsEventPlaybackTakesItsOwnSitesEventsWithoutAnAlert) {
  ShellOverRecorder shell;
  sb::LiveViewController *live = shell.start();
  ASSERT_NE(live, nullptr) << (sb::AlertController::openAlerts().isEmpty()
                                   ? std::string("no live view")
                                   : sb::AlertController::openAlerts().first()->message().toStdString());
  // The cases below compare pushes with this server and user. Without these two checks, a wrong
  // session identity would show up as a puzzling alert count.
  ASSERT_EQ(live->serverMgr()->getFilterPushNotificationServerID(), QLatin1String(kServerID));
  ASSERT_EQ(live->serverMgr()->getFilterPushNotificationUserName(), QStringLiteral("admin"));
  // An earlier event of this site, for the live view's event list.
  shell.app->eventStore().addEventList(eventtest::event(QLatin1String(kServerID), QStringLiteral("1"),
                                                        QStringLiteral("admin"),
                                                        eventtest::zoneTime(2024, 3, 5, 11, 0, 0)));

  // The live-view menu's event list, and its event's playback.
  live->menuButton()->trigger();
  ASSERT_TRUE(sb::test::pumpUntil([&] { return live->menu() != nullptr; }));
  sb::SlideViewMenuController *menu = live->menu();
  const int pushSection = menu->sections().indexOf(sb::SlideViewMenuController::Section::Push);
  ASSERT_GE(pushSection, 0);
  menu->didSelectRow(menu->tableView(), sb::IndexPath{pushSection, 1});  // "Push Notification Event List"
  sb::test::pumpEvents();
  auto *list = qobject_cast<sb::LiveViewEventListViewController *>(shell.nav().topScreen());
  ASSERT_NE(list, nullptr);
  // The one row is the event added above, so the playback opened from row 0 belongs to this
  // session's server and user.
  ASSERT_EQ(list->tableView()->numberOfRows(0), 1);
  list->tableView()->selectRow(sb::IndexPath{0, 0});
  auto *playback = qobject_cast<sb::LiveViewEventViewController *>(shell.nav().topScreen());
  ASSERT_NE(playback, nullptr);
  // The start asks the recorder off the main thread; its answer comes back.
  EXPECT_TRUE(sb::test::pumpUntil([&] { return !playback->isHolding(); }, kWaitMs));

  struct PushCase {
    const char *what;
    QString users;
    QString server;
    size_t alerts;  // open incoming-event alerts afterwards
  };
  // The order counts: no alert is dismissed between the cases, so the expected number adds up from
  // 0 to 1 to 2. The first case also shows that one matching name in a comma-separated list is
  // enough.
  const PushCase cases[] = {
      {"its own server and one of the names", QStringLiteral("bob,admin"), QLatin1String(kServerID), 0},
      {"another server", QStringLiteral("admin"), QStringLiteral("KV-0043"), 1},
      {"its own server, another user", QStringLiteral("carol"), QLatin1String(kServerID), 2},
  };
  int minute = 1;
  for (const PushCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Taken afresh for each case, since every push is stored whether or not it alerts.
    const size_t stored = shell.app->eventStore().eventlist().size();
    shell.push(c.users, c.server, minute++);
    EXPECT_EQ(shell.app->eventStore().eventlist().size(), stored + 1);
    EXPECT_EQ(shell.alerts(), c.alerts);
    EXPECT_EQ(shell.nav().topScreen(), playback);
  }
}

TEST(PushRoutesEndToEnd, AnArrivingEventPausesTheSingleCamerasPlayback) {
  ShellOverRecorder shell;
  sb::LiveViewController *live = shell.start();
  ASSERT_NE(live, nullptr) << (sb::AlertController::openAlerts().isEmpty()
                                   ? std::string("no live view")
                                   : sb::AlertController::openAlerts().first()->message().toStdString());
  ASSERT_NE(live->pageAt(0), nullptr);
  ASSERT_TRUE(sb::SingleCamViewController::openFromPage(*live->pageAt(0), 0));
  // Looks at the top screen anew on each call, because the single camera may come up only after
  // events have been pumped.
  const auto camera = [&] { return qobject_cast<sb::SingleCamViewController *>(shell.nav().topScreen()); };
  ASSERT_TRUE(sb::test::pumpUntil([&] { return camera() != nullptr; }));
  sb::SingleCamViewController *single = camera();

  // Playback of the recorded minute from 08:00, up to its first picture.
  single->playbackChoice().pickupdate = QDateTime(QDate(2026, 3, 10), QTime(8, 0, 3), Qt::LocalTime);
  single->playbackChoice().kPlaybackTimeInterval = 2;
  single->playbackChoice().kPlaybackRecordfile = 0;
  // Reads the choice set just above, so the date and the other fields have to be in place before
  // this call.
  single->PbViewControllerOpenRecord();
  ASSERT_TRUE(sb::test::pumpUntil(
      [&] {
        return single->eViewModeType() == sb::SingleCamViewController::kPlayback ||
               !sb::AlertController::openAlerts().isEmpty();
      },
      kWaitMs));
  ASSERT_EQ(single->eViewModeType(), sb::SingleCamViewController::kPlayback)
      << sb::AlertController::openAlerts().first()->message().toStdString();
  single->pbControlPlay();
  // Without this check, a playback that was already paused would let the test pass with the push
  // having no effect.
  ASSERT_NE(single->ePlayType(), sb::SingleCamViewController::kPaused);

  // The same server and user that raised no alert over the event playback do raise one here, as a
  // different screen is on top.
  shell.push(QStringLiteral("admin"), QLatin1String(kServerID), 1);
  EXPECT_EQ(shell.alerts(), 1u);
  EXPECT_TRUE(
      sb::test::pumpUntil([&] { return single->ePlayType() == sb::SingleCamViewController::kPaused; }, kWaitMs));
  // The pause happens in place: neither the alert nor the event takes the user away from the
  // camera.
  EXPECT_EQ(shell.nav().topScreen(), single);
}

}  // namespace
