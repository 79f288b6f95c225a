// Feeds arbitrary bytes through the recording service's readers of the two
// answers the second-generation recording agent converts (basic status and
// device status) and on through the agent's own conversions, as the agent
// does with a server's answer. The first byte picks the answer.

#include <stdsoap2.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "OrvoBoreaRecordingServiceH.h"
#include "engine/agents/RecordingReplies.h"
#include "fuzz/soap/SoapFuzzReply.h"

namespace rec = OrvoBoreaRecordingService;

namespace {

// Walks what the conversion made, so a bad record is touched.
std::size_t Weigh(const std::vector<SDeviceStatusInfo> &list) {
  std::size_t n = 0;
  for (const SDeviceStatusInfo &d : list) {
    for (const auto &s : d.statusList) n += s.first.size() + s.second.size();
    n += Weigh(d.childDeviceList);
  }
  return n;
}

void ReadReply(struct soap *s, unsigned char which) {
  if (which % 2 == 0) {
    rec::rp__getPresentServerBasicStatusResponse r;
    if (rec::soap_recv_rp__getPresentServerBasicStatus(s, &r) == SOAP_OK) {
      const stArchiveBasicStatus status = RecordingReplies::BasicStatusFromReply(r);
      (void)status.volumeCapacityList.size();
    }
  } else {
    rec::rp__getDeviceStatusResponse r;
    if (rec::soap_recv_rp__getDeviceStatus(s, &r) == SOAP_OK) (void)Weigh(RecordingReplies::DeviceStatusFromReply(r));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  LimitSoapFuzzInput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  ReadFuzzedReply(data, size, ReadReply);
  return 0;
}
