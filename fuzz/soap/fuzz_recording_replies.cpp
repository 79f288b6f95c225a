// Feeds arbitrary bytes to the receiving halves of the recording-service call
// stubs that read lists, trees, literal XML and PTZ commands (through the
// binding's element dispatcher after the response). The first byte picks the
// reply; every input must end in a result code.

#include <stdsoap2.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "OrvoBoreaRecordingServiceH.h"
#include "fuzz/soap/SoapFuzzReply.h"

namespace rec = OrvoBoreaRecordingService;

namespace {

// Walks a device tree as the agent does (every level, not only the first).
std::size_t countStatus(const rec::DeviceStatusInfoList &list) {
  std::size_t n = 0;
  for (const rec::DeviceStatusInfo &d : list.item) n += d.statusList.item.size() + countStatus(d.childDeviceList);
  return n;
}

void readReply(struct soap *s, unsigned char which) {
  switch (which % 8) {
    case 0: {
      rec::rp__getPtzPresetResponse r;
      (void)rec::soap_recv_rp__getPtzPreset(s, &r);
      break;
    }
    case 1: {
      rec::rp__getPtzPatrolResponse r;
      if (rec::soap_recv_rp__getPtzPatrol(s, r) == SOAP_OK)
        for (const rec::PatrolItem &p : r.patrolList.item) (void)p.presetList.item.size();
      break;
    }
    case 2: {
      rec::rp__getDeviceStatusResponse r;
      if (rec::soap_recv_rp__getDeviceStatus(s, &r) == SOAP_OK)
        for (const rec::UnitDeviceItem &u : r.unitDeviceList.item) (void)countStatus(u.childDeviceList);
      break;
    }
    case 3: {
      ULONG64 size = 0;
      (void)rec::soap_recv_rp__queryBackupDataSize(s, size);
      break;
    }
    case 4: {
      rec::rp__getPTZSpeedParameterResponse r;
      if (rec::soap_recv_rp__getPTZSpeedParameter(s, &r) == SOAP_OK && r.resultXMLString)
        (void)std::string(r.resultXMLString).size();
      break;
    }
    case 5: {
      rec::rp__getPresentServerBasicStatusResponse r;
      (void)rec::soap_recv_rp__getPresentServerBasicStatus(s, &r);
      break;
    }
    case 6: {
      rec::rp__getPtzPatrolParameterLimitResponse r;
      (void)rec::soap_recv_rp__getPtzPatrolParameterLimit(s, r);
      break;
    }
    default: {
      // Any element of the schema, PTZ commands by xsi:type included.
      if (soap_begin_recv(s) == SOAP_OK) {
        int type = 0;
        void *obj = rec::soap_getelement(s, nullptr, &type);
        if (obj && type == SOAP_TYPE_OrvoBoreaRecordingService_PTZCommand)
          (void)static_cast<rec::PTZCommand *>(obj)->soap_type();
        (void)soap_end_recv(s);
      }
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  LimitSoapFuzzInput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  ReadFuzzedReply(data, size, readReply);
  return 0;
}
