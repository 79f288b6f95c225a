// TCP socket wrappers. AprSocket holds the socket and its pool;
// AprTcpSocket is the IPv4 stream socket that resolves and connects.
#pragma once

#include <cstdint>
#include <string>

#include <apr_errno.h>

#include "sysutils/AprObject.h"
#include "sysutils/AprPool.h"

struct apr_socket_t;
struct apr_sockaddr_t;

namespace SysUtils {

class AprSocket : public AprObject {
 public:
  virtual ~AprSocket();
  AprSocket(const AprSocket&) = delete;
  AprSocket& operator=(const AprSocket&) = delete;

  bool setOption(int option, int on);
  bool setTimeOut(int64_t micros);
  apr_status_t shutdown();
  // `len` carries the requested size in and the transferred size out.
  apr_status_t recv(char* buf, size_t* len);
  apr_status_t send(const char* buf, size_t* len);
  apr_socket_t* get() const { return socket_; }

 protected:
  AprSocket();

  AprPool pool_;
  apr_socket_t* socket_ = nullptr;
  int reserved_ = 0;
};

class AprTcpSocket : public AprSocket {
 public:
  AprTcpSocket();
  ~AprTcpSocket() override;

  // Resolves the host only when it (or the port) differs from the address
  // resolved last time. APR_SUCCESS and an in-progress non-blocking connect
  // are not errors; any other status prints an error line.
  apr_status_t connect(const char* host, int port);

  // The address resolved by the last connect (null before the first).
  apr_sockaddr_t* resolvedAddress() const { return address_; }

 private:
  apr_sockaddr_t* address_ = nullptr;
  std::string host_;
  uint16_t port_ = 0;
};

}  // namespace SysUtils
