#pragma once

struct soap;

namespace SoapBindings {

// How every SOAP context of the engine reads and writes: UTF-8 strings in and
// out, namespace prefixes ignored on input (so `xsi:type="rp:Camera"` and a
// fault code under any envelope prefix are recognised), the namespace table
// of the configured `rp` URI, no SIGPIPE on a closed peer, and the size and
// depth limits of the settings. Strict validation stays off.
class SoapContextPolicy {
 public:
  // Applies the policy to an initialised context before its first use.
  static void apply(struct soap *soap);

  // Prepares a context for the address it is about to call. An https address
  // gets TLS with the server's certificate checked against the trust anchors
  // of the settings and its name against the address's host; a plain http
  // address needs nothing. Returns SOAP_OK or the runtime's error code.
  static int prepareEndpoint(struct soap *soap, const char *endpoint);
};

}  // namespace SoapBindings
