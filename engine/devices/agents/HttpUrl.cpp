#include "engine/devices/agents/HttpUrl.h"

#include <QRegularExpression>
#include <QStringList>
#include <cstring>

const char kHttpScheme[] = "http://";

namespace {

const char kSchemeSeparator[] = "://";

// A scheme as URLs spell it, at the start of the text.
bool HasScheme(const QString &text) {
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static const QRegularExpression &scheme = *new QRegularExpression(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
  return scheme.match(text).hasMatch();
}

bool IsBareIpv6(const QString &host) { return host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')); }

bool ParsePort(const QString &text, quint32 &port) {
  bool ok = false;
  const int value = text.toInt(&ok, 10);
  port = ok ? static_cast<quint32>(value) : 0;
  return ok;
}

}  // namespace

QString MakeHttpUrl(const QString &host, int32_t port) {
  QString url;
  if (host.contains(QLatin1String(kHttpScheme)) || HasScheme(host))
    url = host;
  else if (IsBareIpv6(host))
    url = QLatin1String(kHttpScheme) + QLatin1Char('[') + host + QLatin1Char(']');
  else
    url = QLatin1String(kHttpScheme) + host;
  return url + QLatin1Char(':') + QString::number(port);
}

bool SplitHttpUrl(const QString &address, QString &host, quint32 &port) {
  QString rest = address;
  QString keptScheme;
  if (address.contains(QLatin1String(kHttpScheme))) {
    const QStringList parts = address.split(QLatin1String(kSchemeSeparator));
    if (parts.size() < 2) return false;
    rest = parts.at(1);
  } else if (HasScheme(address)) {
    const int at = address.indexOf(QLatin1String(kSchemeSeparator)) + 3;
    keptScheme = address.left(at);
    rest = address.mid(at);
  }

  if (rest.startsWith(QLatin1Char('['))) {
    const int close = rest.indexOf(QLatin1Char(']'));
    if (close < 0 || rest.mid(close + 1, 1) != QLatin1String(":")) return false;
    const QString literal = rest.mid(1, close - 1);
    // MakeHttpUrl brackets a bare literal itself; a kept scheme keeps its
    // brackets, since a host with a scheme is taken as it stands.
    host = keptScheme.isEmpty() ? literal : keptScheme + rest.left(close + 1);
    return ParsePort(rest.mid(close + 2).split(QLatin1Char(':')).first(), port);
  }

  const QStringList parts = rest.split(QLatin1Char(':'));
  if (parts.size() < 2) return false;
  host = keptScheme + parts.at(0);
  return ParsePort(parts.at(1), port);
}

namespace {

// Host names stay within the DNS limit; the literals are far shorter.
constexpr int kMaxHostLength = 253;

bool IsHostNameChar(QChar c) {
  const ushort u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '-' || u == '_';
}

bool IsIpv6LiteralChar(QChar c) {
  const ushort u = c.unicode();
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F') || u == ':' || u == '.';
}

}  // namespace

bool IsUrlHost(const QString &host) {
  QString rest = host;
  bool schemed = false;
  for (const char *scheme : {"http://", "https://"}) {
    if (rest.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) {
      rest = rest.mid(static_cast<int>(strlen(scheme)));
      schemed = true;
      break;
    }
  }
  if (rest.isEmpty() || rest.size() > kMaxHostLength) return false;
  if (rest.startsWith(QLatin1Char('[')) || rest.contains(QLatin1Char(':'))) {
    QString literal = rest;
    // A host with a scheme is taken as it stands: a bare literal there
    // would run into the port.
    if (schemed && !rest.startsWith(QLatin1Char('['))) return false;
    if (rest.startsWith(QLatin1Char('['))) {
      if (!rest.endsWith(QLatin1Char(']'))) return false;
      literal = rest.mid(1, rest.size() - 2);
    }
    if (literal.count(QLatin1Char(':')) < 2) return false;
    for (const QChar c : literal)
      if (!IsIpv6LiteralChar(c)) return false;
    return true;
  }
  for (const QChar c : rest)
    if (!IsHostNameChar(c)) return false;
  return !rest.startsWith(QLatin1Char('-')) && !rest.startsWith(QLatin1Char('.'));
}
