// Sentrova flat client interface: the C++ part.
//
// The records here hold standard wide strings and growable arrays, which a C
// caller cannot build or release, so they and the functions that take them
// live apart from rosdk.h. The caller owns these containers outright: the
// functions append to them or assign into them, and destroying the container
// releases everything.
#ifndef SENTROVA_ROSDK_HPP
#define SENTROVA_ROSDK_HPP

#include <string>
#include <vector>

#include "rosdk.h"

namespace rosdk {

struct ST_Rp_SubDevice {
  ST_Rp_ID ID{};
  std::wstring name;
  std::wstring description;
};

struct ST_Rp_Device {
  ST_Rp_ID ID{};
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
  std::vector<ST_Rp_Device> Devices;    // cameras
  std::vector<ST_Rp_Device> IODevices;  // I/O devices
};

// On sites the camera key of a device is {position of its group, low 32 bits
// of its device id}; recorders give one physical group named by their host.
struct ST_Rp_DeviceList {
  std::vector<ST_Rp_DeviceGroup> PhysicalGroup;
  std::vector<ST_Rp_DeviceGroup> LogicalGroup;
};

// presetNo is the zero-based preset slot on the text-protocol recorders.
struct ST_Rp_PTZPreset {
  int32_t presetNo = 0;
  std::wstring name;
};

struct ST_Rp_StreamProfile {
  int32_t profile = RoSDK_PROFILE_NORMAL;
  std::wstring frameRate;
  std::wstring bitRate;
  std::wstring resolution;
  std::wstring videoFormat;
  std::wstring quality;
};

// RoSDK_Login with the texts as wide string values.
int32_t RoSDK_Login(RoSDKHandle** out, uint8_t type, const std::wstring& user, const std::wstring& password,
                    const std::wstring& host, int32_t port);

// The session's cameras and I/O devices in camera-key form (types 1, 2, 3).
int32_t RoSDK_GetCameraList(RoSDKHandle* handle, ST_Rp_DeviceList* list);

// Preset commands point to an ST_Rp_PTZPreset (types 1, 3).
int32_t RoSDK_ControlPTZ(RoSDKHandle* handle, uint64_t key, const ST_Rp_PTZCommand* command);

// Appends the camera's presets (types 1, 3).
int32_t RoSDK_GetPresets(RoSDKHandle* handle, uint64_t key, std::vector<ST_Rp_PTZPreset>* presets);

// Replaces (type 1) or extends (type 3) the caller's array with the camera's profiles.
int32_t RoSDK_GetCameraProfiles(RoSDKHandle* handle, uint64_t key, std::vector<ST_Rp_StreamProfile>* profiles);

}  // namespace rosdk

#endif  // SENTROVA_ROSDK_HPP
