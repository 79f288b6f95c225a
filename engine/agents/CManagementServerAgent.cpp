#include "engine/agents/CManagementServerAgent.h"

CManagementServerAgent::CManagementServerAgent(CDeviceManager *deviceManager) : deviceManager(deviceManager) {}

CManagementServerAgent::~CManagementServerAgent() { StopThread(); }

// The management server's status queries are not spoken yet.
void CManagementServerAgent::GetPresentServerBasicStatus() {}

void CManagementServerAgent::SetFailoverLogCallback(FailoverLogCallback callback, void *context) {
  std::lock_guard<std::mutex> guard(managementLock);
  failoverLogCallback = callback;
  failoverLogContext = context;
}

FailoverLogCallback CManagementServerAgent::GetFailoverLogCallback() {
  std::lock_guard<std::mutex> guard(managementLock);
  return failoverLogCallback;
}

void *CManagementServerAgent::GetFailoverLogContext() {
  std::lock_guard<std::mutex> guard(managementLock);
  return failoverLogContext;
}

void CManagementServerAgent::SetServerInfo(const QByteArray &host, int32_t port, uint64_t id, uint64_t targetId) {
  CDeviceAgent::SetBasicInfo(host, port, id, targetId);
}

void CManagementServerAgent::ClearFetchedData() {
  SetLoginSessionId(0);
  SetSessionId(0);
  SetDeviceId(0);
  CDeviceAgent::SetBasicInfo(QByteArray(), 0, 0, 0);
  SetName(QByteArray());
  SetAccount(QByteArray(), QByteArray());
  SetAccessCheck(AccessCheck());
}

bool CManagementServerAgent::CheckAccessRight(int32_t itemType, int32_t rightKey, uint64_t serverId,
                                              uint64_t deviceId) {
  AccessCheck check;
  {
    std::lock_guard<std::mutex> guard(managementLock);
    check = accessCheck;
  }
  // Before a role arrived, or after its fetch failed, nothing is granted:
  // the server checks its own rights, and a client that showed controls it
  // may not use would only meet refusals.
  return check && check(itemType, rightKey, serverId, deviceId);
}

bool CManagementServerAgent::CheckAnyAccessRight(int32_t itemType, int32_t rightKey) {
  return CheckAccessRight(itemType, rightKey, 0, 0);
}

void CManagementServerAgent::SetAccessCheck(AccessCheck check) {
  std::lock_guard<std::mutex> guard(managementLock);
  accessCheck = std::move(check);
}

CManagementServerAgentOneX::CManagementServerAgentOneX(CDeviceManager *deviceManager)
    : CManagementServerAgent(deviceManager) {
  SetProtocolGeneration(0);
}

CManagementServerAgentTwoX::CManagementServerAgentTwoX(CDeviceManager *deviceManager)
    : CManagementServerAgent(deviceManager) {
  SetProtocolGeneration(1);
}
