// The checks of the site form, free of any widget: the entries of the six
// fields are checked in the order the form shows them, the first refusal
// gives the one warning the user sees, and the entries that pass are brought
// into their canonical form (a dotted address without leading zeros, ports
// in decimal without leading zeros). Then the site is compared with every
// other stored site, so that one recorder account is stored once.
#pragma once

#include <QString>
#include <QVector>
#include <functional>

namespace sb {

struct SiteFormEntries {
  QString name;
  QString address;
  QString port;
  QString playbackPort;
  QString userName;
  QString password;
};

// What the duplicate check reads of a stored site.
struct SiteIdentity {
  qint64 connectionType = 0;  // 0 direct, 1 by server ID
  QString serverIP;
  QString serverPort;
  QString userName;
  QString serverID_P2P;
  QString userName_P2P;
};

class SiteFormCheck {
 public:
  static const char kEmptyFields[];     // "Server Address, Port and Username cannot be empty"
  static const char kPortNotNumeric[];  // "Server Port only supports numeric"
  static const char kPortOutOfRange[];  // "Port number must be 1~65535."
  static const char kPlaybackPortEmpty[];
  static const char kSpecialCharacters[];
  static const char kDuplicateAddress[];
  static const char kDuplicateServerID[];

  // The canonical text of a dotted-quad address, or an empty text for any
  // other address (a host name stays as typed).
  using AddressCanonical = std::function<QString(const QString &)>;

  // The warning of the first failing check, or an empty text; on success
  // the address and the ports of `entries` are canonical.
  static QString checkEntries(SiteFormEntries &entries, const AddressCanonical &canonical);

  // The warning when `site` (with the form's entries already in it) names
  // the same account as one of `others` (the stored sites but the site
  // itself), or an empty text.
  static QString checkDuplicate(const SiteIdentity &site, const QVector<SiteIdentity> &others);

  // A port's canonical text, or an empty text with `message` set.
  static QString canonicalPort(const QString &text, QString *message);
};

}  // namespace sb
