/*
 * Validates the form's entries and looks for an already stored account, answering with a warning
 * text or an empty one. checkEntries rewrites the address and ports as it goes, so the identity
 * given to checkDuplicate should be built from the entries afterwards: the comparison is by exact
 * text, and "080" would not match "80".
 */
#include "Classes/Rules/SiteFormCheck.h"

namespace sb {

const char SiteFormCheck::kEmptyFields[] = "Server Address, Port and Username cannot be empty";
const char SiteFormCheck::kPortNotNumeric[] = "Server Port only supports numeric";
const char SiteFormCheck::kPortOutOfRange[] = "Port number must be 1~65535.";
const char SiteFormCheck::kPlaybackPortEmpty[] =
    "The playback port of Borea NVR and Aurelin Borea should be the same as the live streaming port.";
const char SiteFormCheck::kSpecialCharacters[] =
    "Username and password should not contain any special characters, symbols or spaces.";
const char SiteFormCheck::kDuplicateAddress[] =
    "The combination of this IP address, port number and user account has been used.";
const char SiteFormCheck::kDuplicateServerID[] = "The combination of Lookbay ID and user account has been used.";

namespace {

bool hasSpace(const QString &text) {
  for (const QChar c : text)
    if (c.isSpace()) return true;
  return false;
}

}  // namespace

QString SiteFormCheck::canonicalPort(const QString &text, QString *message) {
  // ASCII digits only: other scripts' digits are not a port a recorder takes.
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
      *message = QLatin1String(kPortNotNumeric);
      return QString();
    }
  }
  // Stops before the last character so that "000" becomes "0" and is refused by range, while
  // "00080" becomes "80".
  int first = 0;
  while (first < text.size() - 1 && text[first] == QLatin1Char('0')) ++first;
  const QString digits = text.mid(first);
  // More than five digits is out of range whatever they are (and would not
  // fit the number parsed below).
  const int value = digits.size() <= 5 ? digits.toInt() : 0;
  // An empty text also ends here with value 0, which is why checkEntries tests for empty ports
  // first and gives its own warning.
  if (value < 1 || value > 65535) {
    *message = QLatin1String(kPortOutOfRange);
    return QString();
  }
  return QString::number(value);
}

QString SiteFormCheck::checkEntries(SiteFormEntries &entries, const AddressCanonical &canonical) {
  const QString empty = QLatin1String(kEmptyFields);
  if (entries.address.isEmpty()) return empty;
  // The converter may be unset, and an empty answer from it keeps the address as typed.
  if (canonical) {
    const QString dotted = canonical(entries.address);
    if (!dotted.isEmpty()) entries.address = dotted;
  }

  if (entries.port.isEmpty()) return empty;
  QString message;
  const QString port = canonicalPort(entries.port, &message);
  // A valid port never gives an empty text, so empty means refused, with message filled in. The
  // address may already have been rewritten by then.
  if (port.isEmpty()) return message;
  entries.port = port;

  if (entries.playbackPort.isEmpty()) return QLatin1String(kPlaybackPortEmpty);
  const QString playback = canonicalPort(entries.playbackPort, &message);
  if (playback.isEmpty()) return message;
  entries.playbackPort = playback;

  if (entries.userName.isEmpty()) return empty;
  // An empty password passes, since only the user name is required.
  if (hasSpace(entries.userName) || hasSpace(entries.password)) return QLatin1String(kSpecialCharacters);
  return QString();
}

QString SiteFormCheck::checkDuplicate(const SiteIdentity &site, const QVector<SiteIdentity> &others) {
  for (const SiteIdentity &other : others) {
    // Each connection type compares its own fields, so a direct site never clashes with one stored
    // by server ID.
    if (site.connectionType == 0 && other.connectionType == 0 && other.serverIP == site.serverIP &&
        other.serverPort == site.serverPort && other.userName == site.userName)
      return QLatin1String(kDuplicateAddress);
    if (site.connectionType == 1 && other.connectionType == 1 && other.serverID_P2P == site.serverID_P2P &&
        other.userName_P2P == site.userName_P2P)
      return QLatin1String(kDuplicateServerID);
  }
  return QString();
}

}  // namespace sb
