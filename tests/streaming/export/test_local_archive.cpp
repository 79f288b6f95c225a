// A folder of local recordings opened through the local playback controller:
// its devices and channels as the local archive site lists them, nothing
// read from outside the folder, and a recording made by ffmpeg played picture
// by picture and exported by the controller's own local-mode player.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "PlaybackTestSupport.h"
#include "engine/streaming/export/Export.h"
#include "engine/streaming/playback/LocalArchiveReader.h"
#include "engine/streaming/playback/PlaybackController.h"
#include "engine/streaming/playback/PlaybackPlayer.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kArchiveId = 9;

uint64_t ChannelId(uint32_t device, uint32_t channel) { return static_cast<uint64_t>(device) << 32 | channel; }

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::vector<LocalChannelRecord> Listed(ILocalPlaybackController& c) {
  int32_t count = -1;
  c.ListChannels(nullptr, &count);
  std::vector<LocalChannelRecord> records(static_cast<size_t>(count > 0 ? count : 0));
  c.ListChannels(records.data(), &count);
  records.resize(static_cast<size_t>(count > 0 ? count : 0));
  return records;
}

Streaming::LocalRecordingStore* StoreOf(CLocalPlaybackController& c) {
  auto* player = dynamic_cast<Streaming::PlaybackPlayer*>(c.GetPlayer());
  return player ? player->LocalStore() : nullptr;
}

// The blocks the reader hands out for one channel, in order.
std::vector<std::string> ReadAll(Streaming::LocalRecordingReader* reader, uint64_t channel) {
  std::vector<std::string> blocks;
  Streaming::LocalRecordingReader::OpenRequest request;
  request.key = kArchiveId;
  request.deviceHigh = static_cast<uint32_t>(channel >> 32);
  request.deviceLow = static_cast<uint32_t>(channel);
  void* handle = reader->Open(request, 1);
  if (!handle) return blocks;
  for (;;) {
    int32_t needed = 0;
    uint32_t length = 0;
    uint32_t codec = 0;
    if (!reader->ReadBlock(handle, nullptr, 0, &needed, &length, &codec) || needed <= 0) break;
    std::string buffer(static_cast<size_t>(needed), '\0');
    if (!reader->ReadBlock(handle, reinterpret_cast<uint8_t*>(&buffer[0]), static_cast<uint32_t>(needed), &needed,
                           &length, &codec))
      break;
    EXPECT_EQ(codec, PlaybackTest::FourCC("H264"));
    blocks.push_back(buffer.substr(0, length));
  }
  reader->Close(handle);
  return blocks;
}

// The pictures an export hands to its OSD callback, by time.
struct Pictures {
  std::mutex mutex;
  std::vector<int64_t> times;
  static void Osd(int32_t, uint8_t*, int32_t, int32_t, int64_t time, void* self) {
    Pictures* p = static_cast<Pictures*>(self);
    std::lock_guard<std::mutex> lock(p->mutex);
    p->times.push_back(time);
  }
};

class LocalArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = ExportTest::freshFolder();
    outside_ = ExportTest::freshFolder();
  }
  void TearDown() override {
    Streaming::playbackSettings() = Streaming::PlaybackSettings();
    fs::remove_all(root_);
    fs::remove_all(outside_);
  }

  std::string root_;
  std::string outside_;
};

}  // namespace

// Devices and channels in name order, numbered from 1; what is no folder or
// no block is passed over, and so is every link that leads out of the folder.
TEST_F(LocalArchiveTest, ListsTheChannelsOfTheFolderAndReadsNothingOutsideIt) {
  const fs::path root(root_);
  const std::string block = PlaybackTest::LocalBlock({{"picture", 10, true}});
  WriteFile(root / "Lobby" / "Cam 1" / "0001.H264", block);
  WriteFile(root / "Lobby" / "Cam 1" / "0003.json", "{}");
  WriteFile(root / "Lobby" / "Cam 1" / "0004.H265", block);
  WriteFile(root / "Lobby" / "Cam 1" / "0005.H264", std::string());
  fs::create_directories(root / "Lobby" / "Cam 2");
  fs::create_directories(root / "Yard" / "North");
  fs::create_directories(root / "Yard" / "West\nGate");
  WriteFile(root / "notes.txt", "not a device");
  WriteFile(fs::path(outside_) / "secret.H264", PlaybackTest::LocalBlock({{"secret", 20, true}}));
  fs::create_directories(fs::path(outside_) / "Elsewhere" / "Cam");
  fs::create_symlink(fs::path(outside_) / "secret.H264", root / "Lobby" / "Cam 1" / "0002.H264");
  fs::create_directory_symlink(outside_, root / "Away");
  fs::create_directory_symlink(fs::path(outside_) / "Elsewhere", root / "Yard" / "Gate");
  // A link that stays inside the folder is followed.
  fs::create_directory_symlink(root / "Yard" / "North", root / "Lobby" / "Cam 3");

  CLocalPlaybackController c;
  c.OpenFolder(QString::fromStdString(root_), kArchiveId);
  const struct {
    uint64_t id;
    const char* name;
  } want[] = {{ChannelId(1, 1), "Lobby\nCam 1"},
              {ChannelId(1, 2), "Lobby\nCam 2"},
              {ChannelId(1, 3), "Lobby\nCam 3"},
              {ChannelId(2, 1), "Yard\nNorth"},
              {ChannelId(2, 2), "Yard\nWest Gate"}};
  const auto listed = Listed(c);
  ASSERT_EQ(listed.size(), sizeof want / sizeof want[0]);
  for (size_t i = 0; i < listed.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(listed[i].archiveId, kArchiveId);
    EXPECT_EQ(listed[i].channelId, want[i].id);
    EXPECT_STREQ(listed[i].name, want[i].name);
  }
  // A buffer shorter than the list gets as many records as it holds.
  LocalChannelRecord two[2];
  int32_t count = 2;
  c.ListChannels(two, &count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(two[1].channelId, ChannelId(1, 2));

  Streaming::LocalRecordingStore* store = StoreOf(c);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->DefaultKey(), kArchiveId);
  Streaming::LocalRecordingReader* reader = store->Find(kArchiveId);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(ReadAll(reader, ChannelId(1, 1)), std::vector<std::string>{block});
  EXPECT_TRUE(ReadAll(reader, ChannelId(1, 2)).empty());
  Streaming::LocalRecordingReader::OpenRequest unknown;
  unknown.deviceHigh = 3;
  unknown.deviceLow = 1;
  EXPECT_EQ(reader->Open(unknown, 1), nullptr);
  EXPECT_EQ(store->Find(kArchiveId + 1), nullptr);

  // A folder that cannot be read opens a set without channels.
  CLocalPlaybackController missing;
  missing.OpenFolder(QString::fromStdString(root_ + "/no-such-folder"), 4);
  EXPECT_TRUE(Listed(missing).empty());
}

// The recording is stored a key frame and its pictures to a block, an audio
// entry after every picture. Played from its start it shows every picture
// in time order; exported it gives files that ffprobe reads, holding the
// pictures of the asked range.
TEST_F(LocalArchiveTest, PlaysAndExportsARecordingMadeByFfmpeg) {
  using PlaybackTest::frameIndex;
  using PlaybackTest::frameTime;
  const auto frames = PlaybackTest::recording();
  ASSERT_EQ(frames.size(), static_cast<size_t>(PlaybackTest::kFrames));
  for (size_t first = 0; first < frames.size(); first += PlaybackTest::kGop) {
    std::vector<PlaybackTest::LocalEntry> entries;
    for (size_t i = first; i < first + PlaybackTest::kGop && i < frames.size(); ++i) {
      entries.push_back({frames[i].body, frames[i].time, frames[i].keyFrame});
      entries.push_back({std::string(160, '\x7f'), frames[i].time + 1, false, true, 0x4000});
    }
    WriteFile(fs::path(root_) / "Lobby" / "Cam 1" / (std::to_string(frames[first].time) + ".H264"),
              PlaybackTest::LocalBlock(entries));
  }

  // Set before the player's clock thread reads them.
  PlaybackTest::shortenClocks();
  Streaming::PlaybackSettings& s = Streaming::playbackSettings();
  s.clockUnitsPerMicro = 20;
  // Dropping late pictures is the player's answer to a stalled machine, not
  // what this test is about: the limits exceed the recording.
  const int64_t beyond = 20 * PlaybackTest::kFrames * PlaybackTest::kInterval;
  s.lateLimit = s.lateLimitSpeed4 = s.lateLimitSpeed8 = beyond;
  s.behindLimit = s.unstableBehindLimit = beyond;
  PlaybackTest::Delivered d;  // outlives the player's sessions
  CLocalPlaybackController c;
  c.OpenFolder(QString::fromStdString(root_), kArchiveId);
  const auto listed = Listed(c);
  ASSERT_EQ(listed.size(), 1u);
  const uint64_t channel = listed[0].channelId;
  auto* player = dynamic_cast<Streaming::PlaybackPlayer*>(c.GetPlayer());
  ASSERT_NE(player, nullptr);

  // Playback.
  SConnectInfo info;
  info.targetServerId = kArchiveId;
  info.originalServerId = kArchiveId;
  info.deviceId = channel;
  info.streamKind = Streaming::kStreamKindCamera;
  IPBPlayer::Session* session = nullptr;
  ASSERT_TRUE(player->AddSession(&session, &info, &PlaybackTest::Delivered::Video, &d, &PlaybackTest::Delivered::Audio,
                                 &d, &PlaybackTest::Delivered::Status, &d));
  ASSERT_NE(session, nullptr);
  player->PauseAt(frameTime(0) - 1);
  player->Play();
  ASSERT_TRUE(d.waitFor([&] {
    return !d.frames().empty() && frameIndex(d.frames().back().time) == PlaybackTest::kFrames - 1;
  })) << d.frameCount()
      << " pictures shown";
  ASSERT_TRUE(d.waitFor([&] { return d.hasStatus(Streaming::kPlaybackEndOfData); }));
  player->Stop();
  EXPECT_TRUE(player->RemoveSession(&session));
  std::vector<int> shown;
  for (const auto& f : d.framesCopy()) {
    shown.push_back(frameIndex(f.time));
    EXPECT_TRUE(f.bytes == PlaybackTest::referenceFrame(frameIndex(f.time))) << "picture " << frameIndex(f.time);
  }
  std::vector<int> all(PlaybackTest::kFrames);
  for (int i = 0; i < PlaybackTest::kFrames; ++i) all[static_cast<size_t>(i)] = i;
  EXPECT_EQ(shown, all);

  // Export: the coded pictures as they are, and decoded pictures of a range
  // that starts between key frames.
  const struct {
    const char* name;
    uint8_t passThrough;
    int first;
    int end;
  } exports[] = {{"whole", 1, 0, PlaybackTest::kFrames + 1}, {"range", 0, 12, 30}};
  for (const auto& e : exports) {
    SCOPED_TRACE(e.name);
    Streaming::IExport* exporter = Streaming::CreateExport(player);
    Streaming::SExportParam p = ExportTest::request(0, root_ + "/" + e.name, frameTime(e.first), frameTime(e.end));
    p.connection.host[0] = '\0';
    p.connection.targetServerId = kArchiveId;
    p.connection.deviceId = channel;
    p.passThrough = e.passThrough;
    ExportTest::Reports reports;
    Pictures pictures;
    ASSERT_EQ(exporter->start(p, &Pictures::Osd, &pictures, &ExportTest::Reports::Data, &reports), 1);
    ASSERT_TRUE(reports.waitEnd());
    Streaming::ReleaseExport(&exporter);
    const auto ends = reports.ends();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].code, Streaming::kExportDone);
    const std::string mov = root_ + "/" + e.name + ".MOV";
    const int last = std::min(e.end, PlaybackTest::kFrames);
    const ExportTest::Probe probe = ExportTest::probe(mov);
    EXPECT_EQ(probe.frames, last - e.first);
    EXPECT_EQ(probe.width, PlaybackTest::kW);
    EXPECT_EQ(probe.height, PlaybackTest::kH);
    EXPECT_EQ(ExportTest::decodedFrames(mov), last - e.first);
    if (!e.passThrough) {
      std::vector<int64_t> want;
      for (int i = e.first; i < last; ++i) want.push_back(frameTime(i));
      std::lock_guard<std::mutex> lock(pictures.mutex);
      EXPECT_EQ(pictures.times, want);
    }
  }
}

// A channel without blocks, and one the folder does not have, give one
// refusal each and no file.
TEST_F(LocalArchiveTest, ChannelWithoutRecordingsExportsNothing) {
  fs::create_directories(fs::path(root_) / "Lobby" / "Empty");
  CLocalPlaybackController c;
  c.OpenFolder(QString::fromStdString(root_), kArchiveId);
  auto* player = dynamic_cast<Streaming::PlaybackPlayer*>(c.GetPlayer());
  ASSERT_NE(player, nullptr);
  const struct {
    const char* name;
    uint64_t server;
    uint64_t channel;
  } cases[] = {{"empty", kArchiveId, ChannelId(1, 1)},
               {"unknown-channel", kArchiveId, ChannelId(1, 2)},
               {"unknown-archive", kArchiveId + 1, ChannelId(1, 1)}};
  for (const auto& e : cases) {
    SCOPED_TRACE(e.name);
    Streaming::IExport* exporter = Streaming::CreateExport(player);
    Streaming::SExportParam p =
        ExportTest::request(0, root_ + "/" + e.name, PlaybackTest::frameTime(0), PlaybackTest::frameTime(10));
    p.connection.targetServerId = e.server;
    p.connection.deviceId = e.channel;
    ExportTest::Reports reports;
    ASSERT_EQ(exporter->start(p, nullptr, nullptr, &ExportTest::Reports::Data, &reports), 1);
    ASSERT_TRUE(reports.waitEnd());
    Streaming::ReleaseExport(&exporter);
    const auto ends = reports.ends();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].code, Streaming::kExportRefused);
    EXPECT_FALSE(ExportTest::exists(root_ + "/" + e.name + ".MOV"));
  }
}
