// Server event types of the ROSP pushes and the event ids of ST_Rp_Event.
#pragma once

#include <cstdint>

// True with the id written when the type has one; types with two ids take the
// first when `on`, the second otherwise.
bool MapServerEventCode(int type, uint32_t* eventId, bool on);

enum RpEventId : int32_t {
  kRpEventKicked = 3112,
  kRpEventDeviceInputAction = 3192,
  kRpEventDeviceInputActionOff = 3193,
  kRpEventAction1 = 3194,
  kRpEventAction1Off = 3195,
  kRpEventRecordingMode = 3196,
  kRpEventTalkBySomeone = 3197,
  kRpEventAction9 = 3198,
  kRpEventAction9Off = 3199,
  kRpEventManualRecordingOn = 3223,
  kRpEventManualRecordingOff = 3224,
  kRpEventIODeviceChanged = 6002,
};
