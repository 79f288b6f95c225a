// Local playback: the reading handle over blocks of frame entries (MIME
// types, padding, the end of the recording and readers that fail), and a
// local-mode player showing a recording of its local store picture by
// picture as ffmpeg decodes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PlaybackTestSupport.h"
#include "engine/streaming/playback/LocalPBSession.h"
#include "engine/streaming/playback/LocalPlaybackHandle.h"
#include "engine/streaming/playback/PBProtocol.h"
#include "engine/streaming/playback/PlaybackPlayer.h"
#include "sysutils/ExtBufMgr.h"
#include "sysutils/ManualClock.h"

using namespace PlaybackTest;
using Streaming::LocalPlaybackHandle;
using Streaming::LocalRecordingReader;

namespace {

// A reader of blocks held in memory; a block can be made to fail.
class MemoryReader : public LocalRecordingReader {
 public:
  struct Stored {
    std::string bytes;
    uint32_t codec;
    bool failSize = false;
    bool failRead = false;
    uint32_t claimedLength = 0;  // non-zero: the length reported instead of the real one
  };
  std::vector<Stored> blocks;
  int opens = 0;
  int closes = 0;
  OpenRequest lastRequest;

  void* Open(const OpenRequest& request, int) override {
    std::lock_guard<std::mutex> l(m_);
    ++opens;
    lastRequest = request;
    next_ = 0;
    return this;
  }
  void Close(void*) override {
    std::lock_guard<std::mutex> l(m_);
    ++closes;
  }
  bool ReadBlock(void*, uint8_t* buffer, uint32_t capacity, int32_t* needed, uint32_t* length,
                 uint32_t* codec) override {
    std::lock_guard<std::mutex> l(m_);
    if (next_ >= blocks.size()) {
      *needed = 0;
      *length = 0;
      return true;
    }
    const Stored& b = blocks[next_];
    if (!buffer) {
      if (b.failSize) {
        ++next_;
        return false;
      }
      *needed = static_cast<int32_t>(b.bytes.size());
      return true;
    }
    ++next_;
    if (b.failRead || capacity < b.bytes.size()) return false;
    std::memcpy(buffer, b.bytes.data(), b.bytes.size());
    *length = b.claimedLength ? b.claimedLength : static_cast<uint32_t>(b.bytes.size());
    *codec = b.codec;
    return true;
  }

 private:
  std::mutex m_;
  size_t next_ = 0;
};

struct Got {
  std::string data;
  bool end = false;
  int64_t time = 0;
  std::string mime;
  bool key = false;
  int32_t fisheye1 = 0;
  int32_t fisheye2 = 0;
};

struct Calls {
  std::vector<Got> got;
  static void Data(const uint8_t* data, uint32_t size, time64_t time, const char* mime, bool key, bool,
                   int32_t fisheye1, int32_t fisheye2, const char* fileName, void* self) {
    Got g;
    g.end = data == nullptr;
    if (data) g.data.assign(reinterpret_cast<const char*>(data), size);
    g.time = time;
    g.mime = mime ? mime : "?";
    g.key = key;
    g.fisheye1 = fisheye1;
    g.fisheye2 = fisheye2;
    EXPECT_STREQ(fileName, "");
    static_cast<Calls*>(self)->got.push_back(g);
  }
};

// A session as the handle sees it: told of each frame and of the end.
class Owner : public Streaming::IPBProtocolOwner {
 public:
  std::vector<int> statuses;
  int done = 0;
  void responseConnect(int, uint32_t) override {}
  void responseDisconnect(int) override {}
  void responseSourceFrameGot(int, const SysUtils::SourceFrame*) override {}
  void responseDone(int notPicture) override {
    EXPECT_EQ(notPicture, 0);
    ++done;
  }
  void ReportStatus(int code) override { statuses.push_back(code); }
  void Wake() override {}
};

std::unique_ptr<LocalPlaybackHandle> Handle(MemoryReader& reader, Calls& calls, Owner* owner = nullptr) {
  LocalRecordingReader::OpenRequest request;
  request.key = 3;
  request.deviceHigh = 1;
  request.deviceLow = 2;
  return std::unique_ptr<LocalPlaybackHandle>(new LocalPlaybackHandle(&reader, request, &Calls::Data, &calls, owner,
                                                                      &SysUtils::ExtBufMgrAllocator::instance()));
}

// The test recording, a key frame and its pictures to a block, an audio
// entry after every picture; every other block names its codec in the other
// byte order.
void storeRecording(MemoryReader* reader) {
  const auto frames = recording();
  ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
  for (size_t first = 0; first < frames.size(); first += kGop) {
    std::vector<LocalEntry> entries;
    for (size_t i = first; i < first + kGop && i < frames.size(); ++i) {
      entries.push_back({frames[i].body, frames[i].time, frames[i].keyFrame});
      entries.push_back({std::string(160, '\x7f'), frames[i].time + 1, false, true, 0x4000});
    }
    reader->blocks.push_back({LocalBlock(entries), FourCC((first / kGop) % 2 ? "462H" : "H264")});
  }
}

// Settings of a local-mode player whose clock runs `unitsPerMicro`. Dropping
// late pictures or seeking ahead is the player's answer to a stalled machine,
// not what these tests are about: the limits exceed the recording.
void localPlayback(int64_t unitsPerMicro) {
  shortenClocks();
  Streaming::PlaybackSettings& s = Streaming::playbackSettings();
  s.clockUnitsPerMicro = unitsPerMicro;
  const int64_t beyond = 20 * kFrames * kInterval;
  s.lateLimit = s.lateLimitSpeed4 = s.lateLimitSpeed8 = beyond;
  s.behindLimit = s.unstableBehindLimit = beyond;
}

// A record of the local store's default reader.
SConnectInfo localRecord() {
  SConnectInfo info = recordFor(0);
  info.host[0] = '\0';
  info.targetServerId = 0;
  return info;
}

}  // namespace

TEST(LocalPlaybackMime, CodecsAndAudioCodes) {
  const struct {
    uint32_t code;
    const char* mime;
  } kAudio[] = {{0x1001, "audio/x-pcm-8k"},
                {0x100B, "audio/x-g726-40-l"},
                {0x100C, "audio/x-unknown-audio"},
                {0x100D, "audio/x-pcm-8k-16-1ch"},
                {0x1013, "audio/x-g726-40-rs2"},
                {0x1F01, "audio/x-pcm-8k-rev"},
                {0x2007, "audio/x-aac-44100-2ch"},
                {0x200D, "audio/x-aac-1k"},
                {0x200F, "audio/x-aac-48k-2ch"},
                {0x2010, "audio/x-aac-24k-1ch"},
                {0x201B, "audio/x-aac-96k-1ch"},
                {0x201C, "audio/x-unknown-audio"},
                {0x3003, "audio/x-adpcm-hunt"},
                {0x3005, "audio/x-pcm-8k-08-1ch"},
                {0x3101, "audio/x-adpcm-8k-8bit-sub"},
                {0x4000, "audio/x-g711-mulaw"},
                {0x4003, "audio/x-g711-alaw"},
                {0x4007, "audio/x-g711-alaw-loud"},
                {0x5003, "audio/x-gamr-6700"},
                {0x5007, "audio/x-gamr-12200"},
                {0xA010, "audio/x-pcm-12k-08-1ch"},
                {0xA01A, "audio/x-pcm-11025-16-1ch"},
                {0x1234, "audio/x-unknown-audio"},
                {0x7A5003, "audio/x-gamr-6700"}};  // only the low 16 bits count
  for (const auto& c : kAudio) EXPECT_EQ(Streaming::LocalAudioMime(c.code), c.mime) << std::hex << c.code;
  EXPECT_EQ(Streaming::LocalVideoMime(FourCC("H264")), "video/x-h264");
  EXPECT_EQ(Streaming::LocalVideoMime(FourCC("462H")), "video/x-h264");  // the other byte order
  EXPECT_EQ(Streaming::LocalVideoMime(FourCC("ROM4")), "video/x-mpeg4");
  EXPECT_EQ(Streaming::LocalVideoMime(FourCC("GPXM")), "video/x-mxpeg");
  EXPECT_EQ(Streaming::LocalVideoMime(FourCC("ROMJ")), "image/jpeg");
  EXPECT_EQ(Streaming::LocalVideoMime(FourCC("H265")), "");
}

// Entries are read one per step across blocks, each padded to 16 bytes; the
// end of the recording comes once as a call without data.
TEST(LocalPlaybackHandle, ReadsEntriesAcrossBlocksUntilTheEnd) {
  MemoryReader reader;
  LocalEntry video{std::string(17, 'v'), 1000, true};
  video.fisheye1 = 255;
  video.fisheye2 = 9;
  LocalEntry gamr{"amr!!", 1100, false, true, 0x5003};
  LocalEntry odd{"x", 1200, false, true, 0x1234};
  LocalEntry second{std::string(32, 'w'), 1300, false};
  second.fisheye1 = 4;
  reader.blocks = {{LocalBlock({video, gamr, odd}), FourCC("462H")}, {LocalBlock({second}), FourCC("H264")}};
  Calls calls;
  auto handle = Handle(reader, calls);
  ASSERT_TRUE(handle->IsOpen());
  EXPECT_EQ(reader.lastRequest.key, 3u);
  EXPECT_EQ(reader.lastRequest.deviceHigh, 1u);
  EXPECT_EQ(reader.lastRequest.deviceLow, 2u);

  handle->ReadFrame(false);
  // 32 for the header, 17 bytes of payload padded to 32.
  EXPECT_EQ(handle->Position(), 64u);
  for (int i = 0; i < 4; ++i) handle->ReadFrame(false);
  handle->ReadFrame(false);  // after the end nothing more comes but the end again
  ASSERT_EQ(calls.got.size(), 6u);
  EXPECT_EQ(calls.got[0].data, video.payload);
  EXPECT_EQ(calls.got[0].mime, "video/x-h264");
  EXPECT_TRUE(calls.got[0].key);
  EXPECT_EQ(calls.got[0].time, 1000);
  EXPECT_EQ(calls.got[0].fisheye1, -1);
  EXPECT_EQ(calls.got[0].fisheye2, 9);
  EXPECT_EQ(calls.got[1].mime, "audio/x-gamr-6700");
  EXPECT_EQ(calls.got[1].data, "amr!!");
  EXPECT_FALSE(calls.got[1].key);
  EXPECT_EQ(calls.got[1].fisheye1, -1);
  EXPECT_EQ(calls.got[2].mime, "audio/x-unknown-audio");
  EXPECT_EQ(calls.got[3].data, second.payload);
  EXPECT_EQ(calls.got[3].fisheye1, 4);
  EXPECT_TRUE(calls.got[4].end);
  EXPECT_TRUE(calls.got[5].end);
  handle.reset();
  EXPECT_EQ(reader.closes, 1);
}

// What a broken recording or reader does to one step.
TEST(LocalPlaybackHandle, BrokenBlocksAndReaders) {
  struct Case {
    const char* name;
    std::vector<MemoryReader::Stored> blocks;
    int steps;
    std::vector<std::string> want;  // payloads, "<end>" for the end
  };
  const std::string ok = LocalBlock({{"first", 10, true}});
  LocalEntry huge{"h", 20, true};
  huge.lengthField = 0x400001;
  LocalEntry beyond{"short", 30, true};
  beyond.lengthField = 4096;
  const Case kCases[] = {
      {"PayloadOverTheLimitEndsTheRecording",
       {{LocalBlock({huge}), FourCC("H264")}, {ok, FourCC("H264")}},
       2,
       {"<end>", "<end>"}},
      {"SizingFailureEndsTheStepQuietly", {{ok, FourCC("H264"), true}, {ok, FourCC("H264")}}, 2, {"first"}},
      {"ReadFailureEndsTheStepQuietly", {{ok, FourCC("H264"), false, true}, {ok, FourCC("H264")}}, 2, {"first"}},
      {"PayloadPastTheBlockIsLeftOut", {{LocalBlock({beyond}), FourCC("H264")}, {ok, FourCC("H264")}}, 2, {"first"}},
      {"LengthClaimedPastTheBufferIsCut",
       {{ok, FourCC("H264"), false, false, 1 << 20}},
       3,
       {"first", "<end>", "<end>"}},
      {"HeaderCutByTheBlockEndIsLeftOut", {{ok + std::string(20, '\0'), FourCC("H264")}}, 3, {"first", "<end>"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MemoryReader reader;
    reader.blocks = c.blocks;
    Calls calls;
    auto handle = Handle(reader, calls);
    for (int i = 0; i < c.steps; ++i) handle->ReadFrame(false);
    std::vector<std::string> got;
    for (const Got& g : calls.got) got.push_back(g.end ? "<end>" : g.data);
    EXPECT_EQ(got, c.want);
  }
}

// Driven by a session: every frame is followed by the session's done, the
// end is its status 4; skipping passes over the rest of the block; a seek
// reopens the recording and starts at the first key frame at or after it.
TEST(LocalPlaybackHandle, SessionDrivenStepsSkipsAndSeeks) {
  MemoryReader reader;
  reader.blocks = {{LocalBlock({{"a", 10, true}, {"b", 20}, {"c", 30}}), FourCC("H264")},
                   {LocalBlock({{"d", 40, true}, {"e", 50}}), FourCC("H264")}};
  Calls calls;
  Owner owner;
  auto handle = Handle(reader, calls, &owner);
  handle->ReadFrame(false);  // a
  handle->ReadFrame(true);   // skips b and c: d
  handle->ReadFrame(false);  // e
  handle->ReadFrame(false);  // end
  EXPECT_EQ(owner.done, 3);
  EXPECT_EQ(owner.statuses, std::vector<int>{Streaming::kPlaybackEndOfData});
  ASSERT_EQ(calls.got.size(), 3u);  // the end reaches the session, not the data callback
  EXPECT_EQ(calls.got[1].data, "d");

  calls.got.clear();
  handle->SeekTo(15);  // b and c are no key frames: d
  handle->ReadFrame(false);
  ASSERT_EQ(calls.got.size(), 2u);
  EXPECT_EQ(calls.got[0].data, "d");
  EXPECT_EQ(calls.got[1].data, "e");
  EXPECT_EQ(reader.opens, 2);
  EXPECT_EQ(reader.closes, 1);
  handle->SeekTo(41);  // no key frame from there on
  EXPECT_EQ(owner.statuses.size(), 2u);
  EXPECT_EQ(calls.got.size(), 2u);
}

// A local-mode player with a reader in its store shows the recording
// picture by picture as ffmpeg decodes it, audio left out as not enabled,
// and meets the end of the data after the last picture.
TEST(LocalPlaybackSession, PlaysARecordingOfTheLocalStore) {
  localPlayback(20);
  MemoryReader reader;
  storeRecording(&reader);
  Delivered d;
  {
    Streaming::PlaybackPlayer player(true);
    ASSERT_NE(player.LocalStore(), nullptr);
    player.LocalStore()->AddReader(player.LocalStore()->DefaultKey(), &reader, "memory");
    const SConnectInfo info = localRecord();
    IPBPlayer::Session* session = nullptr;
    ASSERT_TRUE(
        player.AddSession(&session, &info, &Delivered::Video, &d, &Delivered::Audio, &d, &Delivered::Status, &d));
    auto* local = dynamic_cast<Streaming::LocalPBSession*>(static_cast<Streaming::BaseSession*>(session));
    ASSERT_NE(local, nullptr);
    EXPECT_TRUE(local->HasReader());
    player.PauseAt(frameTime(0) - 1);
    player.Play();
    ASSERT_TRUE(d.waitFor([&] { return !d.frames().empty() && frameIndex(d.frames().back().time) == kFrames - 1; }))
        << d.frameCount() << " pictures shown";
    ASSERT_TRUE(d.waitFor([&] { return d.hasStatus(Streaming::kPlaybackEndOfData); }));
    player.Stop();
    EXPECT_TRUE(player.RemoveSession(&session));
  }
  const auto shown = d.framesCopy();
  std::vector<int> got;
  for (const auto& f : shown) {
    got.push_back(frameIndex(f.time));
    ASSERT_EQ(f.width, kW);
    ASSERT_EQ(f.height, kH);
    EXPECT_TRUE(f.bytes == referenceFrame(frameIndex(f.time))) << "picture of frame " << frameIndex(f.time);
  }
  std::vector<int> want(kFrames);
  for (int i = 0; i < kFrames; ++i) want[i] = i;
  EXPECT_EQ(got, want);
  EXPECT_TRUE(d.audioCopy().empty());
  EXPECT_EQ(reader.opens, reader.closes);
  Streaming::playbackSettings() = Streaming::PlaybackSettings();
}

// The end of the recording, met while the session read ahead, belongs to
// where play was: after a jump back while playing, the session shows the new
// position picture by picture as the clock reaches each, instead of seeking
// to the clock as soon as the jump's first part came (a seek that passes over
// the pictures up to the next key frame).
TEST(LocalPlaybackSession, JumpAfterTheEndOfTheRecordingWasMetShowsEveryPicture) {
  constexpr int kJumpTo = kGop;
  localPlayback(10);
  const int64_t step = kInterval / Streaming::playbackSettings().clockUnitsPerMicro;
  auto clock = std::make_unique<SysUtils::ManualClock>();
  MemoryReader reader;
  storeRecording(&reader);
  Delivered d;
  std::vector<int> got;
  {
    Streaming::PlaybackPlayer player(true);
    player.LocalStore()->AddReader(player.LocalStore()->DefaultKey(), &reader, "memory");
    const SConnectInfo info = localRecord();
    IPBPlayer::Session* session = nullptr;
    ASSERT_TRUE(player.AddSession(&session, &info, &Delivered::Video, &d, nullptr, nullptr, &Delivered::Status, &d));
    player.PauseAt(frameTime(0) - 1);
    ASSERT_TRUE(d.waitFor([&] { return !d.frames().empty(); }));
    player.Play();
    for (int i = 0; i < 5000 && player.GetState() != Streaming::PLAYER_PLAYING; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The clock is stepped a frame interval at a time, each step once the
    // frames it made due were shown.
    auto shownUpTo = [&](int due) {
      return d.waitFor([&] { return !d.frames().empty() && frameIndex(d.frames().back().time) >= due; },
                       std::chrono::seconds(5));
    };
    auto stepShown = [&] {
      shownUpTo(frameIndex(player.GetTime()));
      clock->advance(step);
    };
    // Until the session, reading ahead, met the end of the recording.
    for (int i = 0; i < kFrames && !d.hasStatusCopy(Streaming::kPlaybackEndOfData); ++i) stepShown();
    ASSERT_TRUE(d.hasStatusCopy(Streaming::kPlaybackEndOfData));
    ASSERT_GT(player.GetTime(), frameTime(kJumpTo));
    ASSERT_LT(player.GetTime(), frameTime(kFrames - 1));
    // The clock stands: nothing more falls due before the jump.
    ASSERT_TRUE(shownUpTo(frameIndex(player.GetTime())));
    d.clear();
    player.SetJumpInterval(player.GetTime() - frameTime(kJumpTo));
    player.JumpBackward();
    ASSERT_TRUE(shownUpTo(kJumpTo));
    clock->advance(step * (kGop - 1));
    shownUpTo(kJumpTo + kGop - 1);
    player.Stop();
    EXPECT_TRUE(player.RemoveSession(&session));
    for (const auto& f : d.framesCopy()) got.push_back(frameIndex(f.time));
  }
  std::vector<int> want;
  for (int i = kJumpTo; i < kJumpTo + kGop; ++i) want.push_back(i);
  got.resize(std::min(got.size(), want.size()));
  EXPECT_EQ(got, want);
  Streaming::playbackSettings() = Streaming::PlaybackSettings();
}
