// PTZ moves and presets of the second-generation recording agent: one
// PTZCommand subclass per request through ptzControl, named by its xsi:type,
// and the preset fetch through getPtzPreset. The commands and the axis
// records they point to live on the stack for the duration of the call.
#include <QByteArray>

#include "OrvoBoreaRecordingServiceH.h"
#include "OrvoBoreaRecordingServiceStub.h"
#include "engine/agents/CRecordingServerAgentTwoX.h"
#include "engine/agents/PtzInputs.h"
#include "engine/devices/rpc/RpcContext.h"
#include "engine/devices/rpc/RpcResults.h"
#include "sysutils/EngineLog.h"

namespace rec = OrvoBoreaRecordingService;

namespace {

using Context = Devices::RpcContext;

rec::DeviceIDItem MotorOf(qulonglong server, qulonglong motor) {
  rec::DeviceIDItem id;
  id.server = server;
  id.device = motor;
  return id;
}

void LogResultText(const Context *context, int rc) {
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s", GetRpcResultText(context, rc).c_str());
}

// The axis records of a Joystick or Continuous command and their speeds.
struct SAxes {
  rec::Pan pan;
  rec::Tilt tilt;
  rec::Zoom zoom;
  rec::Focus focus;
  int panSpeed = 0, tiltSpeed = 0, zoomSpeed = 0, focusSpeed = 0;
};

template <typename Axis>
Axis *Present(Axis &axis, int &speedSlot, int direction, int speed) {
  axis.direction = static_cast<decltype(axis.direction)>(direction);
  speedSlot = speed;
  axis.speedLevel = &speedSlot;
  return &axis;
}

// A preset command of the given subclass for `presetNo`.
template <typename Command>
Command PresetCommand(int presetNo) {
  Command command;
  command.presetNo = presetNo;
  return command;
}

}  // namespace

int CRecordingServerAgentTwoX::SendPtzCommand(qulonglong motorId, const SPtzCommandTarget &target,
                                              rec::PTZCommand &command) {
  // The request's values go over the schema defaults the command was made
  // with, so the default stream profile never reaches the server.
  command.currentTime = static_cast<LONG64>(target.currentTime);
  command.cameraId = target.cameraId;
  command.streamProfileId = target.streamProfileId;
  Context context(GetUser(), GetPassword());
  rec::rp__ptzControlResponse r;
  const int rc = context.Call(Endpoint(), rec::soap_call_rp__ptzControl, GetSessionId(), GetServerId(),
                              MotorOf(GetTargetServerId(), motorId), &command, &r);
  if (rc != SOAP_OK) LogResultText(&context, rc);
  return GetRpcResultCode(&context, rc);
}

void CRecordingServerAgentTwoX::DoPtzJoystick(qulonglong motorId, const SPtzCommandTarget &target, int x, int y,
                                              int z) {
  using namespace PtzInputs;
  SAxes axes;
  rec::Joystick command;
  command.pan = Present(axes.pan, axes.panSpeed, PanDirection(x), JoystickSpeed(x));
  command.tilt = Present(axes.tilt, axes.tiltSpeed, TiltDirection(y), JoystickSpeed(y));
  command.zoom = Present(axes.zoom, axes.zoomSpeed, ZoomDirection(z), JoystickSpeed(z));
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "[PTZ CMD] Send joystick request to server. x: %d. y: %d. z: %d.",
                           x, y, z);
  if (SendPtzCommand(motorId, target, command) == kRpcResultOk)
    SysUtils::engineConsoleF(SysUtils::kEngineStdout,
                             "[PTZ CMD] Send joystick request to server. Finished. x: %d. y: %d. z: %d.", x, y, z);
}

void CRecordingServerAgentTwoX::DoPtzContinuous(qulonglong motorId, const SPtzCommandTarget &target, int pan, int tilt,
                                                int zoom, int focus) {
  using namespace PtzInputs;
  const int speed = GetPtzSpeedLevel(motorId);
  SAxes axes;
  rec::Continuous command;
  if (pan != 0) command.pan = Present(axes.pan, axes.panSpeed, PanDirection(pan), speed);
  if (tilt != 0) command.tilt = Present(axes.tilt, axes.tiltSpeed, TiltDirection(tilt), speed);
  if (zoom != 0) command.zoom = Present(axes.zoom, axes.zoomSpeed, ZoomDirection(zoom), speed);
  if (focus != 0) command.focus = Present(axes.focus, axes.focusSpeed, FocusDirection(focus), speed);
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "[PTZ CMD] Send ptz request to server.");
  if (SendPtzCommand(motorId, target, command) == kRpcResultOk)
    SysUtils::engineConsoleF(SysUtils::kEngineStdout, "[PTZ CMD] Send ptz request in server. Finished.");
}

void CRecordingServerAgentTwoX::DoPtzStop(qulonglong motorId, const SPtzCommandTarget &target, bool pan, bool tilt,
                                          bool zoom, bool focus) {
  // Only the axes to stop are named, each as true. Each flag is a value of
  // its own: the runtime would send one shared value once and refer to it.
  bool stops[4] = {true, true, true, true};
  rec::Stop command;
  if (pan) command.pan = &stops[0];
  if (tilt) command.tilt = &stops[1];
  if (zoom) command.zoom = &stops[2];
  if (focus) command.focus = &stops[3];
  SendPtzCommand(motorId, target, command);
}

void CRecordingServerAgentTwoX::DoPtzAutoFocus(qulonglong motorId, const SPtzCommandTarget &target) {
  rec::AutoFocus command;
  SendPtzCommand(motorId, target, command);
}

void CRecordingServerAgentTwoX::DoPtzRectangle(qulonglong motorId, const SPtzCommandTarget &target, int viewWidth,
                                               int viewHeight, int x1, int y1, int x2, int y2) {
  PtzInputs::SPtzArea area;
  if (!PtzInputs::ClipToPicture(viewWidth, viewHeight, x1, y1, x2, y2, &area)) {
    LogResultText(nullptr, PtzInputs::kResultInputRefused);
    return;
  }
  int speed = GetPtzSpeedLevel(motorId);
  rec::Rectangle command;
  PtzInputs::FillRectangle(command, area);
  command.speedLevel = &speed;
  SendPtzCommand(motorId, target, command);
}

void CRecordingServerAgentTwoX::DoPtzHome(qulonglong motorId, const SPtzCommandTarget &target) {
  rec::Home command;
  SendPtzCommand(motorId, target, command);
}

void CRecordingServerAgentTwoX::DoGetPresets(qulonglong motorId) {
  Context context(GetUser(), GetPassword());
  rec::rp__getPtzPresetResponse r;
  const int rc = context.Call(Endpoint(), rec::soap_call_rp__getPtzPreset, GetSessionId(), GetServerId(),
                              MotorOf(GetTargetServerId(), motorId), &r);
  if (rc != SOAP_OK) LogResultText(&context, rc);
  // Listeners reading the cache now still see the previous list.
  emit GetPresetsFinished(GetRpcResultCode(&context, rc));
  // A failed fetch says nothing about the motor's presets: keep the list.
  if (rc != SOAP_OK) return;
  SPtzPresetList list;
  list.setPresetByIndex = r.setPresetByIndex;
  for (const rec::PhysicalPresetItem &preset : r.physicalPresets.physicalPreset) {
    SPtzPresetItem item;
    item.presetNo = preset.presetNo;
    item.presetName = QString::fromStdString(preset.presetName);
    list.presets.append(item);
  }
  StorePresets(motorId, list);
}

void CRecordingServerAgentTwoX::DoGoPreset(qulonglong motorId, const SPtzCommandTarget &target, int presetNo) {
  rec::PresetGo command = PresetCommand<rec::PresetGo>(presetNo);
  SendPtzCommand(motorId, target, command);
}

void CRecordingServerAgentTwoX::DoSetPreset(qulonglong motorId, const SPtzCommandTarget &target, int presetNo,
                                            const QString &presetName) {
  // A control character would break the request's XML or be stored as
  // garbage on the server: refuse the name before anything is sent.
  if (!PtzInputs::IsSendablePresetName(presetName)) {
    LogResultText(nullptr, PtzInputs::kResultInputRefused);
    emit SetPresetsFinished(PtzInputs::kResultInputRefused);
    return;
  }
  rec::PresetSet command = PresetCommand<rec::PresetSet>(presetNo);
  command.presetName = presetName.toUtf8().toStdString();
  emit SetPresetsFinished(SendPtzCommand(motorId, target, command));
}

void CRecordingServerAgentTwoX::DoRemovePreset(qulonglong motorId, const SPtzCommandTarget &target, int presetNo) {
  rec::PresetClear command = PresetCommand<rec::PresetClear>(presetNo);
  emit RemovePresetsFinished(SendPtzCommand(motorId, target, command));
}
