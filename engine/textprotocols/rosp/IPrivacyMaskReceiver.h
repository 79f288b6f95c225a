// What a ROSP client knows of the live view group handed to it: the group
// takes the privacy masks the recorder pushes, and goes with the client.
// Declared beside the client so that the client needs nothing of the live view.
#pragma once

#include "engine/textprotocols/rosp/PrivacyMask.h"

class IPrivacyMaskReceiver {
 public:
  virtual ~IPrivacyMaskReceiver() = default;
  // Called on the push session's thread.
  virtual void UpdatePrivacyMasks(const PrivacyMaskMap& map) = 0;
};
