// Patrols and auto-pan of the second-generation recording agent: each call
// in a SOAP context of its own, naming the motor with the target server id.
// Every fetch answers even when the call fails, with the defaults of its
// record.

#include <QByteArray>
#include <string>
#include <utility>

#include "OrvoBoreaRecordingServiceH.h"
#include "OrvoBoreaRecordingServiceStub.h"
#include "engine/agents/CRecordingServerAgentTwoX.h"
#include "engine/agents/PatrolRecords.h"
#include "engine/agents/PtzInputs.h"
#include "engine/devices/rpc/RpcContext.h"
#include "engine/devices/rpc/RpcResults.h"
#include "sysutils/EngineLog.h"

namespace rec = OrvoBoreaRecordingService;

namespace {

using Context = Devices::RpcContext;

// The text is passed as an argument to %s, so a percent sign in it is printed and not read as a
// format.
void LogText(const std::string &text) { SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s", text.c_str()); }

rec::DeviceIDItem MotorItem(qulonglong server, qulonglong motor) {
  rec::DeviceIDItem id;
  id.server = server;
  id.device = motor;
  return id;
}

// One call about a motor; its failure's text goes to the log. Returns the
// engine's result code.
template <typename Stub, typename... Rest>
int CallForMotor(Context &context, const std::string &endpoint, Stub stub, unsigned int sessionId, ULONG64 serverId,
                 const rec::DeviceIDItem &motor, Rest &&...rest) {
  // Forwarding keeps the caller's answer record an lvalue, so the stub can fill that very record
  // and not a copy, while a list built in the argument is passed on as a temporary.
  const int rc = context.Call(endpoint, stub, sessionId, serverId, motor, std::forward<Rest>(rest)...);
  if (rc != SOAP_OK) LogText(GetRpcResultText(&context, rc));
  return GetRpcResultCode(&context, rc);
}

// Keeps the server's order of patrols and of the presets within each. Names are read as UTF-8,
// matching the toUtf8 in ListFromSettings.
SPatrolSettings SettingsFromReply(const rec::PatrolList &list) {
  SPatrolSettings settings;
  for (const rec::PatrolItem &patrol : list.item) {
    SPatrolItem item;
    item.name = QString::fromStdString(patrol.name);
    item.autoContinuePatrol = patrol.autoContiuePatrol;
    item.patrolIdleTime = patrol.patrolIdleTime;
    for (const rec::PresetItem &preset : patrol.presetList.item) {
      SPresetInPatrolItem step;
      step.presetNo = preset.presetNo;
      step.presetDuration = preset.presetDuration;
      item.presetList.append(step);
    }
    settings.patrolList.append(item);
  }
  return settings;
}

// The reverse of SettingsFromReply, field by field. Patrols without presets are kept: two patrols,
// one with three presets and one with none, become two items, the second with an empty preset
// list.
rec::PatrolList ListFromSettings(const SPatrolSettings &settings) {
  rec::PatrolList list;
  for (const SPatrolItem &patrol : settings.patrolList) {
    rec::PatrolItem item;
    item.name = patrol.name.toUtf8().toStdString();
    item.autoContiuePatrol = patrol.autoContinuePatrol;
    item.patrolIdleTime = patrol.patrolIdleTime;
    for (const SPresetInPatrolItem &preset : patrol.presetList) {
      rec::PresetItem step;
      step.presetNo = preset.presetNo;
      step.presetDuration = preset.presetDuration;
      item.presetList.item.push_back(step);
    }
    list.item.push_back(std::move(item));
  }
  return list;
}

}  // namespace

void CRecordingServerAgentTwoX::DoGetPatrolConstraints(qulonglong motorId) {
  Context context(GetUser(), GetPassword());
  rec::rp__getPtzPatrolParameterLimitResponse r;
  // The answer record is declared outside the call because r.limit is read after it, and then only
  // when the code is kRpcResultOk: a failed call need not have filled it.
  const int code = CallForMotor(context, Endpoint(), rec::soap_call_rp__getPtzPatrolParameterLimit, GetSessionId(),
                                GetServerId(), MotorItem(GetTargetServerId(), motorId), r);
  // The defaults stand unless the server gave its own.
  const SPatrolConstraints constraints =
      code == kRpcResultOk ? PatrolRecords::ConstraintsFrom(r.limit) : SPatrolConstraints();
  emit GetPatrolConstraintsFinished(code, GetTargetServerId(), motorId, constraints);
}

void CRecordingServerAgentTwoX::DoGetPatrolStatus(qulonglong motorId) {
  Context context(GetUser(), GetPassword());
  rec::rp__getPtzPatrolStatusResponse r;
  const int code = CallForMotor(context, Endpoint(), rec::soap_call_rp__getPtzPatrolStatus, GetSessionId(),
                                GetServerId(), MotorItem(GetTargetServerId(), motorId), r);
  const SPatrolStatus status = code == kRpcResultOk ? PatrolRecords::StatusFrom(r.presentStatus) : SPatrolStatus();
  emit GetPatrolStatusFinished(code, GetTargetServerId(), motorId, status);
}

void CRecordingServerAgentTwoX::DoGetPatrolSettings(qulonglong motorId) {
  Context context(GetUser(), GetPassword());
  rec::rp__getPtzPatrolResponse r;
  const int code = CallForMotor(context, Endpoint(), rec::soap_call_rp__getPtzPatrol, GetSessionId(), GetServerId(),
                                MotorItem(GetTargetServerId(), motorId), r);
  // A motor without patrols gives an empty list as well, so only the code tells that case from a
  // failed fetch.
  const SPatrolSettings settings = code == kRpcResultOk ? SettingsFromReply(r.patrolList) : SPatrolSettings();
  emit GetPatrolSettingsFinished(code, GetTargetServerId(), motorId, settings);
}

void CRecordingServerAgentTwoX::DoSetPatrolSettings(qulonglong motorId, const SPatrolSettings &settings) {
  // Holds the refusal from the start, so settings with a name that cannot be sent report it
  // without any call to the server.
  int code = PtzInputs::kResultInputRefused;
  if (PatrolRecords::NamesSendable(settings)) {
    Context context(GetUser(), GetPassword());
    rec::rp__setPtzPatrolResponse r;
    code = CallForMotor(context, Endpoint(), rec::soap_call_rp__setPtzPatrol, GetSessionId(), GetServerId(),
                        MotorItem(GetTargetServerId(), motorId), ListFromSettings(settings), r);
  } else {
    // CallForMotor logs the failures of its own calls, but a refusal never gets that far and is
    // logged here.
    LogText(kRpcTextRetCode + std::to_string(code));
  }
  // Both paths meet here, so a refused request is answered by the same signal as one that was
  // sent.
  emit SetPatrolSettingsFinished(code, GetTargetServerId(), motorId);
}

void CRecordingServerAgentTwoX::DoStartPatrol(qulonglong motorId, const SPtzCommandTarget &target,
                                              uint32_t patrolIndex) {
  rec::PatrolGo command;
  command.patrolIndex = static_cast<int>(patrolIndex);
  // The call finishes before the signal is emitted. The signal carries just the code, neither
  // motor nor patrol index, so a listener has to know which request it belongs to.
  emit StartPatrolFinished(SendPtzCommand(motorId, target, command));
}

void CRecordingServerAgentTwoX::DoStopPatrol(qulonglong motorId, const SPtzCommandTarget &target) {
  // Nothing is filled in here: the command's type says what to do, and SendPtzCommand adds the
  // target. It needs a named variable because that method takes a non-const reference.
  rec::PatrolStop command;
  emit StopPatrolFinished(SendPtzCommand(motorId, target, command));
}

void CRecordingServerAgentTwoX::DoStartAutoPan(qulonglong motorId, const SPtzCommandTarget &target) {
  rec::AutoPan command;
  emit StartAutoPanFinished(SendPtzCommand(motorId, target, command));
}

void CRecordingServerAgentTwoX::DoStopAutoPan(qulonglong motorId, const SPtzCommandTarget &target) {
  // Auto-pan is ended by a command of its own, not by the PatrolStop that DoStopPatrol sends. The
  // result is emitted whether or not the call succeeded.
  rec::AutoPanStop command;
  emit StopAutoPanFinished(SendPtzCommand(motorId, target, command));
}
