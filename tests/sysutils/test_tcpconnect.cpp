#include "sysutils/TcpConnect.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "peers/ScriptedPeer.h"
#include "sysutils/ManualClock.h"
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

// Counts its calls and never reads, so its socket stays readable and the
// scheduler keeps reporting it. Calls numbered up to `held` wait inside
// onData until the test releases them: that parks the scheduler thread
// between the poll that collected events and the handling of the later ones.
class GateReader : public SysUtils::StreamReader {
 public:
  GateReader(SysUtils::BaseProtocol* protocol, int held)
      : StreamReader(protocol, SysUtils::kReaderNameHttp), held_(held) {}
  void onData() override {
    std::unique_lock<std::mutex> lock(mutex_);
    const int n = ++calls_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return n > held_ || n <= released_; });
  }
  void addSubReader(StreamReader* reader) override { delete reader; }
  void onConnectionEvent(const SysUtils::ConnectionEvent*) override {}

  int calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  bool waitCalls(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return calls_ >= n; });
  }
  void release(int n) {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = n;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int calls_ = 0;
  int held_;
  int released_ = 0;
};

// A loopback listener whose accepted sockets the test writes to by hand.
struct RawListener {
  RawListener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 8);
    timeval patience{20, 0};  // accept gives up rather than hang the test
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~RawListener() {
    for (int a : accepted) ::close(a);
    ::close(fd);
  }
  int accept() {
    const int a = ::accept(fd, nullptr, nullptr);
    if (a >= 0) accepted.push_back(a);
    return a;
  }
  int fd;
  int port;
  std::vector<int> accepted;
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

// The back-off runs on the engine's clock: with a manual clock set, the
// reconnect comes with the step that ends the back-off, not when a poll that
// went to sleep for the whole back-off in real time wakes up.
TEST_F(TcpConnectTest, BackOffEndsWithTheStepOfASettableClock) {
  SysUtils::settings().reconnectBackoffMicros = 60000000;
  auto clock = std::make_unique<SysUtils::ManualClock>();
  Holder h(false);
  h.connection->connect("127.0.0.1", Peers::ScriptedPeer::refusedPort());
  ASSERT_TRUE(h.protocol.waitForStates({SysUtils::TCP_ERROR}));
  // The protocol hears of the failure before the back-off is set.
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (h.connection->state() != SysUtils::TCP_RECONNECTING && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(1ms);
  clock->advance(59000000);
  EXPECT_FALSE(h.protocol.waitForStates({SysUtils::TCP_ERROR, SysUtils::TCP_RECONNECTING}, 200ms));
  clock->advance(1000000);
  EXPECT_TRUE(h.protocol.waitForStates({SysUtils::TCP_ERROR, SysUtils::TCP_RECONNECTING}, 10s));
  h.connection->close();
  clock.reset();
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

TEST_F(TcpConnectTest, IdleTimeOutChangedWhileConnectedTakesEffect) {
  SysUtils::settings().idleTimeoutMicros = 600000000;  // ten minutes: never within the test
  Peers::ScriptedPeer peer;                            // accepts and never answers
  Holder h(true);
  h.connection->connect("127.0.0.1", peer.port());
  ASSERT_TRUE(h.protocol.waitForStates({SysUtils::TCP_CONNECTED}));
  EXPECT_FALSE(h.connection->isIdleTimedOut());
  // Shortened on the live connection: the silence now ends it, which the
  // time-out it was connected with would not have done for ten minutes.
  h.connection->setIdleTimeout(200000);
  ASSERT_TRUE(h.protocol.waitForStates({SysUtils::TCP_CONNECTED, SysUtils::TCP_PEER_CLOSED}));
}

TEST_F(TcpConnectTest, WithoutIdleWatchASilentConnectionStaysUp) {
  Peers::ScriptedPeer peer;
  Holder h(false);
  h.connection->connect("127.0.0.1", peer.port());
  ASSERT_TRUE(h.protocol.waitForStates({SysUtils::TCP_CONNECTED}));
  // A watched connection made after it, just as silent, runs into the idle
  // time-out: by then the unwatched one has been silent for longer.
  Holder watched(true);
  watched.connection->connect("127.0.0.1", peer.port());
  ASSERT_TRUE(watched.protocol.waitForStates({SysUtils::TCP_CONNECTED, SysUtils::TCP_PEER_CLOSED}));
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

TEST_F(TcpConnectTest, EventCollectedBeforeCloseAndResetIsNotHandledOnTheNewSocket) {
  SysUtils::settings().schedulerCount = 1;  // both connections on one scheduler thread
  RawListener listener;
  RecordingProtocol pa, pb;
  GateReader ra(&pa, 2), rb(&pb, 0);
  TcpConnect* a = new TcpConnect(&pa, &ra, "live protocol");
  TcpConnect* b = new TcpConnect(&pb, &rb, "playback protocol");
  pa.setConnection(a);
  pb.setConnection(b);
  struct Destroy {
    TcpConnect* c;
    GateReader& r;
    ~Destroy() {
      r.release(1000);
      c->destroy();
    }
  } da{a, ra}, db{b, rb};
  a->connect("127.0.0.1", listener.port);
  const int sa = listener.accept();
  ASSERT_GE(sa, 0);
  ASSERT_TRUE(pa.waitForStates({SysUtils::TCP_CONNECTED}));
  b->connect("127.0.0.1", listener.port);
  const int sb = listener.accept();
  ASSERT_GE(sb, 0);
  ASSERT_TRUE(pb.waitForStates({SysUtils::TCP_CONNECTED}));

  // Park the scheduler in a's first read, make b readable meanwhile: the next
  // poll collects a (still readable, reported first) and b together, and a's
  // second read parks the thread again before b's event is handled.
  ASSERT_EQ(::write(sa, "a", 1), 1);
  ASSERT_TRUE(ra.waitCalls(1));
  ASSERT_EQ(::write(sb, "b", 1), 1);
  std::this_thread::sleep_for(50ms);
  ra.release(1);
  ASSERT_TRUE(ra.waitCalls(2));
  if (rb.calls() != 0) {
    ra.release(2);
    GTEST_SKIP() << "the poll reported b before a";
  }
  // The owner closes and resets b while its event waits to be handled.
  b->close();
  b->reset();
  const size_t seen = pb.records().size();
  ra.release(2);
  ASSERT_TRUE(ra.waitCalls(4));  // two more iterations: b's collected event is behind us
  EXPECT_EQ(rb.calls(), 0);      // nothing read from the fresh, unconnected socket
  EXPECT_EQ(b->state(), SysUtils::TCP_IDLE);
  EXPECT_EQ(pb.records().size(), seen);
  // And b connects normally again.
  b->connect("127.0.0.1", listener.port);
  EXPECT_GE(listener.accept(), 0);
  EXPECT_TRUE(pb.waitForStates({SysUtils::TCP_CONNECTED, SysUtils::TCP_CONNECTED}));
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
