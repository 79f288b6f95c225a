/*
 * Ends TLS in front of a plain loopback server. start makes a self-signed certificate, writes it
 * out for the client and builds the one SSL_CTX that the connections share; only then does it open
 * the port, since serve needs that context. serve runs once per connection: it completes the
 * handshake, connects to the back port and relays in both directions until one side ends or the
 * server stops. The counters are atomic because workers update them while the test reads them.
 */
#include "peers/TlsFrontPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace Peers {

namespace {

// Lets unique_ptr release the key on every return path, early failures included.
struct KeyFree {
  void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509 *x) const { X509_free(x); }
};

bool isIpv4(const std::string &name) {
  in_addr a;
  return inet_pton(AF_INET, name.c_str(), &a) == 1;
}

// A self-signed P-256 certificate for `names`, valid from an hour ago for a day.
bool makeCertificate(const std::vector<std::string> &names, std::unique_ptr<EVP_PKEY, KeyFree> *key,
                     std::unique_ptr<X509, CertFree> *cert) {
  // The first name is used as the common name below, so there must be at least one.
  if (names.empty()) return false;
  key->reset(EVP_EC_gen("P-256"));
  cert->reset(X509_new());
  X509 *x = cert->get();
  if (!*key || !x) return false;
  // The field counts from zero, so 2 means X.509 version 3, the version that allows the
  // alternative names extension.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_set_pubkey(x, key->get());
  X509_NAME *subject = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(names[0].c_str()), -1,
                             -1, 0);
  // Issuer and subject are the same name, and the signature below is made with the certificate's
  // own key: that makes it self-signed.
  X509_set_issuer_name(x, subject);
  std::string alt;
  for (const std::string &n : names) {
    if (!alt.empty()) alt += ",";
    alt += "DNS:" + n;
    if (isIpv4(n)) alt += ",IP:" + n;
  }
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, x, x, nullptr, nullptr, 0);
  X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, alt.c_str());
  if (!ext) return false;
  X509_add_ext(x, ext, -1);
  // X509_add_ext stores a copy, so this one is still ours to free.
  X509_EXTENSION_free(ext);
  // Signing comes last because the signature covers the fields and extensions set above.
  return X509_sign(x, key->get(), EVP_sha256()) > 0;
}

}  // namespace

TlsFrontPeer::TlsFrontPeer(std::uint16_t backPort, std::vector<std::string> names)
    : backPort_(backPort), names_(std::move(names)) {}

TlsFrontPeer::~TlsFrontPeer() {
  // Workers create their sessions from ctx_, so the server is stopped before the context is freed.
  stop();
  if (ctx_) SSL_CTX_free(ctx_);
}

bool TlsFrontPeer::start(const std::string &folder) {
  std::unique_ptr<EVP_PKEY, KeyFree> key;
  std::unique_ptr<X509, CertFree> cert;
  if (!makeCertificate(names_, &key, &cert)) return false;
  certFile_ = folder + "/front-cert.pem";
  FILE *f = std::fopen(certFile_.c_str(), "w");
  if (!f) return false;
  // Only the certificate goes into the file; the private key stays in memory.
  const bool written = PEM_write_X509(f, cert.get()) == 1;
  std::fclose(f);
  if (!written) return false;

  ctx_ = SSL_CTX_new(TLS_server_method());
  // The context takes its own references to both, so the local owners can let go when start
  // returns.
  if (!ctx_ || SSL_CTX_use_certificate(ctx_, cert.get()) != 1 || SSL_CTX_use_PrivateKey(ctx_, key.get()) != 1)
    return false;

  return server_.start([this](const std::shared_ptr<LoopbackConnection> &c) -> LoopbackServer::Work {
    // Capturing c keeps the connection object alive for as long as serve uses its descriptor.
    return [this, c] { serve(c->fd()); };
  });
}

void TlsFrontPeer::stop() { server_.stop(); }

void TlsFrontPeer::serve(int fd) {
  // OpenSSL writes with write(): a client that hangs up (as one that refuses
  // the certificate does) must give this thread an error, not the test
  // program a SIGPIPE.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  // A client that stalls in the handshake cannot hold the worker forever.
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  SSL *ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) != 1) {
    ++failedHandshakes_;
    // OpenSSL's error queue belongs to the thread; entries left in it could confuse a later call
    // made on the same thread.
    ERR_clear_error();
    SSL_free(ssl);
    return;
  }
  ++handshakes_;

  // Opened only after the handshake, so a client that fails it never reaches the back peer.
  const int back = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(backPort_);
  if (back >= 0 && ::connect(back, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
    char buf[16384];
    bool open = true;
    while (open && !server_.stopping()) {
      // Bytes OpenSSL has already decrypted don't show up in poll on the socket. They are read
      // first, or the relay could wait for data it already holds.
      if (SSL_pending(ssl) == 0) {
        pollfd p[2] = {{fd, POLLIN, 0}, {back, POLLIN, 0}};
        // The 100 ms limit brings an idle relay back to the stopping check.
        if (::poll(p, 2, 100) < 0) break;
        // Hang-up and error count as readable too, so that recv reports the end and the loop can
        // leave.
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
          const ssize_t n = ::recv(back, buf, sizeof buf, 0);
          if (n <= 0 || SSL_write(ssl, buf, static_cast<int>(n)) <= 0) break;
        }
        if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      }
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) {
        open = false;
        break;
      }
      // Counted before forwarding, so the total includes bytes that the back peer may never have
      // received.
      bytesFromClients_ += static_cast<std::size_t>(n);
      open = LoopbackConnection::sendAll(back, buf, static_cast<std::size_t>(n));
    }
  }
  // Also reached when connect failed; the client then gets a completed handshake followed by a
  // close.
  if (back >= 0) ::close(back);
  SSL_shutdown(ssl);
  SSL_free(ssl);
  ERR_clear_error();
}

}  // namespace Peers
