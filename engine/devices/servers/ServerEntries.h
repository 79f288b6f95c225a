// The records that the management agents hand to the device manager (server
// lists, device trees, camera associations, metadata-source settings), the
// event query split across servers, and the records that the server agents'
// signals carry.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "engine/devices/agents/DeviceAgentInterfaces.h"
#include "engine/devices/agents/EntryKind.h"
#include "engine/devices/logs/LogItems.h"

// One network interface of a server or device.
struct SInterfaceEntry {
  QByteArray ipLan;
  int32_t portLan = 0;
  QByteArray ipWan;
  int32_t portWan = 0;
  QByteArray mac;
};

struct STimeZoneEntry {
  int32_t areaCode = 0;
  int32_t dst = 0;
};

// One server of the site's server list.
struct SServerEntry {
  int32_t kind = kEntryOther;  // EEntryKind
  uint64_t id = 0;
  QByteArray name;
  bool enable = true;
  QByteArray info;
  int32_t uiOrder = 0;
  std::vector<SInterfaceEntry> interfaceList;
  STimeZoneEntry timeZone;
  uint64_t totalVolumeSize = 0;
  int32_t serveMode = 0;
  QByteArray serverVersion;
  int32_t hasRedundantPower = 0;
  int32_t configCompatibility = 0;
  int32_t osPlatform = 0;
  int32_t hwPlatform = 0;
  int32_t hwPlatformAdditionInfo1 = 0;
};

// Capability flags of a PTZ motor entry, in the order of its setters.
enum EPtzCapabilityFlag : int {
  kPtzCapPan,
  kPtzCapTilt,
  kPtzCapZoom,
  kPtzCapFocus,
  kPtzCapPreset,
  kPtzCapAutoPan,
  kPtzCapAreaZoom,
  kPtzCapHome,
  kPtzCapMove,
  kPtzCapContinuous,
  kPtzCapDynamicSpeed,
  kPtzCapAutoFocus,
  kPtzCapFlag1,
  kPtzCapFlag2,
  kPtzCapCount
};

// One node of a server's device tree; its children have the same form.
struct SDeviceEntry {
  int32_t kind = kEntryOther;  // EEntryKind
  uint64_t id = 0;
  QByteArray name;
  bool enable = true;
  QByteArray info;
  int32_t uiOrder = 0;
  std::vector<SDeviceEntry> childList;
  std::vector<SInterfaceEntry> interfaceList;
  QByteArray brand;
  QByteArray model;
  QByteArray loginName;
  QByteArray password;
  std::vector<StreamProfileInfo> streamProfiles;        // cameras
  uint64_t cameraId = 0;                                // PTZ motors
  std::array<uint8_t, kPtzCapCount> ptzCapabilities{};  // PTZ motors
  QByteArray pluginId;
  bool isMetadataSource = false;  // the children become metadata nodes
};

// Which devices belong to one camera.
struct SCameraAssociation {
  uint64_t cameraId = 0;
  std::vector<std::pair<uint64_t, uint64_t> > digitalInputs;
  std::vector<std::pair<uint64_t, uint64_t> > outputRelays;
  std::vector<std::pair<uint64_t, uint64_t> > microphones;
  std::vector<std::pair<uint64_t, uint64_t> > speakers;
  std::vector<std::pair<uint64_t, uint64_t> > ptzMotors;
  std::vector<std::pair<uint64_t, uint64_t> > metadataNodes;
};

struct SServerCameraAssociations {
  uint64_t serverId = 0;
  std::vector<SCameraAssociation> associations;
};

// The on-screen display settings of one metadata source.
struct SMetadataSourceParameter {
  QByteArray font;  // UTF-8
  int32_t fontSize = 0;
  int32_t boldFace = 0;
  int32_t textColor = 0;
  int32_t textEdgeColor = 0;
  int32_t backgroundColor = 0;
  int32_t displayWithAssociateCamera = 0;
  int32_t displayFreshMode = 0;
  int32_t displayTimeout = 0;
  float zoneTop = 0;
  float zoneLeft = 0;
  float zoneWidth = 0;
  float zoneHeight = 0;
};
typedef std::map<std::pair<uint64_t, uint64_t>, SMetadataSourceParameter> MetadataSourceParameterMap;

// One tag of a metadata source.
struct SMetadataSourceTag {
  QByteArray tag;  // UTF-8
  uint64_t deviceId = 0;
};

// An event search over a time range (Time64) of devices of one server.
struct SQueryEventParam {
  time64_t startTime = 0;
  time64_t endTime = 0;
  qulonglong serverId = 0;  // 0: the agent's own server
  QList<qulonglong> deviceIds;
  QList<quint32> eventIds;
  bool onlyQueryInSchedule = false;
};

// One event of a query's answer.
struct EventItem {
  time64_t time = 0;
  qulonglong serverId = 0;
  qulonglong sourceId = 0;
  quint32 eventId = 0;
  QString description;
  QString sourceName;
  QString serverHost;
  int serverPort = 0;
};

// The limits a server sets on a motor's patrols.
struct SPatrolConstraints {
  uint32_t maxPatrolNameLength = 64;
  uint32_t maxPatrolAmount = 4;
  uint32_t maxPresetAmountPerPatrol = 32;
  uint32_t maxPresetDuration = 99;
  uint32_t minPresetDuration = 1;
  uint32_t defaultPresetDuration = 3;
  uint32_t maxPatrolIdleTime = 600;
  uint32_t minPatrolIdleTime = 10;
  uint32_t defaultPatrolIdleTime = 30;
};

struct SPatrolStatus {
  bool doingPatrol = false;
  uint32_t appliedPatrolIndex = 0;
};

// One volume of a server's basic status.
struct stVolumeCapacity {
  quint8 index = 0;
  quint32 capacity = 0;
};

// A server's basic status as every server agent reports it; empty (texts
// empty, numbers 0, no volumes) when the fetch failed.
struct stArchiveBasicStatus {
  QString serverName;
  quint64 serverId = 0;
  QString serverAddress;
  QString timeZone;
  quint8 bitrateUnit = 0;
  quint32 validBitMask = 0;
  quint32 ulBitrate1 = 0;
  quint32 dlBitrate1 = 0;
  quint32 ulBitrate2 = 0;
  quint32 dlBitrate2 = 0;
  float cpuTemperature = 0;
  float systemTemperature = 0;
  quint16 cpuFanSpeed = 0;
  quint16 systemFanSpeed = 0;
  float cpuLoading = 0;
  QList<stVolumeCapacity> volumeCapacityList;
};

// A server that a migration could not move.
struct FailServer {
  quint32 type = 0;
  quint64 id = 0;
  quint32 errorCode = 0;
};

// One entry of the device manager's default entry list.
struct SDefaultEntry {
  uint32_t kind = 0;
  uint32_t index = 0;
  std::array<QByteArray, 6> texts;
};

Q_DECLARE_METATYPE(SPatrolConstraints)
Q_DECLARE_METATYPE(SPatrolStatus)
Q_DECLARE_METATYPE(SQueryEventParam)
Q_DECLARE_METATYPE(stArchiveBasicStatus)
Q_DECLARE_METATYPE(FailServer)
Q_DECLARE_METATYPE(QList<EventItem> *)
