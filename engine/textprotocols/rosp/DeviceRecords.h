// Records the ROSP client keeps about the recorder's cameras, PTZ heads,
// audio, presets, patrols and I/O devices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDataInfoBase {
 public:
  virtual ~CDataInfoBase() = default;

  uint64_t ID = 0;  // centralID in the low half, localID in the high half
  std::wstring name;
  std::wstring description;
};

class CCamInfo : public CDataInfoBase {
 public:
  uint16_t channelNumber = 0;
  int32_t cameraType = 0;
  uint8_t talk = 0;
  uint8_t ptz = 0;
  std::string cameraPosition;
  std::string lensDescription;

  // Fills the camera of index `index` from a login reply.
  void ReadFromLoginReply(const std::string& reply, int index);
};

class CPTZInfo : public CDataInfoBase {
 public:
  uint8_t continuousPatrol = 0;
  uint8_t clearAllPresets = 0;
  uint32_t ptzCapability = 0;
};

class CAudioInfo : public CDataInfoBase {
 public:
  uint8_t supported = 0;
};

class CPresetCell {
 public:
  virtual ~CPresetCell() = default;

  uint8_t set = 0;
  std::string name;
  uint8_t dwell = 0;
  uint8_t speed = 0;
};

struct PatrolGroup {
  int32_t presetPoints[32] = {};
  int32_t pointCount = 0;
  int32_t period = 0;
  int32_t preTime = 0;
  int32_t nextPoint = 0;
  wchar_t name[32] = {};  // not terminated when all 32 are used
};

class CPatrolInfo {
 public:
  virtual ~CPatrolInfo() = default;

  uint8_t enabled = 0;
  int32_t activeGroupIndex = 0;
  int32_t eventTriggerGroupIndex = 0;
  uint16_t groupCount = 0;
  std::vector<int32_t> pointCounts;
  PatrolGroup groups[4];
};

class CPresetInfo : public CDataInfoBase {
 public:
  uint16_t maxPresetNumber = 0;
  int32_t setPresetByIndex = 0;
  std::vector<CPresetCell> presets;
  CPatrolInfo patrol;
};

// Module IDs from 50000 to 59999 are I/O boxes that belong to no camera.
enum : uint32_t {
  kIOBoxModuleFirst = 50000,
  kIOBoxModuleLast = 59999,
  kInputNoAssociatedDevice = 4294967294u,
};

class CDIOInfo {
 public:
  virtual ~CDIOInfo() = default;

  std::string name;
  uint32_t moduleID = 0;
  uint16_t inputPinCount = 0;
  uint16_t outputPinCount = 0;
  uint32_t outputPrivilege = 0;
  std::vector<std::string> inputPinNames;
  std::vector<std::string> outputPinNames;
  std::vector<uint16_t> inputPinIDs;
  std::vector<uint16_t> outputPinIDs;
  std::vector<uint32_t> inputAssociatedDeviceIDs;
};

class CIOPinStatus {
 public:
  virtual ~CIOPinStatus() = default;

  uint32_t inputEnable = 0;
  uint32_t outputEnable = 0;
  uint32_t inputStatus = 0;
  uint32_t outputStatus = 0;
};
