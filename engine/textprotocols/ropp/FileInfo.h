// The recorded files a ROPP SETUPFILEINFO reply describes.
#pragma once

#include <cstdint>
#include <string>

#include "engine/textprotocols/DateTime.h"
#include "engine/textprotocols/rosp/PrivacyMask.h"

// One recorded file of a SETUPFILEINFO reply.
struct FileInfo {
  std::string name;
  CDateTimeSpan offset;  // where the file starts, from the requested start
  CDateTime start;
  CDateTime end;
  uint32_t value1 = 0;
  uint32_t value2 = 0;
  PrivacyMask privacyMasks;
};

// A file-information block: the zero-terminated name, start and end times,
// two values and the offset in milliseconds. False for a block shorter than
// its name plus 45 bytes or without the name's terminator.
bool DecodeFileInfo(const uint8_t* data, uint32_t length, FileInfo* out);
