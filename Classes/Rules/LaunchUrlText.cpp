/*
 * Reads a site from a launch URL in stages: the query is cut out, decoded from Base64 to bytes,
 * converted to text, split into pairs and checked for its required keys. A failed stage gives no
 * site rather than a partly filled one. Nothing is kept between calls.
 */
#include "Classes/Rules/LaunchUrlText.h"

#include <QStringList>
#include <QTextCodec>

namespace sb {

namespace {

int base64Value(QChar c) {
  const ushort u = c.unicode();
  if (u >= 'A' && u <= 'Z') return u - 'A';
  if (u >= 'a' && u <= 'z') return u - 'a' + 26;
  if (u >= '0' && u <= '9') return u - '0' + 52;
  if (u == '+') return 62;
  if (u == '/') return 63;
  return -1;
}

}  // namespace

QString LaunchUrlText::queryOf(const QString &url) {
  const int question = url.indexOf(QLatin1Char('?'));
  if (question < 0) return QString();
  const int hash = url.indexOf(QLatin1Char('#'), question + 1);
  // In "a?bc#d" the marks are at 1 and 4, so 4 - 1 - 1 = 2 characters are taken from index 2,
  // giving "bc". A length of -1 takes the rest.
  return url.mid(question + 1, hash < 0 ? -1 : hash - question - 1);
}

std::optional<QByteArray> LaunchUrlText::decodeBase64(const QString &text) {
  // An empty text passes and decodes to no bytes; siteOfQuery then turns it down because the keys
  // are absent.
  if (text.size() % 4 != 0) return std::nullopt;
  int padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == QLatin1Char('=')) ++padding;
  QByteArray bytes;
  bytes.reserve(text.size() / 4 * 3);
  uint32_t group = 0;
  for (int i = 0; i < text.size(); ++i) {
    // Only the one or two trailing "=" counted above are read as zero bits. Any other "=" reaches
    // base64Value, which returns -1 and fails the whole text.
    const bool pad = i >= text.size() - padding;
    const int value = pad ? 0 : base64Value(text[i]);
    if (value < 0) return std::nullopt;
    group = (group << 6) | static_cast<uint32_t>(value);
    if (i % 4 == 3) {
      bytes.append(static_cast<char>((group >> 16) & 0xff));
      bytes.append(static_cast<char>((group >> 8) & 0xff));
      bytes.append(static_cast<char>(group & 0xff));
      group = 0;
    }
  }
  // Padded groups also append three bytes, so the surplus is cut here. "TQ==" gives the values 19,
  // 16, 0, 0, the group 0x4D0000 and, less two bytes, "M".
  bytes.chop(padding);
  return bytes;
}

QMap<QString, QString> LaunchUrlText::pairsOf(const QString &text) {
  QMap<QString, QString> pairs;
  for (const QString &piece : text.split(QLatin1Char('&'))) {
    const QStringList parts = piece.split(QLatin1Char('='));
    if (parts.size() == 2) pairs.insert(parts[0], parts[1]);
  }
  return pairs;
}

std::optional<LaunchUrlText::Site> LaunchUrlText::siteOfQuery(const QString &query) {
  const std::optional<QByteArray> bytes = decodeBase64(query);
  if (!bytes) return std::nullopt;
  QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
  const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes->constData(), bytes->size(), &state);
  // The first count covers malformed sequences, the second a character cut off at the end of the
  // bytes.
  if (state.invalidChars > 0 || state.remainingChars > 0) return std::nullopt;
  const QMap<QString, QString> pairs = pairsOf(text);
  // Presence alone is checked: the value of "version" is not read, and "sid=" passes with an empty
  // serverID.
  if (!pairs.contains(QStringLiteral("version")) || !pairs.contains(QStringLiteral("sid"))) return std::nullopt;
  Site site;
  site.serverID = pairs.value(QStringLiteral("sid"));
  site.hasUserName = pairs.contains(QStringLiteral("username"));
  site.userName = pairs.value(QStringLiteral("username"));
  site.hasPassword = site.hasUserName && pairs.contains(QStringLiteral("pwd"));
  if (site.hasPassword) site.password = pairs.value(QStringLiteral("pwd"));
  return site;
}

}  // namespace sb
