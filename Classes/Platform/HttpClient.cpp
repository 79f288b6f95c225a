/*
 * Runs one blocking GET by spinning a local event loop until the reply finishes or is aborted.
 * Unsuitable addresses, a lack of TLS support and an empty CA bundle are turned away before the
 * request is made. While the loop runs, two lambdas watch body size and clock; each sets its flag
 * and aborts, which finishes the reply and so quits the loop. The flags are then read ahead of the
 * reply's own error.
 */
#include "Classes/Platform/HttpClient.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <algorithm>

#include "sysutils/Clock.h"

namespace sb {

namespace {

// How often the time-out is looked at: the engine's clock may be a manual
// one that a test steps, which no Qt timer follows.
constexpr int64_t kDeadlineCheckMicros = 20000;

HttpClient::Error errorOf(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
      return HttpClient::Error::Certificate;
    default:
      return HttpClient::Error::Connection;
  }
}

}  // namespace

const char *HttpClient::errorText(Error error) {
  switch (error) {
    case Error::None:
      return "answered";
    case Error::NotHttps:
      return "not an https address";
    case Error::NoAuthority:
      return "no trusted authority in the CA bundle";
    case Error::NoEventLoop:
      return "no application to run the request under";
    case Error::Connection:
      return "server not reached or connection lost";
    case Error::Certificate:
      return "server certificate refused";
    case Error::Timeout:
      return "timed out";
    case Error::TooLarge:
      return "answer too large";
  }
  return "unknown";
}

HttpClient::Reply HttpClient::get(const QUrl &url, int64_t timeoutMicros) const {
  Reply result;
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
    result.error = Error::NotHttps;
    return result;
  }
  if (!QCoreApplication::instance() || !QSslSocket::supportsSsl()) {
    // Without TLS support the result is Certificate, as no server could be checked.
    result.error = QCoreApplication::instance() ? Error::Certificate : Error::NoEventLoop;
    return result;
  }

  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  if (!options_.caBundleFile.isEmpty()) {
    const QList<QSslCertificate> authorities = QSslCertificate::fromPath(options_.caBundleFile, QSsl::Pem);
    // An unreadable bundle must not fall back to trusting the system's.
    if (authorities.isEmpty()) {
      result.error = Error::NoAuthority;
      return result;
    }
    tls.setCaCertificates(authorities);
  }
  QNetworkRequest request(url);
  request.setSslConfiguration(tls);
  // A 302 comes back as the answer's status, so no address is fetched that skipped the https
  // check.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

  QNetworkAccessManager manager;
  QEventLoop loop;
  QNetworkReply *reply = manager.get(request);
  bool timedOut = false;
  bool tooLarge = false;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
    // The total is -1 while the length is unknown, so the bytes received are checked too.
    if (received > options_.maxBodyBytes || total > options_.maxBodyBytes) {
      tooLarge = true;
      reply->abort();
    }
  });
  const int64_t deadline = SysUtils::Clock::nowMicros() + std::max<int64_t>(timeoutMicros, 0);
  QTimer check;
  // Microseconds become milliseconds, at least 1: a time-out of 5000000 is checked every 20 ms,
  // one of 5000 every 5 ms, one of 300 every 1 ms.
  check.setInterval(int(std::max<int64_t>(1, std::min(kDeadlineCheckMicros, timeoutMicros) / 1000)));
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (SysUtils::Clock::nowMicros() < deadline) return;
    timedOut = true;
    reply->abort();
  });
  check.start();
  // A reply that has already finished may send no further signal to quit the loop. Clicks and keys
  // wait until the loop ends, so they cannot re-enter the screens meanwhile.
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  check.stop();

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (tooLarge) {
    result.error = Error::TooLarge;
  } else if (timedOut) {
    // Qt reports a 404 as an error too, but its status is valid, so it counts as answered.
    result.error = Error::Timeout;
  } else if (reply->error() != QNetworkReply::NoError && !status.isValid()) {
    result.error = errorOf(reply->error());
  } else {
    result.status = status.toInt();
    result.body = reply->readAll();
    // Counts the bytes really read, as progress reports may lag behind them. The status stays set
    // here, unlike in the other failures.
    if (result.body.size() > options_.maxBodyBytes) {
      result.error = Error::TooLarge;
      result.body.clear();
    }
  }
  delete reply;
  return result;
}

}  // namespace sb
