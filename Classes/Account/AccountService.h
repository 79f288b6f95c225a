// The client of the maker's account web service: log in, register, have a
// forgotten password mailed, and upload or download the profile.
//
// Every call blocks the calling thread (on a socket of its own, no event
// loop needed),
// so the screens call it from a worker thread behind their hold overlay.
// The service's base address is a setting; it is https with the server's
// certificate checked, and plain http is taken only for a loopback host or
// when the development setting allows it. Form values travel UTF-8
// percent-encoded one by one, so "&" or "=" in a password stays inside its
// value. Passwords never reach a log or an error text.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>

#include "Classes/Records/Basicinfo.h"

namespace sb {

class UserDefaults;

class AccountService {
 public:
  struct Settings {
    // Where "/UserAccount/orvo/…" lives.
    QUrl baseUrl{QStringLiteral("https://account.sentrova.net")};
    // Plain http to a host other than loopback (development only).
    bool allowPlainHttp = false;
    // PEM file of the authorities to trust in place of the system's.
    QString caBundleFile;
    // Time-outs of the form posts and the download, and of the upload.
    int requestTimeoutMs = 60000;
    int uploadTimeoutMs = 20000;
    // The longest reply taken.
    qint64 maxReplyBytes = 4 * 1024 * 1024;

    // The settings stored under "account/" in the client's settings of its
    // data folder ("baseUrl", "allowPlainHttp", "caBundle"), defaults where
    // absent.
    static Settings load(const UserDefaults &stored);
  };

  // The raw exchange.
  struct Reply {
    bool answered = false;  // false: no connection, refused address or time-out
    int status = 0;
    QByteArray body;
    bool httpOk() const { return answered && status >= 200 && status < 300; }
  };

  // The outcome of one account action: success, and the message the
  // screen shows (empty on a success that shows none).
  struct Outcome {
    bool ok = false;
    QString message;
  };

  struct Registration {
    QString email;
    QString password;
    QString name;
    QString country;
    QString company;
    QString phone;
  };

  // A download: the profile's bytes when ok.
  struct Download {
    bool ok = false;
    QString message;
    QByteArray profile;
  };

  AccountService() = default;
  explicit AccountService(Settings settings) : settings_(std::move(settings)) {}
  const Settings &settings() const { return settings_; }

  Outcome login(const QString &email, const QString &password) const;
  // The site list's silent login with the stored account: true when the
  // service took it.
  bool silentLogin(const Basicinfo &account) const;
  Outcome registerAccount(const Registration &form) const;
  Outcome forgetPassword(const QString &email) const;
  // Sends the profile file's bytes as "userData.xml".
  Outcome upload(const Basicinfo &account, const QByteArray &profile) const;
  Download download(const Basicinfo &account) const;

  // The form text of name/value pairs, each value UTF-8 percent-encoded.
  static QByteArray formBody(const QList<QPair<QString, QString>> &fields);
  // The upload's multipart body around the file's bytes.
  static QByteArray multipartBody(const QByteArray &file);
  static constexpr const char *kBoundary = "*****";

  // The messages of the account screens.
  static const char *const kNoCloud;     // no reply to a login, register or upload
  static const char *const kNoInternet;  // no reply to a forgotten password or download
  static const char *const kServerError;
  static const char *const kNoAccount;
  static const char *const kRegistered;
  static const char *const kPasswordSent;
  static const char *const kUploaded;
  static const char *const kNoData;

 private:
  enum class Method { Get, Post };
  Reply exchange(Method method, const QString &path, const QByteArray &query, const QByteArray &contentType,
                 const QByteArray &body, const QList<QPair<QByteArray, QByteArray>> &headers, int timeoutMs) const;
  Reply postForm(const QString &file, const QList<QPair<QString, QString>> &fields) const;

  Settings settings_;
};

}  // namespace sb
