// Plain records shared between the text-protocol clients and the flat
// function interface above them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Defines the plain records that pass ids, times, device trees, events, PTZ commands and log
// results between the text-protocol clients and the interface above them. They carry no behaviour
// beyond default values; only the two id helpers compute anything. Records built from strings and
// vectors copy in full, while those with raw pointers copy just the pointer, so ownership has to
// be settled between sender and receiver.
struct ST_Rp_ID {
  int32_t centralID = 0;
  int32_t localID = 0;
};

// centralID travels in the low half, localID in the high half.
inline uint64_t PackRpId(const ST_Rp_ID& id) {
  // The step through uint32_t stops sign extension: centralID -1 fills only the low half and
  // leaves localID intact. centralID 5 with localID 2 gives 0x0000000200000005.
  return static_cast<uint64_t>(static_cast<uint32_t>(id.centralID)) |
         (static_cast<uint64_t>(static_cast<uint32_t>(id.localID)) << 32);
}

inline ST_Rp_ID UnpackRpId(uint64_t value) {
  ST_Rp_ID id;
  // Exact inverse of PackRpId, negative ids included.
  id.centralID = static_cast<int32_t>(static_cast<uint32_t>(value & 0xFFFFFFFFu));
  id.localID = static_cast<int32_t>(static_cast<uint32_t>(value >> 32));
  return id;
}

// Both halves are 64 bits wide here, so this id does not fit the packed form of PackRpId.
struct ST_Rp_ID_Ext {
  uint64_t centralID = 0;
  uint64_t localID = 0;
};

// A record left at its defaults has month 0, which CDateTime::FromDataTime refuses as invalid.
struct ST_Rp_DataTime {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t millisecond = 0;
};

struct ST_Rp_SubDevice {
  ST_Rp_ID ID;
  std::wstring name;
  std::wstring description;
};

struct ST_Rp_Device {
  ST_Rp_ID ID;
  std::wstring name;
  std::wstring description;
  std::vector<ST_Rp_SubDevice> SensorDevices;
  std::vector<ST_Rp_SubDevice> PTZDevices;
  std::vector<ST_Rp_SubDevice> AudioDevices;
  std::vector<ST_Rp_SubDevice> DIDevices;
  std::vector<ST_Rp_SubDevice> DODevices;
};

struct ST_Rp_DeviceGroup {
  std::wstring name;
  std::wstring description;
  std::vector<ST_Rp_Device> cameras;
  std::vector<ST_Rp_Device> ioBoxes;
};

struct ST_Rp_DeviceList {
  std::vector<ST_Rp_DeviceGroup> PhysicalGroup;
  std::vector<ST_Rp_DeviceGroup> LogicalGroup;
};

struct ST_Rp_Event {
  ST_Rp_DataTime occurTime;
  ST_Rp_ID sourceID;
  int32_t eventID = 0;
  // The three texts are pointers, so the by-value event given to RpEventFunction shares them with
  // the sender. A receiver that keeps an event should copy the strings, and each pointer may be
  // null.
  const std::wstring* auxiliaryCode = nullptr;
  const std::wstring* description = nullptr;
  const std::wstring* sourceName = nullptr;
};

struct ST_Rp_Frame {
  ST_Rp_DataTime time;
  uint8_t* data = nullptr;  // new[]-allocated; the receiver frees it with delete[]
  int32_t length = 0;
  int32_t width = 0;
  int32_t height = 0;
};

typedef void (*RpEventFunction)(ST_Rp_Event event, void* user);

struct RpEventCallback {
  RpEventFunction function = nullptr;
  void* user = nullptr;
};

struct ST_Rp_PTZPreset {
  uint32_t index = 0;
  std::wstring name;
};

struct ST_Rp_TalkAudioFormat {
  int32_t channel = 0;
  int32_t bitsPerSample = 0;
  int32_t sampleRate = 0;
  int32_t sampleRequest = 0;
};

struct ROSPProfileRecord {
  std::wstring profileName;
  std::wstring videoFormat;
  std::wstring frameRate;
  std::wstring resolution;
  std::wstring quality;
  std::wstring bitRate;
  uint8_t reserved1 = 0;
  uint8_t reserved2 = 0;
  uint8_t reserved3 = 0;
  uint32_t reserved4 = 0;
  uint8_t reserved5 = 0;
  std::wstring alias;
  std::wstring rawSource;
  std::wstring height;
  std::wstring width;
  std::wstring sourceStream;
};

struct PTZMoveParam {
  int32_t pan = 0;
  int32_t tilt = 0;
  int32_t zoom = 0;
  int32_t focus = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
};

struct PTZPresetParam {
  uint32_t index = 0;
  const wchar_t* name = nullptr;
};

enum PTZCommandKind : int32_t {
  kPTZStop = 0,
  kPTZMove = 1,
  kPTZAutoFocus = 2,
  kPTZHome = 3,
  kPTZNoAction = 4,
  kPTZPresetGo = 5,
  kPTZPresetSet = 6,
  kPTZPresetClear = 7,
  kPTZPatrolStart = 8,
  kPTZPatrolStop = 9,
  kPTZJoystick = 10,
};

struct PTZCommandRecord {
  int32_t kind = 0;
  // The pointer carries no type of its own, so kind must be set to match the record it points to.
  const void* param = nullptr;  // PTZMoveParam or PTZPresetParam, by kind
};

struct PushRegistrationRecord {
  const wchar_t* deviceId = nullptr;
  const wchar_t* deviceName = nullptr;
  const wchar_t* information = nullptr;
};

// Results of the ROPP day-log and record-log queries. The arrays are plain
// new[] arrays owned by the caller, released with the matching free functions
// of ROPPLogs.h.
struct ST_Rp_ScheduleLog {
  ST_Rp_ID ID;
  ST_Rp_DataTime start;
  ST_Rp_DataTime end;
  int32_t type = 0;
};

// Has no destructor and copies shallowly: two copies share one items array, which must be released
// once only.
struct ST_Rp_ScheduleLogList {
  int32_t count = 0;
  ST_Rp_ScheduleLog* items = nullptr;
};

// Two levels of arrays: logListList holds size lists, and each of them has its own count and
// items.
struct ST_Rp_ScheduleLogListList {
  int32_t size = 0;
  ST_Rp_ScheduleLogList* logListList = nullptr;  // one list per record kind
};

struct ST_Rp_RecordLogExt {
  ST_Rp_ID_Ext ID;
  ST_Rp_DataTime start;
  ST_Rp_DataTime end;
};

struct ST_Rp_RecordLogListExt {
  int32_t count = 0;
  ST_Rp_RecordLogExt* items = nullptr;
};

struct ST_Rp_RecordLogListListExt {
  int32_t size = 0;
  ST_Rp_RecordLogListExt* logListList = nullptr;  // one list per record kind
};
