// The text a launch URL (the QR code of a recorder) carries: its query is the
// standard Base64 of UTF-8 "key=value&key=value...", naming a site reached by
// server ID: "version" and "sid" required, "username" and "pwd" optional.
//
//   const auto site = LaunchUrlText::siteOfUrl(url);
//   if (!site) showWrongCode();
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>

namespace sb {

class LaunchUrlText {
 public:
  // What a valid text names. The password counts only with a user name.
  struct Site {
    QString serverID;  // "sid"
    bool hasUserName = false;
    QString userName;  // "username"
    bool hasPassword = false;
    QString password;  // "pwd", only together with "username"
  };

  // The scheme the client's desktop entry registers it for
  // (x-scheme-handler/sentrova); the site is read from the query alone,
  // whatever the scheme.
  static constexpr char kScheme[] = "sentrova";

  // The URL's query exactly as written (still percent-encoded): what follows
  // the first "?" up to any "#"; empty without a "?".
  static QString queryOf(const QString &url);
  // Standard Base64 with "=" padding: any other character (line breaks and
  // percent forms included), a length that is no multiple of 4 or padding
  // inside the text fails.
  static std::optional<QByteArray> decodeBase64(const QString &text);
  // The pairs of a text: split at every "&", each piece at every "="; a
  // piece of exactly two parts is a pair (a later key replaces an earlier
  // one), any other piece is left out. Keys and values as they stand.
  static QMap<QString, QString> pairsOf(const QString &text);
  // The site of a query, or none when it is no valid Base64, no UTF-8 or
  // lacks "version" or "sid".
  static std::optional<Site> siteOfQuery(const QString &query);
  static std::optional<Site> siteOfUrl(const QString &url) { return siteOfQuery(queryOf(url)); }
};

}  // namespace sb
