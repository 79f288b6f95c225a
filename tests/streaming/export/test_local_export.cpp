// Export from a local player's recordings: the stored frames are read block
// by block into the export session and written as from a recorder.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "ExportTestSupport.h"
#include "engine/streaming/export/LocalEPSession.h"
#include "engine/streaming/export/ExportWatermark.h"
#include "engine/streaming/playback/PlaybackPlayer.h"

namespace {

using namespace ExportTest;

// Recordings of one camera of server 5 in memory, ten frames a block.
class MemoryRegistry : public Streaming::ILocalRecordingRegistry {
 public:
  // Filled by a test before it starts the export and read without the mutex afterwards, so it must
  // not change while a reader is open.
  std::vector<Peers::PlaybackPeer::Frame> frames;
  // Guards the two counters below, not the frames.
  std::mutex mutex;
  int opened = 0;
  int closed = 0;
  // One open reading position. OpenReader allocates it and passes it out as an untyped handle;
  // CloseReader deletes it, so a handle must not be used after that.
  struct Reader {
    FrameSink sink;
    void* user;
    size_t cursor = 0;
    bool ended = false;
  };
  void* OpenReader(uint64_t serverId, uint32_t high, uint32_t low, FrameSink sink, void* user, int32_t mode) override {
    EXPECT_EQ(mode, 1);
    // Server 5 with channel 77 is the one recording here. Another address gets a null handle and
    // is not counted as opened, which is how the test with server 8 reaches its refusal.
    if (serverId != 5 || high != 0 || low != 77) return nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    ++opened;
    return new Reader{sink, user};
  }
  // Hands over up to ten frames by calling the sink before it returns. With 50 frames the fifth
  // call delivers the last ten and the end mark together; with no frames the first call delivers
  // just the end mark.
  void ReadNextForward(void* handle) override {
    Reader* r = static_cast<Reader*>(handle);
    // Further calls after the end do nothing, so the sink gets the end mark once per reader.
    if (r->ended) return;
    for (int n = 0; n < 10 && r->cursor < frames.size(); ++n, ++r->cursor) {
      const auto& f = frames[r->cursor];
      r->sink(reinterpret_cast<const uint8_t*>(f.body.data()), static_cast<int32_t>(f.body.size()), f.time,
              f.contentType.c_str(), f.keyFrame, false, -1, -1, "", r->user);
    }
    if (r->cursor >= frames.size()) {
      r->ended = true;
      // A null body of length 0 marks the end of the recording.
      r->sink(nullptr, 0, 0, "", false, false, -1, -1, "", r->user);
    }
  }
  void CloseReader(void* handle) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++closed;
    delete static_cast<Reader*>(handle);
  }
};

class LocalExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = freshFolder();
    // The host works on pointers to player_ and registry_. Both are declared before host_, so they
    // are destroyed after it.
    host_.reset(new Streaming::LocalExportHost(&player_, &registry_));
    exporter_ = Streaming::CreateExport(host_.get());
  }
  void TearDown() override {
    // The exporter goes first, while the host, the registry and the reports it uses still exist.
    Streaming::ReleaseExport(&exporter_);
    TestMedia::run("rm -rf " + TestMedia::shellQuote(folder_));
  }
  Streaming::SExportParam localRequest(const std::string& name, uint64_t server, int64_t end) {
    Streaming::SExportParam p = request(0, folder_ + "/" + name, kTimeBase, end);
    // The server id decides whether the registry finds a recording: 5 does, another id is refused.
    p.connection.targetServerId = server;
    return p;
  }

  std::string folder_;
  Streaming::PlaybackPlayer player_;
  MemoryRegistry registry_;
  std::unique_ptr<Streaming::LocalExportHost> host_;
  Streaming::IExport* exporter_ = nullptr;
  Reports reports_;
};

TEST_F(LocalExportTest, RecordingEndingBeforeTheEndTimeIsWrittenWhole) {
  // Audio between the pictures is dropped on request before it is queued.
  registry_.frames =
      join(track(160, 120, 50, kTimeBase),
           Peers::PlaybackPeer::FromTrack(
               Peers::StreamingPeer::AudioTrack(std::string(800, 'x'), 160, 20000, "audio/x-mulaw"), kTimeBase + 1000));
  // The end time lies beyond the last picture, so the export has to finish on the reader's end
  // mark and still report success.
  ASSERT_EQ(
      exporter_->start(localRequest("local", 5, kTimeBase + 100000000), nullptr, nullptr, &Reports::Data, &reports_),
      1);
  // The file may be probed only after the end report, since the export goes on after start
  // returns.
  ASSERT_TRUE(reports_.waitEnd());
  const auto ends = reports_.ends();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].code, Streaming::kExportDone);
  const std::string mov = folder_ + "/local.MOV";
  EXPECT_EQ(probe(mov).frames, 50);
  EXPECT_TRUE(Streaming::CheckWatermark(mov.c_str(), Streaming::kContainerMov));
}

TEST_F(LocalExportTest, RecordingPastTheEndTimeStopsAtIt) {
  registry_.frames = track(160, 120, 50, kTimeBase);
  ASSERT_EQ(
      exporter_->start(localRequest("cut", 5, kTimeBase + 20 * kInterval), nullptr, nullptr, &Reports::Data, &reports_),
      1);
  ASSERT_TRUE(reports_.waitEnd());
  ASSERT_EQ(reports_.ends().size(), 1u);
  EXPECT_EQ(reports_.ends()[0].code, Streaming::kExportDone);
  // The end time is exclusive: pictures 0 to 19 lie before kTimeBase + 20 * kInterval, and picture
  // 20, exactly on it, is left out.
  EXPECT_EQ(probe(folder_ + "/cut.MOV").frames, 20);
}

TEST_F(LocalExportTest, UnknownServerIsRefusedOnceWithoutAFile) {
  // Frames are present, so the refusal can only come from the unknown server. start still returns
  // 1; the refusal arrives as the single end report.
  registry_.frames = track(160, 120, 50, kTimeBase);
  ASSERT_EQ(
      exporter_->start(localRequest("none", 8, kTimeBase + 100000000), nullptr, nullptr, &Reports::Data, &reports_), 1);
  ASSERT_TRUE(reports_.waitEnd());
  const auto ends = reports_.ends();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].code, Streaming::kExportRefused);
  EXPECT_FALSE(exists(folder_ + "/none.MOV"));
}

// The frames stay empty, so unlike the unknown server this one opens a reader, which then ends
// without a picture.
TEST_F(LocalExportTest, EmptyRecordingIsRefused) {
  ASSERT_EQ(
      exporter_->start(localRequest("empty", 5, kTimeBase + 100000000), nullptr, nullptr, &Reports::Data, &reports_),
      1);
  ASSERT_TRUE(reports_.waitEnd());
  ASSERT_EQ(reports_.ends().size(), 1u);
  EXPECT_EQ(reports_.ends()[0].code, Streaming::kExportRefused);
  // Released before the counters are compared, so that the export is over and its reader has been
  // closed. They are read here without the mutex.
  Streaming::ReleaseExport(&exporter_);
  EXPECT_EQ(registry_.opened, registry_.closed);
}

}  // namespace
