/*
 * Checks how PlaybackReaderBorea turns HTTP replies into protocol events: a status, frames, file
 * names, XML results, the end of a multipart body, or a broken stream. Most tests feed a reply
 * built in memory, several of them in different step sizes, and expect the same events however the
 * bytes are split. Two tests use a scripted peer instead, to cover large bodies and a connection
 * that closes too early. Events that mark consumed input are filtered out before comparing, and
 * frame contents are checked separately from the event order.
 */
#include "sysutils/PlaybackReaderBorea.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "peers/ScriptedPeer.h"
#include "sysutils/Settings.h"
#include "sysutils/TcpConnect.h"
#include "sysutils/XmlReader.h"
#include "ReaderFixtures.h"

using namespace std::chrono_literals;
using Peers::Wire::Part;
using SysUtils::PlaybackReaderBorea;
using TestSupport::Record;
using TestSupport::RecordingProtocol;

namespace {

// Tells the recording protocol which event codes carry a status, a file name and a frame, so that
// it can store their data along with the code.
RecordingProtocol::DataKinds kinds() {
  return TestSupport::readerKinds(SysUtils::kPlaybackStatus, SysUtils::kPlaybackFileName, SysUtils::kPlaybackFrame);
}

const char kBoundary[] = "myboundary";

std::string multipartReply(const std::vector<Part>& parts) {
  // The parts are separated by kBoundary while the header below announces "other", so these
  // replies parse only if the reader does not rely on the announced boundary.
  const std::string body = Peers::Wire::multipart(parts, kBoundary);
  return Peers::Wire::httpReply(200, "OK", {{"Content-Type", "multipart/mixed; boundary=other"}}, body);
}

// Events without the "consumed" marks, whose number depends on how the bytes arrive.
std::vector<int> events(const RecordingProtocol& p) {
  std::vector<int> out;
  for (int e : p.events())
    if (e != SysUtils::kPlaybackConsumed) out.push_back(e);
  return out;
}

// Each instance has its own protocol and reader, so a test that makes one per pass starts with no
// leftover parser state or events.
struct Fed : TestSupport::FedReader<PlaybackReaderBorea> {
  Fed() : FedReader(kinds()) {}
};

TEST(PlaybackReaderBorea, MultipartPartsAndTerminator) {
  const std::string reply = multipartReply(
      {{{{"Content-Type", "video/h264"},
         {"Content-Length", "5"},
         {"time", "77"},
         {"isKeyFrame", "true"},
         {"isFlip", "True"},
         {"immervisionSDKId", "3"}},
        "H264!"},
       {{{"Content-Type", "application/octet-stream"}, {"Content-Length", "4"}, {"File-Name", "a.mp4"}}, "FILE"},
       {{{"Content-Type", "text/xml"}, {"Content-Length", "10"}}, "<ok>1</ok>"},
       {{{"Content-Type", "text/plain"}, {"Content-Length", "2"}}, "no"}});
  // Small steps split header lines, boundaries and part bodies in the middle; the expected events
  // do not depend on the step.
  for (size_t step : {size_t(0), size_t(1), size_t(13)}) {
    SCOPED_TRACE(step);
    Fed f;
    f.feed(reply, step);
    // In order: the reply's status, the video frame, the file name followed by the file's bytes,
    // the result of the XML part, and the end of the multipart body. The text/plain part is
    // skipped without an event.
    const std::vector<int> expected = {-93, -94, -90, -94, 0, -91};
    EXPECT_EQ(events(f.protocol), expected);
    const auto rs = f.protocol.records();
    std::vector<const Record*> frames;
    for (const auto& r : rs)
      if (r.hasFrame) frames.push_back(&r);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]->bytes, "H264!");
    EXPECT_EQ(frames[0]->frame.time, 77);
    EXPECT_TRUE(frames[0]->frame.keyFrame);
    EXPECT_FALSE(frames[0]->frame.flip);  // only a lower-case "t" counts
    EXPECT_EQ(frames[0]->frame.immervisionSdkId, 3);
    EXPECT_EQ(frames[1]->bytes, "FILE");
    // The file part reports -1 here, whereas a video part without this header reports 0 in the
    // next test.
    EXPECT_EQ(frames[1]->frame.immervisionSdkId, -1);
    EXPECT_EQ(frames[1]->frame.time, 0);
  }
}

// Header values belong to the part that carries them: a later part without
// them must not report the earlier part's time or Immervision values.
TEST(PlaybackReaderBorea, PartValuesDoNotCarryOverToTheNextPart) {
  Fed f;
  f.feed(multipartReply({{{{"Content-Type", "video/h264"},
                           {"Content-Length", "1"},
                           {"time", "77"},
                           {"Immervision-Setting", "5"},
                           {"immervisionSDKId", "3"}},
                          "a"},
                         {{{"Content-Type", "video/h264"}, {"Content-Length", "1"}}, "b"}}));
  std::vector<SysUtils::SourceFrame> frames;
  for (const auto& r : f.protocol.records())
    if (r.hasFrame) frames.push_back(r.frame);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].time, 77);
  EXPECT_EQ(frames[0].immervisionSetting, 5);
  EXPECT_EQ(frames[0].immervisionSdkId, 3);
  // The values for absent headers differ by field: 0 for time, -1 for the setting and 0 for the
  // SDK id.
  EXPECT_EQ(frames[1].time, 0);
  EXPECT_EQ(frames[1].immervisionSetting, -1);
  EXPECT_EQ(frames[1].immervisionSdkId, 0);
}

TEST(PlaybackReaderBorea, EdgeCases) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<int> events;
  };
  // One document serves all the complete XML cases, whether sent plain or in chunks, and each
  // delivery must end in the same single result event.
  const std::string xml = Peers::Wire::xmlDocument("connectResponse", "<a>1</a>");
  // An input that breaks off keeps the events reported before the break: a part of length 0 after
  // a delivered frame gives status, frame, then -95. The over-long header has no -93 because the
  // head never completes. The long chunk size line is refused for its length of 11 digits, even
  // though its value is just 1. A plain reply after a chunked one must be read by its length
  // again, so chunk state may not survive the first reply.
  const std::vector<Case> cases = {
      {"terminator first", multipartReply({}), {-93, -91}},
      {"two responses back to back", multipartReply({}) + multipartReply({}), {-93, -91, -93, -91}},
      {"xml body with length", Peers::Wire::httpReply(200, "OK", {{"Content-Type", "text/xml"}}, xml), {-93, 0}},
      {"chunked xml reaches the sub-reader whole",
       Peers::Wire::httpReply(200, "OK", {{"Content-Type", "text/xml"}, {"Transfer-Encoding", "chunked"}},
                              Peers::Wire::chunked(xml, 10), false),
       {-93, 0}},
      {"chunked then plain on the same connection",
       Peers::Wire::httpReply(200, "OK", {{"Content-Type", "text/xml"}, {"Transfer-Encoding", "chunked"}},
                              Peers::Wire::chunked(xml, 16), false) +
           Peers::Wire::httpReply(200, "OK", {{"Content-Type", "text/xml"}}, xml),
       {-93, 0, -93, 0}},
      {"part without length is a broken stream",
       Peers::Wire::httpReply(200, "OK", {{"Content-Type", "multipart/mixed"}},
                              "--myboundary\r\nContent-Type: video/h264\r\n\r\nxx"),
       {-93, -95}},
      // The status still reaches the protocol: a query waiting for its reply
      // must learn of an error page.
      {"unknown type has no usable body",
       Peers::Wire::httpReply(404, "Not Found", {{"Content-Type", "text/html"}}, ""),
       {-93}},
      {"part of length 0 after a delivered one is a broken stream",
       multipartReply({{{{"Content-Type", "video/h264"}, {"Content-Length", "5"}}, "H264!"},
                       {{{"Content-Type", "video/h264"}, {"Content-Length", "0"}}, ""}}),
       {-93, -94, -95}},
      {"part of length 0 after an undelivered one is a broken stream",
       multipartReply({{{{"Content-Type", "text/plain"}, {"Content-Length", "2"}}, "no"},
                       {{{"Content-Type", "application/octet-stream"}, {"Content-Length", "0"}}, ""}}),
       {-93, -95}},
      {"not a response", "GARBAGE\r\n\r\n", {}},
      {"over-long header", "HTTP/1.1 200 OK\r\nX: " + std::string(600, 'x') + "\r\n\r\n", {-95}},
      {"chunk size line too long",
       "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n00000000001\r\nx",
       {-93, -95}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case runs twice with a new reader, and both runs must give the same events.
    for (size_t step : {size_t(0), size_t(1)}) {
      Fed f;
      f.feed(c.input, step);
      EXPECT_EQ(events(f.protocol), c.events) << "step " << step;
    }
  }
}

TEST(PlaybackReaderBorea, ChunkedBodyIsCapped) {
  TestSupport::ScopedSettings settings;
  // Chunk sizes are hexadecimal, so each "200" below is 512 bytes. The first chunk fits under
  // 1000, but the two together make 1024 and break the stream.
  settings->chunkedBodyLimit = 1000;
  Fed f;
  f.feed(
      "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n"
      "200\r\n" +
      std::string(512, 'a') + "\r\n200\r\n" + std::string(512, 'b'));
  EXPECT_EQ(events(f.protocol), (std::vector<int>{-93, -95}));
}

TEST(PlaybackReaderBorea, LargePartComesInTwelveMegabytePiecesOverLoopback) {
  const size_t size = 30u << 20;
  std::string body(size, '\0');
  // Every 4096th byte holds the low 8 bits of its block number (0, 1, 2 and so on, repeating after
  // 256 blocks), so lost or shifted data shows up when the pieces are joined and compared.
  for (size_t i = 0; i < size; i += 4096) body[i] = static_cast<char>(i >> 12);
  const std::string reply =
      multipartReply({{{{"Content-Type", "application/octet-stream"}, {"Content-Length", std::to_string(size)}}, body},
                      {{{"Content-Type", "audio/aac"}, {"Content-Length", "3"}}, "AAC"}});
  Peers::ScriptedPeer peer;
  peer.addScript(Peers::Script().send(reply));

  TestSupport::ConnectedReader<PlaybackReaderBorea> c(kinds(), "export protocol");
  c.connection->connect("127.0.0.1", peer.port());
  // The end event comes after the last part, so all frames have been recorded once it is seen.
  ASSERT_TRUE(c.protocol.waitForCount(Record::Event, SysUtils::kPlaybackMultipartEnd, 1, 60s));
  c.close();

  const TestSupport::FramePieces pieces = TestSupport::framePieces(c.protocol.records(), "application/octet-stream");
  const int mib = 1 << 20;
  // The 30 MiB part arrives as 12, 12 and 6 MiB, and the 3 is the audio part behind it. That small
  // part must start a frame of its own and not be added to the last file piece.
  EXPECT_EQ(pieces.sizes, (std::vector<int>{12 * mib, 12 * mib, 6 * mib, 3}));
  EXPECT_TRUE(pieces.joined == body);
  // Three of the four -94 events are file pieces and the fourth is the audio. No -90 appears
  // because the file part has no File-Name header.
  EXPECT_EQ(events(c.protocol), (std::vector<int>{-93, -94, -94, -94, -94, -91}));
}

TEST(PlaybackReaderBorea, BrokenConnectionOrder) {
  TestSupport::ScopedSettings settings;
  settings->reconnectBackoffMicros = 5000000;  // no reconnect during the test
  Peers::ScriptedPeer peer;
  // The head announces 100 bytes but only the 8 of "<partial" follow, so the close falls inside
  // the body.
  peer.addScript(Peers::Script()
                     .send(Peers::Wire::httpReply(200, "OK", {{"Content-Type", "text/xml"}, {"Content-Length", "100"}},
                                                  "<partial"))
                     .pause(50ms)
                     .close());
  TestSupport::ConnectedReader<PlaybackReaderBorea> c(kinds(), "playback protocol");
  c.connection->connect("127.0.0.1", peer.port());
  // Both waits are needed: the broken event is not the last record, so reading the records right
  // after it could miss the final state.
  ASSERT_TRUE(c.protocol.waitForCount(Record::Event, SysUtils::kPlaybackBroken, 1));
  ASSERT_TRUE(c.protocol.waitForCount(Record::State, SysUtils::TCP_ERROR, 1));
  c.close();
  // The status of the reply is reported although its body never completes, and the broken event
  // comes between the last two state changes.
  EXPECT_EQ(TestSupport::stateEventSequence(c.protocol.records(), {SysUtils::kPlaybackConsumed}),
            (std::vector<std::string>{"s10", "e-93", "s15", "s14", "e-95", "s16"}));
}

}  // namespace
