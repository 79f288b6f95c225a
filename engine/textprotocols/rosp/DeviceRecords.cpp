/*
 * Fills one camera record from the text of a login reply. The reply numbers its lines per camera,
 * so each key is built from a pattern and the camera's index, then looked up in the whole text.
 * Every lookup starts from a zeroed or emptied variable, so no value carries over from the field
 * before or from an earlier fill.
 */
#include "engine/textprotocols/rosp/DeviceRecords.h"

#include "engine/textprotocols/transport/RpText.h"

namespace {

const char kChannelNumbersKey[] = "Channel-Numbers_%d:";
const char kCameraIdKey[] = "Camera-ID_%d:";
const char kCameraTypeKey[] = "Camera-Type_%d:";
const char kCameraNamesKey[] = "Camera-Names_%d:";
const char kCameraModelsKey[] = "Camera-Models_%d:";
const char kCameraTalkKey[] = "Camera-Talk_%d:";
const char kCameraPtzKey[] = "Camera-PTZs_%d:";
const char kCameraPositionKey[] = "Camera-ImmerVisionCameraPosition_%d:";
const char kLensDescriptionKey[] = "Camera-ImmerLensDescription_%d:";

}  // namespace

void CCamInfo::ReadFromLoginReply(const std::string& reply, int index) {
  const char* text = reply.c_str();
  std::string key;
  std::string value;

  int channel = 0;
  GetHeaderInt(text, FormatString(&key, kChannelNumbersKey, index).c_str(), &channel);
  // Only the low 16 bits are kept, so 65537 would become channel 1.
  channelNumber = static_cast<uint16_t>(channel & 0xFFFF);

  uint32_t cameraId = 0;
  GetHeaderUInt(text, FormatString(&key, kCameraIdKey, index).c_str(), &cameraId);
  // The cast must come before the shift, because shifting a 32-bit value by 32 is undefined.
  // Camera id 5 becomes 21474836480, with a low half of zero.
  ID = static_cast<uint64_t>(cameraId) << 32;

  int type = 0;
  GetHeaderInt(text, FormatString(&key, kCameraTypeKey, index).c_str(), &type);
  cameraType = type;

  value.clear();
  GetHeaderLine(text, FormatString(&key, kCameraNamesKey, index).c_str(), &value);
  name = Utf8ToWide(value);
  value.clear();
  GetHeaderLine(text, FormatString(&key, kCameraModelsKey, index).c_str(), &value);
  description = Utf8ToWide(value);

  uint32_t flag = 0;
  GetHeaderUInt(text, FormatString(&key, kCameraTalkKey, index).c_str(), &flag);
  // Any nonzero number counts as yes and is stored as 1.
  talk = flag != 0 ? 1 : 0;
  flag = 0;
  GetHeaderUInt(text, FormatString(&key, kCameraPtzKey, index).c_str(), &flag);
  ptz = flag != 0 ? 1 : 0;

  cameraPosition.clear();
  GetHeaderLine(text, FormatString(&key, kCameraPositionKey, index).c_str(), &cameraPosition);
  lensDescription.clear();
  GetHeaderLine(text, FormatString(&key, kLensDescriptionKey, index).c_str(), &lensDescription);
}
