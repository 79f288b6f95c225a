// How the device manager gets the agents of a site's servers: they live a
// layer above it and speak to the servers, so the layer that holds them
// installs a factory here before any site is opened. Without one, no
// server agent is made (the device manager keeps the server out of its
// model).
#pragma once

#include <cstdint>

class CDeviceAgent;
class CDeviceManager;

class IServerAgentFactory {
 public:
  // Each returns a new agent owned by the caller (deleted through
  // CDeviceAgent's virtual destructor), of the site's protocol generation
  // (0 first, 1 second), with its worker already running.
  virtual CDeviceAgent *CreateManagementServerAgent(uint32_t generation, CDeviceManager *deviceManager) = 0;
  virtual CDeviceAgent *CreateRecordingServerAgent(uint32_t generation) = 0;
  virtual CDeviceAgent *CreateMetadataServerAgent() = 0;

 protected:
  ~IServerAgentFactory() = default;
};

// The factory every device manager uses; null until installed. The
// installed factory must outlive every device manager.
void SetServerAgentFactory(IServerAgentFactory *factory);
IServerAgentFactory *GetServerAgentFactory();
