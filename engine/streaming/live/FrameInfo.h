// The per-frame information record every stream client carries with a
// decoded frame (FrameGot), copied by value.
#pragma once

#include <cstdint>

#include "sysutils/RefcntPointer.h"

// Scope of the playback player's interface; the live layer needs only its
// frame record.
class IPBPlayer {
 public:
  struct frameInfo {
    int32_t immervisionSetting = -1;  // -1: the frame carries none
    int32_t immervisionSdkId = 0;
    uint8_t reserved[160] = {};
    int32_t lineInfoCount = 0;
    SysUtils::RefcntPointer lineInfo;  // text-line items of a metadata part
    int64_t reserved2[2] = {0, 0};
  };
};
