// The stream-client base: receivers and their connections, starting and
// stopping with the first and last receiver, and the delivery guard that
// lets a receiver go while frames are being delivered.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "LiveReceiver.h"
#include "engine/streaming/live/LiveSettings.h"
#include "engine/streaming/live/StreamClient.h"

using namespace std::chrono_literals;

namespace {

QCoreApplication* streamClientApp() {
  static int argc = 1;
  static char name[] = "streaming_live_stream_client";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* instance = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  return instance;
}

class TestClient : public CStreamClient {
 public:
  explicit TestClient(const SConnectInfo* info = nullptr) : CStreamClient(info) {}
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  bool audio = false;

  QString GetHost() override { return QString(); }
  int GetPort() override { return 0; }
  uint64_t GetServerId() override { return 0; }
  uint64_t GetSecondaryId() override { return 0; }
  uint64_t GetDeviceId() override { return 0; }
  int GetProfile() override { return 0; }
  Streaming::IStreamAgent* GetAgent() override { return nullptr; }
  float GetBitRate() override { return 0; }
  float GetFrameRate() override { return 0; }
  void LogStatistics() override {}
  void EnableAudio(bool on) override { audio = on; }
  bool IsAudioEnabled() override { return audio; }

  void Frame(int64_t t = 1) { DeliverFrame(t, SysUtils::RefcntPointer(), 4, 2, IPBPlayer::frameInfo()); }
  void Audio() { DeliverAudio(nullptr, 0, 16, 8000, 1); }
  bool Idle(int n) { return WaitIdle(n); }

 protected:
  void Start() override {
    ++starts;
    audio = false;  // a fresh stream has no audio until asked
  }
  void Stop() override { ++stops; }
};

class LiveStreamClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    streamClientApp();
    Streaming::liveSettings() = Streaming::LiveSettings();
    Streaming::liveSettings().waitIdleSleepMillis = 10;
  }
  void TearDown() override { Streaming::liveSettings() = Streaming::LiveSettings(); }
};

void addReceiver(TestClient& c, LiveReceiver& r) {
  c.AddReceiver(&r, LiveReceiver::frameSlot(), LiveReceiver::audioSlot(), LiveReceiver::errorSlot());
}

// Delivers one frame on a thread of its own and holds the receiver's slot
// open until release(), so a test can act while a delivery is in progress.
class HeldDelivery {
 public:
  HeldDelivery(TestClient& client, LiveReceiver& receiver) {
    receiver.onFrame = [this] {
      std::unique_lock<std::mutex> l(m_);
      inside_ = true;
      cv_.notify_all();
      // Bounded, so a test that fails before releasing still ends.
      cv_.wait_for(l, 30s, [this] { return release_; });
    };
    thread_ = std::thread([&client] { client.Frame(); });
    std::unique_lock<std::mutex> l(m_);
    entered_ = cv_.wait_for(l, 10s, [this] { return inside_; });
  }
  ~HeldDelivery() { release(); }
  // Whether the delivery reached the receiver's slot.
  bool entered() const { return entered_; }
  void release() {
    {
      std::lock_guard<std::mutex> l(m_);
      release_ = true;
      cv_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool inside_ = false;
  bool release_ = false;
  bool entered_ = false;
  std::thread thread_;
};

// Until `done` holds, up to a generous bound.
template <typename F>
bool eventually(F done) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace

TEST_F(LiveStreamClientTest, FirstReceiverStartsAndTheSameReceiverTwiceKeepsOneConnection) {
  TestClient client;
  LiveReceiver r;
  addReceiver(client, r);
  addReceiver(client, r);
  EXPECT_EQ(client.starts.load(), 1);
  EXPECT_TRUE(client.HasReceivers());
  client.Frame();
  client.Audio();
  EXPECT_EQ(r.frameCount(), 1u);
  EXPECT_EQ(r.audio.size(), 1u);
  EXPECT_EQ(r.senders[0], &client);
  EXPECT_EQ(client.CallbackCount(), 1u);
  EXPECT_TRUE(client.RemoveReceiver(&r, true));
  EXPECT_EQ(client.stops.load(), 1);
  client.Frame();
  EXPECT_EQ(r.frameCount(), 1u);  // disconnected
}

TEST_F(LiveStreamClientTest, NullSlotsConnectNothingAndNullReceiversChangeNothing) {
  TestClient client;
  LiveReceiver r;
  client.AddReceiver(nullptr, LiveReceiver::frameSlot(), nullptr, nullptr);
  EXPECT_EQ(client.starts.load(), 0);
  client.AddReceiver(&r, nullptr, LiveReceiver::audioSlot(), nullptr);
  client.Frame();
  client.Audio();
  EXPECT_EQ(r.frameCount(), 0u);
  EXPECT_EQ(r.audio.size(), 1u);
  EXPECT_TRUE(client.RemoveReceiver(nullptr, true));
  EXPECT_EQ(client.stops.load(), 0);
}

TEST_F(LiveStreamClientTest, RemovingAReceiverNeverAddedStillUnblocksAndStopsWhenEmpty) {
  TestClient client;
  LiveReceiver stranger;
  EXPECT_TRUE(client.RemoveReceiver(&stranger, true));
  EXPECT_EQ(client.stops.load(), 1);
  LiveReceiver r;
  addReceiver(client, r);
  client.Frame();
  EXPECT_EQ(r.frameCount(), 1u);  // delivery was unblocked again
}

TEST_F(LiveStreamClientTest, FramesDeliveredWhileBlockedAreDroppedUncounted) {
  TestClient client;
  LiveReceiver r;
  addReceiver(client, r);
  client.BlockDelivery();
  client.Frame();
  client.Audio();
  EXPECT_EQ(r.frameCount(), 0u);
  EXPECT_TRUE(r.audio.empty());
  EXPECT_EQ(client.CallbackCount(), 0u);
  client.UnblockDelivery();
  client.Frame();
  EXPECT_EQ(client.CallbackCount(), 1u);
}

TEST_F(LiveStreamClientTest, BlocksNestSoOneRemovalCannotUnblockAnother) {
  TestClient client;
  LiveReceiver r;
  addReceiver(client, r);
  client.BlockDelivery();  // two removals under way
  client.BlockDelivery();
  client.UnblockDelivery();  // the first one is done
  client.Frame();
  EXPECT_EQ(r.frameCount(), 0u) << "the second removal still waits";
  client.UnblockDelivery();
  client.Frame();
  EXPECT_EQ(r.frameCount(), 1u);
  client.UnblockDelivery();  // one too many is ignored ...
  client.BlockDelivery();    // ... so a later block still holds
  client.Frame();
  EXPECT_EQ(r.frameCount(), 1u);
  client.UnblockDelivery();
}

TEST_F(LiveStreamClientTest, WaitIdleGivesUpWhileADeliveryRunsAndSucceedsAfter) {
  TestClient client;
  LiveReceiver r;
  addReceiver(client, r);
  HeldDelivery delivery(client, r);
  ASSERT_TRUE(delivery.entered());
  EXPECT_FALSE(client.Idle(1));  // 11 rounds of 10 ms here
  EXPECT_FALSE(client.Idle(0));  // 51 rounds
  delivery.release();
  EXPECT_TRUE(client.Idle(0));
}

TEST_F(LiveStreamClientTest, RemoveReceiverReturnsOnlyAfterASlotInProgressFinished) {
  TestClient client;
  LiveReceiver r;
  std::atomic<bool> inside{false};
  std::atomic<bool> finished{false};
  r.onFrame = [&] {
    inside = true;
    std::this_thread::sleep_for(150ms);
    finished = true;
  };
  addReceiver(client, r);
  std::thread delivery([&] { client.Frame(); });
  EXPECT_TRUE(eventually([&] { return inside.load(); }));
  EXPECT_TRUE(client.RemoveReceiver(&r, true));
  EXPECT_TRUE(finished.load());  // the receiver may be deleted now
  delivery.join();
}

TEST_F(LiveStreamClientTest, AReceiverAddedWhileTheLastOneIsBeingRemovedKeepsTheStream) {
  TestClient client;
  LiveReceiver first;
  LiveReceiver second;
  addReceiver(client, first);
  HeldDelivery delivery(client, first);
  ASSERT_TRUE(delivery.entered());
  // The remover waits for the slot above; meanwhile another caller adds a
  // receiver to the now empty list, which starts the stream again.
  std::thread remover([&] { client.RemoveReceiver(&first, true); });
  EXPECT_TRUE(eventually([&] { return !client.HasReceivers(); }));
  addReceiver(client, second);
  EXPECT_EQ(client.starts.load(), 2);
  delivery.release();
  remover.join();
  EXPECT_TRUE(client.HasReceivers());
  EXPECT_EQ(client.stops.load(), 0);  // the list was not empty when the removal ended
  client.RemoveReceiver(&second, true);
  EXPECT_EQ(client.stops.load(), 1);
}

TEST_F(LiveStreamClientTest, RemoveReceiverReportsFailureWhenTheSlotOutlastsTheWait) {
  TestClient client;
  LiveReceiver r;
  addReceiver(client, r);
  HeldDelivery delivery(client, r);
  ASSERT_TRUE(delivery.entered());
  EXPECT_FALSE(client.RemoveReceiver(&r, true));  // still inside: must not be deleted yet
  EXPECT_GT(client.InFlight(), 0);
  delivery.release();
  EXPECT_EQ(client.InFlight(), 0);
}

TEST_F(LiveStreamClientTest, AReceiverMayRemoveItselfFromInsideItsSlot) {
  TestClient client;
  LiveReceiver r;
  bool removed = false;
  r.onFrame = [&] { removed = client.RemoveReceiver(&r, true); };
  addReceiver(client, r);
  Streaming::liveSettings().waitIdleSleepMillis = 100;  // waiting on itself would take 5.1 s
  const auto start = std::chrono::steady_clock::now();
  client.Frame();
  EXPECT_TRUE(removed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(client.stops.load(), 1);
}

// Frames flow on two threads while receivers come and go: a receiver whose
// removal reported success gets no slot call afterwards and is deleted at
// once (ASan sees a late call); the receiver that stays gets frames throughout.
TEST_F(LiveStreamClientTest, ReceiversComeAndGoWhileFramesFlowOnTwoThreads) {
  TestClient client;
  LiveReceiver stays;
  addReceiver(client, stays);
  std::vector<std::unique_ptr<LiveReceiver>> comers;
  for (int i = 0; i < 100; ++i) comers.emplace_back(new LiveReceiver);
  std::atomic<bool> stop{false};
  auto deliver = [&] {
    for (int64_t t = 1; !stop.load(); ++t) {
      client.Frame(t);
      std::this_thread::sleep_for(200us);
    }
  };
  std::thread a(deliver), b(deliver);
  std::vector<std::unique_ptr<LiveReceiver>> stillInside;
  int removed = 0;
  for (int i = 0; i < 100; ++i) {
    std::unique_ptr<LiveReceiver> r = std::move(comers[static_cast<size_t>(i)]);
    addReceiver(client, *r);
    if (i % 2 == 0) {
      EXPECT_TRUE(r->waitFor([&] { return !r->frames.empty(); }));
    }
    if (client.RemoveReceiver(r.get(), true)) {
      ++removed;
      r.reset();
    } else {
      stillInside.push_back(std::move(r));
    }
  }
  const size_t before = stays.frameCount();
  EXPECT_TRUE(stays.waitFor([&] { return stays.frames.size() > before; }));
  stop = true;
  a.join();
  b.join();
  EXPECT_GT(removed, 0);
  EXPECT_EQ(client.stops.load(), 0);
  EXPECT_TRUE(client.RemoveReceiver(&stays, true));
  EXPECT_EQ(client.stops.load(), 1);
}

TEST_F(LiveStreamClientTest, RestartKeepsAudioOn) {
  TestClient client;
  client.EnableAudio(true);
  client.Restart();
  EXPECT_EQ(client.stops.load(), 1);
  EXPECT_EQ(client.starts.load(), 1);
  EXPECT_TRUE(client.IsAudioEnabled());
  client.EnableAudio(false);
  client.Restart();
  EXPECT_FALSE(client.IsAudioEnabled());
}

TEST_F(LiveStreamClientTest, RelaySlotsReEmitAsTheRelayingClient) {
  TestClient source;
  TestClient relay;
  LiveReceiver r;
  addReceiver(relay, r);
  r.watch(&relay);
  QObject::connect(&source, &IStreamClient::FrameGot, &relay, &IStreamClient::OnFrameGot, Qt::DirectConnection);
  QObject::connect(&source, &IStreamClient::ErrorOccurred, &relay, &IStreamClient::OnErrorOccurred,
                   Qt::DirectConnection);
  QObject::connect(&source, &IStreamClient::CodecChanged, &relay, &IStreamClient::OnCodecChanged, Qt::DirectConnection);
  source.Frame(42);
  emit source.ErrorOccurred(IStreamClient::ErrorConnectionLost, &source);
  emit source.CodecChanged(QStringLiteral("H264"), &source);
  ASSERT_TRUE(r.waitFor([&] { return r.frames.size() == 1 && r.errors.size() == 1; }));
  EXPECT_EQ(r.senders[0], &relay);
  EXPECT_EQ(r.frames[0].time, 42);
  EXPECT_EQ(r.errors[0], 3);
  EXPECT_EQ(relay.CallbackCount(), 0u);  // relays are not counted
  EXPECT_EQ(r.events.back(), "codec H264");
}

// A receiver's thread may run no event loop (a C caller of the flat
// interface has none): an error reaches it on the thread that reports it.
TEST_F(LiveStreamClientTest, ErrorsFromAnotherThreadArriveWithoutTheReceiversEventLoop) {
  TestClient client;
  LiveReceiver r;
  addReceiver(client, r);
  std::thread other([&] { emit client.ErrorOccurred(IStreamClient::ErrorServerRefused, &client); });
  other.join();
  std::lock_guard<std::mutex> l(r.m);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0], 5);
}

// Receivers made and connected while two threads deliver, as a second
// viewer of a camera that already plays: each one hears the frames that
// follow its connection, and its removal holds. The thread sanitizer checks
// that no delivery reaches a receiver ahead of what its making and listing
// did (Qt's own publication of the connection is invisible to it).
TEST_F(LiveStreamClientTest, ReceiversMadeWhileFramesFlowHearTheFramesThatFollow) {
  TestClient client;
  LiveReceiver stays;
  addReceiver(client, stays);
  std::atomic<bool> stop{false};
  auto deliver = [&] {
    for (int64_t t = 1; !stop.load(); ++t) {
      client.Frame(t);
      client.Audio();
      std::this_thread::sleep_for(200us);
    }
  };
  std::thread a(deliver), b(deliver);
  for (int i = 0; i < 40; ++i) {
    auto r = std::make_unique<LiveReceiver>();
    addReceiver(client, *r);
    EXPECT_TRUE(r->waitFor([&] { return r->frames.size() >= 2 && !r->audio.empty(); }));
    if (!client.RemoveReceiver(r.get(), true)) {
      ADD_FAILURE() << "a delivery outlasted the removal's wait";
      r.release();  // may still be inside a slot
    }
  }
  stop = true;
  a.join();
  b.join();
  EXPECT_EQ(client.starts.load(), 1);
  EXPECT_EQ(client.stops.load(), 0);
  EXPECT_TRUE(client.RemoveReceiver(&stays, true));
}

// A relay's removal sees a delivery that the relay is passing on: the
// relayed frame is inside the receiver's slot, so the receiver may not be
// freed yet.
TEST_F(LiveStreamClientTest, ARelaysRemovalSeesTheDeliveryItIsPassingOn) {
  TestClient source;
  TestClient relay;
  QObject::connect(&source, &IStreamClient::FrameGot, &relay, &IStreamClient::OnFrameGot, Qt::DirectConnection);
  LiveReceiver r;
  addReceiver(relay, r);
  HeldDelivery held(source, r);
  ASSERT_TRUE(held.entered());
  EXPECT_FALSE(relay.RemoveReceiver(&r, false));
  held.release();
  EXPECT_EQ(r.frameCount(), 1u);
}
