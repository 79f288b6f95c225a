#include "Classes/Account/AccountService.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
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
  if (!value.isBool()) return std::nullopt;
  return value.toBool();
}

QString errorMessage(const QJsonObject &object, const char *fallback) {
  const QJsonValue message = object.value(QLatin1String("error_msg"));
  if (message.isString() && !message.toString().isEmpty()) return message.toString();
  return QString::fromUtf8(fallback);
}

// The service's answer to a request that succeeds on "false": a JSON
// reply by its "error" member, any other text by the word itself.
bool acceptedByFalse(const QByteArray &body) {
  if (const auto error = errorMember(jsonObject(body))) return !*error;
  return body.contains("false");
}

QByteArray basicCredentials(const Basicinfo &account) {
  return "Basic " + (account.email + QLatin1Char(':') + account.password).toUtf8().toBase64();
}

}  // namespace

AccountService::Settings AccountService::Settings::load() {
  Settings settings;
  QSettings stored;
  stored.beginGroup(QStringLiteral("account"));
  const QUrl base(stored.value(QStringLiteral("baseUrl")).toString());
  if (base.isValid() && !base.host().isEmpty()) settings.baseUrl = base;
  settings.allowPlainHttp = stored.value(QStringLiteral("allowPlainHttp"), false).toBool();
  settings.caBundleFile = stored.value(QStringLiteral("caBundle")).toString();
  return settings;
}

QByteArray AccountService::formBody(const QList<QPair<QString, QString>> &fields) {
  QByteArray body;
  for (const auto &field : fields) {
    if (!body.isEmpty()) body += '&';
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
  body += QByteArray("\r\n--") + kBoundary + "--\r\n";
  return body;
}

AccountService::Reply AccountService::exchange(Method method, const QString &path, const QByteArray &query,
                                               const QByteArray &contentType, const QByteArray &body,
                                               const QList<QPair<QByteArray, QByteArray>> &headers,
                                               int timeoutMs) const {
  Reply result;
  QUrl url = settings_.baseUrl;
  const QString scheme = url.scheme().toLower();
  const bool https = scheme == QLatin1String("https");
  const bool plainAllowed = scheme == QLatin1String("http") && (isLoopbackHost(url.host()) || settings_.allowPlainHttp);
  if (!url.isValid() || url.host().isEmpty() || (!https && !plainAllowed)) return result;
  if (!QCoreApplication::instance()) return result;

  QString basePath = url.path();
  while (basePath.endsWith(QLatin1Char('/'))) basePath.chop(1);
  url.setPath(basePath + kPathPrefix + path);
  if (!query.isEmpty()) url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);

  QNetworkRequest request(url);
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
    request.setSslConfiguration(tls);
  }
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  if (!contentType.isEmpty()) request.setRawHeader("Content-Type", contentType);
  for (const auto &header : headers) request.setRawHeader(header.first, header.second);

  QNetworkAccessManager manager;
  QEventLoop loop;
  QNetworkReply *reply = nullptr;
  if (method == Method::Post) {
    request.setRawHeader("Content-Length", QByteArray::number(body.size()));
    reply = manager.post(request, body);
  } else {
    reply = manager.get(request);
  }
  bool cut = false;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
    if (received > settings_.maxReplyBytes || total > settings_.maxReplyBytes) {
      cut = true;
      reply->abort();
    }
  });
  QTimer timeout;
  timeout.setSingleShot(true);
  QObject::connect(&timeout, &QTimer::timeout, &loop, [&] {
    cut = true;
    reply->abort();
  });
  timeout.start(std::max(1, timeoutMs));
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  timeout.stop();

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!cut && status.isValid()) {
    result.answered = true;
    result.status = status.toInt();
    result.body = reply->readAll();
  }
  delete reply;
  return result;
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
  const auto error = reply.httpOk() ? errorMember(object) : std::nullopt;
  if (!error) return {false, QString::fromUtf8(kServerError)};
  if (*error) return {false, errorMessage(*object, kNoAccount)};
  return {true, {}};
}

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
  if (reply.body.contains("already")) return {false, QString::fromUtf8(kRegistered)};
  return {true, {}};
}

AccountService::Outcome AccountService::forgetPassword(const QString &email) const {
  const Reply reply = postForm(QStringLiteral("forget.php"), {{"e-mail", email}});
  if (!reply.answered) return {false, QString::fromUtf8(kNoInternet)};
  const auto object = jsonObject(reply.body);
  const auto error = reply.httpOk() ? errorMember(object) : std::nullopt;
  if (!error) return {false, QString::fromUtf8(kServerError)};
  if (*error) return {false, errorMessage(*object, kNoAccount)};
  return {true, QString::fromUtf8(kPasswordSent)};
}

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
    result.profile = reply.body;
  }
  return result;
}

}  // namespace sb
