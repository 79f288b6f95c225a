/*
 * Both public functions run the same strict parser over the text, so a text is normalized exactly
 * when it is valid, and spaces, signs or trailing characters make it neither.
 */
#include "Classes/Utility/IPv4Address.h"

#include <array>
#include <cstdio>

namespace sb {

namespace {

// The four numbers of a dotted quad; false when `text` is none.
bool parse(const char *text, std::array<int, 4> *parts) {
  if (!text) return false;
  const char *p = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && *p++ != '.') return false;
    int value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      // Stopping at a fourth digit keeps value at 999 or less, so it cannot overflow before the
      // check against 255.
      if (++digits > 3) return false;
      value = value * 10 + (*p++ - '0');
    }
    if (digits == 0 || value > 255) return false;
    (*parts)[size_t(i)] = value;
  }
  return *p == '\0';
}

}  // namespace

bool isValidIPv4Address(const char *text) {
  std::array<int, 4> parts;
  return parse(text, &parts);
}

const char *normalizeIPv4Address(const char *text) {
  thread_local char buffer[16];
  std::array<int, 4> parts;
  if (!parse(text, &parts)) {
    buffer[0] = '\0';
  } else {
    std::snprintf(buffer, sizeof buffer, "%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
  }
  return buffer;
}

}  // namespace sb
