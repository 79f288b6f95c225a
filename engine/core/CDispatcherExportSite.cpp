/*
 * Answers the export controller's questions by looking up agents in the device manager and copying
 * out what they report. Agents are looked up anew on every call and none is kept, so the borrowed
 * device manager pointer is the only state. A lookup that finds nothing yields false or 0 and
 * leaves the caller's outputs untouched.
 */
#include "engine/core/CDispatcherExportSite.h"

#include "engine/devices/agents/CDeviceAgent.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/servers/IServerAgent.h"

CDispatcherExportSite::CDispatcherExportSite(CDeviceManager *deviceManager) : deviceManager(deviceManager) {}

bool CDispatcherExportSite::GetGeneralItemAccess(int category, int item, uint64_t serverId, uint64_t deviceId) {
  return deviceManager->CheckAccessRight(category, item, serverId, deviceId);
}

bool CDispatcherExportSite::HasRecordingServerAgent(uint64_t serverId) {
  // True means just that an agent was found; its connection state comes from GetRecordingServer.
  return deviceManager->FindRecordingServerAgentById(serverId) != nullptr;
}

bool CDispatcherExportSite::FillConnectInfo(uint64_t serverId, uint64_t deviceId, SConnectInfo *info,
                                            QString *deviceName) {
  // The cast gives null both when no agent is found and when the one found is not a CDeviceAgent,
  // so one test covers both.
  auto *agent = dynamic_cast<CDeviceAgent *>(deviceManager->FindDeviceAgent(serverId, deviceId));
  if (!agent || !info) return false;
  agent->FillConnectInfo(info);
  if (deviceName) *deviceName = agent->GetName();
  return true;
}

bool CDispatcherExportSite::GetRecordingServer(uint64_t serverId, QString *host, int *port, QString *user,
                                               QString *password, int *connectStatus) {
  IRecordingServerAgent *agent = deviceManager->FindRecordingServerAgentById(serverId);
  if (!agent) return false;
  // Each output is optional, so a caller passes null for what it does not need.
  if (host) *host = agent->GetHost();
  if (port) *port = agent->GetPort();
  if (user) *user = QString::fromUtf8(agent->GetUser());
  if (password) *password = QString::fromUtf8(agent->GetPassword());
  if (connectStatus) *connectStatus = static_cast<int>(agent->GetConnectStatus());
  return true;
}

uint64_t CDispatcherExportSite::QueryBackupDataSize(uint64_t serverId, uint64_t deviceId, time64_t start, time64_t end,
                                                    int *resultCode) {
  // Only the camera's server is named here: its agent answers for the span.
  IRecordingServerAgent *agent = deviceManager->FindRecordingServerAgentById(serverId);
  // Here `resultCode` keeps the value the caller gave it, so it should be initialized before the
  // call.
  if (!agent) return 0;
  return agent->QueryBackupDataSize(serverId, deviceId, start, end, resultCode);
}
