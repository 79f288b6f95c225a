// Metadata search and metadata export against the playback peer's
// transaction lists: transactions and pictures delivered, progress and the
// outcome reported once, refusals and stops never reported as success.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "ExportTestSupport.h"
#include "engine/streaming/export/EPProtocol.h"
#include "engine/streaming/export/MetadataExport.h"
#include "sysutils/Settings.h"

namespace {

using namespace ExportTest;
using Peers::PlaybackPeer;

// Runs searches and exports against a scripted peer, or a listener that stays mute, and checks
// what reaches the callbacks. A test builds its parameters with the fixture's helpers, passes a
// recorder as the user pointer and waits for the outcome. The callbacks fill the recorder from
// other threads, so its mutex guards the lists and its condition variable wakes the waits. The
// recorder must be declared before whatever reports to it, so that it is destroyed later. Times
// count 10000000 to the second, so an offset of 5000000 is half a second.
constexpr int64_t kSecond = 10000000;

// The counts the tests expect come from here: three transactions, whose texts have 2, 1 and 1
// lines, so an export with pictures gives four. Each item also lists as many times as its text has
// lines. Changing a text or adding an item changes those expectations.
std::string threeItems() {
  return PlaybackPeer::MetadataItem(5, 900, kTimeBase + kSecond, kTimeBase + 2 * kSecond, "PLATE AB-123\nGATE 2",
                                    {kTimeBase + kSecond, kTimeBase + kSecond + 5000000}) +
         PlaybackPeer::MetadataItem(5, 900, kTimeBase + 3 * kSecond, kTimeBase + 4 * kSecond, "DOOR OPEN",
                                    {kTimeBase + 3 * kSecond}) +
         PlaybackPeer::MetadataItem(5, 900, kTimeBase + 5 * kSecond, kTimeBase + 6 * kSecond, "DOOR SHUT",
                                    {kTimeBase + 5 * kSecond});
}

// The callbacks are static because the interface takes plain function pointers; the recorder
// travels as the void pointer. Only Error and Progress notify the condition variable, so a wait on
// contents or pictures would not be woken by their arrival.
struct Seen {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> contents;
  std::vector<std::pair<int, int>> pictures;
  std::vector<std::pair<int, int>> progress;  // kind, percent
  // Holds every code reported, success included, so comparing the whole list with one element also
  // catches a second report.
  std::vector<int> errors;
  uint64_t server = 0;
  uint64_t device = 0;

  static void QueryData(time64_t, SysUtils::RefcntPointer* data, int32_t size, const IPBPlayer::frameInfo* info,
                        void* self) {
    Seen* s = static_cast<Seen*>(self);
    std::lock_guard<std::mutex> lock(s->m);
    // The length comes from size, so the text needs no terminating zero.
    s->contents.emplace_back(static_cast<const char*>(data->buffer()), static_cast<size_t>(size));
    // The reserved bytes carry the server id in the first eight and the device id in the next
    // eight. Each transaction overwrites the pair, so a test sees the ids of the last one.
    std::memcpy(&s->server, info->reserved, 8);
    std::memcpy(&s->device, info->reserved + 8, 8);
  }
  static void Error(int32_t code, void* self) {
    Seen* s = static_cast<Seen*>(self);
    std::lock_guard<std::mutex> lock(s->m);
    s->errors.push_back(code);
    s->cv.notify_all();
  }
  // One callback serves two purposes: a width of 0 marks a transaction's text, any other width a
  // picture buffer that the client has to fill in place.
  static void ExportData(time64_t, SysUtils::RefcntPointer* data, int32_t size, int32_t w, int32_t h,
                         const IPBPlayer::frameInfo*, void* self) {
    Seen* s = static_cast<Seen*>(self);
    std::lock_guard<std::mutex> lock(s->m);
    if (w == 0) {
      s->contents.emplace_back(static_cast<const char*>(data->buffer()), static_cast<size_t>(size));
    } else {
      s->pictures.emplace_back(w, h);
      // The client draws the text: a grey picture is enough here.
      std::memset(data->buffer(), 0x80, static_cast<size_t>(size));
    }
  }
  // Kind 1 is a running percentage; any other kind is the outcome, for example 0 with 100 for
  // success or 6 with 0 for an unsupported kind.
  static void Progress(int32_t kind, int32_t percent, void* self) {
    Seen* s = static_cast<Seen*>(self);
    std::lock_guard<std::mutex> lock(s->m);
    s->progress.emplace_back(kind, percent);
    s->cv.notify_all();
  }
  // Waits for any report, not for a failure: code 0 also makes the list non-empty. False means
  // that 30 seconds passed without one.
  bool waitError() {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return !errors.empty(); });
  }
  bool waitProgressEnd() {
    std::unique_lock<std::mutex> lock(m);
    // The predicate runs with the lock held and is checked before the first sleep, so an outcome
    // that came before the wait is not missed.
    return cv.wait_for(lock, std::chrono::seconds(30), [&] {
      for (auto& p : progress)
        if (p.first != 1) return true;
      return false;
    });
  }
  // Leaves out the running percentages, so that a test can compare the rest with a single pair and
  // notice an outcome reported twice.
  std::vector<std::pair<int, int>> outcomes() {
    std::lock_guard<std::mutex> lock(m);
    std::vector<std::pair<int, int>> out;
    for (auto& p : progress)
      if (p.first != 1) out.push_back(p);
    return out;
  }
};

class MetadataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reconnects after 0.05 s, so a retry does not hold a test up.
    SysUtils::settings().reconnectBackoffMicros = 50000;
    folder_ = freshFolder();
  }
  void TearDown() override { TestMedia::run("rm -rf " + TestMedia::shellQuote(folder_)); }
  // The query points into sources_, so it is valid only while the fixture lives, and a second call
  // replaces the list that an earlier query refers to.
  Streaming::SMetadataQuery queryFor(uint16_t port) {
    Streaming::SMetadataQuery q;
    q.sessionId = 41;
    q.serverId = 5;
    snprintf(q.host, sizeof q.host, "127.0.0.1");
    q.port = port;
    snprintf(q.user, sizeof q.user, "admin");
    snprintf(q.password, sizeof q.password, "pw");
    q.startTime = kTimeBase;
    q.endTime = kTimeBase + 100 * kSecond;
    sources_ = {{5, 900}, {5, 901}};
    q.sources = sources_.data();
    q.sourceCount = 2;
    return q;
  }
  // Kind and picture size are what the tests vary. A width and height of 0 ask for no pictures,
  // and the path has no extension: the export adds it, as in meta.AVI.
  Streaming::SExportMetadataParam exportFor(uint16_t port, int32_t kind, int w, int h) {
    Streaming::SExportMetadataParam p;
    p.connection.sessionId = 41;
    p.connection.targetServerId = 5;
    p.connection.originalServerId = 5;
    p.connection.deviceId = 900;
    Streaming::CopyConnectText(p.connection.host, "127.0.0.1");
    p.connection.port = port;
    p.startTime = kTimeBase;
    p.endTime = kTimeBase + 100 * kSecond;
    p.kind = kind;
    p.width = w;
    p.height = h;
    snprintf(p.path, sizeof p.path, "%s/meta", folder_.c_str());
    return p;
  }
  std::string folder_;
  std::vector<Streaming::MetadataSourceId> sources_;
  // The framework builds a new fixture for each test, so the requests counted on the peer are
  // those of the current test alone.
  PlaybackPeer peer_;
};

TEST_F(MetadataTest, SearchDeliversEveryTransactionThenZero) {
  peer_.setMetadataItems(threeItems());
  Streaming::QueryMetadata* q = Streaming::CreateQueryMetadata();
  Seen seen;
  Streaming::MetadataCompareItem items[2];
  items[0].kind = 1;
  // Contains a less-than sign, an ampersand and quotation marks, so the request body shows whether
  // the text is escaped for XML.
  snprintf(items[0].keyword, sizeof items[0].keyword, "%s", "a<b & \"c\"");
  items[1].kind = 0;
  snprintf(items[1].tag, sizeof items[1].tag, "plate");
  items[1].compare = 2;
  snprintf(items[1].value, sizeof items[1].value, "AB");
  Streaming::MetadataRule rule;
  rule.matchCase = 1;
  rule.compareCount = 2;
  rule.compares = items;
  Streaming::SMetadataQuery query = queryFor(peer_.port());
  query.rule = &rule;
  ASSERT_EQ(q->Start(&query, &Seen::QueryData, &seen, &Seen::Error, &seen), 1);
  EXPECT_EQ(q->Start(&query, &Seen::QueryData, &seen, &Seen::Error, &seen), 0);  // running
  query.sourceCount = 0;                                                         // the search works on its own copy
  ASSERT_TRUE(seen.waitError());
  Streaming::ReleaseQueryMetadata(&q);
  ASSERT_EQ(seen.errors, std::vector<int>{0});
  ASSERT_EQ(seen.contents.size(), 3u);
  EXPECT_EQ(seen.contents[0], "PLATE AB-123\nGATE 2");
  EXPECT_EQ(seen.contents[2], "DOOR SHUT");
  // The ids belong to the last transaction delivered, since each one overwrites them.
  EXPECT_EQ(seen.server, 5u);
  EXPECT_EQ(seen.device, 900u);
  const auto requests = peer_.requests("export");
  // One request for the whole search: the end of the list must not lead to a second one.
  ASSERT_EQ(requests.size(), 1u);
  const std::string& body = requests[0].body;
  EXPECT_NE(body.find("<usedForSearch>true</usedForSearch><includeContent>true</includeContent>"), std::string::npos);
  // Device 901 is the second source, and it is in the body although sourceCount was set to 0 after
  // the start. This is the check that the search kept its own copy.
  EXPECT_NE(body.find("<item><server>5</server><device>901</device></item></sourceNodeIdList>"), std::string::npos);
  EXPECT_NE(body.find("<item compareType=\"keyword\"><keyword>a&lt;b &amp; &quot;c&quot;</keyword></item>"),
            std::string::npos);
  EXPECT_NE(body.find("<item compareType=\"tag\"><tag>plate</tag><compare>2</compare><valueString>AB</valueString>"),
            std::string::npos);
}

// The recorder can answer a whole search on the connection's thread before
// the thread that sent the request has marked it sent. The end it reported
// must stand: overwritten by "sent", the search would wait for the idle
// time-out and end as a failure. The test takes the monitor's place and
// reports the end between the connection coming up and the request going out.
TEST_F(MetadataTest, AnEndReportedBeforeTheRequestIsMarkedSentEndsTheSearch) {
  peer_.setMetadataItems(threeItems());
  Seen seen;
  Streaming::MetadataSessionCallbacks callbacks;
  callbacks.queryData = &Seen::QueryData;
  callbacks.dataUser = &seen;
  callbacks.status = &Seen::Error;
  callbacks.statusUser = &seen;
  Streaming::SMetadataQuery query = queryFor(peer_.port());
  // Built directly, without QueryMetadata, so no monitor thread calls step() and the test decides
  // the order of events.
  Streaming::MetadataEPSession session(callbacks, &query);
  session.connect();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The connection comes up on another thread, hence the polling; the limit turns a connection
  // that never comes up into a failed assertion instead of a hang.
  while (!session.connected() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(session.connected());
  session.onEnd(-1);  // everything received
  session.step();     // sends the request
  session.step();     // everything received: finishing
  session.step();     // finished: all delivered
  std::lock_guard<std::mutex> lock(seen.m);
  // The session reports its own code here, not the one a search caller gets: ErrorCodeFor turns 4
  // into 0, success.
  EXPECT_EQ(seen.errors, std::vector<int>{4});
}

TEST_F(MetadataTest, SearchErrorCodes) {
  const struct {
    int32_t session;
    // Session code 4 is the success and gives 0; 6 stays 6, 9 becomes 8, and the other codes from
    // 1 to 9 become 7. The row with 42 pins down that a code outside that range gives 0.
    int32_t error;
  } kRows[] = {{1, 7}, {2, 7}, {3, 7}, {4, 0}, {5, 7}, {6, 6}, {7, 7}, {8, 7}, {9, 8}, {42, 0}};
  for (const auto& row : kRows)
    EXPECT_EQ(Streaming::QueryMetadata::ErrorCodeFor(row.session), row.error) << row.session;
}

TEST_F(MetadataTest, RefusedSearchIsAFailure) {
  // Has to be set before Start, because the request may go out at any moment after it.
  peer_.setExportError(1011);
  Seen seen;  // outlives the session, whose thread reports to it until it ends
  Streaming::QueryMetadata q;
  Streaming::SMetadataQuery query = queryFor(peer_.port());
  ASSERT_EQ(q.Start(&query, &Seen::QueryData, &seen, &Seen::Error, &seen), 1);
  ASSERT_TRUE(seen.waitError());
  EXPECT_EQ(seen.errors, std::vector<int>{7});
}

TEST_F(MetadataTest, BadStartsAreRefused) {
  Seen seen;
  Streaming::QueryMetadata q;
  // The port is never meant to be reached: each start below must be refused by its return value
  // alone.
  Streaming::SMetadataQuery query = queryFor(1);
  EXPECT_EQ(q.Start(nullptr, &Seen::QueryData, &seen, &Seen::Error, &seen), 0);
  EXPECT_EQ(q.Start(&query, nullptr, &seen, &Seen::Error, &seen), 0);
  // Comes after the null checks because it spoils the query; before this line the null argument is
  // the only reason for a refusal.
  query.endTime = query.startTime - 1;
  EXPECT_EQ(q.Start(&query, &Seen::QueryData, &seen, &Seen::Error, &seen), 0);
  Streaming::ExportMetadata e;
  Streaming::SExportMetadataParam p = exportFor(1, -1, 0, 0);
  // The parameters are still valid here, so the missing progress callback is what refuses the
  // start.
  EXPECT_EQ(e.Start(p, &Seen::ExportData, &seen, nullptr, nullptr), 0);
  p.endTime = p.startTime - 1;
  EXPECT_EQ(e.Start(p, &Seen::ExportData, &seen, &Seen::Progress, &seen), 0);
}

// Accepts connections (the kernel does) and never answers.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed address leaves the port at 0, so the kernel picks a free one and getsockname
    // reads it back. If binding or listening fails, port_ stays 0.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 8) == 0) {
      socklen_t len = sizeof addr;
      getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
      port_ = ntohs(addr.sin_port);
    }
  }
  ~SilentListener() { ::close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

TEST_F(MetadataTest, SearchStopReportsEight) {
  // The idle time-out (15 s) is far off: the stop is the search's outcome.
  SilentListener silent;
  Seen seen;
  Streaming::QueryMetadata q;
  Streaming::SMetadataQuery query = queryFor(silent.port());
  ASSERT_EQ(q.Start(&query, &Seen::QueryData, &seen, &Seen::Error, &seen), 1);
  q.Stop();
  ASSERT_TRUE(seen.waitError());
  // The wait of 30 s is longer than the idle time-out, so it is the code, not the speed, that
  // shows the stop was the outcome. Session code 9 is the one that maps to 8.
  EXPECT_EQ(seen.errors, std::vector<int>{8});
  EXPECT_FALSE(q.IsRunning());
}

// A caller that stops its search or export from inside its own callbacks:
// on the first transaction (the delivery thread) or the first progress (the
// monitor thread, between two steps of the session).
struct StopInside : Seen {
  // A test sets only one of these two pointers; StopOnce skips the one left null.
  Streaming::QueryMetadata* query = nullptr;
  Streaming::ExportMetadata* exporter = nullptr;
  std::atomic<int> stops{0};

  // The counter is stored after Stop has returned, so a test that sees 1 knows that the call came
  // back inside the callback instead of waiting for its own thread.
  void StopOnce() {
    if (stops.load() != 0) return;
    if (query) query->Stop();
    if (exporter) exporter->Stop();
    stops.store(1);
  }
  static void QueryData(time64_t t, SysUtils::RefcntPointer* data, int32_t size, const IPBPlayer::frameInfo* info,
                        void* self) {
    // Records first and stops second, so the transaction that triggers the stop is already in
    // contents. The void pointer is read as the base type here, which relies on Seen staying the
    // first base, at the object's own address.
    Seen::QueryData(t, data, size, info, self);
    static_cast<StopInside*>(self)->StopOnce();
  }
  static void ExportData(time64_t t, SysUtils::RefcntPointer* data, int32_t size, int32_t w, int32_t h,
                         const IPBPlayer::frameInfo* info, void* self) {
    Seen::ExportData(t, data, size, w, h, info, self);
    static_cast<StopInside*>(self)->StopOnce();
  }
  static void Progress(int32_t kind, int32_t percent, void* self) {
    Seen::Progress(kind, percent, self);
    // Only a running percentage triggers the stop; the outcome also arrives through this callback
    // and must not.
    if (kind == 1) static_cast<StopInside*>(self)->StopOnce();
  }
};

TEST_F(MetadataTest, StopFromInsideTheCallbacksReturnsThere) {
  peer_.setMetadataItems(threeItems());
  {
    SCOPED_TRACE("search, on a transaction");
    StopInside seen;
    Streaming::QueryMetadata* q = Streaming::CreateQueryMetadata();
    seen.query = q;
    Streaming::SMetadataQuery query = queryFor(peer_.port());
    ASSERT_EQ(q->Start(&query, &StopInside::QueryData, &seen, &Seen::Error, &seen), 1);
    ASSERT_TRUE(peer_.waitUntil(std::chrono::seconds(30), [&] { return seen.stops.load() == 1; }));
    ASSERT_TRUE(seen.waitError());
    Streaming::ReleaseQueryMetadata(&q);
    // Exactly one report is required but its code is left open, and so is the number of
    // transactions beyond the first, since more may arrive around the stop.
    EXPECT_EQ(seen.errors.size(), 1u);
    EXPECT_GE(seen.contents.size(), 1u);
  }
  // Runs the export twice, with the stopping callback first in the data position and then in the
  // progress position; the plain recorder takes the other one.
  for (const bool onData : {true, false}) {
    SCOPED_TRACE(onData ? "export, on a transaction" : "export, on a progress");
    StopInside seen;
    Streaming::ExportMetadata* e = Streaming::CreateExportMetadata();
    seen.exporter = e;
    ASSERT_EQ(e->Start(exportFor(peer_.port(), 2, 0, 0), onData ? &StopInside::ExportData : &Seen::ExportData, &seen,
                       onData ? &Seen::Progress : &StopInside::Progress, &seen),
              1);
    ASSERT_TRUE(peer_.waitUntil(std::chrono::seconds(30), [&] { return seen.stops.load() == 1; }));
    Streaming::ReleaseExportMetadata(&e);
    // A stopped export may end without an outcome, but it must not report two.
    EXPECT_LE(seen.outcomes().size(), 1u);
  }
}

TEST_F(MetadataTest, ExportDeliversTransactionsAndOnePicturePerLineIntoAnAviFile) {
  peer_.setMetadataItems(threeItems());
  Streaming::ExportMetadata* e = Streaming::CreateExportMetadata();
  Seen seen;
  ASSERT_EQ(e->Start(exportFor(peer_.port(), 2, 64, 48), &Seen::ExportData, &seen, &Seen::Progress, &seen), 1);
  EXPECT_EQ(e->Start(exportFor(peer_.port(), 2, 64, 48), &Seen::ExportData, &seen, &Seen::Progress, &seen), 0);
  ASSERT_TRUE(seen.waitProgressEnd());
  // Released before the file is decoded below, so the AVI is not read while the exporter still
  // exists.
  Streaming::ReleaseExportMetadata(&e);
  EXPECT_EQ(seen.outcomes(), (std::vector<std::pair<int, int>>{{0, 100}}));
  EXPECT_EQ(seen.contents.size(), 3u);
  EXPECT_EQ(seen.pictures.size(), 4u);  // 2 + 1 + 1 lines
  // The entry before the last is the running 100 percent, so the progress is complete before the
  // outcome follows it.
  EXPECT_EQ(seen.progress[seen.progress.size() - 2], std::make_pair(1, 100));
  EXPECT_EQ(decodedFrames(folder_ + "/meta.AVI"), 4);
  const auto requests = peer_.requests("export");
  ASSERT_EQ(requests.size(), 1u);
  // An export asks with usedForSearch false, where the search test expects true; both ask for the
  // content.
  EXPECT_NE(requests[0].body.find("<usedForSearch>false</usedForSearch><includeContent>true</includeContent>"),
            std::string::npos);
}

TEST_F(MetadataTest, ExportWithoutPictureSizeDeliversTransactionsOnly) {
  peer_.setMetadataItems(threeItems());
  Seen seen;
  Streaming::ExportMetadata e;
  ASSERT_EQ(e.Start(exportFor(peer_.port(), 2, 0, 0), &Seen::ExportData, &seen, &Seen::Progress, &seen), 1);
  ASSERT_TRUE(seen.waitProgressEnd());
  EXPECT_EQ(seen.contents.size(), 3u);
  EXPECT_TRUE(seen.pictures.empty());
  // Without a picture size no file appears, even though the kind is the one that gives an AVI.
  EXPECT_FALSE(exists(folder_ + "/meta.AVI"));
}

TEST_F(MetadataTest, ExportToAnUnsupportedKindReportsSixAndWritesNothing) {
  peer_.setMetadataItems(threeItems());
  Seen seen;
  Streaming::ExportMetadata e;
  // Start accepts the unsupported kind and returns 1; the refusal comes later as the outcome, kind
  // 6 with 0 percent.
  ASSERT_EQ(e.Start(exportFor(peer_.port(), 4, 64, 48), &Seen::ExportData, &seen, &Seen::Progress, &seen), 1);
  ASSERT_TRUE(seen.waitProgressEnd());
  EXPECT_EQ(seen.outcomes(), (std::vector<std::pair<int, int>>{{6, 0}}));
  EXPECT_FALSE(exists(folder_ + "/meta.MOV"));
}

TEST_F(MetadataTest, ExportProgressFromTheFirstPosition) {
  // The peer never answers, so the only positions reported are the ones the test passes in.
  SilentListener silent;
  Seen seen;
  Streaming::ExportMetadata e;
  ASSERT_EQ(e.Start(exportFor(silent.port(), -1, 0, 0), &Seen::ExportData, &seen, &Seen::Progress, &seen), 1);
  const int64_t start = kTimeBase;
  e.ReportProgress(0);                     // nothing
  e.ReportProgress(start - 1);             // before the start
  e.ReportProgress(start);                 // the first position
  e.ReportProgress(start + 50 * kSecond);  // the middle
  e.ReportProgress(start + 100 * kSecond);
  e.ReportProgress(start + 101 * kSecond);  // after the end
  std::lock_guard<std::mutex> lock(seen.m);
  // Six calls leave five entries. Position 0 reports nothing; one unit before the start gives 0,
  // the start itself 0, 50 of 100 seconds 50, the end 100, and a second past the end 99.
  EXPECT_EQ(seen.progress, (std::vector<std::pair<int, int>>{{1, 0}, {1, 0}, {1, 50}, {1, 100}, {1, 99}}));
}

}  // namespace
