// The factory through which the device manager makes the agents of a
// site's servers: the device manager sits below the agents and knows them
// only by their interfaces, so the layer that links the agents installs
// this factory before it opens a site.
#pragma once

#include "engine/devices/servers/IServerAgentFactory.h"

class CServerAgentFactory : public IServerAgentFactory {
 public:
  // Generation 0 makes the first-generation agents, 1 the second's; a
  // management agent of any other generation is not made (null).
  CDeviceAgent *CreateManagementServerAgent(uint32_t generation, CDeviceManager *deviceManager) override;
  CDeviceAgent *CreateRecordingServerAgent(uint32_t generation) override;
  CDeviceAgent *CreateMetadataServerAgent() override;
};

// Installs one process-wide factory for every device manager; calling it
// again changes nothing.
void InstallServerAgentFactory();
