/*
 * Applies the RC4 stream cipher in place, and uses it to turn a password, optionally followed by a
 * number, into a block ready to send.
 */
#include "engine/textprotocols/transport/Rc4.h"

#include <cstring>
#include <utility>

#include "engine/textprotocols/transport/RpText.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"

void Rc4Crypt(uint8_t* data, size_t length, const uint8_t* key, size_t keyLength) {
  std::string defaultKey;
  if (keyLength == 0) {
    // Held in a local string because `key` points into it for the rest of the function.
    defaultKey = TextProtocols::settings().loginCipherKey;
    key = reinterpret_cast<const uint8_t*>(defaultKey.data());
    keyLength = defaultKey.size();
  }
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  if (keyLength > 0) {
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
      // The cast to 8 bits is the modulo 256 that keeps j inside the table.
      j = static_cast<uint8_t>(j + s[i] + key[i % keyLength]);
      std::swap(s[i], s[j]);
    }
  }
  uint8_t i = 0, j = 0;
  for (size_t n = 0; n < length; ++n) {
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + s[i]);
    std::swap(s[i], s[j]);
    data[n] ^= s[static_cast<uint8_t>(s[i] + s[j])];
  }
}

bool BuildPasswordBlock(const std::string& password, uint32_t key, PasswordBlock* block) {
  std::string text = password;
  // Password "abc" with key 42 becomes "abc42".
  if (key != 0) FormatString(&text, "%s%u", password.c_str(), key);
  memset(block->bytes, 0, sizeof block->bytes);
  // 256 bytes still fit; 257 give false, with the block zeroed and its length 0.
  if (text.size() > kPasswordTextMax) {
    block->length = 0;
    return false;
  }
  memcpy(block->bytes, text.data(), text.size());
  block->length = static_cast<int>(text.size());
  Rc4Crypt(block->bytes, static_cast<size_t>(block->length), nullptr, 0);
  return true;
}
