// A metadata node of a device unit. The unit holds it by device id, lists it
// as IMetadataAgent and moves it with the unit's address; its display
// settings and live metadata client belong to the metadata agents.
#pragma once

#include "engine/devices/agents/CDeviceAgent.h"
#include "engine/devices/agents/DeviceAgentInterfaces.h"

class CMetadataAgent : public IMetadataAgent, public CDeviceAgent {
 public:
  CMetadataAgent() = default;
  ~CMetadataAgent() override = default;
};
