// RC4 as the recorders' login uses it, and the enciphered password block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Enciphers (and deciphers) in place. A key length of 0 selects the login
// cipher key of the settings.
void Rc4Crypt(uint8_t* data, size_t length, const uint8_t* key, size_t keyLength);

enum { kPasswordBlockBytes = 257, kPasswordTextMax = 256 };

struct PasswordBlock {
  uint8_t bytes[kPasswordBlockBytes] = {};
  int length = 0;  // enciphered bytes to send; "Password-Length"
};

// Password text: the password, or the password followed by the handshake key
// in decimal. False when that text does not fit the block: such a password is
// refused instead of being cut.
bool BuildPasswordBlock(const std::string& password, uint32_t key, PasswordBlock* block);
