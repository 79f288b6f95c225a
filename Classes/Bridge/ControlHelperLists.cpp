#include "Classes/Bridge/ControlHelper.h"

#include <QtGlobal>
#include <algorithm>
#include <type_traits>
#include <utility>

#include "Classes/Platform/MainThread.h"

namespace sb {

using namespace rosdk;  // NOLINT(google-build-using-namespace): the interface's C names

namespace {

// The group a Borea site's management server marks as its own.
constexpr const wchar_t *kMainServerGroup = L"Main Server";

// The physical groups whose cameras a session lists. A Borea site lists its
// main server's group only; when no group carries the mark the interface
// puts that server's group first, so the first group stands in for it.
std::vector<const ST_Rp_DeviceGroup *> usedGroups(const ST_Rp_DeviceList &list, int32_t serverType) {
  std::vector<const ST_Rp_DeviceGroup *> groups;
  for (const ST_Rp_DeviceGroup &group : list.PhysicalGroup) {
    if (serverType != ControlHelper::kServerBorea || group.description == kMainServerGroup) groups.push_back(&group);
  }
  if (serverType == ControlHelper::kServerBorea && groups.empty() && !list.PhysicalGroup.empty())
    groups.push_back(&list.PhysicalGroup.front());
  return groups;
}

// The camera key comes from the first sensor; a camera without one is asked
// for by its own id.
uint64_t idKey(const ST_Rp_ID &id) {
  return static_cast<uint64_t>(static_cast<uint32_t>(id.centralID)) |
         (static_cast<uint64_t>(static_cast<uint32_t>(id.localID)) << 32);
}

uint64_t cameraKey(const ST_Rp_Device &camera) {
  return idKey(camera.SensorDevices.empty() ? camera.ID : camera.SensorDevices.front().ID);
}

bool isLowProfile(int32_t kind) { return kind == RoSDK_PROFILE_LOW || kind == RoSDK_PROFILE_MINIMUM; }

QString textOf(const wchar_t *text) { return text ? QString::fromWCharArray(text) : QString(); }

// The entries of an array-form list; an empty range when the list holds no
// array.
template <class List>
auto items(const List &list) {
  using Item = std::remove_pointer_t<decltype(list.items)>;
  struct Range {
    const Item *first;
    const Item *last;
    const Item *begin() const { return first; }
    const Item *end() const { return last; }
  };
  if (!list.items) return Range{nullptr, nullptr};
  return Range{list.items, list.items + list.size};
}

void appendExtSubDevices(const ST_Rp_SubDevice_Ext_List &from, std::vector<ST_Rp_SubDevice_Ext> &to,
                         std::vector<bool> &states) {
  for (const ST_Rp_SubDevice_Ext &sub : items(from)) {
    to.push_back(sub);
    states.push_back(false);
  }
}

// Whether a multi-site camera sensor has a low-resolution stream; a failed
// query counts as none.
bool hasLowProfileById(RoSDKHandle *handle, const ST_Rp_ID_Ext &id) {
  ST_Rp_StreamProfile_CS_List profiles{};
  if (RoSDK_GetCameraProfilesById(handle, id.centralID, id.localID, &profiles) != RoSDK_OK) {
    RoSDK_FreeCameraProfiles(handle, &profiles);
    return false;
  }
  bool low = false;
  for (const ST_Rp_StreamProfile_CS &profile : items(profiles)) low = low || isLowProfile(profile.profile);
  RoSDK_FreeCameraProfiles(handle, &profiles);
  return low;
}

// A multi-site group's cameras with a sensor, in ascending device number;
// cameras of equal numbers keep their order and a negative number or an
// unknown device leaves the camera out.
std::vector<const ST_Rp_Device_Ext *> camerasByNumber(RoSDKHandle *handle, const ST_Rp_DeviceGroup_Ext &group) {
  std::vector<std::pair<int32_t, const ST_Rp_Device_Ext *>> numbered;
  for (const ST_Rp_Device_Ext &camera : items(group.Devices)) {
    uint32_t value = 0;
    if (camera.SensorDevices.size == 0) continue;
    if (RoSDK_GetDeviceValue(handle, camera.ID.centralID, camera.ID.localID, &value) != RoSDK_OK) continue;
    const auto number = static_cast<int32_t>(value);
    if (number >= 0) numbered.emplace_back(number, &camera);
  }
  std::stable_sort(numbered.begin(), numbered.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<const ST_Rp_Device_Ext *> cameras;
  for (const auto &entry : numbered) cameras.push_back(entry.second);
  return cameras;
}

void appendSubDevices(const std::vector<ST_Rp_SubDevice> &from, std::vector<ST_Rp_SubDevice> &to,
                      std::vector<bool> &states) {
  to.insert(to.end(), from.begin(), from.end());
  states.insert(states.end(), from.size(), false);
}

// Reads a recorder camera's profiles as the camera-list rebuild does: true
// when the camera is listed, with *low telling whether it has a
// low-resolution stream. A failed query lists it without one.
bool readProfiles(RoSDKHandle *handle, const ST_Rp_Device &camera, bool needsFormat, bool *low) {
  std::vector<ST_Rp_StreamProfile> profiles;
  *low = false;
  if (RoSDK_GetCameraProfiles(handle, cameraKey(camera), &profiles) != RoSDK_OK) return true;
  if (profiles.empty()) return false;
  const bool mainProfile = std::any_of(profiles.begin(), profiles.end(), [&](const ST_Rp_StreamProfile &p) {
    return !isLowProfile(p.profile) && (!needsFormat || !p.videoFormat.empty());
  });
  if (!mainProfile) return false;
  *low = std::any_of(profiles.begin(), profiles.end(),
                     [](const ST_Rp_StreamProfile &p) { return isLowProfile(p.profile); });
  return true;
}

}  // namespace

void ControlHelper::countCamera(bool lowProfile) {
  if (!lowProfile) bAllCamSupportSecondProfile = false;
  m_vecCamSupportSecondProfile.push_back(lowProfile);
  ++cameraCount;
}

void ControlHelper::update_CameraDeviceAndSensorProfileProfileInfo() {
  cameraCount = 0;
  m_vecCheckedDevice.clear();
  bAllCamSupportSecondProfile = true;
  m_vecCamSupportSecondProfile.clear();
  const int32_t type = serverInfo ? serverInfo->serverType : 0;
  // The compact recorders list profiles they cannot stream without a format.
  const bool needsFormat = type == kServerCompact || type == kServerCompactOther;
  for (const ST_Rp_DeviceGroup *group : usedGroups(m_stDeviceList, type)) {
    for (const ST_Rp_Device &camera : group->Devices) {
      bool lowProfile = false;
      if (!readProfiles(m_hRoSDK, camera, needsFormat, &lowProfile)) continue;
      m_vecCheckedDevice.push_back(camera);
      countCamera(lowProfile);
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
void ControlHelper::loginMyView(std::vector<std::shared_ptr<ServerInfo>> servers) {
  startSessionThread([servers = std::move(servers)](ControlHelper &session) { session.loginMyViewThread(servers); });
}

void ControlHelper::loginByEvent(std::vector<std::shared_ptr<ServerInfo>> servers) {
  startSessionThread([servers = std::move(servers)](ControlHelper &session) { session.loginByEventThread(servers); });
}

void ControlHelper::loginMyViewThread(const std::vector<std::shared_ptr<ServerInfo>> &servers) {
  bool loggedIn = false;
  for (const auto &candidate : servers) {
    if (!candidate) continue;
    serverInfo = candidate;
    if (candidate->serverType > kServerAurelin) continue;
    if ((loggedIn = loginByAllKindOfServer())) break;
  }
  if (!loggedIn) {
    MainThread::invokeAndWait([this] { LoginFail(); });
    return;
  }
  if (serverInfo->serverType == kServerAurelin && myViewServerInfo) {
    // Each recording server that records a camera of the view fetches its
    // device list once.
    for (const ST_Rp_Server &server : m_vecServerList) {
      const QString central = QString::number(server.ID.centralID);
      const QString local = QString::number(server.ID.localID);
      const auto &cameras = myViewServerInfo->cameraList;
      const bool wanted = std::any_of(cameras.begin(), cameras.end(), [&](const auto &camera) {
        return camera && camera->rsCentralID == central && camera->rsLocalID == local;
      });
      if (wanted) RoSDK_RequestRemoteInfo(m_hRoSDK, &server.ID, 0, nullptr);
    }
  }
  updateDeviceByMyView();
  MainThread::invokeAndWait([this] { LoginSucs(); });
}

void ControlHelper::loginByEventThread(const std::vector<std::shared_ptr<ServerInfo>> &servers) {
  const int32_t eventCamera = eventInfo ? eventInfo->cameraID.toInt() : -1;
  bool found = false;
  for (const auto &candidate : servers) {
    if (!candidate) continue;
    releaseLogin();
    serverInfo = candidate;
    if (services_.platform) {
      const Reachability reach = services_.platform->reachability(candidate->serverIP);
      if (reach == Reachability::NotReachable) {
        qInfo("serverInfo.serverIP is NotReachable");
        continue;
      }
      // A private address cannot be reached over the cellular network.
      const QString &ip = candidate->serverIP;
      if (reach == Reachability::ReachableViaWWAN &&
          (ip.startsWith("10.") || ip.startsWith("172.") || ip.startsWith("192.168")))
        continue;
    }
    if (!loginKelvandor()) continue;
    if (!m_hLVPlayer) {
      if (RoSDK_OpenLiveView(m_hRoSDK, &m_hLVPlayer) != RoSDK_OK) continue;
      RoSDK_DisableLiveAudio(m_hLVPlayer);
    }
    if (!m_hRoSDKPlayback && RoSDK_Login(&m_hRoSDKPlayback, RoSDK_TYPE_ROPP, candidate->userName.toStdWString(),
                                         candidate->userPassword.toStdWString(), candidate->serverIP.toStdWString(),
                                         static_cast<uint16_t>(candidate->serverPlaybackPort.toInt())) != RoSDK_OK)
      continue;
    update_CameraDeviceAndSensorProfileProfileInfo();
    update_IODeviceInfo();
    found = std::any_of(m_vecCheckedDevice.begin(), m_vecCheckedDevice.end(),
                        [&](const ST_Rp_Device &camera) { return camera.ID.localID == eventCamera; });
    if (found) break;
  }
  if (found)
    MainThread::invokeAndWait([this] { LoginByEventSucs(); });
  else
    MainThread::invokeAndWait([this] { LoginFail(); });
}

void ControlHelper::LoginByEventSucs() {
  {
    std::lock_guard<Condition> lock(m_Condition);
    isRunning = true;
  }
  const int32_t eventCamera = eventInfo ? eventInfo->cameraID.toInt() : -1;
  int32_t index = -1;
  for (size_t i = 0; i < m_vecCheckedDevice.size(); ++i) {
    if (m_vecCheckedDevice[i].ID.localID == eventCamera) {
      index = static_cast<int32_t>(i);
      break;
    }
  }
  connectToAllCam();
  serverManagerDelegate.call(
      [&](ControlHelperLoginDelegate &d) { d.controlHelperStartEventViewByIndex(*this, index); });
}

void ControlHelper::update_AudioAndPtzDeviceInfoOnCam(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= cameraHelperArray.size() ||
      static_cast<size_t>(index) >= m_vecCheckedDevice.size() || !m_hRoSDK || !serverInfo ||
      !isRecorderType(serverInfo->serverType))
    return;
  ST_Rp_Device &listed = m_vecCheckedDevice[index];
  // Both refresh the recorder session's own audio and PTZ data.
  const uint64_t key = idKey(listed.ID);
  RoSDK_QuerySupportAudio(m_hRoSDK, &key);
  RoSDK_GetPTZInfo(m_hRoSDK, &key);
  m_stDeviceList.PhysicalGroup.clear();
  m_stDeviceList.LogicalGroup.clear();
  RoSDK_GetCameraList(m_hRoSDK, &m_stDeviceList);
  for (const ST_Rp_DeviceGroup *group : usedGroups(m_stDeviceList, serverInfo->serverType)) {
    const auto same = std::find_if(group->Devices.begin(), group->Devices.end(), [&](const ST_Rp_Device &camera) {
      return camera.ID.centralID == listed.ID.centralID && camera.ID.localID == listed.ID.localID;
    });
    if (same != group->Devices.end()) listed = *same;
  }
}

void ControlHelper::clearExtLists() {
  if (m_extDeviceList.PhysicalGroup.size > 0 || m_extDeviceList.LogicalGroup.size > 0) {
    if (m_hRoSDK) RoSDK_FreeCameraList(m_hRoSDK, &m_extDeviceList);
  }
  m_extDeviceList = ST_Rp_DeviceList_Ext{};
  m_vecExtCheckedDevice.clear();
  m_vecExtDIDevice.clear();
  m_vecExtDODevice.clear();
  m_vecDIStatus.clear();
  m_vecDOStatus.clear();
  m_placeholderNames.clear();
}

void ControlHelper::create_FakeCameraList() {
  cameraCount = 0;
  bAllCamSupportSecondProfile = true;
  m_vecCamSupportSecondProfile.clear();
  const int32_t type = serverInfo ? serverInfo->serverType : kServerUnknown;
  if (type == kServerAurelin) {
    clearExtLists();
  } else {
    m_vecCheckedDevice.clear();
    m_vecDODevice.clear();
    m_vecDOStatus.clear();
    m_vecDIDevice.clear();
    m_vecDIStatus.clear();
  }
  if (!myViewServerInfo) return;
  for (const auto &camera : myViewServerInfo->cameraList) {
    if (!camera) continue;
    if (type == kServerAurelin) {
      ST_Rp_SubDevice_Ext sensor{};
      sensor.ID.centralID = camera->camCentralID.toULongLong();
      sensor.ID.localID = camera->camLocalID.toULongLong();
      m_placeholderNames.push_back(camera->cameraName.toStdWString());
      sensor.name = const_cast<wchar_t *>(m_placeholderNames.back().c_str());
      sensor.description = nullptr;
      m_vecExtCheckedDevice.push_back(sensor);
    } else {
      ST_Rp_Device device;
      device.ID.centralID = camera->camCentralID.toInt();
      device.ID.localID = camera->camLocalID.toInt();
      device.name = camera->cameraName.toStdWString();
      ST_Rp_SubDevice sensor;
      sensor.ID = device.ID;
      device.SensorDevices.push_back(sensor);
      m_vecCheckedDevice.push_back(device);
    }
    m_vecCamSupportSecondProfile.push_back(true);
    ++cameraCount;
  }
}

bool ControlHelper::updateDeviceByMyView() {
  if (!m_hRoSDK) return false;
  openLiveViewContext();
  cameraCount = 0;
  bAllCamSupportSecondProfile = true;
  m_vecCamSupportSecondProfile.clear();
  const int32_t type = serverInfo ? serverInfo->serverType : kServerUnknown;
  static const std::vector<std::shared_ptr<MyViewCameraInfo>> kNoCameras;
  const auto &viewCameras = myViewServerInfo ? myViewServerInfo->cameraList : kNoCameras;

  if (type == kServerAurelin) {
    clearExtLists();
    if (RoSDK_GetDeviceList(m_hRoSDK, &m_extDeviceList) != RoSDK_OK) return true;
    for (const ST_Rp_DeviceGroup_Ext &group : items(m_extDeviceList.PhysicalGroup)) {
      for (const ST_Rp_Device_Ext &camera : items(group.Devices)) {
        if (camera.SensorDevices.size == 0) continue;
        for (const ST_Rp_SubDevice_Ext &sensor : items(camera.SensorDevices)) {
          const QString central = QString::number(sensor.ID.centralID);
          const QString local = QString::number(sensor.ID.localID);
          for (const auto &viewCamera : viewCameras) {
            if (!viewCamera || viewCamera->camCentralID != central || viewCamera->camLocalID != local) continue;
            m_vecExtCheckedDevice.push_back(sensor);
            const QString name = QString("%1-%2").arg(textOf(camera.name), textOf(sensor.name));
            if (viewCamera->cameraName != name) viewCamera->cameraName = name;
            countCamera(hasLowProfileById(m_hRoSDK, sensor.ID));
          }
        }
        appendExtSubDevices(camera.DIDevices, m_vecExtDIDevice, m_vecDIStatus);
        appendExtSubDevices(camera.DODevices, m_vecExtDODevice, m_vecDOStatus);
      }
    }
    return true;
  }

  m_vecCheckedDevice.clear();
  m_stDeviceList.PhysicalGroup.clear();
  m_stDeviceList.LogicalGroup.clear();
  m_vecDIDevice.clear();
  m_vecDIStatus.clear();
  m_vecDODevice.clear();
  m_vecDOStatus.clear();
  if (RoSDK_GetCameraList(m_hRoSDK, &m_stDeviceList) != RoSDK_OK) return true;
  const bool needsFormat = type == kServerCompact || type == kServerCompactOther;
  for (const ST_Rp_DeviceGroup *group : usedGroups(m_stDeviceList, type)) {
    for (const ST_Rp_Device &camera : group->Devices) {
      if (camera.SensorDevices.empty()) continue;
      const QString central = QString::number(camera.SensorDevices.front().ID.centralID);
      const QString local = QString::number(camera.SensorDevices.front().ID.localID);
      for (const auto &viewCamera : viewCameras) {
        if (!viewCamera || viewCamera->camCentralID != central || viewCamera->camLocalID != local) continue;
        bool low = false;
        if (!readProfiles(m_hRoSDK, camera, needsFormat, &low)) continue;
        m_vecCheckedDevice.push_back(camera);
        countCamera(low);
        const QString name = QString::fromStdWString(camera.name);
        if (viewCamera->cameraName != name) viewCamera->cameraName = name;
        appendSubDevices(camera.DIDevices, m_vecDIDevice, m_vecDIStatus);
        appendSubDevices(camera.DODevices, m_vecDODevice, m_vecDOStatus);
      }
    }
  }
  return true;
}

bool ControlHelper::loginAndGetCameraList() {
  if (!loginByAllKindOfServer()) return false;
  cameraCount = 0;
  m_vecCheckedDevice.clear();
  const int32_t type = serverInfo->serverType;
  if (type != kServerAurelin) {
    for (const ST_Rp_DeviceGroup *group : usedGroups(m_stDeviceList, type)) {
      for (const ST_Rp_Device &camera : group->Devices) {
        std::vector<ST_Rp_StreamProfile> profiles;
        if (RoSDK_GetCameraProfiles(m_hRoSDK, cameraKey(camera), &profiles) != RoSDK_OK) continue;
        if (std::none_of(profiles.begin(), profiles.end(),
                         [](const ST_Rp_StreamProfile &p) { return !p.videoFormat.empty(); }))
          continue;
        m_vecCheckedDevice.push_back(camera);
        ++cameraCount;
      }
    }
  }
  std::lock_guard<Condition> lock(m_Condition);
  isRunning = true;
  return true;
}

bool ControlHelper::loginAndGetRecordingServerList() {
  if (!loginAurelin()) return false;
  std::lock_guard<Condition> lock(m_Condition);
  isRunning = true;
  return true;
}

std::vector<ST_Rp_Device> ControlHelper::getAllCameraList() {
  std::vector<ST_Rp_Device> cameras;
  const int32_t type = serverInfo ? serverInfo->serverType : kServerUnknown;
  if (!m_hRoSDK || type == kServerAurelin) return cameras;
  ST_Rp_DeviceList fresh;
  if (RoSDK_GetCameraList(m_hRoSDK, &fresh) != RoSDK_OK) return cameras;
  const bool needsFormat = type == kServerCompact || type == kServerCompactOther;
  for (const ST_Rp_DeviceGroup *group : usedGroups(fresh, type)) {
    for (const ST_Rp_Device &camera : group->Devices) {
      std::vector<ST_Rp_StreamProfile> profiles;
      if (RoSDK_GetCameraProfiles(m_hRoSDK, cameraKey(camera), &profiles) != RoSDK_OK) continue;
      const bool streamable = std::any_of(profiles.begin(), profiles.end(), [&](const ST_Rp_StreamProfile &p) {
        return (p.profile == RoSDK_PROFILE_NORMAL || p.profile == RoSDK_PROFILE_ORIGINAL) &&
               (!needsFormat || !p.videoFormat.empty());
      });
      if (streamable) cameras.push_back(camera);
    }
  }
  return cameras;
}

std::vector<ST_Rp_Device_Ext> ControlHelper::getAllCameraListFromRecordingServer(ST_Rp_ID_Ext serverId) {
  std::vector<ST_Rp_Device_Ext> cameras;
  if (!m_hRoSDK || !serverInfo || serverInfo->serverType != kServerAurelin) return cameras;
  ST_Rp_DeviceList_Ext list{};
  if (RoSDK_RequestRemoteInfo(m_hRoSDK, &serverId, 0, nullptr) != RoSDK_OK ||
      RoSDK_GetRecordingServerCameras(m_hRoSDK, serverId.centralID, serverId.localID, &list) != RoSDK_OK) {
    RoSDK_FreeCameraList(m_hRoSDK, &list);
    return cameras;
  }
  for (const ST_Rp_DeviceGroup_Ext &group : items(list.PhysicalGroup)) {
    for (const ST_Rp_Device_Ext *camera : camerasByNumber(m_hRoSDK, group)) cameras.push_back(*camera);
  }
  if (cameras.empty())
    RoSDK_FreeCameraList(m_hRoSDK, &list);
  else
    m_heldExtLists.push_back(list);
  return cameras;
}

bool ControlHelper::updateCameraListFromRecordingServer(ST_Rp_ID_Ext serverId) {
  if (!m_hRoSDK) return false;
  cameraCount = 0;
  clearExtLists();
  bAllCamSupportSecondProfile = true;
  m_vecCamSupportSecondProfile.clear();
  if (RoSDK_RequestRemoteInfo(m_hRoSDK, &serverId, 0, nullptr) != RoSDK_OK ||
      RoSDK_GetRecordingServerCameras(m_hRoSDK, serverId.centralID, serverId.localID, &m_extDeviceList) != RoSDK_OK)
    return false;
  for (const ST_Rp_DeviceGroup_Ext &group : items(m_extDeviceList.PhysicalGroup)) {
    for (const ST_Rp_Device_Ext &device : items(group.IODevices)) {
      appendExtSubDevices(device.DIDevices, m_vecExtDIDevice, m_vecDIStatus);
      appendExtSubDevices(device.DODevices, m_vecExtDODevice, m_vecDOStatus);
    }
    for (const ST_Rp_Device_Ext *camera : camerasByNumber(m_hRoSDK, group)) {
      for (const ST_Rp_SubDevice_Ext &sensor : items(camera->SensorDevices)) {
        m_vecExtCheckedDevice.push_back(sensor);
        countCamera(hasLowProfileById(m_hRoSDK, sensor.ID));
      }
      appendExtSubDevices(camera->DIDevices, m_vecExtDIDevice, m_vecDIStatus);
      appendExtSubDevices(camera->DODevices, m_vecExtDODevice, m_vecDOStatus);
    }
  }
  qInfo("[%s] cameraCount = %d", "updateCameraListFromRecordingServer", cameraCount.load());
  return true;
}

QString ControlHelper::getCameraNameFromIDExt(ST_Rp_ID_Ext sensorId) {
  const auto same = [&](const ST_Rp_ID_Ext &id) {
    return id.centralID == sensorId.centralID && id.localID == sensorId.localID;
  };
  QString name;
  if (isRunning) {
    for (const ST_Rp_DeviceGroup_Ext &group : items(m_extDeviceList.PhysicalGroup))
      for (const ST_Rp_Device_Ext &camera : items(group.Devices))
        for (const ST_Rp_SubDevice_Ext &sensor : items(camera.SensorDevices))
          if (same(sensor.ID)) name = QString("%1-%2").arg(textOf(camera.name), textOf(sensor.name));
    return name;
  }
  for (const ST_Rp_SubDevice_Ext &sensor : m_vecExtCheckedDevice)
    if (same(sensor.ID)) name = textOf(sensor.name);
  return name;
}

const ST_Rp_Device_Ext *ControlHelper::searchExtDeviceBySensorDeviceIndex(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= m_vecExtCheckedDevice.size()) return nullptr;
  const ST_Rp_ID_Ext wanted = m_vecExtCheckedDevice[index].ID;
  for (const ST_Rp_DeviceGroup_Ext &group : items(m_extDeviceList.PhysicalGroup))
    for (const ST_Rp_Device_Ext &camera : items(group.Devices))
      for (const ST_Rp_SubDevice_Ext &sensor : items(camera.SensorDevices))
        if (sensor.ID.centralID == wanted.centralID && sensor.ID.localID == wanted.localID) return &camera;
  return nullptr;
}

}  // namespace sb
