/*
 * Runs AprTcpSocket against real loopback connections, with plain system sockets on the other side
 * so the class is not checked against itself. A Listener is already listening when its constructor
 * returns, so a connect completes from the backlog and a single thread can play both ends. Results
 * are compared through APR's status macros, and a connect that may write a failure line runs with
 * stderr captured.
 */
#include "sysutils/AprSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <apr_network_io.h>

using SysUtils::AprTcpSocket;

namespace {
// A plain loopback listener on an ephemeral port.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero from this initialisation, so bind() picks a free one; getsockname() then
    // reads back which one it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The backlog lets a connect succeed with no accept() made, which the tests that never accept
    // depend on.
    EXPECT_EQ(::listen(fd_, 8), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    // Forgetting the descriptor makes a second close() do nothing. refusedPort() closes by hand
    // and the destructor then runs as well; without this it would close a number that may by then
    // belong to another socket.
    fd_ = -1;
  }
  int accept() { return ::accept(fd_, nullptr, nullptr); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port nothing listens on: bound once, then closed.
int refusedPort() {
  Listener l;
  const int port = l.port();
  l.close();
  return port;
}
}  // namespace

TEST(AprTcpSocket, ConnectsSendsAndReceivesOnLoopback) {
  Listener l;
  AprTcpSocket s;
  ASSERT_NE(s.get(), nullptr);
  ASSERT_EQ(s.connect("127.0.0.1", l.port()), APR_SUCCESS);
  const int peer = l.accept();
  ASSERT_GE(peer, 0);

  const char hello[] = "hello";
  // In and out: the bytes offered on the way in, the bytes taken on the way out.
  size_t len = 5;
  ASSERT_EQ(s.send(hello, &len), APR_SUCCESS);
  EXPECT_EQ(len, 5u);
  char got[8] = {};
  // TCP may hand over the five bytes in pieces; MSG_WAITALL blocks until they are all there.
  ASSERT_EQ(::recv(peer, got, 5, MSG_WAITALL), 5);
  EXPECT_EQ(std::string(got, 5), "hello");
  ASSERT_EQ(::send(peer, "pong", 4, 0), 4);
  char reply[8] = {};
  // Goes in as the room in the buffer, 8, and comes back as the bytes received, 4, which sets the
  // length of the string below.
  size_t rlen = sizeof reply;
  ASSERT_EQ(s.recv(reply, &rlen), APR_SUCCESS);
  EXPECT_EQ(std::string(reply, rlen), "pong");

  ::close(peer);
  // The last recv() left 4 here, so the full room has to be set again before the next call.
  rlen = sizeof reply;
  EXPECT_TRUE(APR_STATUS_IS_EOF(s.recv(reply, &rlen))) << "peer closed";
  EXPECT_EQ(s.shutdown(), APR_SUCCESS);
}

TEST(AprTcpSocket, WritingToAClosedPeerGivesAStatusNotASignal) {
  // The runtime ignores SIGPIPE, so a peer that went away shows up as an
  // error status of send().
  Listener l;
  AprTcpSocket s;
  ASSERT_EQ(s.connect("127.0.0.1", l.port()), APR_SUCCESS);
  ::close(l.accept());
  const std::string chunk(65536, 'z');
  apr_status_t rv = APR_SUCCESS;
  // The first sends can still succeed, since they only fill the local buffer before the peer's
  // reset arrives. The loop therefore goes on until a status other than success, with at most 200
  // * 65536 = 13107200 bytes offered.
  for (int i = 0; i < 200 && rv == APR_SUCCESS; ++i) {
    size_t len = chunk.size();
    rv = s.send(chunk.data(), &len);
  }
  // Which of the two comes up depends on whether the reset is reported by this send or had already
  // been taken in before it.
  EXPECT_TRUE(APR_STATUS_IS_EPIPE(rv) || APR_STATUS_IS_ECONNRESET(rv)) << rv;
}

TEST(AprTcpSocket, RefusedPortGivesErrorStatusAndLine) {
  const int port = refusedPort();
  AprTcpSocket s;
  testing::internal::CaptureStderr();
  const apr_status_t rv = s.connect("127.0.0.1", port);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(APR_STATUS_IS_ECONNREFUSED(rv)) << rv;
  // rfind() with position 0 only tests the start of the text, so the wording after the prefix
  // stays open.
  EXPECT_EQ(err.rfind("sysutils/common/apr_socket:250:connect: ", 0), 0u) << err;
}

TEST(AprTcpSocket, ResolvesOnlyWhenHostOrPortChanges) {
  Listener a, b;
  AprTcpSocket s;
  ASSERT_EQ(s.connect("127.0.0.1", a.port()), APR_SUCCESS);
  apr_sockaddr_t* first = s.resolvedAddress();
  ASSERT_NE(first, nullptr);

  // Same host and port again: the stored address is reused (a fresh
  // resolution would allocate a new one from the socket's pool).
  s.connect("127.0.0.1", a.port());
  // The same pointer, not merely an equal address, shows that nothing was resolved again. The
  // second connect's own status is left unchecked because the socket is already connected.
  EXPECT_EQ(s.resolvedAddress(), first);

  // The same holds after a failed attempt.
  const int refused = refusedPort();
  AprTcpSocket r;
  testing::internal::CaptureStderr();
  r.connect("127.0.0.1", refused);
  apr_sockaddr_t* once = r.resolvedAddress();
  r.connect("127.0.0.1", refused);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.resolvedAddress(), once);

  // A new port on the same host needs its own address.
  AprTcpSocket t;
  ASSERT_EQ(t.connect("127.0.0.1", a.port()), APR_SUCCESS);
  apr_sockaddr_t* before = t.resolvedAddress();
  testing::internal::CaptureStderr();
  t.connect("127.0.0.1", b.port());
  testing::internal::GetCapturedStderr();
  ASSERT_NE(t.resolvedAddress(), before);
  // APR keeps this port in host byte order, as Listener does after ntohs(), so the two compare
  // directly.
  EXPECT_EQ(t.resolvedAddress()->port, b.port());
}

TEST(AprTcpSocket, NonBlockingConnectInProgressIsNoError) {
  Listener l;
  AprTcpSocket s;
  ASSERT_TRUE(s.setTimeOut(0));
  testing::internal::CaptureStderr();
  const apr_status_t rv = s.connect("127.0.0.1", l.port());
  const std::string err = testing::internal::GetCapturedStderr();
  // On loopback the handshake may be over before the call returns, so immediate success is as
  // valid as "in progress".
  EXPECT_TRUE(rv == APR_SUCCESS || APR_STATUS_IS_EINPROGRESS(rv)) << rv;
  EXPECT_EQ(err, "");
}

TEST(AprTcpSocket, OptionsAndTimeOut) {
  AprTcpSocket s;
  EXPECT_TRUE(s.setOption(APR_TCP_NODELAY, 1));
  EXPECT_TRUE(s.setOption(APR_SO_KEEPALIVE, 1));
  EXPECT_TRUE(s.setTimeOut(3000000));
}
