// Live audio and talk on the single-camera screen: the buttons ask the
// bridge, the watcher confirms, a change the bridge never takes is taken
// back (audio with its warning, talk silently), and the talk notices end
// talk from whatever thread brings them.
#include <thread>

#include "Classes/Platform/MainThread.h"
#include "Classes/UIKit/ActivityIndicator.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "tests/bridge/support/StalledPeer.h"
#include "tests/camera/SingleCamFixture.h"

namespace {

using camtest::SingleCamFixture;
using sb::SingleCamViewController;

class SingleCamAudio : public SingleCamFixture {
 protected:
  void TearDown() override {
    for (sb::AlertController *alert : sb::AlertController::openAlerts()) alert->dismiss();
    SingleCamFixture::TearDown();
  }

  // A site of two cameras, both with audio and talk, camera 0 live on screen.
  SingleCamViewController *openAudioCamera() {
    openSite(2);
    manager->setAudioChannels({0, 1}, {0, 1});
    return openLive(0);
  }

  // The toolbar's audio and talk buttons (the third and the fourth).
  static sb::BarButtonItem *audioButton(SingleCamViewController &screen) {
    EXPECT_EQ(screen.toolbarItems().value(5), screen.audioButton());
    return screen.toolbarItems().value(5);
  }
  static sb::BarButtonItem *talkButton(SingleCamViewController &screen) {
    EXPECT_EQ(screen.toolbarItems().value(7), screen.talkButton());
    return screen.toolbarItems().value(7);
  }
  // Whether the buttons every live camera offers (open recording, audio,
  // talk, profile, snapshot) are all `enabled`.
  static bool buttonsEnabled(SingleCamViewController &screen, bool enabled) {
    for (int at : {1, 5, 7, 9, 11})
      if (screen.toolbarItems().value(at)->isEnabled() != enabled) return false;
    return true;
  }
  static QStringList alertMessages() {
    QStringList messages;
    for (sb::AlertController *alert : sb::AlertController::openAlerts()) messages << alert->message();
    return messages;
  }
};

TEST_F(SingleCamAudio, TheAudioButtonSwitchesLiveAudioOnAndOff) {
  SingleCamViewController *screen = openAudioCamera();
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(audioButton(*screen)->accessibleName(), QStringLiteral("audio_off_48x48_nor.png"));
  ASSERT_TRUE(audioButton(*screen)->isEnabled());
  struct Step {
    bool on;
    const char *image;
  };
  for (const Step step : {Step{true, "audio_on_48x48_nor.png"}, Step{false, "audio_off_48x48_nor.png"}}) {
    SCOPED_TRACE(step.on);
    const int before = manager->calls().size();
    audioButton(*screen)->trigger();
    EXPECT_EQ(screen->liveviewaudioenable(), step.on);
    EXPECT_TRUE(
        manager->calls().mid(before).contains(QStringLiteral("setLiveviewAudioStateByChIndex 0 %1").arg(step.on)));
    // Pending: every button is off and the indicator runs.
    EXPECT_TRUE(screen->isHoldButton());
    EXPECT_TRUE(screen->isAudioTimerRunning());
    EXPECT_EQ(audioButton(*screen)->accessibleName(), QString::fromLatin1(step.image));
    EXPECT_TRUE(buttonsEnabled(*screen, false));
    EXPECT_TRUE(screen->imageview()->mIndicator()->isAnimating());

    ASSERT_TRUE(livetest::runUntil([&] { return !screen->isHoldButton() && !screen->isAudioTimerRunning(); }));
    EXPECT_EQ(manager->getLiveViewAudioStateByChIndex(0), step.on);
    EXPECT_EQ(audioButton(*screen)->accessibleName(), QString::fromLatin1(step.image));
    EXPECT_TRUE(buttonsEnabled(*screen, true));
    EXPECT_FALSE(screen->imageview()->mIndicator()->isAnimating());
  }
  EXPECT_TRUE(sb::AlertController::openAlerts().isEmpty());
}

TEST_F(SingleCamAudio, AudioTheBridgeNeverTakesIsTurnedBackOffWithAWarning) {
  sb::TimerService::setScale(0.001);
  SingleCamViewController *screen = openAudioCamera();
  ASSERT_NE(screen, nullptr);
  manager->setRefuseAudioChanges(true);
  audioButton(*screen)->trigger();
  ASSERT_TRUE(screen->liveviewaudioenable());
  ASSERT_TRUE(livetest::runUntil([&] { return !sb::AlertController::openAlerts().isEmpty(); }));
  sb::AlertController *warning = sb::AlertController::openAlerts().first();
  EXPECT_EQ(warning->title(), QStringLiteral("Warning Message"));
  EXPECT_EQ(warning->message(), QStringLiteral("Unable to load audio - insufficient bandwidth"));
  ASSERT_EQ(warning->actionCount(), 1);
  EXPECT_EQ(warning->actionTitle(0), QStringLiteral("OK"));
  // The flag is back to off, the bridge is told so, the toolbar is free.
  EXPECT_FALSE(screen->liveviewaudioenable());
  EXPECT_EQ(manager->calls().filter(QStringLiteral("setLiveviewAudioStateByChIndex")).last(),
            QStringLiteral("setLiveviewAudioStateByChIndex 0 0"));
  EXPECT_FALSE(screen->isHoldButton());
  EXPECT_FALSE(screen->isAudioTimerRunning());
  EXPECT_EQ(audioButton(*screen)->accessibleName(), QStringLiteral("audio_off_48x48_nor.png"));
  EXPECT_TRUE(buttonsEnabled(*screen, true));
}

// A watcher round that read the switch on just before the wait gave up asks
// the bridge nothing once the screen has turned it back off: the turn back is
// the last word the bridge hears.
TEST_F(SingleCamAudio, AWatcherRoundOlderThanTheTurnBackDoesNotUndoIt) {
  sb::TimerService::setScale(0.1);  // the 10 s wait: 1 s
  SingleCamViewController *screen = openAudioCamera();
  ASSERT_NE(screen, nullptr);
  manager->setRefuseAudioChanges(true);
  audioButton(*screen)->trigger();
  ASSERT_TRUE(screen->liveviewaudioenable());
  // Once a round begun after the switch has read the bridge, every later
  // round reads the switch on. The next one is held at the bridge.
  const int reads = manager->audioStateReads();
  ASSERT_TRUE(livetest::runUntil([&] { return manager->audioStateReads() >= reads + 2; }));
  leavetest::StalledPeer peer(manager, {"getLiveViewAudioStateByChIndex"});
  ASSERT_TRUE(livetest::runUntil([&] { return peer.waitedOn(); }));
  ASSERT_TRUE(screen->isAudioTimerRunning()) << "the wait gave up before the round was held";
  ASSERT_TRUE(livetest::runUntil([&] { return !sb::AlertController::openAlerts().isEmpty(); }));
  const int turnedBack = manager->calls().lastIndexOf(QStringLiteral("setLiveviewAudioStateByChIndex 0 0"));
  ASSERT_GE(turnedBack, 0);
  // The held round goes on, then two more; what they posted runs before a
  // call posted after them.
  peer.release();
  const int later = manager->audioStateReads();
  ASSERT_TRUE(livetest::runUntil([&] { return manager->audioStateReads() >= later + 2; }));
  bool drained = false;
  sb::MainThread::post([&] { drained = true; });
  ASSERT_TRUE(livetest::runUntil([&] { return drained; }));
  EXPECT_FALSE(manager->calls().mid(turnedBack).contains(QStringLiteral("setLiveviewAudioStateByChIndex 0 1")));
  EXPECT_FALSE(screen->liveviewaudioenable());
  EXPECT_FALSE(screen->isAudioTimerRunning());
}

TEST_F(SingleCamAudio, TheTalkButtonStartsAndEndsTalkAtTheBridge) {
  SingleCamViewController *screen = openAudioCamera();
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(talkButton(*screen)->accessibleName(), QStringLiteral("mic_off_48x48_nor.png"));
  talkButton(*screen)->trigger();
  EXPECT_TRUE(screen->talkenable());
  EXPECT_TRUE(screen->isHoldButton());
  EXPECT_TRUE(screen->isTalkTimerRunning());
  EXPECT_EQ(talkButton(*screen)->accessibleName(), QStringLiteral("mic_on_48x48_active.png"));
  EXPECT_FALSE(talkButton(*screen)->isEnabled());
  // The bridge is asked on a worker.
  EXPECT_TRUE(livetest::runUntil([&] { return manager->getTalkStateByChIndex(0); }));
  EXPECT_TRUE(manager->calls().contains(QStringLiteral("setTalkStateByChIndex 0 1")));
  ASSERT_TRUE(livetest::runUntil([&] { return !screen->isHoldButton() && !screen->isTalkTimerRunning(); }));
  EXPECT_TRUE(talkButton(*screen)->isEnabled());

  talkButton(*screen)->trigger();
  EXPECT_FALSE(screen->talkenable());
  EXPECT_TRUE(livetest::runUntil([&] { return !manager->getTalkStateByChIndex(0); }));
  EXPECT_TRUE(manager->calls().contains(QStringLiteral("setTalkStateByChIndex 0 0")));
  ASSERT_TRUE(livetest::runUntil([&] { return !screen->isHoldButton() && !screen->isTalkTimerRunning(); }));
  EXPECT_EQ(talkButton(*screen)->accessibleName(), QStringLiteral("mic_off_48x48_nor.png"));
  EXPECT_TRUE(sb::AlertController::openAlerts().isEmpty());
}

TEST_F(SingleCamAudio, TalkTheBridgeRefusesIsTurnedBackOffSilently) {
  sb::TimerService::setScale(0.001);
  SingleCamViewController *screen = openAudioCamera();
  ASSERT_NE(screen, nullptr);
  manager->setRefuseTalk(true);
  talkButton(*screen)->trigger();
  ASSERT_TRUE(screen->talkenable());
  ASSERT_TRUE(livetest::runUntil([&] { return !screen->talkenable(); }));
  EXPECT_FALSE(screen->isTalkTimerRunning());
  ASSERT_TRUE(livetest::runUntil([&] { return !screen->isHoldButton(); }));
  EXPECT_EQ(talkButton(*screen)->accessibleName(), QStringLiteral("mic_off_48x48_nor.png"));
  EXPECT_TRUE(talkButton(*screen)->isEnabled());
  EXPECT_FALSE(manager->getTalkStateByChIndex(0));
  EXPECT_TRUE(sb::AlertController::openAlerts().isEmpty());
}

// The notices come from an engine thread (talk reserved) and from the talk
// capture (talk error); the bridge has already ended talk by then.
TEST_F(SingleCamAudio, TalkTakenByAnotherUserOrBrokenEndsTalkOnTheScreen) {
  struct Case {
    const char *name;
    bool talkOn;
    bool reserved;  // else a talk session error
    QStringList messages;
  };
  const Case cases[] = {
      {"reserved while talking", true, true, {"The talk connection has been occupied."}},
      {"reserved while not talking", false, true, {"The talk connection has been occupied."}},
      {"talk error while talking", true, false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SingleCamViewController *screen = openAudioCamera();
    ASSERT_NE(screen, nullptr);
    if (c.talkOn) {
      talkButton(*screen)->trigger();
      ASSERT_TRUE(livetest::runUntil([&] { return !screen->isHoldButton() && !screen->isTalkTimerRunning(); }));
    }
    const QPointer<sb::BarButtonItem> before = talkButton(*screen);
    std::thread engine([&] {
      manager->endTalk();
      if (c.reserved)
        screen->getTalkReserved(QStringLiteral("Fake 0"), QStringLiteral("operator"));
      else
        screen->getTalkSessionError();
    });
    engine.join();
    ASSERT_TRUE(livetest::runUntil([&] { return !screen->talkenable() && alertMessages() == c.messages; }));
    settle();
    EXPECT_EQ(alertMessages(), c.messages);
    EXPECT_EQ(talkButton(*screen)->accessibleName(), QStringLiteral("mic_off_48x48_nor.png"));
    EXPECT_TRUE(talkButton(*screen)->isEnabled());
    // Talk that was off leaves the toolbar as it was.
    if (!c.talkOn) {
      EXPECT_EQ(talkButton(*screen), before.data());
    }
    for (sb::AlertController *alert : sb::AlertController::openAlerts()) alert->dismiss();
    TearDown();
    SetUp();
  }
}

TEST_F(SingleCamAudio, ACameraChangeEndsTalkAndForgetsTheAudio) {
  SingleCamViewController *screen = openAudioCamera();
  ASSERT_NE(screen, nullptr);
  audioButton(*screen)->trigger();
  ASSERT_TRUE(livetest::runUntil([&] { return !screen->isHoldButton(); }));
  talkButton(*screen)->trigger();
  ASSERT_TRUE(livetest::runUntil([&] { return !screen->isHoldButton() && !screen->isTalkTimerRunning(); }));
  ASSERT_TRUE(screen->liveviewaudioenable());
  ASSERT_TRUE(screen->talkenable());
  const int before = manager->calls().size();
  screen->switchToCameraIndex(1);
  EXPECT_FALSE(screen->liveviewaudioenable());
  EXPECT_FALSE(screen->talkenable());
  // The bridge is told on the talk worker.
  EXPECT_TRUE(livetest::runUntil([&] {
    return !manager->getTalkStateByChIndex(1) &&
           manager->calls().mid(before).contains(QStringLiteral("setTalkStateByChIndex 1 0"));
  }));
  feedFrame();
  ASSERT_EQ(screen->eViewModeType(), SingleCamViewController::kDigitalPtz);
  EXPECT_EQ(audioButton(*screen)->accessibleName(), QStringLiteral("audio_off_48x48_nor.png"));
  EXPECT_EQ(talkButton(*screen)->accessibleName(), QStringLiteral("mic_off_48x48_nor.png"));
}

}  // namespace
