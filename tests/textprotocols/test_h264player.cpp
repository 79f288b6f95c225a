#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "engine/media/MediaSettings.h"
#include "engine/textprotocols/player/H264Player.h"
#include "engine/textprotocols/ropp/ROPPClient.h"
#include "engine/textprotocols/transport/RpResult.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"
#include "peers/FakeRecorder.h"
#include "support/ProbeMedia.h"
#include "support/RoppMedia.h"
#include "support/TestMedia.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Peers::FakeRecorder;

const uint32_t kFrameMs = 100;
const int kRecordedFrames = 60;  // six seconds of recording
const int kWaitMs = 20000;

struct Picture {
  uint32_t channel;
  int64_t offset;  // ms from 08:00:00
  int index;       // the reference picture it equals, -1 for none
};

struct Observer {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Picture> pictures;
  std::vector<std::pair<uint32_t, int32_t>> statuses;
  int audioPackets = 0;
  const std::vector<std::vector<uint8_t>>* reference = nullptr;

  bool waitFor(const std::function<bool()>& done, int timeoutMs = kWaitMs) {
    std::unique_lock<std::mutex> locker(lock);
    return changed.wait_for(locker, std::chrono::milliseconds(timeoutMs), done);
  }
  bool hasStatus(uint32_t channel, int32_t code) {
    for (const auto& s : statuses)
      if (s.first == channel && s.second == code) return true;
    return false;
  }
  // Pictures of one channel from `from` on.
  std::vector<Picture> of(uint32_t channel, size_t from = 0) {
    std::lock_guard<std::mutex> locker(lock);
    std::vector<Picture> out;
    for (size_t i = from; i < pictures.size(); ++i)
      if (pictures[i].channel == channel) out.push_back(pictures[i]);
    return out;
  }
  size_t count() {
    std::lock_guard<std::mutex> locker(lock);
    return pictures.size();
  }
  bool waitPicture(uint32_t channel, int64_t offset, size_t from = 0) {
    return waitFor([&] {
      for (size_t i = from; i < pictures.size(); ++i)
        if (pictures[i].channel == channel && pictures[i].offset == offset) return true;
      return false;
    });
  }
};

struct ChannelUser {
  Observer* observer;
  uint32_t channel;
};

int64_t OffsetOf(const ST_Rp_DataTime& t) {
  return ((static_cast<int64_t>(t.hour) - 8) * 3600 + t.minute * 60 + t.second) * 1000 + t.millisecond;
}

void OnVideo(ST_Rp_DataTime time, uint8_t* picture, int32_t length, int32_t width, int32_t height, void* user) {
  ChannelUser* u = static_cast<ChannelUser*>(user);
  Picture p{u->channel, OffsetOf(time), -1};
  if (width == RoppMedia::kWidth && height == RoppMedia::kHeight &&
      static_cast<size_t>(length) == RoppMedia::kPictureBytes) {
    const auto& reference = *u->observer->reference;
    // The expected picture first, then any other, so a wrong frame is named.
    const int64_t expected = p.offset / kFrameMs;
    if (expected >= 0 && expected < static_cast<int64_t>(reference.size()) &&
        memcmp(reference[expected].data(), picture, RoppMedia::kPictureBytes) == 0) {
      p.index = static_cast<int>(expected);
    } else {
      for (size_t i = 0; i < reference.size(); ++i)
        if (memcmp(reference[i].data(), picture, RoppMedia::kPictureBytes) == 0) p.index = static_cast<int>(i);
    }
  }
  std::lock_guard<std::mutex> locker(u->observer->lock);
  u->observer->pictures.push_back(p);
  u->observer->changed.notify_all();
}

void OnAudio(ST_Rp_DataTime, uint8_t*, int32_t, int32_t, int32_t, int32_t, void* user) {
  ChannelUser* u = static_cast<ChannelUser*>(user);
  std::lock_guard<std::mutex> locker(u->observer->lock);
  ++u->observer->audioPackets;
  u->observer->changed.notify_all();
}

void OnStatus(int32_t code, void* user) {
  ChannelUser* u = static_cast<ChannelUser*>(user);
  std::lock_guard<std::mutex> locker(u->observer->lock);
  u->observer->statuses.emplace_back(u->channel, code);
  u->observer->changed.notify_all();
}

ST_Rp_DataTime At(int hour, int minute, int second, int millisecond = 0) {
  ST_Rp_DataTime t;
  t.year = 2026;
  t.month = 3;
  t.day = 10;
  t.hour = static_cast<uint16_t>(hour);
  t.minute = static_cast<uint16_t>(minute);
  t.second = static_cast<uint16_t>(second);
  t.millisecond = static_cast<uint16_t>(millisecond);
  return t;
}

const std::vector<std::vector<uint8_t>>& Units() {
  static const auto units = RoppMedia::AccessUnits(kRecordedFrames);
  return units;
}

const std::vector<std::vector<uint8_t>>& Reference() {
  static const auto pictures = RoppMedia::ReferencePictures(kRecordedFrames);
  return pictures;
}

// A logged-in client owning a player that paces by a hand-stepped clock.
struct Rig {
  FakeRecorder fake;
  Observer observer;
  std::map<uint32_t, std::unique_ptr<ChannelUser>> users;
  std::atomic<uint32_t> clock{1000};
  std::unique_ptr<CROPPClient> client;
  CH264Player* player = nullptr;
  TextProtocols::Settings saved = TextProtocols::settings();
  rodex::Settings savedMedia = rodex::settings();

  Rig() {
    TextProtocols::settings().playerSlowCycleSleepMs = 3;
    // Reading runs ahead of decoding; on a loaded machine the decoder's
    // queue must not overflow, which would drop pictures up to the next
    // key picture and leave the picture a step waits for unshown.
    rodex::settings().threadFilterQueueLimit = 100000;
  }
  ~Rig() {
    client.reset();  // stops and deletes the player
    TextProtocols::settings() = saved;
    rodex::settings() = savedMedia;
  }

  bool start() {
    observer.reference = &Reference();
    if (!fake.start()) return false;
    RoServerInfoW info;
    info.SetHost(L"127.0.0.1");
    info.SetPort(fake.port());
    info.SetUserName(L"admin");
    info.SetPassword(L"secret");
    client.reset(new CROPPClient(info));
    if (client->Login() != kRpOk) return false;
    player = new CH264Player(client->GetServerInfo());
    client->SetPlayer(player);
    player->SetClient(client.get());
    player->SetConnected(1);
    player->SetClock([this] { return clock.load(); });
    return player->Start();
  }

  void add(uint32_t channel) {
    users[channel].reset(new ChannelUser{&observer, channel});
    PlayerChannelRequest* request = new PlayerChannelRequest;
    request->channel = channel;
    const uint64_t recordIndex = 0;
    player->AddChannel(request, &recordIndex);
    ChannelUser* u = users[channel].get();
    player->SetChannelCallbacks(channel, OnVideo, u, OnAudio, u, OnStatus, u);
  }

  void open(int seconds = kRecordedFrames * kFrameMs / 1000) {
    PlayerOpenRequest request;
    request.start = At(8, 0, 0);
    request.end = At(8, 0, seconds);
    player->ResetChannel(-1);
    player->OpenFileInfo(&request);
  }

  void step(uint32_t ms) { clock += ms; }

  std::string describe() {
    int state = -1;
    player->GetState(&state);
    std::string text = "state " + std::to_string(state) + ", position " + std::to_string(player->GetPosition()) +
                       ", drop mode " + std::to_string(player->GetDropMode()) + ", pictures:";
    std::lock_guard<std::mutex> locker(observer.lock);
    for (const Picture& p : observer.pictures)
      text += " " + std::to_string(p.channel) + "@" + std::to_string(p.offset) + "#" + std::to_string(p.index);
    text += ", statuses:";
    for (const auto& s : observer.statuses) text += " " + std::to_string(s.first) + ":" + std::to_string(s.second);
    return text;
  }

  bool waitState(int wanted) {
    return waitUntil([&] {
      int state = -1;
      player->GetState(&state);
      return state == wanted;
    });
  }
  bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::unique_lock<std::mutex> locker(observer.lock);
      observer.changed.wait_for(locker, std::chrono::milliseconds(2));
    }
    return true;
  }
};

FakeRecorder::RoppRecording Recording(int frames = kRecordedFrames) {
  std::vector<std::vector<uint8_t>> units(Units().begin(), Units().begin() + frames);
  return RoppMedia::Recording(units, RoppMedia::Mulaw(6), kFrameMs);
}

// Every picture equals ffmpeg's decode of the frame its time names.
void ExpectRightPictures(const std::vector<Picture>& pictures) {
  for (const Picture& p : pictures)
    EXPECT_EQ(p.index, p.offset / static_cast<int64_t>(kFrameMs)) << "picture at " << p.offset << " ms";
}

}  // namespace

TEST(H264Player, OpensPausedOnTheFirstPicture) {
  Rig rig;
  ASSERT_EQ(Reference().size(), static_cast<size_t>(kRecordedFrames));
  rig.fake.setRecording(1, Recording());
  ASSERT_TRUE(rig.start());
  EXPECT_EQ(rig.client->GetPlayer(), rig.player);
  EXPECT_TRUE(rig.player->IsConnected());
  ST_Rp_DataTime before;
  rig.player->GetTime(&before);  // the cleared start is the zero time
  EXPECT_EQ(before.year, 1601);
  EXPECT_EQ(before.hour, 0);

  // An open without a registered channel opens nothing.
  rig.open();
  rig.add(1);
  rig.open();
  ASSERT_TRUE(rig.observer.waitFor([&] { return rig.observer.hasStatus(1, kPlayerOpened); }));
  ASSERT_TRUE(rig.observer.waitPicture(1, 0)) << rig.describe();
  int state = -1;
  rig.player->GetState(&state);
  EXPECT_EQ(state, kPlayerPaused);
  EXPECT_EQ(rig.player->GetDuration(), 6000u);
  ST_Rp_DataTime now;
  rig.player->GetTime(&now);
  EXPECT_EQ(now.hour, 8);
  EXPECT_EQ(now.second, 0);
  ExpectRightPictures(rig.observer.of(1));
  ST_Rp_Frame frame;
  EXPECT_EQ(rig.player->GetCurrentFrame(1, &frame), 0);
  ASSERT_EQ(static_cast<size_t>(frame.length), RoppMedia::kPictureBytes);
  EXPECT_EQ(memcmp(frame.data, Reference()[0].data(), RoppMedia::kPictureBytes), 0);
  delete[] frame.data;
  EXPECT_EQ(rig.player->GetCurrentFrame(2, &frame), 6);
  EXPECT_EQ(rig.player->GetCurrentFrame(96, &frame), 1);

  const auto setups = rig.fake.requests();
  size_t count = 0;
  for (const auto& r : setups)
    if (r.command == "SETUPFILEINFO") {
      ++count;
      EXPECT_EQ(r.value("Camera-Index"), "1");
      EXPECT_EQ(r.value("Start-Date-Time"), "2026/3/10;8:0:0");
      EXPECT_EQ(r.value("End-Date-Time"), "2026/3/10;8:0:6");
    }
  EXPECT_EQ(count, 1u);
}

// Forward play at each speed: the clock is stepped so that the position lands
// on picture times; each step must bring the picture of that time, pictures
// come in time order and each is the frame ffmpeg decodes at that index.
TEST(H264Player, PlaysForwardAtEachSpeed) {
  struct Row {
    float speed;
    uint32_t clockStep;  // ms of clock per step
    int64_t positionStep;
  } rows[] = {
      {1.0f / 16, 3200, 200},
      {1.0f, 100, 100},
      {8.0f, 25, 200},
      {64.0f, 25, 1600},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.speed);
    Rig rig;
    rig.fake.setRecording(1, Recording());
    ASSERT_TRUE(rig.start());
    rig.add(1);
    rig.open();
    ASSERT_TRUE(rig.observer.waitPicture(1, 0)) << rig.describe();
    rig.player->Play(-1, true);
    ASSERT_TRUE(rig.waitState(kPlayerPlaying));
    rig.player->SetSpeed(row.speed);
    ASSERT_TRUE(rig.waitUntil([&] { return rig.player->GetSpeed() == row.speed; }));
    for (int64_t target = row.positionStep; target < kRecordedFrames * kFrameMs; target += row.positionStep) {
      rig.step(row.clockStep);
      ASSERT_TRUE(rig.observer.waitPicture(1, target))
          << "no picture at " << target << ", position " << rig.player->GetPosition() << ", last shown "
          << (rig.observer.count() ? rig.observer.of(1).back().offset : -1);
    }
    // The speed change seeks to the position, which shows its picture again.
    const std::vector<Picture> shown = rig.observer.of(1);
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_LE(shown[i - 1].offset, shown[i].offset);
    ExpectRightPictures(shown);
    if (row.speed == 1.0f) {
      // Audio plays at normal speed only.
      EXPECT_TRUE(rig.observer.waitFor([&] { return rig.observer.audioPackets > 0; }));
    }
    // Past the end: the channel ends and the player stops, back at the start.
    rig.step(row.clockStep * 4);
    ASSERT_TRUE(rig.observer.waitFor([&] { return rig.observer.hasStatus(1, kPlayerEndOfFile); }));
    ASSERT_TRUE(rig.waitState(kPlayerStopped));
    EXPECT_EQ(rig.player->GetPosition(), 0u);
  }
}

TEST(H264Player, PausesStepsSeeksAndPlaysBackward) {
  Rig rig;
  rig.fake.setRecording(1, Recording());
  ASSERT_TRUE(rig.start());
  rig.add(1);
  rig.open();
  ASSERT_TRUE(rig.observer.waitPicture(1, 0)) << rig.describe();
  rig.player->Play(-1, true);
  ASSERT_TRUE(rig.waitState(kPlayerPlaying));
  rig.step(1000);
  ASSERT_TRUE(rig.observer.waitPicture(1, 1000)) << rig.describe();

  rig.player->Pause(-1);
  ASSERT_TRUE(rig.waitState(kPlayerPaused));
  rig.step(500);  // the clock runs on, the position does not
  // Frame steps of 33 ms: the fourth passes the next picture.
  for (uint32_t n = 1; n <= 4; ++n) {
    rig.player->NextFrame();
    ASSERT_TRUE(rig.waitUntil([&] { return rig.player->GetPosition() == 1000 + 33 * n; }));
  }
  ASSERT_TRUE(rig.observer.waitPicture(1, 1100)) << rig.describe();

  // One step back shows the newest picture before the new position.
  size_t mark = rig.observer.count();
  rig.player->PreviousFrame();
  ASSERT_TRUE(rig.observer.waitPicture(1, 1000, mark)) << rig.describe();
  EXPECT_EQ(rig.player->GetPosition(), 1099u);

  mark = rig.observer.count();
  rig.player->Seek(At(8, 0, 3, 500));
  ASSERT_TRUE(rig.observer.waitPicture(1, 3500, mark)) << rig.describe();
  EXPECT_EQ(rig.player->GetPosition(), 3500u);

  // A time before the record's start goes to the start; the player stays paused.
  mark = rig.observer.count();
  rig.player->Seek(At(7, 59, 58));
  ASSERT_TRUE(rig.observer.waitPicture(1, 0, mark)) << rig.describe();
  int state = -1;
  rig.player->GetState(&state);
  EXPECT_EQ(state, kPlayerPaused);

  mark = rig.observer.count();
  rig.player->Seek(At(8, 0, 3, 500));
  ASSERT_TRUE(rig.observer.waitPicture(1, 3500, mark)) << rig.describe();

  // Backward play shows the key pictures before the falling position.
  mark = rig.observer.count();
  rig.player->ReversePlay();
  ASSERT_TRUE(rig.observer.waitPicture(1, 3000, mark)) << rig.describe();
  rig.step(1000);
  ASSERT_TRUE(rig.observer.waitPicture(1, 2000, mark)) << rig.describe();
  rig.step(2000);
  ASSERT_TRUE(rig.observer.waitPicture(1, 0, mark)) << rig.describe();
  rig.step(1000);
  ASSERT_TRUE(rig.waitUntil([&] { return rig.player->GetPosition() == 0; }));
  const std::vector<Picture> backward = rig.observer.of(1, mark);
  for (size_t i = 1; i < backward.size(); ++i) EXPECT_GE(backward[i - 1].offset, backward[i].offset);
  for (const Picture& p : backward) EXPECT_EQ(p.offset % (kFrameMs * RoppMedia::kGop), 0);
  ExpectRightPictures(backward);
  EXPECT_EQ(rig.player->GetPosition(), 0u);  // stops at the start

  // Forward again from there.
  rig.player->Play(-1, true);
  ASSERT_TRUE(rig.waitUntil([&] { return !rig.player->IsReverse(); }));
  mark = rig.observer.count();
  rig.step(1000);
  ASSERT_TRUE(rig.observer.waitPicture(1, 1000, mark)) << rig.describe();
  ExpectRightPictures(rig.observer.of(1));
}

// A seek while playing backward goes on backward from its own time: the key
// picture below it next, each once, whatever was read for the old time.
TEST(H264Player, ASeekWhilePlayingBackwardGoesOnFromItsTime) {
  const struct {
    const char* name;
    int second;
    int millisecond;
    uint32_t step;  // ms the clock then runs
    std::vector<int64_t> shown;
  } rows[] = {
      {"later", 5, 500, 600, {5000, 4000}},
      {"earlier", 1, 500, 600, {1000, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    rig.fake.setRecording(1, Recording());
    ASSERT_TRUE(rig.start());
    rig.add(1);
    rig.open();
    ASSERT_TRUE(rig.observer.waitPicture(1, 0)) << rig.describe();
    rig.player->Seek(At(8, 0, 2, 500));
    ASSERT_TRUE(rig.observer.waitPicture(1, 2500, 1)) << rig.describe();
    size_t mark = rig.observer.count();
    rig.player->ReversePlay();
    ASSERT_TRUE(rig.observer.waitPicture(1, 2000, mark)) << rig.describe();
    rig.step(100);
    ASSERT_TRUE(rig.waitUntil([&] { return rig.player->GetPosition() < 2500; })) << rig.describe();

    mark = rig.observer.count();
    rig.player->Seek(At(8, 0, row.second, row.millisecond));
    ASSERT_TRUE(rig.observer.waitPicture(1, row.shown[0], mark)) << rig.describe();
    rig.step(row.step);
    ASSERT_TRUE(rig.observer.waitPicture(1, row.shown[1], mark)) << rig.describe();
    std::vector<int64_t> shown;
    for (const Picture& p : rig.observer.of(1, mark)) shown.push_back(p.offset);
    EXPECT_EQ(shown, row.shown);
    ExpectRightPictures(rig.observer.of(1, mark));
  }
}

TEST(H264Player, TwoChannelsPlayOnOneClock) {
  Rig rig;
  rig.fake.setRecording(1, Recording());
  rig.fake.setRecording(2, Recording(30));  // ends halfway
  ASSERT_TRUE(rig.start());
  rig.add(1);
  rig.add(2);
  rig.open();
  ASSERT_TRUE(rig.observer.waitPicture(1, 0)) << rig.describe();
  ASSERT_TRUE(rig.observer.waitPicture(2, 0)) << rig.describe();
  rig.player->Play(-1, true);
  ASSERT_TRUE(rig.waitState(kPlayerPlaying));
  for (int64_t target = 500; target <= 2500; target += 500) {
    rig.step(500);
    ASSERT_TRUE(rig.observer.waitPicture(1, target)) << rig.describe();
    ASSERT_TRUE(rig.observer.waitPicture(2, target)) << rig.describe();
  }
  rig.step(1500);
  ASSERT_TRUE(rig.observer.waitFor([&] { return rig.observer.hasStatus(2, kPlayerEndOfFile); }));
  ASSERT_TRUE(rig.observer.waitPicture(1, 4000)) << rig.describe();
  int state = -1;
  rig.player->GetState(&state);
  EXPECT_EQ(state, kPlayerPlaying);
  rig.step(2500);
  ASSERT_TRUE(rig.observer.waitFor([&] { return rig.observer.hasStatus(1, kPlayerEndOfFile); }));
  ASSERT_TRUE(rig.waitState(kPlayerStopped));
  ExpectRightPictures(rig.observer.of(1));
  ExpectRightPictures(rig.observer.of(2));
  for (uint32_t channel : {1u, 2u}) {
    const std::vector<Picture> shown = rig.observer.of(channel);
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_LT(shown[i - 1].offset, shown[i].offset);
  }
}

TEST(H264Player, FailuresReachTheChannelsStatus) {
  {
    SCOPED_TRACE("lost connection while playing");
    Rig rig;
    FakeRecorder::RoppRecording recording = Recording();
    recording.failAfterFrames = 15;
    rig.fake.setRecording(1, recording);
    ASSERT_TRUE(rig.start());
    rig.add(1);
    rig.open();
    // Reading runs ahead of decoding, so the connection may be lost
    // before any picture is shown.
    ASSERT_TRUE(rig.observer.waitFor([&] { return rig.observer.hasStatus(1, kPlayerOpened); }));
    rig.player->Play(-1, true);
    ASSERT_TRUE(rig.waitUntil([&] {
      int state = -1;
      rig.player->GetState(&state);
      return state == kPlayerPlaying || !rig.player->IsConnected();
    }));
    rig.step(1500);  // the pictures up to there are shown, so reading goes on
    ASSERT_TRUE(rig.observer.waitFor([&] { return rig.observer.hasStatus(1, kPlayerReadFailed); }))
        << rig.fake.framesServed() << " sets served; " << rig.describe();
    EXPECT_TRUE(rig.waitUntil([&] { return !rig.player->IsConnected(); }));
  }
  {
    SCOPED_TRACE("no file for one channel, a refused set-up for another");
    Rig rig;
    FakeRecorder::RoppRecording empty = Recording();
    empty.fileInfos.clear();
    rig.fake.setRecording(1, Recording());
    rig.fake.setRecording(2, empty);
    ASSERT_TRUE(rig.start());
    rig.add(1);
    rig.add(2);
    rig.open();
    ASSERT_TRUE(rig.observer.waitFor([&] { return rig.observer.hasStatus(2, kPlayerOpenFailed); }));
    ASSERT_TRUE(rig.observer.waitPicture(1, 0)) << rig.describe();
    EXPECT_TRUE(rig.player->IsConnected());

    rig.add(3);  // the recorder knows no camera 3: its set-up fails
    rig.open();
    ASSERT_TRUE(rig.observer.waitFor([&] { return rig.observer.hasStatus(3, kPlayerOpenFailed); }));
    EXPECT_TRUE(rig.waitUntil([&] { return !rig.player->IsConnected(); }));
  }
}

TEST(H264Player, SpeedsOutsideTheRangeAreIgnored) {
  Rig rig;
  ASSERT_TRUE(rig.start());
  const uint32_t slow = TextProtocols::settings().playerSlowCycleSleepMs;
  rig.player->SetSpeed(0.05f);
  rig.player->SetSpeed(65.0f);
  rig.player->SetSpeed(1.0f);  // the current speed
  rig.player->SetSpeed(0.0625f);
  ASSERT_TRUE(rig.waitUntil([&] { return rig.player->GetSpeed() == 0.0625f; }));
  EXPECT_EQ(rig.player->GetCycleSleepMs(), slow);
  EXPECT_EQ(rig.player->GetDropMode(), 0);
  rig.player->SetSpeed(64.0f);
  ASSERT_TRUE(rig.waitUntil([&] { return rig.player->GetSpeed() == 64.0f; }));
  EXPECT_EQ(rig.player->GetCycleSleepMs(), TextProtocols::settings().playerCycleSleepMs);
  EXPECT_EQ(rig.player->GetDropMode(), 1);
  rig.player->Play(-1, true);
  ASSERT_TRUE(rig.waitUntil([&] { return rig.player->GetSpeed() == 1.0f; }));
  ASSERT_TRUE(rig.waitUntil([&] { return rig.player->GetDropMode() == 0; }));
}

namespace {

// What an export reports, in order.
struct ExportReport {
  int32_t code;
  int32_t percent;
  int32_t extra;
};

struct ExportObserver {
  std::mutex lock;
  std::condition_variable changed;
  std::map<uint64_t, std::vector<ExportReport>> reports;  // by the request's id word
  CH264Player* cancelOnProgress = nullptr;                // cancels at the first progress report

  static void OnProgress(uint64_t id, int32_t code, int32_t percent, int32_t extra, void* user) {
    ExportObserver* self = static_cast<ExportObserver*>(user);
    if (code == kExportProgress && self->cancelOnProgress) self->cancelOnProgress->CancelExport();
    std::lock_guard<std::mutex> locker(self->lock);
    self->reports[id].push_back(ExportReport{code, percent, extra});
    self->changed.notify_all();
  }
  // Waits for the export's last report (finished, refused or failed).
  std::vector<ExportReport> finished(uint64_t id) {
    std::unique_lock<std::mutex> locker(lock);
    changed.wait_for(locker, std::chrono::milliseconds(kWaitMs), [&] {
      for (const ExportReport& r : reports[id])
        if (r.code == kExportDone || r.code == kExportNotOpened || r.code == kExportEmptyRange ||
            r.code == kExportFailed)
          return true;
      return false;
    });
    return reports[id];
  }
  std::vector<ExportReport> of(uint64_t id) {
    std::lock_guard<std::mutex> locker(lock);
    return reports[id];
  }
};

std::vector<int32_t> Codes(const std::vector<ExportReport>& reports, bool withProgress = false) {
  std::vector<int32_t> codes;
  for (const ExportReport& r : reports)
    if (withProgress || r.code != kExportProgress || r.percent == 100) codes.push_back(r.code);
  return codes;
}

struct ExportDir {
  std::string path;
  ExportDir() {
    char pattern[] = "/tmp/sentrova_export_XXXXXX";
    path = mkdtemp(pattern) ? pattern : "";
  }
  ~ExportDir() { TestMedia::run("rm -rf " + TestMedia::shellQuote(path)); }
};

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

RmtExportRequest* Export(ExportObserver& observer, uint64_t id, const ST_Rp_DataTime& start, const ST_Rp_DataTime& end,
                         const std::string& path, bool withAudio = true, uint32_t mode = 4) {
  RmtExportRequest* request = new RmtExportRequest;
  request->id = id;
  request->start = start;
  request->end = end;
  request->withoutAudio = withAudio ? 0 : 1;
  request->path = path;
  request->mode = mode;
  request->progress = &ExportObserver::OnProgress;
  request->progressUser = &observer;
  return request;
}

// A rig with one channel opened on `recording`, paused on its first picture.
bool OpenOne(Rig& rig, const FakeRecorder::RoppRecording& recording, uint32_t channel = 1) {
  rig.fake.setRecording(channel, recording);
  if (!rig.start()) return false;
  rig.add(channel);
  rig.open();
  return rig.observer.waitFor([&] { return rig.observer.hasStatus(channel, kPlayerOpened); }) &&
         rig.observer.waitPicture(channel, 0);
}

// ffmpeg's decode of every picture of an exported file.
std::vector<std::vector<uint8_t>> DecodedPictures(const std::string& file, const std::string& dir) {
  const std::string yuv = dir + "/decoded.yuv";
  TestMedia::run(std::string(SENTROVA_FFMPEG_TOOL) + " -v error -y -i " + TestMedia::shellQuote(file) +
                 " -map 0:v -vsync passthrough -f rawvideo -pix_fmt yuv420p " + TestMedia::shellQuote(yuv));
  const std::vector<uint8_t> all = TestMedia::readFile(yuv);
  std::vector<std::vector<uint8_t>> pictures;
  for (size_t at = 0; at + RoppMedia::kPictureBytes <= all.size(); at += RoppMedia::kPictureBytes)
    pictures.emplace_back(all.begin() + static_cast<long>(at),
                          all.begin() + static_cast<long>(at + RoppMedia::kPictureBytes));
  return pictures;
}

}  // namespace

// One to four seconds of the recording: the file holds the recorded pictures
// from the key picture at the start up to the end, and the audio as AAC;
// the recorder's log gets a start and an end line; playback stays paused.
TEST(RemoteFileExport, WritesTheRangeAsAnMp4FileThatFfprobeReads) {
  Rig rig;
  ASSERT_TRUE(OpenOne(rig, Recording()));
  ExportDir dir;
  ExportObserver observer;
  const std::string file = dir.path + "/clip.mp4";
  rig.player->PostExport(Export(observer, 1, At(8, 0, 1), At(8, 0, 4), file));
  const std::vector<ExportReport> reports = observer.finished(1);
  ASSERT_FALSE(reports.empty());
  const std::vector<int32_t> expected = {kExportProgress, kExportDone};
  EXPECT_EQ(Codes(reports), expected);
  EXPECT_EQ(reports.back().percent, 100);
  EXPECT_EQ(reports.back().extra, 0);
  int32_t last = -1;
  for (const ExportReport& r : reports) {
    if (r.code != kExportProgress) continue;
    EXPECT_GE(r.percent, last);
    EXPECT_EQ(r.extra, -1);
    last = r.percent;
  }

  const auto streams = ProbeMedia::Streams(file);
  ASSERT_EQ(streams.size(), 2u) << file;
  const ProbeMedia::Stream video = ProbeMedia::Of(streams, "video");
  const ProbeMedia::Stream audio = ProbeMedia::Of(streams, "audio");
  EXPECT_EQ(video.codec, "h264");
  EXPECT_EQ(video.width, RoppMedia::kWidth);
  EXPECT_EQ(video.height, RoppMedia::kHeight);
  EXPECT_EQ(video.packets, 30);  // the pictures at 1.0 s ... 3.9 s
  EXPECT_NEAR(video.duration, 2.95, 0.06);
  EXPECT_EQ(audio.codec, "aac");
  EXPECT_EQ(audio.sampleRate, 8000);
  EXPECT_EQ(audio.channels, 1);
  EXPECT_GT(audio.packets, 5);
  const auto pictures = DecodedPictures(file, dir.path);
  ASSERT_EQ(pictures.size(), 30u);
  for (size_t i = 0; i < pictures.size(); ++i) EXPECT_EQ(pictures[i], Reference()[10 + i]) << "picture " << i;

  std::vector<Peers::RecorderRequest> logs;
  for (const auto& r : rig.fake.requests())
    if (r.command == "ADDSYSTEMLOG") logs.push_back(r);
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].value("LogType"), "2");
  EXPECT_EQ(logs[1].value("LogType"), "0");
  EXPECT_EQ(logs[0].value("LogInfo0000").rfind("0,admin", 0), 0u) << logs[0].value("LogInfo0000");
  EXPECT_NE(logs[0].value("LogInfo0000").find(",2026/03/10 08:00:01,2026/03/10 08:00:04,2,"), std::string::npos)
      << logs[0].value("LogInfo0000");
  EXPECT_EQ(logs[1].value("LogInfo0000").rfind("1,admin", 0), 0u) << logs[1].value("LogInfo0000");
  EXPECT_NE(logs[1].value("LogInfo0000").find(",1,0,0,No"), std::string::npos) << logs[1].value("LogInfo0000");

  int state = -1;
  rig.player->GetState(&state);
  EXPECT_EQ(state, kPlayerPaused);
  // Playback goes on from where it was, with decoded pictures again.
  const size_t mark = rig.observer.count();
  rig.player->Play(-1, true);
  ASSERT_TRUE(rig.waitState(kPlayerPlaying));
  rig.step(500);
  ASSERT_TRUE(rig.observer.waitPicture(1, 500, mark)) << rig.describe();
  ExpectRightPictures(rig.observer.of(1));
}

// Refusals and failures end with one code, and no file is left that was
// not written whole.
TEST(RemoteFileExport, RefusalsAndFailuresEndWithTheirCode) {
  Rig rig;
  ASSERT_TRUE(OpenOne(rig, Recording()));
  ExportDir dir;
  ASSERT_EQ(::symlink("/dev/full", (dir.path + "/full.mp4").c_str()), 0);
  struct Row {
    const char* name;
    uint64_t channel;
    ST_Rp_DataTime start, end;
    std::string path;
    int32_t code;
    int32_t extra;
  };
  const Row rows[] = {
      {"channel not opened", 5, At(8, 0, 1), At(8, 0, 2), dir.path + "/a.mp4", kExportNotOpened, -1},
      {"empty range", 1, At(8, 0, 1), At(8, 0, 1), dir.path + "/b.mp4", kExportEmptyRange, -1},
      {"range backwards", 1, At(8, 0, 3), At(8, 0, 1), dir.path + "/c.mp4", kExportEmptyRange, -1},
      {"path without a dot", 1, At(8, 0, 1), At(8, 0, 2), dir.path + "/clip", kExportFailed, 0},
      {"folder missing", 1, At(8, 0, 1), At(8, 0, 2), dir.path + "/none/d.mp4", kExportFailed, 0},
      {"disk full", 1, At(8, 0, 0), At(8, 0, 6), dir.path + "/full.mp4", kExportFailed, 0},
  };
  ExportObserver observer;
  uint64_t id = 100;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ++id;
    // The id word's low half is the channel; the high half tells the requests apart.
    const uint64_t word = (id << 32) | row.channel;
    rig.player->PostExport(Export(observer, word, row.start, row.end, row.path));
    const std::vector<ExportReport> reports = observer.finished(word);
    ASSERT_FALSE(reports.empty());
    const std::vector<int32_t> codes = Codes(reports);
    ASSERT_EQ(codes.size(), 1u) << codes.size() << " codes, the last " << codes.back();
    EXPECT_EQ(codes[0], row.code);
    EXPECT_EQ(reports.back().extra, row.extra);
    EXPECT_EQ(reports.back().percent, 0);
    // Nothing half-written stays behind (the link to the full disk is
    // removed with the file that failed).
    EXPECT_FALSE(Exists(row.path));
  }
  // A mode without a muxer is only dropped; the next request is answered.
  const uint64_t dropped = (uint64_t{200} << 32) | 1;
  rig.player->PostExport(Export(observer, dropped, At(8, 0, 1), At(8, 0, 2), dir.path + "/e.mp4", true, 2));
  const uint64_t after = (uint64_t{201} << 32) | 5;
  rig.player->PostExport(Export(observer, after, At(8, 0, 1), At(8, 0, 2), dir.path + "/f.mp4"));
  EXPECT_EQ(Codes(observer.finished(after)), std::vector<int32_t>{kExportNotOpened});
  EXPECT_TRUE(observer.of(dropped).empty());
  EXPECT_FALSE(Exists(dir.path + "/e.mp4"));
  // Still paused and connected after all of it.
  int state = -1;
  rig.player->GetState(&state);
  EXPECT_EQ(state, kPlayerPaused);
  EXPECT_TRUE(rig.player->IsConnected());
}

// Recordings that cannot go into the file: privacy masks, and a codec the
// file cannot carry.
TEST(RemoteFileExport, MaskedOrUnsupportedRecordingsAreRefused) {
  FakeRecorder::RoppRecording masked = Recording();
  masked.privacyFlag = 1;
  masked.privacyTexts = {
      "PrivacyMask_DeviceCount: 1\r\nPrivacyMask0000_DeviceID: 1\r\nPrivacyMask0000_ViewSizeX: 176\r\n"
      "PrivacyMask0000_ViewSizeY: 144\r\nPrivacyMask0000_RectSizeInRgn: 1\r\n"
      "PrivacyMask0000_RgnRect0000_Left: 10\r\nPrivacyMask0000_RgnRect0000_Top: 10\r\n"
      "PrivacyMask0000_RgnRect0000_Right: 50\r\nPrivacyMask0000_RgnRect0000_Bottom: 50\r\n"};
  FakeRecorder::RoppRecording foreign = Recording(20);
  foreign.streamHeader = FakeRecorder::buildStreamHeader("VIVO", RoppMedia::kWidth, RoppMedia::kHeight);
  const std::pair<const char*, const FakeRecorder::RoppRecording*> rows[] = {{"privacy masks", &masked},
                                                                             {"codec", &foreign}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.first);
    Rig rig;
    rig.fake.setRecording(1, *row.second);
    ASSERT_TRUE(rig.start());
    rig.add(1);
    rig.open();
    ASSERT_TRUE(rig.observer.waitFor([&] { return rig.observer.hasStatus(1, kPlayerOpened); }));
    ExportDir dir;
    ExportObserver observer;
    rig.player->PostExport(Export(observer, 1, At(8, 0, 0), At(8, 0, 2), dir.path + "/m.mp4"));
    const std::vector<ExportReport> reports = observer.finished(1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, kExportFailed);
    EXPECT_EQ(reports[0].extra, -1);
    EXPECT_FALSE(Exists(dir.path + "/m.mp4"));
  }
}

// A part that has grown past the limit ends at the next key picture, which
// begins the next part: the export goes on in clip_1.mp4, clip_2.mp4, ...,
// each a file of its own that ffprobe reads, announced by code 10 with the
// number of the part just finished once the next one is begun. Every
// picture of the range is in exactly one part, in order.
TEST(RemoteFileExport, LargeExportsAreCutIntoNumberedParts) {
  Rig rig;
  TextProtocols::settings().exportPartByteLimit = 12000;
  ASSERT_TRUE(OpenOne(rig, Recording()));
  ExportDir dir;
  ExportObserver observer;
  const std::string file = dir.path + "/clip.mp4";
  rig.player->PostExport(Export(observer, 1, At(8, 0, 0), At(8, 0, 6), file, false));
  const std::vector<ExportReport> reports = observer.finished(1);
  std::vector<int32_t> nextParts;
  for (const ExportReport& r : reports)
    if (r.code == kExportNextPart) nextParts.push_back(r.extra);
  ASSERT_GE(nextParts.size(), 2u);
  for (size_t i = 0; i < nextParts.size(); ++i) EXPECT_EQ(nextParts[i], static_cast<int32_t>(i));
  ASSERT_EQ(reports.back().code, kExportDone);
  // Every part announced was written: the last part named is the last file.
  const int32_t lastPart = reports.back().extra;
  EXPECT_EQ(lastPart, static_cast<int32_t>(nextParts.size()));
  std::vector<std::vector<uint8_t>> pictures;
  for (int32_t part = 0; part <= lastPart; ++part) {
    const std::string name = part == 0 ? file : dir.path + "/clip_" + std::to_string(part) + ".mp4";
    SCOPED_TRACE(name);
    const auto streams = ProbeMedia::Streams(name, true);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].codec, "h264");
    EXPECT_GT(streams[0].packets, 0);
    // Each part starts on a key picture: every picture decodes.
    EXPECT_EQ(streams[0].frames, streams[0].packets);
    const auto decoded = DecodedPictures(name, dir.path);
    EXPECT_EQ(static_cast<long>(decoded.size()), streams[0].packets);
    pictures.insert(pictures.end(), decoded.begin(), decoded.end());
  }
  EXPECT_FALSE(Exists(dir.path + "/clip_" + std::to_string(lastPart + 1) + ".mp4"));
  ASSERT_EQ(pictures.size(), static_cast<size_t>(kRecordedFrames));
  for (size_t i = 0; i < pictures.size(); ++i) EXPECT_EQ(pictures[i], Reference()[i]) << "picture " << i;
}

// The sound of the recording is 20 ms tone bursts at irregular times: in one
// file and in parts, each file's sound lasts as long as its pictures (within
// one AAC frame: the encoder is drained at the end of every part) and each
// burst plays with the picture recorded beside it.
TEST(RemoteFileExport, SoundStaysInStepWithThePicturesInEveryPart) {
  const std::vector<double> bursts = {0.35, 1.12, 1.64, 2.27, 2.81, 3.46, 3.93, 4.58, 5.15, 5.62};
  const int kRate = 8000;
  const double kAudioFrame = 1024.0 / kRate;
  const double kInStep = 0.03;
  const double kFrameSeconds = kFrameMs / 1000.0;
  const struct {
    const char* name;
    uint64_t limit;
  } kRows[] = {{"one file", 0}, {"parts", 12000}};
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    if (row.limit) TextProtocols::settings().exportPartByteLimit = row.limit;
    ASSERT_TRUE(OpenOne(
        rig,
        RoppMedia::Recording(Units(), ProbeMedia::ToneBursts(bursts, kRecordedFrames / 10, "s16le"), kFrameMs, 16)));
    ExportDir dir;
    ExportObserver observer;
    const std::string file = dir.path + "/sync.mp4";
    rig.player->PostExport(Export(observer, 1, At(8, 0, 0), At(8, 0, 6), file));
    const std::vector<ExportReport> reports = observer.finished(1);
    ASSERT_FALSE(reports.empty());
    ASSERT_EQ(reports.back().code, kExportDone);
    const int32_t lastPart = reports.back().extra;
    if (row.limit) {
      EXPECT_GE(lastPart, 2);
    }
    double fileStart = 0;  // recorded time of the file's first picture
    for (int32_t part = 0; part <= lastPart; ++part) {
      const std::string name = part == 0 ? file : dir.path + "/sync_" + std::to_string(part) + ".mp4";
      SCOPED_TRACE(name);
      const std::vector<double> times = ProbeMedia::PacketTimes(name, "v:0");
      ASSERT_FALSE(times.empty());
      const double videoStart = times.front();
      const double videoEnd = times.back() + kFrameSeconds;
      const double fileEnd = fileStart + (videoEnd - videoStart);
      const std::vector<int16_t> sound = ProbeMedia::Sound(name, kRate);
      EXPECT_NEAR(static_cast<double>(sound.size()) / kRate, videoEnd, kAudioFrame);
      const std::vector<double> heard = ProbeMedia::Onsets(sound, kRate);
      int expected = 0;
      for (double burst : bursts) {
        if (burst < fileStart + 0.01 || burst > fileEnd - 0.03) continue;
        ++expected;
        const double want = videoStart + (burst - fileStart);
        EXPECT_NEAR(ProbeMedia::NearestOnset(heard, want), want, kInStep) << "burst recorded at " << burst << " s";
      }
      EXPECT_EQ(static_cast<int>(heard.size()), expected);
      fileStart = fileEnd;
    }
    EXPECT_NEAR(fileStart, kRecordedFrames * kFrameSeconds, 1e-6);
  }
}

// A cancel ends the export with the failure code; what was written so far
// stays as a whole file.
TEST(RemoteFileExport, ACancelEndsTheExportAndKeepsTheFileWritten) {
  Rig rig;
  ASSERT_TRUE(OpenOne(rig, Recording()));
  ExportDir dir;
  ExportObserver observer;
  observer.cancelOnProgress = rig.player;
  const std::string file = dir.path + "/cancelled.mp4";
  rig.player->PostExport(Export(observer, 1, At(8, 0, 0), At(8, 0, 6), file, false));
  const std::vector<ExportReport> reports = observer.finished(1);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].code, kExportProgress);
  EXPECT_EQ(reports[1].code, kExportFailed);
  EXPECT_EQ(reports[1].extra, 0);
  const auto streams = ProbeMedia::Streams(file);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].packets, 1);
}

// Recordings far apart are joined in the file; closer ones keep their gap.
TEST(RemoteFileExport, LongGapsAreLeftOutOfTheFile) {
  struct Row {
    uint32_t gapMs;
    double duration;  // seconds of the file
  };
  // 40 pictures 100 ms apart with the gap after the twentieth; a gap left
  // out puts the picture after it at the time of the one before.
  const Row rows[] = {{15000, 3.83}, {8000, 11.93}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.gapMs);
    FakeRecorder::RoppRecording recording;
    recording.fileInfos = {
        FakeRecorder::buildFileInfo("rec_0800.dat", RoppMedia::Ticks(8, 0, 0), RoppMedia::Ticks(8, 0, 30), 0)};
    recording.streamHeader = FakeRecorder::buildStreamHeader("H264", RoppMedia::kWidth, RoppMedia::kHeight);
    for (int i = 0; i < 40; ++i) {
      FakeRecorder::RoppFrameSet set;
      set.timeMs = static_cast<uint32_t>(i) * kFrameMs + (i >= 20 ? row.gapMs : 0);
      set.key = i % RoppMedia::kGop == 0;
      set.data = FakeRecorder::buildSubFrame(set.key ? RoppMedia::kKeyVideoType : RoppMedia::kVideoType, set.timeMs,
                                             Units()[i]);
      recording.frames.push_back(set);
    }
    Rig rig;
    rig.fake.setRecording(1, recording);
    ASSERT_TRUE(rig.start());
    rig.add(1);
    rig.open(30);
    ASSERT_TRUE(rig.observer.waitPicture(1, 0)) << rig.describe();
    ExportDir dir;
    ExportObserver observer;
    const std::string file = dir.path + "/gap.mp4";
    rig.player->PostExport(Export(observer, 1, At(8, 0, 0), At(8, 0, 30), file, false));
    ASSERT_EQ(observer.finished(1).back().code, kExportDone);
    const auto streams = ProbeMedia::Streams(file);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].packets, 40);
    EXPECT_NEAR(streams[0].duration, row.duration, 0.05);
  }
}
