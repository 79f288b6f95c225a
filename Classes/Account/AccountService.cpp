/*
 * Speaks HTTP/1.1 by hand over a blocking socket to a handful of PHP endpoints and turns each
 * answer into a success flag, mostly with a message for the screen. The public actions build their
 * fields, go through exchange, directly or by way of postForm, and judge the Reply in a fixed
 * order: no answer first, then the HTTP status, then the body. Each exchange opens its own
 * connection and keeps nothing afterwards, so the calls share only the settings, which they read
 * and do not change. The service reports failure as true in an "error" member, so false is the
 * good answer.
 */
#include "Classes/Account/AccountService.h"

#include "Classes/Platform/UserDefaults.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <algorithm>
#include <optional>

namespace sb {

const char *const AccountService::kNoCloud = "Can not access to the cloud\nPlease connect to Internet.";
const char *const AccountService::kNoInternet = "Can not access to the internet, please check the Internet status.";
const char *const AccountService::kServerError = "A Server error occur.";
const char *const AccountService::kNoAccount = "This Account is not exist, please try another again.";
const char *const AccountService::kRegistered = "This Account has been registeed, please try again.";
const char *const AccountService::kPasswordSent = "Password has been sent to your mail account, please check.";
const char *const AccountService::kUploaded = "upload profile success.";
const char *const AccountService::kNoData = "No data, please try to sync the data again.";

namespace {

const QString kPathPrefix = QStringLiteral("/UserAccount/orvo/");

bool isLoopbackHost(const QString &host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  return address.setAddress(host) && address.isLoopback();
}

// The reply as a JSON object, when it is one.
std::optional<QJsonObject> jsonObject(const QByteArray &body) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  return document.object();
}

// A JSON reply's "error" member: nullopt when the reply has none (or is no
// JSON object), which the screens show as a server error.
std::optional<bool> errorMember(const std::optional<QJsonObject> &object) {
  if (!object || !object->contains(QLatin1String("error"))) return std::nullopt;
  const QJsonValue value = object->value(QLatin1String("error"));
  // Another type, such as the string "false" or the number 0, counts as no member and is not
  // converted, so login reports a server error for it.
  if (!value.isBool()) return std::nullopt;
  return value.toBool();
}

// The service's own wording wins. An absent, non-string or empty "error_msg" selects the fallback,
// so that a refusal does not show a blank message.
QString errorMessage(const QJsonObject &object, const char *fallback) {
  const QJsonValue message = object.value(QLatin1String("error_msg"));
  if (message.isString() && !message.toString().isEmpty()) return message.toString();
  return QString::fromUtf8(fallback);
}

// The service's answer to a request that succeeds on "false": a JSON
// reply by its "error" member, any other text by the word itself.
bool acceptedByFalse(const QByteArray &body) {
  // The parsed member must be asked before the text search: a reply with error true and the word
  // "false" in some other member is still a refusal.
  if (const auto error = errorMember(jsonObject(body))) return !*error;
  return body.contains("false");
}

// Gives the whole value of the Authorization header, scheme word included. The pair is joined
// first and encoded as UTF-8 before base64: email a with password b gives "Basic YTpi".
QByteArray basicCredentials(const Basicinfo &account) {
  return "Basic " + (account.email + QLatin1Char(':') + account.password).toUtf8().toBase64();
}

}  // namespace

AccountService::Settings AccountService::Settings::load(const UserDefaults &stored) {
  Settings settings;
  const QUrl base(stored.value(QStringLiteral("account/baseUrl")).toString());
  // An empty text is no valid address, and a bare host name without a scheme parses as a path with
  // no host; both leave the default in place. The scheme itself is judged later, in exchange.
  if (base.isValid() && !base.host().isEmpty()) settings.baseUrl = base;
  settings.allowPlainHttp = stored.value(QStringLiteral("account/allowPlainHttp"), false).toBool();
  settings.caBundleFile = stored.value(QStringLiteral("account/caBundle")).toString();
  return settings;
}

QByteArray AccountService::formBody(const QList<QPair<QString, QString>> &fields) {
  QByteArray body;
  for (const auto &field : fields) {
    if (!body.isEmpty()) body += '&';
    // The password a&b=c goes out as a%26b%3Dc and a space as %20, so the bare "&" and "=" in the
    // body are just the separators.
    body += QUrl::toPercentEncoding(field.first) + '=' + QUrl::toPercentEncoding(field.second);
  }
  return body;
}

QByteArray AccountService::multipartBody(const QByteArray &file) {
  QByteArray body;
  body += QByteArray("--") + kBoundary + "\r\n";
  body += "Content-Disposition: form-data; name=\"uploaded_file\"; filename=\"userData.xml\"\r\n";
  body += "Content-Type: application/octet-stream\r\n\r\n";
  body += file;
  // The leading line break belongs to the closing delimiter and not to the file, so the receiver
  // gets the file's bytes unchanged. The two dashes at the end mark the last part.
  body += QByteArray("\r\n--") + kBoundary + "--\r\n";
  return body;
}

namespace {

// The body of a whole answer after its head, by its framing; nullopt while
// more bytes are needed. `closed`: the server ended the connection.
std::optional<QByteArray> framedBody(const QByteArray &head, const QByteArray &rest, bool closed) {
  const QList<QByteArray> lines = head.split('\n');
  // -1 stands for no Content-Length, which must differ from 0: a stated 0 is a complete, empty
  // body at once.
  qint64 length = -1;
  bool chunked = false;
  for (int i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const int colon = line.indexOf(':');
    if (colon < 0) continue;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "content-length") length = value.toLongLong();
    if (name == "transfer-encoding" && value.toLower().contains("chunked")) chunked = true;
  }
  // Chunked framing goes before a Content-Length, as HTTP requires. No progress is kept between
  // reads, so each call decodes again from the first chunk.
  if (chunked) {
    QByteArray body;
    int at = 0;
    for (;;) {
      const int end = rest.indexOf("\r\n", at);
      if (end < 0) return std::nullopt;
      bool ok = false;
      // The size is hexadecimal and may carry an extension after a semicolon: "1A;x=y" means 26
      // bytes.
      const qint64 size = rest.mid(at, end - at).split(';').first().trimmed().toLongLong(&ok, 16);
      if (!ok || size < 0) return QByteArray();  // broken framing: what came is all
      if (size == 0) return body;
      // The chunk's data and its closing line break must both be there. For "4", line break,
      // "abcd", line break, end is 1, so 1 + 2 + 4 + 2 = 9 bytes are needed, and the next chunk
      // starts at 9.
      if (rest.size() < end + 2 + size + 2) return std::nullopt;
      body += rest.mid(end + 2, int(size));
      at = end + 2 + int(size) + 2;
    }
  }
  if (length >= 0) {
    if (rest.size() >= length) return rest.left(int(length));
    // Holds even when the connection has closed: a body shorter than announced stays incomplete,
    // so a profile cut off on the way is not passed on as whole.
    return std::nullopt;
  }
  // With neither kind of framing, the end of the connection is the one mark of the body's end.
  if (closed) return rest;
  return std::nullopt;
}

}  // namespace

// Each early return leaves answered false, which the actions show as no connection. It turns true
// once the whole body has arrived and the status line has been read. One deadline covers
// connecting, sending and receiving together, not each step anew.
AccountService::Reply AccountService::exchange(Method method, const QString &path, const QByteArray &query,
                                               const QByteArray &contentType, const QByteArray &body,
                                               const QList<QPair<QByteArray, QByteArray>> &headers,
                                               int timeoutMs) const {
  Reply result;
  const QUrl &base = settings_.baseUrl;
  const QString scheme = base.scheme().toLower();
  const bool https = scheme == QLatin1String("https");
  const bool plainAllowed =
      scheme == QLatin1String("http") && (isLoopbackHost(base.host()) || settings_.allowPlainHttp);
  // Another scheme, such as ftp, fails both tests and is refused here, before a socket is opened.
  if (!base.isValid() || base.host().isEmpty() || (!https && !plainAllowed)) return result;

  // kPathPrefix brings its own leading slash, so trailing ones are cut: base path "/api/" with
  // login.php becomes "/api/UserAccount/orvo/login.php".
  QString basePath = base.path(QUrl::FullyEncoded);
  while (basePath.endsWith(QLatin1Char('/'))) basePath.chop(1);
  QByteArray target = (basePath + kPathPrefix + path).toUtf8();
  if (!query.isEmpty()) target += '?' + query;
  const int port = base.port(https ? 443 : 80);
  const QByteArray host = base.host(QUrl::FullyEncoded).toUtf8();

  // A socket of its own, driven by its blocking calls: no event loop and no
  // helper threads of the network stack.
  QSslSocket socket;
  socket.setProxy(QNetworkProxy::NoProxy);
  // A time-out of -1 would make a deadline that does not expire, so the value is raised to at
  // least 1 ms.
  QDeadlineTimer deadline(std::max(1, timeoutMs));
  // The socket's wait calls take -1 as no limit, hence the floor of 1 ms. After expiry a wait
  // still gets that 1 ms, so the loops need their own hasExpired checks to end.
  auto remaining = [&deadline] { return int(std::max<qint64>(1, deadline.remainingTime())); };
  if (https) {
    if (!QSslSocket::supportsSsl()) return result;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!settings_.caBundleFile.isEmpty()) {
      const QList<QSslCertificate> authorities = QSslCertificate::fromPath(settings_.caBundleFile, QSsl::Pem);
      // An unreadable bundle must not fall back to the system's authorities.
      if (authorities.isEmpty()) return result;
      tls.setCaCertificates(authorities);
    }
    // Must come before connectToHostEncrypted, because the handshake works with the configuration
    // set at that moment.
    socket.setSslConfiguration(tls);
    socket.connectToHostEncrypted(base.host(), quint16(port));
    // Nothing of the request has been sent yet. The password goes out after the handshake, with
    // its certificate check, has succeeded.
    if (!socket.waitForEncrypted(remaining())) return result;
  } else {
    socket.connectToHost(base.host(), quint16(port));
    if (!socket.waitForConnected(remaining())) return result;
  }

  QByteArray request = (method == Method::Post ? "POST " : "GET ") + target + " HTTP/1.1\r\n";
  // The port is named only when it differs from the scheme's default: https on 8443 sends it,
  // https on 443 does not.
  request += "Host: " + host + ((port == (https ? 443 : 80)) ? QByteArray() : ':' + QByteArray::number(port)) + "\r\n";
  // Asking the server to close gives framedBody its end mark for a reply that states no length.
  request += "Connection: close\r\nCache-Control: no-cache\r\n";
  if (!contentType.isEmpty()) request += "Content-Type: " + contentType + "\r\n";
  for (const auto &header : headers) request += header.first + ": " + header.second + "\r\n";
  // Counts the bytes of the encoded body, not characters. A POST with an empty body still states
  // 0.
  if (method == Method::Post) request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  request += "\r\n";
  request += body;
  socket.write(request);
  // write only queues the bytes. Without an event loop they leave during waitForBytesWritten, so
  // the loop runs until the queue is empty or time is up.
  while (socket.bytesToWrite() > 0) {
    if (deadline.hasExpired() || !socket.waitForBytesWritten(remaining())) return result;
  }

  QByteArray in;
  for (;;) {
    // Sampled before the read, so when it says closed, the read after it takes in the last bytes,
    // and a body without a length is judged complete only then.
    const bool closed = socket.state() != QAbstractSocket::ConnectedState;
    in += socket.readAll();
    // The limit counts the head and the chunk framing too. A reply over it, by default 4194304
    // bytes, ends as not answered.
    if (in.size() > settings_.maxReplyBytes) return result;
    const int headEnd = in.indexOf("\r\n\r\n");
    if (headEnd >= 0) {
      const QByteArray head = in.left(headEnd);
      if (auto framed = framedBody(head, in.mid(headEnd + 4), closed)) {
        // "HTTP/1.1 200 OK" splits into three parts and the second is the status. Two are enough,
        // since the reason text may be missing.
        const QList<QByteArray> status = head.left(head.indexOf('\r')).split(' ');
        if (status.size() < 2 || !status[0].startsWith("HTTP/")) return result;
        result.answered = true;
        result.status = status[1].toInt();
        result.body = *framed;
        return result;
      }
    }
    if (closed || deadline.hasExpired()) return result;
    // A failed wait does not end the call by itself: if the server has just closed, one more round
    // reads what is left with closed set.
    if (!socket.waitForReadyRead(remaining()) && socket.state() == QAbstractSocket::ConnectedState &&
        deadline.hasExpired())
      return result;
  }
}

AccountService::Reply AccountService::postForm(const QString &file,
                                               const QList<QPair<QString, QString>> &fields) const {
  return exchange(Method::Post, file, {}, "application/x-www-form-urlencoded", formBody(fields), {},
                  settings_.requestTimeoutMs);
}

AccountService::Outcome AccountService::login(const QString &email, const QString &password) const {
  const Reply reply = postForm(QStringLiteral("login.php"), {{"email", email}, {"password", password}});
  if (!reply.answered) return {false, QString::fromUtf8(kNoCloud)};
  const auto object = jsonObject(reply.body);
  // An error status counts as no member at all, so a 500 whose body says error false does not log
  // in.
  const auto error = reply.httpOk() ? errorMember(object) : std::nullopt;
  if (!error) return {false, QString::fromUtf8(kServerError)};
  // object can be dereferenced here because errorMember gives a value only for a reply that parsed
  // as an object.
  if (*error) return {false, errorMessage(*object, kNoAccount)};
  return {true, {}};
}

// Posts the same form as login but reduces the answer to yes or no, and also takes a plain-text
// reply that contains "false".
bool AccountService::silentLogin(const Basicinfo &account) const {
  const Reply reply = postForm(QStringLiteral("login.php"), {{"email", account.email}, {"password", account.password}});
  return reply.httpOk() && acceptedByFalse(reply.body);
}

AccountService::Outcome AccountService::registerAccount(const Registration &form) const {
  const Reply reply = postForm(QStringLiteral("register.php"), {{"email", form.email},
                                                                {"password", form.password},
                                                                {"name", form.name},
                                                                {"country", form.country},
                                                                {"company", form.company},
                                                                {"phone", form.phone}});
  if (!reply.answered) return {false, QString::fromUtf8(kNoCloud)};
  // An error status or an empty reply is no account made.
  if (!reply.httpOk() || reply.body.trimmed().isEmpty()) return {false, QString::fromUtf8(kServerError)};
  const auto object = jsonObject(reply.body);
  if (const auto error = errorMember(object)) {
    if (*error) return {false, errorMessage(*object, kRegistered)};
    return {true, {}};
  }
  // Reached by a reply without a boolean "error" member: the word decides, so "already used" is a
  // refusal, and other text that is not blank counts as an account made.
  if (reply.body.contains("already")) return {false, QString::fromUtf8(kRegistered)};
  return {true, {}};
}

AccountService::Outcome AccountService::forgetPassword(const QString &email) const {
  // This form names its field "e-mail", where login and register send "email".
  const Reply reply = postForm(QStringLiteral("forget.php"), {{"e-mail", email}});
  if (!reply.answered) return {false, QString::fromUtf8(kNoInternet)};
  const auto object = jsonObject(reply.body);
  const auto error = reply.httpOk() ? errorMember(object) : std::nullopt;
  if (!error) return {false, QString::fromUtf8(kServerError)};
  if (*error) return {false, errorMessage(*object, kNoAccount)};
  return {true, QString::fromUtf8(kPasswordSent)};
}

// The account travels in the From and Authorization headers, not in the form. The boundary in the
// content type must be the one multipartBody writes, so both take kBoundary.
AccountService::Outcome AccountService::upload(const Basicinfo &account, const QByteArray &profile) const {
  const Reply reply =
      exchange(Method::Post, QStringLiteral("upload.php"), {}, QByteArray("multipart/form-data; boundary=") + kBoundary,
               multipartBody(profile), {{"From", account.email.toUtf8()}, {"Authorization", basicCredentials(account)}},
               settings_.uploadTimeoutMs);
  if (!reply.answered) return {false, QString::fromUtf8(kNoCloud)};
  if (!reply.httpOk()) return {false, QString::fromUtf8(kServerError)};
  if (acceptedByFalse(reply.body)) return {true, QString::fromUtf8(kUploaded)};
  return {false, QString::fromUtf8(kNoAccount)};
}

AccountService::Download AccountService::download(const Basicinfo &account) const {
  Download result;
  const Reply reply =
      exchange(Method::Get, QStringLiteral("download.php"), "email=" + QUrl::toPercentEncoding(account.email), {}, {},
               {{"Authorization", basicCredentials(account)}}, settings_.requestTimeoutMs);
  if (!reply.answered) {
    result.message = QString::fromUtf8(kNoInternet);
  } else if (!reply.httpOk()) {
    result.message = QString::fromUtf8(kServerError);
  } else if (reply.body.isEmpty()) {
    result.message = QString::fromUtf8(kNoData);
  } else {
    result.ok = true;
    // The bytes are passed on as they came; whether they form a readable profile is not judged
    // here.
    result.profile = reply.body;
  }
  return result;
}

}  // namespace sb
