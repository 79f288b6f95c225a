// Custom events, supported event actions by device type, recording schedule
// items, time schedules (the base is spelled `DaylySchedule` on the wire) and
// event-action parameters.

struct CompareItem {
  LONG64 value;
  unsigned int compare;
};
struct CompareList {
  std::vector<struct CompareItem> item;
};
// The fields are plain values, not pointers, so gSOAP writes them all whatever `type` is; a
// receiver cannot tell a count of 0 from one left unset. They go out in declaration order, with
// `compareList` between `prefix` and `postfix`.
struct CustomEventTriggerCondition {
  unsigned int type;
  std::string keyword;
  bool matchCase;
  bool matchWholeWord;
  unsigned int textAdvance;
  std::string prefix;
  struct CompareList compareList;
  std::string postfix;
  unsigned int numberAdvance;
  ULONG64 count;
  unsigned int countPeriodType;
  ULONG64 transactionAmount;
  ULONG64 countPeriod;
};

class CustomEventItem {
 public:
  unsigned int eventId;
  std::string name;
};
class ConfigCustomEventItem : public CustomEventItem {
 public:
  std::string info;
  struct CustomEventTriggerCondition triggerCondition;
};
// Entries held by value: always the listed class, whatever xsi:type says.
struct CustomEventList {
  std::vector<CustomEventItem> item;
};
// Holds the derived class by value, so `info` and `triggerCondition` are kept; copying an entry
// into CustomEventList would slice them off.
struct ConfigCustomEventList {
  std::vector<ConfigCustomEventItem> item;
};

struct SupportEventActionItem {
  @unsigned int eventId;
  std::string definedName;
  bool isRecordingOnEventable;
  struct BITS32_IDList actionIdList;
};
struct SupportEventActionList {
  std::vector<struct SupportEventActionItem> item;
};
class DeviceTypeList;
struct DeviceTypeListItem {
  @unsigned int type;
  struct SupportEventActionList eventActionList;
  // A pointer, because a list held by value would make the type contain itself. Null ends the
  // branch: a parent type with two child types has one childList of two items whose own childList
  // is null.
  DeviceTypeList *childList;
};
class DeviceTypeList {
 public:
  std::vector<struct DeviceTypeListItem> item;
};

struct GeneralRecordingParameter {
  bool recordAudio;
  bool adjustMJPEGFrameRate;
  unsigned int MJPEGFrameRate;
  bool keepKeyFrame;
  unsigned int recordingStreamIndex;
};
// Start and end each have their own event and source device, so recording can begin on one
// device's event and stop on another's.
struct SelectDeviceEventIdListServerItem {
  unsigned int beginEventId;
  struct DeviceIDItem_NotAttribute beginEventSourceId;
  unsigned int endEventId;
  struct DeviceIDItem_NotAttribute endEventSourceId;
};
struct SelectDeviceEventIdList {
  std::vector<struct SelectDeviceEventIdListServerItem> item;
};

class RecordingScheduleItem {
 public:
  ULONG64 genericScheduleId;
};
// Adds no field, so only the class itself, sent as xsi:type, sets it apart from the base.
class DisableRecordingScheduleItem : public RecordingScheduleItem {
 public:
};
class AlwaysRecordingScheduleItem : public RecordingScheduleItem {
 public:
  struct GeneralRecordingParameter setting;
};
class EventRecordingScheduleItem : public AlwaysRecordingScheduleItem {
 public:
  unsigned int preRecordTime;
  unsigned int postRecordTime;
  struct SelectDeviceEventIdList selectDeviceEventIdList;
};
// Carries two parameter sets: `setting`, inherited through EventRecordingScheduleItem from
// AlwaysRecordingScheduleItem, and its own `generalSetting`. Filling one leaves the other
// untouched.
class BoostRecordingScheduleItem : public EventRecordingScheduleItem {
 public:
  struct GeneralRecordingParameter generalSetting;
};
struct RecordingScheduleList {
  // Pointers keep the derived class of each entry; a vector of values would cut it down to
  // `genericScheduleId`.
  std::vector<RecordingScheduleItem *> item;
};

class DaylySchedule : public SysConfigBasicDetailItem {
 public:
  struct PeriodList day;
};
// Six weekdays are named here; with the inherited `day` that makes seven lists, which leaves `day`
// as the only slot for Sunday.
class WeeklySchedule : public DaylySchedule {
 public:
  struct PeriodList mon;
  struct PeriodList tue;
  struct PeriodList wed;
  struct PeriodList thu;
  struct PeriodList fri;
  struct PeriodList sat;
};
class MonthlySchedule : public DaylySchedule {
 public:
  // An unsigned char is a number from 0 to 255 on the wire (xsd:unsignedByte), not a character.
  unsigned char type;
  unsigned char dayInMonth;
  unsigned char whichWeek;
  unsigned char dayInWeek;
  bool finalWeek;
  struct PeriodList next;
};
class YearlySchedule : public MonthlySchedule {
 public:
  unsigned char whichMonth1;
  unsigned char whichMonth2;
};
// Derives from DaylySchedule and not from MonthlySchedule, so its `next` is a separate field that
// code working on MonthlySchedule cannot reach.
class SpecificDaysSchedule : public DaylySchedule {
 public:
  struct DateList dateList;
  struct PeriodList next;
};
struct ScheduleList {
  std::vector<DaylySchedule *> item;
};

struct PresetToGoActionItem {
  struct DeviceIDItem id;
  struct DeviceIDItem associateCameraId;
  unsigned int startPresetId;
  unsigned int endPresetId;
  unsigned int retriggerMotionInterval;
};
struct PresetToGoActionItemList {
  std::vector<struct PresetToGoActionItem> item;
};
struct StartPatrolActionItem {
  struct DeviceIDItem id;
  struct DeviceIDItem associateCameraId;
  unsigned int startPatrolId;
  unsigned int patrolTime;
  unsigned int endPresetId;
  unsigned int estimatedElapsedTimeforPreset;
};
struct StartPatrolActionItemList {
  std::vector<struct StartPatrolActionItem> item;
};
struct VideoPopupMatrixItem {
  ULONG64 maitrixId;
  struct BITS32_IDList monitorList;
};
struct VideoPopupMatrixList {
  std::vector<struct VideoPopupMatrixItem> item;
};

// The action kind travels as the attribute "typeId" on every element.
class ActionParameter {
 public:
  // Plain data, independent of the C++ class: creating an EmailActionParameter does not fill it
  // in, so the sender must set it as well.
  @unsigned int typeId;
};
class PlayAlertSoundParameter : public ActionParameter {
 public:
};
class OnScreenDisplayActionParameter : public ActionParameter {
 public:
  std::string message;
};
class EmailActionParameter : public ActionParameter {
 public:
  struct BITS32_IDList emailIdList;
};
class TriggerOutputActionParameter : public ActionParameter {
 public:
  struct DeviceIDList outputList;
};
class PresetToGoActionParameter : public ActionParameter {
 public:
  struct PresetToGoActionItemList parameterList;
};
class VideoPopupActionParameter : public ActionParameter {
 public:
  struct BITS32_IDList monitorList;
  struct VideoPopupMatrixList matrixMoniterList;
  struct DeviceIDList cameraList;
};
class StartPatrolActionParameter : public ActionParameter {
 public:
  struct StartPatrolActionItemList parameterList;
};
struct ActionItemList {
  std::vector<ActionParameter *> item;
};
