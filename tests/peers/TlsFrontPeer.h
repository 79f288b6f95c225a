// A TLS front for a plain loopback peer: accepts TLS on its own port, and
// for every connection that completes the handshake opens a plain connection
// to the back peer and carries the bytes both ways. The certificate it shows
// is made at start: self-signed, for the names the test asks, written with its
// key to a folder of the test's choosing so the client can be told to trust it
// (or not).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peers/LoopbackServer.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace Peers {

class TlsFrontPeer {
 public:
  // `names` go into the certificate's subject alternative names (an IPv4
  // literal as an address entry and a name entry, anything else as a name
  // entry); the first is also its common name.
  TlsFrontPeer(std::uint16_t backPort, std::vector<std::string> names);
  ~TlsFrontPeer();
  TlsFrontPeer(const TlsFrontPeer &) = delete;
  TlsFrontPeer &operator=(const TlsFrontPeer &) = delete;

  // Makes the certificate (PEM, written as `<folder>/front-cert.pem`) and
  // starts listening on 127.0.0.1. False when either fails.
  bool start(const std::string &folder);
  void stop();

  std::uint16_t port() const { return server_.port(); }
  const std::string &certificateFile() const { return certFile_; }
  // Handshakes that completed, and those that the client broke off.
  int handshakes() const { return handshakes_.load(); }
  int failedHandshakes() const { return failedHandshakes_.load(); }
  // Plain bytes read from clients after their handshakes.
  std::size_t bytesFromClients() const { return bytesFromClients_.load(); }

 private:
  void serve(int fd);

  std::uint16_t backPort_;
  std::vector<std::string> names_;
  std::string certFile_;
  SSL_CTX *ctx_ = nullptr;
  std::atomic<int> handshakes_{0};
  std::atomic<int> failedHandshakes_{0};
  std::atomic<std::size_t> bytesFromClients_{0};
  LoopbackServer server_;
};

}  // namespace Peers
