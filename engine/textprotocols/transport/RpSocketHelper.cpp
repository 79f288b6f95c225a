/*
 * Keeps at most one APR socket together with the pool it was created from, and moves whole
 * messages over it. Connect or Attach fills the helper, CloseOwned or Detach empties it, and both
 * of those first take the socket out of the one-slot poll set. Receiving is layered: ReadHeader
 * calls ReadUntil, which calls ReceiveExact, which waits in WaitReadable before each receive.
 * Connect reports through m_lastStatus, while sending and receiving throw RpTransportError.
 */
#include "engine/textprotocols/transport/RpSocketHelper.h"

#include <cstring>

#include "engine/textprotocols/transport/TextProtocolSettings.h"

CRpSocketHelper::CRpSocketHelper() { apr_pollset_create(&m_pollset, 1, m_pool.get(), 0); }

CRpSocketHelper::~CRpSocketHelper() {
  // The poll set goes before the socket. Nulling the pointer matters, because CloseOwned calls
  // StopPolling, which then only forgets the socket instead of using a destroyed set.
  if (m_pollset) {
    apr_pollset_destroy(m_pollset);
    m_pollset = nullptr;
  }
  CloseOwned();
  m_pool.clear();
}

// Must run while m_socket is still set, as the removal names the socket by its descriptor.
// Forgetting m_polledSocket makes the next WaitReadable register again, even if a new socket gets
// the same address.
void CRpSocketHelper::StopPolling() {
  if (m_socket && m_pollset && m_polledSocket == m_socket) {
    apr_pollfd_t fd;
    memset(&fd, 0, sizeof fd);
    fd.desc_type = APR_POLL_SOCKET;
    fd.reqevents = APR_POLLIN;
    fd.desc.s = m_socket;
    apr_pollset_remove(m_pollset, &fd);
  }
  m_polledSocket = nullptr;
}

void CRpSocketHelper::CloseOwned() {
  StopPolling();
  if (m_ownsSocket) {
    if (m_socket) apr_socket_close(m_socket);
    if (m_socketPool) apr_pool_destroy(m_socketPool);
  }
  m_socket = nullptr;
  m_socketPool = nullptr;
  m_ownsSocket = false;
}

void CRpSocketHelper::Connect(const std::string& host, uint16_t port, uint32_t timeoutMs, bool tcp) {
  // The old connection goes first, so any failure below leaves the helper without a socket.
  CloseOwned();
  apr_sockaddr_t* address = nullptr;
  m_lastStatus = apr_sockaddr_info_get(&address, host.c_str(), APR_INET, port, 0, m_pool.get());
  if (m_lastStatus != APR_SUCCESS) return;
  apr_pool_t* pool = nullptr;
  // A pool without a parent, so the socket can outlive this helper once Detach hands both out.
  m_lastStatus = apr_pool_create(&pool, nullptr);
  if (m_lastStatus != APR_SUCCESS) return;
  apr_socket_t* socket = nullptr;
  m_lastStatus =
      apr_socket_create(&socket, APR_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, tcp ? APR_PROTO_TCP : APR_PROTO_UDP, pool);
  if (m_lastStatus != APR_SUCCESS) {
    if (socket) apr_socket_close(socket);
    apr_pool_destroy(pool);
    return;
  }
  // APR counts in microseconds: 7000 ms becomes 7000000. The cast comes before the multiplication,
  // so large values do not overflow 32 bits.
  const apr_interval_time_t timeout = static_cast<apr_interval_time_t>(timeoutMs) * 1000;
  apr_socket_opt_set(socket, APR_SO_NONBLOCK, 1);
  apr_socket_timeout_set(socket, timeout);
  m_lastStatus = apr_socket_connect(socket, address);
  if (m_lastStatus != APR_SUCCESS) {
    apr_socket_close(socket);
    apr_pool_destroy(pool);
    return;
  }
  apr_socket_opt_set(socket, APR_SO_NONBLOCK, 0);
  apr_socket_timeout_set(socket, timeout);
  m_socket = socket;
  m_socketPool = pool;
  m_ownsSocket = true;
}

// Hands over socket and pool without closing either; the receiver must now release both. Both
// results are null when there was no connection.
void CRpSocketHelper::Detach(apr_socket_t** socket, apr_pool_t** pool) {
  StopPolling();
  *socket = m_socket;
  *pool = m_socketPool;
  m_socket = nullptr;
  m_socketPool = nullptr;
  m_ownsSocket = false;
}

void CRpSocketHelper::Attach(apr_socket_t* socket, apr_pool_t* pool) {
  CloseOwned();
  m_socket = socket;
  m_socketPool = pool;
  m_ownsSocket = true;
}

void CRpSocketHelper::Shutdown() {
  // The socket is neither closed nor forgotten here; that stays with CloseOwned.
  if (m_socket) apr_socket_shutdown(m_socket, APR_SHUTDOWN_READWRITE);
}

// False covers a missing socket, a failed poll and a timeout alike, and ReceiveExact reports each
// as kRpWaitTimedOut.
bool CRpSocketHelper::WaitReadable(uint32_t timeoutMs) {
  if (!m_socket || !m_pollset) return false;
  const apr_interval_time_t timeout = static_cast<apr_interval_time_t>(timeoutMs) * 1000;
  apr_socket_opt_set(m_socket, APR_SO_NONBLOCK, 0);
  apr_socket_timeout_set(m_socket, timeout);
  // Registered once per socket, so a long-lived connection does not grow the set.
  if (m_polledSocket != m_socket) {
    apr_pollfd_t fd;
    memset(&fd, 0, sizeof fd);
    fd.desc_type = APR_POLL_SOCKET;
    fd.reqevents = APR_POLLIN;
    fd.desc.s = m_socket;
    if (apr_pollset_add(m_pollset, &fd) != APR_SUCCESS) return false;
    m_polledSocket = m_socket;
  }
  apr_int32_t count = 0;
  const apr_pollfd_t* results = nullptr;
  apr_status_t status = apr_pollset_poll(m_pollset, timeout, &count, &results);
  if (status != APR_SUCCESS) return false;
  for (apr_int32_t i = 0; i < count; ++i) {
    // Hang-up and error also count as readable, so the receive that follows reports the actual
    // status.
    if (results[i].desc.s == m_socket && (results[i].rtnevents & (APR_POLLIN | APR_POLLHUP | APR_POLLERR))) return true;
  }
  return false;
}

void CRpSocketHelper::SendAll(const void* data, int length) {
  if (!m_socket) throw RpTransportError(APR_ENOSOCKET);
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    apr_size_t n = static_cast<apr_size_t>(length);
    // APR may send only part and stores the sent count in n: of 1000 bytes with 600 sent, the next
    // round offers the remaining 400.
    apr_status_t status = apr_socket_send(m_socket, p, &n);
    if (status != APR_SUCCESS) throw RpTransportError(status);
    p += n;
    length -= static_cast<int>(n);
  }
}

void CRpSocketHelper::SendText(const std::string& text) { SendAll(text.data(), static_cast<int>(text.size())); }

void CRpSocketHelper::ReceiveExact(void* buffer, int length, uint32_t timeoutMs) {
  char* p = static_cast<char*>(buffer);
  while (length > 0) {
    // The timeout applies to each wait, not to the whole length, so data trickling in can take
    // much longer in total.
    if (!WaitReadable(timeoutMs)) throw RpTransportError(kRpWaitTimedOut);
    apr_size_t n = static_cast<apr_size_t>(length);
    apr_status_t status = apr_socket_recv(m_socket, p, &n);
    if (status != APR_SUCCESS) throw RpTransportError(status);
    if (n == 0) throw RpTransportError(APR_EOF);
    p += n;
    length -= static_cast<int>(n);
  }
}

namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Reads single bytes so that nothing behind the terminator is consumed and a body stays in the
// socket. Text already present counts toward both the terminator and the limit.
void CRpSocketHelper::ReadUntil(std::string* text, const std::string& terminator, uint32_t timeoutMs) {
  const size_t limit = TextProtocols::settings().maxHeaderBytes;
  while (!EndsWith(*text, terminator)) {
    if (text->size() >= limit) throw RpTransportError(kRpReplyOverLimit);
    char c = 0;
    ReceiveExact(&c, 1, timeoutMs);
    *text += c;
  }
}

void CRpSocketHelper::SetNoDelay() {
  if (m_socket) apr_socket_opt_set(m_socket, APR_TCP_NODELAY, 1);
}

void CNetHelper::ReadHeader(std::string* reply, const char* terminator) {
  ReadHeader(reply, terminator, TextProtocols::settings().headerTimeoutMs);
}

void CNetHelper::ReadHeader(std::string* reply, const char* terminator, uint32_t timeoutMs) {
  // Working on a copy leaves the caller's text unchanged when ReadUntil throws.
  std::string copy = *reply;
  ReadUntil(&copy, terminator, timeoutMs);
  // A NUL inside the received text ends it, as the replies are C strings.
  *reply = copy.c_str();
}
