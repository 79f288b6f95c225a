// PTZ moves and presets of the first-generation recording agent: every one
// is a BOREA_PTZCommand through the protocol object's ptzControl, except the
// preset fetch. The command target is not part of the first-generation
// command, and the server never sees more than the motor id's low 32 bits.
#include <QByteArray>

#include "engine/agents/CRecordingServerAgentOneX.h"
#include "engine/agents/PtzInputs.h"
#include "engine/devices/rpc/RpcResults.h"
#include "engine/soap/firstgen/IBorea1XRPCProtocol.h"
#include "sysutils/EngineLog.h"

using Borea1X::BOREA_PTZAxis;
using Borea1X::BOREA_PTZCommand;

namespace {

BOREA_PTZAxis Axis(bool active, int direction, int speedLevel) {
  BOREA_PTZAxis axis;
  axis.active = active;
  axis.direction = direction;
  axis.speedLevel = speedLevel;
  return axis;
}

BOREA_PTZCommand CommandOf(int kind) {
  BOREA_PTZCommand command;
  command.kind = kind;
  return command;
}

}  // namespace

int CRecordingServerAgentOneX::SendPtzCommand(qulonglong motorId, const BOREA_PTZCommand &command) {
  // Keeps the low half: motor id 0x200000007 becomes 7, so ids that differ only above bit 31
  // address the same motor.
  const unsigned int motor = static_cast<unsigned int>(motorId & 0xffffffffULL);
  // The command is handed on by address, never copied, which keeps a derived command such as
  // BOREA_PresetSet whole. This method itself logs and emits nothing: callers that care must look
  // at the returned code.
  return CallServer([&](Borea1X::IBorea1XRPCProtocol &p, int *code) { p.ptzControl(motor, &command, code); });
}

void CRecordingServerAgentOneX::DoPtzJoystick(qulonglong motorId, const SPtzCommandTarget &, int x, int y, int z) {
  using namespace PtzInputs;
  BOREA_PTZCommand command = CommandOf(BOREA_PTZCommand::kJoystick);
  // All three axes are marked active even at 0, unlike in DoPtzContinuous, so each joystick
  // request states the whole stick position. Every axis gets a speed from its own deflection;
  // focus is left as the new command has it.
  command.pan = Axis(true, PanDirection(x), JoystickSpeed(x));
  command.tilt = Axis(true, TiltDirection(y), JoystickSpeed(y));
  command.zoom = Axis(true, ZoomDirection(z), JoystickSpeed(z));
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "[PTZ CMD] Send joystick request to server. x: %d. y: %d. z: %d.",
                           x, y, z);
  if (SendPtzCommand(motorId, command) == Borea1X::kBoreaOk)
    SysUtils::engineConsoleF(SysUtils::kEngineStdout,
                             "[PTZ CMD] Send joystick request to server. Finished. x: %d. y: %d. z: %d.", x, y, z);
}

void CRecordingServerAgentOneX::DoPtzContinuous(qulonglong motorId, const SPtzCommandTarget &, int pan, int tilt,
                                                int zoom, int focus) {
  using namespace PtzInputs;
  // Looked up once for the motor and shared by all four axes: the arguments choose whether and
  // which way an axis moves, not how fast.
  const int speed = GetPtzSpeedLevel(motorId);
  BOREA_PTZCommand command = CommandOf(BOREA_PTZCommand::kContinuous);
  // With pan 5 and the rest 0, pan alone goes out active; the other axes still carry a direction
  // and the speed but are marked inactive.
  command.pan = Axis(pan != 0, PanDirection(pan), speed);
  command.tilt = Axis(tilt != 0, TiltDirection(tilt), speed);
  command.zoom = Axis(zoom != 0, ZoomDirection(zoom), speed);
  command.focus = Axis(focus != 0, FocusDirection(focus), speed);
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "[PTZ CMD] Send ptz request to server.");
  if (SendPtzCommand(motorId, command) == Borea1X::kBoreaOk)
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, "[PTZ CMD] Send ptz request in server. Finished.");
}

void CRecordingServerAgentOneX::DoPtzStop(qulonglong motorId, const SPtzCommandTarget &, bool pan, bool tilt, bool zoom,
                                          bool focus) {
  BOREA_PTZCommand command = CommandOf(BOREA_PTZCommand::kStop);
  // The flags are copied as they are, so a call with all four false still sends a kStop command
  // that names no axis.
  command.stopPan = pan;
  command.stopTilt = tilt;
  command.stopZoom = zoom;
  command.stopFocus = focus;
  SendPtzCommand(motorId, command);
}

void CRecordingServerAgentOneX::DoPtzAutoFocus(qulonglong motorId, const SPtzCommandTarget &) {
  SendPtzCommand(motorId, CommandOf(BOREA_PTZCommand::kAutoFocus));
}

void CRecordingServerAgentOneX::DoPtzRectangle(qulonglong motorId, const SPtzCommandTarget &, int viewWidth,
                                               int viewHeight, int x1, int y1, int x2, int y2) {
  PtzInputs::SPtzArea area;
  // A rectangle that cannot be clipped to the view is refused here: the reason is logged, nothing
  // is sent and area is not used.
  if (!PtzInputs::ClipToPicture(viewWidth, viewHeight, x1, y1, x2, y2, &area)) {
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s", Borea1XResultText(Borea1X::kBoreaMissingInput).c_str());
    return;
  }
  BOREA_PTZCommand command = CommandOf(BOREA_PTZCommand::kRectangle);
  PtzInputs::FillRectangle(command, area);
  command.speedLevel = GetPtzSpeedLevel(motorId);
  SendPtzCommand(motorId, command);
}

void CRecordingServerAgentOneX::DoPtzHome(qulonglong motorId, const SPtzCommandTarget &) {
  SendPtzCommand(motorId, CommandOf(BOREA_PTZCommand::kHome));
}

void CRecordingServerAgentOneX::DoGetPresets(qulonglong motorId) {
  SPtzPresetList list;
  // The first generation sets presets by index, whatever it answers.
  list.setPresetByIndex = true;
  const unsigned int motor = static_cast<unsigned int>(motorId & 0xffffffffULL);
  // The lambda fills list by reference and copies plain values out of the answer, so nothing of
  // the answer is used after the call. An OK result without an answer leaves the list empty, and
  // that empty list is then stored.
  const int error = CallServer([&](Borea1X::IBorea1XRPCProtocol &p, int *code) {
    const Borea1X::BOREA_PtzPresetData *answer = p.getPtzPreset(motor, code);
    if (*code != Borea1X::kBoreaOk || !answer) return;
    for (const auto &preset : answer->physicalPresets) {
      SPtzPresetItem item;
      item.presetNo = preset->presetNo;
      // A preset without a name is still listed, under its number and with the item's default
      // name.
      if (preset->presetName) item.presetName = QString::fromUtf8(preset->presetName->c_str());
      list.presets.append(item);
    }
  });
  // Listeners reading the cache now still see the previous list.
  emit GetPresetsFinished(Borea1XResultToCode(error));
  // A failed fetch says nothing about the motor's presets: keep the list.
  if (error == Borea1X::kBoreaOk) StorePresets(motorId, list);
}

void CRecordingServerAgentOneX::DoGoPreset(qulonglong motorId, const SPtzCommandTarget &, int presetNo) {
  BOREA_PTZCommand command = CommandOf(BOREA_PTZCommand::kPresetGo);
  command.presetNo = presetNo;
  SendPtzCommand(motorId, command);
}

void CRecordingServerAgentOneX::DoSetPreset(qulonglong motorId, const SPtzCommandTarget &, int presetNo,
                                            const QString &presetName) {
  // Checked before the command is built: a refused name is logged and ends the call, so nothing
  // reaches the server.
  if (!PtzInputs::IsSendablePresetName(presetName)) {
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s", Borea1XResultText(Borea1X::kBoreaMissingInput).c_str());
    return;
  }
  // The name needs this type; no kind is set here, unlike for the commands made by CommandOf.
  Borea1X::BOREA_PresetSet command;
  command.presetNo = presetNo;
  command.presetName = presetName.toUtf8().toStdString();
  SendPtzCommand(motorId, command);
}

void CRecordingServerAgentOneX::DoRemovePreset(qulonglong motorId, const SPtzCommandTarget &, int presetNo) {
  BOREA_PTZCommand command = CommandOf(BOREA_PTZCommand::kPresetClear);
  command.presetNo = presetNo;
  SendPtzCommand(motorId, command);
}
