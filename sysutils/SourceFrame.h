// The record in which every reader hands over one received part (a media
// frame, a data block, an XML transaction item). A value type: copying it
// copies the texts and takes one more reference on each buffer, destroying it
// releases them (the last reference gives the buffer back to its allocator).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "sysutils/RefcntPointer.h"

namespace SysUtils {

// One line-information record of an XML transaction item (16 bytes).
struct LineInfo {
  int64_t time;
  int32_t startPos;
  int32_t endPos;
};
static_assert(sizeof(LineInfo) == 16, "line-info records are 16 bytes on the wire of the items");

struct SourceFrame {
  enum Kind : uint8_t { kOther = 0, kAudio = 1 };

  uint8_t kind = kOther;
  // Time header value as received (XML items: start time).
  int64_t time = 0;
  // XML items: end time minus start time.
  int64_t duration = 0;
  RefcntPointer data;
  int32_t size = 0;
  bool keyFrame = false;
  bool flip = false;
  int32_t immervisionSetting = -1;
  int32_t immervisionSdkId = -1;
  // Equal to size for audio, video and image parts of the session stream.
  int32_t mediaSize = 0;
  std::string mimeType;
  std::string secondText;  // empty in every record the readers make
  uint64_t sourceServerId = 0;
  uint64_t sourceDeviceId = 0;
  int32_t lineInfoCount = 0;
  RefcntPointer lineInfo;  // lineInfoCount LineInfo records
  std::string configType;
  uint64_t configServerId = 0;
  bool last = false;
  // Written by the playback session when it queues the part; 0 from readers.
  uint64_t receiveStamp = 0;

  const uint8_t* bytes() const { return static_cast<const uint8_t*>(data.buffer()); }
  // Record i of the line information. Pooled buffers are only 4-byte
  // aligned, so records are copied out, never addressed in place.
  LineInfo lineInfoAt(int32_t i) const {
    LineInfo out{0, 0, 0};
    if (i >= 0 && i < lineInfoCount && lineInfo.buffer())
      std::memcpy(&out, static_cast<const char*>(lineInfo.buffer()) + sizeof(LineInfo) * i, sizeof out);
    return out;
  }
};

}  // namespace SysUtils
