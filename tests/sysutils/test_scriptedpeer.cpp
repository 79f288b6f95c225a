// The loopback peer itself, driven by a plain blocking socket.
#include "peers/ScriptedPeer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

using namespace std::chrono_literals;

namespace {

int connectTo(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads until `n` bytes or end of stream; counts the reads that returned data.
std::string readUpTo(int fd, size_t n, int* reads = nullptr) {
  std::string out;
  char buf[4096];
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
    if (got <= 0) break;
    if (reads) ++*reads;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

TEST(ScriptedPeer, RecordsRequestAndPlaysScriptedReply) {
  Peers::ScriptedPeer peer;
  const std::string reply = Peers::Wire::httpReply(200, "OK", {{"Content-Type", "text/xml"}}, "<a/>");
  peer.addScript(Peers::Script().awaitReceived("\r\n\r\n").send(reply).close());
  const int fd = connectTo(peer.port());
  ASSERT_GE(fd, 0);
  const std::string request = "POST /api/live HTTP/1.1\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  EXPECT_EQ(readUpTo(fd, 1000), reply);  // then the peer closed
  EXPECT_TRUE(peer.waitForReceived(0, "/api/live", 5s));
  EXPECT_EQ(peer.received(0), request);
  EXPECT_TRUE(peer.waitForClosed(0, 5s));
  ::close(fd);
  EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 4\r\n\r\n<a/>");
}

TEST(ScriptedPeer, OneByteWritesPushAndDrop) {
  Peers::ScriptedPeer peer;
  peer.addScript(Peers::Script().writeChunk(1, 30ms).send("abcdef"));
  const auto start = std::chrono::steady_clock::now();
  const int fd = connectTo(peer.port());
  ASSERT_GE(fd, 0);
  int reads = 0;
  EXPECT_EQ(readUpTo(fd, 6, &reads), "abcdef");
  // Not one block: the bytes come at least 30 ms apart, so one read takes
  // them all only when this thread was held up for the whole send.
  if (reads < 2) {
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
  }
  ASSERT_TRUE(peer.waitForConnections(1, 5s));
  EXPECT_TRUE(peer.push(0, "pushed"));
  EXPECT_EQ(readUpTo(fd, 6), "pushed");
  peer.dropAll();
  EXPECT_EQ(readUpTo(fd, 1), "");  // end of stream
  ::close(fd);
}

TEST(ScriptedPeer, RefusedPortRefuses) { EXPECT_EQ(connectTo(Peers::ScriptedPeer::refusedPort()), -1); }

// The destructor returns while the client has read nothing, and the
// connection ends there: what arrives after it is less than was being sent
// (a peer that waited for its send to finish would deliver all of it).
TEST(ScriptedPeer, DestructionEndsABlockedSend) {
  const size_t size = 64u << 20;
  int fd = -1;
  {
    Peers::ScriptedPeer peer;
    peer.addScript(Peers::Script().send(std::string(size, 'x')));  // the client does not read yet
    fd = connectTo(peer.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(peer.waitForConnections(1, 5s));
  }
  EXPECT_LT(readUpTo(fd, size).size(), size);
  ::close(fd);
}

TEST(ScriptedPeer, WireBuilders) {
  EXPECT_EQ(Peers::Wire::chunked("abcdefghij", 4), "4\r\nabcd\r\n4\r\nefgh\r\n2\r\nij\r\n0\r\n\r\n");
  EXPECT_EQ(Peers::Wire::multipart({{{{"Content-Type", "video/h264"}}, "xy"}}, "b"),
            "--b\r\nContent-Type: video/h264\r\n\r\nxy\r\n--b--\r\n");
  EXPECT_EQ(Peers::Wire::streamPart("audio/pcmu", "abc", {{"Time", "5"}}),
            "Content-Type: audio/pcmu\r\nContent-Length: 3\r\nTime: 5\r\n\r\nabc");
}

}  // namespace
