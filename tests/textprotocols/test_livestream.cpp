/*
 * Runs live view end to end against a fake recorder on 127.0.0.1. Fixtures made with ffmpeg are
 * cut into frames and served as recorder channels, and what the streams decode comes back through
 * callbacks into a Sink. Callbacks run on other threads while the test thread polls the Sink and
 * the recorder's request log, so shared results are atomic or guarded by the Sink's lock. The
 * order matters: channels are set and the client logged in before a group is built and streams are
 * added, and a Sink must outlive the streams that report to it.
 */
#include <gtest/gtest.h>

#include <apr_time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/textprotocols/live/LiveStream.h"
#include "engine/textprotocols/live/LiveViewGroup.h"
#include "engine/textprotocols/rosp/ROSPClient.h"
#include "engine/textprotocols/transport/RpResult.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"
#include "peers/FakeRecorder.h"
#include "support/TestMedia.h"

namespace {

// Size and frame count repeat what the ffmpeg command for the H.264 fixture asks for, so both must
// change together.
const int kLiveWidth = 176;
const int kLiveHeight = 144;
const int kLiveFrames = 12;
const size_t kAudioBytes = 320;  // µ-law bytes per frame

std::string LiveH264Fixture() {
  // With -g 6, pictures 0 and 6 are key frames, which MakeChannel relies on. No B-frames means
  // decode order equals display order, so picture i can be compared with reference picture i.
  return TestMedia::makeWithFfmpeg(
      "tp_testsrc_176x144.h264",
      "-y -f lavfi -i testsrc=size=176x144:rate=10 -frames:v 12 -c:v libx264 -profile:v baseline -g 6 -bf 0 "
      "-pix_fmt yuv420p -bsf:v h264_mp4toannexb -f h264 {out}");
}

std::string MulawFixture() {
  // 0.6 s at 8000 one-byte samples a second gives 4800 bytes, more than the 12 * 320 = 3840 that
  // the channel frames use up.
  return TestMedia::makeWithFfmpeg("tp_sine_8k.mulaw",
                                   "-y -f lavfi -i sine=frequency=440:sample_rate=8000 -t 0.6 -f mulaw {out}");
}

// ffmpeg's own decode of a file into raw output of the given format.
std::vector<uint8_t> Decoded(const std::string& input, const std::string& inputOptions, const std::string& output,
                             const std::string& name) {
  const std::string out = TestMedia::mediaDir() + "/" + name;
  // ffmpeg writes to a .tmp name and the move happens only if it succeeds, so a partial decode
  // never appears under the final name. The .tmp suffix says nothing about the format, so the
  // output options must name it with -f. Both option strings go to the shell unquoted, as several
  // words.
  TestMedia::run(std::string(SENTROVA_FFMPEG_TOOL) + " -loglevel error -y " + inputOptions + " -i " +
                 TestMedia::shellQuote(input) + " " + output + " " + TestMedia::shellQuote(out + ".tmp") + " && mv " +
                 TestMedia::shellQuote(out + ".tmp") + " " + TestMedia::shellQuote(out));
  return TestMedia::readFile(out);
}

RoServerInfoW MakeInfo(uint16_t port) {
  RoServerInfoW info;
  info.SetHost(L"127.0.0.1");
  info.SetPort(port);
  info.SetUserName(L"admin");
  info.SetPassword(L"secret");
  return info;
}

// Frames of a channel: each carries one H.264 access unit and, when given, a µ-law block.
Peers::FakeRecorder::LiveChannel MakeChannel(const std::vector<std::vector<uint8_t>>& units,
                                             const std::vector<uint8_t>& mulaw, int intervalMs, bool loop) {
  Peers::FakeRecorder::LiveChannel live;
  live.description = Peers::FakeRecorder::descriptionPayload("H264");
  for (size_t i = 0; i < units.size(); ++i) {
    // Matches the fixture's key frame distance of 6; a wrong mark would announce a picture as a
    // key frame that cannot be decoded on its own.
    const bool key = i % 6 == 0;
    std::vector<uint8_t> payload =
        Peers::FakeRecorder::buildSubFrame(key ? 0x4001 : 0x4002, static_cast<uint32_t>(i * 100), units[i]);
    // Audio is added only while a whole block is left: frame 11 needs 3840 bytes. An empty vector
    // gives a channel with video only.
    if (mulaw.size() >= (i + 1) * kAudioBytes) {
      std::vector<uint8_t> block(mulaw.begin() + static_cast<long>(i * kAudioBytes),
                                 mulaw.begin() + static_cast<long>((i + 1) * kAudioBytes));
      std::vector<uint8_t> audio = Peers::FakeRecorder::buildSubFrame(0x4000, static_cast<uint32_t>(i * 100), block);
      // The audio sub-frame follows the video one in the same payload and carries the same time
      // value, so one recorder frame delivers both.
      payload.insert(payload.end(), audio.begin(), audio.end());
    }
    live.frames.push_back(payload);
    live.kinds.push_back(key ? kFrameKindKeyAlt : 2);
  }
  live.intervalMs = intervalMs;
  live.loop = loop;
  return live;
}

// Collects what one or more streams report. The vectors are guarded by the lock; the atomics can
// be polled without it.
struct Sink {
  std::mutex lock;
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<int> sizes;
  std::vector<uint8_t> pcm;
  std::vector<int> statuses;
  // Raised after the picture's data and size are stored, so a reader that sees n and then takes
  // the lock finds at least n entries in sizes.
  std::atomic<int> pictureCount{0};
  // Set by a test once teardown has returned; a callback that starts after that counts in
  // lateCalls.
  std::atomic<bool> closed{false};
  std::atomic<int> lateCalls{0};
  // Turned off for looping channels, where stored pictures would pile up for as long as the test
  // runs. It is a plain bool, so set it before a stream is added.
  bool keepPictures = true;

  static void OnPicture(ST_Rp_DataTime time, const uint8_t* picture, int32_t length, int32_t width, int32_t height,
                        void* context) {
    Sink* s = static_cast<Sink*>(context);
    if (s->closed.load()) ++s->lateCalls;
    EXPECT_NE(time.year, 0);
    std::lock_guard<std::mutex> l(s->lock);
    if (s->keepPictures) s->pictures.emplace_back(picture, picture + length);
    // Packs both dimensions into one number: 176 x 144 becomes 1760144.
    s->sizes.push_back(width * 10000 + height);
    ++s->pictureCount;
  }
  static void OnAudio(ST_Rp_DataTime time, const uint8_t* samples, int32_t length, int32_t bits, int32_t rate,
                      int32_t channels, void* context) {
    Sink* s = static_cast<Sink*>(context);
    if (s->closed.load()) ++s->lateCalls;
    EXPECT_EQ(time.year, 0);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(rate, 8000);
    EXPECT_EQ(channels, 1);
    std::lock_guard<std::mutex> l(s->lock);
    s->pcm.insert(s->pcm.end(), samples, samples + length);
  }
  static void OnStatus(int code, void* context) {
    Sink* s = static_cast<Sink*>(context);
    if (s->closed.load()) ++s->lateCalls;
    std::lock_guard<std::mutex> l(s->lock);
    s->statuses.push_back(code);
  }
  std::vector<int> Statuses() {
    // Returns a copy, so the caller can walk it while callbacks go on appending.
    std::lock_guard<std::mutex> l(lock);
    return statuses;
  }
  size_t PcmBytes() {
    std::lock_guard<std::mutex> l(lock);
    return pcm.size();
  }
};

// Polls until the predicate holds. apr_sleep takes microseconds, so each round sleeps 5 ms and the
// default limit allows 4000 rounds. Time spent in the predicate is not counted, and one last check
// follows the final sleep.
template <typename Pred>
bool WaitForLive(Pred pred, int timeoutMs = 20000) {
  for (int waited = 0; waited < timeoutMs; waited += 5) {
    if (pred()) return true;
    apr_sleep(5000);
  }
  return pred();
}

std::unique_ptr<CLiveStream> NewStream(CLiveViewGroup* group, uint32_t channel, uint32_t quality, int32_t option,
                                       Sink* sink) {
  // The channel sits in the upper 32 bits of the id: channel 1 becomes 0x100000000. The cast must
  // come before the shift, since shifting a 32-bit value by 32 is undefined.
  return std::unique_ptr<CLiveStream>(new CLiveStream(group, static_cast<uint64_t>(channel) << 32, quality, option,
                                                      &Sink::OnPicture, sink, &Sink::OnAudio, sink, &Sink::OnStatus,
                                                      sink));
}

// Takes the stream out of its group before deleting it, as the facade does.
struct GroupedStream {
  // The group must be declared before this object so that it is destroyed later. The destructor
  // body runs before the members go, so the stream still exists while the group lets go of it.
  // After an explicit removal in a test, this is a second call for the same stream.
  CLiveViewGroup* group;
  std::unique_ptr<CLiveStream> stream;
  ~GroupedStream() {
    if (group) group->RemoveStream(stream.get());
  }
  CLiveStream* get() const { return stream.get(); }
  CLiveStream* operator->() const { return stream.get(); }
};

double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double squared = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    squared += d * d;
  }
  // The floor of 1e-9 avoids a division by zero for identical buffers, which then score about 138
  // dB. The 40 dB limit used below allows a mean squared error of about 6.5. n must not be zero.
  return 10 * std::log10(255.0 * 255.0 / std::max(squared / static_cast<double>(n), 1e-9));
}

// The settings are shared by the whole process, so a test's shortened delays would leak into later
// tests without the restore. TearDown runs after the test body's locals, clients included, are
// destroyed.
class RospLive : public ::testing::Test {
 protected:
  void SetUp() override { saved = TextProtocols::settings(); }
  void TearDown() override { TextProtocols::settings() = saved; }
  TextProtocols::Settings saved;
};

}  // namespace

// Checks decoded pictures and sound against ffmpeg's own decode, then the requests that led to
// them, once for each output format.
TEST_F(RospLive, ChannelDeliversFfmpegPicturesAndAudio) {
  const std::string h264 = LiveH264Fixture();
  const std::string mulaw = MulawFixture();
  ASSERT_FALSE(h264.empty());
  ASSERT_FALSE(mulaw.empty());
  const auto units = Peers::FakeRecorder::splitAccessUnits(TestMedia::readFile(h264));
  ASSERT_EQ(units.size(), static_cast<size_t>(kLiveFrames));
  const std::vector<uint8_t> audio = TestMedia::readFile(mulaw);
  ASSERT_GE(audio.size(), kLiveFrames * kAudioBytes);
  const std::vector<uint8_t> refYuv = Decoded(h264, "", "-f rawvideo -pix_fmt yuv420p", "tp_live_ref.yuv");
  const std::vector<uint8_t> refRgb = Decoded(h264, "", "-f rawvideo -pix_fmt rgb24", "tp_live_ref.rgb");
  const std::vector<uint8_t> refPcm = Decoded(mulaw, "-f mulaw -ar 8000 -ac 1", "-f s16le", "tp_live_ref.pcm");
  // For 176 x 144 this is 38016 bytes a picture in YUV 4:2:0 and 76032 in RGB.
  const size_t yuvBytes = kLiveWidth * kLiveHeight * 3 / 2, rgbBytes = kLiveWidth * kLiveHeight * 3;
  ASSERT_EQ(refYuv.size(), yuvBytes * kLiveFrames);
  ASSERT_EQ(refRgb.size(), rgbBytes * kLiveFrames);

  // YUV must match the reference byte for byte. RGB goes through a colour conversion whose
  // rounding may differ, so it is held to a PSNR limit instead.
  struct Row {
    const char* name;
    int32_t option;
    const std::vector<uint8_t>& reference;
    size_t bytes;
  } rows[] = {{"YUV", kTransformYUV420, refYuv, yuvBytes}, {"RGB", kTransformRGB24, refRgb, rgbBytes}};
  for (const Row& row : rows) {
    Peers::FakeRecorder fake;
    ASSERT_TRUE(fake.start());
    // No interval and no loop: the 12 frames are sent once, which makes the exact audio total
    // checked below possible.
    fake.setLiveChannel(1, MakeChannel(units, audio, 0, false));
    CROSPClient client(MakeInfo(fake.port()));
    ASSERT_EQ(client.UserLogin(), kRpOk);
    Sink sink;
    {
      // The inner scope ends the group before the sink is examined and before the client is
      // destroyed.
      CLiveViewGroup group(&client);
      GroupedStream stream{&group, NewStream(&group, 1, 0, row.option, &sink)};
      EXPECT_EQ(stream->EnableAudio(true), kRpNoConnection);  // no receiver yet; the flag goes into SETUP
      ASSERT_EQ(group.AddStream(stream.get()), kRpOk) << row.name;
      // Eleven of the twelve pictures are enough here; the comparison below covers however many
      // arrived.
      ASSERT_TRUE(WaitForLive([&] { return sink.pictureCount.load() >= kLiveFrames - 1; })) << row.name;
      // Each µ-law byte decodes to one 16-bit sample, so 3840 bytes in give 7680 bytes out.
      ASSERT_TRUE(WaitForLive([&] { return sink.PcmBytes() >= kLiveFrames * kAudioBytes * 2; })) << row.name;
      group.RemoveStream(stream.get());
    }
    // Connected once; the stop itself may end the receiver with its failure status.
    const std::vector<int> statuses = sink.Statuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses[0], kLiveStatusConnected) << row.name;
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), kLiveStatusConnected), 1) << row.name;
    std::lock_guard<std::mutex> l(sink.lock);
    for (size_t i = 0; i < sink.pictures.size(); ++i) {
      ASSERT_EQ(sink.pictures[i].size(), row.bytes) << row.name;
      EXPECT_EQ(sink.sizes[i], kLiveWidth * 10000 + kLiveHeight);
      const uint8_t* ref = row.reference.data() + i * row.bytes;
      if (row.option == kTransformYUV420)
        EXPECT_TRUE(memcmp(sink.pictures[i].data(), ref, row.bytes) == 0) << row.name << " picture " << i;
      else
        EXPECT_GT(Psnr(sink.pictures[i].data(), ref, row.bytes), 40.0) << row.name << " picture " << i;
    }
    ASSERT_EQ(sink.pcm.size(), kLiveFrames * kAudioBytes * 2);
    // The reference holds the whole 0.6 s, 9600 bytes, so only its first 7680 are compared. This
    // form of std::equal does not check the second range's length.
    EXPECT_TRUE(std::equal(sink.pcm.begin(), sink.pcm.end(), refPcm.begin())) << row.name;

    const auto setups = fake.requests();
    std::vector<std::string> commands;
    for (const auto& r : setups)
      if (r.command == "DESCRIBE" || r.command == "SETUP" || r.command == "PLAY")
        commands.push_back(r.command + " " + r.url);
    // Quality 0 is asked for as "Normal", and PLAY names the host without the channel. Other
    // requests, such as the login, were filtered out above.
    EXPECT_EQ(commands, (std::vector<std::string>{"DESCRIBE rosp://127.0.0.1/live#1_Normal",
                                                  "SETUP rosp://127.0.0.1/live#1_Normal", "PLAY rosp://127.0.0.1"}));
    for (const auto& r : setups) {
      if (r.command == "SETUP") {
        EXPECT_EQ(r.value("EnableAudio"), "1");
        EXPECT_EQ(r.value("User-Session-No"), "4242");
        EXPECT_EQ(r.value("Transport"), "TCP");
        EXPECT_EQ(r.value("Client-GUID").size(), 36u);
      }
      if (r.command == "PLAY") {
        EXPECT_EQ(r.value("Session"), "1001");
      }
    }
  }
}

// Two channels lose their connections at once, and the group must bring both back without any call
// from the test.
TEST_F(RospLive, GroupReconnectsAfterTheRecorderDropsTheStream) {
  // Shortened before the group exists, so that its reconnect work starts with these values.
  TextProtocols::settings().reconnectDelayMs = 50;
  TextProtocols::settings().reconnectCheckMs = 10;
  const std::string h264 = LiveH264Fixture();
  ASSERT_FALSE(h264.empty());
  const auto units = Peers::FakeRecorder::splitAccessUnits(TestMedia::readFile(h264));
  Peers::FakeRecorder fake;
  ASSERT_TRUE(fake.start());
  fake.setLiveChannel(1, MakeChannel(units, {}, 5, true));
  fake.setLiveChannel(2, MakeChannel(units, {}, 5, true));
  CROSPClient client(MakeInfo(fake.port()));
  ASSERT_EQ(client.UserLogin(), kRpOk);
  Sink one, two;
  one.keepPictures = two.keepPictures = false;
  CLiveViewGroup* group = new CLiveViewGroup(&client);
  client.SetLiveViewGroup(group);
  auto first = NewStream(group, 1, 4, kTransformBGR24, &one);
  auto second = NewStream(group, 2, 1, kTransformYUV420, &two);
  ASSERT_EQ(group->AddStream(first.get()), kRpOk);
  ASSERT_EQ(group->AddStream(second.get()), kRpOk);
  ASSERT_TRUE(WaitForLive([&] { return one.pictureCount.load() >= 5 && two.pictureCount.load() >= 5; }));

  fake.dropLiveStreams();
  ASSERT_TRUE(fake.waitForLiveStreams(1, 2, 20000));
  ASSERT_TRUE(fake.waitForLiveStreams(2, 2, 20000));
  // Counted after both channels have connected again, so ten more pictures show that delivery
  // really resumed.
  const int resumedFrom = one.pictureCount.load();
  ASSERT_TRUE(WaitForLive([&] { return one.pictureCount.load() >= resumedFrom + 10; }));
  ASSERT_TRUE(WaitForLive([&] { return one.Statuses().size() >= 3; }));
  // The exact list also rules out a repeated failure or a second reconnect up to this point.
  EXPECT_EQ(one.Statuses(), (std::vector<int>{kLiveStatusConnected, kLiveStatusReceiverFailed, kLiveStatusConnected}));
  EXPECT_FALSE(first->IsReceiverFailed());

  // Quality names travel in the URL: an index above 3 asks for "Low".
  bool sawLow = false, sawOriginal = false;
  for (const auto& r : fake.requests()) {
    sawLow = sawLow || (r.command == "DESCRIBE" && r.url == "rosp://127.0.0.1/live#1_Low");
    sawOriginal = sawOriginal || (r.command == "DESCRIBE" && r.url == "rosp://127.0.0.1/live#2_Original");
  }
  EXPECT_TRUE(sawLow);
  EXPECT_TRUE(sawOriginal);

  // Logging out does not end live view: after the second stream is removed, the recorder must
  // still see one running.
  EXPECT_EQ(client.UserLogout(), kRpOk);
  group->RemoveStream(second.get());
  EXPECT_TRUE(fake.waitForLiveStreamsRunning(1, 10000));
  // Closing live view: the client forgets the group, which disconnects what is left.
  client.SetLiveViewGroup(nullptr);
  delete group;
  one.closed = two.closed = true;
  EXPECT_TRUE(fake.waitForLiveStreamsRunning(0, 10000));
}

// Destroys the client in the middle of live view and talk, and expects no callback once the
// destructor has returned.
TEST_F(RospLive, ClientDestructionStopsEveryThreadBeforeItReturns) {
  TextProtocols::settings().reconnectCheckMs = 10;
  const std::string h264 = LiveH264Fixture();
  const auto units = Peers::FakeRecorder::splitAccessUnits(TestMedia::readFile(h264));
  Peers::FakeRecorder fake;
  ASSERT_TRUE(fake.start());
  fake.setLiveChannel(1, MakeChannel(units, {}, 2, true));
  Sink sink;
  sink.keepPictures = false;
  // Held by pointer so that the test picks the moment of destruction while the stream and sink
  // stay alive.
  auto client = std::unique_ptr<CROSPClient>(new CROSPClient(MakeInfo(fake.port())));
  ASSERT_EQ(client->LoginAndFetch(), kRpOk);
  CLiveViewGroup* group = new CLiveViewGroup(client.get());
  client->SetLiveViewGroup(group);
  auto stream = NewStream(group, 1, 0, kTransformRGB24, &sink);
  ASSERT_EQ(group->AddStream(stream.get()), kRpOk);
  ST_Rp_TalkAudioFormat format;
  ASSERT_EQ(client->StartTalk(1ull << 32, &format), kRpOk);
  ASSERT_TRUE(WaitForLive([&] { return sink.pictureCount.load() >= 3; }));

  client.reset();  // group, reconnect worker, stream and receiver threads, talk connection
  // Set only after the destructor returns, because callbacks during the teardown are allowed.
  sink.closed = true;
  const int pictures = sink.pictureCount.load();
  EXPECT_TRUE(fake.waitForLiveStreamsRunning(0, 10000));
  EXPECT_TRUE(fake.waitForTextSessionClosed(10000));
  // With a frame every 2 ms, 50 ms is time for about 25 frames, enough for a surviving thread to
  // show itself.
  apr_sleep(50000);
  EXPECT_EQ(sink.pictureCount.load(), pictures);
  EXPECT_EQ(sink.lateCalls.load(), 0);
  // The test still owns the stream object; the client's end stopped it but did not delete it.
  stream.reset();
}

// Covers which stream may carry audio, and how a channel that fails to open is kept and retried.
TEST_F(RospLive, AudioChoiceAndFailedChannelsStayInTheGroup) {
  TextProtocols::settings().reconnectDelayMs = 100;
  TextProtocols::settings().reconnectCheckMs = 10;
  const std::string h264 = LiveH264Fixture();
  const auto units = Peers::FakeRecorder::splitAccessUnits(TestMedia::readFile(h264));
  Peers::FakeRecorder fake;
  ASSERT_TRUE(fake.start());
  fake.setLiveChannel(1, MakeChannel(units, {}, 20, true));
  CROSPClient client(MakeInfo(fake.port()));
  ASSERT_EQ(client.UserLogin(), kRpOk);
  Sink sink, missingSink;
  sink.keepPictures = missingSink.keepPictures = false;
  CLiveViewGroup group(&client);
  GroupedStream stream{&group, NewStream(&group, 1, 0, kTransformYUV420, &sink)};
  // Built for the group but never added, so selecting it must be refused and must leave no audio
  // stream chosen.
  GroupedStream stranger{&group, NewStream(&group, 1, 0, kTransformYUV420, &sink)};
  GroupedStream missing{&group, NewStream(&group, 9, 0, kTransformYUV420, &missingSink)};  // answered 404

  ASSERT_EQ(group.AddStream(stream.get()), kRpOk);
  EXPECT_EQ(group.SelectAudioStream(stranger.get()), kRpBadArgument);
  EXPECT_EQ(group.GetAudioStream(), nullptr);
  EXPECT_EQ(group.SelectAudioStream(stream.get()), kRpOk);
  EXPECT_EQ(group.SelectAudioStream(stream.get()), kRpOk);  // off, then on again
  std::vector<std::string> audio;
  for (const auto& r : fake.requests())
    if (r.command == "ENABLEAUDIOVIDEO")
      audio.push_back(r.value("EnableAudio") + r.value("EnableVideo") + r.value("Session"));
  EXPECT_EQ(audio, (std::vector<std::string>{"111001", "011001", "111001"}));
  EXPECT_TRUE(stream->IsAudioOn());

  // The error is returned, yet the stream stays in the group, which is why the count is 2 and a
  // retry can follow.
  EXPECT_EQ(group.AddStream(missing.get()), kRpStatusError);
  EXPECT_EQ(group.StreamCount(), 2u);
  EXPECT_TRUE(missing->IsReceiverFailed());
  // Tried again after the (shortened) delay, and again after that.
  ASSERT_TRUE(fake.waitForRequests("DESCRIBE", 4, 20000));
  // Of the four DESCRIBE requests, one opened the good stream and one was the failed add, so at
  // least two were retries.
  EXPECT_GE(missingSink.Statuses().size(), 2u);

  EXPECT_EQ(group.RemoveStream(stream.get()), kRpOk);
  EXPECT_EQ(group.GetAudioStream(), nullptr);
  // Marks the end of the log so that only later requests are examined. The failed channel keeps
  // retrying meanwhile, so the check counts audio commands rather than expecting no requests at
  // all.
  const size_t before = fake.requests().size();
  EXPECT_EQ(group.DisableAudio(), kRpOk);
  size_t enables = 0;
  const auto all = fake.requests();
  for (size_t i = before; i < all.size(); ++i) enables += all[i].command == "ENABLEAUDIOVIDEO" ? 1 : 0;
  EXPECT_EQ(enables, 0u);
  EXPECT_EQ(group.RemoveStream(stranger.get()), kRpOk);  // never added
  group.RemoveStream(missing.get());
}
