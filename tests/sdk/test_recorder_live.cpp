// Live view of the ROSP recorders (type 1) through the flat interface, against
// the loopback fake recorder serving H.264 and µ-law made by ffmpeg.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/sdk/rosdk.hpp"
#include "engine/textprotocols/live/LiveStream.h"
#include "engine/textprotocols/rosp/ROSPClient.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"
#include "peers/FakeRecorder.h"
#include "peers/FakeRecorderMedia.h"
#include "sdk/RospSessionFixture.h"

// Inside the interface's namespace its records are found before the
// clients' records of the same names.
namespace rosdk {
namespace live_view_tests {
namespace {
using Peers::FakeRecorder;

constexpr int kWidth = Peers::kTestSourceWidth;
constexpr int kHeight = Peers::kTestSourceHeight;
constexpr size_t kAudioBytes = Peers::kTestSourceAudioBytes;

// Looping every 5 ms until the stream is stopped.
FakeRecorder::LiveChannel LoopingChannel() { return Peers::TestSourceLiveChannel(5, true); }

// What one stream's three callbacks received.
struct Sink {
  std::mutex lock;
  std::condition_variable changed;
  int frames = 0;
  std::vector<int32_t> badLengths;  // lengths that did not match the picture format
  int32_t width = 0, height = 0;
  bool timed = true;  // every frame carried a time
  size_t pcmBytes = 0;
  std::vector<int32_t> audioFormat;  // rate, bits, channels of the last block
  std::vector<int32_t> statuses;
  int bytesPerTwoPixels = 3;  // 3 for I420 (w * h * 3 / 2), 6 for RGB24 and BGR24

  static void OnFrame(ST_Rp_DataTime time, const uint8_t*, int32_t length, int32_t width, int32_t height, void* user) {
    auto* s = static_cast<Sink*>(user);
    {
      std::lock_guard<std::mutex> locker(s->lock);
      ++s->frames;
      if (length != width * height * s->bytesPerTwoPixels / 2) s->badLengths.push_back(length);
      s->width = width;
      s->height = height;
      s->timed = s->timed && time.year != 0;
    }
    s->changed.notify_all();
  }
  static void OnAudio(ST_Rp_DataTime, const uint8_t*, int32_t length, int32_t rate, int32_t bits, int32_t channels,
                      void* user) {
    auto* s = static_cast<Sink*>(user);
    {
      std::lock_guard<std::mutex> locker(s->lock);
      s->pcmBytes += static_cast<size_t>(length);
      s->audioFormat = {rate, bits, channels};
    }
    s->changed.notify_all();
  }
  static void OnStatus(int32_t code, void* user) {
    auto* s = static_cast<Sink*>(user);
    {
      std::lock_guard<std::mutex> locker(s->lock);
      s->statuses.push_back(code);
    }
    s->changed.notify_all();
  }
  bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 20000) {
    std::unique_lock<std::mutex> locker(lock);
    return changed.wait_for(locker, std::chrono::milliseconds(timeoutMs), pred);
  }
};

uint64_t CameraKey(int32_t centralID, int32_t localID) {
  return static_cast<uint32_t>(centralID) | (static_cast<uint64_t>(static_cast<uint32_t>(localID)) << 32);
}

std::vector<std::string> Urls(FakeRecorder& fake, const std::string& command) {
  std::vector<std::string> out;
  for (const auto& request : fake.requests())
    if (request.command == command) out.push_back(request.url);
  return out;
}

class RecorderLive : public RospSessionFixture {
 protected:
  void SetUp() override {
    RospSessionFixture::SetUp();
    const FakeRecorder::LiveChannel channel = LoopingChannel();
    ASSERT_FALSE(channel.frames.empty()) << "ffmpeg made no media";
    fake.setLiveChannel(1, channel);
  }
  int32_t Start(RoSDKHandle* context, RoSDKStream* stream, Sink& sink, uint64_t key, int32_t profile, int32_t format) {
    return RoSDK_StartLiveStream(context, stream, key, profile, format, Sink::OnFrame, &sink, Sink::OnAudio, &sink,
                                 Sink::OnStatus, &sink);
  }
  // A new live view showing the first camera.
  void OpenAndStart(RoSDKHandle** context, RoSDKStream* stream, Sink& sink, int32_t format) {
    ASSERT_EQ(RoSDK_OpenLiveView(session, context), RoSDK_OK);
    ASSERT_EQ(Start(*context, stream, sink, CameraKey(0, 1), RoSDK_PROFILE_LOW, format), RoSDK_OK);
  }
};

TEST_F(RecorderLive, FramesArriveInTheAskedPictureFormatAndProfile) {
  const struct {
    const char* name;
    int32_t format;
    int bytesPerTwoPixels;
    int32_t profile;
    bool byId;
    const char* url;
  } rows[] = {
      {"I420, Original", RoSDK_PICTURE_I420, 3, RoSDK_PROFILE_ORIGINAL, false, "rosp://127.0.0.1/live#1_Original"},
      {"RGB24, Minimum, by id", RoSDK_PICTURE_RGB24, 6, RoSDK_PROFILE_MINIMUM, true, "rosp://127.0.0.1/live#1_Minimum"},
      {"BGR24, Normal", RoSDK_PICTURE_BGR24, 6, RoSDK_PROFILE_NORMAL, false, "rosp://127.0.0.1/live#1_Normal"},
  };
  RoSDKHandle* context = nullptr;
  ASSERT_EQ(RoSDK_OpenLiveView(session, &context), RoSDK_OK);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->type, RoSDK_TYPE_ROSP);
  EXPECT_NE(context, session);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Sink sink;
    sink.bytesPerTwoPixels = row.bytesPerTwoPixels;
    RoSDKStream stream = nullptr;
    // The id pair's words are joined from their low halves.
    const int32_t started =
        row.byId
            ? RoSDK_StartLiveStreamById(context, &stream, 0xFFFFFFFF00000000ull, 0xABCD000000000001ull, row.profile,
                                        row.format, Sink::OnFrame, &sink, Sink::OnAudio, &sink, Sink::OnStatus, &sink)
            : Start(context, &stream, sink, CameraKey(0, 1), row.profile, row.format);
    ASSERT_EQ(started, RoSDK_OK);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(sink.WaitUntil([&] { return sink.frames >= 10; }));
    EXPECT_EQ(RoSDK_StopLiveStream(context, stream), RoSDK_OK);
    std::lock_guard<std::mutex> locker(sink.lock);
    EXPECT_TRUE(sink.badLengths.empty()) << sink.badLengths.front();
    EXPECT_EQ(sink.width, kWidth);
    EXPECT_EQ(sink.height, kHeight);
    EXPECT_TRUE(sink.timed);
    ASSERT_FALSE(sink.statuses.empty());
    EXPECT_EQ(sink.statuses.front(), kLiveStatusConnected);
    // Audio stays off until asked for.
    EXPECT_EQ(sink.pcmBytes, 0u);
    const std::vector<std::string> described = Urls(fake, "DESCRIBE");
    ASSERT_FALSE(described.empty());
    EXPECT_EQ(described.back(), row.url);
  }
  // Each start asked for the recorder's privacy masks.
  EXPECT_EQ(Urls(fake, "GETPRIVACYMASKINFO").size(), 3u);
  EXPECT_TRUE(fake.waitForLiveStreamsRunning(0, 10000));
  EXPECT_EQ(RoSDK_CloseLiveView(context), RoSDK_OK);
}

TEST_F(RecorderLive, AudioFollowsTheSelectedStream) {
  fake.setLiveChannel(2, LoopingChannel());
  RoSDKHandle* context = nullptr;
  ASSERT_EQ(RoSDK_OpenLiveView(session, &context), RoSDK_OK);
  Sink one, two;
  RoSDKStream first = nullptr, second = nullptr;
  ASSERT_EQ(Start(context, &first, one, CameraKey(0, 1), RoSDK_PROFILE_LOW, RoSDK_PICTURE_I420), RoSDK_OK);
  ASSERT_EQ(Start(context, &second, two, CameraKey(0, 2), RoSDK_PROFILE_LOW, RoSDK_PICTURE_I420), RoSDK_OK);

  ASSERT_EQ(RoSDK_EnableLiveAudio(context, first), RoSDK_OK);
  ASSERT_TRUE(one.WaitUntil([&] { return one.pcmBytes >= 4 * kAudioBytes * 2; }));
  {
    std::lock_guard<std::mutex> locker(one.lock);
    // Sample rate before bits per sample, as the interface's callback takes them.
    EXPECT_EQ(one.audioFormat, (std::vector<int32_t>{8000, 16, 1}));
  }
  ASSERT_EQ(RoSDK_EnableLiveAudio(context, second), RoSDK_OK);
  ASSERT_TRUE(two.WaitUntil([&] { return two.pcmBytes >= 4 * kAudioBytes * 2; }));
  EXPECT_EQ(RoSDK_DisableLiveAudio(context), RoSDK_OK);

  // Audio on, then off, for each stream in turn.
  std::vector<std::string> switches;
  for (const auto& request : fake.requests())
    if (request.command == "ENABLEAUDIOVIDEO")
      switches.push_back(request.value("Session") + ":" + request.value("EnableAudio"));
  EXPECT_EQ(switches, (std::vector<std::string>{"1001:1", "1001:0", "1002:1", "1002:0"}));

  // A stream this context did not hand out is refused and left alone.
  int notAStream = 0;
  EXPECT_EQ(RoSDK_EnableLiveAudio(context, &notAStream), RoSDK_ENULL);
  EXPECT_EQ(RoSDK_StopLiveStream(context, &notAStream), RoSDK_EFAIL);

  EXPECT_EQ(RoSDK_StopLiveStream2(context, first), RoSDK_OK);
  EXPECT_EQ(RoSDK_StopLiveStream(context, second), RoSDK_OK);
  // Stopped once, a stream is no longer the context's.
  EXPECT_EQ(RoSDK_StopLiveStream(context, second), RoSDK_EFAIL);
  EXPECT_EQ(RoSDK_CloseLiveView(context), RoSDK_OK);
}

TEST_F(RecorderLive, ClosingTheContextReleasesStreamsLeftRunning) {
  RoSDKHandle* context = nullptr;
  Sink sink;
  RoSDKStream stream = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenAndStart(&context, &stream, sink, RoSDK_PICTURE_RGB24));
  ASSERT_TRUE(sink.WaitUntil([&] { return sink.frames >= 2; }));
  // The leak checker of the sanitizer tree sees a stream left behind.
  EXPECT_EQ(RoSDK_CloseLiveView(context), RoSDK_OK);
  EXPECT_TRUE(fake.waitForLiveStreamsRunning(0, 10000));
  EXPECT_EQ(static_cast<CROSPClient*>(session->object)->GetLiveViewGroup(), nullptr);
}

TEST_F(RecorderLive, AStoppedSessionAnswersNine) {
  RoSDKHandle* context = nullptr;
  Sink sink;
  RoSDKStream running = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenAndStart(&context, &running, sink, RoSDK_PICTURE_I420));
  ASSERT_NO_FATAL_FAILURE(EndSessionFromTheRecorder());
  const size_t sent = fake.requests().size();

  RoSDKStream stream = &sink;
  EXPECT_EQ(Start(context, &stream, sink, CameraKey(0, 1), RoSDK_PROFILE_LOW, RoSDK_PICTURE_I420), RoSDK_ENOTLOGGEDIN);
  EXPECT_EQ(RoSDK_StartLiveStreamById(context, &stream, 0, 1, RoSDK_PROFILE_LOW, RoSDK_PICTURE_I420, Sink::OnFrame,
                                      &sink, Sink::OnAudio, &sink, Sink::OnStatus, &sink),
            RoSDK_ENOTLOGGEDIN);
  EXPECT_EQ(stream, &sink) << "left as it was";
  RoSDKHandle* another = nullptr;
  EXPECT_EQ(RoSDK_OpenLiveView(session, &another), RoSDK_ENOTLOGGEDIN);
  EXPECT_EQ(another, nullptr);
  // The audio switches talk to the recorder, which has ended the session.
  EXPECT_EQ(RoSDK_EnableLiveAudio(context, running), RoSDK_ENOTLOGGEDIN);
  EXPECT_EQ(RoSDK_DisableLiveAudio(context), RoSDK_ENOTLOGGEDIN);
  EXPECT_TRUE(Urls(fake, "ENABLEAUDIOVIDEO").empty());
  EXPECT_EQ(fake.requests().size(), sent);

  // The running stream is stopped and released all the same.
  EXPECT_EQ(RoSDK_StopLiveStream(context, running), RoSDK_ENOTLOGGEDIN);
  EXPECT_TRUE(fake.waitForLiveStreamsRunning(0, 10000));
  EXPECT_EQ(RoSDK_CloseLiveView(context), RoSDK_OK);
}

// The client's push session takes each pushed text without its usual pause
// between reads, so that many pushes meet the caller's work in a short run.
// The pause is read by the session's thread: it is set before the login and
// put back after the logout.
class RecorderLivePushes : public RecorderLive {
 protected:
  void SetUp() override {
    saved = TextProtocols::settings();
    TextProtocols::settings().textSessionLoopSleepMs = 0;
    RecorderLive::SetUp();
  }
  void TearDown() override {
    RecorderLive::TearDown();
    TextProtocols::settings() = saved;
  }
  TextProtocols::Settings saved;
};

// The recorder pushes privacy masks on the client's text session, which hands
// each to the live view it holds, while the caller opens and closes live
// views on its own thread: a closed view must never be called again, not
// even by a push that was already under way when it closed.
TEST_F(RecorderLivePushes, LiveViewsCloseSafelyWhileTheRecorderPushesMasks) {
  auto* client = static_cast<CROSPClient*>(session->object);
  constexpr int kPushes = 5000;
  for (int device = 1; device <= kPushes; ++device) {
    fake.pushMessage("PRIVACYMASKINFO",
                     "PrivacyMask_DeviceCount: 1\r\nPrivacyMask0000_DeviceID: " + std::to_string(device) +
                         "\r\nPrivacyMask0000_ViewSizeX: 640\r\nPrivacyMask0000_ViewSizeY: 480\r\n"
                         "PrivacyMask0000_RectSizeInRgn: 1\r\n"
                         "PrivacyMask0000_RgnRect0000_Left: 3\r\nPrivacyMask0000_RgnRect0000_Top: 10\r\n"
                         "PrivacyMask0000_RgnRect0000_Right: 8\r\nPrivacyMask0000_RgnRect0000_Bottom: 20\r\n");
  }
  // Until the last push has been taken; each push replaces the masks held.
  size_t views = 0;
  while (client->GetPushedPrivacyMasks().count(kPushes) == 0) {
    ASSERT_TRUE(client->IsConnected());
    RoSDKHandle* context = nullptr;
    ASSERT_EQ(RoSDK_OpenLiveView(session, &context), RoSDK_OK);
    ASSERT_EQ(RoSDK_CloseLiveView(context), RoSDK_OK);
    ++views;
  }
  EXPECT_GT(views, 0u);
  EXPECT_EQ(client->GetLiveViewGroup(), nullptr);
}

TEST_F(RecorderLive, PlaybackSessionsHaveNoLiveView) {
  RoSDKHandle* ropp = nullptr;
  ASSERT_EQ(RoSDK_Login(&ropp, RoSDK_TYPE_ROPP, L"admin", L"secret", L"127.0.0.1", fake.port()), RoSDK_OK);
  RoSDKHandle* context = nullptr;
  Sink sink;
  RoSDKStream stream = nullptr;
  EXPECT_EQ(RoSDK_OpenLiveView(ropp, &context), RoSDK_ETYPE);
  EXPECT_EQ(Start(ropp, &stream, sink, CameraKey(0, 1), RoSDK_PROFILE_LOW, RoSDK_PICTURE_I420), RoSDK_ETYPE);
  EXPECT_EQ(RoSDK_StopLiveStream(ropp, &sink), RoSDK_ETYPE);
  EXPECT_EQ(RoSDK_CloseLiveView(ropp), RoSDK_ETYPE);
  // Accepted and nothing done.
  EXPECT_EQ(RoSDK_EnableLiveAudio(ropp, &sink), RoSDK_OK);
  EXPECT_EQ(RoSDK_DisableLiveAudio(ropp), RoSDK_OK);
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(RoSDK_Logout(ropp), RoSDK_OK);
}

}  // namespace
}  // namespace live_view_tests
}  // namespace rosdk
