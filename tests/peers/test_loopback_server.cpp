// The loopback server every peer stands on, driven by plain client sockets:
// listening and refusing, accept order, receiving, closing, a send stalled on
// a client that stopped reading, and a stop that ends every thread.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "peers/LoopbackServer.h"

using namespace std::chrono_literals;
using Peers::LoopbackConnection;
using Peers::LoopbackServer;

namespace {

// Reads until `n` bytes came or the peer closed; what arrived.
std::string readSome(int fd, std::size_t n) {
  std::string got;
  char buf[4096];
  while (got.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    if (r <= 0) break;
    got.append(buf, static_cast<std::size_t>(r));
  }
  return got;
}

// True when the peer's FIN arrives (after any bytes still in flight).
bool readsEnd(int fd) {
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
    const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    if (r == 0) return true;
    if (r < 0) return errno == ECONNRESET;
  }
}

// What the accepting callback saw, for the test to wait on.
struct Seen {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::shared_ptr<LoopbackConnection>> connections;
  std::vector<std::string> events;

  void note(const std::string& e) {
    std::lock_guard<std::mutex> l(m);
    events.push_back(e);
    cv.notify_all();
  }
  void add(const std::shared_ptr<LoopbackConnection>& c) {
    std::lock_guard<std::mutex> l(m);
    connections.push_back(c);
    cv.notify_all();
  }
  bool waitConnections(std::size_t n) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, 10s, [&] { return connections.size() >= n; });
  }
  bool waitEvents(std::size_t n) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, 10s, [&] { return events.size() >= n; });
  }
  std::size_t count() {
    std::lock_guard<std::mutex> l(m);
    return connections.size();
  }
  std::shared_ptr<LoopbackConnection> at(std::size_t i) {
    std::lock_guard<std::mutex> l(m);
    return connections.at(i);
  }
  std::vector<std::string> eventList() {
    std::lock_guard<std::mutex> l(m);
    return events;
  }
};

// Starts the server so that it only keeps the connections it accepts.
bool startKeeping(LoopbackServer& server, Seen& seen, bool listening = true) {
  return server.start(
      [&seen](const std::shared_ptr<LoopbackConnection>& c) {
        seen.add(c);
        return LoopbackServer::Work();
      },
      LoopbackServer::Threads::PerConnection, listening);
}

// The port of a socket's own end, or of its far end; 0 when unknown.
uint16_t portOf(int fd, bool far) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  const int r = far ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len)
                    : ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return r == 0 ? ntohs(a.sin_port) : 0;
}
// A client connected to a keeping server, and the server's side of it: the
// accepted connection whose far end is this client. Not simply the next one
// accepted: the server's port was free a moment ago, and a client of another
// test program still retrying its own server's old port can get there first.
std::shared_ptr<LoopbackConnection> connectKept(LoopbackServer& server, Seen& seen, int* fd) {
  *fd = Peers::connectLoopback(server.port());
  if (*fd < 0) return nullptr;
  const uint16_t mine = portOf(*fd, false);
  std::unique_lock<std::mutex> l(seen.m);
  std::shared_ptr<LoopbackConnection> found;
  seen.cv.wait_for(l, 10s, [&] {
    for (const auto& c : seen.connections)
      if (portOf(c->fd(), true) == mine) found = c;
    return found != nullptr;
  });
  return found;
}
}  // namespace

TEST(LoopbackServer, ConnectsAreRefusedUntilListeningAndAfterIt) {
  Seen seen;
  LoopbackServer server;
  ASSERT_TRUE(startKeeping(server, seen, false));
  ASSERT_NE(server.port(), 0);
  EXPECT_EQ(Peers::connectLoopback(server.port()), -1);
  EXPECT_EQ(errno, ECONNREFUSED);

  server.startListening();
  const int first = Peers::connectLoopback(server.port());
  ASSERT_GE(first, 0);
  ASSERT_TRUE(seen.waitConnections(1));

  server.stopListening();
  EXPECT_EQ(Peers::connectLoopback(server.port()), -1);
  EXPECT_EQ(errno, ECONNREFUSED);
  // The connection made while listening stays open.
  EXPECT_FALSE(seen.at(0)->closed());
  ASSERT_TRUE(seen.at(0)->send("still here"));
  EXPECT_EQ(readSome(first, 10), "still here");

  server.startListening();  // on the same port again
  const int second = Peers::connectLoopback(server.port());
  ASSERT_GE(second, 0);
  ASSERT_TRUE(seen.waitConnections(2));
  EXPECT_EQ(seen.at(1)->index(), 1);
  ::close(first);
  ::close(second);

  EXPECT_EQ(Peers::connectLoopback(LoopbackServer::refusedPort()), -1);
  EXPECT_EQ(errno, ECONNREFUSED);
}

TEST(LoopbackServer, ConnectionsAreNumberedInAcceptOrderAndReceiveWhatTheClientSent) {
  Seen seen;
  LoopbackServer server;
  ASSERT_TRUE(server.start([&](const std::shared_ptr<LoopbackConnection>& c) {
    seen.add(c);
    return [&seen, c] {
      std::string got;
      // Until the client's own end of line, in as many pieces as it takes.
      while (got.find('\n') == std::string::npos)
        if (c->receive(got, 10s) < 0) break;
      seen.note(std::to_string(c->index()) + ":" + got);
    };
  }));
  const int a = Peers::connectLoopback(server.port());
  ASSERT_GE(a, 0);
  ASSERT_TRUE(seen.waitConnections(1));
  const int b = Peers::connectLoopback(server.port());
  ASSERT_GE(b, 0);
  ASSERT_TRUE(seen.waitConnections(2));
  EXPECT_EQ(seen.at(0)->index(), 0);
  EXPECT_EQ(seen.at(1)->index(), 1);

  // The second client's line comes in two writes.
  ASSERT_EQ(::send(b, "sec", 3, MSG_NOSIGNAL), 3);
  ASSERT_EQ(::send(b, "ond\n", 4, MSG_NOSIGNAL), 4);
  ASSERT_TRUE(seen.waitEvents(1));
  ASSERT_EQ(::send(a, "first\n", 6, MSG_NOSIGNAL), 6);
  ASSERT_TRUE(seen.waitEvents(2));
  EXPECT_EQ(seen.eventList(), (std::vector<std::string>{"1:second\n", "0:first\n"}));
  ::close(a);
  ::close(b);
}

// One client connected to a server that keeps its connections.
class LoopbackConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startKeeping(server, seen));
    c = connectKept(server, seen, &fd);
    ASSERT_TRUE(c);
  }
  void TearDown() override {
    if (fd >= 0) ::close(fd);
  }
  // Closes the client's end now.
  void closeClient() {
    ::close(fd);
    fd = -1;
  }

  Seen seen;
  LoopbackServer server;
  int fd = -1;
  std::shared_ptr<LoopbackConnection> c;
};

TEST_F(LoopbackConnectionTest, ReceiveTellsNothingInTimeFromAClientThatLeft) {
  std::string got;
  EXPECT_EQ(c->receive(got, 1ms), 0);  // nothing sent yet
  ASSERT_EQ(::send(fd, "abcdef", 6, MSG_NOSIGNAL), 6);
  std::string limited;
  while (limited.size() < 4) ASSERT_GT(c->receive(limited, 10s, 4 - limited.size()), 0);
  EXPECT_EQ(limited, "abcd");  // no more than asked for
  closeClient();
  // The rest, then the end.
  long r = 0;
  while ((r = c->receive(got, 10s)) > 0) {
  }
  EXPECT_EQ(r, -1);
  EXPECT_EQ(got, "ef");
}

TEST_F(LoopbackConnectionTest, CloseEndsTheClientsReadingOnceAndFailsLaterSends) {
  ASSERT_TRUE(c->send("bye"));
  EXPECT_TRUE(c->close());
  EXPECT_FALSE(c->close());  // only the first call closes
  EXPECT_TRUE(c->closed());
  EXPECT_EQ(readSome(fd, 3), "bye");
  EXPECT_TRUE(readsEnd(fd));
  EXPECT_FALSE(c->send("more"));
}

TEST_F(LoopbackConnectionTest, HalfCloseEndsTheClientsReadingButKeepsReceiving) {
  c->closeWrite();
  EXPECT_TRUE(readsEnd(fd));
  ASSERT_EQ(::send(fd, "late", 4, MSG_NOSIGNAL), 4);
  std::string got;
  while (got.size() < 4) ASSERT_GT(c->receive(got, 10s), 0);
  EXPECT_EQ(got, "late");
  EXPECT_FALSE(c->closed());
}

// A client that never reads fills the socket buffers: the connection's send
// blocks until the server stops, which must still end every thread.
TEST(LoopbackServer, StopEndsASendStalledOnAClientThatStoppedReading) {
  Seen seen;
  std::atomic<int> sends{0};
  std::atomic<bool> lastSendFailed{false};
  std::atomic<bool> spawnedDone{false};
  auto server = std::make_unique<LoopbackServer>();
  ASSERT_TRUE(server->start([&](const std::shared_ptr<LoopbackConnection>& c) {
    seen.add(c);
    return [&, c] {
      const std::string chunk(256 * 1024, 'x');
      while (c->send(chunk)) sends.fetch_add(1);
      lastSendFailed.store(true);
    };
  }));
  // A thread of its own beside the connection's, waiting for the stop.
  server->spawn([&] {
    while (!server->stopping()) std::this_thread::yield();
    spawnedDone.store(true);
  });
  const int fd = Peers::connectLoopback(server->port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(seen.waitConnections(1));
  server->stop();
  EXPECT_TRUE(lastSendFailed.load());
  EXPECT_TRUE(spawnedDone.load());
  EXPECT_TRUE(seen.at(0)->closed());
  EXPECT_TRUE(readsEnd(fd));  // after what the buffers held
  ::close(fd);
  server.reset();  // a second stop, from the destructor, does nothing
}

// One connection after another: the second connection's work begins only
// when the first one's has ended.
TEST(LoopbackServer, OneAtATimeServesConnectionsInTurn) {
  Seen seen;
  LoopbackServer server;
  ASSERT_TRUE(server.start(
      [&](const std::shared_ptr<LoopbackConnection>& c) {
        return [&seen, c] {
          seen.note("begin " + std::to_string(c->index()));
          std::string got;
          while (got.empty())
            if (c->receive(got, 10s) < 0) break;
          seen.note("end " + std::to_string(c->index()));
        };
      },
      LoopbackServer::Threads::OneAtATime));
  const int a = Peers::connectLoopback(server.port());
  const int b = Peers::connectLoopback(server.port());  // waits in the backlog
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_TRUE(seen.waitEvents(1));
  ASSERT_EQ(::send(b, "b", 1, MSG_NOSIGNAL), 1);  // sent early, read in its turn
  ASSERT_EQ(::send(a, "a", 1, MSG_NOSIGNAL), 1);
  ASSERT_TRUE(seen.waitEvents(4));
  EXPECT_EQ(seen.eventList(), (std::vector<std::string>{"begin 0", "end 0", "begin 1", "end 1"}));
  ::close(a);
  ::close(b);
}

TEST(LoopbackServer, CloseAllClosesEveryOpenConnection) {
  Seen seen;
  LoopbackServer server;
  ASSERT_TRUE(startKeeping(server, seen));
  const int a = Peers::connectLoopback(server.port());
  const int b = Peers::connectLoopback(server.port());
  ASSERT_TRUE(seen.waitConnections(2));
  server.closeAll();
  EXPECT_TRUE(readsEnd(a));
  EXPECT_TRUE(readsEnd(b));
  EXPECT_TRUE(seen.at(0)->closed());
  EXPECT_TRUE(seen.at(1)->closed());
  // Still accepting.
  const int c = Peers::connectLoopback(server.port());
  ASSERT_GE(c, 0);
  EXPECT_TRUE(seen.waitConnections(3));
  ::close(a);
  ::close(b);
  ::close(c);
}
