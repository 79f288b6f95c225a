// Feeds arbitrary bytes to the envelope reader the way a call stub reads an
// answer (HTTP header when present, envelope, header, response element or
// fault), then to the element dispatcher as a bare document, as the setting
// cache reads stored text. Every input must end in a result code.

#include <stdsoap2.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/soap/envelope/SoapContextPolicy.h"
#include "engine/soap/envelope/SoapRpcResult.h"
#include "engine/soap/envelope/SoapSettings.h"

namespace mgmt = OrvoBoreaManagementService;

namespace {

struct soap *newContext()
{
  struct soap *s = soap_new();
  SoapBindings::SoapContextPolicy::apply(s);
  return s;
}

void freeContext(struct soap *s)
{
  s->is = nullptr;
  soap_destroy(s);
  soap_end(s);
  soap_free(s);
}

void readAsAnswer(const std::string &input)
{
  struct soap *s = newContext();
  std::istringstream in(input);
  s->is = &in;
  mgmt::rp__getDeviceListResponse r;
  mgmt::soap_default_rp__getDeviceListResponse(s, &r);
  int rc = SOAP_OK;
  if (soap_begin_recv(s) || soap_envelope_begin_in(s) || soap_recv_header(s) || soap_body_begin_in(s)) {
    rc = s->error;
  } else if (!mgmt::soap_get_rp__getDeviceListResponse(s, &r, "rp:getDeviceListResponse", nullptr)) {
    rc = soap_recv_fault(s, 0);
  } else if (soap_body_end_in(s) || soap_envelope_end_in(s) || soap_end_recv(s)) {
    rc = s->error;
  } else {
    // Touch what was read, as the agents do.
    for (mgmt::Entity *e : r.deviceList.item)
      if (e)
        (void)e->soap_type();
  }
  (void)SoapBindings::SoapRpcResult::code(s, rc);
  (void)SoapBindings::SoapRpcResult::faultString(s);
  freeContext(s);
}

void readAsStoredElement(const std::string &input)
{
  struct soap *s = newContext();
  std::istringstream in(input);
  s->is = &in;
  int type = 0;
  if (!soap_begin_recv(s)) {
    if (mgmt::soap_getelement(s, nullptr, &type))
      (void)soap_end_recv(s);
  }
  freeContext(s);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  // Small limits keep every run fast; the limits themselves are under test.
  SoapBindings::settings().maxNestingLevel = 64;
  SoapBindings::settings().maxMessageSize = 1 << 20;
  SoapBindings::settings().maxStringLength = 1 << 16;
  SoapBindings::settings().maxOccurs = 1000;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  const std::string input(reinterpret_cast<const char *>(data), size);
  readAsAnswer(input);
  readAsStoredElement(input);
  return 0;
}
