/*
 * Feeds complete XML bodies to an XmlReader in one go and checks the events that reach a
 * RecordingProtocol. item and response build the bodies, parse runs them and returns the records,
 * and codes folds those into a short string that fits in a table row. Two tests follow that path
 * for document kinds and item order; the last one checks how sub-reader tables take over, replace
 * and look up readers.
 */
#include "sysutils/XmlReader.h"

#include <apr_base64.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sysutils/KeepAliveClientReader.h"
#include "sysutils/RoStreamReader.h"
#include "RecordingProtocol.h"

using SysUtils::XmlReader;
using TestSupport::Record;
using TestSupport::RecordingProtocol;

namespace {

RecordingProtocol::DataKinds xmlKinds() {
  RecordingProtocol::DataKinds k;
  k.frameCodes = {SysUtils::kXmlItem};
  k.elementCodes = {SysUtils::kXmlDocument};
  return k;
}

// The input and position are set before onData, which reads a writable copy that lives until the
// return. An empty body goes in as a null pointer with length 0, which the reader has to accept.
std::vector<Record> parse(const std::string& body) {
  RecordingProtocol protocol(false, xmlKinds());
  XmlReader reader(&protocol);
  std::string copy = body;
  reader.setInput(copy.empty() ? nullptr : &copy[0], static_cast<int>(copy.size()));
  reader.setPosition(0);
  reader.onData();
  return protocol.records();
}

std::string item(int server, int device, long start, long end, const std::string& extra = "") {
  return "<item><sourceNodeId><server>" + std::to_string(server) + "</server><device>" + std::to_string(device) +
         "</device></sourceNodeId><startTime>" + std::to_string(start) + "</startTime><endTime>" + std::to_string(end) +
         "</endTime>" + extra + "</item>";
}

std::string response(const std::string& root, const std::string& inner) {
  return "<?xml version=\"1.0\"?><rp:" + root + " xmlns:rp=\"urn:rp\">" + inner + "</rp:" + root + ">";
}

// A record with value 0 and some text gives "0+ ", one with value 1 and no data gives "1 ". The
// trailing space stays, so expected strings need it too.
std::string codes(const std::vector<Record>& rs) {
  std::string out;
  for (const auto& r : rs) out += std::to_string(r.value) + (r.hasFrame || !r.text.empty() ? "+" : "") + " ";
  return out;
}

TEST(XmlReader, DocumentKinds) {
  struct Case {
    const char* name;
    std::string body;
    std::string events;  // code, "+" when data came with it
  };
  // An empty list gives 1 and then 2, but a list whose items are dropped gives just 2, so dropped
  // items do not make a list count as empty. A zero start or a zero end is enough to drop an item.
  const std::vector<Case> cases = {
      {"plain document gives its root", response("getStatusResponse", "<a>1</a>"), "0+ "},
      {"not well-formed", "<a><b></a>", "0 "},
      {"empty body", "", "1 "},
      {"transaction response without child", response("nextTransactionResponse", ""), "1 "},
      {"error code gives the root", response("seekTransactionResponse", "<errorCode>1011</errorCode>"), "0+ "},
      {"other first child: nothing", response("exportResponse", "<other/>"), ""},
      {"empty list", response("prevTransactionResponse", "<transactionList/>"), "1 2 "},
      {"items with a zero time are not sent",
       response("nextTransactionResponse",
                "<transactionList>" + item(1, 1, 0, 5) + item(1, 1, 5, 0) + "</transactionList>"),
       "2 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(codes(parse(c.body)), c.events);
  }
}

TEST(XmlReader, ItemsInKeyOrderLaterReplacesEarlier) {
  // Five bytes become eight base64 characters and a NUL, well within 64; the NUL lets std::string
  // take the buffer without a length.
  char content[64];
  apr_base64_encode(content, "hello", 5);
  const std::string lines =
      "<lineInfoList><line><time>11</time><startPos>1</startPos><endPos>2</endPos></line>"
      "<line><time>12</time><startPos>3</startPos><endPos>4</endPos></line></lineInfoList>";
  // Items are ordered by server, then device, then start time, so 1/2/200 comes before 1/9/50. Two
  // items share 1/9/300 and the later one wins, with duration 333 - 300 = 33. Five items thus give
  // four frames, and the note element gives no record.
  const std::string body = response(
      "nextTransactionResponse",
      "<transactionList>" + item(2, 1, 100, 150) + item(1, 9, 300, 400) +
          item(1, 2, 200, 260, "<content>" + std::string(content) + "</content>" + lines) + item(1, 9, 50, 60) +
          "<note/>" + item(1, 9, 300, 333, "<content>" + std::string(content) + "</content>") + "</transactionList>");
  const auto rs = parse(body);
  ASSERT_EQ(rs.size(), 5u);
  struct Expect {
    uint64_t server, device;
    int64_t time, duration;
  } expected[] = {{1, 2, 200, 60}, {1, 9, 50, 10}, {1, 9, 300, 33}, {2, 1, 100, 50}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(rs[i].hasFrame);
    EXPECT_EQ(rs[i].value, SysUtils::kXmlItem);
    EXPECT_EQ(rs[i].frame.sourceServerId, expected[i].server);
    EXPECT_EQ(rs[i].frame.sourceDeviceId, expected[i].device);
    EXPECT_EQ(rs[i].frame.time, expected[i].time);
    EXPECT_EQ(rs[i].frame.duration, expected[i].duration);
    EXPECT_EQ(rs[i].frame.mimeType, "application/octet-stream");
  }
  EXPECT_EQ(rs[0].bytes, "hello");
  ASSERT_EQ(rs[0].frame.lineInfoCount, 2);
  EXPECT_EQ(rs[0].frame.lineInfoAt(0).time, 11);
  EXPECT_EQ(rs[0].frame.lineInfoAt(1).time, 12);
  EXPECT_EQ(rs[0].frame.lineInfoAt(1).startPos, 3);
  EXPECT_EQ(rs[0].frame.lineInfoAt(1).endPos, 4);
  EXPECT_EQ(rs[2].bytes, "hello");  // the later item with the same key
  EXPECT_EQ(rs[4].value, SysUtils::kXmlListEnd);
}

TEST(XmlReader, SubReaderTables) {
  RecordingProtocol protocol;
  // A second "xml" sub-reader replaces (deletes) the first; ASan checks the
  // deletion, the table keeps one entry.
  SysUtils::RoStreamReader stream(&protocol);
  stream.addSubReader(new XmlReader(&protocol));
  stream.addSubReader(new XmlReader(&protocol));
  stream.addSubReader(new SysUtils::KeepAliveClientReader(&protocol));  // not taken: deleted

  SysUtils::SubReaderTable table;
  // The size is the highest index plus one: a reader at 12 makes 13 slots, and the unset slot 3
  // reads as null. Filling slot 3 afterwards leaves the size alone.
  table.set(12, std::make_unique<XmlReader>(&protocol));
  EXPECT_EQ(table.size(), 13);
  EXPECT_EQ(table.get(3), nullptr);
  table.set(3, std::make_unique<XmlReader>(&protocol));
  EXPECT_EQ(table.size(), 13);
  table.set(3, std::make_unique<XmlReader>(&protocol));
  EXPECT_NE(table.get(3), nullptr);
  EXPECT_STREQ(table.get(12)->name(), "xml");
}

}  // namespace
