#include "engine/agents/CManagementServerAgent.h"

#include "engine/devices/cache/CLocalServerSettingCache.h"
#include "engine/devices/emap/CEMapImageAgent.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "src/DataWrapper/PanoramaWrapper.h"
#include "src/DataWrapper/ViewFolderWrapper.h"
#include "src/DataWrapper/ViewTypeManager.h"

CManagementServerAgent::CManagementServerAgent(CDeviceManager *deviceManager)
    : deviceManager(deviceManager),
      viewTypeManager(new CViewTypeManager),
      settingCache(new CLocalServerSettingCache),
      requiredVersion("2.1.4.0") {}

CManagementServerAgent::~CManagementServerAgent() {
  StopThread();
  Reset();
  delete eMapImageAgent;
  delete settingCache;
  delete viewTypeManager;
}

void CManagementServerAgent::SetServerInfo(const QByteArray &host, int32_t port, uint64_t id, uint64_t targetId) {
  SetBasicInfo(host, port, id, targetId);
}

bool CManagementServerAgent::CheckAccessRight(int32_t itemType, int32_t rightKey, uint64_t serverId,
                                              uint64_t deviceId) {
  AccessCheck check;
  {
    std::lock_guard<std::mutex> guard(managementLock);
    check = accessCheck;
  }
  if (check) return check(itemType, rightKey, serverId, deviceId);
  return HasAccessRight(itemType, rightKey, serverId, deviceId);
}

bool CManagementServerAgent::CheckAnyAccessRight(int32_t itemType, int32_t rightKey) {
  AccessCheck check;
  {
    std::lock_guard<std::mutex> guard(managementLock);
    check = accessCheck;
  }
  if (check) return check(itemType, rightKey, 0, 0);
  return HasAccessRightOnAnyDevice(itemType, rightKey);
}

void CManagementServerAgent::SetAccessCheck(AccessCheck check) {
  std::lock_guard<std::mutex> guard(managementLock);
  accessCheck = std::move(check);
}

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

// ---- Skeleton: filled in with the held data sets ----

bool CManagementServerAgent::IsSettingChanged() { return false; }
int CManagementServerAgent::GetLoginState() {
  std::lock_guard<std::mutex> guard(loginLock);
  return loginState;
}
qulonglong CManagementServerAgent::GetDefaultViewProfileId() { return 0; }
QList<SEventTypeItem> CManagementServerAgent::GetSupportedEventList() { return siteEvents; }
QList<SEventTypeItem> CManagementServerAgent::GetServerSupportedEventList(qulonglong serverId) {
  return serverEvents.value(serverId);
}
std::vector<SMatrixInfo> CManagementServerAgent::GetAccessibleMatrixList() { return {}; }
bool CManagementServerAgent::GetVersionInfo(QString &, QString &) { return false; }
bool CManagementServerAgent::IsAutoConnectMatrixServer() { return false; }
void CManagementServerAgent::ApplyEMapTreeList() {}
void CManagementServerAgent::ApplyPanoramaList() {}
int CManagementServerAgent::GetEventName(QString &name, int, qulonglong, qulonglong) {
  name.clear();
  return -1;
}
int CManagementServerAgent::GetEventCategory(int) { return -1; }
void CManagementServerAgent::SetSessionId(uint32_t sessionId) { CDeviceAgent::SetSessionId(sessionId); }
void CManagementServerAgent::SetBasicInfo(const QByteArray &host, int32_t port, uint64_t originalServerId,
                                          uint64_t targetServerId) {
  CDeviceAgent::SetBasicInfo(host, port, originalServerId, targetServerId);
}
void CManagementServerAgent::SetCredentials(const QByteArray &user, const QByteArray &password) {
  SetAccount(user, password);
}
int CManagementServerAgent::GetRemoteInfo(int) { return 1000; }
void CManagementServerAgent::SetLoginState(int state) {
  std::lock_guard<std::mutex> guard(loginLock);
  loginState = state;
}
bool CManagementServerAgent::ChangeLoginState(int) { return true; }
void CManagementServerAgent::SetServerVersion(const CVersion &version) { serverVersion = version; }
SRoleInfo CManagementServerAgent::GetRoleInfo() { return roleInfo; }
bool CManagementServerAgent::HasEventCouples(unsigned int eventId) { return eventCouples.contains(eventId); }
QSet<unsigned int> CManagementServerAgent::GetEventCouples(unsigned int eventId) { return eventCouples.value(eventId); }
bool CManagementServerAgent::IsMatrixExisting(qulonglong) { return false; }
void CManagementServerAgent::SetSettingCacheFile(const QString &, const QString &) {}
void CManagementServerAgent::ClearSettingChanged() {}
void CManagementServerAgent::ClearEMapTreeList() { eMapList.clear(); }
void CManagementServerAgent::ClearPanoramaList() {
  qDeleteAll(panoramaList);
  panoramaList.clear();
}
void CManagementServerAgent::SortRootViews(CViewFolderWrapper *) {}
void CManagementServerAgent::RemoveUnsupportedMetadataDevices() {}
void CManagementServerAgent::LoadLocalEMapImageIDList() {}
void CManagementServerAgent::LoadLocalEMapIconImageIDList() {}

void CManagementServerAgent::Reset() {
  CDeviceAgent::SetSessionId(0);
  SetDeviceId(0);
  CDeviceAgent::SetBasicInfo(QByteArray(), 0, GetServerId(), GetTargetServerId());
  SetName(QByteArray());
  SetAccount(QByteArray(), QByteArray());
  SetAccessCheck(AccessCheck());
  delete privateViewTree;
  privateViewTree = nullptr;
  delete sharedViewTree;
  sharedViewTree = nullptr;
  ClearEMapTreeList();
  ClearPanoramaList();
}
