// One physical device of a server's device list (a video device, an I/O
// device or a metadata source device) and the child agents it holds:
// cameras, digital inputs and output relays, PTZ motors and metadata nodes.
// It passes an address change on to its children, applies the device status
// its recording server reports, and announces the changes as signals.
#pragma once

#include <QByteArray>
#include <mutex>
#include <QObject>
#include <QString>
#include <map>
#include <set>
#include <vector>

#include "engine/devices/agents/CCameraAgent.h"
#include "engine/devices/agents/CDIOAgent.h"
#include "engine/devices/agents/CDeviceAgent.h"
#include "engine/devices/agents/CMetadataAgent.h"
#include "engine/devices/agents/CPTZAgent.h"
#include "engine/devices/agents/DeviceAgentInterfaces.h"
#include "engine/devices/agents/DeviceStatusInfo.h"
#include "engine/devices/agents/EntryKind.h"

// Unit kinds.
enum EDeviceUnitKind : int32_t {
  kVideoDeviceUnit = 0,
  kOtherDeviceUnit = 1,  // I/O device, metadata source device
};

// Names and values of the device status a recording server reports for the
// children of a unit.
extern const char kDeviceStatusLock[];                // "lock"
extern const char kDeviceStatusTrigger[];             // "trigger"
extern const char kDeviceStatusRecord[];              // "record"
extern const char kDeviceStatusRecordingType[];       // "recordingType"
extern const char kDeviceStatusImmervisionSetting[];  // "Immervision-Setting"
extern const char kDeviceStatusImmervisionSdkId[];    // "immervisionSDKId"
enum EDeviceStatusValue : int32_t {
  kPtzLocked = 3804,
  kPtzUnlocked = 3805,
  kDigitalInputTriggered = 3400,
  kOutputRelayOn = 3502,
  kManualRecordingType = 1,
};

// The child lock guards the four maps and every walk over them; it is not
// recursive, and no signal is emitted while it is held, so a receiver
// connected directly may call back into the unit. Children are owned by the
// device manager; the unit only refers to them.
class CDeviceUnitAgent : public QObject, public CDeviceAgent, public IDeviceUnitAgent, public IDeviceUnitMediator {
  Q_OBJECT

 public:
  CDeviceUnitAgent() = default;
  ~CDeviceUnitAgent() override = default;

  // IDeviceUnitMediator
  bool HasPTZMotor() override;
  int32_t GetUnitValue() override { return unitValue; }
  int32_t GetUnitExtraValue() override { return 0; }

  // IDeviceUnitAgent
  QList<ICameraAgent *> GetCameraAgents() override;
  QList<IDIOAgent *> GetDIOAgents() override;
  QList<IPTZAgent *> GetPTZAgents() override;
  QList<IMetadataAgent *> GetMetadataAgents() override;
  int32_t GetUnitKind() override { return unitKind; }
  QByteArray GetPluginId() override { return pluginId; }
  QByteArray GetPluginInfo() { return pluginInfo; }

  // Stores the address, then passes it on to the PTZ motors, the digital
  // I/O, the cameras (which restart their live streams in use) and the
  // metadata nodes, each by ascending device id.
  void SetBasicInfo(const QByteArray &host, int32_t port, uint64_t originalServerId, uint64_t targetServerId) override;

  // False for no agent; otherwise stored under its device id, replacing one
  // stored there before.
  bool AddCameraAgent(CCameraAgent *agent);
  bool AddDIOAgent(CDIOAgent *agent);
  bool AddPTZAgent(CPTZAgent *agent);
  bool AddMetadataAgent(CMetadataAgent *agent);
  void ClearChildAgents();
  // Drops every child whose device id is not in `ids`, of whatever kind.
  void RetainChildAgents(const std::set<uint64_t> &ids);
  // Children of all kinds.
  size_t ChildCount();
  // Drops the child, of whatever kind, with the device id.
  void RemoveChildAgent(uint64_t deviceId);

  void SetUnitKind(int32_t kind) { unitKind = kind; }
  // The unit kind of a device-list entry kind: video devices 0, others 1.
  static int32_t UnitKindOfEntry(int32_t entryKind);
  void SetPluginInfo(const QByteArray &text) { pluginInfo = text; }
  void SetPluginId(const QByteArray &text) { pluginId = text; }

  // The lock the server reports for one PTZ motor of the unit.
  void SetPTZControlLock(uint64_t deviceId, bool isLocked);
  // Applies the child entries of the unit's status: PTZ locks, input and
  // relay states, recording flags and fisheye values; the first entry of a
  // device id counts.
  void UpdateDeviceStatus(const SDeviceStatusInfo &unitStatus);

 signals:
  void StartRecording(qulonglong serverID, qulonglong sourceID, bool bStart);
  void StartManualRecording(qulonglong serverID, qulonglong sourceID, bool bStart);
  void UpdatePTZControlLock(qulonglong serverID, qulonglong sourceID, bool bLocked, QString sMessage);
  void IOStateUpdated(qulonglong serverID, qulonglong sourceID, bool bOn);

 private:
  struct Change;

  void Announce(const std::vector<Change> &changes);

  std::map<uint64_t, CCameraAgent *> cameras;
  std::map<uint64_t, CDIOAgent *> dios;
  std::map<uint64_t, CPTZAgent *> ptzs;
  std::map<uint64_t, CMetadataAgent *> metadataAgents;
  std::mutex childLock;  // a standard mutex, so the thread sanitizer sees it
  int32_t unitValue = 1;
  int32_t unitKind = kVideoDeviceUnit;
  QByteArray pluginInfo;
  QByteArray pluginId;
};
