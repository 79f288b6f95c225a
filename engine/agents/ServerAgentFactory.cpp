/*
 * Creates server agents by generation and registers the factory that does so. Each call returns a
 * new agent, and the management agents are also handed the device manager.
 */
#include "engine/agents/ServerAgentFactory.h"

#include "engine/agents/CManagementServerAgentOneX.h"
#include "engine/agents/CManagementServerAgentTwoX.h"
#include "engine/agents/CMetadataServerAgent.h"
#include "engine/agents/CRecordingServerAgentOneX.h"
#include "engine/agents/CRecordingServerAgentTwoX.h"

CDeviceAgent *CServerAgentFactory::CreateManagementServerAgent(uint32_t generation, CDeviceManager *deviceManager) {
  if (generation == 0) return new CManagementServerAgentOneX(deviceManager);
  if (generation == 1) return new CManagementServerAgentTwoX(deviceManager);
  return nullptr;
}

CDeviceAgent *CServerAgentFactory::CreateRecordingServerAgent(uint32_t generation) {
  if (generation == 0) return new CRecordingServerAgentOneX;
  // Unlike the management case, every generation other than 0 gets the second-generation agent, so
  // the result is not null for an unknown number.
  return new CRecordingServerAgentTwoX;
}

CDeviceAgent *CServerAgentFactory::CreateMetadataServerAgent() { return new CMetadataServerAgent; }

void InstallServerAgentFactory() {
  // Never destroyed, so it serves device managers until the process ends.
  static CServerAgentFactory &factory = *new CServerAgentFactory;
  // The static is initialized once, so repeated calls register the same object.
  SetServerAgentFactory(&factory);
}
