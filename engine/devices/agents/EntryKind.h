// The kind of a server or device entry of the lists that the management
// agents hand to the device manager.
#pragma once

#include <cstdint>

enum EEntryKind : int32_t {
  kEntryOther = 0,
  kEntryRecordingServer = 1,
  kEntryMetadataServer = 2,
  kEntryManagementServer = 3,
  kEntryVideoDevice = 4,
  kEntryIODevice = 5,
  kEntryCamera = 6,
  kEntryDigitalInput = 7,
  kEntryOutputRelay = 8,
  kEntryPTZMotor = 9,
  kEntrySpeaker = 10,
  kEntryMicrophone = 11,
  kEntryMetadataSourceDevice = 12,
};
