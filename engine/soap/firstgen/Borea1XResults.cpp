#include "engine/soap/firstgen/Borea1XResults.h"

namespace Borea1X {

BoreaText textOrNull(const std::string &s) {
  if (s.empty()) return std::nullopt;
  // The text ends at the reply string's first zero byte.
  return std::string(s.c_str());
}

void wipe(std::string &s) {
  volatile char *p = s.empty() ? nullptr : &s[0];
  for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

void wipe(BoreaText &s) {
  if (s) wipe(*s);
  s.reset();
}

Borea1XDataBaseClass::~Borea1XDataBaseClass() = default;

BOREA_DeviceGroup::~BOREA_DeviceGroup() { wipe(password); }

}  // namespace Borea1X
