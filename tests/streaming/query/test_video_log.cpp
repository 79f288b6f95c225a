// The video-log query of both generations against the recording peer: one
// callback per camera with the pieces inside the span (a 1 ms allowance
// before its start, its end included), the result codes, refusals, and the
// first generation's SOAP walk through a Header that comes first.
#include <gtest/gtest.h>

#include <string>

#include "QueryRecorder.h"
#include "engine/streaming/query/QueryReplies.h"
#include "engine/streaming/query/VideoLog.h"
#include "peers/PlaybackPeer.h"

using namespace Streaming;

namespace {

// Runs video-log queries against a peer that returns canned answers, then checks the callbacks a
// recorder collected and the requests the peer received. Param builds a query from a port, a
// generation and a camera list; Pieces supplies pieces around the edges of the span, and
// ExpectKeptPieces states which of them must come through. An accepted query is waited on until
// kQueryFinished before its callback list is compared, since an earlier look could see a partial
// list. In those lists 0 opens an answered query, 2 carries pieces, 3 a refused request, 4 a
// result code, and 1 ends the query.
constexpr time64_t kStart = 133000000000000000LL;
// Times count in 100-nanosecond ticks: 3600 s times 10,000,000 gives 36,000,000,000.
constexpr time64_t kEnd = kStart + 36000000000LL;  // one hour

// The seq value becomes fileSeqNo, the number by which the checks tell which pieces came through.
std::string Piece(time64_t start, int duration, int seq) {
  return "<item><startTime>" + std::to_string(start) + "</startTime><duration>" + std::to_string(duration) +
         "</duration><fileSeqNo>" + std::to_string(seq) + "</fileSeqNo></item>";
}

// Half a millisecond early is kept, two are not; the end itself is kept.
std::string Pieces() {
  // The 1 ms allowance is 10000 ticks, so number 1 at -5000 passes and number 2 at -20000 drops
  // out. Number 3 starts 60 s into the span, number 4 exactly at its end, and number 5 one tick
  // too late.
  return Piece(kStart - 5000, 60, 1) + Piece(kStart - 20000, 60, 2) + Piece(kStart + 600000000, 30, 3) +
         Piece(kEnd, 10, 4) + Piece(kEnd + 1, 10, 5);
}

// The result borrows the storage of the cameras vector, so a non-empty list must be a named
// variable that outlives the query. A temporary {} is fine, because an empty list is passed as a
// null pointer with count 0.
VideoLogParam Param(uint16_t port, int32_t generation, const std::vector<ServerDeviceId>& cameras) {
  VideoLogParam p;
  p.connection = QueryConnectInfo(port, generation);
  p.startTime = kStart;
  p.endTime = kEnd;
  p.cameras = cameras.empty() ? nullptr : cameras.data();
  p.cameraCount = static_cast<int>(cameras.size());
  return p;
}

// Has to match Pieces: numbers 1, 3 and 4, in the order sent. The ASSERT on the count leaves only
// this helper, which guards the indexing below it but lets the calling test go on.
void ExpectKeptPieces(const QueryCall& call) {
  EXPECT_TRUE(call.aligned);
  ASSERT_EQ(call.logs.size(), 3u);
  EXPECT_EQ(call.logs[0].startTime, kStart - 5000);
  EXPECT_EQ(call.logs[0].duration, 60);
  EXPECT_EQ(call.logs[0].fileSeqNo, 1);
  EXPECT_EQ(call.logs[1].fileSeqNo, 3);
  EXPECT_EQ(call.logs[2].startTime, kEnd);
  EXPECT_EQ(call.logs[2].fileSeqNo, 4);
}

class VideoLogTest : public ::testing::Test {
 protected:
  // Both members live longer than the query objects declared in a test body, which matters because
  // the address of rec_ is handed to the query as callback context.
  ShortBackoff backoff_;
  QueryRecorder rec_;
};

TEST_F(VideoLogTest, SecondGenerationPiecesPerCamera) {
  Peers::PlaybackPeer peer;
  // Camera 17 gets the five mixed pieces; camera 18 gets one piece 2 ms early, which leaves its
  // list empty. The unknown element <other/> must be skipped without a callback, and 1000 must not
  // produce a kind 4.
  peer.setVideoLogAnswer("<log><cameraId><server>5</server><device>17</device></cameraId><data>" + Pieces() +
                         "</data></log><log><cameraId><server>5</server><device>18</device></cameraId><data>" +
                         Piece(kStart - 20000, 1, 9) + "</data></log><other/><errorCode>1000</errorCode>");
  const std::vector<ServerDeviceId> cameras = {{5, 17}, {5, 18}};
  VideoLogParam p = Param(peer.port(), kGenerationSecond, cameras);
  IVideoLog* log = CreateVideoLog();
  ASSERT_TRUE(log->Query(&p, &QueryRecorder::OnLog, &rec_));
  ASSERT_TRUE(rec_.waitKind(kQueryFinished)) << ::testing::PrintToString(rec_.kinds());
  EXPECT_EQ(rec_.kinds(), std::vector<int>({0, 2, 2, 1}));
  const auto calls = rec_.calls();
  EXPECT_EQ(calls[1].server, 5u);
  EXPECT_EQ(calls[1].device, 17u);
  ExpectKeptPieces(calls[1]);
  // A list with no valid piece still gives its callback.
  EXPECT_EQ(calls[2].device, 18u);
  EXPECT_TRUE(calls[2].logs.empty());
  EXPECT_FALSE(calls[2].null);

  const auto requests = peer.requests("getVideoLog");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].head.rfind("POST /api/playback HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(requests[0].head.find("Content-Type: text/xml"), std::string::npos);
  EXPECT_EQ(requests[0].body, FormatGetVideoLogBody(41, 9, cameras, kStart, kEnd));
  // Comparing with the formatter cannot reveal a mistake in the formatter itself, so this literal
  // fragment pins the element names and their order as well.
  EXPECT_NE(requests[0].body.find("<sessionId>41</sessionId><serverId>9</serverId><cameraIdList><id><server>5"
                                  "</server><device>17</device></id><id><server>5</server><device>18</device></id>"
                                  "</cameraIdList><startTime>"),
            std::string::npos);
  ReleaseVideoLog(&log);
  EXPECT_EQ(log, nullptr);
}

// A code other than 1000 arrives as a kind 4 callback with its number, before the end. With no
// cameras given, the request leaves out the whole cameraIdList element.
TEST_F(VideoLogTest, SecondGenerationResultCodeAndStop) {
  Peers::PlaybackPeer peer;
  peer.setVideoLogAnswer("<errorCode>1001</errorCode>");
  VideoLogProxy log;
  VideoLogParam p = Param(peer.port(), kGenerationSecond, {});
  ASSERT_TRUE(log.Query(&p, &QueryRecorder::OnLog, &rec_));
  ASSERT_TRUE(rec_.waitKind(kQueryFinished));
  EXPECT_EQ(rec_.kinds(), std::vector<int>({0, 4, 1}));
  EXPECT_EQ(rec_.calls()[1].code, 1001);
  const auto requests = peer.requests("getVideoLog");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body.find("cameraIdList"), std::string::npos);
}

TEST_F(VideoLogTest, SecondGenerationStopIsAnsweredWithTheEnd) {
  Peers::PlaybackPeer peer;
  peer.setVideoLogAnswer("<log><cameraId><server>5</server><device>17</device></cameraId><data>" + Pieces() +
                         "</data></log>");
  VideoLogProxy log;
  const std::vector<ServerDeviceId> cameras = {{5, 17}};  // read while the query runs
  VideoLogParam p = Param(peer.port(), kGenerationSecond, cameras);
  ASSERT_TRUE(log.Query(&p, &QueryRecorder::OnLog, &rec_));
  // Waiting for the data first keeps the expected list fixed: a Stop before the pieces arrived
  // could end the query without the kind 2.
  ASSERT_TRUE(rec_.waitKind(kQueryData));
  log.Stop();
  ASSERT_TRUE(rec_.waitKind(kQueryFinished));
  EXPECT_EQ(rec_.kinds(), std::vector<int>({0, 2, 1}));
  EXPECT_EQ(peer.requests("stopGetVideoLog").size(), 1u);
}

// A first-generation answer names a camera by sensorId alone, so the server id 6 in the first data
// callback can come only from the camera list in the parameters.
TEST_F(VideoLogTest, FirstGenerationWalksTheEnvelope) {
  Peers::PlaybackPeer peer;
  peer.setMultiSourceLogAnswer("<log><sensorId>17</sensorId><recordingLog>" + Pieces() +
                               "</recordingLog></log><log><sensorId>18</sensorId><recordingLog>" +
                               Piece(kEnd + 1, 1, 9) + "</recordingLog></log>");
  const std::vector<ServerDeviceId> cameras = {{6, 17}, {6, 18}};
  VideoLogProxy log;
  VideoLogParam p = Param(peer.port(), kGenerationFirst, cameras);
  ASSERT_TRUE(log.Query(&p, &QueryRecorder::OnLog, &rec_));
  ASSERT_TRUE(rec_.waitKind(kQueryFinished)) << ::testing::PrintToString(rec_.kinds());
  EXPECT_EQ(rec_.kinds(), std::vector<int>({0, 2, 2, 1}));
  const auto calls = rec_.calls();
  EXPECT_EQ(calls[1].server, 6u);
  EXPECT_EQ(calls[1].device, 17u);
  ExpectKeptPieces(calls[1]);
  // No piece kept: no server id either.
  EXPECT_EQ(calls[2].server, 0u);
  EXPECT_EQ(calls[2].device, 18u);
  EXPECT_TRUE(calls[2].logs.empty());

  const auto requests = peer.requests("getMultiSourceLog");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, FormatMultiSourceLogBody(cameras, kStart, kEnd));
  EXPECT_NE(requests[0].body.find("<SOAP-ENV:Header></SOAP-ENV:Header><SOAP-ENV:Body><rp:getMultiSourceLog>"
                                  "<sourceDeviceIdList>17</sourceDeviceIdList><sourceDeviceIdList>18"
                                  "</sourceDeviceIdList><startTime>"),
            std::string::npos);
  EXPECT_NE(requests[0].body.find("<includeRecordingLog>true</includeRecordingLog><includeSystemLog>false"
                                  "</includeSystemLog><includeEventLog>false</includeEventLog>"),
            std::string::npos);
}

// Each row gives the answer and the expected callbacks. A result code sits in the callback before
// the last, while a refused request reports its HTTP status in the very first one. The success row
// has no code callback, so its 0 is not compared.
TEST_F(VideoLogTest, FirstGenerationFailures) {
  struct Case {
    const char* name;
    std::string children;
    int status;
    std::vector<int> kinds;
    int32_t code;
  };
  const std::vector<Case> cases = {
      {"result code", "<errorCode>1001</errorCode>", 200, {0, 4, 1}, 1001},
      {"success code", "<errorCode>1000</errorCode>", 200, {0, 1}, 0},
      {"refused", "", 500, {3, 1}, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new peer and recorder per row keep requests and callbacks of an earlier row out of index
    // 0.
    Peers::PlaybackPeer peer;
    peer.setMultiSourceLogAnswer(c.children, c.status);
    QueryRecorder rec;
    VideoLogProxy log;
    VideoLogParam p = Param(peer.port(), kGenerationFirst, {});
    ASSERT_TRUE(log.Query(&p, &QueryRecorder::OnLog, &rec));
    ASSERT_TRUE(rec.waitKind(kQueryFinished)) << ::testing::PrintToString(rec.kinds());
    EXPECT_EQ(rec.kinds(), c.kinds);
    if (c.kinds.size() > 2) {
      EXPECT_EQ(rec.calls()[c.kinds.size() - 2].code, c.code);
    }
    if (c.status != 200) {
      EXPECT_EQ(rec.calls()[0].code, c.code);
    }
    EXPECT_EQ(peer.requests("getMultiSourceLog")[0].body.find("sourceDeviceIdList"), std::string::npos);
  }
}

// Generation 3 is neither of the two known ones, so Query returns false at once, and a Stop with
// no query running must still return.
TEST_F(VideoLogTest, UnknownGenerationIsRefused) {
  VideoLogProxy log;
  VideoLogParam p = Param(1, 3, {});
  EXPECT_FALSE(log.Query(&p, &QueryRecorder::OnLog, &rec_));
  log.Stop();
}

}  // namespace
