#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace SoapBindings {

// Settings of the SOAP bindings. Tests change them before they create
// contexts; contexts copy what they need when they are prepared. The URI of
// the `rp` prefix is shared with the live requests: SysUtils::settings().rpNamespace.
struct Settings {
  // Path of the management and recording services under a server's base URL.
  std::string rpcPath = "/api/RPC";
  // Limits that every context reads with, so that a hostile answer fails
  // with a SOAP error code instead of exhausting the stack or memory.
  unsigned int maxNestingLevel = 256;                  // XML nesting depth
  long maxStringLength = 16L * 1024 * 1024;            // one string or literal-XML value
  std::size_t maxOccurs = 100000;                      // items of one list
  std::uint64_t maxMessageSize = 64ULL * 1024 * 1024;  // one received message
  // How far past the present a failover-log query reaches (seconds).
  std::int64_t failoverLogLookAheadSeconds = 24 * 60 * 60;
  // Trust anchors for https servers: a PEM file and/or a hashed folder of
  // certificates. Both empty means the system's store.
  std::string tlsCaFile;
  std::string tlsCaPath;
  // The client's code in an OEM-string query (Base64 of the maker's word).
  std::string oemStringCode = "T1JWTw==";
};

// The process-wide instance.
Settings &settings();

}  // namespace SoapBindings
