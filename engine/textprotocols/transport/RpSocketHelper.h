// Blocking TCP connection of the text protocols over APR sockets. Every
// failure travels as an RpTransportError holding the APR status of a failed
// send or receive, kRpWaitTimedOut when a wait for input ran out, or
// kRpReplyOverLimit when a reply grew beyond the configured header limit.
#pragma once

#include <apr_network_io.h>
#include <apr_poll.h>
#include <apr_pools.h>

#include <cstdint>
#include <string>

#include "engine/textprotocols/transport/RpTransportError.h"
#include "sysutils/AprObject.h"
#include "sysutils/AprPool.h"

class CRpSocketHelper : public SysUtils::AprObject {
 public:
  CRpSocketHelper();
  virtual ~CRpSocketHelper();
  CRpSocketHelper(const CRpSocketHelper&) = delete;
  CRpSocketHelper& operator=(const CRpSocketHelper&) = delete;

  // Success shows as HasSocket() afterwards; LastStatus() keeps the failing step's status.
  void Connect(const std::string& host, uint16_t port, uint32_t timeoutMs, bool tcp = true);
  void Detach(apr_socket_t** socket, apr_pool_t** pool);
  void Attach(apr_socket_t* socket, apr_pool_t* pool);
  // Safe from another thread: wakes the owner's blocked wait or receive.
  void Shutdown();

  // Switches TCP no-delay on for the connected socket.
  void SetNoDelay();
  bool WaitReadable(uint32_t timeoutMs);
  void SendAll(const void* data, int length);
  void SendText(const std::string& text);
  void ReceiveExact(void* buffer, int length, uint32_t timeoutMs);
  void ReadUntil(std::string* text, const std::string& terminator, uint32_t timeoutMs);

  bool HasSocket() const { return m_socket != nullptr; }
  apr_status_t LastStatus() const { return m_lastStatus; }

 protected:
  void CloseOwned();

  SysUtils::AprPool m_pool;
  bool m_ownsSocket = false;
  apr_status_t m_lastStatus = 0;
  apr_pollset_t* m_pollset = nullptr;
  apr_socket_t* m_socket = nullptr;
  apr_pool_t* m_socketPool = nullptr;

 private:
  // Takes the socket out of the poll set if it is registered there.
  void StopPolling();

  apr_socket_t* m_polledSocket = nullptr;  // the socket registered in the poll set
};

// One request: connected, used for one request and its reply, then destroyed
// unless an owner keeps the connection.
class CNetHelper : public CRpSocketHelper {
 public:
  CNetHelper() = default;
  ~CNetHelper() override = default;

  void SendRequest(const std::string& text) { SendText(text); }
  void ReadHeader(std::string* reply, const char* terminator);
  void ReadHeader(std::string* reply, const char* terminator, uint32_t timeoutMs);

  bool open = false;
};
