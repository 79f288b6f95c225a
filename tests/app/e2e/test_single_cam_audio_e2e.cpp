// Live audio and talk of one camera through the shell, with the real session
// bridge over the loopback fake recorder: the camera opened from the grid,
// its audio button makes the recorder's 440 Hz tone play on OpenAL-soft's
// loopback device, and its talk button sends a WAV file, as the microphone,
// to the recorder's talk connection. A talk connection the recorder drops
// turns the talk switch back off, silently, and frees it for a new talk.
// A recorder that stalls the talk requests or the packets' answers leaves
// the window answering.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Audio/ALplayer.h"
#include "Classes/Bridge/ServerManager.h"
#include "Classes/Screens/Camera/SingleCamViewController.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Live/SinglePageViewController_Base.h"
#include "Classes/Screens/Live/TileImageView.h"
#include "Classes/UIKit/AlertController.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/Screens/Sites/SiteListController.h"
#include "Classes/Bridge/TalkLine.h"
#include "Classes/Rules/LivePages.h"
#include "engine/devices/servers/IServerAgent.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"
#include "peers/FakeRecorder.h"
#include "peers/FakeRecorderMedia.h"
#include "support/TestMedia.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/bridge/ControlHelperOwner.h"
#include "tests/uikit/support/WidgetTestApp.h"
#include "ShellRun.h"
#include "StalledRecorderRig.h"

namespace {

constexpr int kRate = 8000;
constexpr size_t kTalkPacket = 160;  // 20 ms of µ-law at 8000 Hz
// How long a talk packet's send waits for its answer in the stalled cases
// (LongTalkAnswerWait below).
constexpr qint64 kSendWaitMs = 30000;

// The strength of `hz` in `samples` (Goertzel).
double power(const std::vector<float> &samples, double hz) {
  const double w = 2.0 * M_PI * hz / kRate;
  const double c = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (float x : samples) {
    const double s0 = x + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The loopback device as the speaker: the shell's audio output plays on it,
// and the test takes what it plays at the pace of a real device.
class Speaker {
 public:
  bool available() const { return loopback_.available(); }
  std::unique_ptr<sb::AudioOutput> makeOutput() {
    sb::ALplayer::Options options;
    options.openDevice = [this] { return loopback_.openDevice(); };
    options.contextAttributes = loopback_.attributes();
    clock_.start();
    return std::make_unique<sb::ALplayer>(options);
  }
  // Takes what the device played since the last call.
  void listen() {
    if (!clock_.isValid()) return;
    const qint64 due = clock_.elapsed() * kRate / 1000;
    if (due <= rendered_) return;
    const std::vector<float> out = loopback_.render(static_cast<int>(due - rendered_));
    rendered_ = due;
    heard_.insert(heard_.end(), out.begin(), out.end());
  }
  const std::vector<float> &heard() const { return heard_; }
  void forget() { heard_.clear(); }

 private:
  audio_tests::Loopback loopback_{kRate};
  QElapsedTimer clock_;
  qint64 rendered_ = 0;
  std::vector<float> heard_;
};

// A started client whose one stored site is the fake recorder (two cameras
// with live video and audio), its audio played on the loopback speaker and
// its microphone a noise WAV file; the live-status watcher looks ten times
// a second. The file runs out a minute after talk starts, as no microphone
// does: a case finds its talk packets (and sees them stop once talk ends)
// however long a loaded machine holds it up, where a file of a few seconds
// could be over, its rest dropped while the capture waited, before the
// packets the case waits for were sent.
struct AudioRig {
  AudioRig() {
    RegisterServerAgentMetaTypes();
    watcherPeriod = sb::SingleCamViewController::liveStatusPeriodMicros;
    sb::SingleCamViewController::liveStatusPeriodMicros = 100000;
  }
  ~AudioRig() {
    for (sb::AlertController *alert : sb::AlertController::openAlerts()) alert->dismiss();
    app.reset();
    sb::ControlHelper::finishSessionThreads();
    sb::SingleCamViewController::liveStatusPeriodMicros = watcherPeriod;
  }

  // `layout`: the site's stored grid layout.
  void start(int32_t layout = 0) {
    ASSERT_TRUE(audio_tests::kNullDriver);
    const Peers::FakeRecorder::LiveChannel channel = Peers::TestSourceLiveChannel(40, true);
    ASSERT_FALSE(channel.frames.empty()) << "ffmpeg made no media";
    wav = TestMedia::makeWithSox("talk-noise-8k-60s.wav",
                                 "-n -r 8000 -c 1 -b 16 -e signed-integer {out} synth 60 whitenoise");
    ASSERT_FALSE(wav.empty()) << "sox made no WAV";
    recorder.config().profilesText = sb::test::kTwoCameraProfiles;
    recorder.setLiveChannel(1, channel);
    recorder.setLiveChannel(2, channel);
    ASSERT_TRUE(recorder.start());
    const std::shared_ptr<sb::ServerInfo> site = sb::test::siteOf(recorder, 0);
    site->layoutType = layout;
    ASSERT_NO_FATAL_FAILURE(sb::test::storeSites(data, {site}));
    ASSERT_TRUE(speaker.available()) << "OpenAL-soft without its loopback device";
    sb::LiveViewAppDelegate::Options options;
    options.dataFolder = data;
    options.talkSourceFile = QString::fromStdString(wav);
    options.makeAudioOutput = [this] { return speaker.makeOutput(); };
    sb::test::launchShell(options, app);
  }

  sb::NavigationController &nav() { return *app->navigationController(); }

  // Pumps the main thread, the speaker listening, until `done`.
  bool until(const std::function<bool()> &done, int timeoutMs) {
    return sb::test::pumpUntil(
        [&] {
          speaker.listen();
          return done();
        },
        timeoutMs);
  }

  // The site, then its first camera tapped in the grid, showing live video.
  sb::SingleCamViewController *openFirstCamera() {
    app->favoriteSiteController()->openServerViewAtIndexPath(0);
    const auto live = [&] { return qobject_cast<sb::LiveViewController *>(nav().topScreen()); };
    if (!until([&] { return live() != nullptr; }, 60000)) {
      ADD_FAILURE() << "the site's grid did not open";
      return nullptr;
    }
    const auto cam = [&] { return qobject_cast<sb::SingleCamViewController *>(nav().topScreen()); };
    if (!until(
            [&] {
              if (sb::LiveViewController *pager = live())
                if (sb::SinglePageViewController_Base *page = pager->pageAt(pager->currentPage()))
                  QTest::mouseClick(page->imageAt(0), Qt::LeftButton);
              return cam() != nullptr;
            },
            30000)) {
      ADD_FAILURE() << "no single camera opened";
      return nullptr;
    }
    sb::SingleCamViewController *screen = cam();
    if (!until([&] { return screen->eViewModeType() == sb::SingleCamViewController::kDigitalPtz; }, 30000)) {
      ADD_FAILURE() << "the single camera shows no video";
      return nullptr;
    }
    return screen;
  }

  // A site stored as 1X1: it opens on its first camera at once.
  sb::SingleCamViewController *openSingleCameraSite() {
    app->favoriteSiteController()->openServerViewAtIndexPath(0);
    const auto cam = [&] { return qobject_cast<sb::SingleCamViewController *>(nav().topScreen()); };
    if (!until([&] { return cam() != nullptr; }, 60000)) {
      ADD_FAILURE() << "the site did not open on its camera";
      return nullptr;
    }
    sb::SingleCamViewController *screen = cam();
    if (!until([&] { return screen->eViewModeType() == sb::SingleCamViewController::kDigitalPtz; }, 30000)) {
      ADD_FAILURE() << "the single camera shows no video";
      return nullptr;
    }
    return screen;
  }

  // The talk button: the watcher sees the bridge agree and the packets of
  // `packets` more reach the recorder.
  bool talkOn(sb::SingleCamViewController *screen, size_t packets) {
    sb::BarButtonItem *talk = screen->talkButton();
    if (!talk || !talk->isEnabled()) {
      ADD_FAILURE() << "the talk button is off";
      return false;
    }
    const size_t before = recorder.talkPackets().size();
    talk->trigger();
    if (!screen->talkenable()) {
      ADD_FAILURE() << "the talk switch did not turn on";
      return false;
    }
    if (!until([&] { return recorder.talkPackets().size() >= before + packets; }, 20000)) {
      ADD_FAILURE() << "no talk reached the recorder";
      return false;
    }
    return until([&] { return !screen->isHoldButton() && !screen->isTalkTimerRunning(); }, 20000);
  }

  // Talk on, then the recorder takes a talk packet and leaves it unanswered:
  // the send waits for its time-out. The site's talk line, followed past
  // the camera screen and the session.
  std::shared_ptr<sb::TalkLine> talkOnAndHoldAPacket(sb::SingleCamViewController *screen) {
    if (!talkOn(screen, 3)) return nullptr;
    std::shared_ptr<sb::TalkLine> line = screen->parentPage()->slideView()->serverMgr()->talkLine();
    if (!line->isCapturing()) {
      ADD_FAILURE() << "talk is on and the microphone is not recorded";
      return nullptr;
    }
    recorder.holdTalkAnswers(true);
    if (!until([&] { return recorder.talkAnswersHeld() > 0; }, 20000)) {
      ADD_FAILURE() << "no talk packet is held";
      return nullptr;
    }
    return line;
  }

  bool atSiteList() { return qobject_cast<sb::SiteListController *>(nav().topScreen()) != nullptr; }

  // What every way out of the camera with talk on shows, `left` being when
  // the user left it (a time of MainThreadPace::now()): the site list came,
  // the window never waited for the packet held, the microphone went off
  // meanwhile, and once the recorder answers nothing more is sent.
  void expectLeftWithoutWaiting(sb::test::MainThreadPace &pace, qint64 left, sb::TalkLine &line) {
    EXPECT_TRUE(until([&] { return atSiteList(); }, 20000)) << "the site list did not come";
    // A window that waited for the packet's answer showed the site list only
    // once the send gave up: long after the user left.
    EXPECT_LT(sb::test::MainThreadPace::now() - left, kSendWaitMs / 3) << "leaving waited for the recorder";
    // Judged from the moment the user left, while the send still waits.
    const auto held = [&] { return recorder.talkAnswersHeld() > 0; };
    EXPECT_LT(pace.bestWindowLateMs(held, 10, 4, left), sb::test::MainThreadPace::kAnswerMs)
        << "the window waited for the recorder";
    EXPECT_TRUE(held()) << "the packet was answered meanwhile";
    EXPECT_TRUE(until([&] { return !line.isCapturing(); }, 5000)) << "the microphone stays on";
    EXPECT_FALSE(line.talkEnable);
    recorder.holdTalkAnswers(false);
    size_t sent = recorder.talkPackets().size();
    EXPECT_TRUE(until(
        [&] {
          sb::test::pumpEvents(300);
          const size_t now = recorder.talkPackets().size();
          return std::exchange(sent, now) == now;
        },
        20000))
        << "talk is still sent";
    EXPECT_FALSE(line.isCapturing());
    EXPECT_TRUE(until([&] { return sb::test::countRequests(recorder, "USERLOGOUT") == 1; }, 20000));
  }

  // The recorder's TALK requests whose Enable is `enable`.
  size_t talkRequests(const std::string &enable) {
    const std::vector<Peers::RecorderRequest> requests = recorder.requests();
    return std::count_if(requests.begin(), requests.end(), [&](const Peers::RecorderRequest &r) {
      return r.command == "TALK" && r.value("Enable") == enable;
    });
  }

  Peers::FakeRecorder recorder;
  QTemporaryDir folder;
  QString data = folder.filePath(QStringLiteral("data"));
  std::string wav;
  Speaker speaker;
  int64_t watcherPeriod = 0;
  std::unique_ptr<sb::LiveViewAppDelegate> app;
};

TEST(SingleCamAudioEndToEnd, TheCamerasLiveAudioIsHeardAndTalkReachesTheRecorder) {
  AudioRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.start());
  const std::string mulaw =
      TestMedia::makeWithFfmpeg("talk-noise-8k-60s.mulaw", "-y -i '" + rig.wav + "' -f mulaw {out}");
  ASSERT_FALSE(mulaw.empty());
  const std::vector<uint8_t> wanted = TestMedia::readFile(mulaw);
  ASSERT_GE(wanted.size(), kTalkPacket);
  Speaker &speaker = rig.speaker;
  Peers::FakeRecorder &recorder = rig.recorder;
  const auto until = [&](const std::function<bool()> &done, int timeoutMs) { return rig.until(done, timeoutMs); };

  sb::SingleCamViewController *screen = rig.openFirstCamera();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(screen->audioCap());
  ASSERT_TRUE(screen->talkCap());

  // Nothing is heard while the audio is off.
  speaker.forget();
  const size_t quiet = 4000;  // half a second
  ASSERT_TRUE(until([&] { return speaker.heard().size() >= quiet; }, 10000));
  EXPECT_LT(power(speaker.heard(), 440), 1e-6);

  // The audio button: the tone is heard.
  sb::BarButtonItem *audio = screen->audioButton();
  ASSERT_NE(audio, nullptr);
  ASSERT_TRUE(audio->isEnabled());
  audio->trigger();
  ASSERT_TRUE(until([&] { return !screen->isHoldButton(); }, 20000)) << "the bridge never confirmed the audio";
  EXPECT_TRUE(screen->liveviewaudioenable());
  // The speaker is rendered from this thread: on a loaded machine a stalled
  // moment can leave a second chopped, so a second that is not clean is
  // listened to again, up to the limit; the last one heard is judged.
  const size_t second = 8000;
  const double others[] = {250.0, 700.0, 1200.0, 2000.0};
  const auto clean = [&](const std::vector<float> &samples) {
    const double tone = power(samples, 440);
    return tone > 100.0 && std::all_of(std::begin(others), std::end(others),
                                       [&](double other) { return tone > 20 * power(samples, other); });
  };
  std::vector<float> heard;
  speaker.forget();
  ASSERT_TRUE(until([&] { return speaker.heard().size() >= second; }, 20000));
  until(
      [&] {
        if (speaker.heard().size() < second) return false;
        heard = speaker.heard();
        speaker.forget();
        return clean(heard);
      },
      20000);
  const double tone = power(heard, 440);
  EXPECT_GT(tone, 100.0) << "no 440 Hz tone was heard";
  for (double other : others) EXPECT_GT(tone, 20 * power(heard, other)) << other << " Hz";

  // The talk button: the WAV reaches the recorder, in the recorder's µ-law.
  ASSERT_TRUE(rig.talkOn(screen, 5));
  const std::vector<std::vector<uint8_t>> packets = recorder.talkPackets();
  ASSERT_EQ(packets[0].size(), kTalkPacket);
  // The capture starts empty: the first packet is the file's first 20 ms,
  // each sample in ffmpeg's µ-law code or the one next to it (the two
  // encoders round a sample halfway between two codes apart).
  size_t apart = 0;
  for (size_t i = 0; i < kTalkPacket; ++i) {
    EXPECT_LE(std::abs(int(packets[0][i]) - int(wanted[i])), 1) << "sample " << i;
    apart += packets[0][i] != wanted[i];
  }
  EXPECT_LT(apart, kTalkPacket / 10);

  // Talk off, confirmed by the bridge.
  sb::BarButtonItem *talk = screen->talkButton();
  talk->trigger();
  EXPECT_FALSE(screen->talkenable());
  ASSERT_TRUE(until([&] { return !screen->isHoldButton() && !screen->isTalkTimerRunning(); }, 20000));

  rig.app.reset();
  sb::ControlHelper::finishSessionThreads();
  EXPECT_TRUE(sb::test::pumpUntil([&] { return sb::test::countRequests(recorder, "USERLOGOUT") == 1; }, 20000));
}

// The recorder ends the talk session while the user talks: the packet in
// flight fails, the talk switch goes back to off without a word, the
// recorder is told the talk is over, and the next press starts a new talk.
TEST(SingleCamAudioEndToEnd, ATalkSessionTheRecorderDropsTurnsTheTalkSwitchOff) {
  AudioRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.start());
  sb::SingleCamViewController *screen = rig.openFirstCamera();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(screen->talkCap());
  ASSERT_TRUE(rig.talkOn(screen, 3));
  ASSERT_EQ(rig.recorder.talksStarted(), 1);
  sb::ServerManager &bridge = *screen->parentPage()->slideView()->serverMgr();
  ASSERT_TRUE(bridge.getTalkStateByChIndex(0));
  const size_t talksEnded = rig.talkRequests("0");

  rig.recorder.dropTalk();
  ASSERT_TRUE(rig.until([&] { return !screen->talkenable(); }, 20000)) << "the talk switch stays on";
  EXPECT_EQ(rig.nav().topScreen(), screen);
  EXPECT_FALSE(bridge.getTalkStateByChIndex(0));
  ASSERT_NE(screen->talkButton(), nullptr);
  EXPECT_TRUE(screen->talkButton()->accessibleName().contains(QStringLiteral("mic_off")))
      << screen->talkButton()->accessibleName().toStdString();
  EXPECT_TRUE(screen->talkButton()->isEnabled());
  EXPECT_TRUE(sb::AlertController::openAlerts().isEmpty()) << "a talk error shows no message";
  // The recorder gets its talk channel back.
  EXPECT_TRUE(rig.until([&] { return rig.talkRequests("0") > talksEnded; }, 20000)) << "the talk was not ended";
  sb::test::saveScreenshot(rig.app->window(), QStringLiteral("single_cam_talk_dropped"));

  // The switch is free again: the next press opens a new talk session.
  ASSERT_TRUE(rig.talkOn(screen, 3));
  EXPECT_EQ(rig.recorder.talksStarted(), 2);
  EXPECT_TRUE(bridge.getTalkStateByChIndex(0));
}

// The client goes to the background with talk on: the sessions log out and
// the microphone goes off with them.
TEST(SingleCamAudioEndToEnd, GoingToTheBackgroundWithTalkOnTurnsTheMicrophoneOff) {
  AudioRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.start());
  sb::SingleCamViewController *screen = rig.openFirstCamera();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(rig.talkOn(screen, 3));
  const std::shared_ptr<sb::TalkLine> line = screen->parentPage()->slideView()->serverMgr()->talkLine();
  ASSERT_TRUE(line->isCapturing());

  rig.app->applicationStateChanged(Qt::ApplicationHidden);
  EXPECT_TRUE(rig.until([&] { return !line->isCapturing(); }, 20000)) << "the microphone stays on in the background";
  EXPECT_FALSE(line->talkEnable);
  EXPECT_TRUE(rig.until([&] { return sb::test::countRequests(rig.recorder, "USERLOGOUT") == 1; }, 20000));
  size_t sent = rig.recorder.talkPackets().size();
  EXPECT_TRUE(rig.until(
      [&] {
        sb::test::pumpEvents(300);
        const size_t now = rig.recorder.talkPackets().size();
        return std::exchange(sent, now) == now;
      },
      20000))
      << "talk is still sent";
  EXPECT_FALSE(line->isCapturing());
}

// The recorder stalls the talk request as talk is switched on and off, and
// takes the talk packets without answering them: the window answers all the
// while, and talk works once the recorder does.
// An unanswered talk packet ends the talk after this long: long enough that
// a loaded machine judges its windows while the send still waits.
struct LongTalkAnswerWait {
  uint32_t saved = TextProtocols::settings().talkAnswerTimeoutMs;
  LongTalkAnswerWait() { TextProtocols::settings().talkAnswerTimeoutMs = kSendWaitMs; }
  ~LongTalkAnswerWait() { TextProtocols::settings().talkAnswerTimeoutMs = saved; }
};

TEST(SingleCamAudioEndToEnd, TalkSwitchedAndSentWhileTheRecorderStallsLeavesTheWindowAnswering) {
  LongTalkAnswerWait answerWait;
  AudioRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.start());
  sb::SingleCamViewController *screen = rig.openFirstCamera();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(screen->talkCap());
  sb::ServerManager &bridge = *screen->parentPage()->slideView()->serverMgr();
  Peers::FakeRecorder &recorder = rig.recorder;
  sb::test::RequestStall held(recorder);
  sb::test::MainThreadPace pace;
  constexpr qint64 kAnswerMs = sb::test::MainThreadPace::kAnswerMs;
  const auto settled = [&] { return !screen->isHoldButton() && !screen->isTalkTimerRunning(); };

  // Talk on: the recorder sits on the TALK request.
  held.stall({"TALK"});
  screen->talkButton()->trigger();
  EXPECT_TRUE(screen->talkenable());
  ASSERT_TRUE(rig.until([&] { return held.waiting() > 0; }, 20000)) << "no TALK request reached the recorder";
  EXPECT_LT(pace.bestWindowLateMs([&] { return held.waiting() > 0; }), kAnswerMs) << "switching talk on";
  held.release();
  const size_t before = recorder.talkPackets().size();
  ASSERT_TRUE(rig.until([&] { return recorder.talkPackets().size() >= before + 3 && settled(); }, 20000));
  EXPECT_TRUE(bridge.getTalkStateByChIndex(0));

  // The packets: the recorder takes one and does not answer it, so the send
  // waits for its time-out.
  recorder.holdTalkAnswers(true);
  ASSERT_TRUE(rig.until([&] { return recorder.talkAnswersHeld() > 0; }, 20000)) << "no talk packet is held";
  // The packet held may have come before the hold began: count from it.
  const size_t taken = recorder.talkPackets().size();
  // The send still waits (its time-out ends the talk).
  const auto sendWaits = [&] {
    return recorder.talkPackets().size() == taken && bridge.getTalkStateByChIndex(0) && screen->talkenable();
  };
  EXPECT_LT(pace.bestWindowLateMs(sendWaits), kAnswerMs) << "sending talk";
  // Held up by the network, the sender queues no more than its bound; the
  // recorder has seen no packet beyond the one it holds.
  EXPECT_EQ(recorder.talkPackets().size(), taken);
  recorder.holdTalkAnswers(false);
  // Answered late, the talk goes on.
  ASSERT_TRUE(rig.until([&] { return recorder.talkPackets().size() >= taken + 3; }, 20000));
  EXPECT_TRUE(screen->talkenable());
  EXPECT_TRUE(bridge.getTalkStateByChIndex(0));

  // Talk off: the recorder sits on the TALK request again.
  held.stall({"TALK"});
  screen->talkButton()->trigger();
  EXPECT_FALSE(screen->talkenable());
  ASSERT_TRUE(rig.until([&] { return held.waiting() > 0; }, 20000)) << "no TALK request reached the recorder";
  EXPECT_LT(pace.bestWindowLateMs([&] { return held.waiting() > 0; }), kAnswerMs) << "switching talk off";
  held.release();
  ASSERT_TRUE(rig.until([&] { return settled() && !bridge.getTalkStateByChIndex(0); }, 20000));
  EXPECT_FALSE(screen->talkenable());
  EXPECT_EQ(rig.talkRequests("0"), 1u);
}

// Back to the grid with talk on while the recorder sits on a talk packet:
// the grid ends the talk as it appears, and the window answers while that
// end waits for the packet's answer; the stop reaches the recorder after it.
TEST(SingleCamAudioEndToEnd, LeavingTheCameraWithTalkOnWhileTheRecorderStallsLeavesTheWindowAnswering) {
  LongTalkAnswerWait answerWait;
  AudioRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.start());
  sb::SingleCamViewController *screen = rig.openFirstCamera();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(rig.talkOn(screen, 3));
  const std::shared_ptr<sb::ServerManager> bridge = screen->parentPage()->slideView()->serverMgr();
  ASSERT_TRUE(bridge->getTalkStateByChIndex(0));
  Peers::FakeRecorder &recorder = rig.recorder;
  sb::test::MainThreadPace pace;

  recorder.holdTalkAnswers(true);
  ASSERT_TRUE(rig.until([&] { return recorder.talkAnswersHeld() > 0; }, 20000)) << "no talk packet is held";
  rig.nav().pop();
  const auto stalled = [&] { return recorder.talkAnswersHeld() > 0 && rig.talkRequests("0") == 0; };
  EXPECT_LT(pace.bestWindowLateMs(stalled), sb::test::MainThreadPace::kAnswerMs) << "leaving with talk on";
  EXPECT_NE(qobject_cast<sb::LiveViewController *>(rig.nav().topScreen()), nullptr);

  recorder.holdTalkAnswers(false);
  ASSERT_TRUE(rig.until([&] { return !bridge->getTalkStateByChIndex(0) && rig.talkRequests("0") == 1; }, 20000))
      << "the talk did not end";
  // Nothing is sent once it has ended.
  const size_t sent = recorder.talkPackets().size();
  sb::test::pumpEvents(300);
  EXPECT_EQ(recorder.talkPackets().size(), sent);
}

// Back to the grid and at once back to the site list, with talk on while
// the recorder sits on a talk packet: the grid's end of talk and the
// logout's both wait for that packet, off the window's thread and one after
// the other; the capture goes only once neither uses it.
TEST(SingleCamAudioEndToEnd, TwoBacksWithTalkOnWhileTheRecorderStallsLeaveTheWindowAnswering) {
  LongTalkAnswerWait answerWait;
  AudioRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.start());
  sb::SingleCamViewController *screen = rig.openFirstCamera();
  ASSERT_NE(screen, nullptr);
  const std::shared_ptr<sb::TalkLine> line = rig.talkOnAndHoldAPacket(screen);
  ASSERT_NE(line, nullptr);
  sb::test::MainThreadPace pace;

  const qint64 left = sb::test::MainThreadPace::now();
  rig.nav().pop();
  auto *grid = qobject_cast<sb::LiveViewController *>(rig.nav().topScreen());
  ASSERT_NE(grid, nullptr);
  sb::test::pumpEvents(50);
  grid->stopStreamAndBackToSiteList();
  rig.expectLeftWithoutWaiting(pace, left, *line);
}

// The ways out of the camera screen that skip the grid, with talk on while
// the recorder sits on a talk packet: a settings change on the recorder, the
// shell going back to the site list (a launch URL, a pushed event), and the
// camera's Back in the 1X1 layout, which leaves the site.
TEST(SingleCamAudioEndToEnd, LeavingTheSiteFromTheCameraWithTalkOnWhileTheRecorderStallsLeavesTheWindowAnswering) {
  struct Way {
    const char *name;
    int32_t layout;
    std::function<void(AudioRig &, sb::SingleCamViewController *)> leave;
  };
  const Way ways[] = {
      {"a settings change", 0,
       [](AudioRig &rig, sb::SingleCamViewController *) {
         rig.recorder.pushMessage("IODEVICEINFO", "DeviceCount: 0\r\n");
       }},
      {"the shell's way back", 0, [](AudioRig &rig, sb::SingleCamViewController *) { rig.app->popToRootView(); }},
      {"Back in 1X1", sb::LivePages::k1X1,
       [](AudioRig &, sb::SingleCamViewController *screen) { screen->onBackBtnTap(); }},
  };
  for (const Way &way : ways) {
    SCOPED_TRACE(way.name);
    LongTalkAnswerWait answerWait;
    AudioRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.start(way.layout));
    sb::SingleCamViewController *screen =
        way.layout == sb::LivePages::k1X1 ? rig.openSingleCameraSite() : rig.openFirstCamera();
    ASSERT_NE(screen, nullptr);
    const std::shared_ptr<sb::TalkLine> line = rig.talkOnAndHoldAPacket(screen);
    ASSERT_NE(line, nullptr);
    sb::test::MainThreadPace pace;
    const qint64 left = sb::test::MainThreadPace::now();
    way.leave(rig, screen);
    rig.expectLeftWithoutWaiting(pace, left, *line);
  }
}

// An administrator changes a setting of the recorder while the camera's live
// audio plays: the client logs out and goes back to the site list, the audio
// output ending only after the threads that feed it have let go.
TEST(SingleCamAudioEndToEnd, ASettingsChangeWhileLiveAudioPlaysLeavesTheSite) {
  AudioRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.start());
  sb::SingleCamViewController *screen = rig.openFirstCamera();
  ASSERT_NE(screen, nullptr);
  sb::BarButtonItem *audio = screen->audioButton();
  ASSERT_NE(audio, nullptr);
  ASSERT_TRUE(audio->isEnabled());
  audio->trigger();
  ASSERT_TRUE(rig.until([&] { return !screen->isHoldButton(); }, 20000)) << "the bridge never confirmed the audio";
  // The tone plays: the decoding thread feeds the output now.
  rig.speaker.forget();
  ASSERT_TRUE(rig.until(
      [&] {
        if (rig.speaker.heard().size() < 4000) return false;
        const bool tone = power(rig.speaker.heard(), 440) > 100.0;
        rig.speaker.forget();
        return tone;
      },
      20000))
      << "no tone was heard";

  rig.recorder.pushMessage("IODEVICEINFO", "DeviceCount: 0\r\n");
  ASSERT_TRUE(
      rig.until([&] { return qobject_cast<sb::SiteListController *>(rig.nav().topScreen()) != nullptr; }, 60000))
      << "the camera stayed";
  EXPECT_TRUE(rig.until([&] { return sb::test::countRequests(rig.recorder, "USERLOGOUT") == 1; }, 20000));
}

}  // namespace
