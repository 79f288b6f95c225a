// The export controller over the real driver and the playback peer: a span
// split at failover boundaries into numbered parts, progress across parts,
// the failure summary, and deletion of the failed part's file only.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "ExportTestSupport.h"
#include "engine/streaming/export/ExportController.h"
#include "engine/streaming/export/ExportSettings.h"
#include "engine/streaming/export/ExportWatermark.h"
#include "sysutils/Settings.h"

namespace {

using namespace ExportTest;

// Drives CExportController through whole exports, then compares item results, signals, files on
// disk and the requests the peers received. A test loads recordings into local peers, maps server
// ids to their ports in FakeSite, and installs Segments or OneSegment, which decides how a request
// is cut into parts. The callback and the signal connections have to be in place before
// StartExport, because the controller reports from its own threads. runExport gathers those
// signals into an Outcome and blocks until the summary; tests that act during an export or delete
// the controller do their own waiting.
QCoreApplication* app() {
  // QCoreApplication keeps references to argc and argv, so they are static and outlive this call.
  static int argc = 1;
  static char name[] = "streaming_export_tests";
  static char* argv[] = {name, nullptr};
  // Evaluated once. If an application already exists, this stays null and so does the return
  // value; callers use app() for its effect and ignore the result.
  static QCoreApplication* instance = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  return instance;
}

// The site: cameras and recording servers reached at the peers' ports.
class FakeSite : public IExportSite {
 public:
  // A server id missing here has no recording agent, and GetRecordingServer refuses it.
  std::map<uint64_t, uint16_t> serverPorts;
  // Empty by default, which grants access for all servers.
  std::set<uint64_t> deniedServers;
  bool GetGeneralItemAccess(int category, int item, uint64_t serverId, uint64_t) override {
    EXPECT_EQ(category, 13);
    EXPECT_EQ(item, 206);
    return deniedServers.count(serverId) == 0;
  }
  bool HasRecordingServerAgent(uint64_t serverId) override { return serverPorts.count(serverId) != 0; }
  // Succeeds for an unknown server too, leaving host and port as the caller passed them.
  bool FillConnectInfo(uint64_t serverId, uint64_t deviceId, SConnectInfo* info, QString* name) override {
    info->sessionId = 41;
    info->originalServerId = serverId;
    info->targetServerId = serverId;
    info->deviceId = deviceId;
    info->protocolGeneration = Streaming::kGenerationSecond;
    // The camera's own recording server, as its device agent knows it.
    auto it = serverPorts.find(serverId);
    if (it != serverPorts.end()) {
      Streaming::CopyConnectText(info->host, "127.0.0.1");
      info->port = it->second;
    }
    if (name) *name = "Camera 77";
    return true;
  }
  bool GetRecordingServer(uint64_t serverId, QString* host, int* port, QString* user, QString* password,
                          int* status) override {
    auto it = serverPorts.find(serverId);
    if (it == serverPorts.end()) return false;
    *host = "127.0.0.1";
    *port = it->second;
    *user = "admin";
    *password = "pw";
    *status = 0;
    return true;
  }
  uint64_t QueryBackupDataSize(uint64_t, uint64_t, time64_t, time64_t, int* code) override {
    *code = 1000;
    return 1;
  }
};

// Failover log: [kTimeBase + 20 frames, kTimeBase + 30 frames) is served by server 9.
void Segments(QList<FailoverSegment>* out, uint64_t serverId, uint64_t deviceId, time64_t start, time64_t end, void*) {
  // Both cuts fall on key frames, as one comes every 10 pictures, so the parts beginning at
  // pictures 20 and 30 decode from their first picture.
  const time64_t cut1 = kTimeBase + 20 * kInterval;
  const time64_t cut2 = kTimeBase + 30 * kInterval;
  const time64_t points[] = {start, cut1, cut2, end};
  for (int i = 0; i < 3; ++i) {
    // A request for pictures 0 to 50 gives 0-20, 20-30 and 30-50. An empty pair gives no segment:
    // a request starting exactly at picture 20 has its first two points equal and yields two
    // segments.
    if (points[i + 1] <= points[i]) continue;
    FailoverSegment s;
    s.serverId = serverId;
    // The camera still belongs to serverId in the middle piece; only the server holding the
    // recording changes.
    s.servingServerId = i == 1 ? 9 : serverId;
    s.deviceId = deviceId;
    s.start = points[i];
    s.end = points[i + 1];
    out->append(s);
  }
}

// One segment whatever the span.
void OneSegment(QList<FailoverSegment>* out, uint64_t serverId, uint64_t deviceId, time64_t start, time64_t end,
                void*) {
  FailoverSegment s;
  s.serverId = serverId;
  s.servingServerId = serverId;
  s.deviceId = deviceId;
  s.start = start;
  s.end = end;
  out->append(s);
}

// finished stays false when the wait in runExport times out, so tests assert it before relying on
// the rest. Messages keep their order of arrival.
struct Outcome {
  bool finished = false;
  std::vector<int> progress;
  std::vector<std::pair<int, QString>> messages;
};

// The controller's reports come on its own threads: they are taken there,
// under a lock of the test's own, and the test waits on that lock (not on
// an event loop, which would order them only inside Qt).
Outcome runExport(CExportController& controller, const QList<SExportCtx>& requests) {
  app();
  std::mutex lock;
  std::condition_variable changed;
  Outcome out;
  // Without a context object the lambdas run directly on the emitting thread, hence the lock in
  // each. They capture locals by reference, so the handles are kept to disconnect them before this
  // function returns.
  const QMetaObject::Connection connections[] = {
      QObject::connect(&controller, &IExportController::UpdateProgress,
                       [&](int v) {
                         std::lock_guard<std::mutex> l(lock);
                         out.progress.push_back(v);
                       }),
      QObject::connect(&controller, &IExportController::MessageNotify,
                       [&](int code, QString text) {
                         std::lock_guard<std::mutex> l(lock);
                         out.messages.emplace_back(code, text);
                       }),
      QObject::connect(&controller, &IExportController::FinisheNotify,
                       [&] {
                         std::lock_guard<std::mutex> l(lock);
                         out.finished = true;
                         // Notified with the lock held: the waiter cannot return and destroy the
                         // condition variable while it is still being used here.
                         changed.notify_all();
                       }),
  };
  controller.StartExport(requests);
  {
    std::unique_lock<std::mutex> l(lock);
    // The predicate is tested before sleeping, so a summary that came during StartExport is not
    // missed.
    changed.wait_for(l, std::chrono::seconds(60), [&] { return out.finished; });  // bound on failure only
  }
  for (const QMetaObject::Connection& c : connections) QObject::disconnect(c);
  // A slot that began before the disconnect may still be adding to out, so the copy is made under
  // the lock.
  std::lock_guard<std::mutex> l(lock);
  return out;
}

// Asks for 50 pictures of 400000 units each, 20000000 units or 2 s in all. filePath carries no
// extension; with format 4 the tests find the files under .MOV, after any part number.
SExportCtx requestFor(const std::string& folder, const char* title) {
  SExportCtx r;
  r.startTime = kTimeBase;
  r.endTime = kTimeBase + 50 * kInterval;
  r.serverId = 5;
  r.deviceId = 77;
  r.fileTitle = title;
  r.filePath = QString::fromStdString(folder + "/" + title);
  r.format = 4;
  return r;
}

class ExportControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    // 50 ms, so a test with a broken connection does not sit through a long back-off.
    SysUtils::settings().reconnectBackoffMicros = 50000;
    folder_ = freshFolder();
  }
  void TearDown() override { TestMedia::run("rm -rf " + TestMedia::shellQuote(folder_)); }
  std::string folder_;
};

TEST_F(ExportControllerTest, FailoverSplitsIntoNumberedPartsAndOnlyTheFailedPartsFileGoes) {
  Peers::PlaybackPeer main;
  Peers::PlaybackPeer failover;
  main.setRecording(track(160, 120, 50, kTimeBase));
  // Both peers hold the same 50 pictures, so a part fetched from the wrong server would still fill
  // a file. The request logs checked at the end tell the two apart.
  failover.setRecording(track(160, 120, 50, kTimeBase));
  failover.dropAfterParts(0, 4);  // the failover server's part breaks off
  FakeSite site;
  site.serverPorts = {{5, main.port()}, {9, failover.port()}};
  CExportController controller(&site, nullptr);
  controller.SetSegmentCallback(&Segments, nullptr);

  const Outcome out = runExport(controller, {requestFor(folder_, "clip")});
  ASSERT_TRUE(out.finished);

  const QList<SExportCtx> items = controller.Items();
  // Items() holds the parts, not the requests: one request cut twice becomes three items.
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0].fileTitle, "clip_001");
  EXPECT_EQ(items[1].fileTitle, "clip_002");
  EXPECT_EQ(items[2].fileTitle, "clip_003");
  EXPECT_EQ(items[1].targetServerId, 9u);
  EXPECT_EQ(items[0].result, 0);
  // The broken connection gives this item 13, yet the next one still reaches 0: a failed part does
  // not end the export.
  EXPECT_EQ(items[1].result, 13);
  EXPECT_EQ(items[2].result, 0);

  const std::string base = folder_ + "/clip";
  // The end of a span is exclusive. Picture 20 lies exactly at this part's end time and is left
  // out, so pictures 0 to 19 make 20; the third part holds 30 to 49.
  EXPECT_EQ(probe(base + "_001.MOV").frames, 20);
  EXPECT_TRUE(Streaming::CheckWatermark((base + "_001.MOV").c_str(), Streaming::kContainerMov));
  EXPECT_FALSE(exists(base + "_002.MOV"));
  EXPECT_EQ(probe(base + "_003.MOV").frames, 20);
  EXPECT_TRUE(Streaming::CheckWatermark((base + "_003.MOV").c_str(), Streaming::kContainerMov));

  ASSERT_EQ(out.messages.size(), 1u);
  EXPECT_EQ(out.messages[0].first, MSG_SOME_FAILED);
  // The text lists the titles of failed parts, each preceded by a line break, so it starts with
  // one.
  EXPECT_EQ(out.messages[0].second, QString("\r\nclip_002"));
  // Progress of the whole export: part 1 complete is a third, part 3 complete all of it.
  EXPECT_NE(std::find(out.progress.begin(), out.progress.end(), 33), out.progress.end());
  EXPECT_EQ(out.progress.back(), 100);
  EXPECT_FALSE(controller.IsRunning());

  // Each part asked its own server for its own span.
  const auto first = main.requests("export");
  // Parts 1 and 3 both come from the camera's own server, in that order.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].startTime, kTimeBase);
  EXPECT_EQ(first[0].endTime, kTimeBase + 20 * kInterval);
  EXPECT_EQ(first[1].startTime, kTimeBase + 30 * kInterval);
  const auto second = failover.requests("export");
  ASSERT_EQ(second.size(), 1u);
  // The two ids differ on purpose: serverId names the server asked for the recording, while
  // cameraId keeps the camera's original server.
  EXPECT_NE(second[0].body.find("<serverId>9</serverId><cameraId><server>5</server>"), std::string::npos);
}

// The thread that starts an export may run no Qt event loop (a C caller of
// the flat interface has none): every part and the summary come all the same.
TEST_F(ExportControllerTest, AnExportEndsWithoutAnEventLoopOnTheStartingThread) {
  const struct {
    const char* name;
    FailoverSegmentQuery segments;
    std::vector<std::string> files;
  } cases[] = {
      {"one part", &OneSegment, {"whole.MOV"}},
      {"three parts", &Segments, {"whole_001.MOV", "whole_002.MOV", "whole_003.MOV"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Peers::PlaybackPeer peer;
    peer.setRecording(track(160, 120, 50, kTimeBase));
    FakeSite site;
    // Both ids lead to one peer, so the middle part succeeds as well and all the listed files are
    // expected.
    site.serverPorts = {{5, peer.port()}, {9, peer.port()}};
    CExportController controller(&site, nullptr);
    controller.SetSegmentCallback(c.segments, nullptr);
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
    // No context object: the summary is taken on whatever thread gives it.
    QObject::connect(&controller, &IExportController::FinisheNotify, [&] {
      std::lock_guard<std::mutex> l(lock);
      finished = true;
      changed.notify_all();
    });
    controller.StartExport({requestFor(folder_, "whole")});
    {
      std::unique_lock<std::mutex> l(lock);
      // This thread blocks without processing events. Anything the controller queued to it would
      // stay undelivered, and the wait would run out.
      EXPECT_TRUE(changed.wait_for(l, std::chrono::seconds(30), [&] { return finished; }))
          << "the export waits for this thread's events";
    }
    for (const std::string& file : c.files) EXPECT_EQ(probe(folder_ + "/" + file).frames > 0, true) << file;
    EXPECT_FALSE(controller.IsRunning());
    // The wildcard stays outside the quoted folder so that the shell expands it. The next case
    // then starts without files of this title.
    TestMedia::run("rm -f " + TestMedia::shellQuote(folder_) + "/whole*");
  }
}

// The summary's receiver may delete the controller on the thread that
// gives the summary: that thread then touches nothing of it again.
TEST_F(ExportControllerTest, TheSummarysReceiverMayDeleteTheController) {
  Peers::PlaybackPeer peer;
  peer.setRecording(track(160, 120, 50, kTimeBase));
  FakeSite site;
  site.serverPorts = {{5, peer.port()}};
  // Held by a raw pointer because the slot below deletes it; an owner in this scope would delete
  // it twice.
  auto* controller = new CExportController(&site, nullptr);
  controller->SetSegmentCallback(&OneSegment, nullptr);
  std::mutex lock;
  std::condition_variable changed;
  bool deleted = false;
  QObject::connect(controller, &IExportController::FinisheNotify, [&, controller] {
    // Deleted before the flag is set, so the wait below also shows that the destructor returned on
    // the reporting thread. A destructor that waited for that same thread would never get there.
    delete controller;
    std::lock_guard<std::mutex> l(lock);
    deleted = true;
    changed.notify_all();
  });
  controller->StartExport({requestFor(folder_, "gone")});
  std::unique_lock<std::mutex> l(lock);
  EXPECT_TRUE(changed.wait_for(l, std::chrono::seconds(30), [&] { return deleted; }));
}

TEST_F(ExportControllerTest, EveryPartRefusedGivesTheDeniedSummary) {
  FakeSite site;
  // No peer is running: the entries merely make both servers known, so that a refusal is due to
  // access and not to a missing server.
  site.serverPorts = {{5, 1}, {9, 1}};
  // Server 9 is not denied, yet clip_002, which it serves, is expected in the summary. Access
  // therefore goes by the camera's own server, not by the one serving the part.
  site.deniedServers = {5};
  CExportController controller(&site, nullptr);
  controller.SetSegmentCallback(&Segments, nullptr);
  const Outcome out = runExport(controller, {requestFor(folder_, "clip")});
  ASSERT_TRUE(out.finished);
  ASSERT_EQ(out.messages.size(), 1u);
  EXPECT_EQ(out.messages[0].first, MSG_ALL_DENIED);
  EXPECT_EQ(out.messages[0].second, QString("\r\nclip_001\r\nclip_002\r\nclip_003"));
}

TEST_F(ExportControllerTest, OnePartThatFailsReportsCodeFourWithoutText) {
  Peers::PlaybackPeer peer;
  peer.setRecording(track(160, 120, 50, kTimeBase));
  peer.setExportError(1002);
  FakeSite site;
  site.serverPorts = {{5, peer.port()}};
  CExportController controller(&site, nullptr);
  controller.SetSegmentCallback(&OneSegment, nullptr);
  const Outcome out = runExport(controller, {requestFor(folder_, "single")});
  ASSERT_TRUE(out.finished);
  ASSERT_EQ(out.messages.size(), 1u);
  // A lone part has a code of its own and no title list, unlike the summaries for several parts.
  EXPECT_EQ(out.messages[0].first, MSG_ONE_FAILED);
  EXPECT_TRUE(out.messages[0].second.isEmpty());
  // One segment keeps the names as they were.
  EXPECT_EQ(controller.Items()[0].fileTitle, "single");
}

TEST_F(ExportControllerTest, MetadataSourcesWithMovFailWithoutStartingAnything) {
  FakeSite site;
  site.serverPorts = {{5, 1}};
  CExportController controller(&site, nullptr);
  controller.SetSegmentCallback(&OneSegment, nullptr);
  SExportCtx r = requestFor(folder_, "meta");
  // One metadata source is enough to make a format 4 request fail, although its video could be
  // exported.
  r.metadataSources.append(ServerDeviceId{5, 900});
  const Outcome out = runExport(controller, {r});
  ASSERT_TRUE(out.finished);
  // 12 here, against 13 for a lost connection: the item's result tells the two failures apart.
  EXPECT_EQ(controller.Items()[0].result, 12);
  ASSERT_EQ(out.messages.size(), 1u);
  EXPECT_EQ(out.messages[0].first, MSG_ONE_WRITE_FAILED);
}

TEST_F(ExportControllerTest, MetadataOnlyPartIsBookedByTheMetadataExport) {
  Peers::PlaybackPeer peer;
  // The item runs from 1 s to 2 s of the two-second request, with its one picture at 1 s.
  peer.setMetadataItems(Peers::PlaybackPeer::MetadataItem(5, 900, kTimeBase + 10000000, kTimeBase + 20000000, "GATE",
                                                          {kTimeBase + 10000000}));
  FakeSite site;
  site.serverPorts = {{5, peer.port()}};
  CExportController controller(&site, nullptr);
  controller.SetSegmentCallback(&OneSegment, nullptr);
  const int64_t savedWait = Streaming::exportSettings().metadataStartWaitMillis;
  Streaming::exportSettings().metadataStartWaitMillis = 10;
  SExportCtx r = requestFor(folder_, "meta");
  // With video off, the metadata is all there is to export. Format 2 gives the .AVI file checked
  // below.
  r.withVideo = false;
  r.format = 2;
  r.metadataSources.append(ServerDeviceId{5, 900});
  // Taken on the export's thread, while the context it names is valid.
  std::atomic<int> data{0};
  QObject::connect(&controller, &IExportController::WriteData,
                   [&](time64_t, SysUtils::RefcntPointer, int, int, int, IPBPlayer::frameInfo, SMetadataContext* ctx) {
                     EXPECT_EQ(ctx->sourceDeviceId, 900u);
                     ++data;
                   });
  const Outcome out = runExport(controller, {r});
  // Put back before the assertions, since a failed ASSERT leaves the test at once and would carry
  // the short wait into later tests.
  Streaming::exportSettings().metadataStartWaitMillis = savedWait;
  ASSERT_TRUE(out.finished);
  EXPECT_EQ(controller.Items()[0].result, 0);
  EXPECT_TRUE(out.messages.empty());
  EXPECT_EQ(data.load(), 2);  // the transaction and its one picture
  EXPECT_EQ(decodedFrames(folder_ + "/meta.AVI"), 1);
}

TEST_F(ExportControllerTest, NoPartFinishesAtOnce) {
  FakeSite site;
  CExportController controller(&site, nullptr);  // no segment query: no part
  const Outcome out = runExport(controller, {requestFor(folder_, "none")});
  // The summary is owed even when there is nothing to do; a caller waiting for it would otherwise
  // hang.
  EXPECT_TRUE(out.finished);
  EXPECT_TRUE(out.messages.empty());
}

TEST_F(ExportControllerTest, CancelDeletesTheFirstUnfinishedPartsFileOnly) {
  Peers::PlaybackPeer peer;
  peer.setRecording(track(160, 120, 50, kTimeBase));
  // Slows the sending so that part 1, with its 20 pictures, is still unfinished when its file is
  // seen and the cancel follows.
  peer.setExportPartPause(std::chrono::milliseconds(20));
  FakeSite site;
  site.serverPorts = {{5, peer.port()}, {9, peer.port()}};
  CExportController controller(&site, nullptr);
  controller.SetSegmentCallback(&Segments, nullptr);
  const std::string base = folder_ + "/c";
  // Files of the later parts from an earlier run stay.
  TestMedia::run("touch " + TestMedia::shellQuote(base + "_002.MOV") + " " + TestMedia::shellQuote(base + "_003.MOV"));
  // Started directly, since runExport would block until the summary and leave no chance to cancel.
  controller.StartExport({requestFor(folder_, "c")});
  ASSERT_TRUE(peer.waitUntil(std::chrono::seconds(20), [&] { return exists(base + "_001.MOV"); }));
  controller.CancelExport();
  // Checked as soon as CancelExport returns, so the deletion has to be complete by then.
  EXPECT_FALSE(exists(base + "_001.MOV"));
  EXPECT_TRUE(exists(base + "_002.MOV"));
  EXPECT_TRUE(exists(base + "_003.MOV"));
}

}  // namespace

// Names a camera or a user can give: each stays one entry of the export folder.
TEST_F(ExportControllerTest, FilePathFromOutsideTextStaysInTheFolder) {
  const QString folder = QString::fromStdString(folder_);
  // Both kinds of slash and control characters become an underscore, as does a dot in first place;
  // later dots stay. So "../../etc/passwd" turns into "_._.._etc_passwd", and ".." into "_.". An
  // empty title becomes a single underscore, and letters outside ASCII are kept.
  const struct {
    const char* title;
    const char* name;
  } kCases[] = {
      {"Camera 1", "Camera 1"},
      {"../../etc/passwd", "_._.._etc_passwd"},
      {"..", "_."},
      {".", "_"},
      {"", "_"},
      {"a\\..\\b", "a_.._b"},
      {"/abs/path", "_abs_path"},
      {".hidden", "_hidden"},
      {"line\nbreak\x01", "line_break_"},
      {"Kamera \xc3\xbc", "Kamera \xc3\xbc"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.title);
    const QString path = CExportController::ExportFilePath(folder, QString::fromUtf8(c.title));
    EXPECT_EQ(path, folder + "/" + QString::fromUtf8(c.name));
  }
  // A trailing separator on the folder is not doubled.
  EXPECT_EQ(CExportController::ExportFilePath(folder + "/", "x"), folder + "/x");
}

// A whole export under a hostile title: the part files land in the folder,
// numbered, and nothing is written beside it.
TEST_F(ExportControllerTest, ExportUnderAHostileTitleWritesOnlyIntoTheFolder) {
  Peers::PlaybackPeer main;
  Peers::PlaybackPeer failover;
  main.setRecording(track(160, 120, 50, kTimeBase));
  failover.setRecording(track(160, 120, 50, kTimeBase));
  FakeSite site;
  site.serverPorts = {{5, main.port()}, {9, failover.port()}};
  // The export folder sits one level down, so a file that climbed out by one ".." would land in
  // folder_, where the last check looks.
  const std::string inner = folder_ + "/out";
  ASSERT_EQ(TestMedia::run("mkdir -p " + TestMedia::shellQuote(inner)), 0);
  CExportController controller(&site, nullptr);
  controller.SetSegmentCallback(&Segments, nullptr);

  SExportCtx request = requestFor(inner, "x");
  request.fileTitle = "../escaped";
  // fileTitle keeps the raw text; the path alone is cleaned, to "_._escaped". The part numbers are
  // then added to that name.
  request.filePath = CExportController::ExportFilePath(QString::fromStdString(inner), request.fileTitle);
  const Outcome out = runExport(controller, {request});
  ASSERT_TRUE(out.finished);

  for (const char* n : {"_001", "_002", "_003"}) EXPECT_GT(probe(inner + "/_._escaped" + n + ".MOV").frames, 0) << n;
  // The folder above holds only the export folder.
  EXPECT_EQ(TestMedia::run("test \"$(ls -A " + TestMedia::shellQuote(folder_) + ")\" = out"), 0);
}
