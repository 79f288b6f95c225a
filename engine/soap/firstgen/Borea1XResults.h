#pragma once

// Result classes of the first-generation management client. Operations copy
// what their callers need out of the call's SOAP context into these objects,
// so that the context can go away at the end of every call; the setters read
// them back into schema objects.
//
// Representation: a text that the server may leave empty is a BoreaText,
// which is empty (no value) where the server sent an empty string, unless a
// class says its text is always present. A list is a std::vector: its size
// is the list's count and an empty list holds nothing. Lists of polymorphic
// objects hold owning pointers and may hold null entries (an item of a
// class the client does not map); deleting a root frees the whole tree.
// The type codes entityType and viewItemType tell the classes apart; a
// reader switches on the code and then casts to the class of the code.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Borea1X {

using BoreaText = std::optional<std::string>;

// A text member of a result: no value for an empty string.
BoreaText textOrNull(const std::string &s);

// Overwrites a string's bytes before it is released (device passwords).
void wipe(std::string &s);
void wipe(BoreaText &s);

// Common base of every operation result.
class Borea1XDataBaseClass {
 public:
  Borea1XDataBaseClass() = default;
  virtual ~Borea1XDataBaseClass();
  Borea1XDataBaseClass(const Borea1XDataBaseClass &) = delete;
  Borea1XDataBaseClass &operator=(const Borea1XDataBaseClass &) = delete;
};

// ---------------------------------------------------------------------------
// Device, PTZ, recording, log and version results.

// The one text of a reply; never made from an empty string.
class BOREA_String : public Borea1XDataBaseClass {
 public:
  std::string text;
};

struct BOREA_VolumeCapacity {
  int index = 0;
  std::uint32_t capacity = 0;
};

class BOREA_ServerBasicStatus : public Borea1XDataBaseClass {
 public:
  BoreaText name;
  int bitrateUnit = 0;
  std::uint32_t validBitMask = 0;
  std::uint32_t ulBitrate1 = 0;
  std::uint32_t dlBitrate1 = 0;
  std::uint32_t ulBitrate2 = 0;
  std::uint32_t dlBitrate2 = 0;
  float cpuTemperature = 0;
  float systemTemperature = 0;
  std::uint16_t cpuFanSpeed = 0;
  std::uint16_t systemFanSpeed = 0;
  float cpuLoading = 0;
  int recordingMode = 0;
  std::vector<BOREA_VolumeCapacity> volumes;
};

struct BOREA_RecordingLogItem {
  std::int64_t startTime = 0;
  int duration = 0;
  int fileSeqNo = 0;
};
struct BOREA_SystemLogItem {
  int type = 0;
  std::int64_t time = 0;
};
struct BOREA_EventLogItem {
  int type = 0;
  std::int64_t time = 0;
};

class BOREA_Log : public Borea1XDataBaseClass {
 public:
  int sensorId = 0;
  std::vector<BOREA_RecordingLogItem> recordingLog;
  std::vector<BOREA_SystemLogItem> systemLog;
  std::vector<BOREA_EventLogItem> eventLog;
};

class BOREA_LogData : public Borea1XDataBaseClass {
 public:
  std::vector<std::unique_ptr<BOREA_Log>> logs;
};

class BOREA_PhysicalPresetItem : public Borea1XDataBaseClass {
 public:
  int presetNo = 0;
  BoreaText presetName;
};

class BOREA_DigitalPresetItem : public Borea1XDataBaseClass {
 public:
  int presetNo = 0;
  BoreaText presetName;
  double xDisplacement = 0;
  double yDisplacement = 0;
  double zoomFactor = 0;
};

class BOREA_PtzPresetData : public Borea1XDataBaseClass {
 public:
  std::vector<std::unique_ptr<BOREA_PhysicalPresetItem>> physicalPresets;
  std::vector<std::unique_ptr<BOREA_DigitalPresetItem>> digitalPresets;
};

class BOREA_PresetInPatrolItem : public Borea1XDataBaseClass {
 public:
  int presetNo = 0;
  std::uint32_t presetDuration = 0;
};

class BOREA_PatrolItem : public Borea1XDataBaseClass {
 public:
  BoreaText name;
  bool autoContinuePatrol = false;
  std::uint32_t patrolIdleTime = 0;
  std::vector<std::unique_ptr<BOREA_PresetInPatrolItem>> presets;
};

class BOREA_PtzPatrolData : public Borea1XDataBaseClass {
 public:
  std::vector<std::unique_ptr<BOREA_PatrolItem>> patrols;
};

class BOREA_PTZPatrolStatus : public Borea1XDataBaseClass {
 public:
  bool doingPatrol = false;
  std::uint32_t appliedPatrolIndex = 0;
};

class BOREA_PTZPatrolParameterLimit : public Borea1XDataBaseClass {
 public:
  std::uint32_t maxPatrolNameLength = 0;
  std::uint32_t maxPatrolAmount = 0;
  std::uint32_t maxPresetAmountPerPatrol = 0;
  std::uint32_t maxPresetDuration = 0;
  std::uint32_t minPresetDuration = 0;
  std::uint32_t defaultPresetDuration = 0;
  std::uint32_t maxPatrolIdleTime = 0;
  std::uint32_t minPatrolIdleTime = 0;
  std::uint32_t defaultPatrolIdleTime = 0;
};

// The caller's description of one PTZ command (the input of ptzControl).
// Only the members of the kind's variant are read.
struct BOREA_PTZAxis {
  bool active = false;
  int direction = 0;  // 0: Left/Up/ZoomIn/FocusNear, 1: Right/Down/ZoomOut/FocusFar
  int speedLevel = 0;
};

class BOREA_PTZCommand {
 public:
  enum Kind : int {
    kContinuous = 1,
    kStop = 2,
    kAutoFocus = 3,
    kHome = 4,
    kRectangle = 5,
    kPatrolGo = 6,
    kPatrolStop = 7,
    kPresetGo = 8,
    kPresetSet = 9,
    kPresetClear = 10,
    kDigitalPresetGo = 11,
    kDigitalPresetSet = 12,
    kDigitalPresetClear = 13,
    kJoystick = 14,
  };
  int kind = 0;
  // kContinuous, kJoystick
  BOREA_PTZAxis pan, tilt, zoom, focus;
  // kStop
  bool stopPan = false, stopTilt = false, stopZoom = false, stopFocus = false;
  // kRectangle
  int currentWidth = 0, currentHeight = 0, x = 0, y = 0, width = 0, height = 0, speedLevel = 0;
  // kPatrolGo
  int patrolIndex = 0;
  // kPresetGo ... kDigitalPresetClear
  int presetNo = 0;
  std::string presetName;
  double xDisplacement = 0, yDisplacement = 0, zoomFactor = 0;
};

// A preset store: a command of kind kPresetSet that owns its name.
class BOREA_PresetSet : public BOREA_PTZCommand {
 public:
  BOREA_PresetSet() { kind = kPresetSet; }
  virtual ~BOREA_PresetSet() = default;
};

// ---------------------------------------------------------------------------
// Event results.

class BOREA_EventIdData : public Borea1XDataBaseClass {
 public:
  std::vector<int> ids;
};

class BOREA_ActionAdditionalParameter {
 public:
  virtual ~BOREA_ActionAdditionalParameter() = default;
};

class BOREA_ShowMessageOnGridAdditionalParameter : public BOREA_ActionAdditionalParameter {
 public:
  std::string message;  // always present, empty for an empty message
};

class BOREA_EventActionPairSettingItem : public Borea1XDataBaseClass {
 public:
  std::uint64_t sourceEntityId = 0;
  int eventId = 0;
  int actionId = 0;
  std::uint64_t objectEntityId = 0;
  std::unique_ptr<BOREA_ActionAdditionalParameter> additionalParameter;
};

class BOREA_EventActionPairSetting : public Borea1XDataBaseClass {
 public:
  std::vector<std::unique_ptr<BOREA_EventActionPairSettingItem>> items;
};

struct BOREA_TimeValue {
  int areaCode = 0, dst = 0, year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milliSecond = 0;
};

struct BOREA_EntityId {
  std::uint32_t centralId = 0;
  std::uint32_t localId = 0;
  bool operator==(const BOREA_EntityId &o) const { return centralId == o.centralId && localId == o.localId; }
};

class BOREA_EventInfo {
 public:
  virtual ~BOREA_EventInfo() = default;
  BOREA_TimeValue occurTime;
  BOREA_EntityId sourceEntityId;
  int eventId = 0;
  std::string auxiliaryCode;  // the three texts are always present
  std::string description;
  std::string sourceName;
};

class BOREA_EventData : public Borea1XDataBaseClass {
 public:
  int recordStartIndex = 0;
  std::vector<std::unique_ptr<BOREA_EventInfo>> events;
};

// ---------------------------------------------------------------------------
// Entity tree.

enum EntityType : int {
  kEntitySensorIndicator = 2,
  kEntityServerIndicator = 3,
  kEntityIOIndicator = 4,
  kEntityPOSIndicator = 5,
  kEntityEMapIndicator = 6,
  kEntityDirectory = 7,
  kEntityGateway = 8,
  kEntityArchiver = 9,
  kEntityUnit = 10,
  kEntityIOUnit = 11,
  kEntityPanoramaUnit = 12,
  kEntitySensor = 13,
  kEntityDigitalInput = 14,
  kEntityOutputRelay = 15,
  kEntityMicrophone = 16,
  kEntitySpeaker = 17,
  kEntitySerialPort = 18,
  kEntityPTZMotor = 19,
  kEntityPanorama = 20,
};

class BOREA_Entity : public Borea1XDataBaseClass {
 public:
  BOREA_EntityId id;
  BoreaText name;
  BoreaText description;
  int entityType = 0;
};

using EntityList = std::vector<std::unique_ptr<BOREA_Entity>>;

class BOREA_Group : public BOREA_Entity {
 public:
  EntityList childEntityList;
};

struct BOREA_TimeZone {
  int areaCode = 0;
  int dst = 0;
};

class BOREA_PhysicalGroup : public BOREA_Group {
 public:
  BoreaText macAddress;
  BoreaText ipAddress;
  int port = 0;
  BoreaText ipAddressForLAN;
  int portForLAN = 0;
  BoreaText ipAddressForWAN;
  int portForWAN = 0;
  BOREA_TimeZone timeZone;
  BoreaText appVersion;
  BoreaText verificationCode;
};

class BOREA_ServerGroup : public BOREA_PhysicalGroup {};
class BOREA_Archiver : public BOREA_ServerGroup {
 public:
  std::int64_t deviceAdjustmentCode = 0;  // not carried over from the server
};
class BOREA_Gateway : public BOREA_ServerGroup {};
class BOREA_Directory : public BOREA_ServerGroup {};

class BOREA_DeviceGroup : public BOREA_PhysicalGroup {
 public:
  ~BOREA_DeviceGroup() override;
  BoreaText userName;
  BoreaText password;  // the device's login password: never logged, wiped on destruction
  bool isOnline = false;
};

class BOREA_Unit : public BOREA_DeviceGroup {
 public:
  int numberOfSensor = 0;
};

class BOREA_IOUnit : public BOREA_DeviceGroup {
 public:
  int numberOfInput = 0;
  int numberOfOutput = 0;
};

class BOREA_PanoramaUnit : public BOREA_Group {};

class BOREA_OutputProfile {
 public:
  virtual ~BOREA_OutputProfile() = default;
  int streamIndex = 0;
  BoreaText frameRate;
  BoreaText bitrate;
  BoreaText resolution;
  BoreaText codec;
  BoreaText quality;
  BoreaText profileName;
};

class BOREA_AssociateList {
 public:
  virtual ~BOREA_AssociateList() = default;
  std::vector<BOREA_EntityId> digitalInput;
  std::vector<BOREA_EntityId> outputRelay;
  std::vector<BOREA_EntityId> microphone;
  std::vector<BOREA_EntityId> speaker;
  std::vector<BOREA_EntityId> ptzMotor;
  std::vector<BOREA_EntityId> serialPort;
};

class BOREA_Sensor : public BOREA_Entity {
 public:
  int numberOfStream = 0;
  std::vector<BOREA_OutputProfile> outputProfileList;
  BOREA_AssociateList associateList;
  bool isRecording = false;
  bool isManualRecord = false;
  int immervisionSetting = 0;
  int immervisionSDKId = 0;
  bool hasMotion = false;
  std::int64_t queryStatusTime = 0;
};

class BOREA_DigitalInput : public BOREA_Entity {
 public:
  bool isOn = false;
  std::int64_t queryStatusTime = 0;
};

class BOREA_OutputRelay : public BOREA_Entity {
 public:
  bool isOn = false;
  std::int64_t queryStatusTime = 0;
};

class BOREA_Microphone : public BOREA_Entity {};
class BOREA_Speaker : public BOREA_Entity {};
class BOREA_SerialPort : public BOREA_Entity {};

class BOREA_PTZMotor : public BOREA_Entity {
 public:
  bool supportPan = false;
  bool supportTilt = false;
  bool supportZoom = false;
  bool supportFocus = false;
  bool supportPreset = false;
  bool supportAutoPan = false;
  bool supportAreaZoom = false;
};

struct BOREA_PanoramaSource {
  BOREA_EntityId sensorEntityId;
  int profileId = 0;
  bool isAutoOutputProfile = false;
  float transMatrix[16] = {};
  float homoMatrix[9] = {};
  bool useParameter = false;
  int rotateX = 0;
  int rotateY = 0;
  int rotateZ = 0;
  double scale = 0;
  double transX = 0;
  double transY = 0;
  double transZ = 0;
  double yDisplayRot = 0;
};

class BOREA_Panorama : public BOREA_Entity {
 public:
  double eyeRotateH = 0;
  double eyeRotateV = 0;
  std::vector<BOREA_PanoramaSource> panoramaSourceList;
};

class BOREA_Indicator : public BOREA_Entity {
 public:
  int scaledWidth = 0;
  int scaledHeight = 0;
  int relativePosX = 0;
  int relativePosY = 0;
  int rotateAngle = 0;
  bool flip = false;
  int iconImageId = 0;
};

class BOREA_SensorIndicator : public BOREA_Indicator {
 public:
  BOREA_EntityId associateSensorId;
  int profileId = 0;
  bool showFOV = false;
  int fovRange = 0;
  int fovStartAngle = 0;
  int fovSweepAngle = 0;
};

class BOREA_ServerIndicator : public BOREA_Indicator {
 public:
  BOREA_EntityId associateServerId;
};

class BOREA_IOIndicator : public BOREA_Indicator {
 public:
  BOREA_EntityId associateIOId;
};

class BOREA_POSIndicator : public BOREA_Indicator {
 public:
  BOREA_EntityId associatePOSId;
};

class BOREA_EMapIndicator : public BOREA_Indicator {
 public:
  int imageId = 0;
  int subIconScaleMode = 0;
  int subIconScale = 0;
  EntityList subIndicatorList;
};

class BOREA_DeviceTreeData : public Borea1XDataBaseClass {
 public:
  EntityList trees;  // one per reply item; null where an item gave no object
};

// ---------------------------------------------------------------------------
// View tree.

enum ViewItemType : int {
  kViewItem = 0,
  kSingleStreamViewItem = 1,
  kCarouselViewItem = 2,
  kPanoViewItem = 3,
  kEMapViewItem = 4,
  kIOViewItem = 5,
};

struct BOREA_PTZ {
  double p = 0, t = 0, z = 0;
};

struct BOREA_StreamSrc {
  BOREA_EntityId sensorEntityId;
  int profileId = 0;
  bool isAutoOutputProfile = false;
};

class BOREA_ViewItem {
 public:
  virtual ~BOREA_ViewItem() = default;
  int row = 0;
  int col = 0;
  int rowSpan = 0;
  int colSpan = 0;
  int orderNumber = 0;
  bool isNotVisible = false;
  int viewItemType = 0;
};

class BOREA_SingleStreamViewItem : public BOREA_ViewItem {
 public:
  BOREA_PTZ digitalPTZ;
  BOREA_StreamSrc src;
  bool fixedRatio = false;
  std::uint32_t viewType = 0;
  std::uint32_t cameraPosition = 0;
  float positionPanView[4] = {};
  float positionTiltView[4] = {};
  float positionZoomView[4] = {};
};

class BOREA_CarouselViewItem : public BOREA_ViewItem {
 public:
  BOREA_PTZ digitalPTZ;
  int displayDuration = 0;
  BOREA_EntityId carouselId;
  bool fixedRatio = false;
};

class BOREA_PanoViewItem : public BOREA_ViewItem {
 public:
  BOREA_PTZ digitalPTZ;
  double dEyeRotateH = 0;
  double dEyeRotateV = 0;
  BOREA_EntityId panoramaId;
};

class BOREA_EMapViewItem : public BOREA_ViewItem {
 public:
  double zoomRatio = 0;
  double centerX = 0;
  double centerY = 0;
  BOREA_EntityId eMapIndicatorId;
};

class BOREA_IOViewItem : public BOREA_ViewItem {
 public:
  BOREA_EntityId ioDeviceId;
};

class BOREA_View {
 public:
  BOREA_View() = default;
  BOREA_View(BOREA_View &&) = default;
  BOREA_View &operator=(BOREA_View &&) = default;
  virtual ~BOREA_View() = default;
  std::uint32_t index = 0;
  std::uint64_t viewId = 0;
  std::string name;  // always present once filled
  bool selected = false;
  std::vector<std::unique_ptr<BOREA_ViewItem>> viewItemList;
};

class BOREA_ViewCarousel {
 public:
  virtual ~BOREA_ViewCarousel() = default;
  std::uint32_t index = 0;
  std::uint64_t viewCarouselId = 0;
  std::string name;  // always present once filled
  int displayDuration = 0;
  std::vector<std::uint64_t> referenceViewIDList;
};

class BOREA_ViewFolder : public Borea1XDataBaseClass {
 public:
  std::uint32_t index = 0;
  BoreaText name;  // no value for an empty name
  bool expanded = false;
  std::vector<std::unique_ptr<BOREA_ViewFolder>> viewFolderList;
  std::vector<BOREA_View> viewList;
  std::vector<BOREA_ViewCarousel> viewCarouselList;
};

// ---------------------------------------------------------------------------
// E-Map results.

class BOREA_EMapTreeData : public Borea1XDataBaseClass {
 public:
  EntityList itemList;  // the top-level E-Maps, normally BOREA_EMapIndicator
};

struct BOREA_EMapImageInfo {
  int id = 0;
  int size = 0;
  int imageType = 0;
};

struct BOREA_EMapIconImageInfo {
  int id = 0;
  int size = 0;
  int iconType = 0;
  int imageType = 0;
};

class BOREA_EMapImageIDData : public Borea1XDataBaseClass {
 public:
  std::vector<BOREA_EMapImageInfo> itemList;
};

class BOREA_EMapIconImageIDData : public Borea1XDataBaseClass {
 public:
  std::vector<BOREA_EMapIconImageInfo> itemList;
};

class BOREA_ImageData : public Borea1XDataBaseClass {
 public:
  std::vector<unsigned char> data;  // the image file's bytes
  BoreaText extension;              // "jpg", "bmp", "gif", "png" or "tiff" on results
};

}  // namespace Borea1X
