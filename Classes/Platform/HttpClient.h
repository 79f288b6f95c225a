// A blocking HTTPS GET for the few requests the bridge sends itself (the
// push relay's blacklist update). It runs its own event loop on the calling
// thread, so any thread may call it while an application object exists.
//
// Only https addresses are fetched, always with the server's certificate
// checked against the trusted authorities and its names against the host:
// there is no way to turn either check off. A CA bundle given in Options
// replaces the system's authorities (tests and private relays use it).
// Redirects are not followed. Neither the address nor its query (which
// carries the push token) ever reaches a log or an error text.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <cstdint>

namespace sb {

class HttpClient {
 public:
  struct Options {
    // PEM file of the authorities to trust in place of the system's; empty:
    // the system's.
    QString caBundleFile;
    // The longest body taken; a longer one fails the request.
    qint64 maxBodyBytes = 64 * 1024;
  };

  enum class Error {
    None,         // the server answered (any status)
    NotHttps,     // not an https address: nothing was sent
    NoAuthority,  // the CA bundle gave no certificate: nothing was sent
    NoEventLoop,  // no application object to run the request under
    Connection,   // not reached, or the connection broke
    Certificate,  // the server's certificate or its names were refused
    Timeout,      // no whole answer within the time-out
    TooLarge,     // the body was longer than maxBodyBytes
  };

  struct Reply {
    Error error = Error::None;
    int status = 0;  // HTTP status, when the server answered
    QByteArray body;
    bool answered() const { return error == Error::None; }
  };

  HttpClient() = default;
  explicit HttpClient(Options options) : options_(std::move(options)) {}

  // GETs `url` and waits at most `timeoutMicros` of clock time
  // (SysUtils::Clock) for the whole answer.
  Reply get(const QUrl &url, int64_t timeoutMicros) const;

  // A short English description of an error, fit for a log line.
  static const char *errorText(Error error);

 private:
  Options options_;
};

}  // namespace sb
