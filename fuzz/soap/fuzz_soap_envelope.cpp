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
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "engine/soap/envelope/SoapRpcResult.h"
#include "fuzz/soap/SoapFuzzReply.h"
#include "engine/soap/management/support/SettingCacheText.h"

namespace mgmt = OrvoBoreaManagementService;

namespace {

void readAsAnswer(const std::string &input) {
  SoapContextWrapper context;
  mgmt::rp__getDeviceListResponse r;
  // The receiving half of the call stub itself, so the corrections made to
  // the generated stubs (fault receipt, reading errors) are fuzzed as well.
  const int rc = context.ReadAnswer(input, mgmt::soap_recv_rp__getDeviceList, r);
  if (rc == SOAP_OK) {
    // Touch what was read, as the agents do.
    for (mgmt::Entity *e : r.deviceList.item)
      if (e) (void)e->soap_type();
  }
  (void)SoapBindings::SoapRpcResult::code(context.GetSoap(), rc);
  (void)SoapBindings::SoapRpcResult::faultString(context.GetSoap());
  (void)SoapBindings::SoapRpcResult::faultDetailText(context.GetSoap());
}

void readAsStoredElement(const std::string &input) {
  SoapContextWrapper context;
  (void)context.ReadAnswer(input, [](struct soap *s) {
    int type = 0;
    if (!soap_begin_recv(s)) {
      if (mgmt::soap_getelement(s, nullptr, &type)) (void)soap_end_recv(s);
    }
    return s->error;
  });
}

// The setting cache's own loader: graph mode (href resolved), and the type
// check that turns any other stored type into a miss.
void readAsCacheText(const std::string &input) {
  SoapContextWrapper context;
  (void)SoapBindings::SettingCacheText::read(context.GetSoap(), input,
                                             SOAP_TYPE_OrvoBoreaManagementService_rp__getCurrentRoleResponse);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  LimitSoapFuzzInput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  readAsAnswer(input);
  readAsStoredElement(input);
  readAsCacheText(input);
  return 0;
}
