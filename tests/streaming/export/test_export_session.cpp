// The video export against the playback peer: files that ffprobe reads with
// the expected pictures, split on a size change, a gap and a size limit,
// each sealed; refusals, lost connections and stops reported once.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "ExportTestSupport.h"
#include "engine/streaming/export/EPSession.h"
#include "engine/streaming/export/Export.h"
#include "engine/streaming/export/ExportSettings.h"
#include "engine/streaming/export/ExportWatermark.h"
#include "engine/streaming/playback/PlaybackPlayer.h"
#include "sysutils/Settings.h"

namespace {

using namespace ExportTest;
using Streaming::ExportSettings;
using Streaming::exportSettings;

class ExportSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = exportSettings();
    SysUtils::settings().reconnectBackoffMicros = 50000;
    folder_ = freshFolder();
    player_.reset(new Streaming::PlaybackPlayer());
    exporter_ = Streaming::CreateExport(player_.get());
  }
  void TearDown() override {
    Streaming::ReleaseExport(&exporter_);
    player_.reset();
    exportSettings() = saved_;
    TestMedia::run("rm -rf " + TestMedia::shellQuote(folder_));
  }
  std::string file(const char* name) const { return folder_ + "/" + name; }

  // Runs one export to its end; false when no end came.
  bool run(const Streaming::SExportParam& p) {
    if (exporter_->start(p, nullptr, nullptr, &Reports::Data, &reports_) != 1) return false;
    return reports_.waitEnd();
  }

  ExportSettings saved_;
  std::string folder_;
  Peers::PlaybackPeer peer_;
  std::unique_ptr<Streaming::PlaybackPlayer> player_;
  Streaming::IExport* exporter_ = nullptr;
  Reports reports_;
};

TEST_F(ExportSessionTest, OneFileWithEveryPictureSealedAndReported) {
  peer_.setRecording(track(160, 120, 50, kTimeBase));
  const std::string base = file("clip");
  ASSERT_TRUE(run(request(peer_.port(), base, kTimeBase, kTimeBase + 100000000)));

  const auto ends = reports_.ends();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].code, Streaming::kExportDone);
  EXPECT_EQ(ends[0].value, 100);
  EXPECT_EQ(ends[0].extra, 0);  // one file
  EXPECT_EQ(ends[0].id, 3);
  // Progress went up to 100 before the end.
  const auto all = reports_.codes();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2].code, Streaming::kExportProgress);
  EXPECT_EQ(all[all.size() - 2].value, 100);

  const std::string mov = base + ".MOV";
  const Probe p = probe(mov);
  EXPECT_EQ(p.frames, 50);
  EXPECT_EQ(p.width, 160);
  EXPECT_EQ(p.height, 120);
  EXPECT_EQ(decodedFrames(mov), 50);
  EXPECT_TRUE(Streaming::CheckWatermark(mov.c_str(), Streaming::kContainerMov));

  // One changed byte breaks the seal.
  {
    std::fstream f(mov, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(100);
    char c = 0;
    f.read(&c, 1);
    c = static_cast<char>(c ^ 0x01);
    f.seekp(100);
    f.write(&c, 1);
  }
  EXPECT_FALSE(Streaming::CheckWatermark(mov.c_str(), Streaming::kContainerMov));

  // The request carried the record's ids and times.
  const auto requests = peer_.requests("export");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].head.find("POST /api/export"), std::string::npos);
  EXPECT_NE(requests[0].body.find("<sessionId>41</sessionId><type>0</type><serverId>5</serverId><cameraId><server>6"
                                  "</server><device>77</device></cameraId><startTime>" +
                                  std::to_string(kTimeBase) + "</startTime>"),
            std::string::npos);
  EXPECT_EQ(requests[0].startTime, kTimeBase);
}

struct SplitCase {
  const char* name;
  int64_t gapLimit;      // 0: the default
  uint64_t sizeLimit;    // 0: the default
  std::vector<Peers::PlaybackPeer::Frame> (*recording)();
  std::vector<Probe> files;  // frames, width, height per file
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

std::vector<Peers::PlaybackPeer::Frame> SizeChange() {
  return join(track(160, 120, 30, kTimeBase), track(176, 144, 20, kTimeBase + 30 * kInterval));
}
// 1 s without pictures before picture 30 (a key frame).
std::vector<Peers::PlaybackPeer::Frame> Gap() {
  return join(track(160, 120, 30, kTimeBase), track(160, 120, 20, kTimeBase + 30 * kInterval + 10000000));
}
std::vector<Peers::PlaybackPeer::Frame> Plain() { return track(160, 120, 50, kTimeBase); }

class ExportSplitTest : public ExportSessionTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(ExportSplitTest, FilesAreSplitAndEachIsSealed) {
  const SplitCase& c = GetParam();
  if (c.gapLimit) exportSettings().splitGapLimit = c.gapLimit;
  if (c.sizeLimit) exportSettings().splitSizeLimit = c.sizeLimit;
  peer_.setRecording(c.recording());
  const std::string base = file("split");
  ASSERT_TRUE(run(request(peer_.port(), base, kTimeBase, kTimeBase + 200000000)));
  const auto ends = reports_.ends();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].code, Streaming::kExportDone);
  EXPECT_EQ(ends[0].extra, static_cast<int32_t>(c.files.size()) - 1);
  int total = 0;
  for (size_t i = 0; i < c.files.size(); ++i) {
    const std::string name = base + (i ? "_" + std::to_string(i) : std::string()) + ".MOV";
    SCOPED_TRACE(name);
    const Probe p = probe(name);
    EXPECT_EQ(p.frames, c.files[i].frames);
    EXPECT_EQ(p.width, c.files[i].width);
    EXPECT_EQ(p.height, c.files[i].height);
    EXPECT_TRUE(Streaming::CheckWatermark(name.c_str(), Streaming::kContainerMov));
    total += p.frames;
  }
  EXPECT_EQ(total, 50);
  EXPECT_FALSE(exists(base + "_" + std::to_string(c.files.size()) + ".MOV"));
}

INSTANTIATE_TEST_SUITE_P(
    Splits, ExportSplitTest,
    ::testing::Values(SplitCase{"SizeChange", 0, 0, &SizeChange, {{30, 160, 120}, {20, 176, 144}}},
                      // A gap of exactly the limit does not split; one above it does.
                      SplitCase{"GapAtLimit", 10000000 + kInterval, 0, &Gap, {{50, 160, 120}}},
                      SplitCase{"GapOverLimit", 10000000 + kInterval - 1, 0, &Gap, {{30, 160, 120}, {20, 160, 120}}},
                      // Tiny limit: every key frame after the first starts a new file.
                      SplitCase{"SizeLimit", 0, 1, &Plain,
                                {{10, 160, 120}, {10, 160, 120}, {10, 160, 120}, {10, 160, 120}, {10, 160, 120}}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST_F(ExportSessionTest, RefusalIsReportedOnceAndNeverAsSuccess) {
  peer_.setRecording(Plain());
  peer_.setExportError(1011);
  const std::string base = file("refused");
  ASSERT_TRUE(run(request(peer_.port(), base, kTimeBase, kTimeBase + 100000000)));
  // The end of the answer part follows the refusal: give it time to arrive.
  ASSERT_TRUE(peer_.waitForRequests("export", 1, std::chrono::seconds(10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto ends = reports_.ends();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].code, Streaming::kExportRefused);
  EXPECT_EQ(ends[0].value, 0);
  EXPECT_EQ(ends[0].extra, -1);
  EXPECT_FALSE(exists(base + ".MOV"));
}

TEST_F(ExportSessionTest, FileThatCannotBeCreatedEndsTheExportWithTheWriteFailure) {
  peer_.setRecording(Plain());
  for (const uint8_t passThrough : {1, 0}) {
    SCOPED_TRACE(passThrough);
    Reports reports;
    Streaming::ReleaseExport(&exporter_);
    exporter_ = Streaming::CreateExport(player_.get());
    Streaming::SExportParam p = request(peer_.port(), file("missing-folder/clip"), kTimeBase, kTimeBase + 100000000);
    p.passThrough = passThrough;
    ASSERT_EQ(exporter_->start(p, nullptr, nullptr, &Reports::Data, &reports), 1);
    ASSERT_TRUE(reports.waitEnd());
    const auto ends = reports.ends();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].code, Streaming::kExportWriteFailed);
  }
}

TEST_F(ExportSessionTest, OtherErrorAnswerIsAConnectionFailure) {
  peer_.setRecording(Plain());
  peer_.setExportError(1002);
  ASSERT_TRUE(run(request(peer_.port(), file("error"), kTimeBase, kTimeBase + 100000000)));
  const auto ends = reports_.ends();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].code, Streaming::kExportConnectionFailed);
}

TEST_F(ExportSessionTest, NoRecorderIsAConnectionFailure) {
  // A port nobody listens on: take one from a peer that is gone.
  uint16_t port;
  {
    Peers::PlaybackPeer gone;
    port = gone.port();
  }
  ASSERT_TRUE(run(request(port, file("none"), kTimeBase, kTimeBase + 100000000)));
  const auto ends = reports_.ends();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].code, Streaming::kExportConnectionFailed);
}

TEST_F(ExportSessionTest, LostConnectionFailsAndKeepsWhatWasWrittenReadable) {
  peer_.setRecording(Plain());
  peer_.dropAfterParts(0, 25);
  const std::string base = file("lost");
  ASSERT_EQ(exporter_->start(request(peer_.port(), base, kTimeBase, kTimeBase + 100000000), nullptr, nullptr,
                             &Reports::Data, &reports_),
            1);
  ASSERT_TRUE(reports_.waitEnd());
  const auto ends = reports_.ends();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].code, Streaming::kExportConnectionFailed);
  // The file appears with the first picture's write; what the dispatcher
  // still holds when the session goes is dropped, what it wrote is kept.
  ASSERT_TRUE(peer_.waitUntil(std::chrono::seconds(20), [&] { return exists(base + ".MOV"); }));
  exporter_->stop();
  const Probe p = probe(base + ".MOV");
  EXPECT_GE(p.frames, 1);
  EXPECT_LE(p.frames, 25);
}

TEST_F(ExportSessionTest, FirstGenerationExportWritesTheFile) {
  peer_.setRecording(Plain());
  const std::string base = file("g1");
  ASSERT_TRUE(run(request(peer_.port(), base, kTimeBase, kTimeBase + 100000000, Streaming::kGenerationFirst)));
  const auto ends = reports_.ends();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].code, Streaming::kExportDone);
  EXPECT_EQ(probe(base + ".MOV").frames, 50);
  EXPECT_TRUE(Streaming::CheckWatermark((base + ".MOV").c_str(), Streaming::kContainerMov));
  const auto requests = peer_.requests("export");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].firstGeneration);
  EXPECT_NE(requests[0].head.find("POST /api/playback"), std::string::npos);
  EXPECT_NE(requests[0].body.find("<sensorId>77</sensorId>"), std::string::npos);
  EXPECT_EQ(requests[0].body.find("<sessionId>"), std::string::npos);
}

TEST_F(ExportSessionTest, FirstGenerationFaultIsARefusal) {
  peer_.setRecording(Plain());
  peer_.setExportError(5002);
  ASSERT_TRUE(run(request(peer_.port(), file("g1f"), kTimeBase, kTimeBase + 100000000, Streaming::kGenerationFirst)));
  const auto ends = reports_.ends();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].code, Streaming::kExportRefused);
}

struct OsdRecorder {
  std::mutex mutex;
  int pictures = 0;
  int width = 0;
  int height = 0;
  static void Osd(int32_t, uint8_t* picture, int32_t w, int32_t h, time64_t, void* self) {
    OsdRecorder* r = static_cast<OsdRecorder*>(self);
    std::lock_guard<std::mutex> lock(r->mutex);
    ++r->pictures;
    r->width = w;
    r->height = h;
    // Drawing on the picture is allowed.
    picture[0] = 0xFF;
  }
};

TEST_F(ExportSessionTest, DecodedExportShowsEveryPictureAndWritesThem) {
  peer_.setRecording(Plain());
  const std::string base = file("decoded");
  Streaming::SExportParam p = request(peer_.port(), base, kTimeBase, kTimeBase + 100000000);
  p.passThrough = 0;
  OsdRecorder osd;
  ASSERT_EQ(exporter_->start(p, &OsdRecorder::Osd, &osd, &Reports::Data, &reports_), 1);
  ASSERT_TRUE(reports_.waitEnd());
  const auto ends = reports_.ends();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].code, Streaming::kExportDone);
  {
    std::lock_guard<std::mutex> lock(osd.mutex);
    EXPECT_EQ(osd.pictures, 50);
    EXPECT_EQ(osd.width, 160);
    EXPECT_EQ(osd.height, 120);
  }
  EXPECT_EQ(decodedFrames(base + ".MOV"), 50);
  EXPECT_TRUE(Streaming::CheckWatermark((base + ".MOV").c_str(), Streaming::kContainerMov));
}

TEST_F(ExportSessionTest, StopLeavesAReadableFileAndNoCode) {
  peer_.setRecording(Plain());
  peer_.setExportPartPause(std::chrono::milliseconds(20));
  const std::string base = file("stopped");
  ASSERT_EQ(exporter_->start(request(peer_.port(), base, kTimeBase, kTimeBase + 100000000), nullptr, nullptr,
                             &Reports::Data, &reports_),
            1);
  ASSERT_TRUE(peer_.waitUntil(std::chrono::seconds(20), [&] { return peer_.mediaPartsSent() >= 15; }));
  exporter_->stop();
  EXPECT_TRUE(reports_.ends().empty());
  const Probe p = probe(base + ".MOV");
  EXPECT_GE(p.frames, 1);
  EXPECT_LT(p.frames, 50);
}

TEST(ExportDriver, FormatsAndRefusedStarts) {
  Streaming::PlaybackPlayer player;
  Streaming::IExport* e = Streaming::CreateExport(&player);
  int32_t count = 0;
  EXPECT_EQ(e->getFormats(nullptr, nullptr), 0);
  EXPECT_EQ(e->getFormats(nullptr, &count), 1);
  EXPECT_EQ(count, 1);
  Streaming::SExportFormat f[1];
  EXPECT_EQ(e->getFormats(f, &count), 1);
  EXPECT_EQ(f[0].kind, 4);
  EXPECT_STREQ(f[0].name, "MOV");
  EXPECT_EQ(f[0].profileCount, 0);

  Reports r;
  Streaming::SExportParam p = request(1, "/tmp/never", 100, 99);
  EXPECT_EQ(e->start(p, nullptr, nullptr, &Reports::Data, &r), 0);  // end before start
  p.endTime = 100;
  EXPECT_EQ(e->start(p, nullptr, nullptr, nullptr, nullptr), 0);  // no data callback
  Streaming::ReleaseExport(&e);
  EXPECT_EQ(e, nullptr);
}

// A host whose sessions never connect: the driver's own reports are driven by hand.
class IdleHost : public Streaming::IExportSessionHost {
 public:
  Streaming::EPSession* CreateExportSession(const Streaming::SExportParam& p, bool,
                                            const Streaming::EPCallbacks& cb) override {
    return new Streaming::EPSession(cb, p, true);
  }
  void ReleaseExportSession(Streaming::EPSession** s) override {
    delete *s;
    *s = nullptr;
  }
};

std::vector<int64_t> progressValues(Reports& r) {
  std::vector<int64_t> out;
  for (const auto& c : r.codes())
    if (c.code == Streaming::kExportProgress) out.push_back(c.value);
  return out;
}

TEST(ExportDriver, ProgressCountsFromTheFirstWrittenFrameAndEndsOnce) {
  IdleHost host;
  Streaming::Export e(&host);
  Reports r;
  ASSERT_EQ(e.start(request(1, "/tmp/never", 1000, 2000), nullptr, nullptr, &Reports::Data, &r), 1);
  EXPECT_EQ(e.start(request(1, "/tmp/never", 1000, 2000), nullptr, nullptr, &Reports::Data, &r), 0);  // running
  e.ReportProgress(0);     // nothing
  e.ReportProgress(900);   // before the start
  e.ReportProgress(1200);  // the first written frame
  e.ReportProgress(1600);  // half way from it
  e.ReportProgress(2100);  // after the end
  EXPECT_EQ(progressValues(r), (std::vector<int64_t>{0, 0, 50, 99}));

  Streaming::Export::StatusHandler(Streaming::kEPFinished, &e);
  Streaming::Export::StatusHandler(Streaming::kEPConnectionFailed, &e);  // after the end: nothing
  const auto ends = r.ends();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].code, Streaming::kExportDone);
  EXPECT_EQ(ends[0].value, 100);
  EXPECT_EQ(ends[0].extra, 0);
  EXPECT_EQ(progressValues(r).back(), 100);
  // Completion leaves the driver running: a second start is refused.
  EXPECT_EQ(e.start(request(1, "/tmp/never", 1000, 2000), nullptr, nullptr, &Reports::Data, &r), 0);
}

TEST(ExportDriver, SessionStatusesBecomeOneTerminalCode) {
  const struct {
    int32_t status;
    int32_t code;
  } kRows[] = {{Streaming::kEPConnectionFailed, Streaming::kExportConnectionFailed},
               {Streaming::kEPClosedWhileWaiting, Streaming::kExportConnectionFailed},
               {Streaming::kEPRefused, Streaming::kExportRefused},
               {Streaming::kEPWriterStop, Streaming::kExportDone},
               {Streaming::kEPWriteFailed, Streaming::kExportWriteFailed}};
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.status);
    IdleHost host;
    Streaming::Export e(&host);
    Reports r;
    ASSERT_EQ(e.start(request(1, "/tmp/never", 1000, 2000), nullptr, nullptr, &Reports::Data, &r), 1);
    Streaming::Export::StatusHandler(Streaming::kEPVideoPartTaken, &e);  // no code
    Streaming::Export::StatusHandler(row.status, &e);
    Streaming::Export::StatusHandler(Streaming::kEPFinished, &e);  // suppressed after a terminal code
    EXPECT_FALSE(e.IsRunning());
    const auto ends = r.ends();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].code, row.code);
    EXPECT_EQ(ends[0].value, 0);
    EXPECT_EQ(ends[0].extra, -1);
    // A terminal code clears running: the driver can start again.
    EXPECT_EQ(e.start(request(1, "/tmp/never", 1000, 2000), nullptr, nullptr, &Reports::Data, &r), 1);
  }
}

}  // namespace
