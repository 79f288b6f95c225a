#include "engine/soap/envelope/SoapSpareContext.h"

#include <stdsoap2.h>

#include <cstring>

namespace {

// Two: a call's context and the scratch context its request check makes
// while the call's is alive.
constexpr int kSpares = 2;

struct SpareContexts {
  struct soap *soap[kSpares] = {};
  int count = 0;
  ~SpareContexts() {
    while (count > 0) soap_free(soap[--count]);
  }
};
thread_local SpareContexts spares;

}  // namespace

extern "C" struct soap *sentrova_soap_new_context(int mode) {
  if (spares.count == 0) return soap_new1(mode);
  struct soap *soap = spares.soap[--spares.count];
  soap_init1(soap, mode);
  return soap;
}

extern "C" void sentrova_soap_free_context(struct soap *soap) {
  if (!soap) return;
  soap_destroy(soap);
  soap_end(soap);
  if (spares.count == kSpares) {
    soap_free(soap);
    return;
  }
  soap_done(soap);
  // Nothing the context held is left but its own buffers, which may still
  // hold the last answer's bytes and the request's credentials.
  std::memset(soap->buf, 0, sizeof soap->buf);
  std::memset(soap->msgbuf, 0, sizeof soap->msgbuf);
  std::memset(soap->tmpbuf, 0, sizeof soap->tmpbuf);
  spares.soap[spares.count++] = soap;
}
