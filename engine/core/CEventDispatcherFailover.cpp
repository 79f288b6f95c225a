// The failover log after a failover event, the server-setting update of a
// new login session, the role check and the failover switch of the
// recording servers.
#include <utility>

#include "engine/agents/CManagementServerAgent.h"
#include "engine/core/CEventDispatcher.h"
#include "engine/core/CProtocolHandler.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "src/DataWrapper/RoleInfo.h"
#include "sysutils/EngineLog.h"

namespace {

// The event id ServerSettingUpdate carries when the user's role changed.
constexpr int kRoleChangedEventId = 6013;
// The connection status the session-status command passes on after a
// re-login whose role stayed the same.
constexpr quint64 kReLoginConnectStatus = 2;
// A recording agent's failover status while a failover is in force.
constexpr int kFailoverActive = 1;
// The protocol handler kind that fetches what an event announces.
constexpr int kEventHandlerKind = 3;

enum class EFailoverSwitch { kNothing, kOn, kOff };

struct SFailoverDecision {
  EFailoverSwitch action = EFailoverSwitch::kNothing;
  qulonglong partnerId = 0;
};

// `failovers` maps a failover server's id to the id of the server it stands
// in for. A failover server named there starts standing in; one no longer
// named stops standing in for the server it has been targeting.
SFailoverDecision DecideFailover(qulonglong ownId, int failoverStatus, qulonglong targetId,
                                 const QMap<qulonglong, qulonglong> &failovers) {
  const bool named = failovers.contains(ownId);
  const bool standingIn = failoverStatus == kFailoverActive;
  if (named && !standingIn) return {EFailoverSwitch::kOn, failovers.value(ownId)};
  if (!named && standingIn) return {EFailoverSwitch::kOff, targetId};
  return {};
}

}  // namespace

void CEventDispatcher::DoFailoverLog(const SEventInfo &event, CProtocolHandler *handler) {
  if (handler) {
    // A retry queued before a reset names a handler the reset has deleted.
    if (!protocolHandlers.contains(handler)) return;
    SysUtils::engineLog("Retry re-get failover log. Start from protocol %d. Host: %s\n", handler->CurrentStep(),
                        LogText(QString::fromStdString(host)).constData());
  } else {
    handler = CreateProtocolHandler(kEventHandlerKind, QVariant::fromValue(event));
    if (!handler) return;
  }
  if (handler->Run() == kProtocolStepOk)
    RemoveProtocolHandler(handler);
  else
    RetryProtocol(kCmdFailoverLog, QVariant::fromValue(event), handler);
}

void CEventDispatcher::DoServerSettingUpdate(int32_t code, uint32_t newSessionId) {
  CManagementServerAgent *agent = ManagementAgent();
  // Only the management server's own session queues this; without its agent
  // there is no login to carry on.
  if (!agent) return;
  agent->SetSessionId(newSessionId);
  SPostLogInParam param;
  param.result = code;
  param.sessionId = newSessionId;
  if (IsRoleChanged()) {
    emit ServerSettingUpdate(agent->GetDeviceId(), kRoleChangedEventId);
    PostCommand(kCmdPostLogIn, QVariant::fromValue(param));
    return;
  }
  PostCommand(kCmdPostLogIn, QVariant::fromValue(param));
  SEventInfo status;
  status.eventID = kStatusLoginSuccess;
  PostCommand(kCmdSessionStatus, QVariant::fromValue(status), kReLoginConnectStatus);
}

bool CEventDispatcher::IsRoleChanged() {
  CManagementServerAgent *agent = ManagementAgent();
  if (!agent || !agent->IsAccessRestricted()) return true;
  const SRoleInfo before = agent->GetRoleInfo();
  CProtocolHandler probe(*deviceManager);
  if (probe.RunSingleStep(LoginStep::kCurrentRole) != kProtocolStepOk) return true;
  return !agent->GetRoleInfo().SameAccessRights(before);
}

void CEventDispatcher::OnFailover(QMap<qulonglong, qulonglong> failovers) {
  for (IRecordingServerAgent *agent : deviceManager->GetRecordingServerAgents()) {
    if (!agent || agent->GetServeMode() != kServeModeFailover) continue;
    const qulonglong ownId = agent->GetServerId();
    const SFailoverDecision decision =
        DecideFailover(ownId, agent->GetFailoverStatus(), agent->GetTargetServerId(), failovers);
    if (decision.action == EFailoverSwitch::kNothing) continue;
    IRecordingServerAgent *self = deviceManager->FindRecordingServerAgentById(ownId);
    IRecordingServerAgent *partner = deviceManager->FindRecordingServerAgentById(decision.partnerId);
    if (!self || !partner) continue;
    const bool on = decision.action == EFailoverSwitch::kOn;
    if (on) {
      // Each names the other as its target server.
      partner->SetFailoverStatus(kFailoverActive, ownId);
      self->SetFailoverStatus(kFailoverActive, decision.partnerId);
      deviceManager->MoveDevicesToServer(decision.partnerId, ownId);
    } else {
      partner->SetFailoverStatus(0, 0);
      self->SetFailoverStatus(0, 0);
      deviceManager->MoveDevicesToServer(decision.partnerId, decision.partnerId);
    }
    SysUtils::engineLog("Failover %s. RS sourceID:%llu, FS sourceID:%llu\n", on ? "on" : "off",
                        static_cast<unsigned long long>(decision.partnerId),
                        static_cast<unsigned long long>(agent->GetDeviceId()));
  }
}

// The failover handler calls from the detector's thread; the switch changes
// agents the dispatcher thread updates, so it runs there, in queue order.
void CEventDispatcher::FailoverActiveCallback(QMap<qulonglong, qulonglong> failovers, CEventDispatcher *dispatcher) {
  if (dispatcher) dispatcher->PostCommand(kCmdFailoverSwitch, QVariant::fromValue(failovers));
}
