// Feeds arbitrary bytes to the receiving half of a call stub (HTTP header
// when present, envelope, header, response element or fault), then to the
// element dispatcher as a bare document, as the setting cache reads stored
// text. Every input must end in a result code.

#include <stdsoap2.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/soap/envelope/SoapContextPolicy.h"
#include "engine/soap/envelope/SoapRpcResult.h"
#include "engine/soap/envelope/SoapSettings.h"
#include "engine/soap/management/support/SettingCacheText.h"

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
  // The receiving half of the call stub itself, so the corrections made to
  // the generated stubs (fault receipt, reading errors) are fuzzed as well.
  const int rc = mgmt::soap_recv_rp__getDeviceList(s, r);
  if (rc == SOAP_OK) {
    // Touch what was read, as the agents do.
    for (mgmt::Entity *e : r.deviceList.item)
      if (e)
        (void)e->soap_type();
  }
  (void)SoapBindings::SoapRpcResult::code(s, rc);
  (void)SoapBindings::SoapRpcResult::faultString(s);
  (void)SoapBindings::SoapRpcResult::faultDetailText(s);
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

// The setting cache's own loader: graph mode (href resolved), and the type
// check that turns any other stored type into a miss.
void readAsCacheText(const std::string &input)
{
  struct soap *s = newContext();
  (void)SoapBindings::SettingCacheText::read(s, input, SOAP_TYPE_OrvoBoreaManagementService_rp__getCurrentRoleResponse);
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
  readAsCacheText(input);
  return 0;
}
