/*
 * Copies the descriptive fields of a received part into the filter graph's stream information,
 * hands the part with that information to a filter manager, and reads a server id out of a
 * configuration text. The functions keep no state between calls, and the push builds on the
 * conversion.
 */
#include "engine/streaming/common/SourceFrameMedia.h"

#include <limits>

namespace Streaming {
namespace {

constexpr char kServerWord[] = "server";
constexpr char kIdKey[] = "id=";

}  // namespace

rodex::StreamInfo StreamInfoOf(const SysUtils::SourceFrame& frame) {
  rodex::StreamInfo info;
  info.flip = frame.flip;
  info.immervisionSetting = frame.immervisionSetting;
  info.immervisionSdkId = frame.immervisionSdkId;
  info.receivedSize = frame.mediaSize;
  info.mimeType = frame.mimeType;
  info.localText = frame.secondText;
  info.metadataServerId = frame.sourceServerId;
  info.metadataDeviceId = frame.sourceDeviceId;
  info.lineInfoCount = frame.lineInfoCount;
  info.lineInfo = frame.lineInfo;
  info.configType = frame.configType;
  info.serverId = frame.configServerId;
  info.last = frame.last;
  info.requestStamp = static_cast<int64_t>(frame.receiveStamp);
  return info;
}

int PushSourceFrame(rodex::FilterManager* manager, const SysUtils::SourceFrame& frame) {
  if (!manager) return rodex::FILTER_REFUSED;
  const rodex::StreamInfo info = StreamInfoOf(frame);
  return manager->push(frame.data, frame.size, frame.time, frame.duration, frame.keyFrame, &info);
}

uint64_t ParseConfigServerId(const std::string& configType) {
  if (configType.find(kServerWord) == std::string::npos) return 0;
  const size_t at = configType.find(kIdKey);
  if (at == std::string::npos) return 0;
  uint64_t value = 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // The minus one leaves out the terminator that sizeof counts. The first non-digit ends the
  // number, so "server id=42;x" gives 42.
  for (size_t i = at + sizeof(kIdKey) - 1; i < configType.size(); ++i) {
    const char c = configType[i];
    if (c < '0' || c > '9') break;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. After
    // 1844674407370955161 a digit 5 still fits and gives the maximum, while a 6 returns 0.
    if (value > (kMax - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace Streaming
