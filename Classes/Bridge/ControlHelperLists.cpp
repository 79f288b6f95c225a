#include "Classes/Bridge/ControlHelper.h"

#include <algorithm>

namespace sb {

using namespace rosdk;  // NOLINT(google-build-using-namespace): the interface's C names

namespace {

constexpr int32_t kTypeCompact = 2;
constexpr int32_t kTypeBorea = 3;
constexpr int32_t kTypeCompactOther = 4;

// The group a Borea site's management server marks as its own.
constexpr const wchar_t *kMainServerGroup = L"Main Server";

// The physical groups whose cameras a session lists. A Borea site lists its
// main server's group only; when no group carries the mark the interface
// puts that server's group first, so the first group stands in for it.
std::vector<const ST_Rp_DeviceGroup *> usedGroups(const ST_Rp_DeviceList &list, int32_t serverType) {
  std::vector<const ST_Rp_DeviceGroup *> groups;
  for (const ST_Rp_DeviceGroup &group : list.PhysicalGroup) {
    if (serverType != kTypeBorea || group.description == kMainServerGroup) groups.push_back(&group);
  }
  if (serverType == kTypeBorea && groups.empty() && !list.PhysicalGroup.empty())
    groups.push_back(&list.PhysicalGroup.front());
  return groups;
}

// The camera key comes from the first sensor; a camera without one is asked
// for by its own id.
uint64_t cameraKey(const ST_Rp_Device &camera) {
  const ST_Rp_ID id = camera.SensorDevices.empty() ? camera.ID : camera.SensorDevices.front().ID;
  return static_cast<uint64_t>(static_cast<uint32_t>(id.centralID)) |
         (static_cast<uint64_t>(static_cast<uint32_t>(id.localID)) << 32);
}

bool isLowProfile(int32_t kind) { return kind == RoSDK_PROFILE_LOW || kind == RoSDK_PROFILE_MINIMUM; }

void appendSubDevices(const std::vector<ST_Rp_SubDevice> &from, std::vector<ST_Rp_SubDevice> &to,
                      std::vector<bool> &states) {
  to.insert(to.end(), from.begin(), from.end());
  states.insert(states.end(), from.size(), false);
}

}  // namespace

void ControlHelper::update_CameraDeviceAndSensorProfileProfileInfo() {
  cameraCount = 0;
  m_vecCheckedDevice.clear();
  bAllCamSupportSecondProfile = true;
  m_vecCamSupportSecondProfile.clear();
  const int32_t type = serverInfo ? serverInfo->serverType : 0;
  // The compact recorders list profiles they cannot stream without a format.
  const bool needsFormat = type == kTypeCompact || type == kTypeCompactOther;
  for (const ST_Rp_DeviceGroup *group : usedGroups(m_stDeviceList, type)) {
    for (const ST_Rp_Device &camera : group->Devices) {
      std::vector<ST_Rp_StreamProfile> profiles;
      bool lowProfile = false;
      if (RoSDK_GetCameraProfiles(m_hRoSDK, cameraKey(camera), &profiles) == RoSDK_OK) {
        if (profiles.empty()) continue;
        const bool mainProfile = std::any_of(profiles.begin(), profiles.end(), [&](const ST_Rp_StreamProfile &p) {
          return !isLowProfile(p.profile) && (!needsFormat || !p.videoFormat.empty());
        });
        if (!mainProfile) continue;
        lowProfile = std::any_of(profiles.begin(), profiles.end(),
                                 [](const ST_Rp_StreamProfile &p) { return isLowProfile(p.profile); });
      }
      if (!lowProfile) bAllCamSupportSecondProfile = false;
      m_vecCamSupportSecondProfile.push_back(lowProfile);
      m_vecCheckedDevice.push_back(camera);
      ++cameraCount;
    }
  }
}

void ControlHelper::update_IODeviceInfo() {
  m_vecDIOMasterDevice.clear();
  m_vecDIDevice.clear();
  m_vecDIStatus.clear();
  m_vecDODevice.clear();
  m_vecDOStatus.clear();
  for (const ST_Rp_DeviceGroup *group : usedGroups(m_stDeviceList, serverInfo ? serverInfo->serverType : 0)) {
    for (const ST_Rp_Device &device : group->IODevices) {
      m_vecDIOMasterDevice.push_back(device);
      appendSubDevices(device.DIDevices, m_vecDIDevice, m_vecDIStatus);
      appendSubDevices(device.DODevices, m_vecDODevice, m_vecDOStatus);
    }
    for (const ST_Rp_Device &camera : group->Devices) {
      appendSubDevices(camera.DIDevices, m_vecDIDevice, m_vecDIStatus);
      appendSubDevices(camera.DODevices, m_vecDODevice, m_vecDOStatus);
    }
  }
}
void ControlHelper::loginMyView(std::vector<std::shared_ptr<ServerInfo>> /*servers*/) {}
void ControlHelper::loginByEvent(std::vector<std::shared_ptr<ServerInfo>> /*servers*/) {}
void ControlHelper::loginMyViewThread(const std::vector<std::shared_ptr<ServerInfo>> & /*servers*/) {}
void ControlHelper::loginByEventThread(const std::vector<std::shared_ptr<ServerInfo>> & /*servers*/) {}
void ControlHelper::LoginByEventSucs() {}
void ControlHelper::update_AudioAndPtzDeviceInfoOnCam(int32_t /*index*/) {}
void ControlHelper::create_FakeCameraList() {}
bool ControlHelper::updateDeviceByMyView() { return false; }
bool ControlHelper::loginAndGetCameraList() { return false; }
bool ControlHelper::loginAndGetRecordingServerList() { return false; }
std::vector<rosdk::ST_Rp_Device> ControlHelper::getAllCameraList() { return {}; }
std::vector<rosdk::ST_Rp_Device_Ext> ControlHelper::getAllCameraListFromRecordingServer(
    rosdk::ST_Rp_ID_Ext /*serverId*/) {
  return {};
}
bool ControlHelper::updateCameraListFromRecordingServer(rosdk::ST_Rp_ID_Ext /*serverId*/) { return false; }
QString ControlHelper::getCameraNameFromIDExt(rosdk::ST_Rp_ID_Ext /*sensorId*/) { return QString(); }
const rosdk::ST_Rp_Device_Ext *ControlHelper::searchExtDeviceBySensorDeviceIndex(int32_t /*index*/) { return nullptr; }

}  // namespace sb
