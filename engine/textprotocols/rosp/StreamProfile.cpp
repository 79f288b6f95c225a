/*
 * Fills stream profile records by looking up numbered header keys in one text. The list
 * constructor reads the profile count for a device index first, then builds one element per
 * profile index, and each element formats its own keys and searches the same text. The base
 * constructor fills the common fields and the derived constructor then adds its own.
 */
#include "engine/textprotocols/rosp/StreamProfile.h"

#include "engine/textprotocols/transport/RpText.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"

namespace {

// The first number is the device index and the second, where there is one, the profile index:
// device 0, profile 2 is looked up as Profile-Name_0_2:.
const char kProfileDeviceIdKey[] = "Device-ID_%d:";
const char kProfileNameKey[] = "Profile-Name_%d_%d:";
const char kVideoFormatKey[] = "Video-Format_%d_%d:";
const char kFrameRateKey[] = "Frame-Rate_%d_%d:";
const char kResolutionKey[] = "Resolution_%d_%d:";
const char kQualityKey[] = "Quality_%d_%d:";
const char kBitRateKey[] = "Bit-Rate_%d_%d:";
const char kAliasKey[] = "Profile-Name-Alias_%d_%d:";
const char kRawSourceKey[] = "Raw-Source_%d_%d:";
const char kHeightKey[] = "Height_%d_%d:";
const char kWidthKey[] = "Width_%d_%d:";
const char kSourceStreamKey[] = "Source-Stream_%d_%d:";
const char kProfileCountKey[] = "Profile-Count_%d:";

void ReadToken(const std::string& text, const char* format, int d, int p, std::string* out) {
  std::string key;
  GetHeaderToken(text.c_str(), FormatString(&key, format, d, p).c_str(), out);
}

}  // namespace

StreamProfileHeader::StreamProfileHeader(const std::string& text, int deviceIndex, int profileIndex) {
  // While a base constructor runs, the derived override cannot be reached, so each constructor
  // names its own Parse and fills its own share.
  StreamProfileHeader::Parse(text, deviceIndex, profileIndex);
}

void StreamProfileHeader::Parse(const std::string& text, int d, int p) {
  std::string key;
  GetHeaderUInt(text.c_str(), FormatString(&key, kProfileDeviceIdKey, d).c_str(), &deviceID);
  ReadToken(text, kProfileNameKey, d, p, &profileName);
  ReadToken(text, kVideoFormatKey, d, p, &videoFormat);
  ReadToken(text, kFrameRateKey, d, p, &frameRate);
  ReadToken(text, kResolutionKey, d, p, &resolution);
  ReadToken(text, kQualityKey, d, p, &quality);
  int rate = 0;
  // Goes through a local, so bitRate changes only when the lookup reports success.
  if (GetHeaderInt(text.c_str(), FormatString(&key, kBitRateKey, d, p).c_str(), &rate)) bitRate = rate;
}

StreamProfileHeader1::StreamProfileHeader1(const std::string& text, int deviceIndex, int profileIndex)
    : StreamProfileHeader(text, deviceIndex, profileIndex) {
  StreamProfileHeader1::Parse(text, deviceIndex, profileIndex);
}

// Reads only the fields this class adds and leaves the base fields as they are.
void StreamProfileHeader1::Parse(const std::string& text, int d, int p) {
  ReadToken(text, kAliasKey, d, p, &alias);
  ReadToken(text, kRawSourceKey, d, p, &rawSource);
  ReadToken(text, kHeightKey, d, p, &height);
  ReadToken(text, kWidthKey, d, p, &width);
  ReadToken(text, kSourceStreamKey, d, p, &sourceStream);
}

StreamProfileList::StreamProfileList(const std::string& text, int deviceIndex) {
  std::string key;
  int count = 0;
  if (!GetHeaderInt(text.c_str(), FormatString(&key, kProfileCountKey, deviceIndex).c_str(), &count) || count <= 0)
    return;
  // Checked before reserve, so a count taken from the text cannot drive the allocation past the
  // limit. A count equal to the limit is accepted.
  if (static_cast<uint32_t>(count) > TextProtocols::settings().maxTextCount) {
    overLimit = true;
    return;
  }
  reserve(static_cast<size_t>(count));
  for (int p = 0; p < count; ++p) emplace_back(text, deviceIndex, p);
}
