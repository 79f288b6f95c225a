/*
 * Wraps an APR stream socket so that calls on a missing handle fail cleanly instead of reaching
 * the library. AprTcpSocket's constructor creates the handle from its pool; if that fails the
 * handle stays null, and later calls return false or APR_ENOTSOCK. connect() resolves the host and
 * keeps the address for further attempts. The base destructor closes the handle.
 */
#include "sysutils/AprSocket.h"
#include "sysutils/EngineLog.h"

#include <cstdio>
#include <cstring>

#include <apr_network_io.h>

namespace SysUtils {

namespace {
// Error lines name this unit and a fixed line per operation, as the log
// readers of the engine expect.
constexpr const char kSourceName[] = "sysutils/common/apr_socket";
constexpr int kLineSetOption = 76;
constexpr int kLineSetTimeOut = 87;
constexpr int kLineConnect = 250;
constexpr size_t kErrorTextBytes = 4096;

void printError(int line, const char* op, apr_status_t rv) {
  char text[kErrorTextBytes];
  apr_strerror(rv, text, sizeof text);
  engineConsoleF(kEngineStderr, "%s:%d:%s: %s\n", kSourceName, line, op, text);
}
}  // namespace

AprSocket::AprSocket() = default;

AprSocket::~AprSocket() {
  if (socket_) apr_socket_close(socket_);
  socket_ = nullptr;
}

bool AprSocket::setOption(int option, int on) {
  if (!socket_) return false;
  const apr_status_t rv = apr_socket_opt_set(socket_, option, on);
  if (rv != APR_SUCCESS) {
    printError(kLineSetOption, "setOption", rv);
    return false;
  }
  return true;
}

// By APR's rules zero makes calls non-blocking and a negative value waits without limit; 1500000
// waits up to 1.5 seconds.
bool AprSocket::setTimeOut(int64_t micros) {
  if (!socket_) return false;
  const apr_status_t rv = apr_socket_timeout_set(socket_, micros);
  if (rv != APR_SUCCESS) {
    printError(kLineSetTimeOut, "setTimeOut", rv);
    return false;
  }
  return true;
}

apr_status_t AprSocket::shutdown() {
  if (!socket_) return APR_ENOTSOCK;
  return apr_socket_shutdown(socket_, APR_SHUTDOWN_READWRITE);
}

// With a socket, len goes in as the buffer's size and comes back as the bytes received, even on
// failure, because APR can deliver data together with APR_EOF.
apr_status_t AprSocket::recv(char* buf, size_t* len) {
  if (!socket_) return APR_ENOTSOCK;
  apr_size_t n = *len;
  const apr_status_t rv = apr_socket_recv(socket_, buf, &n);
  *len = n;
  return rv;
}

apr_status_t AprSocket::send(const char* buf, size_t* len) {
  if (!socket_) return APR_ENOTSOCK;
  apr_size_t n = *len;
  const apr_status_t rv = apr_socket_send(socket_, buf, &n);
  *len = n;
  return rv;
}

AprTcpSocket::AprTcpSocket() {
  if (apr_socket_create(&socket_, APR_INET, SOCK_STREAM, APR_PROTO_TCP, pool_.get()) != APR_SUCCESS) socket_ = nullptr;
}

AprTcpSocket::~AprTcpSocket() = default;

apr_status_t AprTcpSocket::connect(const char* host, int port) {
  if (!socket_) return APR_ENOTSOCK;
  if (!host) return APR_EINVAL;
  // The stored address carries its port, so a new port needs a new address
  // even for the same host.
  if (!address_ || host_ != host || port_ != static_cast<uint16_t>(port)) {
    apr_sockaddr_t* sa = nullptr;
    const apr_status_t rv = apr_sockaddr_info_get(&sa, host, APR_INET, static_cast<apr_port_t>(port), 0, pool_.get());
    if (rv != APR_SUCCESS) {
      printError(kLineConnect, "connect", rv);
      return rv;
    }
    // Stored only after the lookup succeeds, so a failed one leaves the old address, host and port
    // matching each other.
    address_ = sa;
    host_ = host;
    port_ = static_cast<uint16_t>(port);
  }
  const apr_status_t rv = apr_socket_connect(socket_, address_);
  // A non-blocking connect reports EINPROGRESS while under way: the caller gets that status, but
  // it is not printed as an error.
  if (rv != APR_SUCCESS && !APR_STATUS_IS_EINPROGRESS(rv)) printError(kLineConnect, "connect", rv);
  return rv;
}

}  // namespace SysUtils
