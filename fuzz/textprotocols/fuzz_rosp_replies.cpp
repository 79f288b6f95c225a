// Feeds recorder texts to the ROSP client's readers of I/O devices, stream
// profiles, preset tables and privacy masks, as requests and pushes hand them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/textprotocols/rosp/ROSPClient.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small counts keep each run short; the limit check itself is what matters.
  TextProtocols::settings().maxTextCount = 64;
  const std::string text = std::string(reinterpret_cast<const char*>(data), size).c_str();

  std::vector<CDIOInfo> devices;
  CROSPClient::ReadIODevices(text, &devices);
  CPresetInfo presets;
  CROSPClient::ParsePresetInfo(text, 1, &presets);
  PrivacyMaskMap masks;
  CROSPClient::ParsePrivacyMasks(text, &masks);

  static CROSPClient* client = [] {
    RoServerInfoW info;
    info.SetHost(L"127.0.0.1");
    return new CROSPClient(info);
  }();
  client->ParseIODevices(text);
  client->ParseProfiles(text);
  std::vector<ROSPProfileRecord> profiles;
  client->GetStreamProfiles(1ull << 32, &profiles);
  ST_Rp_DeviceList list;
  client->GetDeviceList(&list);
  return 0;
}
