// Live audio and talk of one camera through the shell, with the real session
// bridge over the loopback fake recorder: the camera opened from the grid,
// its audio button makes the recorder's 440 Hz tone play on OpenAL-soft's
// loopback device, and its talk button sends a WAV file, as the microphone,
// to the recorder's talk connection.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <memory>
#include <vector>

#include "Classes/App/LiveViewAppDelegate.h"
#include "Classes/Audio/ALplayer.h"
#include "Classes/Screens/Camera/SingleCamViewController.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Live/SinglePageViewController_Base.h"
#include "Classes/Screens/Live/TileImageView.h"
#include "Classes/UIKit/BarButtonItem.h"
#include "Classes/UIKit/NavigationController.h"
#include "engine/devices/servers/IServerAgent.h"
#include "peers/ClientSiteStore.h"
#include "peers/FakeRecorder.h"
#include "peers/FakeRecorderMedia.h"
#include "support/TestMedia.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/bridge/ControlHelperOwner.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace {

constexpr int kRate = 8000;
constexpr size_t kTalkPacket = 160;  // 20 ms of µ-law at 8000 Hz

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

TEST(SingleCamAudioEndToEnd, TheCamerasLiveAudioIsHeardAndTalkReachesTheRecorder) {
  ASSERT_TRUE(audio_tests::kNullDriver);
  RegisterServerAgentMetaTypes();
  const Peers::FakeRecorder::LiveChannel channel = Peers::TestSourceLiveChannel(40, true);
  ASSERT_FALSE(channel.frames.empty()) << "ffmpeg made no media";
  const std::string wav = TestMedia::makeWithSox("talk-noise-8k-2s.wav",
                                                 "-n -r 8000 -c 1 -b 16 -e signed-integer {out} synth 2 whitenoise");
  ASSERT_FALSE(wav.empty()) << "sox made no WAV";
  const std::string mulaw = TestMedia::makeWithFfmpeg("talk-noise-8k-2s.mulaw", "-y -i '" + wav + "' -f mulaw {out}");
  ASSERT_FALSE(mulaw.empty());
  const std::vector<uint8_t> wanted = TestMedia::readFile(mulaw);
  ASSERT_GE(wanted.size(), kTalkPacket);

  Peers::FakeRecorder recorder;
  recorder.config().profilesText = sb::test::kTwoCameraProfiles;
  recorder.setLiveChannel(1, channel);
  recorder.setLiveChannel(2, channel);
  ASSERT_TRUE(recorder.start());
  QTemporaryDir folder;
  const QString data = folder.filePath(QStringLiteral("data"));
  {
    Peers::ClientSiteStore stored(data);
    stored.store.displayedObjects() = {sb::test::siteOf(recorder, 0)};
    ASSERT_TRUE(stored.store.save());
  }
  Speaker speaker;
  ASSERT_TRUE(speaker.available()) << "OpenAL-soft without its loopback device";
  sb::LiveViewAppDelegate::Options options;
  options.dataFolder = data;
  options.talkSourceFile = QString::fromStdString(wav);
  options.makeAudioOutput = [&speaker] { return speaker.makeOutput(); };
  const int64_t watcherPeriod = sb::SingleCamViewController::liveStatusPeriodMicros;
  sb::SingleCamViewController::liveStatusPeriodMicros = 100000;
  auto app = std::make_unique<sb::LiveViewAppDelegate>(options);
  ASSERT_TRUE(app->didFinishLaunching());
  ASSERT_TRUE(sb::test::showAndWait(app->window()));
  sb::NavigationController &nav = *app->navigationController();
  const auto until = [&](const std::function<bool()> &done, int timeoutMs) {
    return sb::test::pumpUntil(
        [&] {
          speaker.listen();
          return done();
        },
        timeoutMs);
  };

  // The site, then its first camera from the grid, showing live video.
  app->favoriteSiteController()->openServerViewAtIndexPath(0);
  const auto live = [&] { return qobject_cast<sb::LiveViewController *>(nav.topScreen()); };
  ASSERT_TRUE(until([&] { return live() != nullptr; }, 60000));
  const auto cam = [&] { return qobject_cast<sb::SingleCamViewController *>(nav.topScreen()); };
  ASSERT_TRUE(until(
      [&] {
        if (sb::LiveViewController *pager = live())
          if (sb::SinglePageViewController_Base *page = pager->pageAt(pager->currentPage()))
            QTest::mouseClick(page->imageAt(0), Qt::LeftButton);
        return cam() != nullptr;
      },
      30000));
  sb::SingleCamViewController *screen = cam();
  ASSERT_TRUE(until([&] { return screen->eViewModeType() == sb::SingleCamViewController::kDigitalPtz; }, 30000));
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
  speaker.forget();
  const size_t second = 8000;
  ASSERT_TRUE(until([&] { return speaker.heard().size() >= second; }, 20000));
  const std::vector<float> heard = speaker.heard();
  const double tone = power(heard, 440);
  EXPECT_GT(tone, 100.0) << "no 440 Hz tone was heard";
  for (double other : {250.0, 700.0, 1200.0, 2000.0}) EXPECT_GT(tone, 20 * power(heard, other)) << other << " Hz";

  // The talk button: the WAV reaches the recorder, in the recorder's µ-law.
  sb::BarButtonItem *talk = screen->talkButton();
  ASSERT_NE(talk, nullptr);
  ASSERT_TRUE(talk->isEnabled());
  talk->trigger();
  EXPECT_TRUE(screen->talkenable());
  ASSERT_TRUE(until([&] { return recorder.talkPackets().size() >= 5; }, 20000)) << "no talk reached the recorder";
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
  ASSERT_TRUE(until([&] { return !screen->isHoldButton() && !screen->isTalkTimerRunning(); }, 20000));

  // Talk off, confirmed by the bridge.
  talk = screen->talkButton();
  talk->trigger();
  EXPECT_FALSE(screen->talkenable());
  ASSERT_TRUE(until([&] { return !screen->isHoldButton() && !screen->isTalkTimerRunning(); }, 20000));

  app.reset();
  sb::ControlHelper::finishSessionThreads();
  EXPECT_TRUE(sb::test::pumpUntil([&] { return sb::test::countRequests(recorder, "USERLOGOUT") == 1; }, 20000));
  sb::SingleCamViewController::liveStatusPeriodMicros = watcherPeriod;
}

}  // namespace
