#include "engine/agents/CManagementServerAgentTwoX.h"

#include "engine/devices/agents/HttpUrl.h"
#include "engine/devices/emap/CEMapImageAgentTwoX.h"
#include "engine/soap/envelope/SoapContextWrapper.h"

CManagementServerAgentTwoX::CManagementServerAgentTwoX(CDeviceManager *deviceManager)
    : CManagementServerAgent(deviceManager) {
  SetProtocolGeneration(1);
}

// The worker must not run an override of this class once its members go.
CManagementServerAgentTwoX::~CManagementServerAgentTwoX() { StopThread(); }

std::string CManagementServerAgentTwoX::Endpoint() {
  return SoapContextWrapper::RpcEndpoint(MakeHttpUrl(GetHost(), GetPort()).toUtf8().toStdString());
}

int CManagementServerAgentTwoX::GetRemoteInfoList(int requestCode, const QList<qulonglong> &ids, qulonglong serverId) {
  switch (requestCode) {
    case 1:
      return GetServerList(ids);
    case 2:
      return GetServerDevices(serverId, ids);
    case 5:
      return GetMatrixList(ids);
    case 18:
      return GetEventActionItemList(serverId, ids);
    default:
      return 1000;
  }
}

// ---- Skeleton: the fetches ----

int CManagementServerAgentTwoX::GetRemoteInfo(int requestCode) {
  return CManagementServerAgent::GetRemoteInfo(requestCode);
}
int CManagementServerAgentTwoX::GetServerList(const QList<qulonglong> &) { return 1000; }
int CManagementServerAgentTwoX::GetServerDevices(qulonglong, const QList<qulonglong> &) { return 1000; }
int CManagementServerAgentTwoX::GetDeviceList(qulonglong, const QList<qulonglong> &) { return 1000; }
void CManagementServerAgentTwoX::ConvertDeviceEntity(const OrvoBoreaManagementService::Entity &, SDeviceEntry &) {}
int CManagementServerAgentTwoX::GetCameraAssociateList() { return 1000; }
int CManagementServerAgentTwoX::FetchPrivateViewTree() { return 1000; }
int CManagementServerAgentTwoX::FetchSharedViewTree() { return 1000; }
int CManagementServerAgentTwoX::FetchPrivateViewProfileTree() { return 1000; }
int CManagementServerAgentTwoX::FetchSharedViewProfileTree() { return 1000; }
int CManagementServerAgentTwoX::GetViewLayoutList() { return 1000; }
int CManagementServerAgentTwoX::GetEMapTreeList() { return 1000; }
int CManagementServerAgentTwoX::GetPanoramaList() { return 1000; }
int CManagementServerAgentTwoX::GetManagementVolume() { return 1000; }
int CManagementServerAgentTwoX::GetFailoverLog() { return 1000; }
