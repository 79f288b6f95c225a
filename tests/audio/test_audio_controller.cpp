// The talk capture: the ring of two packets, packets of the server's size
// from a sox-made WAV at a microphone's pace, and talk switched on, off and
// refused through the session bridge against the loopback fake recorder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "AudioTestSupport.h"
#include "Classes/Audio/AudioController.h"
#include "Classes/Audio/OpenAlCaptureSource.h"
#include "Classes/Audio/WavFileSource.h"
#include "Classes/Bridge/Listeners.h"
#include "Classes/Bridge/ServerManager.h"
#include "Classes/Bridge/TalkLine.h"
#include "Classes/Platform/MainThread.h"
#include "peers/FakeRecorder.h"
#include "support/TestMedia.h"
#include "tests/bridge/ControlHelperOwner.h"
#include "tests/bridge/support/MainThreadPump.h"

namespace {

using namespace std::chrono_literals;

// The talk format of the recorders: 1 channel, 16 bits, 8000 Hz, 160 samples.
constexpr rosdk::ST_Rp_TalkAudioFormat kTalkFormat{1, 16, 8000, 160};
constexpr int32_t kPacket = 320;
constexpr int32_t kHardwareBuffer = 80;  // 5 ms at 8000 Hz, 16-bit mono

// The receiver of the packets, as the bridge's sessions are.
struct PacketSink : sb::AudioControllerHandleDelegate {
  void audioControllerHandleCallback(sb::TalkCapture &, const uint8_t *data, int32_t size) override {
    std::lock_guard<std::mutex> lock(mutex);
    packets.emplace_back(data, data + size);
  }
  std::vector<std::vector<uint8_t>> taken() {
    std::lock_guard<std::mutex> lock(mutex);
    return packets;
  }
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> packets;
};

// One second of white noise (below).
QByteArray noisePcm(std::string *path);

// Waits until the sender has handed over every packet taken from the ring.
bool allSent(const sb::AudioController &capture) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (capture.unsentPackets() > 0)
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    else
      std::this_thread::yield();
  return true;
}

std::vector<uint8_t> bytes(int32_t count, uint8_t first) {
  std::vector<uint8_t> out(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(first + i);
  return out;
}

TEST(TalkRing, PacketsOfTheServerSizeFromWholeHardwareBuffers) {
  struct Row {
    const char *name;
    int buffers;        // 80-byte buffers appended
    bool stopFirst;     // stopIOUnit before sending
    int32_t held;       // bytes held afterwards (before the send)
    size_t packetsOut;  // packets one send tick hands over
  };
  const std::vector<Row> rows = {
      {"three buffers make no packet", 3, false, 240, 0},
      {"the fourth completes one", 4, false, 320, 1},
      {"seven buffers fit", 7, false, 560, 1},
      {"the eighth would fill the ring to 640: dropped", 8, false, 560, 1},
      {"after a stop nothing is taken nor sent", 4, true, 0, 0},
  };
  for (const Row &row : rows) {
    sb::AudioController capture(nullptr);
    capture.resetupAudioChain(kTalkFormat);
    EXPECT_EQ(capture.packetByteSize(), kPacket) << row.name;
    EXPECT_EQ(capture.ringByteSize(), 2 * kPacket) << row.name;
    PacketSink sink;
    capture.setAudioHandleDelegate(&sink);
    capture.startIOUnit();  // no source: nothing is captured, but appends count
    if (row.stopFirst) capture.stopIOUnit();
    std::vector<uint8_t> appended;
    for (int b = 0; b < row.buffers; ++b) {
      const auto buffer = bytes(kHardwareBuffer, static_cast<uint8_t>(b * kHardwareBuffer));
      capture.processBuffer(buffer.data(), kHardwareBuffer);
      appended.insert(appended.end(), buffer.begin(), buffer.end());
    }
    EXPECT_EQ(capture.heldBytes(), row.held) << row.name;
    capture.checkAndSendAudioPacket();
    capture.checkAndSendAudioPacket();  // one packet a tick, and only whole ones
    ASSERT_TRUE(allSent(capture)) << row.name;
    const auto packets = sink.taken();
    ASSERT_EQ(packets.size(), row.packetsOut) << row.name;
    if (!packets.empty()) {
      EXPECT_EQ(packets[0], std::vector<uint8_t>(appended.begin(), appended.begin() + kPacket)) << row.name;
      EXPECT_EQ(capture.heldBytes(), row.held - kPacket) << row.name;
    }
  }
}

// A receiver that waits on the network (here: until the test lets it go)
// holds up neither the tick nor the capture: the tick returns at once, the
// sender queues at most its bound, the ring keeps taking what fits and drops
// the rest, and once the receiver answers the packets leave in order.
TEST(TalkRing, AReceiverThatWaitsHoldsUpNeitherTheTickNorTheCapture) {
  struct SlowSink : PacketSink {
    void audioControllerHandleCallback(sb::TalkCapture &c, const uint8_t *data, int32_t size) override {
      {
        std::unique_lock<std::mutex> lock(gate);
        ++entered;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
      }
      PacketSink::audioControllerHandleCallback(c, data, size);
    }
    void letGo() {
      std::lock_guard<std::mutex> lock(gate);
      open = true;
      changed.notify_all();
    }
    bool waitEntered() {
      std::unique_lock<std::mutex> lock(gate);
      return changed.wait_for(lock, 10s, [&] { return entered > 0; });
    }
    std::mutex gate;
    std::condition_variable changed;
    bool open = false;
    int entered = 0;
  };
  sb::AudioController capture(nullptr);
  capture.resetupAudioChain(kTalkFormat);
  SlowSink sink;
  capture.setAudioHandleDelegate(&sink);
  capture.startIOUnit();
  std::vector<uint8_t> appended;
  uint8_t next = 0;
  const auto append = [&] {
    const auto buffer = bytes(kHardwareBuffer, next);
    next = static_cast<uint8_t>(next + kHardwareBuffer);
    const int32_t held = capture.heldBytes();
    capture.processBuffer(buffer.data(), kHardwareBuffer);
    if (capture.heldBytes() > held) appended.insert(appended.end(), buffer.begin(), buffer.end());
  };
  // The first packet reaches the receiver, which waits.
  for (int b = 0; b < 4; ++b) append();
  capture.checkAndSendAudioPacket();
  ASSERT_TRUE(sink.waitEntered());
  // Many ticks and buffers later: the queue holds its bound, the ring what
  // fits, and nothing waited.
  for (int tick = 0; tick < 20; ++tick) {
    for (int b = 0; b < 4; ++b) append();
    capture.checkAndSendAudioPacket();
  }
  EXPECT_EQ(capture.unsentPackets(), 1 + sb::AudioController::kMaxQueuedPackets);
  EXPECT_GE(capture.heldBytes(), kPacket);
  EXPECT_LT(capture.heldBytes(), 2 * kPacket);
  sink.letGo();
  ASSERT_TRUE(allSent(capture));
  for (int tick = 0; tick < 3; ++tick) capture.checkAndSendAudioPacket();
  ASSERT_TRUE(allSent(capture));
  // What left is what was kept, in order and whole.
  std::vector<uint8_t> delivered;
  for (const auto &packet : sink.taken()) delivered.insert(delivered.end(), packet.begin(), packet.end());
  ASSERT_EQ(delivered.size(), static_cast<size_t>(2 + sb::AudioController::kMaxQueuedPackets) * kPacket);
  EXPECT_TRUE(std::equal(delivered.begin(), delivered.end(), appended.begin()));
  capture.setAudioHandleDelegate(nullptr);
  capture.stopIOUnit();
}

// The bridge starts talk on a worker, and the engine threads stop it (talk
// taken or broken) while a receiver may stop it from inside its call: every
// start, stop and new format may come from any thread at any time. The
// thread sanitizer tree runs this case.
TEST(TalkCapture, StartsAndStopsFromSeveralThreadsAtOnce) {
  ASSERT_TRUE(audio_tests::kNullDriver);
  AgentTestApp();
  sb::MainThread::attach();
  std::string path;
  ASSERT_FALSE(noisePcm(&path).isEmpty());
  sb::AudioController capture(std::make_unique<sb::WavFileSource>(QString::fromStdString(path)));
  capture.resetupAudioChain(kTalkFormat);
  // A receiver that stops the talk from inside its call now and then.
  struct Stopper : PacketSink {
    explicit Stopper(sb::AudioController &c) : capture(c) {}
    void audioControllerHandleCallback(sb::TalkCapture &c, const uint8_t *data, int32_t size) override {
      PacketSink::audioControllerHandleCallback(c, data, size);
      if (++calls % 3 == 0) capture.stopIOUnit();
    }
    sb::AudioController &capture;
    std::atomic<int> calls{0};
  } sink(capture);
  capture.setAudioHandleDelegate(&sink);
  std::atomic<bool> done{false};
  const auto churn = [&](int seed) {
    for (int i = 0; i < 60; ++i) {
      switch ((i + seed) % 4) {
        case 0:
          capture.startIOUnit();
          break;
        case 1:
          capture.stopIOUnit();
          break;
        case 2:
          capture.resetupAudioChain(kTalkFormat);
          break;
        default:
          capture.startIOUnit();
          (void)capture.isCapturing();
          break;
      }
      std::this_thread::yield();
    }
  };
  std::thread starter(churn, 0);
  std::thread stopper(churn, 1);
  std::thread third(churn, 2);
  // The main thread's ticks take packets meanwhile.
  std::thread ender([&] {
    starter.join();
    stopper.join();
    third.join();
    done = true;
  });
  while (!done) {
    capture.checkAndSendAudioPacket();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  ender.join();
  // It still works: started once more, packets of the server's size arrive.
  capture.resetupAudioChain(kTalkFormat);
  capture.setAudioHandleDelegate(nullptr);
  PacketSink after;
  capture.setAudioHandleDelegate(&after);
  capture.startIOUnit();
  EXPECT_TRUE(capture.isCapturing());
  ASSERT_TRUE(sbtest::pumpMainThreadUntil([&] { return !after.taken().empty(); }, 10s));
  for (const auto &packet : after.taken()) EXPECT_EQ(packet.size(), static_cast<size_t>(kPacket));
  capture.setAudioHandleDelegate(nullptr);
  capture.stopIOUnit();
  EXPECT_FALSE(capture.isCapturing());
}

TEST(TalkRing, DefaultsAndUnusableServerFormats) {
  sb::AudioController capture(nullptr);
  // Before any talk: 1 channel of 32-bit floats, 44100 Hz, 1 sample a packet.
  EXPECT_EQ(capture.channels(), 1);
  EXPECT_EQ(capture.bitsPerSample(), 32);
  EXPECT_EQ(capture.sampleRate(), 44100);
  EXPECT_EQ(capture.sampleRequest(), 1);
  capture.setupAudioChain();
  EXPECT_EQ(capture.packetByteSize(), 4);
  EXPECT_TRUE(capture.isStop());

  // Formats no microphone can give, or packets no server sends: nothing is
  // allocated or captured.
  const std::vector<rosdk::ST_Rp_TalkAudioFormat> bad = {
      {0, 16, 8000, 160}, {3, 16, 8000, 160}, {1, 16, -8000, 160}, {1, 16, 8000, 0}, {2, 32, 48000, 1 << 30}};
  for (const auto &format : bad) {
    capture.resetupAudioChain(format);
    EXPECT_EQ(capture.packetByteSize(), 0) << format.channels << " " << format.samplesPerPacket;
    capture.startIOUnit();
    const auto buffer = bytes(kHardwareBuffer, 0);
    capture.processBuffer(buffer.data(), kHardwareBuffer);
    EXPECT_EQ(capture.heldBytes(), 0);
    capture.checkAndSendAudioPacket();
    capture.stopIOUnit();
  }
  // The next usable format empties the ring and works again.
  capture.resetupAudioChain(kTalkFormat);
  EXPECT_EQ(capture.packetByteSize(), kPacket);
  EXPECT_EQ(capture.heldBytes(), 0);
}

// The WAV's samples: one second of white noise, 8000 Hz, 16-bit mono.
QByteArray noisePcm(std::string *path) {
  *path =
      TestMedia::makeWithSox("talk-noise-8k.wav", "-n -r 8000 -c 1 -b 16 -e signed-integer {out} synth 1 whitenoise");
  if (path->empty()) return {};
  const std::vector<uint8_t> file = TestMedia::readFile(*path);
  sb::WavFileSource::Format format;
  QByteArray samples;
  if (!sb::WavFileSource::parse(QByteArray(reinterpret_cast<const char *>(file.data()), static_cast<int>(file.size())),
                                &format, &samples))
    return {};
  return samples;
}

// The bytes a capture delivered are the file's samples, in order, with
// pieces left out. A kept piece can be a single sample (the source hands
// over what the clock says is due), so this is checked sample by sample:
// each delivered sample is taken at its next occurrence in the file, and the
// earliest occurrence never rules out a later match. White noise seldom
// repeats a 16-bit sample, so a piece delivered twice, out of order, or bytes
// from elsewhere run past the file's end.
bool isFileInOrderWithGaps(const QByteArray &file, const std::vector<uint8_t> &delivered) {
  const auto *f = reinterpret_cast<const uint8_t *>(file.constData());
  const size_t size = static_cast<size_t>(file.size());
  size_t at = 0;
  for (size_t i = 0; i + 1 < delivered.size(); i += 2) {
    while (at + 1 < size && (f[at] != delivered[i] || f[at + 1] != delivered[i + 1])) at += 2;
    if (at + 1 >= size) return false;
    at += 2;
  }
  return true;
}

TEST(TalkCapture, PacketsOfTheServerSizeFromAWavFile) {
  ASSERT_TRUE(audio_tests::kNullDriver);
  AgentTestApp();
  sb::MainThread::attach();
  std::string path;
  const QByteArray pcm = noisePcm(&path);
  ASSERT_EQ(pcm.size(), 16000) << "sox made no WAV";

  sb::AudioController capture(std::make_unique<sb::WavFileSource>(QString::fromStdString(path)));
  capture.resetupAudioChain(kTalkFormat);
  PacketSink sink;
  capture.setAudioHandleDelegate(&sink);
  capture.startIOUnit();
  ASSERT_TRUE(capture.isCapturing());
  // One second of audio is 50 packets; the ring drops what the main thread
  // does not take in time, so the test waits for the file's end.
  const bool all = sbtest::pumpMainThreadUntil([&] { return sink.taken().size() >= 50; }, 3s);
  capture.setAudioHandleDelegate(nullptr);
  capture.stopIOUnit();

  const auto packets = sink.taken();
  ASSERT_FALSE(packets.empty());
  std::vector<uint8_t> delivered;
  for (const auto &packet : packets) {
    ASSERT_EQ(packet.size(), static_cast<size_t>(kPacket));
    delivered.insert(delivered.end(), packet.begin(), packet.end());
  }
  // The ring starts empty: the first packet is the file's first 20 ms.
  EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(packets[0].data()), kPacket), pcm.left(kPacket));
  EXPECT_TRUE(isFileInOrderWithGaps(pcm, delivered));
  if (!all) std::printf("%zu of 50 packets arrived (the main thread was slow)\n", packets.size());
  EXPECT_GE(packets.size(), 10u);
}

TEST(TalkCapture, AWavOfAnotherFormatOrNoMicrophoneCapturesNothing) {
  ASSERT_TRUE(audio_tests::kNullDriver);
  AgentTestApp();
  sb::MainThread::attach();
  std::string path;
  ASSERT_FALSE(noisePcm(&path).isEmpty());
  struct Row {
    const char *name;
    std::function<std::unique_ptr<sb::CaptureSource>()> make;
    rosdk::ST_Rp_TalkAudioFormat format;
  };
  const std::vector<Row> rows = {
      {"the WAV at another rate",
       [&] { return std::make_unique<sb::WavFileSource>(QString::fromStdString(path)); },
       {1, 16, 16000, 320}},
      {"a file that is no WAV",
       [&] { return std::make_unique<sb::WavFileSource>(QString::fromLatin1(SENTROVA_SOURCE_DIR "/README.md")); },
       kTalkFormat},
      {"OpenAL's null output has no microphone", [] { return std::make_unique<sb::OpenAlCaptureSource>(); },
       kTalkFormat},
  };
  for (const Row &row : rows) {
    sb::AudioController capture(row.make());
    capture.resetupAudioChain(row.format);
    PacketSink sink;
    capture.setAudioHandleDelegate(&sink);
    capture.startIOUnit();
    EXPECT_FALSE(capture.isCapturing()) << row.name;
    capture.checkAndSendAudioPacket();
    EXPECT_TRUE(sink.taken().empty()) << row.name;
    capture.stopIOUnit();
  }
}

// Talk through the session bridge: the recorder takes the packets while
// talk is on, none after it is off, and a recorder that refuses talk (held by
// another user) leaves the capture stopped and the flag off.
class TalkThroughTheBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(audio_tests::kNullDriver);
    AgentTestApp();
    sb::MainThread::attach();
    ASSERT_FALSE(noisePcm(&wav).isEmpty());
    recorder.config().profilesText = sb::test::kTwoCameraProfiles;
    ASSERT_TRUE(recorder.start());
    sb::BridgeServices services;
    services.makeTalkCapture = [this]() -> std::unique_ptr<sb::TalkCapture> {
      auto capture =
          std::make_unique<sb::AudioController>(std::make_unique<sb::WavFileSource>(QString::fromStdString(wav)));
      controller = capture.get();
      return capture;
    };
    manager = std::make_unique<sb::ServerManager>(services);
    manager->setSiteDelegate(&site);
    manager->setAllServer(std::vector<std::shared_ptr<sb::ServerInfo>>{sb::test::siteOf(recorder, 2)});
    manager->loginAllServer();
    ASSERT_TRUE(sbtest::pumpMainThreadUntil([&] { return site.counted; }, 30s));
    ASSERT_NE(controller, nullptr);
    // Talk goes with the camera's live view, which makes its objects.
    manager->connectToCam(0, 0);
    manager->updateAudioAndPtzDeviceByChIndex(0);
  }
  void TearDown() override {
    if (!manager) return;
    // The logout runs on threads of its own: the sessions go once it is done.
    std::vector<std::weak_ptr<sb::ControlHelper>> sessions(manager->m_ControlHelperArray.begin(),
                                                           manager->m_ControlHelperArray.end());
    manager->logoutAllServer();
    manager.reset();
    EXPECT_TRUE(sbtest::pumpMainThreadUntil(
        [&] {
          for (const auto &session : sessions)
            if (!session.expired()) return false;
          return true;
        },
        30s))
        << "a session outlived its logout";
  }

  struct Site : sb::ServerManagerSiteDelegate {
    void serverManagerDidGetCameraCount(sb::ServerManager &, int32_t) override { counted = true; }
    void serverManagerCantConnectToServer(sb::ServerManager &) override { counted = true; }
    void serverManagerSaveInfo(sb::ServerManager &) override {}
    bool counted = false;
  };

  std::string wav;
  Peers::FakeRecorder recorder;
  Site site;
  sb::AudioController *controller = nullptr;  // owned by the manager
  std::unique_ptr<sb::ServerManager> manager;
};

TEST_F(TalkThroughTheBridge, OnSendsPacketsOffStopsThem) {
  manager->setTalkStateByChIndex(0, true);
  EXPECT_TRUE(manager->getTalkStateByChIndex(0));
  EXPECT_FALSE(controller->isStop());
  EXPECT_EQ(controller->packetByteSize(), kPacket) << "the recorder's format";
  ASSERT_TRUE(sbtest::pumpMainThreadUntil([&] { return recorder.talkPackets().size() >= 5; }, 10s));
  // G.711 halves the 16-bit samples: 160 bytes a packet on the wire.
  EXPECT_EQ(recorder.talkPackets()[0].size(), 160u);

  manager->setTalkStateByChIndex(0, false);
  EXPECT_FALSE(manager->getTalkStateByChIndex(0));
  EXPECT_TRUE(controller->isStop());
  EXPECT_FALSE(controller->isCapturing());
  const size_t after = recorder.talkPackets().size();
  // A few ticks more send nothing.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(recorder.talkPackets().size(), after);
}

TEST_F(TalkThroughTheBridge, TalkHeldByAnotherUserLeavesTheCaptureStopped) {
  recorder.setHandler([](const Peers::RecorderRequest &request, Peers::RecorderReply *reply) {
    if (request.command != "TALK") return false;
    reply->head = "ROSP/2.0 403 Forbidden\r\nCSeq: " + std::to_string(request.cseq) + "\r\n\r\n";
    reply->close = false;
    return true;
  });
  manager->setTalkStateByChIndex(0, true);
  EXPECT_FALSE(manager->getTalkStateByChIndex(0));
  EXPECT_TRUE(controller->isStop());
  EXPECT_FALSE(controller->isCapturing());
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(recorder.talkPackets().empty());
}

// A switch asked for before talk ended for the whole set (still queued on
// the worker of a camera screen that has gone) is dropped: the recorder is
// not asked and the microphone stays off. One asked for after goes through.
TEST_F(TalkThroughTheBridge, ASwitchAskedForBeforeTalkEndedIsDropped) {
  const auto talkRequests = [&] {
    const auto requests = recorder.requests();
    return std::count_if(requests.begin(), requests.end(),
                         [](const Peers::RecorderRequest &request) { return request.command == "TALK"; });
  };
  const uint64_t asked = manager->talkEpoch();
  manager->talkLine()->endTalkInBackground({});
  manager->setTalkStateByChIndex(0, true, asked);
  EXPECT_FALSE(manager->getTalkStateByChIndex(0));
  EXPECT_FALSE(manager->talkLine()->isCapturing());
  EXPECT_EQ(talkRequests(), 0);

  manager->setTalkStateByChIndex(0, true, manager->talkEpoch());
  EXPECT_TRUE(manager->getTalkStateByChIndex(0));
  EXPECT_TRUE(manager->talkLine()->isCapturing());
  EXPECT_EQ(talkRequests(), 1);
}

// Talk switched on again right after talk ended for the set (a talk error,
// talk taken by another user): the end runs on a thread of its own and may
// come late, but never after the new switch, whose talk it would end. The
// screens see talk off as soon as it ends.
TEST_F(TalkThroughTheBridge, TalkSwitchedOnRightAfterItEndedStaysOn) {
  const auto talkStarts = [&] {
    const auto requests = recorder.requests();
    return std::count_if(requests.begin(), requests.end(), [](const Peers::RecorderRequest &request) {
      return request.command == "TALK" && request.value("Enable") == "1";
    });
  };
  const std::shared_ptr<sb::TalkLine> line = manager->talkLine();
  manager->setTalkStateByChIndex(0, true);
  ASSERT_TRUE(manager->getTalkStateByChIndex(0));
  ASSERT_EQ(talkStarts(), 1);

  line->endTalkInBackground(manager->m_ControlHelperArray);
  EXPECT_FALSE(manager->getTalkStateByChIndex(0));
  manager->setTalkStateByChIndex(0, true);
  EXPECT_EQ(talkStarts(), 2) << "the new switch was taken for the old talk";
  // Whatever was left of the end has had its turn.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(manager->getTalkStateByChIndex(0));
  EXPECT_TRUE(line->isCapturing()) << "the end came after the new switch";
}

// The logout comes while a switch waits for the recorder to start talk: the
// logout returns at once, the switch finishes with the microphone left off,
// and the capture goes only after it (no use of a freed capture).
TEST_F(TalkThroughTheBridge, ALogoutDuringATalkSwitchWaitsForNeitherAndLeavesTheMicrophoneOff) {
  struct Hold {
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = true;
    int waiting = 0;
  };
  auto hold = std::make_shared<Hold>();
  recorder.setHandler([hold](const Peers::RecorderRequest &request, Peers::RecorderReply *) {
    if (request.command != "TALK") return false;
    std::unique_lock<std::mutex> lock(hold->mutex);
    ++hold->waiting;
    hold->changed.notify_all();
    hold->changed.wait_for(lock, 20s, [&] { return !hold->holding; });
    return false;
  });
  const std::shared_ptr<sb::TalkLine> line = manager->talkLine();
  std::thread worker([&] { manager->setTalkStateByChIndex(0, true); });
  {
    std::unique_lock<std::mutex> lock(hold->mutex);
    ASSERT_TRUE(hold->changed.wait_for(lock, 20s, [&] { return hold->waiting > 0; }));
  }
  manager->logoutAllServer();
  {
    std::lock_guard<std::mutex> lock(hold->mutex);
    EXPECT_TRUE(hold->holding);
    hold->holding = false;
  }
  hold->changed.notify_all();
  worker.join();
  EXPECT_TRUE(sbtest::pumpMainThreadUntil([&] { return !line->talkEnable && !line->isCapturing(); }, 20s));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(recorder.talkPackets().empty());
}

}  // namespace
