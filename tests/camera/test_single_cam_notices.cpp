// The bridge's display notices on the live view, against the scripted
// manager with the real pager, grid page and single-camera screen: the
// playback and talk notices arrive on an engine thread and go through the
// current grid page to the single camera while that screen is on show; the
// bridge's messages and its offer of a new login are the pager's alerts,
// each replacing the last, their texts taken from the localisation table.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <thread>

#include "Classes/Platform/Localisation.h"
#include "Classes/Platform/ThreadReaper.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "tests/camera/SingleCamFixture.h"

namespace {

using sb::SingleCamViewController;

class LiveNotices : public camtest::SingleCamFixture {
 protected:
  void TearDown() override {
    for (sb::AlertController *alert : sb::AlertController::openAlerts()) alert->dismiss();
    settle();
    sb::Localisation::shared().load(QLatin1String(sb::Localisation::kDefaultTable));
    camtest::SingleCamFixture::TearDown();
    // The screens' threads, handed to the reaper, end before the period
    // they read is put back.
    sb::ThreadReaper::finish();
    SingleCamViewController::playbackStatusPeriodMicros = 200000;
  }

  // Sends a notice to the session's display listener from a thread of its
  // own, as the engine does, then lets the main thread pass it on.
  void fromEngine(const std::function<void(sb::ServerManagerDisplayDelegate &, sb::ServerManager &)> &notice) {
    sb::ServerManager &session = *manager;
    std::thread engine(
        [&] { session.displayDelegate.call([&](sb::ServerManagerDisplayDelegate &d) { notice(d, session); }); });
    engine.join();
    settle();
  }

  static QStringList messages() {
    QStringList texts;
    for (sb::AlertController *alert : sb::AlertController::openAlerts()) texts << alert->message();
    return texts;
  }

  static void dismissAll() {
    for (sb::AlertController *alert : sb::AlertController::openAlerts()) alert->dismiss();
    settle();
  }

  // The single camera on tile 1, in playback mode with its first picture.
  SingleCamViewController *playbackOnTile1() {
    SingleCamViewController::playbackStatusPeriodMicros = 1000;
    manager->setServerType(2);
    SingleCamViewController *screen = openLive(1);
    if (!screen) return nullptr;
    screen->playbackChoice().pickupdate = QDateTime(QDate(2026, 12, 15), QTime(10, 0, 42), Qt::LocalTime);
    screen->playbackChoice().kPlaybackTimeInterval = 2;
    screen->PbViewControllerOpenRecord();
    screen->waitForPlaybackStart();
    settle();
    sb::MyVideoFrameBuf frame;
    frame.width = sbtest::FakeServerManager::kWidth;
    frame.height = sbtest::FakeServerManager::kHeight;
    frame.data.assign(frame.width * frame.height * 3 / 2, 128);
    screen->imageBufDidRefreshed(frame);
    settle();
    return screen;
  }
};

const char kOccupied[] = "The talk connection has been occupied.";
const char kNoPermission[] = "Please check the playback service is on and you have the permission";

TEST_F(LiveNotices, TalkReservedWarnsTheSingleCameraOnlyWhileItIsOnShow) {
  openSite(4);
  ASSERT_NE(openLive(1), nullptr);
  const auto reserved = [](sb::ServerManagerDisplayDelegate &d, sb::ServerManager &s) {
    d.serverManagerDidTalkReserved(s, QStringLiteral("Hall"), QStringLiteral("bob"));
  };
  fromEngine(reserved);
  EXPECT_EQ(messages(), QStringList{kOccupied});
  dismissAll();

  // Covered by another screen, the single camera hears nothing.
  navigation->push(new sb::Screen);
  settle();
  fromEngine(reserved);
  EXPECT_TRUE(messages().isEmpty());
  navigation->pop();
  settle();

  // The grid without a single camera drops it too.
  cam()->onBackBtnTap();
  settle();
  ASSERT_EQ(cam(), nullptr);
  fromEngine(reserved);
  EXPECT_TRUE(messages().isEmpty());
  // A talk error reaches no screen either and shows nothing.
  fromEngine([](sb::ServerManagerDisplayDelegate &d, sb::ServerManager &s) { d.serverManagerDidTalkSessionError(s); });
  EXPECT_TRUE(messages().isEmpty());
}

TEST_F(LiveNotices, ABrokenPlaybackEndsWithOneAlertOnTheSingleCamera) {
  openSite(4);
  SingleCamViewController *screen = playbackOnTile1();
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->eViewModeType(), SingleCamViewController::kPlayback);
  const auto broken = [](sb::ServerManagerDisplayDelegate &d, sb::ServerManager &s) {
    d.serverManagerDidPlaybackDisconnection(s);
  };
  fromEngine(broken);
  settle();
  EXPECT_EQ(messages(), QStringList{kNoPermission});
  EXPECT_EQ(screen->eViewModeType(), SingleCamViewController::kNoPicture);
  EXPECT_TRUE(manager->calls().contains(QStringLiteral("playbackStop 1")));
  // Only the first error of a playback is shown.
  fromEngine(broken);
  settle();
  EXPECT_EQ(messages().size(), 1);
}

TEST_F(LiveNotices, AConfirmedFrameStepReleasesTheHeldControls) {
  openSite(4);
  SingleCamViewController *screen = playbackOnTile1();
  ASSERT_NE(screen, nullptr);
  screen->playbackHoldScreen(true);
  settle();
  ASSERT_TRUE(screen->isHoldButton());
  ASSERT_FALSE(screen->playPauseButton()->isEnabled());
  fromEngine([](sb::ServerManagerDisplayDelegate &d, sb::ServerManager &s) {
    d.serverManagerDidPbNextPreviosFrameSuccess(s);
  });
  settle();
  EXPECT_FALSE(screen->isHoldButton());
  EXPECT_TRUE(screen->playPauseButton()->isEnabled());
}

TEST_F(LiveNotices, TheBridgesMessagesAreLocalisedAlertsThatReplaceEachOther) {
  QTemporaryDir folder;
  const QString table = folder.filePath(QStringLiteral("Localizable.json"));
  {
    QFile file(table);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"Warning Message": "Avertissement", "OK": "D'accord",
                   "Server %@ is available now. Do you want to update now?":
                   "Le serveur %@ est de retour. Mettre a jour ?"})");
  }
  ASSERT_TRUE(sb::Localisation::shared().load(table));
  openSite(4);

  live->serverManagerShowDialog(*manager, QStringLiteral("Server Hall disconnected."));
  live->serverManagerShowDialog(*manager, QStringLiteral("Some cameras are disabled/deleted."));
  settle();
  ASSERT_EQ(messages(), QStringList{"Some cameras are disabled/deleted."});
  sb::AlertController *alert = sb::AlertController::openAlerts().first();
  EXPECT_EQ(alert->title(), "Avertissement");
  EXPECT_EQ(alert->actionTitle(0), "D'accord");
  EXPECT_EQ(live->popAlertController(), alert);
  ASSERT_TRUE(alert->dismissWithIndex(0));
  settle();
  EXPECT_FALSE(manager->calls().contains(QStringLiteral("logoutAllServer")));

  // The offer comes from the bridge's watcher thread, its text through the
  // table; its "OK" logs the view in again.
  const QString offer = sb::localizedFormat(QStringLiteral("Server %@ is available now. Do you want to update now?"),
                                            {QStringLiteral("Hall ")});
  EXPECT_EQ(offer, "Le serveur Hall  est de retour. Mettre a jour ?");
  fromEngine([&](sb::ServerManagerDisplayDelegate &d, sb::ServerManager &s) {
    d.serverManagerRecordingServerAvailable(s, offer);
  });
  ASSERT_EQ(messages(), QStringList{offer});
  ASSERT_TRUE(sb::AlertController::openAlerts().first()->dismissWithIndex(0));
  settle();
  EXPECT_TRUE(manager->calls().contains(QStringLiteral("logoutAllServer")));
}

TEST(LocalisedFormat, ArgumentsFillTheMarkersInOrderAndAreNeverFormats) {
  struct Case {
    const char *name;
    const char *key;
    QStringList args;
    const char *expected;
  };
  const Case cases[] = {
      {"one marker", "Server %@ disconnected.", {"Hall"}, "Server Hall disconnected."},
      {"an argument with markers", "Server %@ disconnected.", {"%@ %1"}, "Server %@ %1 disconnected."},
      {"a missing argument", "%@ and %@", {"one"}, "one and "},
      {"no marker", "Some cameras are disabled/deleted.", {"x"}, "Some cameras are disabled/deleted."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sb::localizedFormat(QString::fromLatin1(c.key), c.args), QString::fromLatin1(c.expected));
  }
}

}  // namespace
