#include "sysutils/TcpConnect.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "peers/ScriptedPeer.h"
#include "sysutils/RoStreamReader.h"
#include "sysutils/Settings.h"
#include "sysutils/TaskMgr.h"
#include "RecordingProtocol.h"

using namespace std::chrono_literals;
using SysUtils::TcpConnect;
using TestSupport::Record;
using TestSupport::RecordingProtocol;

namespace {

class TcpConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = SysUtils::settings();
    auto& s = SysUtils::settings();
    s.schedulerCount = 2;
    s.reconnectBackoffMicros = 200000;
    s.connectTimeoutMicros = 5000000;
    s.idleTimeoutMicros = 300000;
    s.schedulerIdleEveryIterations = 20;
  }
  void TearDown() override {
    SysUtils::settings() = saved_;
    EXPECT_EQ(SysUtils::TaskMgr::refCount(), 0u);
  }

  // One connection with a session stream reader, as a stream holder builds it.
  struct Holder {
    explicit Holder(bool idleWatch) : protocol(idleWatch), reader(&protocol) {
      connection = new TcpConnect(&protocol, &reader, "live protocol");
      protocol.setConnection(connection);
    }
    ~Holder() { connection->destroy(); }
    RecordingProtocol protocol;
    SysUtils::RoStreamReader reader;
    TcpConnect* connection;
  };

  SysUtils::Settings saved_;
};

TEST_F(TcpConnectTest, RefusedPortReportsErrorThenReconnectingAfterBackOff) {
  Holder h(false);
  h.connection->connect("127.0.0.1", Peers::ScriptedPeer::refusedPort());
  // Linux refuses a loopback connect through the poll (11 first), other
  // systems at once; either way the failure is an error, then the back-off.
  ASSERT_TRUE(h.protocol.waitForStates({SysUtils::TCP_ERROR, SysUtils::TCP_RECONNECTING, SysUtils::TCP_CONNECTING}));
  auto rs = h.protocol.records();
  if (rs[0].value == SysUtils::TCP_CONNECTING) rs.erase(rs.begin());
  ASSERT_GE(rs.size(), 3u);
  EXPECT_EQ(rs[0].value, SysUtils::TCP_ERROR);
  EXPECT_EQ(rs[1].value, SysUtils::TCP_RECONNECTING);
  EXPECT_EQ(rs[2].value, SysUtils::TCP_CONNECTING);
  EXPECT_GE(rs[1].at - rs[0].at, 190ms);  // the back-off, not at once
  EXPECT_LT(rs[1].at - rs[0].at, 4s);     // nor an older connect deadline
}

TEST_F(TcpConnectTest, ConnectsAndReconnectsByItselfAfterThePeerDrops) {
  Peers::ScriptedPeer peer;
  peer.addScript(Peers::Script().pause(100ms).close());
  Holder h(false);
  h.connection->connect("127.0.0.1", peer.port());
  ASSERT_TRUE(h.protocol.waitForStates({SysUtils::TCP_CONNECTED}));
  EXPECT_EQ(h.connection->host(), "127.0.0.1");
  EXPECT_EQ(h.connection->port(), peer.port());
  ASSERT_TRUE(h.protocol.waitForStates(
      {SysUtils::TCP_CONNECTED, SysUtils::TCP_PEER_CLOSED, SysUtils::TCP_RECONNECTING, SysUtils::TCP_CONNECTED}));
  EXPECT_TRUE(peer.waitForConnections(2, 10s));
}

TEST_F(TcpConnectTest, SilentPeerUnderIdleWatchGivesPeerClosedThenReconnecting) {
  Peers::ScriptedPeer peer;  // accepts and never answers
  Holder h(true);
  h.connection->connect("127.0.0.1", peer.port());
  ASSERT_TRUE(h.protocol.waitForStates(
      {SysUtils::TCP_CONNECTED, SysUtils::TCP_PEER_CLOSED, SysUtils::TCP_RECONNECTING, SysUtils::TCP_CONNECTED}));
  std::chrono::steady_clock::time_point connected{}, closed{};
  for (const auto& r : h.protocol.records()) {
    if (r.value == SysUtils::TCP_CONNECTED && connected == std::chrono::steady_clock::time_point{}) connected = r.at;
    if (r.value == SysUtils::TCP_PEER_CLOSED && closed == std::chrono::steady_clock::time_point{}) closed = r.at;
  }
  EXPECT_GE(closed - connected, 290ms);  // not before the idle time-out
}

TEST_F(TcpConnectTest, WithoutIdleWatchASilentConnectionStaysUp) {
  Peers::ScriptedPeer peer;
  Holder h(false);
  h.connection->connect("127.0.0.1", peer.port());
  ASSERT_TRUE(h.protocol.waitForStates({SysUtils::TCP_CONNECTED}));
  std::this_thread::sleep_for(600ms);  // twice the idle time-out
  EXPECT_EQ(h.connection->state(), SysUtils::TCP_CONNECTED);
  EXPECT_FALSE(h.connection->isIdleTimedOut());
}

TEST_F(TcpConnectTest, CloseIsSilentIdempotentAndStopsReconnecting) {
  Peers::ScriptedPeer peer;
  peer.setDefaultScript(Peers::Script().pause(50ms).close());
  Holder h(false);
  h.connection->connect("127.0.0.1", peer.port());
  ASSERT_TRUE(h.protocol.waitForStates({SysUtils::TCP_CONNECTED}));
  h.connection->close();
  const size_t seen = h.protocol.records().size();
  h.connection->close();
  EXPECT_EQ(h.connection->state(), SysUtils::TCP_CLOSED);
  // connect is refused outside TCP_IDLE; the peer's close and the back-off
  // change nothing any more.
  h.connection->connect("127.0.0.1", peer.port());
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(h.connection->state(), SysUtils::TCP_CLOSED);
  EXPECT_EQ(h.protocol.records().size(), seen);
  EXPECT_EQ(peer.connections(), 1);
  // A reset makes the connection usable again.
  h.connection->reset();
  EXPECT_EQ(h.connection->state(), SysUtils::TCP_IDLE);
  h.connection->connect("127.0.0.1", peer.port());
  EXPECT_TRUE(peer.waitForConnections(2, 10s));
}

TEST_F(TcpConnectTest, ConnectThatNeverCompletesTimesOutAndStartsAgain) {
  SysUtils::settings().connectTimeoutMicros = 300000;
  // A listener whose accept queue is full drops further SYNs, so a connect
  // to it stays in progress.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  struct Sockets {
    std::vector<int> fds;
    ~Sockets() {
      for (int fd : fds) ::close(fd);
    }
  } sockets;
  sockets.fds.push_back(listener);
  for (int i = 0; i < 3; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    sockets.fds.push_back(fd);
  }
  std::this_thread::sleep_for(50ms);
  {
    Holder h(false);
    h.connection->connect("127.0.0.1", ntohs(addr.sin_port));
    ASSERT_TRUE(h.protocol.waitFor([](const std::vector<Record>& rs) { return rs.size() >= 3; }));
    const auto rs = h.protocol.records();
    if (rs[0].value != SysUtils::TCP_CONNECTING || rs[1].value == SysUtils::TCP_CONNECTED) {
      GTEST_SKIP() << "this kernel completed or refused the connect";
    }
    EXPECT_EQ(rs[1].value, SysUtils::TCP_RECONNECTING);
    EXPECT_EQ(rs[2].value, SysUtils::TCP_CONNECTING);
    EXPECT_GE(rs[1].at - rs[0].at, 290ms);
  }
}

TEST_F(TcpConnectTest, NeverScheduledConnectionIsDeletedDirectly) {
  // A connection that never met a scheduler is deleted directly.
  RecordingProtocol protocol;
  SysUtils::RoStreamReader reader(&protocol);
  TcpConnect* c = new TcpConnect(&protocol, &reader, "keepAlive");
  EXPECT_EQ(c->state(), SysUtils::TCP_IDLE);
  EXPECT_STREQ(c->name(), "keepAlive");
  c->destroy();
  EXPECT_TRUE(protocol.records().empty());
}

}  // namespace
