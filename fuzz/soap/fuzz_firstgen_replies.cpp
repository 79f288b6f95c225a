// Feeds arbitrary bytes to the receiving halves of the first-generation call
// stubs that read trees, lists and attachments, then converts what was read
// into the client's result classes and back, as the protocol object does.
// The first byte picks the reply; every input must end in a result code.

#include <stdsoap2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "CorporateServerSoapH.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "engine/soap/envelope/SoapRpcResult.h"
#include "fuzz/soap/SoapFuzzReply.h"
#include "engine/soap/firstgen/Borea1XConversion.h"

namespace CS = CorporateServerSoap;
using Borea1X::Borea1XConversion;

namespace {

// Converts a schema tree to results and the results back into the same
// context, as the getters and setters do.
void roundTrip(struct soap *s, const CS::Entity *e) {
  std::unique_ptr<Borea1X::BOREA_Entity> result;
  Borea1XConversion::convertEntity(result, e);
  CS::Entity *back = nullptr;
  Borea1XConversion::convertEntityToSoap(s, back, result.get());
}

void readReply(struct soap *s, unsigned char which) {
  switch (which % 8) {
    case 0: {
      CS::rp__getDeviceTreeListResponse r;
      if (CS::soap_recv_rp__getBoreaDeviceTreeList(s, r) == SOAP_OK)
        for (const CS::Group *g : r.deviceTreeList.item) roundTrip(s, g);
      break;
    }
    case 1: {
      CS::rp__getEMapTreeListResponse r;
      if (CS::soap_recv_rp__getEMapTreeList(s, r) == SOAP_OK && r.eMapTreeList)
        for (const CS::EMapIndicator *m : r.eMapTreeList->item) roundTrip(s, m);
      break;
    }
    case 2: {
      CS::rp__getPanoramaListResponse r;
      if (CS::soap_recv_rp__getPanoramaList(s, r) == SOAP_OK) roundTrip(s, r.panoramaUnit);
      break;
    }
    case 3: {
      CS::rp__getViewTreeResponse r;
      if (CS::soap_recv_rp__getViewTree(s, r) == SOAP_OK && r.viewFolder) {
        Borea1X::BOREA_ViewFolder folder;
        Borea1XConversion::convertViewFolder(folder, *r.viewFolder);
        CS::ViewFolder *back = CS::soap_new_ViewFolder(s);
        if (back) Borea1XConversion::convertViewFolderToSoap(s, *back, folder);
      }
      break;
    }
    case 4: {
      CS::rp__getLogResponse r;
      (void)CS::soap_recv_rp__getLog(s, r);
      break;
    }
    case 5: {
      CS::rp__queryEventResponse r;
      (void)CS::soap_recv_rp__queryEvent(s, r);
      break;
    }
    case 6: {
      CS::rp__getEventActionPairSettingResponse r;
      if (CS::soap_recv_rp__getEventActionPairSetting(s, r) == SOAP_OK)
        for (const CS::EventActionPairSettingItem &i : r.item)
          if (i.additionalParameter) (void)i.additionalParameter->soap_type();
      break;
    }
    default: {
      CS::rp__getEMapImageResponse r;
      if (CS::soap_recv_rp__getEMapImage(s, r) == SOAP_OK) {
        std::size_t total = 0;
        for (const struct soap_multipart *a = s->mime.list; a; a = a->next)
          if (a->id && a->type && a->ptr) total += a->size;
        (void)total;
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
  if (size == 0) return 0;
  SoapContextWrapper context;
  (void)context.ReadAnswer(std::string(reinterpret_cast<const char *>(data) + 1, size - 1), [&](struct soap *s) {
    readReply(s, data[0]);
    const int code = SoapBindings::SoapRpcResult::code(s, s->error);
    soap_clr_mime(s);
    return code;
  });
  return 0;
}
