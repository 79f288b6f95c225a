// Texts between the flat interface's wide strings (UTF-32, one wchar_t per
// character) and QString.
#pragma once

#include <QString>
#include <string>

namespace sb {

// The text's characters as UTF-32 units; a null text gives an empty string.
std::wstring wstringFromNSString(const QString &text);
// The text of UTF-32 units; a unit that is no character becomes U+FFFD.
QString nsStringFromWString(const std::wstring &text);
// The text of the units before the terminator; a null pointer gives an
// empty text.
QString nsStringFromWChars(const wchar_t *text);

}  // namespace sb
