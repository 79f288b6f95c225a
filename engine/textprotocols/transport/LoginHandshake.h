// The handshake both text protocols run before USERLOGIN: ask for a 32-bit
// key with the version 2.0 request, and with the version 1.0 request on a new
// connection when the server refuses 2.0.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

enum HandshakeResult : int {
  kHandshakeOk = 0,
  kHandshakeRefused = 1,
  kHandshakeNoStatus = 2,
  kHandshakeNoConnection = 7,
  kHandshakeBadPassword = 8,
};

struct HandshakeExchange {
  std::string host;
  uint16_t port = 0;
  std::string password;
  // Builds the request text of version 2.0 (true) or 1.0 (false) for the
  // password length given; takes its CSeq from the caller's counter.
  std::function<std::string(bool version2, int passwordLength)> buildRequest;
  const char* token10 = nullptr;  // status keys, tried in this order
  const char* token20 = nullptr;
};

int RunLoginHandshake(const HandshakeExchange& exchange, uint32_t* key);

// Keys of the USERLOGIN reply that both protocols spell alike.
namespace LoginReply {
inline constexpr char kUserValidKey[] = "User-Valid:";
inline constexpr char kSessionNoKey[] = "User-Session-No:";
inline constexpr char kUserPrivilegeKey[] = "User-Privilege:";
inline constexpr char kServerTypeKey[] = "Server-Type:";
inline constexpr char kOemNameKey[] = "OEM-Name:";
inline constexpr char kAllowSmartGuardKey[] = "AllowSmartGuard:";
inline constexpr char kAllowCountingKey[] = "AllowCounting:";
inline constexpr char kAllowPosKey[] = "AllowPOS:";
inline constexpr char kServerTypeCompact[] = "Tavrin";
}  // namespace LoginReply

// Status of a reply: the number after the first of the tokens found.
bool ReadReplyStatus(const std::string& reply, const char* firstToken, const char* secondToken, int* status);
