// What the site model's device agents offer the rest of the engine: a camera
// with its stream profiles, live clients, fisheye values and associated
// devices; a digital input or output relay; a PTZ motor; a device unit with
// its children; a metadata node. Each inherits IDeviceAgent virtually, so an
// agent holds one IDeviceAgent whatever interfaces it offers.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <cstdint>
#include <map>

#include "engine/devices/agents/IAgent.h"
#include "engine/devices/agents/PtzRecords.h"

class ILiveVideoStreamClient;
class ILiveMetadataStreamClient;

// One output profile of a camera.
struct StreamProfileInfo {
  int32_t streamIndex = 0;  // the server's index of the stream
  int32_t position = 0;     // place in the camera's profile list, from 0
  QByteArray bitRate;
  QByteArray frameRate;
  QByteArray resolution;
  QByteArray codec;
  QByteArray quality;
  QByteArray name;  // the custom name when there is one, else the profile name
};

// A device of the site: its server id and device id.
typedef QPair<uint64_t, uint64_t> DeviceKey;
typedef QList<DeviceKey> DeviceKeyList;

class ICameraAgent : public virtual IDeviceAgent {
 public:
  // A record of zeros and empty texts when no profile stands at the position.
  virtual StreamProfileInfo GetStreamProfile(int32_t position) = 0;
  // By ascending position.
  virtual QList<StreamProfileInfo> GetStreamProfiles() = 0;
  // The profile's live client, made (stopped) on first use; the agent keeps
  // it until it is deleted itself.
  virtual ILiveVideoStreamClient *GetLiveVideoStreamClient(int32_t streamProfile) = 0;
  virtual int GetImmervisionSetting() = 0;
  virtual int GetImmervisionSDKId() = 0;
  // The calibration of the first entry within 10 pixels of the size in both
  // directions, else the default one (may be empty).
  virtual QByteArray GetFisheyeCalibration(int32_t width, int32_t height) = 0;
  virtual DeviceKeyList GetAssociatedDigitalInputs() = 0;
  virtual DeviceKeyList GetAssociatedOutputRelays() = 0;
  virtual DeviceKeyList GetAssociatedPTZMotors() = 0;
  virtual DeviceKeyList GetAssociatedMetadataNodes() = 0;
  // Bits per second received by the live clients' open sessions together.
  virtual float GetLiveBitRate() = 0;
  virtual QByteArray GetBrand() = 0;
  virtual QByteArray GetAddress() = 0;
  virtual void ControlRecording(bool start) = 0;
  // Whether the device is one of the camera's associated inputs, relays,
  // microphones, speakers or metadata nodes (PTZ motors are not searched).
  virtual bool IsAssociated(uint64_t serverId, uint64_t deviceId) = 0;
  virtual bool IsRecording() = 0;
  virtual bool IsManualRecording() = 0;
  virtual void SetName(const char *name) = 0;
  virtual void LogLiveViewStatus() = 0;

 protected:
  ~ICameraAgent() = default;
};

class IDIOAgent : public virtual IDeviceAgent {
 public:
  // Switches an output relay; a digital input ignores it.
  virtual void ControlOutput(bool on) = 0;
  // Input triggered, or relay switched on.
  virtual bool GetState() = 0;
  virtual bool IsInput() = 0;
  virtual int32_t GetUnitValue() = 0;

 protected:
  ~IDIOAgent() = default;
};

// The control calls queue requests on the motor's server. Where an
// operation takes the motor id, the caller gives it; the patrol, auto-pan,
// speed and lock requests always carry the agent's own id.
class IPTZAgent : public virtual IDeviceAgent {
 public:
  virtual SPtzPresetList GetPresets(uint64_t motorId, bool wait) = 0;
  virtual uint64_t GetCameraId() = 0;
  virtual bool SupportsPan() = 0;
  virtual bool SupportsTilt() = 0;
  virtual bool SupportsZoom() = 0;
  virtual bool SupportsFocus() = 0;
  virtual bool SupportsPreset() = 0;
  virtual bool SupportsAutoPan() = 0;
  virtual bool SupportsAreaZoom() = 0;
  virtual bool SupportsHome() = 0;
  virtual bool SupportsMove() = 0;
  virtual bool SupportsContinuous() = 0;
  virtual bool SupportsDynamicSpeed() = 0;
  virtual bool SupportsAutoFocus() = 0;
  virtual bool GetSecondGenerationFlag1() = 0;
  virtual bool GetSecondGenerationFlag2() = 0;
  virtual bool HasPTZMotor() = 0;
  virtual int32_t GetUnitValue() = 0;
  virtual int32_t GetUnitExtraValue() = 0;
  virtual bool IsLocked() = 0;
  // Whether the lock on the motor belongs to this client.
  virtual bool IsLockOwner() = 0;
  virtual void MoveJoystick(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId, int x,
                            int y, int z) = 0;
  virtual void MoveContinuous(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                              int pan, int tilt, int zoom, int focus) = 0;
  virtual void StopMove(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId, bool pan,
                        bool tilt, bool zoom, bool focus) = 0;
  virtual void AutoFocus(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId) = 0;
  virtual void ZoomToArea(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                          const QSize &viewSize, const QPoint &topLeft) = 0;
  virtual void ZoomToRectangle(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                               const QSize &viewSize, const QRect &area) = 0;
  virtual void GoHome(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId) = 0;
  virtual void SetMoveSpeed(uint64_t motorId, uint32_t level) = 0;
  virtual void GoToPreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                          int presetNo) = 0;
  virtual void SetPreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                         int presetNo, const QString &presetName) = 0;
  virtual void ClearPreset(uint64_t motorId, uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId,
                           int presetNo) = 0;
  virtual void GetPatrolConstraints() = 0;
  virtual void GetPatrolStatus() = 0;
  virtual void GetPatrolSettings() = 0;
  virtual void SetPatrolSettings(const SPatrolSettings &settings) = 0;
  virtual void StartPatrol(uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId, uint32_t patrolIndex) = 0;
  virtual void StopPatrol(uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId) = 0;
  virtual void StartAutoPan(uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId) = 0;
  virtual void StopAutoPan(uint64_t currentTime, uint64_t cameraId, uint32_t streamProfileId) = 0;
  virtual void GetPTZSpeed(uint64_t cameraId, uint32_t streamProfileId) = 0;
  virtual void SetPTZSpeed(uint64_t cameraId, uint32_t streamProfileId, const QString &parameter) = 0;
  virtual void LockPTZ(bool lock) = 0;

 protected:
  ~IPTZAgent() = default;
};

// A metadata node of a device unit: its live metadata stream and how its
// text is shown over video.
class IMetadataAgent : public virtual IDeviceAgent {
 public:
  // Made on first use; owned by the agent, the same one on every call.
  virtual ILiveMetadataStreamClient *GetLiveMetadataStreamClient() = 0;
  virtual QString GetFont() = 0;
  virtual uint32_t GetFontSize() = 0;
  virtual bool IsBoldFace() = 0;
  virtual uint32_t GetTextColor() = 0;
  virtual uint32_t GetTextEdgeColor() = 0;
  virtual uint32_t GetBackgroundColor() = 0;
  // x = left, y = top, as fractions of the picture.
  virtual QRectF GetDisplayZone() = 0;
  virtual uint32_t GetDisplayFreshMode() = 0;
  virtual uint32_t GetDisplayTimeout() = 0;
  virtual QString GetPluginNodeId() = 0;
  virtual bool IsDisplayWithAssociateCamera() = 0;
  // Event id -> UTF-8 name, by ascending id.
  virtual std::map<uint32_t, QByteArray> GetCustomEventNames() = 0;
  // One line about the live session, when there is a live client.
  virtual void DumpLiveStreamState() = 0;

 protected:
  ~IMetadataAgent() = default;
};

// One physical device of a server (video device, I/O device or metadata
// source device) and the devices it holds. The lists are snapshots taken
// under the unit's lock, by ascending device id.
class IDeviceUnitAgent : public virtual IDeviceAgent {
 public:
  virtual QList<ICameraAgent *> GetCameraAgents() = 0;
  virtual QList<IDIOAgent *> GetDIOAgents() = 0;
  virtual QList<IPTZAgent *> GetPTZAgents() = 0;
  virtual QList<IMetadataAgent *> GetMetadataAgents() = 0;
  // 0 for a video device, 1 for any other unit.
  virtual int32_t GetUnitKind() = 0;
  virtual QByteArray GetPluginId() = 0;

 protected:
  ~IDeviceUnitAgent() = default;
};
