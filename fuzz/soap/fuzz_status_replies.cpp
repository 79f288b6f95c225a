// Feeds arbitrary bytes to the server-status binding: the receiving half of
// its one call stub, or any element of its schema through its dispatcher.
// The first byte picks which; every input must end in a result code.

#include <stdsoap2.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "ServerStatusServiceH.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "engine/soap/envelope/SoapRpcResult.h"
#include "fuzz/soap/SoapFuzzReply.h"

namespace sts = ServerStatusService;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  LimitSoapFuzzInput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  SoapContextWrapper context;
  (void)context.ReadAnswer(std::string(reinterpret_cast<const char *>(data) + 1, size - 1), [&](struct soap *s) {
    if (data[0] & 1) {
      sts::rp__getPresentServerBasicStatusResponse r;
      if (sts::soap_recv_rp__getPresentServerBasicStatus(s, &r) == SOAP_OK) (void)r.volumeCapacityList.item.size();
    } else if (soap_begin_recv(s) == SOAP_OK) {
      int type = 0;
      (void)sts::soap_getelement(s, nullptr, &type);
      (void)soap_end_recv(s);
    }
    return SoapBindings::SoapRpcResult::code(s, s->error);
  });
  return 0;
}
