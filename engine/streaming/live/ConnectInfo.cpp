#include "engine/streaming/live/ConnectInfo.h"

#include <cstring>

namespace Streaming {

void CopyConnectText(char (&field)[kConnectTextBytes], const char* text) {
  size_t n = text ? strnlen(text, kConnectTextBytes) : 0;
  if (n > kConnectTextBytes - 1) {
    n = kConnectTextBytes - 1;
    // Back off continuation bytes so a cut never leaves half a character.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  if (n) memcpy(field, text, n);
  memset(field + n, 0, kConnectTextBytes - n);
}

}  // namespace Streaming
