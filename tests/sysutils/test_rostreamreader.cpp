/*
 * Feeds streams of header blocks and bodies to a RoStreamReader and checks the events it reports,
 * either over a loopback connection from a scripted peer or by handing the bytes straight to
 * feed(). Recorded events are flattened to text lines, so an expected stream is a plain list of
 * strings that serves both routes. The header field lookup and the number conversions are also
 * tested on their own, against slow reference versions written here. Further tests follow who
 * holds a frame's buffer once the consumer has copied, moved or ignored the frame, and what a live
 * connection reports on failure, reconnection and silence. Many tests change the global settings,
 * which the fixture puts back afterwards.
 */
#include "sysutils/RoStreamReader.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "peers/ScriptedPeer.h"
#include "sysutils/ExtBufMgr.h"
#include "sysutils/HeaderFields.h"
#include "sysutils/Settings.h"
#include "sysutils/TaskMgr.h"
#include "sysutils/TcpConnect.h"
#include "sysutils/XmlReader.h"
#include "ReaderFixtures.h"

using namespace std::chrono_literals;
using Peers::Wire::Headers;
using Peers::Wire::streamPart;
using SysUtils::RoStreamReader;
using TestSupport::Record;
using TestSupport::RecordingProtocol;

namespace {

// The codes under which the reader reports a status, a file name and a frame. Event data arrives
// as a void pointer, so the code is the one thing that tells what it points to.
RecordingProtocol::DataKinds streamKinds() {
  return TestSupport::readerKinds(SysUtils::kStreamStatus, SysUtils::kStreamFileName, SysUtils::kStreamFrame);
}

// One line per record, with everything a protocol could look at.
std::vector<std::string> summary(const std::vector<Record>& rs) {
  // Optional fields are written only when they are set, so a bare line such as "event http 8" also
  // asserts that the event carried no status, no text and no frame.
  std::vector<std::string> out;
  for (const auto& r : rs) {
    std::string line = (r.type == Record::State ? "state " : "event ") + r.reader + " " + std::to_string(r.value);
    if (r.status) line += " status=" + std::to_string(r.status);
    if (!r.text.empty()) line += " text=" + r.text;
    if (r.hasFrame) {
      const auto& f = r.frame;
      // Flags come out as 0 or 1, and the two immervision numbers as "setting/id". A part without
      // those headers shows -1/-1, so an absent header can be told from a value of 0.
      line += " kind=" + std::to_string(f.kind) + " time=" + std::to_string(f.time) +
              " size=" + std::to_string(f.size) + " media=" + std::to_string(f.mediaSize) +
              " key=" + std::to_string(f.keyFrame) + " flip=" + std::to_string(f.flip) +
              " iv=" + std::to_string(f.immervisionSetting) + "/" + std::to_string(f.immervisionSdkId) +
              " config=" + f.configType + "/" + std::to_string(f.configServerId) + " last=" + std::to_string(f.last) +
              " bytes=" + r.bytes;
    }
    out.push_back(line);
  }
  return out;
}

// The root element's name is what comes back from the sub-reader: this body appears in kExpected
// as "event xml 0 text=liveResponse".
const std::string kXmlBody = Peers::Wire::xmlDocument("liveResponse", "<status>ok</status>");

// A session stream with one part of every kind the reader tells apart.
std::string sessionStream() {
  // The first block has a status line and a multipart type but no length, so it gives the status
  // event and no frame. The values are picked to tell rules apart: "TRUE" sets the key flag while
  // "yes" leaves the flip flag at 0, the text/plain part gives no event at all, and the video part
  // with an empty body still gives a frame of size 0.
  return Peers::Wire::statusLine(200, "OK") + "Content-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n" +
         streamPart("video/h264", "VIDEO-BYTES", {{"Time", "1000"}, {"IsKeyFrame", "TRUE"}, {"IsFlip", "yes"}}) +
         streamPart("audio/pcmu", "AUDIO", {{"Time", "1010"}}) +
         streamPart("image/jpeg", "JPEG", {{"Immervision-Setting", "7"}, {"ImmervisionSDKId", "9"}}) +
         streamPart("application/octet-stream", "CONFIG",
                    {{"Config-Type", "server id=42"}, {"Last", "true"}, {"File-Name", "cfg.bin"}}) +
         streamPart("text/xml", kXmlBody) + streamPart("text/plain", "dropped") + streamPart("video/h264", "") +
         // Bytes between parts (a boundary line) become part of the next block.
         "\r\n--frame\r\n" + streamPart("video/mp4v-es", "LAST", {{"Time", "2000"}});
}

// What sessionStream() must produce. Code 6 is the status, 5 a frame, 8 the end of that frame, 9 a
// file name, which comes before the frame it belongs to. The octet-stream part has size=6 but
// media=0, and its "server id=42" is kept whole as the type as well as read into the number 42.
// The XML part shows up as one event of the sub-reader, without a 5 and 8 of its own.
const std::vector<std::string> kExpected = {
    "event http 6 status=200",
    "event http 5 text=video/h264 kind=0 time=1000 size=11 media=11 key=1 flip=0 iv=-1/-1 config=/0 last=0 "
    "bytes=VIDEO-BYTES",
    "event http 8",
    "event http 5 text=audio/pcmu kind=1 time=1010 size=5 media=5 key=0 flip=0 iv=-1/-1 config=/0 last=0 bytes=AUDIO",
    "event http 8",
    "event http 5 text=image/jpeg kind=0 time=0 size=4 media=4 key=0 flip=0 iv=7/9 config=/0 last=0 bytes=JPEG",
    "event http 8",
    "event http 9 text=cfg.bin",
    "event http 5 text=application/octet-stream kind=0 time=0 size=6 media=0 key=0 flip=0 iv=-1/-1 "
    "config=server id=42/42 last=1 bytes=CONFIG",
    "event http 8",
    "event xml 0 text=liveResponse",
    "event http 5 text=video/h264 kind=0 time=0 size=0 media=0 key=0 flip=0 iv=-1/-1 config=/0 last=0 bytes=",
    "event http 8",
    "event http 5 text=video/mp4v-es kind=0 time=2000 size=4 media=4 key=0 flip=0 iv=-1/-1 config=/0 last=0 "
    "bytes=LAST",
    "event http 8",
};

// Leaves out connection state records. A reader on a socket has them among its events and a fed
// one has no connection, so without this filter the two could not be compared with the same list.
std::vector<std::string> eventsOnly(const std::vector<Record>& rs) {
  std::vector<Record> events;
  for (const auto& r : rs)
    if (r.type == Record::Event) events.push_back(r);
  return summary(events);
}

// settings() hands out one object shared by the whole process. The copy taken before each test is
// written back in TearDown, which gtest also runs after a failed ASSERT, so a limit lowered in one
// test cannot leak into the next.
class RoStreamReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = SysUtils::settings();
    SysUtils::settings().schedulerCount = 2;
    // 100000 microseconds, a tenth of a second, keeps the test that loses its connection and waits
    // for the next one short.
    SysUtils::settings().reconnectBackoffMicros = 100000;
  }
  void TearDown() override { SysUtils::settings() = saved_; }
  SysUtils::Settings saved_;
};

// A stream holder's connection: reader with its XML sub-reader.
struct Session : TestSupport::ConnectedReader<RoStreamReader> {
  // The idle watch is off unless asked for, so a slow run of the other tests is not cut short by
  // it; the activity test at the end passes true.
  explicit Session(bool idleWatch = false) : ConnectedReader(streamKinds(), "live protocol", idleWatch) {}
};

TEST_F(RoStreamReaderTest, SamePartsInOrderWhateverTheWritesAreCutInto) {
  struct Case {
    const char* name;
    // Bytes per write of the peer; 0 stands for the whole stream in one write. With 1, every
    // header name, line end and body is split between writes.
    size_t chunk;
    std::chrono::milliseconds gap;
  } cases[] = {{"whole", 0, 0ms}, {"one byte per write", 1, 0ms}, {"seven bytes, paced", 7, 1ms}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Peers::ScriptedPeer peer;
    peer.addScript(Peers::Script().writeChunk(c.chunk, c.gap).send(sessionStream()));
    Session s;
    s.connection->connect("127.0.0.1", peer.port());
    // Events arrive on another thread, hence the wait. It asks for at least the expected number
    // rather than exactly that many, so a surplus event ends the wait and then shows as a
    // difference in the comparison below.
    ASSERT_TRUE(
        s.protocol.waitFor([](const std::vector<Record>& rs) { return eventsOnly(rs).size() >= kExpected.size(); }));
    EXPECT_EQ(eventsOnly(s.protocol.records()), kExpected);
  }
}

TEST_F(RoStreamReaderTest, FedWithoutSocketGivesTheSameEvents) {
  TestSupport::FedReader<RoStreamReader> f(streamKinds());
  // Slices of three bytes, which fall across names, line ends and bodies. No thread is involved,
  // so the events can be compared as soon as feed() returns.
  f.feed(sessionStream(), 3);
  EXPECT_EQ(eventsOnly(f.protocol.records()), kExpected);
}

// The limit here is the one the settings start with: a block has to be shorter than 500 bytes, its
// closing empty line included. A refused block gives the single failure event 4 and no frame.
TEST_F(RoStreamReaderTest, HeaderBlockLimitAndStatusLines) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<int> events;
  };
  auto blockOf = [](size_t total) {
    // "Content-Type: video/x\r\nX: ...\r\nContent-Length: 0\r\n\r\n" padded to `total` bytes.
    const std::string head = "Content-Type: video/x\r\nContent-Length: 0\r\nX: ";
    // The 4 is the closing "\r\n\r\n". For 499 the head has 45 bytes, so 450 fillers are added: 45
    // + 450 + 4 = 499. A total below 49 would wrap around in the unsigned subtraction.
    return head + std::string(total - head.size() - 4, 'p') + "\r\n\r\n";
  };
  // A status that is not three digits still gives the status event. XML parts, well formed or not,
  // give one event 0 and neither a frame nor the stream reader's own failure 4.
  const std::vector<Case> cases = {
      {"499-byte block accepted", blockOf(499), {5, 8}},
      {"500-byte block refused", blockOf(500), {4}},
      {"status line with multipart type and no length",
       "HTTP/1.1 200 OK\r\nContent-Type: multipart/mixed\r\n\r\n",
       {6}},
      {"status not three digits", "http/1.0 20 OK\r\n\r\n", {6}},
      {"block without content type ignored", "X-Other: 1\r\n\r\n", {}},
      {"xml part goes to the sub-reader only", streamPart("application/xml", kXmlBody), {0}},
      {"bad xml is the sub-reader's failure", streamPart("text/xml", "<a><b></a>"), {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingProtocol protocol(false, streamKinds());
    RoStreamReader reader(&protocol);
    // The sub-reader reports to the same protocol as the reader, so its events land in the one
    // list that is compared.
    reader.addSubReader(new SysUtils::XmlReader(&protocol));
    reader.feed(c.input.data(), c.input.size());
    EXPECT_EQ(protocol.events(), c.events);
  }
}

namespace {

// The field rule written the plain way, one name at a time, as the reference
// for the one-pass lookup: the first occurrence of the name at or after
// `from` (letter case ignored), blanks, ':', blanks, the value up to CR or LF.
SysUtils::HeaderFields::Lookup referenceFind(const std::string& block, size_t from, const char* name,
                                             std::string& value) {
  using namespace SysUtils::HeaderFields;
  // Emptied first, so that each return other than kPresent leaves an empty value; the callers
  // compare the values even when the field was not found.
  value.clear();
  const size_t n = std::strlen(name);
  // The search takes a name wherever it stands, even inside another word. In "X-Time: 5\r\nTime:
  // 7" the name Time matches at index 2, the colon is at 6 and the value "5" at 8, so the later,
  // proper Time line is not reached.
  size_t p = from;
  for (; p + n <= block.size(); ++p)
    if (strncasecmp(block.data() + p, name, n) == 0) break;
  // An empty name would match at once at `from`, so it is turned away here. The second condition
  // means the loop ran off the end without a match.
  if (n == 0 || p + n > block.size()) return kAbsent;
  p += n;
  while (p < block.size() && (block[p] == ' ' || block[p] == '\t')) ++p;
  // The first occurrence decides. When no colon follows it the field is malformed, and the search
  // does not go on to a later line that would have been well formed.
  if (p >= block.size() || block[p] != ':') return kMalformed;
  ++p;
  while (p < block.size() && (block[p] == ' ' || block[p] == '\t')) ++p;
  const size_t end = block.find_first_of("\r\n", p);
  // Without a CR or LF the value may not be complete, so "Last: true" at the very end of a block
  // counts as absent, not as "true".
  if (end == std::string::npos) return kAbsent;
  // The blanks skipped above do not include CR or LF, so an empty value shows as end == p. The
  // cast matters where char is signed: there a byte such as 0xE9 is negative and would pass a
  // plain comparison with 127.
  if (end == p || static_cast<unsigned char>(block[p]) > 127) return kMalformed;
  value = block.substr(p, end - p);
  return kPresent;
}

}  // namespace

TEST(HeaderFields, OnePassLookupMatchesTheFieldRule) {
  using namespace SysUtils::HeaderFields;
  // find() takes a position in this list, not a name: 0 is Time, 4 is Missing, which occurs in
  // none of the blocks and must come out absent.
  const char* const names[] = {"Time", "Content-Type", "IsFlip", "Last", "Missing"};
  struct Case {
    const char* name;
    std::string block;
  } cases[] = {
      {"plain", "Content-Type: video/h264\r\nTime: 7\r\nIsFlip:true\r\n\r\n"},
      {"name inside another name comes first", "X-Time: 5\r\nTime: 7\r\n\r\n"},
      {"letter case ignored", "content-type:\tVIDEO/X\r\nTIME : 9\r\n\r\n"},
      {"no colon is malformed", "Time 5\r\nLast: x\r\n\r\n"},
      {"empty value is malformed", "Time:\r\nLast: \r\n\r\n"},
      {"value above 127 is malformed", "Time: \xe9t\xe9\r\n\r\n"},
      {"no line end is absent", "Last: true"},
      {"from skips the status line", "HTTP/1.1 200 Time\r\nTime: 3\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // For a block that opens with a status line the search starts after its line end. In "HTTP/1.1
    // 200 Time\r\n" the line end is at 17, so `from` is 19; starting at 0 would meet the "Time" in
    // the status text first and call the field malformed.
    const size_t from = c.block.rfind("HTTP/", 0) == 0 ? c.block.find("\r\n") + 2 : 0;
    const Block block(c.block, from, Names(names, 5));
    for (size_t k = 0; k < 5; ++k) {
      std::string a, b;
      EXPECT_EQ(block.find(k, a), referenceFind(c.block, from, names[k], b)) << names[k];
      EXPECT_EQ(a, b) << names[k];
    }
  }
  // Every alignment of the names against the start and the end of the block.
  for (size_t pad = 0; pad <= 40; ++pad) {
    // Four outcomes in one block: "LAST:1" and "time : 4" are present, Content-Type runs straight
    // into "IsFlip" and is malformed, and IsFlip is malformed too, because its first occurrence is
    // followed by a tab and an x although a good line comes later. The varying fillers move each
    // name against the block's two ends.
    const std::string block = std::string(pad, 'x') + "LAST:1\r\n" + std::string(pad % 9, '-') + "time : 4\r\n" +
                              std::string(40 - pad, 'y') + "Content-TypeIsFlip\tx\r\nIsFlip: t\r\n\r\n";
    const Block b(block, 0, Names(names, 5));
    for (size_t k = 0; k < 5; ++k) {
      std::string a, r;
      EXPECT_EQ(b.find(k, a), referenceFind(block, 0, names[k], r)) << names[k] << " pad " << pad;
      EXPECT_EQ(a, r) << names[k] << " pad " << pad;
    }
  }
  std::string v;
  // Checked against literal results as well, so that the lookup and the reference cannot agree on
  // a wrong answer for a name inside another name.
  const std::string shadowed = "X-Time: 5\r\nTime: 7\r\n\r\n";
  EXPECT_EQ(Block(shadowed, 0, Names(names, 5)).find(0, v), kPresent);
  EXPECT_EQ(v, "5");
}

// The lookup rule seen from the protocol: the first occurrence of a name
// anywhere after the status line wins, whatever follows it, and a block gives
// the same events however the bytes are cut into feeds.
TEST_F(RoStreamReaderTest, FieldLookupRuleGivesTheSameEventsAtEveryCut) {
  // Builds the summary line of a frame from the few things the cases vary. The config and last
  // fields are fixed to their unset form, which is why the case that expects last=1 spells out its
  // line in full.
  auto frame = [](const std::string& type, const std::string& time, const std::string& bytes,
                  const std::string& flags = "key=0 flip=0 iv=-1/-1") {
    const std::string n = std::to_string(bytes.size());
    const bool media = type.rfind("application/", 0) != 0;
    return "event http 5 text=" + type + " kind=" + (type.rfind("audio/", 0) == 0 ? "1" : "0") + " time=" + time +
           " size=" + n + " media=" + (media ? n : "0") + " " + flags + " config=/0 last=0 bytes=" + bytes;
  };
  const std::string done = "event http 8";
  // A second part placed after the one under test. Its frame comes out whole only if the reader
  // consumed exactly the right number of bytes before it.
  const std::string next = streamPart("video/x", "z");
  const std::string nextFrame = frame("video/x", "0", "z");
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> events;
  };
  // Two cases turn on how many bytes are consumed. A block whose content type starts above 127 is
  // ignored together with its length of 3: `next` follows at once, and honouring the length would
  // swallow its first three bytes. A length without a colon ends the reading of fields, so the
  // frame has time=0 despite the "Time: 5" below it, and no body is expected.
  const std::vector<Case> cases = {
      {"names at the start of later lines",
       "X-A: 1\r\nContent-Type: video/h264\r\nX-B: 2\r\nContent-Length: 3\r\nTime: 42\r\n\r\nabc",
       {frame("video/h264", "42", "abc"), done}},
      {"name inside another field's value, no colon after it",
       "Content-Type: video/h264\r\nContent-Length: 3\r\nX-Note: IsKeyFrame\r\nIsKeyFrame: true\r\n\r\nabc",
       {frame("video/h264", "0", "abc"), done}},
      {"name inside another field's value, colon after it",
       "Content-Type: video/h264\r\nContent-Length: 3\r\nX-Note: Time: 77\r\nTime: 5\r\n\r\nabc",
       {frame("video/h264", "77", "abc"), done}},
      {"name inside another name",
       "Content-Type: video/h264\r\nContent-Length: 3\r\nX-Time: 9\r\nTime: 5\r\n\r\nabc",
       {frame("video/h264", "9", "abc"), done}},
      {"letter case ignored in names, blanks and tabs around the colon",
       "CONTENT-TYPE: video/H264\r\ncontent-length:3\r\ntImE \t:\t12\r\nISKEYFRAME: True\r\nisflip:TRUE\r\n\r\nabc",
       {frame("video/H264", "12", "abc", "key=1 flip=1 iv=-1/-1"), done}},
      {"content type compared with its case: no known type, no event",
       "Content-Type: VIDEO/h264\r\nContent-Length: 3\r\n\r\nabc" + next,
       {nextFrame, done}},
      {"name without a colon is malformed",
       "Content-Type: video/h264\r\nContent-Length: 3\r\nTime 5\r\nTime: 6\r\n\r\nabc",
       {frame("video/h264", "0", "abc"), done}},
      {"values starting above 127 are malformed",
       "Content-Type: video/h264\r\nContent-Length: 3\r\nTime: \xe9"
       "5\r\nImmervision-Setting: \x80\r\n"
       "ImmervisionSDKId: 4\r\n\r\nabc",
       {frame("video/h264", "0", "abc", "key=0 flip=0 iv=-1/4"), done}},
      {"content type above 127: the block is ignored",
       "Content-Type: \xffvideo/h264\r\nContent-Length: 3\r\n\r\n" + next,
       {nextFrame, done}},
      {"empty values are malformed",
       "Content-Type: video/h264\r\nContent-Length: 3\r\nTime:\r\nIsKeyFrame:  \t\r\n\r\nabc",
       {frame("video/h264", "0", "abc"), done}},
      {"malformed length: the part goes out without data, later fields unread",
       "Content-Type: video/h264\r\nContent-Length\r\nTime: 5\r\n\r\n" + next,
       {frame("video/h264", "0", ""), done, nextFrame, done}},
      {"status line is not searched",
       "HTTP/1.1 200 Time: 1\r\nContent-Type: video/h264\r\nContent-Length: 3\r\nTime: 5\r\n\r\nabc",
       {"event http 6 status=200", frame("video/h264", "5", "abc"), done}},
      {"line ends of CR or LF alone end values",
       "Content-Type: video/h264\nContent-Length: 3\rTime: 8\n\r\n\r\nabc",
       {frame("video/h264", "8", "abc"), done}},
      {"time beyond 64 bits saturates",
       "Content-Type: video/h264\r\nContent-Length: 3\r\nTime: 20000000000000000000\r\n\r\nabc",
       {frame("video/h264", "9223372036854775807", "abc"), done}},
      {"blocks alike but for one letter are each read in full",
       "Content-Type: application/octet-stream\r\nContent-Length: 1\r\nX-Lbst: true\r\nTime: 1\r\n\r\na"
       "Content-Type: application/octet-stream\r\nContent-Length: 1\r\nX-Last: true\r\nTime: 2\r\n\r\nb",
       {frame("application/octet-stream", "1", "a"), done,
        "event http 5 text=application/octet-stream kind=0 time=2 size=1 media=0 key=0 flip=0 iv=-1/-1 config=/0 "
        "last=1 bytes=b",
        done}},
      {"file name inside another value comes first",
       "Content-Type: application/octet-stream\r\nContent-Length: 3\r\nX: File-Name: a.bin\r\n"
       "File-Name: b.bin\r\n\r\nabc",
       {"event http 9 text=a.bin", frame("application/octet-stream", "0", "abc"), done}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both ends are included, so the first and the last round feed an empty slice. Each cut gets a
    // new reader, since anything left from the round before could hide an error. The ASSERT stops
    // at the first bad cut instead of repeating the same failure for each later one.
    for (size_t cut = 0; cut <= c.input.size(); ++cut) {
      TestSupport::FedReader<RoStreamReader> f(streamKinds());
      f.reader.feed(c.input.data(), cut);
      f.reader.feed(c.input.data() + cut, c.input.size() - cut);
      ASSERT_EQ(eventsOnly(f.protocol.records()), c.events) << "cut at " << cut;
    }
    TestSupport::FedReader<RoStreamReader> f(streamKinds());
    f.feed(c.input, 1);
    EXPECT_EQ(eventsOnly(f.protocol.records()), c.events) << "one byte per feed";
  }
}

// Field names at every distance from the start and the end of the block.
TEST_F(RoStreamReaderTest, FieldsAreFoundWhereverTheyStandInTheBlock) {
  for (size_t pad = 0; pad <= 40; ++pad) {
    SCOPED_TRACE("pad " + std::to_string(pad));
    // The first filler moves everything after it; the blanks, up to 16 of them, move IsFlip within
    // its own line. Time carries the pad value, so a number read from the wrong place is noticed.
    const std::string in = "X-Pad: " + std::string(pad, 'p') + "\r\nContent-Type: video/h264\r\nContent-Length: 1\r\n" +
                           std::string(pad % 17, ' ') + "IsFlip: true\r\nTime: " + std::to_string(pad) + "\r\n\r\nz";
    TestSupport::FedReader<RoStreamReader> f(streamKinds());
    f.feed(in);
    const auto rs = f.protocol.records();
    ASSERT_EQ(f.protocol.events(), (std::vector<int>{5, 8}));
    for (const auto& r : rs) {
      // The closing event 8 has no frame, so there is nothing to compare in its record.
      if (!r.hasFrame) continue;
      EXPECT_TRUE(r.frame.flip);
      EXPECT_EQ(r.frame.time, static_cast<int64_t>(pad));
    }
  }
}

// A block read after another through the memo must give what a fresh scan
// gives, whether the memo's results are taken (digits changed only) or not.
TEST(HeaderFields, MemoGivesWhatAFreshScanGives) {
  using namespace SysUtils::HeaderFields;
  const char* const names[] = {"Time", "Content-Length", "IsFlip", "Last"};
  // The memo rests on digits being interchangeable. With a name such as X1 that does not hold:
  // changing "X1: 5" to "X2: 5" alters only a digit and yet removes the field.
  const char* const digitNames[] = {"X1", "Time"};
  const Names set(names, 4);
  const Names digitSet(digitNames, 2);
  // The block most cases start from. All but one of the blocks paired with it have the same
  // length, so a length comparison alone could not tell them apart: "1000" becomes "1\r00", which
  // cuts the value to "1", and "Note" becomes "Last", which adds a field.
  const std::string before = "Content-Length: 1024\r\nTime: 1000\r\nX-Note: 55\r\n\r\n";
  // `first` is read only to fill the memo; `next` is the block whose results are compared.
  struct Case {
    const char* name;
    const Names& set;
    size_t count;
    std::string first;
    std::string next;
  } cases[] = {
      {"digits changed", set, 4, before, "Content-Length: 9999\r\nTime: 2345\r\nX-Note: 00\r\n\r\n"},
      {"a letter makes a name", set, 4, before, "Content-Length: 1024\r\nTime: 1000\r\nX-Last: 55\r\n\r\n"},
      {"a digit turns into a colon", set, 4, "Time 1: 5\r\n\r\n", "Time :: 5\r\n\r\n"},
      {"a digit turns into a line end", set, 4, before, "Content-Length: 1024\r\nTime: 1\r00\r\nX-Note: 55\r\n\r\n"},
      {"a digit turns into a byte above 127", set, 4, before,
       "Content-Length: \xe9"
       "024\r\nTime: 1000\r\nX-Note: 55\r\n\r\n"},
      {"a blank turns into a digit", set, 4, "Time :5\r\n\r\n", "Time0:5\r\n\r\n"},
      {"other length", set, 4, before, "Content-Length: 10240\r\nTime: 1000\r\nX-Note: 55\r\n\r\n"},
      {"a name with a digit: no memo", digitSet, 2, "X1: 5\r\nTime: 1\r\n\r\n", "X2: 5\r\nTime: 1\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new memo for each case, so that it holds nothing but what reading `first` left in it.
    BlockMemo memo;
    { const Block primed(c.first, 0, c.set, memo); }
    const Block remembered(c.next, 0, c.set, memo);
    const Block fresh(c.next, 0, c.set);
    for (size_t k = 0; k < c.count; ++k) {
      std::string_view a, b;
      EXPECT_EQ(remembered.find(k, a), fresh.find(k, b)) << k;
      EXPECT_EQ(a, b) << k;
      // The comparison above looks at characters only, so a view left pointing into `first` would
      // pass it whenever a value did not change, like Time, which is 1000 in both blocks of the
      // second case. An empty view is exempt because it need not point anywhere.
      EXPECT_TRUE(a.empty() || (a.data() >= c.next.data() && a.data() < c.next.data() + c.next.size()))
          << "values are views into the block read, not into the memo's";
    }
  }
}

// Headers that repeat the one before but for their numbers are recognised
// without a search for their end; every part must still come out as it does
// from a reader that meets it first, whatever the reader saw before.
TEST_F(RoStreamReaderTest, RepeatedHeadersGiveWhatAFreshReaderGives) {
  auto video = [](const std::string& body, const std::string& time, const char* key) {
    return streamPart("video/h264", body, {{"Time", time}, {"IsKeyFrame", key}});
  };
  // The order matters: each part is read with the state left by those before it. Between
  // neighbours the flag, the digits of the length and time, the letter case or the type change, so
  // the sequence goes back and forth between headers that repeat and headers that only look alike.
  const std::vector<std::string> parts = {
      video("abc", "100", "true"),       video("abd", "200", "false"),
      video("abe", "300", "true"),                                    // the other kept shape
      video("xyz", "400", "false"),      video("x", "500", "false"),  // other digits in the length
      video("0123456789", "6", "false"),                              // longer length, shorter time
      video("abc", "7x0", "false"),                                   // a digit became a letter
      video("abc", "800", "FALSE"),      streamPart("audio/pcmu", "pcm", {{"Time", "900"}}),
      video("777", "901", "false"),      "\r\n--frame\r\n" + video("777", "902", "false"),  // bytes before the fields
  };
  std::string stream;
  std::vector<std::string> expected;
  for (const auto& part : parts) {
    stream += part;
    // The expectation is put together from readers that see a single part each, so any difference
    // in the long stream must come from what its reader remembered.
    TestSupport::FedReader<RoStreamReader> fresh(streamKinds());
    fresh.feed(part);
    for (auto& line : eventsOnly(fresh.protocol.records())) expected.push_back(line);
  }
  for (const size_t step : {size_t{0}, size_t{1}, size_t{7}, size_t{64}}) {
    SCOPED_TRACE(step);
    TestSupport::FedReader<RoStreamReader> f(streamKinds());
    f.feed(stream, step);
    EXPECT_EQ(eventsOnly(f.protocol.records()), expected);
  }

  // A smaller header limit holds for a block that repeats one read before it
  // (and arrives with the end of that one's body).
  TestSupport::FedReader<RoStreamReader> f(streamKinds());
  // The last body byte is held back so that it arrives in the same feed as the next block.
  // parts[2] has the same headers as parts[0] but for the digits of its time, 300 instead of 100,
  // which makes it a repeat.
  f.feed(parts[0].substr(0, parts[0].size() - 1));
  // Lowered while `f` is in the middle of a part. For `f` to refuse the next block, the limit must
  // be consulted for that block, not once when the reader was made, and not skipped because the
  // headers were recognised.
  SysUtils::settings().readerHeaderBlockLimit = 40;
  f.feed(parts[0].back() + parts[2]);
  TestSupport::FedReader<RoStreamReader> fresh(streamKinds());
  fresh.feed(parts[2]);
  EXPECT_EQ(fresh.protocol.events(), (std::vector<int>{4}));
  // The part begun under the old limit completes with 5 and 8; only the repeated block after it is
  // refused.
  EXPECT_EQ(f.protocol.events(), (std::vector<int>{5, 8, 4}));
}

TEST(HeaderFields, NumbersSaturateAtTheirLimits) {
  using namespace SysUtils::HeaderFields;
  // Too large a number stops at the limit instead of wrapping. On the negative side the limit is
  // -max, one above the smallest int64_t. Reading ends at the first byte that is not a digit, so
  // "-17x" is -17, and text without leading digits gives 0.
  const int64_t max = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {{"1024", 1024},
               {"-17x", -17},
               {"+5", 5},
               {"9223372036854775807", max},
               {"9223372036854775808", max},
               {"20000000000000000000", max},
               {"-20000000000000000000", -max},
               {"99999999999999999999999", max},
               {"", 0},
               {"x1", 0}};
  for (const auto& c : cases) EXPECT_EQ(toInt64(c.text), c.value) << c.text;
  EXPECT_EQ(toUInt64("18446744073709551615"), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(toUInt64("18446744073709551616"), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(toUInt64("42;x"), 42u);
}

// Digits are read up to eight at a time: every length of digit run, what
// ends it (the text's end, a blank, a byte above 127, a byte just below '0'
// or above '9') and where it sits against the word boundaries, against the
// plain digit-by-digit reading.
TEST(HeaderFields, NumbersReadInWordsMatchDigitByDigitReading) {
  using namespace SysUtils::HeaderFields;
  auto plain = [](std::string_view text) {
    uint64_t v = 0;
    for (char c : text) {
      if (c < '0' || c > '9') break;
      const unsigned d = static_cast<unsigned>(c - '0');
      // Tests before multiplying, since unsigned overflow would wrap unnoticed. With v =
      // 1844674407370955161 and d = 5 the bound is that same number, so the result is exactly the
      // maximum; with d = 6 the bound drops by one and the value saturates.
      if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::numeric_limits<uint64_t>::max();
      v = v * 10 + d;
    }
    return v;
  };
  // Runs are taken from the end of this text. Nineteen digits, 3210123456789098765, still fit in
  // 64 bits; twenty, 43210123456789098765, do not, so the loop covers both sides of the limit.
  const std::string digits = "9876543210123456789098765";
  // The last entry is a zero byte followed by a digit. It needs the explicit length because
  // construction from a plain literal stops at the zero, and the literal is split because "\07"
  // would be read as one octal escape.
  const std::string ends[] = {"",
                              "\r",
                              " 1",
                              "\xC3\xA9",
                              "/",
                              ":",
                              std::string("\0"
                                          "7",
                                          2)};
  for (size_t count = 0; count <= 24; ++count) {
    for (const std::string& end : ends) {
      // Leading zeros shift the run against the word boundaries without changing its value. Nine
      // of them fill more than a whole word, so saturation cannot be decided from the number of
      // digits alone.
      for (const std::string& lead : {std::string(), std::string("000"), std::string(9, '0')}) {
        const std::string text = lead + digits.substr(digits.size() - count) + end;
        EXPECT_EQ(toUInt64(text), plain(text)) << count << " digits";
        // The same text as the start of a longer one: no byte past the view is read.
        const std::string longer = text + "12345678";
        // Where the ending is empty, the eight digits behind the view would continue the run, so a
        // read of one whole word too many changes the result.
        EXPECT_EQ(toUInt64(std::string_view(longer).substr(0, text.size())), plain(text)) << count << " digits";
      }
    }
  }
  EXPECT_EQ(toUInt64("0000000000000000000000018446744073709551615"), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(toInt64("-1765432109876543"), -1765432109876543);
  // A number still followed by its line end reads the same as a trimmed one.
  EXPECT_EQ(toInt64("1765432109876543\r\n"), 1765432109876543);
}

TEST_F(RoStreamReaderTest, KeyFrameFlagIsTrueOnlyForTrueInAnyCase) {
  // The two true parts surround the false one, so a flag carried over from the previous part would
  // show in the second or third value.
  const std::string in = streamPart("video/h264", "a", {{"IsKeyFrame", "TRUE"}}) +
                         streamPart("video/h264", "b", {{"IsKeyFrame", "yes"}}) +
                         streamPart("video/h264", "c", {{"IsKeyFrame", "true"}});
  RecordingProtocol protocol(false, streamKinds());
  RoStreamReader reader(&protocol);
  reader.feed(in.data(), in.size());
  std::vector<bool> keys;
  for (const auto& r : protocol.records())
    if (r.hasFrame) keys.push_back(r.frame.keyFrame);
  EXPECT_EQ(keys, (std::vector<bool>{true, false, true}));
}

// "Last" is a header of its own: a data part without a Config-Type still
// reports it.
TEST_F(RoStreamReaderTest, LastFlagDoesNotNeedAConfigType) {
  const std::string in = streamPart("application/octet-stream", "a", {{"Last", "true"}}) +
                         streamPart("application/octet-stream", "b", {{"Config-Type", "camera"}, {"Last", "TRUE"}}) +
                         streamPart("application/octet-stream", "c", {{"Last", "false"}}) +
                         streamPart("application/octet-stream", "d");
  RecordingProtocol protocol(false, streamKinds());
  RoStreamReader reader(&protocol);
  reader.feed(in.data(), in.size());
  std::vector<bool> last;
  for (const auto& r : protocol.records())
    if (r.hasFrame) last.push_back(r.frame.last);
  // In order: the flag on its own, beside a Config-Type, explicitly false, and missing altogether,
  // which reads as false.
  EXPECT_EQ(last, (std::vector<bool>{true, true, false, false}));
}

TEST_F(RoStreamReaderTest, PieceSizeLimitSplitsOctetStreamBodies) {
  std::string body(2500, '\0');
  // The letters repeat every 26 bytes and the piece size is no multiple of that: the pieces start
  // at 'a', 'm' and 'y', so swapped or repeated pieces show up in the joined text.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  const std::string in = streamPart("application/octet-stream", body) + streamPart("video/h264", "next");
  RecordingProtocol protocol(false, streamKinds());
  RoStreamReader reader(&protocol);
  reader.setPieceSize(1000);
  reader.feed(in.data(), in.size());
  const TestSupport::FramePieces pieces = TestSupport::framePieces(protocol.records(), "application/octet-stream");
  // The limit cuts the 2500 bytes into 1000, 1000 and the remaining 500. The 4 is the video part
  // behind it, which also shows that the reader found the end of the cut body.
  EXPECT_EQ(pieces.sizes, (std::vector<int>{1000, 1000, 500, 4}));
  EXPECT_EQ(pieces.joined, body);
  // Each piece is a frame to the consumer, with its own 5 and 8, so a consumer cannot take an 8
  // for the end of the whole part.
  EXPECT_EQ(protocol.events(), (std::vector<int>{5, 8, 5, 8, 5, 8, 5, 8}));
}

// A consumer that keeps some frames (a copy), takes some over (moving the
// frame's own reference out) and only looks at the rest: the buffer of a
// frame nobody kept is used again for a later part, and must never be one
// that a kept or taken frame still holds.
class KeepingProtocol : public SysUtils::BaseProtocol {
 public:
  KeepingProtocol() : BaseProtocol(false) {}
  void onConnectionState() override {}
  void onReaderEvent(SysUtils::StreamReader*, int code, void* data) override {
    // The data is a SourceFrame only under this code; with other codes the cast below would read
    // something else.
    if (code != SysUtils::kStreamFrame || !data) return;
    auto* frame = static_cast<SysUtils::SourceFrame*>(data);
    // Copied as text before the frame may be moved from below, and because the bytes of a frame
    // nobody keeps last only until its buffer is used again.
    seen.emplace_back(reinterpret_cast<const char*>(frame->bytes()), static_cast<size_t>(frame->size));
    const size_t i = seen.size() - 1;
    // Frames 0, 3, 6 and so on are only looked at, 1, 4, 7 are copied, and 2, 5, 8 give up their
    // own reference. The index is stored along with the frame because `kept` has gaps that `seen`
    // does not.
    if (i % 3 == 1) kept.emplace_back(i, *frame);
    if (i % 3 == 2) kept.emplace_back(i, std::move(*frame));
  }
  std::vector<std::string> seen;
  std::vector<std::pair<size_t, SysUtils::SourceFrame>> kept;
};

TEST_F(RoStreamReaderTest, FramesKeptByTheConsumerKeepTheirBytesWhileLaterPartsArrive) {
  // Small parts, a part larger than the buffer used before, and parts beyond
  // the size a reader holds on to; then an octet stream cut into pieces.
  std::vector<std::string> bodies;
  // Sizes from 100 to 111 bytes, each filled with its own letter, so a reused buffer shows both in
  // the length and in the content.
  for (int i = 0; i < 12; ++i) bodies.push_back(std::string(100 + i, static_cast<char>('a' + i)));
  bodies.push_back(std::string(3000, 'X'));
  for (int i = 0; i < 6; ++i) bodies.push_back(std::string(90, static_cast<char>('A' + i)));
  bodies.push_back(std::string(70000, 'L'));
  bodies.push_back(std::string(70000, 'M'));
  bodies.push_back("tail");
  std::string parts;
  for (const auto& b : bodies) parts += streamPart("video/h264", b);
  std::string octet(2500, '\0');
  for (size_t i = 0; i < octet.size(); ++i) octet[i] = static_cast<char>('a' + i % 26);
  struct Case {
    const char* name;
    std::string in;
    int pieceSize;
    std::vector<std::string> expected;
  } cases[] = {{"parts", parts, 0, bodies},
               {"pieces",
                streamPart("application/octet-stream", octet) + streamPart("video/h264", "next"),
                1000,
                {octet.substr(0, 1000), octet.substr(1000, 1000), octet.substr(2000), "next"}}};

  const int pool = SysUtils::ExtBufMgr::poolIndexFor(100);
  // A baseline rather than an assumed zero: the manager is shared by the process, and blocks may
  // be in use before this test starts.
  const int inUse = SysUtils::ExtBufMgr::instance().stats(pool).slotsInUse;
  for (const auto& c : cases) {
    // Declared outside the reader's scope, so the kept frames outlive the reader and their blocks
    // must still be theirs after it is gone.
    KeepingProtocol protocol;
    {
      RoStreamReader reader(&protocol);
      reader.setPieceSize(c.pieceSize);
      // The same reader handles all three slice sizes, so later rounds start with the buffers it
      // still holds from earlier ones.
      for (size_t step : {c.in.size(), size_t{700}, size_t{1}}) {
        SCOPED_TRACE(std::string(c.name) + ", fed in slices of " + std::to_string(step));
        protocol.seen.clear();
        // Lets go of the frames kept in the round before, which makes their blocks available for
        // reuse in this one.
        protocol.kept.clear();
        for (size_t i = 0; i < c.in.size(); i += step) reader.feed(c.in.data() + i, std::min(step, c.in.size() - i));
        ASSERT_EQ(protocol.seen.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i)
          EXPECT_TRUE(protocol.seen[i] == c.expected[i]) << "frame " << i << " as delivered";
        // Without a kept frame the loop below would pass without checking anything. The shorter
        // case has four frames, of which number 1 is copied and number 2 moved.
        ASSERT_FALSE(protocol.kept.empty());
        for (const auto& [index, frame] : protocol.kept)
          EXPECT_TRUE(std::string(reinterpret_cast<const char*>(frame.bytes()), static_cast<size_t>(frame.size)) ==
                      c.expected[index])
              << "frame " << index << " as kept";
      }
    }
    // The reader is gone: only the frames still kept hold blocks.
    protocol.kept.clear();
    EXPECT_EQ(SysUtils::ExtBufMgr::instance().stats(pool).slotsInUse, inUse) << c.name;
  }
}

// Frames handed to another thread, which looks at them and lets them go
// whenever it gets to them: a block is used again only once that thread is
// done with it, and the bytes it saw are those of its part.
TEST_F(RoStreamReaderTest, FramesReleasedOnAnotherThreadKeepTheirBytes) {
  constexpr int kParts = 400;
  // A body can be worked out again from its index alone. The index travels in the Time header, so
  // the consumer needs nothing but the frame to know which bytes it should hold.
  auto bodyOf = [](int i) { return std::string(200 + i % 7, static_cast<char>('a' + i % 26)); };
  std::string in;
  for (int i = 0; i < kParts; ++i) in += streamPart("video/h264", bodyOf(i), {{"Time", std::to_string(i)}});

  class HandingProtocol : public SysUtils::BaseProtocol {
   public:
    HandingProtocol() : BaseProtocol(false) {}
    void onConnectionState() override {}
    void onReaderEvent(SysUtils::StreamReader*, int code, void* data) override {
      if (code != SysUtils::kStreamFrame || !data) return;
      std::lock_guard<std::mutex> lock(mutex);
      // The copy in the queue holds its own reference, which keeps the block from being reused
      // once this callback has returned.
      queue.push_back(*static_cast<SysUtils::SourceFrame*>(data));
      changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<SysUtils::SourceFrame> queue;
    bool done = false;
  } protocol;

  // `wrong` and `checked` are touched only by the consumer until it has been joined, so they need
  // no lock.
  std::vector<std::string> wrong;
  int checked = 0;
  std::thread consumer([&] {
    for (;;) {
      // Declared inside the loop, so its reference is dropped at the end of each round: on this
      // thread, after the bytes were compared, and outside the mutex.
      SysUtils::SourceFrame frame;
      {
        std::unique_lock<std::mutex> lock(protocol.mutex);
        protocol.changed.wait(lock, [&] { return protocol.done || !protocol.queue.empty(); });
        // Tested on the queue, not on `done`: frames still waiting when the feeding ends are
        // handled before the thread leaves.
        if (protocol.queue.empty()) return;
        frame = std::move(protocol.queue.front());
        protocol.queue.pop_front();
      }
      const std::string bytes(reinterpret_cast<const char*>(frame.bytes()), static_cast<size_t>(frame.size));
      if (bytes != bodyOf(static_cast<int>(frame.time))) wrong.push_back(std::to_string(frame.time));
      ++checked;
    }
  });
  {
    RoStreamReader reader(&protocol);
    // Slices of 1500 bytes hold several parts each and cut through others, so some frames are
    // handed over while the next one is only partly received.
    for (size_t i = 0; i < in.size(); i += 1500) reader.feed(in.data() + i, std::min<size_t>(1500, in.size() - i));
  }
  {
    std::lock_guard<std::mutex> lock(protocol.mutex);
    // Set after the reader has been destroyed, so the frames still queued are read without it.
    // Changing the flag under the mutex keeps the consumer from missing the wake-up between its
    // check and its wait.
    protocol.done = true;
    protocol.changed.notify_all();
  }
  consumer.join();
  EXPECT_EQ(checked, kParts);
  EXPECT_EQ(wrong, std::vector<std::string>{});
}

// Summed over all pools, so a test can see that nothing was allocated without knowing which pool a
// given size would come from.
int64_t managerBytes() {
  int64_t total = 0;
  for (int i = 0; i < SysUtils::ExtBufMgr::kPoolCount; ++i)
    total += SysUtils::ExtBufMgr::instance().stats(i).totalBytes;
  return total;
}

TEST_F(RoStreamReaderTest, OversizedContentLengthFailsWithoutAllocating) {
  // The limits are copied into the table before the loop changes the setting, so the third case
  // gets the original limit back after the second lowered it to 1048576, half the length it
  // announces. The third length, cut to 32 bits, would turn into 276447231, so it has to be
  // compared at full width.
  struct Case {
    const char* name;
    int64_t limit;
    std::string length;
  } cases[] = {{"beyond the buffer manager", SysUtils::settings().readerBodyLimitBytes, "200000000"},
               {"beyond a lowered limit", 1 << 20, "2097152"},
               {"beyond 32 bits", SysUtils::settings().readerBodyLimitBytes, "99999999999999"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SysUtils::settings().readerBodyLimitBytes = c.limit;
    Peers::ScriptedPeer peer;
    peer.addScript(Peers::Script().send("Content-Type: video/h264\r\nContent-Length: " + c.length + "\r\n\r\nxx"));
    // Taken before the session exists, so whatever the connection or the reader might take from
    // the manager counts as well.
    const int64_t before = managerBytes();
    Session s;
    s.connection->connect("127.0.0.1", peer.port());
    ASSERT_TRUE(s.protocol.waitForCount(Record::Event, SysUtils::kStreamFailure, 1));
    EXPECT_TRUE(s.protocol.waitForStates({SysUtils::TCP_CONNECTED, SysUtils::TCP_ERROR}));
    EXPECT_EQ(managerBytes(), before);
    // The failure is the only event: no frame was started for a body that was refused, although
    // two of its bytes had arrived.
    EXPECT_EQ(s.protocol.events(), std::vector<int>{SysUtils::kStreamFailure});
  }
}

TEST_F(RoStreamReaderTest, BrokenConnectionReportsClosedFailureErrorAndDropsThePartialPart) {
  Peers::ScriptedPeer peer;
  const std::string part = streamPart("video/h264", "0123456789", {{"Time", "5"}});
  // First connection: half a part, then the peer goes away.
  peer.addScript(Peers::Script().send(part.substr(0, part.size() - 4)).pause(50ms).close());
  // Meant for the second connection, which the client makes by itself after the first one broke;
  // connect() is called only once below.
  peer.addScript(Peers::Script().send(part));
  Session s;
  s.connection->connect("127.0.0.1", peer.port());
  ASSERT_TRUE(s.protocol.waitForCount(Record::Event, SysUtils::kStreamFrameDone, 1));
  // An s marks a connection state, an e a reader event. The failure e4 falls between the two
  // states s15 and s16 of the lost connection, and no e5 comes before the second s10: the
  // incomplete part is not delivered.
  const std::vector<std::string> expected = {"s10", "s15", "e4", "s16", "s14", "s10", "e5", "e8"};
  EXPECT_EQ(TestSupport::stateEventSequence(s.protocol.records()), expected);
  const auto rs = s.protocol.records();
  for (const auto& r : rs) {
    if (r.hasFrame) {
      // The first connection delivered the body without its last four bytes. Had they been kept,
      // the second one would have been appended to "012345" and the frame would start
      // "0123450123".
      EXPECT_EQ(r.bytes, "0123456789");
    }
  }
}

// A live session's connection is cut after a silence of its idle time-out;
// the parts of a stream are what breaks the silence. The connection has
// been up for longer than a time-out of `margin` before the part is asked
// for, so only a stamp taken when the part arrived keeps it within that
// time-out (set just before the check; nothing else ends the connection,
// whose own time-out is ten minutes).
TEST_F(RoStreamReaderTest, ArrivingPartsAreActivityOfAWatchedConnection) {
  // Ten minutes in microseconds, long enough to stay out of the way while the test sleeps and
  // waits.
  SysUtils::settings().idleTimeoutMicros = 600000000;
  constexpr auto margin = 1s;
  Peers::ScriptedPeer peer;
  peer.addScript(Peers::Script().awaitReceived("go").send(streamPart("video/h264", "BODY", {{"Time", "1"}})));
  Session s(true);
  s.connection->connect("127.0.0.1", peer.port());
  ASSERT_TRUE(s.protocol.waitForStates({SysUtils::TCP_CONNECTED}));
  // Makes the connection itself 1.2 seconds old, more than the margin, before anything is asked of
  // the peer.
  std::this_thread::sleep_for(margin + 200ms);
  const auto asked = std::chrono::steady_clock::now();
  size_t n = 2;
  s.connection->send("go", &n);
  ASSERT_TRUE(s.protocol.waitForCount(Record::Event, SysUtils::kStreamFrameDone, 1));
  const auto sinceAsked = std::chrono::steady_clock::now() - asked;
  // Suppose the part took 30 ms: the time-out becomes 1030 ms. A stamp left from connecting would
  // be at least 1230 ms old and exceed it, while one taken when the part arrived is younger than
  // 30 ms plus the moment the check takes. Adding the measured time keeps this true on a slow
  // machine.
  s.connection->setIdleTimeout(std::chrono::duration_cast<std::chrono::microseconds>(sinceAsked + margin).count());
  EXPECT_FALSE(s.connection->isIdleTimedOut());
}

}  // namespace
