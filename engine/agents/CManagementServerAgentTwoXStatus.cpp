#include "OrvoBoreaManagementServiceH.h"
#include "OrvoBoreaManagementServiceStub.h"
#include "engine/agents/BasicStatusReport.h"
#include "engine/agents/CManagementServerAgentTwoX.h"
#include "engine/devices/agents/HttpUrl.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/rpc/RpcContext.h"
#include "engine/devices/rpc/RpcResults.h"
#include "engine/devices/rpc/RpcSettings.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "sysutils/EngineLog.h"

namespace mgmt = OrvoBoreaManagementService;

namespace {

// Servers the service reports under this type are never handed to the
// dispatcher for a new address confirmation.
constexpr uint32_t kUnconfirmedServerType = 2;

}  // namespace

void CManagementServerAgentTwoX::GetPresentServerBasicStatus() {
  Devices::RpcContext context(GetUser(), GetPassword());
  mgmt::rp__getPresentServerBasicStatusResponse r;
  const int rc =
      context.Call(Endpoint(), mgmt::soap_call_rp__getPresentServerBasicStatus, GetSessionId(), GetServerId(), r);
  RecordingReplies::ReportBasicStatus(*this, context, rc, r);
}

int CManagementServerAgentTwoX::GetServerConnectionStatus(std::vector<SServerConnectionStatus> &out) {
  const Devices::RpcSettings &settings = Devices::rpcSettings();
  SoapContextWrapper context(GetUser().constData(), GetPassword().constData(), settings.connectTimeout,
                             settings.longListReceiveTimeout, settings.sendTimeout);
  const unsigned int sessionId = GetSessionId();
  // An empty id list asks for every server of the site.
  const mgmt::ServerIDItemList everyServer;
  mgmt::rp__getServerConnectionStatusResponse r;
  const int rc = context.Call(Endpoint(), mgmt::soap_call_rp__getServerConnectionStatus, sessionId, everyServer, r);
  if (rc != SOAP_OK) {
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s, sessionID:%u", GetRpcResultText(&context, rc).c_str(),
                             sessionId);
    return GetRpcResultCode(&context, rc);
  }
  out.reserve(out.size() + r.statusList.item.size());
  for (const mgmt::ServerConnectionStatusItem &item : r.statusList.item) {
    SServerConnectionStatus record;
    record.id = item.id;
    record.serverType = item.serverType;
    record.status = item.status;
    record.failoverTargetId = item.failoverTargetId;
    record.launchedTime = item.launchedTime;
    out.push_back(record);
  }
  return GetRpcResultCode(&context, rc);
}

// Runs on the dispatcher's thread. Only this engine's view of a server
// counts: what the service reports may lag behind or run ahead of the
// agent's own connection.
bool CManagementServerAgentTwoX::GetDisconnectedServerList(QList<qulonglong> &out) {
  std::vector<SServerConnectionStatus> records;
  if (GetServerConnectionStatus(records) != kRpcResultOk) return false;
  CDeviceManager *const manager = GetDeviceManager();
  if (!manager) return true;
  for (const SServerConnectionStatus &record : records) {
    if (record.serverType == kUnconfirmedServerType) continue;
    IServerAgent *agent = manager->FindServerAgentById(record.id);
    if (agent && agent->GetConnectStatus() == ConnectStatus_Disconnected) out.append(record.id);
  }
  return true;
}
