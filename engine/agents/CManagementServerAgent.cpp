#include "engine/agents/CManagementServerAgent.h"

#include "OrvoBoreaManagementServiceH.h"
#include "OrvoBoreaManagementServiceStub.h"
#include "engine/agents/BasicStatusReport.h"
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

CManagementServerAgent::CManagementServerAgent(CDeviceManager *deviceManager) : deviceManager(deviceManager) {}

CManagementServerAgent::~CManagementServerAgent() { StopThread(); }

// The management server's status queries are not spoken yet.
void CManagementServerAgent::GetPresentServerBasicStatus() {}

// Without the status query nothing is known, and a failure makes the
// dispatcher try again later.
bool CManagementServerAgent::GetDisconnectedServerList(QList<qulonglong> &) { return false; }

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

// The worker must not run an override of this class once its members go.
CManagementServerAgentTwoX::~CManagementServerAgentTwoX() { StopThread(); }

std::string CManagementServerAgentTwoX::Endpoint() {
  return SoapContextWrapper::RpcEndpoint(MakeHttpUrl(GetHost(), GetPort()).toUtf8().toStdString());
}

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
