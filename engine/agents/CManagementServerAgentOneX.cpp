#include "engine/agents/CManagementServerAgentOneX.h"

#include "engine/soap/firstgen/IBorea1XRPCProtocol.h"

CManagementServerAgentOneX::CManagementServerAgentOneX(CDeviceManager *deviceManager)
    : CManagementServerAgent(deviceManager) {
  SetProtocolGeneration(0);
}

// The worker must not run an override of this class once its members go.
CManagementServerAgentOneX::~CManagementServerAgentOneX() { StopThread(); }

// ---- Skeleton: ids and site lists ----

void CManagementServerAgentOneX::SetBasicInfo(const QByteArray &host, int32_t port, uint64_t originalServerId,
                                              uint64_t targetServerId) {
  CManagementServerAgent::SetBasicInfo(host, port, originalServerId, targetServerId);
}
void CManagementServerAgentOneX::SetCredentials(const QByteArray &user, const QByteArray &password) {
  CManagementServerAgent::SetCredentials(user, password);
}
int CManagementServerAgentOneX::GetRemoteInfoList(int, const QList<qulonglong> &, qulonglong) { return 1000; }
int CManagementServerAgentOneX::FetchServerList(const QList<qulonglong> &) { return 1000; }
int CManagementServerAgentOneX::FetchDeviceList(qulonglong, const QList<qulonglong> &) { return 1000; }
int CManagementServerAgentOneX::FetchEventActionPairs(qulonglong, const QList<qulonglong> &) { return 1000; }
uint64_t CManagementServerAgentOneX::MakeServerId(int, const std::vector<uint8_t> &) { return 0; }
std::vector<uint8_t> CManagementServerAgentOneX::ParseMacAddress(const std::string &) {
  return std::vector<uint8_t>(6, 0);
}
int CManagementServerAgentOneX::SiteEventId(int protocolEventId) const {
  auto it = eventIdMap.find(protocolEventId);
  return it == eventIdMap.end() ? 0 : it->second;
}
int CManagementServerAgentOneX::SiteActionType(int protocolActionId) const {
  auto it = actionIdMap.find(protocolActionId);
  return it == actionIdMap.end() ? 0 : it->second;
}
uint32_t CManagementServerAgentOneX::CentralIdOfServer(uint64_t serverId) const {
  auto it = serverEntityMap.find(serverId);
  return it == serverEntityMap.end() ? 0 : it->second;
}
uint64_t CManagementServerAgentOneX::ServerIdOfEntity(uint32_t centralId, int kind) const {
  auto it = entityServerMap.find(std::make_pair(centralId, kind));
  return it == entityServerMap.end() ? 0 : it->second;
}
