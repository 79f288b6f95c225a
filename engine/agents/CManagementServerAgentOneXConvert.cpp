/*
 * Converts one device entity of a first-generation tree, with everything below it, into a site
 * device record and into a matching status record. The two conversions walk the tree separately:
 * FillDevice and FillUnit call each other for units, while FillStatus calls itself. Both stop at
 * the same depth limit and copy texts and numbers out, so the results do not depend on the
 * protocol's answer afterwards. Type numbers choose the path, and a dynamic_cast confirms the
 * class before its own fields are read.
 */
#include <string>

#include "engine/agents/CManagementServerAgentOneX.h"
#include "engine/devices/agents/DeviceStatusInfo.h"
#include "engine/soap/firstgen/Borea1XResults.h"
#include "sysutils/EngineLog.h"

namespace {

using Borea1X::BOREA_Entity;

// A hostile answer could nest units until the worker's stack runs out.
constexpr int kMaxDeviceDepth = 64;
const char kLogDevicesTooDeep[] = "Device tree deeper than %d levels: the devices below are left out";

// Status names and values of a camera, as the recording servers give them.
const char kStatusRecord[] = "record";
const char kStatusRecordingType[] = "recordingType";
const char kStatusImmervisionSetting[] = "Immervision-Setting";
const char kStatusImmervisionSdkId[] = "immervisionSDKId";
// These numbers go into the status list as decimal text, so readers of the list compare strings
// such as "2".
constexpr int kRecordOff = 1;
constexpr int kRecordOn = 2;
constexpr int kRecordingManual = 1;
constexpr int kRecordingNone = 2;
constexpr int kRecordingScheduled = 3;

QByteArray Utf8(const Borea1X::BoreaText &text) { return text ? QByteArray::fromStdString(*text) : QByteArray(); }

// The site's kind of a device entity; kEntryOther for entities that give no device.
int32_t DeviceKind(int entityType) {
  switch (entityType) {
    case Borea1X::kEntityUnit:
      return kEntryVideoDevice;
    case Borea1X::kEntityIOUnit:
      return kEntryIODevice;
    case Borea1X::kEntitySensor:
      return kEntryCamera;
    case Borea1X::kEntityDigitalInput:
      return kEntryDigitalInput;
    case Borea1X::kEntityOutputRelay:
      return kEntryOutputRelay;
    case Borea1X::kEntityPTZMotor:
      return kEntryPTZMotor;
    default:
      return kEntryOther;
  }
}

// The two types whose children are converted as devices of their own.
bool IsUnit(int entityType) { return entityType == Borea1X::kEntityUnit || entityType == Borea1X::kEntityIOUnit; }

// Whether the children of an entity at `depth` may still be converted.
bool ChildrenFit(int depth) {
  // The first entity has depth 0: a unit at depth 62 may still convert its children at 63, but one
  // at 63 may not. Each unit stopped this way writes its own log line.
  if (depth + 1 < kMaxDeviceDepth) return true;
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, kLogDevicesTooDeep, kMaxDeviceDepth);
  return false;
}

void FillPtzMotor(const Borea1X::BOREA_PTZMotor &motor, SDeviceEntry &out) {
  out.cameraId = 0;
  // Clears the whole table first, so a capability not set below reads as unsupported.
  out.ptzCapabilities.fill(0);
  out.ptzCapabilities[kPtzCapPan] = motor.supportPan;
  out.ptzCapabilities[kPtzCapTilt] = motor.supportTilt;
  out.ptzCapabilities[kPtzCapZoom] = motor.supportZoom;
  out.ptzCapabilities[kPtzCapFocus] = motor.supportFocus;
  out.ptzCapabilities[kPtzCapPreset] = motor.supportPreset;
  // The first generation's auto-pan cannot be driven from here.
  out.ptzCapabilities[kPtzCapAutoPan] = false;
  out.ptzCapabilities[kPtzCapAreaZoom] = motor.supportAreaZoom;
}

void FillSensor(const Borea1X::BOREA_Sensor &sensor, SDeviceEntry &out) {
  // The position is the profile's place in the list, whereas streamIndex is the server's own
  // number; the two need not agree.
  int32_t position = 0;
  for (const Borea1X::BOREA_OutputProfile &profile : sensor.outputProfileList) {
    StreamProfileInfo info;
    info.streamIndex = profile.streamIndex;
    info.position = position++;
    info.frameRate = Utf8(profile.frameRate);
    info.bitRate = Utf8(profile.bitrate);
    info.resolution = Utf8(profile.resolution);
    info.codec = Utf8(profile.codec);
    info.quality = Utf8(profile.quality);
    info.name = Utf8(profile.profileName);
    out.streamProfiles.push_back(info);
  }
}

// Declared ahead because FillUnit and FillDevice call each other.
void FillDevice(const BOREA_Entity &entity, int position, SDeviceEntry &out, int depth);

void FillUnit(const Borea1X::BOREA_DeviceGroup &unit, SDeviceEntry &out, int depth) {
  SInterfaceEntry face;
  face.ipLan = Utf8(unit.ipAddress);
  face.portLan = unit.port;
  face.mac = Utf8(unit.macAddress);
  out.interfaceList.push_back(face);
  out.loginName = Utf8(unit.userName);
  out.password = Utf8(unit.password);
  // Address and login are filled in before this test, so a unit without children, or one at the
  // depth limit, is still a complete record itself.
  if (unit.childEntityList.empty() || !ChildrenFit(depth)) return;
  int position = 0;
  // Each child gets a record, even a null one, so a child's index in childList equals its uiOrder.
  // The reference to the last record stays valid during the recursion, which appends only to that
  // record's own lists.
  for (const std::unique_ptr<BOREA_Entity> &child : unit.childEntityList) {
    out.childList.emplace_back();
    // A child of a class the client does not map stays an empty record,
    // as one of a type that gives no device does.
    if (child) FillDevice(*child, position, out.childList.back(), depth + 1);
    ++position;
  }
}

void FillDevice(const BOREA_Entity &entity, int position, SDeviceEntry &out, int depth) {
  const int32_t kind = DeviceKind(entity.entityType);
  // The record is left as the caller made it, so it has to come in freshly constructed.
  if (kind == kEntryOther) return;
  out.kind = kind;
  out.id = entity.id.localId;
  out.name = Utf8(entity.name);
  out.enable = true;
  out.info = Utf8(entity.description);
  out.uiOrder = position;
  // The common fields above stay set even when the cast fails; only the part specific to the class
  // is then missing.
  if (entity.entityType == Borea1X::kEntityPTZMotor) {
    if (auto *motor = dynamic_cast<const Borea1X::BOREA_PTZMotor *>(&entity)) FillPtzMotor(*motor, out);
  } else if (entity.entityType == Borea1X::kEntitySensor) {
    if (auto *sensor = dynamic_cast<const Borea1X::BOREA_Sensor *>(&entity)) FillSensor(*sensor, out);
  } else if (IsUnit(entity.entityType)) {
    if (auto *unit = dynamic_cast<const Borea1X::BOREA_DeviceGroup *>(&entity)) FillUnit(*unit, out, depth);
  }
}

void FillStatus(const BOREA_Entity &entity, SDeviceStatusInfo &out, int depth) {
  // Set for entities of any type, also those for which FillDevice leaves an empty record.
  out.id = entity.id.localId;
  if (entity.entityType == Borea1X::kEntitySensor) {
    auto *sensor = dynamic_cast<const Borea1X::BOREA_Sensor *>(&entity);
    if (!sensor) return;
    // The manual flag counts only while recording: a sensor that is not recording gets 2 whatever
    // the flag says, a manual recording gets 1 and any other recording gets 3.
    const int recordingType =
        sensor->isRecording ? (sensor->isManualRecord ? kRecordingManual : kRecordingScheduled) : kRecordingNone;
    out.statusList[kStatusRecord] = std::to_string(sensor->isRecording ? kRecordOn : kRecordOff);
    out.statusList[kStatusRecordingType] = std::to_string(recordingType);
    out.statusList[kStatusImmervisionSetting] = std::to_string(sensor->immervisionSetting);
    out.statusList[kStatusImmervisionSdkId] = std::to_string(sensor->immervisionSDKId);
    return;
  }
  if (!IsUnit(entity.entityType)) return;
  // The wider group class is enough here, as only the child list is needed.
  auto *unit = dynamic_cast<const Borea1X::BOREA_Group *>(&entity);
  if (!unit || unit->childEntityList.empty() || !ChildrenFit(depth)) return;
  for (const std::unique_ptr<BOREA_Entity> &child : unit->childEntityList) {
    // Null children get no entry here, unlike in FillUnit. For the children A, null, B, childList
    // has three records and childDeviceList two, so the lists must be matched by id and not by
    // index.
    if (!child) continue;
    out.childDeviceList.emplace_back();
    FillStatus(*child, out.childDeviceList.back(), depth + 1);
  }
}

}  // namespace

// Streams, interfaces and children are appended, so a record used twice would hold them twice. The
// depth starts at 0 for this entity, wherever it sits in the whole tree.
void CManagementServerAgentOneX::ConvertDeviceEntity(const Borea1X::BOREA_Entity &entity, int position,
                                                     SDeviceEntry &out) const {
  FillDevice(entity, position, out, 0);
}

// Child statuses are appended, so this too needs a fresh record. Only sensors fill statusList; a
// unit carries its id and its children's statuses.
void CManagementServerAgentOneX::ConvertDeviceCapabilities(const Borea1X::BOREA_Entity &entity,
                                                           SDeviceStatusInfo &out) const {
  FillStatus(entity, out, 0);
}
