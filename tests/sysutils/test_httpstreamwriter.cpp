#include "sysutils/HttpStreamWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "peers/ScriptedPeer.h"
#include "sysutils/RoStreamReader.h"
#include "sysutils/Settings.h"
#include "sysutils/TcpConnect.h"
#include "RecordingProtocol.h"

using namespace std::chrono_literals;
using SysUtils::HttpStreamWriter;
using TestSupport::RecordingProtocol;

namespace {

// The extra text goes in just before the closing empty line, so it must bring its own line end;
// without one, the head would not be terminated.
std::string head(const std::string& line, const std::string& auth, const std::string& type, size_t length,
                 const std::string& extra = "") {
  return line + " HTTP/1.1\r\nConnection: Keep-Alive\r\nAuthorization: Basic " + auth + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(length) + "\r\n" + extra + "\r\n";
}

// A connected connection to a peer, as a stream holder has it.
struct Connected {
  explicit Connected(Peers::ScriptedPeer& peer) : reader(&protocol) {
    connection = new SysUtils::TcpConnect(&protocol, &reader, "live protocol");
    protocol.setConnection(connection);
    connection->connect("127.0.0.1", peer.port());
    // Both ends are awaited, so the peer has accepted by the time a test writes; a failure of
    // either leaves ok false for the test to assert on.
    ok = protocol.waitForStates({SysUtils::TCP_CONNECTED}) && peer.waitForConnections(1, 10s);
  }
  // Runs before the members are destroyed, so the protocol and reader the connection points to
  // still exist during destroy.
  ~Connected() { connection->destroy(); }
  // Declared ahead of the reader, hence constructed first: the reader is given its address.
  RecordingProtocol protocol;
  SysUtils::RoStreamReader reader;
  SysUtils::TcpConnect* connection;
  bool ok = false;
};

TEST(HttpStreamWriter, PostAndGetHeadsAreExact) {
  Peers::ScriptedPeer peer;
  Connected c(peer);
  ASSERT_TRUE(c.ok);
  HttpStreamWriter writer("admin", "pass");
  writer.setConnection(c.connection);
  writer.setPath("/api/live");
  writer.setContentType("text/xml");

  std::string expected;
  const std::string body = "0123456789";
  // The result counts head and body together, not the 10 body bytes alone.
  EXPECT_EQ(writer.write(body.data(), 10, nullptr, 1),
            static_cast<long>(head("POST /api/live", "YWRtaW46cGFzcw==", "text/xml", 10).size() + 10));
  expected += head("POST /api/live", "YWRtaW46cGFzcw==", "text/xml", 10) + body;

  // Extra header text is added only with the flag.
  writer.write("<a/>", 4, "Session: 5\r\n", 0);
  expected += head("POST /api/live", "YWRtaW46cGFzcw==", "text/xml", 4) + "<a/>";
  writer.write("<b/>", 4, "Session: 5\r\n", 1);
  expected += head("POST /api/live", "YWRtaW46cGFzcw==", "text/xml", 4, "Session: 5\r\n") + "<b/>";

  // A large request, then a small one after the buffer has grown, then a
  // head longer than the shrunk buffer.
  const std::string big(100000, 'B');
  writer.write(big.data(), static_cast<unsigned>(big.size()), nullptr, 0);
  expected += head("POST /api/live", "YWRtaW46cGFzcw==", "text/xml", big.size()) + big;
  writer.write("x", 1, nullptr, 0);
  expected += head("POST /api/live", "YWRtaW46cGFzcw==", "text/xml", 1) + "x";
  const std::string longExtra = "X-Long: " + std::string(3000, 'L') + "\r\n";
  writer.write("y", 1, longExtra.c_str(), 1);
  expected += head("POST /api/live", "YWRtaW46cGFzcw==", "text/xml", 1, longExtra) + "y";

  // GET mode: the query goes on the request line, and the announced bytes
  // behind the head are the query again, never stale buffer contents.
  writer.setGetMode(1);
  const std::string query = "?sensor=3&profile=Low";
  writer.write(query.data(), static_cast<unsigned>(query.size()), nullptr, 0);
  expected += head("GET /api/live" + query, "YWRtaW46cGFzcw==", "text/xml", query.size()) + query;

  ASSERT_TRUE(peer.waitForBytes(0, expected.size(), 10s));
  // Compared inside EXPECT_TRUE, so a mismatch does not print more than 100000 characters.
  EXPECT_TRUE(peer.received(0) == expected);
  EXPECT_EQ(peer.received(0).size(), expected.size());
}

TEST(HttpStreamWriter, EmptyCredentialsAreALoneColon) {
  HttpStreamWriter writer("", "");
  EXPECT_EQ(writer.authorization(), "Og==");
  // Null user and password must give the same result as empty strings.
  HttpStreamWriter nulls(nullptr, nullptr);
  EXPECT_EQ(nulls.authorization(), "Og==");
}

TEST(HttpStreamWriter, WithoutConnectionFails) {
  HttpStreamWriter writer("u", "p");
  EXPECT_EQ(writer.write("abc", 3, nullptr, 0), -1);
}

TEST(HttpStreamWriter, PeerThatStopsReadingMakesWriteFailAfterPatience) {
  TestSupport::ScopedSettings settings;
  // 300000 microseconds are 300 ms; the check below accepts 290 ms, which leaves 10 ms for clock
  // differences.
  settings->writerPatienceMicros = 300000;
  Peers::ScriptedPeer peer;
  peer.addScript(Peers::Script().stopReading());
  Connected c(peer);
  ASSERT_TRUE(c.ok);
  HttpStreamWriter writer("u", "p");
  writer.setConnection(c.connection);
  writer.setPath("/api/export");
  const std::string body(32u << 20, 'z');  // far more than the socket buffers hold
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(writer.write(body.data(), static_cast<unsigned>(body.size()), nullptr, 0), -1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 290ms);
}

}  // namespace
