// Patrols and auto-pan of the first-generation recording agent. The patrol
// fetches and the store go to the protocol object's preset path, the
// patrol commands through ptzControl; every fetch answers even when the call
// fails, with the defaults of its record.

#include <memory>

#include "engine/agents/CRecordingServerAgentOneX.h"
#include "engine/agents/PatrolRecords.h"
#include "engine/devices/rpc/RpcResults.h"
#include "engine/soap/firstgen/IBorea1XRPCProtocol.h"
#include "sysutils/EngineLog.h"

namespace {

using Protocol = Borea1X::IBorea1XRPCProtocol;

// The first-generation protocol numbers every device with 32 bits.
unsigned int MotorWord(qulonglong id) { return static_cast<unsigned int>(id & 0xffffffffULL); }

// Copies the whole tree by value, so the result outlives the answer that CallServer frees. Null
// entries are skipped and later ones move up: patrols A, null, B give a list with A at 0 and B at
// 1.
SPatrolSettings SettingsFromAnswer(const Borea1X::BOREA_PtzPatrolData &answer) {
  SPatrolSettings settings;
  for (const auto &patrol : answer.patrols) {
    if (!patrol) continue;
    SPatrolItem item;
    // A patrol without a name is kept, with the item's default name.
    if (patrol->name) item.name = QString::fromStdString(*patrol->name);
    item.autoContinuePatrol = patrol->autoContinuePatrol;
    item.patrolIdleTime = patrol->patrolIdleTime;
    for (const auto &preset : patrol->presets) {
      if (!preset) continue;
      SPresetInPatrolItem step;
      step.presetNo = preset->presetNo;
      step.presetDuration = preset->presetDuration;
      item.presetList.append(step);
    }
    settings.patrolList.append(item);
  }
  return settings;
}

// The reverse of SettingsFromAnswer. The tree owns all its nodes and keeps the order of the lists:
// two patrols of three and one presets become two items with three and one steps. Names go out as
// UTF-8, which is also how fromStdString reads them back.
std::unique_ptr<Borea1X::BOREA_PtzPatrolData> DataFromSettings(const SPatrolSettings &settings) {
  auto data = std::make_unique<Borea1X::BOREA_PtzPatrolData>();
  for (const SPatrolItem &patrol : settings.patrolList) {
    auto item = std::make_unique<Borea1X::BOREA_PatrolItem>();
    item->name = patrol.name.toUtf8().toStdString();
    item->autoContinuePatrol = patrol.autoContinuePatrol;
    item->patrolIdleTime = patrol.patrolIdleTime;
    for (const SPresetInPatrolItem &preset : patrol.presetList) {
      auto step = std::make_unique<Borea1X::BOREA_PresetInPatrolItem>();
      step->presetNo = preset.presetNo;
      step->presetDuration = preset.presetDuration;
      // The move leaves step null, so its fields have to be filled in before this line.
      item->presets.push_back(std::move(step));
    }
    data->patrols.push_back(std::move(item));
  }
  return data;
}

}  // namespace

void CRecordingServerAgentOneX::DoGetPatrolConstraints(qulonglong motorId) {
  SPatrolConstraints constraints;  // the defaults stand unless the server gives its own
  const int error = CallServer([&](Protocol &p, int *code) {
    const Borea1X::BOREA_PTZPatrolParameterLimit *answer = p.getPtzPatrolParameterLimit(MotorWord(motorId), code);
    // Converted inside the lambda because the answer is freed as soon as the lambda returns.
    if (*code == Borea1X::kBoreaOk && answer) constraints = PatrolRecords::ConstraintsFrom(*answer);
  });
  // The server was asked with the low word, but the signal carries the full id: motor 0x100000003
  // is queried as 3 and reported as 0x100000003, so receivers can match it to their request.
  emit GetPatrolConstraintsFinished(Borea1XResultToCode(error), GetTargetServerId(), motorId, constraints);
}

void CRecordingServerAgentOneX::DoGetPatrolStatus(qulonglong motorId) {
  SPatrolStatus status;
  const int error = CallServer([&](Protocol &p, int *code) {
    const Borea1X::BOREA_PTZPatrolStatus *answer = p.getPtzPatrolStatus(MotorWord(motorId), code);
    // An OK code with a null answer leaves the default status in place, and the signal then
    // reports it with the OK code.
    if (*code == Borea1X::kBoreaOk && answer) status = PatrolRecords::StatusFrom(*answer);
  });
  emit GetPatrolStatusFinished(Borea1XResultToCode(error), GetTargetServerId(), motorId, status);
}

void CRecordingServerAgentOneX::DoGetPatrolSettings(qulonglong motorId) {
  SPatrolSettings settings;
  const int error = CallServer([&](Protocol &p, int *code) {
    const Borea1X::BOREA_PtzPatrolData *answer = p.getPtzPatrol(MotorWord(motorId), code);
    if (*code == Borea1X::kBoreaOk && answer) settings = SettingsFromAnswer(*answer);
  });
  emit GetPatrolSettingsFinished(Borea1XResultToCode(error), GetTargetServerId(), motorId, settings);
}

void CRecordingServerAgentOneX::DoSetPatrolSettings(qulonglong motorId, const SPatrolSettings &settings) {
  // Stands as the result when the names cannot be sent; otherwise the call's own code replaces it.
  int error = Borea1X::kBoreaMissingInput;
  if (PatrolRecords::NamesSendable(settings)) {
    const std::unique_ptr<Borea1X::BOREA_PtzPatrolData> data = DataFromSettings(settings);
    // The protocol object gets a plain pointer while data keeps ownership. CallServer returns only
    // after the operation has run, so the tree and the captured references live long enough.
    error = CallServer([&](Protocol &p, int *code) { p.setPtzPatrol(MotorWord(motorId), data.get(), code); });
  } else {
    // This branch never enters CallServer, which logs the failures of its calls, so it writes the
    // line itself.
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s", Borea1XResultText(error).c_str());
  }
  // Emitted on both paths, so a refused store is answered just like a failed one.
  emit SetPatrolSettingsFinished(Borea1XResultToCode(error), GetTargetServerId(), motorId);
}

// The target fields have no place in a first-generation command.
void CRecordingServerAgentOneX::DoStartPatrol(qulonglong motorId, const SPtzCommandTarget &, uint32_t patrolIndex) {
  Borea1X::BOREA_PTZCommand command;
  command.kind = Borea1X::BOREA_PTZCommand::kPatrolGo;
  // The index is passed on without an offset: patrol 0 is sent as 0.
  command.patrolIndex = static_cast<int>(patrolIndex);
  const int error = SendPtzCommand(motorId, command);
  // Unlike the fetch signals, this one carries neither server nor motor id, so a receiver cannot
  // tell from it which motor was meant.
  emit StartPatrolFinished(Borea1XResultToCode(error));
}

void CRecordingServerAgentOneX::DoStopPatrol(qulonglong motorId, const SPtzCommandTarget &) {
  Borea1X::BOREA_PTZCommand command;
  // Only the kind is set; the motor id alone selects what stops, and patrolIndex keeps its
  // default.
  command.kind = Borea1X::BOREA_PTZCommand::kPatrolStop;
  const int error = SendPtzCommand(motorId, command);
  emit StopPatrolFinished(Borea1XResultToCode(error));
}

// Takes no lock, so the answer does not wait behind a QueryBackupDataSize that is using the
// protocol object.
void CRecordingServerAgentOneX::DoStartAutoPan(qulonglong, const SPtzCommandTarget &) {
  emit StartAutoPanFinished(kRpcResultOk);
}

// Reports OK whether or not a start came before, since no auto-pan state is kept here.
void CRecordingServerAgentOneX::DoStopAutoPan(qulonglong, const SPtzCommandTarget &) {
  emit StopAutoPanFinished(kRpcResultOk);
}
