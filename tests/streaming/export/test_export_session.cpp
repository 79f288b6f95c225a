// The video export against the playback peer: files that ffprobe reads with
// the expected pictures, split on a size change, a gap and a size limit,
// each sealed; refusals, lost connections and stops reported once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "ExportTestSupport.h"
#include "support/ProbeMedia.h"
#include "engine/streaming/export/EPSession.h"
#include "engine/streaming/export/Export.h"
#include "engine/streaming/export/ExportSettings.h"
#include "engine/streaming/export/ExportWatermark.h"
#include "engine/streaming/playback/PlaybackPlayer.h"
#include "support/ClockSteps.h"
#include "sysutils/ManualClock.h"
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

  // Runs an export with its audio into container `kind`; it ends once, done, after `files` files.
  void runWithAudio(Streaming::SExportParam p, int32_t kind, uint8_t passThrough, int files) {
    p.kind = kind;
    p.passThrough = passThrough;
    p.excludeAudio = 0;
    ASSERT_TRUE(run(p));
    const auto ends = reports_.ends();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].code, Streaming::kExportDone);
    EXPECT_EQ(ends[0].extra, files - 1);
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
  int64_t gapLimit;    // 0: the default
  uint64_t sizeLimit;  // 0: the default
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
                      SplitCase{"SizeLimit",
                                0,
                                1,
                                &Plain,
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

// A wrong password, watched over half a minute of the settable clock at the
// production back-off: the export asks once, ends once, and does not retry.
TEST_F(ExportSessionTest, WrongPasswordEndsTheExportOnceWithoutRetrying) {
  SysUtils::settings().reconnectBackoffMicros = SysUtils::Settings().reconnectBackoffMicros;
  peer_.setRecording(Plain());
  peer_.setRefusal(401);
  auto clock = std::make_unique<SysUtils::ManualClock>();
  ASSERT_EQ(exporter_->start(request(peer_.port(), file("refused"), kTimeBase, kTimeBase + 100000000), nullptr, nullptr,
                             &Reports::Data, &reports_),
            1);
  // The request goes out on the player's clock thread, at a step.
  TestSupport::ClockSteps(*clock, 100000).run(300, std::chrono::milliseconds(2));
  const auto ends = reports_.ends();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].code, Streaming::kExportConnectionFailed);
  EXPECT_EQ(peer_.connections(), 1);
  EXPECT_EQ(peer_.requests("export").size(), 1u);
  exporter_->stop();
  clock.reset();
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

// A caller that stops the export from inside one of its own callbacks: on
// the first report of `stopOn`, on the first progress, or on the first picture.
struct StopFromInside {
  static constexpr int32_t kOnPicture = -1;
  Streaming::IExport** exporter = nullptr;
  int32_t stopOn = Streaming::kExportDone;
  Reports reports;
  std::atomic<int> stops{0};
  std::atomic<size_t> codesAtStop{0};

  void StopOnce() {
    if (stops.load() != 0) return;
    (*exporter)->stop();
    codesAtStop.store(reports.codes().size());
    stops.fetch_add(1);
  }
  static void Data(int32_t id, int32_t code, int64_t value, int32_t extra, void* self) {
    StopFromInside* s = static_cast<StopFromInside*>(self);
    Reports::Data(id, code, value, extra, &s->reports);
    if (code == s->stopOn) s->StopOnce();
  }
  static void Osd(int32_t, uint8_t*, int32_t, int32_t, time64_t, void* self) {
    StopFromInside* s = static_cast<StopFromInside*>(self);
    if (s->stopOn == kOnPicture) s->StopOnce();
  }
};

// Each thread that reports: the clock thread (the end, a lost connection),
// the protocol's reader (a refusal), the dispatcher (a write failure, a
// picture) and the progress thread. The stop returns inside the callback,
// nothing is reported after it, the session is deleted once the callback
// has returned (its file is closed), and the driver can start again.
TEST_F(ExportSessionTest, StopFromInsideEveryCallbackReleasesTheSessionAfterIt) {
  const struct {
    const char* name;
    int32_t stopOn;
    int exportError;
    bool missingFolder;
    bool dropConnection;
    bool decoded;
    bool slow;
  } kRows[] = {
      {"end", Streaming::kExportDone, 0, false, false, false, false},
      {"lost connection", Streaming::kExportConnectionFailed, 0, false, true, false, false},
      {"refusal", Streaming::kExportRefused, 1011, false, false, false, false},
      {"write failure", Streaming::kExportWriteFailed, 0, true, false, false, false},
      {"progress", Streaming::kExportProgress, 0, false, false, false, true},
      {"picture", StopFromInside::kOnPicture, 0, false, false, true, true},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    Peers::PlaybackPeer peer;
    peer.setRecording(Plain());
    peer.setExportError(row.exportError);
    if (row.dropConnection) peer.dropAfterParts(0, 25);
    if (row.slow) peer.setExportPartPause(std::chrono::milliseconds(20));
    const std::string base = row.missingFolder ? file("missing-folder/clip") : file(row.name);
    Streaming::SExportParam p = request(peer.port(), base, kTimeBase, kTimeBase + 100000000);
    p.passThrough = row.decoded ? 0 : 1;
    Streaming::IExport* exporter = Streaming::CreateExport(player_.get());
    StopFromInside caller;
    caller.exporter = &exporter;
    caller.stopOn = row.stopOn;
    ASSERT_EQ(exporter->start(p, &StopFromInside::Osd, &caller, &StopFromInside::Data, &caller), 1);
    ASSERT_TRUE(peer.waitUntil(std::chrono::seconds(30), [&] { return caller.stops.load() == 1; }));
    // A failure ends the run: a second start waits for nothing the first
    // one left behind.
    if (row.missingFolder) {
      Reports again;
      const std::string second = file("again");
      ASSERT_EQ(exporter->start(request(peer.port(), second, kTimeBase, kTimeBase + 100000000), nullptr, nullptr,
                                &Reports::Data, &again),
                1);
      ASSERT_TRUE(again.waitEnd());
      ASSERT_EQ(again.ends().size(), 1u);
      EXPECT_EQ(again.ends()[0].code, Streaming::kExportDone);
      EXPECT_EQ(probe(second + ".MOV").frames, 50);
    }
    Streaming::ReleaseExport(&exporter);

    const auto codes = caller.reports.codes();
    EXPECT_EQ(codes.size(), caller.codesAtStop.load());
    const auto ends = caller.reports.ends();
    if (row.stopOn == Streaming::kExportProgress || row.stopOn == StopFromInside::kOnPicture) {
      EXPECT_TRUE(ends.empty());
    } else {
      ASSERT_EQ(ends.size(), 1u);
      EXPECT_EQ(ends[0].code, row.stopOn);
    }
    if (row.stopOn == Streaming::kExportDone) {
      EXPECT_EQ(probe(base + ".MOV").frames, 50);
    }
    // What a stopped export wrote is a closed, readable file.
    if (row.slow) {
      EXPECT_GE(probe(base + ".MOV").frames, 1);
    }
  }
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
  e.ReportProgress(0);                                                                                // nothing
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

// Reports made while the caller's callback runs (on its own thread, on a
// thread it waits for, or after it stopped and started again) reach the
// caller after that callback returns, in the order they were made; those
// still queued when the callback stopped the export are dropped.
TEST(ExportDriver, ReportsMadeWhileACallbackRunsFollowItInOrder) {
  using Codes = std::vector<std::pair<int32_t, int64_t>>;
  const struct {
    const char* name;
    bool otherThread;
    bool stop;
    Codes expected;
  } kRows[] = {
      {"progress on the same thread",
       false,
       false,
       {{Streaming::kExportProgress, 0}, {Streaming::kExportProgress, 50}}},
      {"the end from a thread the callback waits for",
       true,
       false,
       {{Streaming::kExportProgress, 0}, {Streaming::kExportProgress, 100}, {Streaming::kExportDone, 100}}},
      {"the end, then a stop", true, true, {{Streaming::kExportProgress, 0}}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    IdleHost host;
    Streaming::Export e(&host);
    struct Caller {
      Streaming::Export* exporter;
      bool otherThread;
      bool stop;
      Reports reports;
      int calls = 0;
    } caller{&e, row.otherThread, row.stop, {}};
    auto data = [](int32_t id, int32_t code, int64_t value, int32_t extra, void* self) {
      Caller* c = static_cast<Caller*>(self);
      Reports::Data(id, code, value, extra, &c->reports);
      if (++c->calls != 1) return;
      if (!c->otherThread) {
        c->exporter->ReportProgress(1600);
        return;
      }
      std::thread ender([c] { Streaming::Export::StatusHandler(Streaming::kEPFinished, c->exporter); });
      ender.join();
      if (c->stop) c->exporter->stop();
    };
    ASSERT_EQ(e.start(request(1, "/tmp/never", 1000, 2000), nullptr, nullptr, data, &caller), 1);
    e.ReportProgress(1200);
    Codes got;
    for (const auto& c : caller.reports.codes()) got.emplace_back(c.code, c.value);
    EXPECT_EQ(got, row.expected);
    e.stop();
  }
}

}  // namespace

namespace {

// The recording with a 2 s tone of G.711 in 20 ms parts beside the pictures, in time order.
std::vector<Peers::PlaybackPeer::Frame> WithTone() {
  const std::vector<uint8_t> bytes = TestMedia::readFile(TestMedia::makeWithFfmpeg(
      "export_tone_2s.ulaw",
      "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=2 -ac 1 -ar 8000 -c:a pcm_mulaw -f mulaw {out}"));
  const std::string tone(bytes.begin(), bytes.end());
  auto frames =
      join(Plain(), Peers::PlaybackPeer::FromTrack(
                        Peers::StreamingPeer::AudioTrack(tone, 160, 20000, "audio/x-g711-mulaw"), kTimeBase + 1000));
  std::stable_sort(
      frames.begin(), frames.end(),
      [](const Peers::PlaybackPeer::Frame& a, const Peers::PlaybackPeer::Frame& b) { return a.time < b.time; });
  return frames;
}

struct AudioProbe {
  std::string codec;
  int rate = 0;
  int channels = 0;
  double seconds = 0;
};

// ffprobe's view of the first audio stream; an empty codec when there is none.
AudioProbe probeAudio(const std::string& file) {
  const std::string out = TestMedia::capture(
      "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels:format=duration "
      "-of default=nw=1 " +
      TestMedia::shellQuote(file) + " 2>/dev/null");
  AudioProbe p;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == "codec_name") p.codec = value;
    if (key == "sample_rate") p.rate = atoi(value.c_str());
    if (key == "channels") p.channels = atoi(value.c_str());
    if (key == "duration") p.seconds = atof(value.c_str());
  }
  return p;
}

struct ContainerCase {
  const char* name;
  int32_t kind;
  uint8_t passThrough;
  const char* extension;
  const char* audioCodec;
};

void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.name; }

class ExportContainerTest : public ExportSessionTest, public ::testing::WithParamInterface<ContainerCase> {};

}  // namespace

// Every container kind carries the pictures and the audio beside them, and is sealed.
TEST_P(ExportContainerTest, PicturesAndAudioInEveryContainer) {
  const ContainerCase& c = GetParam();
  peer_.setRecording(WithTone());
  const std::string base = file("media");
  ASSERT_NO_FATAL_FAILURE(
      runWithAudio(request(peer_.port(), base, kTimeBase, kTimeBase + 100000000), c.kind, c.passThrough, 1));

  const std::string name = base + c.extension;
  const Probe v = probe(name);
  EXPECT_EQ(v.frames, 50);
  EXPECT_EQ(v.width, 160);
  EXPECT_EQ(v.height, 120);
  if (!c.passThrough) {
    EXPECT_EQ(decodedFrames(name), 50);
  }
  const AudioProbe a = probeAudio(name);
  EXPECT_EQ(a.codec, c.audioCodec);
  EXPECT_EQ(a.rate, 8000);
  EXPECT_EQ(a.channels, 1);
  // The tone lasts 2 s; the file holds about that.
  EXPECT_GT(a.seconds, 1.5);
  EXPECT_LT(a.seconds, 2.5);
  EXPECT_TRUE(Streaming::CheckWatermark(name.c_str(), c.kind));
  // The export asked for the audio.
  const auto requests = peer_.requests("export");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].body.find("<excludeAudio>false</excludeAudio>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, ExportContainerTest,
    ::testing::Values(ContainerCase{"MovPassThrough", Streaming::kContainerMov, 1, ".MOV", "aac"},
                      ContainerCase{"MovDecoded", Streaming::kContainerMov, 0, ".MOV", "aac"},
                      ContainerCase{"AsfPassThrough", Streaming::kContainerAsf, 1, ".ASF", "pcm_s16le"},
                      ContainerCase{"AviPassThrough", Streaming::kContainerAvi2, 1, ".AVI", "pcm_s16le"},
                      ContainerCase{"AviDecoded", Streaming::kContainerAvi2, 0, ".AVI", "pcm_s16le"}),
    [](const ::testing::TestParamInfo<ContainerCase>& info) { return std::string(info.param.name); });

// Pictures before a key frame: at the start of the export their size is not
// known, so they open no file and are not written; after a split (a gap here)
// the file is open at the old size and takes them, ahead of its first key frame.
TEST_F(ExportSessionTest, PicturesBeforeAKeyFrame) {
  exportSettings().splitGapLimit = 10000000;  // 1 s
  auto first = Plain();
  first.erase(first.begin(), first.begin() + 3);                             // begins at the fourth picture
  auto second = track(160, 120, 20, kTimeBase + 50 * kInterval + 20000000);  // 2 s later
  second.erase(second.begin(), second.begin() + 3);
  ASSERT_FALSE(first.front().keyFrame);
  ASSERT_FALSE(second.front().keyFrame);
  peer_.setRecording(join(first, second));
  const std::string base = file("midgop");
  ASSERT_TRUE(run(request(peer_.port(), base, kTimeBase, kTimeBase + 200000000)));
  const auto ends = reports_.ends();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].code, Streaming::kExportDone);
  EXPECT_EQ(ends[0].extra, 1);
  // 47 received: the 7 before the first key frame have no size yet.
  EXPECT_EQ(probe(base + ".MOV").frames, 40);
  EXPECT_EQ(decodedFrames(base + ".MOV"), 40);
  // 17 received, all written: 7 ahead of the key frame, which decodes on.
  EXPECT_EQ(probe(base + "_1.MOV").frames, 17);
  EXPECT_GE(decodedFrames(base + "_1.MOV"), 10);
  for (const char* name : {".MOV", "_1.MOV"})
    EXPECT_TRUE(Streaming::CheckWatermark((base + name).c_str(), Streaming::kContainerMov)) << name;
}

// ---- Audio conversion of ASF files --------------------------------------------

namespace {

// Interleaved 16-bit little-endian frames: channel c of frame k is value(k, c).
std::vector<uint8_t> Pcm16(int frames, int channels, int (*value)(int, int)) {
  std::vector<uint8_t> out;
  for (int k = 0; k < frames; ++k)
    for (int c = 0; c < channels; ++c) {
      const uint16_t v = static_cast<uint16_t>(static_cast<int16_t>(value(k, c)));
      out.push_back(static_cast<uint8_t>(v & 0xFF));
      out.push_back(static_cast<uint8_t>(v >> 8));
    }
  return out;
}

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes, int32_t count) {
  std::vector<int16_t> out;
  for (int32_t i = 0; i + 1 < count; i += 2)
    out.push_back(static_cast<int16_t>(static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8))));
  return out;
}

}  // namespace

TEST(ExportAudioConversion, RatesAndChannelsBecomeEightKilohertzMono) {
  std::vector<uint8_t> out(65536);
  int32_t used = 0;
  // 44100 Hz stereo: one second gives 8000 samples, each the channels' mean.
  {
    const auto in = Pcm16(44100, 2, [](int, int c) { return c == 0 ? 1001 : -3; });
    ASSERT_LE(in.size(), 65536u * 4);
    // One second of stereo is more than a block: convert it as the session does, piece by piece.
    int32_t total = 0;
    for (size_t done = 0; done < in.size();) {
      const int32_t n = Streaming::EPSession::convertAudioBlock(
          in.data() + done, static_cast<int32_t>(std::min<size_t>(65536, in.size() - done)), 2, 16, 44100, out.data(),
          65536, &used);
      ASSERT_GT(used, 0);
      for (int16_t s : Samples(out, n)) ASSERT_EQ(s, 500 + (-1));  // 1001/2 + -3/2, each truncated
      total += n;
      done += static_cast<size_t>(used);
    }
    // Blocks restart the step table, so a cut block may give a sample more or less.
    EXPECT_NEAR(total / 2, 8000, 4);
  }
  // 16000 Hz takes every second frame.
  {
    const auto in = Pcm16(10, 1, [](int k, int) { return k * 10; });
    const int32_t n = Streaming::EPSession::convertAudioBlock(in.data(), static_cast<int32_t>(in.size()), 1, 16, 16000,
                                                              out.data(), 65536, &used);
    EXPECT_EQ(Samples(out, n), (std::vector<int16_t>{0, 20, 40, 60, 80}));
    EXPECT_EQ(used, static_cast<int32_t>(in.size()));
  }
  // 4000 Hz repeats every frame twice.
  {
    const auto in = Pcm16(3, 1, [](int k, int) { return k + 1; });
    const int32_t n = Streaming::EPSession::convertAudioBlock(in.data(), static_cast<int32_t>(in.size()), 1, 16, 4000,
                                                              out.data(), 65536, &used);
    EXPECT_EQ(Samples(out, n), (std::vector<int16_t>{1, 1, 2, 2, 3, 3}));
  }
  // 8000 Hz 8-bit: (u - 128) * 256.
  {
    const std::vector<uint8_t> in = {128, 255, 0};
    const int32_t n = Streaming::EPSession::convertAudioBlock(in.data(), 3, 1, 8, 8000, out.data(), 65536, &used);
    EXPECT_EQ(Samples(out, n), (std::vector<int16_t>{0, 127 * 256, -128 * 256}));
  }
  // 11025 Hz goes through the step table: 441 frames give 320 samples.
  {
    const auto in = Pcm16(441, 1, [](int k, int) { return k; });
    const int32_t n = Streaming::EPSession::convertAudioBlock(in.data(), static_cast<int32_t>(in.size()), 1, 16, 11025,
                                                              out.data(), 65536, &used);
    const auto s = Samples(out, n);
    ASSERT_EQ(s.size(), 320u);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 1);  // table[0] = trunc(1.378125) - 0 = 1
    EXPECT_EQ(s[2], 2);  // table[1] = trunc(2.75625) - 1 = 1
    EXPECT_EQ(s[3], 4);  // table[2] = trunc(4.134375) - 2 = 2
  }
  // Nothing in, or a format the converter does not know: nothing out.
  EXPECT_EQ(Streaming::EPSession::convertAudioBlock(nullptr, 10, 1, 16, 8000, out.data(), 65536, &used), 0);
  {
    const auto in = Pcm16(4, 1, [](int, int) { return 1; });
    EXPECT_EQ(Streaming::EPSession::convertAudioBlock(in.data(), 8, 1, 24, 8000, out.data(), 65536, &used), 0);
    EXPECT_EQ(Streaming::EPSession::convertAudioBlock(in.data(), 8, 0, 16, 8000, out.data(), 65536, &used), 0);
  }
}

// 8-bit audio at 1000 Hz grows sixteenfold: the output fills and the caller
// goes on from what was used, so nothing is lost and nothing overflows.
TEST(ExportAudioConversion, OutputThatWouldOverflowIsConvertedInPieces) {
  const std::vector<uint8_t> in(65536, 200);
  std::vector<uint8_t> out(65536 + 16, 0xEE);
  int64_t samples = 0;
  for (int32_t done = 0; done < static_cast<int32_t>(in.size());) {
    int32_t used = 0;
    const int32_t n = Streaming::EPSession::convertAudioBlock(in.data() + done, static_cast<int32_t>(in.size()) - done,
                                                              1, 8, 1000, out.data(), 65536, &used);
    ASSERT_LE(n, 65536);
    ASSERT_GT(used, 0);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(out[65536 + i], 0xEE);
    samples += n / 2;
    done += used;
  }
  EXPECT_EQ(samples, 65536LL * 8);
}

// ---- Parts and sound in sync ----------------------------------------------------

namespace {

// 4 s of pictures, and beside them a recorded sound: 20 ms bursts of a 1 kHz
// tone at irregular times after the first picture (so no offset hides behind
// their spacing), one in each group of pictures.
constexpr int kSyncPictures = 100;
const double kBurstSeconds[] = {0.30, 0.62, 1.05, 1.33, 1.85, 2.12, 2.65, 2.93, 3.45, 3.71};
constexpr int kRate = 8000;
// The audio of a file may end up to one AAC frame from where its pictures end.
constexpr double kAudioFrameSeconds = 1024.0 / kRate;
// A burst is heard within this of the picture recorded with it.
constexpr double kSyncSeconds = 0.03;
// The sound's parts come this long after the picture beside them.
constexpr int64_t kAudioLag = 1000;

std::vector<Peers::PlaybackPeer::Frame> WithBursts() {
  const std::vector<uint8_t> bytes = ProbeMedia::ToneBursts(
      std::vector<double>(std::begin(kBurstSeconds), std::end(kBurstSeconds)), kSyncPictures / 25, "mulaw");
  const std::string sound(bytes.begin(), bytes.end());
  auto frames =
      join(track(160, 120, kSyncPictures, kTimeBase),
           Peers::PlaybackPeer::FromTrack(Peers::StreamingPeer::AudioTrack(sound, 160, 20000, "audio/x-g711-mulaw"),
                                          kTimeBase + kAudioLag));
  std::stable_sort(
      frames.begin(), frames.end(),
      [](const Peers::PlaybackPeer::Frame& a, const Peers::PlaybackPeer::Frame& b) { return a.time < b.time; });
  return frames;
}

// The MD5 of every picture ffmpeg decodes from the file.
std::vector<std::string> pictureDigests(const std::string& file) {
  std::vector<std::string> out;
  std::istringstream md5(TestMedia::capture("ffmpeg -v error -i " + TestMedia::shellQuote(file) +
                                            " -map 0:v:0 -f framemd5 - 2>/dev/null"));
  std::string line;
  while (std::getline(md5, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t comma = line.rfind(',');
    if (comma != std::string::npos) out.push_back(line.substr(comma + 1));
  }
  return out;
}

struct SyncCase {
  const char* name;
  int32_t kind;
  uint8_t passThrough;
  const char* extension;
  uint64_t sizeLimit;  // 0: the default
  int startPicture;    // the request starts at this picture
  bool fromKeyFrame;   // the recorder answers from the key frame before the start
  int files;
};

void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

class ExportSyncTest : public ExportSessionTest, public ::testing::WithParamInterface<SyncCase> {};

}  // namespace

// Every picture of the range is in exactly one file, in order; each file's
// sound lasts as long as its pictures and each burst plays with the picture
// recorded beside it.
TEST_P(ExportSyncTest, EveryPictureOnceAndTheSoundInStep) {
  const SyncCase& c = GetParam();
  if (c.sizeLimit) exportSettings().splitSizeLimit = c.sizeLimit;
  peer_.setRecording(WithBursts());
  peer_.setExportFromKeyFrame(c.fromKeyFrame);
  const std::string base = file("sync");
  ASSERT_NO_FATAL_FAILURE(runWithAudio(
      request(peer_.port(), base, kTimeBase + c.startPicture * kInterval, kTimeBase + kSyncPictures * kInterval),
      c.kind, c.passThrough, c.files));
  EXPECT_FALSE(exists(base + "_" + std::to_string(c.files) + c.extension));

  // The pictures the files should hold: from the first one sent on.
  const int firstPicture = c.fromKeyFrame ? c.startPicture / kGop * kGop : c.startPicture;
  std::vector<std::string> all;
  double fileStart = firstPicture * kInterval / 1e7;  // recorded time of the file's first picture, from picture 0
  for (int i = 0; i < c.files; ++i) {
    const std::string name = base + (i ? "_" + std::to_string(i) : std::string()) + c.extension;
    SCOPED_TRACE(name);
    const std::vector<double> times = ProbeMedia::PacketTimes(name, "v:0");
    const std::vector<std::string> pictures = pictureDigests(name);
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(pictures.size(), times.size());  // every picture decodes
    all.insert(all.end(), pictures.begin(), pictures.end());
    const double videoStart = times.front();
    const double videoEnd = times.back() + kInterval / 1e7;
    const double fileEnd = fileStart + (videoEnd - videoStart);

    const std::vector<int16_t> sound = ProbeMedia::Sound(name, kRate);
    const double soundEnd = static_cast<double>(sound.size()) / kRate;
    EXPECT_NEAR(soundEnd, videoEnd, kAudioFrameSeconds);

    // Each burst recorded while this file's pictures were is heard with its picture.
    const std::vector<double> heard = ProbeMedia::Onsets(sound, kRate);
    int expected = 0;
    for (double burst : kBurstSeconds) {
      const double recorded = burst + kAudioLag / 1e7;
      // The sound begins at the requested start, the first picture may come before it.
      if (recorded < std::max(fileStart, c.startPicture * kInterval / 1e7) + 0.01 || recorded > fileEnd - 0.03)
        continue;
      ++expected;
      const double want = videoStart + (recorded - fileStart);
      EXPECT_NEAR(ProbeMedia::NearestOnset(heard, want), want, kSyncSeconds) << "burst recorded at " << burst << " s";
    }
    EXPECT_EQ(static_cast<int>(heard.size()), expected);
    fileStart = fileEnd;
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(kSyncPictures - firstPicture));
  if (c.passThrough) {
    // Written as received: the pictures are the recording's, in its order.
    const std::string source = file("source.h264");
    {
      const std::string bytes = h264(160, 120, kSyncPictures);
      std::ofstream(source, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<std::string> recorded = pictureDigests(source);
    ASSERT_EQ(recorded.size(), static_cast<size_t>(kSyncPictures));
    recorded.erase(recorded.begin(), recorded.begin() + firstPicture);
    EXPECT_EQ(all, recorded);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sync, ExportSyncTest,
    ::testing::Values(SyncCase{"MovOneFile", Streaming::kContainerMov, 1, ".MOV", 0, 0, false, 1},
                      // Tiny limit: each group of pictures is a file of its own.
                      SyncCase{"MovParts", Streaming::kContainerMov, 1, ".MOV", 1, 0, false, kSyncPictures / kGop},
                      SyncCase{"MovDecodedParts", Streaming::kContainerMov, 0, ".MOV", 1, 0, false,
                               kSyncPictures / kGop},
                      SyncCase{"AviFromKeyFrameBeforeStart", Streaming::kContainerAvi2, 1, ".AVI", 0, 6, true, 1},
                      SyncCase{"AviParts", Streaming::kContainerAvi2, 1, ".AVI", 1, 0, false, kSyncPictures / kGop}),
    [](const ::testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });
