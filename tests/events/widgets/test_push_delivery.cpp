// Pushes into a started client: the token the stand-in keeps between runs
// (or refuses to give), deliveries over the local socket in each application
// state reaching the store and the alerts, the notices for payloads that are
// no stored event, a list on top refreshed instead of an alert, and at most
// 60 alerts open at once.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "Classes/Screens/Events/EventListViewController.h"
#include "Classes/Screens/Events/EventViewController.h"
#include "Classes/Screens/Events/LiveViewEventListViewController.h"
#include "Classes/Screens/Events/PlaybackPauseTarget.h"
#include "Classes/Store/EventStore.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "tests/bridge/support/FakeServerManager.h"
#include "tests/app/AppRig.h"
#include "tests/events/rules/EventFixtures.h"

namespace {

using apptest::AppRig;
using eventtest::payload;

// The event text's arguments in order: user, camera, site name, time, date. The minute is padded
// to two digits, so 7 gives "12:07:00", and it has to stay within 0 to 59 to form a real time.
// Tests use a different minute to get a different event, and the same minute to send the same
// event twice.
QStringList cameraArgs(int minute) {
  return {QStringLiteral("admin"), QStringLiteral("2"), QStringLiteral("Lobby"),
          QStringLiteral("12:%1:00").arg(minute, 2, 10, QLatin1Char('0')), QStringLiteral("2024/03/05")};
}

// Wraps the payload the way the socket expects a delivery with a state. A null state leaves the
// key out instead of writing an empty one.
QByteArray message(const QVariantMap &p, const char *state) {
  QJsonObject object{{QStringLiteral("payload"), QJsonObject::fromVariantMap(p)}};
  if (state) object.insert(QStringLiteral("state"), QLatin1String(state));
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Playing does not look at the allowed flag, so the counter shows whether the client asked for
// permission before it played.
struct CountingSound : sb::NotificationSound {
  bool allowed = true;
  int played = 0;
  bool soundsAllowed() const override { return allowed; }
  void play() override { ++played; }
};

// A started client whose event openings and sounds the test sees.
struct PushRig {
  AppRig rig;
  // Stands in for the event screen: an opened event lands here and no screen is pushed, so tests
  // can count openings and look at the event itself.
  std::vector<std::shared_ptr<sb::Eventinfo>> opened;
  std::shared_ptr<CountingSound> sound = std::make_shared<CountingSound>();

  // The options are filled in by a callback, and the client is not built until start. A test can
  // therefore wrap the callback in between to add options of its own. The callback holds this
  // rig's address, so a rig must stay where it was made.
  explicit PushRig(bool failRegistration = false) {
    eventtest::useTestZone();
    rig.configure = [this, failRegistration](sb::LiveViewAppDelegate::Options &options) {
      options.openEventView = [this](const std::shared_ptr<sb::Eventinfo> &e) { opened.push_back(e); };
      options.sound = sound;
      options.pushRegistrationFails = failRegistration;
    };
  }
  void start() { rig.start(); }
  sb::LiveViewAppDelegate &app() { return *rig.app; }
  // Counts what the running client has in memory; whether an event reached the disk is checked
  // separately with a second store.
  size_t stored() { return app().eventStore().eventlist().size(); }
  int openAlerts() { return sb::AlertController::openAlerts().size(); }
  // Goes through the socket, so the delivery arrives later on the event loop and callers have to
  // pump until its effect shows. A failed assertion here leaves this function but not the test
  // that called it.
  void send(const QByteArray &text) { ASSERT_TRUE(sb::PushService::send(app().pushService().socketName(), text)); }
};

// The pump lets the dismissals finish, so the next case counts its alerts from zero.
void closeAllAlerts() {
  for (sb::AlertController *alert : sb::AlertController::openAlerts()) alert->dismiss();
  sb::test::pumpEvents();
}

TEST(PushDelivery, TheTokenIsKeptBetweenRunsOrRefused) {
  QString first;
  {
    PushRig push;
    push.start();
    ASSERT_TRUE(sb::test::pumpUntil([&] { return !push.app().strToken().isEmpty(); }));
    first = push.app().strToken();
    // The form of a token: 64 lower-case hexadecimal digits with nothing before or after.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(first).hasMatch()) << first.toStdString();
    // The next run on the same data folder.
    QString data = push.rig.data;
    // The first client has to be gone before the next one starts, because a data folder can be
    // listened on by one push service at a time. The folder itself stays, as the rig around it is
    // still alive.
    push.rig.app.reset();
    sb::LiveViewAppDelegate::Options options;
    options.dataFolder = data;
    sb::LiveViewAppDelegate again(options);
    ASSERT_TRUE(again.didFinishLaunching());
    ASSERT_TRUE(sb::test::pumpUntil([&] { return !again.strToken().isEmpty(); }));
    EXPECT_EQ(again.strToken(), first);
  }
  PushRig refused(true);
  refused.start();
  // Waits for something that should not come, so the loop runs for a while to give a token the
  // chance to appear.
  sb::test::pumpEvents(50);
  EXPECT_TRUE(refused.app().strToken().isEmpty());
}

TEST(PushDelivery, DeliveriesReachTheStoreAndTheAlertsInEachState) {
  PushRig push;
  push.start();
  // Checked up front, so that a socket that failed to open is reported here and not as a timeout
  // further down.
  ASSERT_TRUE(push.app().pushService().isListening());

  // In front: stored, written, shown as an alert with the sound.
  push.send(message(payload("CameraEvent1", cameraArgs(1)), "active"));
  ASSERT_TRUE(sb::test::pumpUntil([&] { return push.openAlerts() == 1; }));
  EXPECT_EQ(push.stored(), 1u);
  EXPECT_EQ(sb::AlertController::openAlerts().front()->message(),
            QStringLiteral("admin,\nMotion on camera 2 of Lobby at 12:01:00 2024/03/05"));
  EXPECT_EQ(push.sound->played, 1);
  // A second store on the same folder starts empty and loads the file, so the event it finds was
  // written and is not just in the client's memory.
  sb::EventStore onDisk{sb::EventListFile(sb::AppPaths::documentsFolder(push.rig.data))};
  onDisk.loadEventList();
  ASSERT_EQ(onDisk.eventlist().size(), 1u);
  // Compared as milliseconds since the epoch, so the two values must name the same instant,
  // however each one represents its time zone.
  EXPECT_EQ(onDisk.eventlist().front()->eventDate.toMSecsSinceEpoch(),
            eventtest::zoneTime(2024, 3, 5, 12, 1, 0).toMSecsSinceEpoch());
  sb::test::saveScreenshot(push.app().window(), QStringLiteral("events_push_alert"));

  // In the background: stored quietly.
  push.send(message(payload("CameraEvent1", cameraArgs(2)), "background"));
  ASSERT_TRUE(sb::test::pumpUntil([&] { return push.stored() == 2; }));
  // The event is stored first; this further pump gives a wrong alert time to appear. The one alert
  // still open is from the first delivery.
  sb::test::pumpEvents();
  EXPECT_EQ(push.openAlerts(), 1);
  EXPECT_TRUE(push.opened.empty());

  // A tap on a notification: opened at once and read.
  push.send(message(payload("CameraEvent1", cameraArgs(3)), "inactive"));
  ASSERT_TRUE(sb::test::pumpUntil([&] { return push.opened.size() == 1; }));
  EXPECT_EQ(push.stored(), 3u);
  // Opening the event from a tap marks it as read, while the count of alerts stays at the one from
  // before.
  EXPECT_EQ(push.opened.back()->isNotRead, 0);
  EXPECT_EQ(push.openAlerts(), 1);

  // The same event again from a tap: not stored twice, still opened.
  push.send(message(payload("CameraEvent1", cameraArgs(3)), "inactive"));
  ASSERT_TRUE(sb::test::pumpUntil([&] { return push.opened.size() == 2; }));
  EXPECT_EQ(push.stored(), 3u);

  // A broken message is dropped; the client goes on.
  push.send("{\"payload\": [1, 2]");
  push.send(message(payload("CameraEvent1", cameraArgs(4)), "background"));
  ASSERT_TRUE(sb::test::pumpUntil([&] { return push.stored() == 4; }));
  closeAllAlerts();
}

// Three payloads that end in a plain notice with one button. They are neither stored nor entered
// in the list of event alerts. The third has the camera ID "-1" while its text still names camera
// 2, since the text is built from the arguments and not from the ID.
TEST(PushDelivery, PayloadsThatAreNoStoredEventShowNotices) {
  struct NoticeCase {
    const char *name;
    QVariantMap payload;
    QString title;
    QString message;
    QString button;
    int sounds;
  };
  const NoticeCase cases[] = {
      {"a plain-text alert",
       QVariantMap{{QStringLiteral("aps"), QVariantMap{{QStringLiteral("alert"), QStringLiteral("Hello")}}}},
       QStringLiteral("Warning Message"), QString(), QStringLiteral("Close"), 0},
      {"an unknown event type", payload("FutureEvent7", {QStringLiteral("admin")}), QStringLiteral("Warning Message"),
       QStringLiteral("Unkown event, please update your mobile client application."), QStringLiteral("OK"), 0},
      {"an event without a camera", payload("CameraEvent1", cameraArgs(5), QStringLiteral("-1")), QString(),
       QStringLiteral("admin,\nMotion on camera 2 of Lobby at 12:05:00 2024/03/05"), QStringLiteral("Close"), 1},
  };
  PushRig push;
  push.start();
  for (const NoticeCase &c : cases) {
    SCOPED_TRACE(c.name);
    // One client serves all cases, so the sound count starts afresh for each; the alerts are
    // closed at the end of the loop for the same reason.
    push.sound->played = 0;
    // Called directly and not through the socket, so the state is given here and one pump is
    // enough.
    push.app().handleReceiveRemoteNotification(c.payload, sb::PushService::AppState::Active);
    sb::test::pumpEvents();
    ASSERT_EQ(push.openAlerts(), 1);
    sb::AlertController *notice = sb::AlertController::openAlerts().front();
    EXPECT_EQ(notice->title(), c.title);
    EXPECT_EQ(notice->message(), c.message);
    ASSERT_EQ(notice->actionCount(), 1);
    EXPECT_EQ(notice->actionTitle(0), c.button);
    EXPECT_EQ(push.sound->played, c.sounds);
    EXPECT_EQ(push.stored(), 0u);
    // Event alerts are tracked in this list, which the limit of 60 works on; a notice stays out of
    // it even though it is an open alert.
    EXPECT_TRUE(push.app().alertlist().empty());
    closeAllAlerts();
  }
  // Sounds only where the user allows them.
  push.sound->allowed = false;
  push.sound->played = 0;
  push.app().handleReceiveRemoteNotification(payload("CameraEvent1", cameraArgs(6)), sb::PushService::AppState::Active);
  sb::test::pumpEvents();
  EXPECT_EQ(push.sound->played, 0);
  EXPECT_EQ(push.stored(), 1u);
  closeAllAlerts();
}

TEST(PushDelivery, AListOnTopIsRefreshedInsteadOfAnAlert) {
  PushRig push;
  push.start();
  auto *list = new sb::EventListViewController(push.app().eventStore());
  push.rig.nav().push(list);
  sb::test::pumpEvents();
  // Empty before the delivery, so the row awaited below can come from nothing but the push.
  EXPECT_EQ(list->tableView()->numberOfRows(0), 0);
  push.send(message(payload("CameraEvent1", cameraArgs(7)), "active"));
  ASSERT_TRUE(sb::test::pumpUntil([&] { return list->tableView()->numberOfRows(0) == 1; }));
  EXPECT_EQ(push.openAlerts(), 0);
  EXPECT_TRUE(push.opened.empty());

  // The live list takes its own site's events; another site's get an alert,
  // even from a tap on the notification.
  auto *live =
      new sb::LiveViewEventListViewController(push.app().eventStore(), QStringLiteral("SRV1"), QStringLiteral("bob"));
  push.rig.nav().push(live);
  sb::test::pumpEvents();
  // The store already holds the event from before, yet this list is empty: it shows only what fits
  // its site and user.
  EXPECT_EQ(live->tableView()->numberOfRows(0), 0);
  push.app().handleReceiveRemoteNotification(
      payload("CameraEvent1", cameraArgs(8), QStringLiteral("2"), QStringLiteral("alice,bob")),
      sb::PushService::AppState::Active);
  sb::test::pumpEvents();
  // The payload names the users "alice,bob" and the list belongs to bob: one matching name among
  // several is enough.
  EXPECT_EQ(live->tableView()->numberOfRows(0), 1);
  EXPECT_EQ(push.openAlerts(), 0);
  push.app().handleReceiveRemoteNotification(
      payload("CameraEvent1", cameraArgs(9), QStringLiteral("2"), QStringLiteral("bob"), QStringLiteral("SRV2")),
      sb::PushService::AppState::Inactive);
  sb::test::pumpEvents();
  // The user fits but the site is SRV2, so the list keeps its single row. The state is a tap,
  // which elsewhere opens the event at once; with this list on top it brings an alert and opens
  // nothing.
  EXPECT_EQ(live->tableView()->numberOfRows(0), 1);
  EXPECT_EQ(push.openAlerts(), 1);
  EXPECT_TRUE(push.opened.empty());
  closeAllAlerts();
}

// The event playback opened from the site list only counts a stored event in
// its "Show Events (%d)" button: no alert comes over it.
TEST(PushDelivery, TheSiteListsEventPlaybackCountsTheEventWithoutAnAlert) {
  PushRig push;
  push.start();
  auto manager = std::make_shared<sbtest::FakeServerManager>(std::vector<int32_t>{0});
  sb::EventViewController::Routes routes;
  // The screen does not know the store. It asks for the count through this route, so the new text
  // appears once the client has the screen refresh its button.
  routes.unreadEventCount = [&] { return push.app().eventStore().getUnreadEventCount(); };
  auto *screen = new sb::EventViewController(manager, std::make_shared<sb::Eventinfo>(), routes);
  manager->setEventDelegate(screen);
  push.rig.nav().push(screen);
  sb::test::pumpEvents();
  ASSERT_NE(screen->eventListButton(), nullptr);
  EXPECT_EQ(screen->eventListButton()->text(), QStringLiteral("Show Events (0)"));
  push.app().handleReceiveRemoteNotification(payload("CameraEvent1", cameraArgs(13)),
                                             sb::PushService::AppState::Active);
  sb::test::pumpEvents();
  EXPECT_EQ(push.stored(), 1u);
  EXPECT_EQ(push.openAlerts(), 0);
  // The count goes from 0 to 1 because the event was stored and is still unread; nobody has opened
  // it.
  EXPECT_EQ(screen->eventListButton()->text(), QStringLiteral("Show Events (1)"));
  closeAllAlerts();
}

// A screen playing recorded video, as the shell sees it.
struct PlayingScreen : sb::Screen, sb::PlaybackPauseTarget {
  bool playing = true;
  int pauses = 0;
  bool isPlayingBack() const override { return playing; }
  // Pausing also ends the playing state, as on a real screen, so later questions during the same
  // delivery hear that nothing plays. The counter would still show a second pause.
  void pbControlPause() override {
    ++pauses;
    playing = false;
  }
};

// The pause goes with whatever is about to cover the video, be it an alert for a stored event or a
// plain notice. A screen that is not playing must not be told to pause.
TEST(PushDelivery, AnArrivingEventPausesPlayback) {
  struct PauseCase {
    const char *name;
    bool playing;
    QVariantMap payload;
    sb::PushService::AppState state;
    int pauses;
  };
  const PauseCase cases[] = {
      {"an alert", true, payload("CameraEvent1", cameraArgs(10)), sb::PushService::AppState::Active, 1},
      {"a notice", true, payload("FutureEvent7", {QStringLiteral("admin")}), sb::PushService::AppState::Inactive, 1},
      {"nothing plays", false, payload("CameraEvent1", cameraArgs(11)), sb::PushService::AppState::Active, 0},
  };
  for (const PauseCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A new client for each case, so neither a stored event nor a pause from the case before can
    // affect the count.
    PushRig push;
    push.start();
    auto *screen = new PlayingScreen;
    screen->playing = c.playing;
    push.rig.nav().push(screen);
    sb::test::pumpEvents();
    push.app().handleReceiveRemoteNotification(c.payload, c.state);
    sb::test::pumpEvents();
    EXPECT_EQ(screen->pauses, c.pauses);
    closeAllAlerts();
  }
}

TEST(PushDelivery, AClientStartedFromANotificationOpensItsEvent) {
  PushRig push;
  // The earlier callback is copied into the new one before it is replaced, and is run first.
  // Without that, the hooks that record openings and sounds would be lost; calling the member from
  // inside would call itself without end.
  push.rig.configure = [inner = push.rig.configure](sb::LiveViewAppDelegate::Options &options) {
    inner(options);
    // The launch push is the bare payload, without the wrapper and state that message() adds for
    // the socket.
    options.launchPush = QJsonDocument(QJsonObject::fromVariantMap(payload("CameraEvent1", cameraArgs(12))))
                             .toJson(QJsonDocument::Compact);
  };
  push.start();
  // Starting from a notification counts as a tap on it: the event is stored, opened and marked
  // read, and no alert comes up.
  ASSERT_EQ(push.opened.size(), 1u);
  EXPECT_EQ(push.opened.front()->cameraID, QStringLiteral("2"));
  EXPECT_EQ(push.opened.front()->isNotRead, 0);
  EXPECT_EQ(push.stored(), 1u);
  EXPECT_EQ(push.openAlerts(), 0);
}

// Started with a launch URL beside the push, the client takes the URL: the
// push's payload is ignored.
TEST(PushDelivery, ALaunchUrlWinsOverTheLaunchPush) {
  PushRig push;
  std::vector<std::shared_ptr<sb::ServerInfo>> imported;
  push.rig.configure = [inner = push.rig.configure, &imported](sb::LiveViewAppDelegate::Options &options) {
    inner(options);
    options.launchPush = QJsonDocument(QJsonObject::fromVariantMap(payload("CameraEvent1", cameraArgs(14))))
                             .toJson(QJsonDocument::Compact);
    options.launchUrl =
        QStringLiteral("sentrova://import?") + QString::fromLatin1(QByteArray("version=1&sid=S3").toBase64());
    // Takes the place of the site screen, so the imported site can be looked at here.
    options.openServerView = [&imported](const std::shared_ptr<sb::ServerInfo> &site) { imported.push_back(site); };
  };
  push.start();
  EXPECT_TRUE(push.opened.empty());
  // The push is not even stored, so its event does not turn up later in the list either.
  EXPECT_EQ(push.stored(), 0u);
  ASSERT_EQ(imported.size(), 1u);
  // The site ID from the sid field of the encoded query, which shows that the URL was decoded and
  // not just noticed.
  EXPECT_EQ(imported.front()->serverID_P2P, QStringLiteral("S3"));
}

TEST(PushDelivery, SixtyAlertsAtMost) {
  PushRig push;
  push.start();
  // Each event differs in minute, camera and site, so none is dropped as a repeat: the first is
  // camera 1 of S0 at 12:00, the last camera 60 of S59 at 12:59.
  for (int i = 0; i < 60; ++i)
    push.app().handleReceiveRemoteNotification(payload("CameraEvent1", cameraArgs(i % 60), QString::number(i + 1),
                                                       QStringLiteral("admin"), QStringLiteral("S%1").arg(i)),
                                               sb::PushService::AppState::Active);
  sb::test::pumpEvents();
  ASSERT_EQ(push.app().alertlist().size(), 60u);
  // Holding the event itself keeps it alive after its alert is closed. Its address cannot be
  // reused meanwhile, so the pointer comparison below is sound, and its read mark can still be
  // checked.
  const std::shared_ptr<sb::Eventinfo> oldest = push.app().alertlist().front()->eInfo();
  push.app().handleReceiveRemoteNotification(payload("CameraEvent1", cameraArgs(30), QStringLiteral("99")),
                                             sb::PushService::AppState::Active);
  sb::test::pumpEvents();
  ASSERT_EQ(push.app().alertlist().size(), 60u);
  // Checked beside the list, as the oldest alert has to leave the screen too and not just lose its
  // entry.
  EXPECT_EQ(push.openAlerts(), 60);
  EXPECT_NE(push.app().alertlist().front()->eInfo(), oldest);
  // The newest goes in at the back and the oldest leaves from the front: the 61st event is shown
  // at the cost of the first.
  EXPECT_EQ(push.app().alertlist().back()->eInfo()->cameraID, QStringLiteral("99"));
  // The closed alert left its event unread.
  EXPECT_EQ(oldest->isNotRead, 1);
  closeAllAlerts();
}

}  // namespace
