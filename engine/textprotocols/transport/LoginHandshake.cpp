/*
 * Obtains a login key by sending a request text and then the enciphered password block, and
 * reading a status from the reply header. A status other than OK leads to one more attempt with
 * the other request version on a new connection. Both attempts sit in one try block, so a
 * transport failure in either gives kHandshakeNoConnection.
 */
#include "engine/textprotocols/transport/LoginHandshake.h"

#include "engine/textprotocols/transport/Rc4.h"
#include "engine/textprotocols/transport/RpResult.h"
#include "engine/textprotocols/transport/RpSocketHelper.h"
#include "engine/textprotocols/transport/RpText.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"

namespace {

const char kHandshakeKeyKey[] = "Login-HandShaking-Key:";

}  // namespace

// The second token is tried only when the first is null or not found; false means neither gave a
// number.
bool ReadReplyStatus(const std::string& reply, const char* firstToken, const char* secondToken, int* status) {
  if (firstToken && GetHeaderInt(reply.c_str(), firstToken, status)) return true;
  return secondToken && GetHeaderInt(reply.c_str(), secondToken, status);
}

int RunLoginHandshake(const HandshakeExchange& exchange, uint32_t* key) {
  const TextProtocols::Settings& config = TextProtocols::settings();
  try {
    CNetHelper first;
    first.Connect(exchange.host, exchange.port, config.connectTimeoutMs);
    if (!first.HasSocket()) return kHandshakeNoConnection;
    PasswordBlock block;
    // Key 0 enciphers the bare password, since no handshake key is known yet. The second attempt
    // sends this same block.
    if (!BuildPasswordBlock(exchange.password, 0, &block)) return kHandshakeBadPassword;
    first.SendRequest(exchange.buildRequest(true, block.length));
    first.SendAll(block.bytes, block.length);
    std::string reply;
    first.ReadHeader(&reply, RpWire::kHeaderEnd, config.handshakeReplyTimeoutMs);
    int status = 0;
    // A reply without a status ends the handshake here; only a status that is not OK reaches the
    // second attempt.
    if (!ReadReplyStatus(reply, exchange.token10, exchange.token20, &status)) return kHandshakeNoStatus;
    if (status == kRpStatusOk) {
      GetHeaderUInt(reply.c_str(), kHandshakeKeyKey, key);
      return kHandshakeOk;
    }

    CNetHelper second;
    second.Connect(exchange.host, exchange.port, config.connectTimeoutMs);
    if (!second.HasSocket()) return kHandshakeNoConnection;
    second.SendRequest(exchange.buildRequest(false, block.length));
    second.SendAll(block.bytes, block.length);
    reply.clear();
    second.ReadHeader(&reply, RpWire::kHeaderEnd, config.handshakeReplyTimeoutMs);
    if (!ReadReplyStatus(reply, exchange.token10, exchange.token20, &status)) return kHandshakeNoStatus;
    if (status != kRpStatusOk) return kHandshakeRefused;
    GetHeaderUInt(reply.c_str(), kHandshakeKeyKey, key);
    return kHandshakeOk;
  } catch (const RpTransportError&) {
    return kHandshakeNoConnection;
  }
}
