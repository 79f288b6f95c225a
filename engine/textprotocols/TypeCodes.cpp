/*
 * Sorts sub-frame type codes into video and audio by one fixed list, and looks up the codec id of
 * an audio code.
 */
#include "engine/textprotocols/TypeCodes.h"

#include "engine/media/CodecTable.h"

namespace {

const uint16_t kVideoTypes[] = {0,     1,     2,     4,     0x10,   0x20,   0x40,   0x80,
                                0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4001, 0x4002};
const uint16_t kKeyFrameBit = 0x4000;
const uint16_t kKeyFrameType = 1;

}  // namespace

bool IsAudioType(uint16_t type) {
  for (uint16_t video : kVideoTypes)
    if (video == type) return false;
  return true;
}

bool IsVideoKeyType(uint16_t type) {
  // Dropping 0x4000 makes 0x4001 a key type just like 1, while 0x4002 becomes 2 and is not one.
  return !IsAudioType(type) && static_cast<uint16_t>(type & ~kKeyFrameBit) == kKeyFrameType;
}

int AudioCodecIdForType(uint16_t type) {
  const rodex::CodecDescriptor* row = rodex::findCodecByFrameType(type);
  return row ? static_cast<int>(row->id) : 0;
}
