#include "Classes/Utility/StringConversion.h"

#include <QVector>
#include <cstdint>
#include <cwchar>

namespace sb {

// The interface's wide strings are UTF-32 because glibc's wchar_t is.
static_assert(sizeof(wchar_t) == 4, "wide strings of the flat interface are UTF-32");

std::wstring wstringFromNSString(const QString &text) {
  const QVector<uint> units = text.toUcs4();
  return std::wstring(units.begin(), units.end());
}

namespace {

// Peers' names can hold any 32-bit value; a surrogate or a value beyond
// Unicode would otherwise make an invalid QString.
QString fromUnits(const wchar_t *units, size_t count) {
  QString text;
  text.reserve(int(count));
  for (size_t i = 0; i < count; ++i) {
    const uint32_t unit = uint32_t(units[i]);
    if (unit > 0x10FFFF || (unit >= 0xD800 && unit <= 0xDFFF)) {
      text.append(QChar(QChar::ReplacementCharacter));
    } else if (QChar::requiresSurrogates(unit)) {
      text.append(QChar(QChar::highSurrogate(unit)));
      text.append(QChar(QChar::lowSurrogate(unit)));
    } else {
      text.append(QChar(char16_t(unit)));
    }
  }
  return text;
}

}  // namespace

QString nsStringFromWString(const std::wstring &text) { return fromUnits(text.data(), text.size()); }

QString nsStringFromWChars(const wchar_t *text) {
  if (!text) return QString();
  return fromUnits(text, std::wcslen(text));
}

}  // namespace sb
