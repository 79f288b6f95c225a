/*
 * Checks how KeepAliveClientReader cuts a byte stream into messages, reply statuses and failures.
 * Most tests hand the reader chosen pieces through feed and look at the events a recording
 * protocol collected, so the places where the data is split are under the test's control. The last
 * test runs the same reader behind a real connection to a scripted peer, where events and
 * connection states must come in one fixed order. What matters throughout is which input is
 * reported at once and which stays buffered until more data comes.
 */
#include "sysutils/KeepAliveClientReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "peers/ScriptedPeer.h"
#include "sysutils/Settings.h"
#include "sysutils/TcpConnect.h"
#include "RecordingProtocol.h"

using namespace std::chrono_literals;
using SysUtils::KeepAliveClientReader;
using TestSupport::Record;
using TestSupport::RecordingProtocol;

namespace {

const std::string kReplyLine = "HTTP/1.0 200 OK\r\n\r\n";

// Keeps a copy of the status that comes with a failure event, then passes the event on so that it
// is recorded as usual.
struct StatusProtocol : RecordingProtocol {
  void onReaderEvent(SysUtils::StreamReader* reader, int code, void* data) override {
    if (code == SysUtils::kKeepAliveFailure && data) last = *static_cast<SysUtils::ReaderStatus*>(data);
    RecordingProtocol::onReaderEvent(reader, code, data);
  }
  // None of these start values equals what the full-buffer test expects (null, 0, 4096, true), so
  // that test cannot pass on a status that was never delivered.
  SysUtils::ReaderStatus last{reinterpret_cast<void*>(1), -1, -1, false};
};

TEST(KeepAliveClientReader, MessagesAndReplyLine) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;   // fed one after another
    std::vector<int> eventsAfterEach;  // cumulative count of -101
  };
  // In the first case the reply line counts as message 1 and ends that round, leaving "42"
  // buffered. The next piece releases both "42" and "7", so the count goes from 1 to 3. Without a
  // reply line in front, two messages in one piece are both reported at once.
  const std::vector<Case> cases = {
      {"reply line then message in one piece waits for the next data",
       {kReplyLine + "42\r\n\r\n", "7\r\n\r\n"},
       {1, 3}},
      {"empty line alone is a message", {"\r\n\r\n"}, {1}},
      {"digits and line end split over pieces", {"12", "3\r\n", "\r\n"}, {0, 0, 1}},
      {"two messages in one piece", {"1\r\n\r\n2\r\n\r\n"}, {2}},
      {"not digits: no message", {"ab\r\n\r\n"}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingProtocol protocol;
    KeepAliveClientReader reader(&protocol);
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      reader.feed(c.pieces[i].data(), static_cast<int>(c.pieces[i].size()));
      int n = 0;
      // The protocol keeps its events across pieces, so each pass recounts from the start and n is
      // a running total.
      for (int e : protocol.events()) n += e == SysUtils::kKeepAliveMessage;
      EXPECT_EQ(n, c.eventsAfterEach[i]) << "after piece " << i;
    }
  }
}

// A head other than the bare reply line (a refusal, say) is reported by its
// status once whole, and taken out; what follows it waits for the next data.
TEST(KeepAliveClientReader, OtherReplyHeadsReportTheirStatus) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> events;  // "s<status>" or "m" (keep-alive message), in order
  };
  // The lower case row shows the waiting: after "s503" the message "5" stays buffered, and the
  // second piece brings out "5" and "7" as two "m". In the row after next, "4010" has four digits
  // and the bare "HTTP/1.1" has no status at all, so both read as 0.
  const std::vector<Case> cases = {
      {"refusal with fields", {"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n"}, {"s401"}},
      {"head split over pieces", {"HTTP/1.1 4", "01 Refused\r\n", "\r\n"}, {"s401"}},
      {"lower case, message after it waits", {"http/1.0 503 Busy\r\n\r\n5\r\n\r\n", "7\r\n\r\n"}, {"s503", "m", "m"}},
      {"200 with fields is a status, not a message", {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\n"}, {"s200"}},
      {"no three-digit status reads as 0", {"HTTP/1.1 4010 X\r\n\r\n", "HTTP/1.1\r\n\r\n"}, {"s0", "s0"}},
      {"bare reply line unchanged", {kReplyLine}, {"m"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingProtocol protocol(false, RecordingProtocol::DataKinds{{SysUtils::kKeepAliveStatus}, {}, {}, {}});
    KeepAliveClientReader reader(&protocol);
    for (const std::string& piece : c.pieces) reader.feed(piece.data(), static_cast<int>(piece.size()));
    std::vector<std::string> seen;
    for (const auto& r : protocol.records()) {
      if (r.value == SysUtils::kKeepAliveStatus) seen.push_back("s" + std::to_string(r.status));
      if (r.value == SysUtils::kKeepAliveMessage) seen.push_back("m");
    }
    EXPECT_EQ(seen, c.events);
  }
}

TEST(KeepAliveClientReader, FullBufferReportsFailureAndStartsOver) {
  StatusProtocol protocol;
  KeepAliveClientReader reader(&protocol);
  const std::string junk(KeepAliveClientReader::kBufferBytes, 'x');
  reader.feed(junk.data(), static_cast<int>(junk.size()));
  // This is recognised only if the failure emptied the buffer; behind the leftover junk it would
  // not be a line of digits.
  reader.feed("5\r\n\r\n", 5);
  EXPECT_EQ(protocol.events(), (std::vector<int>{SysUtils::kKeepAliveFailure, SysUtils::kKeepAliveMessage}));
  EXPECT_EQ(protocol.last.connection, nullptr);
  EXPECT_EQ(protocol.last.received, 0);
  EXPECT_EQ(protocol.last.bufferSize, 4096);
  EXPECT_TRUE(protocol.last.finished);
}

TEST(KeepAliveClientReader, OverLoopbackUntilThePeerCloses) {
  TestSupport::ScopedSettings settings;
  // Five seconds, so that no reconnect adds states to the sequence while the test runs.
  settings->reconnectBackoffMicros = 5000000;
  StatusProtocol protocol;
  // Each message goes out once the reader has reported the one before, so
  // they arrive in two reads however slowly the client runs.
  auto reported = [&](int n) {
    // The inner lambda outlives the call that made it, so it holds n by value. The zero timeout
    // makes it a check of the current count, not a wait.
    return [&protocol, n] { return protocol.waitForCount(Record::Event, SysUtils::kKeepAliveMessage, n, 0ms); };
  };
  Peers::ScriptedPeer peer;
  peer.addScript(
      Peers::Script().send(kReplyLine).awaitTest(reported(1)).send("15\r\n\r\n").awaitTest(reported(2)).close());
  KeepAliveClientReader reader(&protocol);
  auto* c = new SysUtils::TcpConnect(&protocol, &reader, "keepAlive");
  protocol.setConnection(c);
  c->connect("127.0.0.1", peer.port());
  ASSERT_TRUE(protocol.waitForCount(Record::Event, SysUtils::kKeepAliveFailure, 1));
  c->destroy();
  std::vector<std::string> seq;
  for (const auto& r : protocol.records()) {
    // Connecting states are dropped, so the sequence starts with the established connection.
    if (r.type == Record::State && r.value == SysUtils::TCP_CONNECTING) continue;
    seq.push_back((r.type == Record::State ? "s" : "e") + std::to_string(r.value));
  }
  // Two messages, then the state change caused by the peer's close, and the failure event only
  // after that state.
  EXPECT_EQ(seq, (std::vector<std::string>{"s10", "e-101", "e-101", "s15", "e-96"}));
}

}  // namespace
