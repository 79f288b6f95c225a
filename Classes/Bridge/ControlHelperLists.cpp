#include "Classes/Bridge/ControlHelper.h"

#include <QtGlobal>
#include <algorithm>
#include <shared_mutex>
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
// Whether a multi-site camera offers a stream a grid tile can play: any
// profile will do, the tile asking for the closest one it has.
bool hasGridProfileById(RoSDKHandle *handle, const ST_Rp_ID_Ext &id) {
  ST_Rp_StreamProfile_CS_List profiles{};
  if (RoSDK_GetCameraProfilesById(handle, id.centralID, id.localID, &profiles) != RoSDK_OK) {
    RoSDK_FreeCameraProfiles(handle, &profiles);
    return false;
  }
  bool any = false;
  for (const ST_Rp_StreamProfile_CS &profile : items(profiles))
    any = any || (profile.profile >= RoSDK_PROFILE_NORMAL && profile.profile <= RoSDK_PROFILE_MINIMUM);
  RoSDK_FreeCameraProfiles(handle, &profiles);
  return any;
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

namespace {

// The inputs and outputs of a recorder or Borea device list, in global
// index order: the I/O devices of each used group first, then its cameras'.
void rebuildIOLists(DeviceLists &lists, int32_t serverType) {
  lists.m_vecDIOMasterDevice.clear();
  lists.m_vecDIDevice.clear();
  lists.m_vecDIStatus.clear();
  lists.m_vecDODevice.clear();
  lists.m_vecDOStatus.clear();
  for (const ST_Rp_DeviceGroup *group : usedGroups(lists.m_stDeviceList, serverType)) {
    for (const ST_Rp_Device &device : group->IODevices) {
      lists.m_vecDIOMasterDevice.push_back(device);
      appendSubDevices(device.DIDevices, lists.m_vecDIDevice, lists.m_vecDIStatus);
      appendSubDevices(device.DODevices, lists.m_vecDODevice, lists.m_vecDOStatus);
    }
    for (const ST_Rp_Device &camera : group->Devices) {
      appendSubDevices(camera.DIDevices, lists.m_vecDIDevice, lists.m_vecDIStatus);
      appendSubDevices(camera.DODevices, lists.m_vecDODevice, lists.m_vecDOStatus);
    }
  }
}

// Interface lists that free themselves with their last holder (a published
// value a reader still holds, or the helper). The session may have ended by
// then: they are freed through a handle of its type made here, which the
// free functions serve whatever became of the session.
std::shared_ptr<ST_Rp_DeviceList_Ext> ownedExtList(const RoSDKHandle *session) {
  const uint8_t type = session->type;
  return std::shared_ptr<ST_Rp_DeviceList_Ext>(new ST_Rp_DeviceList_Ext{}, [type](ST_Rp_DeviceList_Ext *list) {
    RoSDKHandle freeing{type, nullptr};
    RoSDK_FreeCameraList(&freeing, list);
    delete list;
  });
}

std::shared_ptr<ST_Rp_ServerList> ownedServerList(const RoSDKHandle *session) {
  const uint8_t type = session->type;
  return std::shared_ptr<ST_Rp_ServerList>(new ST_Rp_ServerList{}, [type](ST_Rp_ServerList *list) {
    RoSDKHandle freeing{type, nullptr};
    RoSDK_FreeServerList(&freeing, list);
    delete list;
  });
}

// The multi-site camera, input and output lists and both state lists
// emptied, without the device list they pointed into.
void clearExtLists(DeviceLists &lists) {
  lists.extDeviceList.reset();
  lists.m_vecExtCheckedDevice.clear();
  lists.m_vecExtDIDevice.clear();
  lists.m_vecExtDODevice.clear();
  lists.m_vecDIStatus.clear();
  lists.m_vecDOStatus.clear();
  lists.placeholderNames.reset();
}

// The multi-site lists of `built` in place of those of `lists`.
void takeExtLists(DeviceLists &lists, DeviceLists &built) {
  clearExtLists(lists);
  lists.extDeviceList = std::move(built.extDeviceList);
  lists.m_vecExtCheckedDevice = std::move(built.m_vecExtCheckedDevice);
  lists.m_vecExtDIDevice = std::move(built.m_vecExtDIDevice);
  lists.m_vecExtDODevice = std::move(built.m_vecExtDODevice);
  lists.m_vecDIStatus = std::move(built.m_vecDIStatus);
  lists.m_vecDOStatus = std::move(built.m_vecDOStatus);
}

// A camera list being built, with the counts published along with it.
struct CountedCameras {
  std::vector<bool> secondProfile;
  int32_t count = 0;
  bool allSecondProfile = true;

  void add(bool lowProfile) {
    if (!lowProfile) allSecondProfile = false;
    secondProfile.push_back(lowProfile);
    ++count;
  }
};

}  // namespace

std::shared_ptr<const DeviceLists> ControlHelper::lists() const {
  std::lock_guard<std::mutex> lock(m_listsLock);
  return m_lists;
}

void ControlHelper::updateLists(const std::function<void(DeviceLists &)> &change) {
  std::lock_guard<std::mutex> changing(m_listsChangeLock);
  auto next = std::make_shared<DeviceLists>(*lists());
  change(*next);
  std::shared_ptr<const DeviceLists> previous;
  {
    std::lock_guard<std::mutex> lock(m_listsLock);
    previous = std::move(m_lists);
    m_lists = std::move(next);
  }
  // The value replaced goes outside the lock, when its last reader lets go.
}

void ControlHelper::publishCameras(const std::function<void(DeviceLists &)> &change, int32_t count,
                                   bool allSecondProfile) {
  updateLists(change);
  cameraCount = count;
  bAllCamSupportSecondProfile = allSecondProfile;
}

void ControlHelper::releaseHeldLists() {
  // The published value lets go of the session's lists; a reader still
  // holding an older value keeps them until it lets go, and frees them then.
  updateLists([](DeviceLists &lists) {
    clearExtLists(lists);
    lists.m_vecServerList.clear();
    lists.serverList.reset();
  });
}

std::shared_ptr<ST_Rp_ServerList> ControlHelper::newServerList() const { return ownedServerList(m_hRoSDK); }

void ControlHelper::update_CameraDeviceAndSensorProfileProfileInfo() {
  const std::shared_ptr<const DeviceLists> current = lists();
  const int32_t type = serverInfo ? serverInfo->serverType : 0;
  // The compact recorders list profiles they cannot stream without a format.
  const bool needsFormat = type == kServerCompact || type == kServerCompactOther;
  std::vector<ST_Rp_Device> cameras;
  CountedCameras counted;
  for (const ST_Rp_DeviceGroup *group : usedGroups(current->m_stDeviceList, type)) {
    for (const ST_Rp_Device &camera : group->Devices) {
      bool lowProfile = false;
      if (!readProfiles(m_hRoSDK, camera, needsFormat, &lowProfile)) continue;
      cameras.push_back(camera);
      counted.add(lowProfile);
    }
  }
  publishCameras(
      [&](DeviceLists &lists) {
        lists.m_vecCheckedDevice = std::move(cameras);
        lists.m_vecCamSupportSecondProfile = counted.secondProfile;
      },
      counted.count, counted.allSecondProfile);
}

void ControlHelper::update_IODeviceInfo() {
  const int32_t type = serverInfo ? serverInfo->serverType : 0;
  updateLists([&](DeviceLists &lists) { rebuildIOLists(lists, type); });
}

void ControlHelper::publishDeviceList(ST_Rp_DeviceList list, bool withIOLists) {
  const int32_t type = serverInfo ? serverInfo->serverType : 0;
  updateLists([&](DeviceLists &lists) {
    lists.m_stDeviceList = std::move(list);
    if (withIOLists) rebuildIOLists(lists, type);
  });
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
    const std::shared_ptr<const DeviceLists> current = lists();
    for (const ST_Rp_Server &server : current->m_vecServerList) {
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
  if (isLoginCancelled()) {
    endCancelledLogin();
    return;
  }
  pnRegisterBeforeLoginReport();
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
    const std::shared_ptr<const DeviceLists> current = lists();
    const auto &cameras = current->m_vecCheckedDevice;
    found = std::any_of(cameras.begin(), cameras.end(),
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
  const std::shared_ptr<const DeviceLists> current = lists();
  for (size_t i = 0; i < current->m_vecCheckedDevice.size(); ++i) {
    if (current->m_vecCheckedDevice[i].ID.localID == eventCamera) {
      index = static_cast<int32_t>(i);
      break;
    }
  }
  connectToAllCam();
  serverManagerDelegate.call(
      [&](ControlHelperLoginDelegate &d) { d.controlHelperStartEventViewByIndex(*this, index); });
}

void ControlHelper::update_AudioAndPtzDeviceInfoOnCam(int32_t index) {
  const std::shared_ptr<const DeviceLists> current = lists();
  if (index < 0 || !cameraHelperAt(index) || static_cast<size_t>(index) >= current->m_vecCheckedDevice.size() ||
      !serverInfo || !isRecorderType(serverInfo->serverType))
    return;
  const ST_Rp_ID listedId = current->m_vecCheckedDevice[static_cast<size_t>(index)].ID;
  // Asked from a worker: a logout waits for the recorder's answers and for
  // the lists published from them, and once it has released the handle
  // there is nothing to ask.
  std::shared_lock<std::shared_mutex> handleLock(m_handleLock);
  if (!m_hRoSDK || isLogouting) return;
  // Both refresh the recorder session's own audio and PTZ data.
  const uint64_t key = idKey(listedId);
  RoSDK_QuerySupportAudio(m_hRoSDK, &key);
  RoSDK_GetPTZInfo(m_hRoSDK, &key);
  ST_Rp_DeviceList fresh;
  // A failed read keeps the lists the screens show.
  if (RoSDK_GetCameraList(m_hRoSDK, &fresh) != RoSDK_OK) return;
  const int32_t type = serverInfo->serverType;
  updateLists([&](DeviceLists &lists) {
    lists.m_stDeviceList = std::move(fresh);
    // A rebuild meanwhile may have moved the camera: only its own entry takes the fresh data.
    if (static_cast<size_t>(index) >= lists.m_vecCheckedDevice.size()) return;
    ST_Rp_Device &listed = lists.m_vecCheckedDevice[static_cast<size_t>(index)];
    if (listed.ID.centralID != listedId.centralID || listed.ID.localID != listedId.localID) return;
    for (const ST_Rp_DeviceGroup *group : usedGroups(lists.m_stDeviceList, type)) {
      const auto same = std::find_if(group->Devices.begin(), group->Devices.end(), [&](const ST_Rp_Device &camera) {
        return camera.ID.centralID == listedId.centralID && camera.ID.localID == listedId.localID;
      });
      if (same != group->Devices.end()) listed = *same;
    }
  });
}

void ControlHelper::create_FakeCameraList() {
  const int32_t type = serverInfo ? serverInfo->serverType : kServerUnknown;
  auto names = std::make_shared<std::deque<std::wstring>>();
  std::vector<ST_Rp_SubDevice_Ext> sensors;
  std::vector<ST_Rp_Device> devices;
  CountedCameras counted;
  const std::vector<std::shared_ptr<MyViewCameraInfo>> noCameras;
  for (const auto &camera : myViewServerInfo ? myViewServerInfo->cameraList : noCameras) {
    if (!camera) continue;
    if (type == kServerAurelin) {
      ST_Rp_SubDevice_Ext sensor{};
      sensor.ID.centralID = camera->camCentralID.toULongLong();
      sensor.ID.localID = camera->camLocalID.toULongLong();
      names->push_back(camera->cameraName.toStdWString());
      sensor.name = const_cast<wchar_t *>(names->back().c_str());
      sensor.description = nullptr;
      sensors.push_back(sensor);
    } else {
      ST_Rp_Device device;
      device.ID.centralID = camera->camCentralID.toInt();
      device.ID.localID = camera->camLocalID.toInt();
      device.name = camera->cameraName.toStdWString();
      ST_Rp_SubDevice sensor;
      sensor.ID = device.ID;
      device.SensorDevices.push_back(sensor);
      devices.push_back(device);
    }
    counted.add(true);
  }
  publishCameras(
      [&](DeviceLists &lists) {
        if (type == kServerAurelin) {
          clearExtLists(lists);
          lists.m_vecExtCheckedDevice = std::move(sensors);
          lists.placeholderNames = std::move(names);
        } else {
          lists.m_vecCheckedDevice = std::move(devices);
          lists.m_vecDODevice.clear();
          lists.m_vecDOStatus.clear();
          lists.m_vecDIDevice.clear();
          lists.m_vecDIStatus.clear();
        }
        lists.m_vecCamSupportSecondProfile = counted.secondProfile;
      },
      counted.count, counted.allSecondProfile);
}

bool ControlHelper::updateDeviceByMyView() {
  if (!m_hRoSDK) return false;
  openLiveViewContext();
  const int32_t type = serverInfo ? serverInfo->serverType : kServerUnknown;
  static const std::vector<std::shared_ptr<MyViewCameraInfo>> kNoCameras;
  const auto &viewCameras = myViewServerInfo ? myViewServerInfo->cameraList : kNoCameras;
  CountedCameras counted;

  if (type == kServerAurelin) {
    auto list = ownedExtList(m_hRoSDK);
    const bool listed = RoSDK_GetDeviceList(m_hRoSDK, list.get()) == RoSDK_OK;
    DeviceLists built;
    if (listed) {
      built.extDeviceList = list;
      for (const ST_Rp_DeviceGroup_Ext &group : items(list->PhysicalGroup)) {
        for (const ST_Rp_Device_Ext &camera : items(group.Devices)) {
          if (camera.SensorDevices.size == 0) continue;
          for (const ST_Rp_SubDevice_Ext &sensor : items(camera.SensorDevices)) {
            const QString central = QString::number(sensor.ID.centralID);
            const QString local = QString::number(sensor.ID.localID);
            for (const auto &viewCamera : viewCameras) {
              if (!viewCamera || viewCamera->camCentralID != central || viewCamera->camLocalID != local) continue;
              built.m_vecExtCheckedDevice.push_back(sensor);
              const QString name = QString("%1-%2").arg(textOf(camera.name), textOf(sensor.name));
              if (viewCamera->cameraName != name) viewCamera->cameraName = name;
              counted.add(hasGridProfileById(m_hRoSDK, sensor.ID));
            }
          }
          appendExtSubDevices(camera.DIDevices, built.m_vecExtDIDevice, built.m_vecDIStatus);
          appendExtSubDevices(camera.DODevices, built.m_vecExtDODevice, built.m_vecDOStatus);
        }
      }
    }
    publishCameras(
        [&](DeviceLists &lists) {
          takeExtLists(lists, built);
          lists.m_vecCamSupportSecondProfile = counted.secondProfile;
        },
        counted.count, counted.allSecondProfile);
    return true;
  }

  DeviceLists built;
  if (RoSDK_GetCameraList(m_hRoSDK, &built.m_stDeviceList) == RoSDK_OK) {
    const bool needsFormat = type == kServerCompact || type == kServerCompactOther;
    for (const ST_Rp_DeviceGroup *group : usedGroups(built.m_stDeviceList, type)) {
      for (const ST_Rp_Device &camera : group->Devices) {
        if (camera.SensorDevices.empty()) continue;
        const QString central = QString::number(camera.SensorDevices.front().ID.centralID);
        const QString local = QString::number(camera.SensorDevices.front().ID.localID);
        for (const auto &viewCamera : viewCameras) {
          if (!viewCamera || viewCamera->camCentralID != central || viewCamera->camLocalID != local) continue;
          bool low = false;
          if (!readProfiles(m_hRoSDK, camera, needsFormat, &low)) continue;
          built.m_vecCheckedDevice.push_back(camera);
          counted.add(low);
          const QString name = QString::fromStdWString(camera.name);
          if (viewCamera->cameraName != name) viewCamera->cameraName = name;
          appendSubDevices(camera.DIDevices, built.m_vecDIDevice, built.m_vecDIStatus);
          appendSubDevices(camera.DODevices, built.m_vecDODevice, built.m_vecDOStatus);
        }
      }
    }
  } else {
    // A list that could not be read lists nothing.
    built.m_stDeviceList = ST_Rp_DeviceList();
  }
  publishCameras(
      [&](DeviceLists &lists) {
        lists.m_stDeviceList = std::move(built.m_stDeviceList);
        lists.m_vecCheckedDevice = std::move(built.m_vecCheckedDevice);
        lists.m_vecDIDevice = std::move(built.m_vecDIDevice);
        lists.m_vecDIStatus = std::move(built.m_vecDIStatus);
        lists.m_vecDODevice = std::move(built.m_vecDODevice);
        lists.m_vecDOStatus = std::move(built.m_vecDOStatus);
        lists.m_vecCamSupportSecondProfile = counted.secondProfile;
      },
      counted.count, counted.allSecondProfile);
  return true;
}

bool ControlHelper::loginAndGetCameraList() {
  if (!loginByAllKindOfServer()) return false;
  const int32_t type = serverInfo->serverType;
  std::vector<ST_Rp_Device> cameras;
  if (type != kServerAurelin) {
    const std::shared_ptr<const DeviceLists> current = lists();
    for (const ST_Rp_DeviceGroup *group : usedGroups(current->m_stDeviceList, type)) {
      for (const ST_Rp_Device &camera : group->Devices) {
        std::vector<ST_Rp_StreamProfile> profiles;
        if (RoSDK_GetCameraProfiles(m_hRoSDK, cameraKey(camera), &profiles) != RoSDK_OK) continue;
        if (std::none_of(profiles.begin(), profiles.end(),
                         [](const ST_Rp_StreamProfile &p) { return !p.videoFormat.empty(); }))
          continue;
        cameras.push_back(camera);
      }
    }
  }
  const auto count = static_cast<int32_t>(cameras.size());
  updateLists([&](DeviceLists &lists) { lists.m_vecCheckedDevice = std::move(cameras); });
  cameraCount = count;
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
  // Asked from a worker: a logout waits for the recorder's answers.
  std::shared_lock<std::shared_mutex> handleLock(m_handleLock);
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

void ControlHelper::getAllCameraListFromRecordingServer(
    ST_Rp_ID_Ext serverId, const std::function<void(const std::vector<ST_Rp_Device_Ext> &)> &read) {
  std::vector<ST_Rp_Device_Ext> cameras;
  std::shared_ptr<ST_Rp_DeviceList_Ext> list;
  {
    // Asked from a worker: a logout waits until the management server has
    // answered, and once it has released the handle there is nothing to ask.
    std::shared_lock<std::shared_mutex> handleLock(m_handleLock);
    if (m_hRoSDK && serverInfo && serverInfo->serverType == kServerAurelin) {
      list = ownedExtList(m_hRoSDK);
      if (RoSDK_RequestRemoteInfo(m_hRoSDK, &serverId, 0, nullptr) == RoSDK_OK &&
          RoSDK_GetRecordingServerCameras(m_hRoSDK, serverId.centralID, serverId.localID, list.get()) == RoSDK_OK) {
        for (const ST_Rp_DeviceGroup_Ext &group : items(list->PhysicalGroup))
          for (const ST_Rp_Device_Ext *camera : camerasByNumber(m_hRoSDK, group)) cameras.push_back(*camera);
      }
    }
  }
  // The copies point into the list, which frees itself once they are read.
  read(cameras);
}

bool ControlHelper::updateCameraListFromRecordingServer(ST_Rp_ID_Ext serverId) {
  if (!m_hRoSDK) return false;
  auto list = ownedExtList(m_hRoSDK);
  const bool listed =
      RoSDK_RequestRemoteInfo(m_hRoSDK, &serverId, 0, nullptr) == RoSDK_OK &&
      RoSDK_GetRecordingServerCameras(m_hRoSDK, serverId.centralID, serverId.localID, list.get()) == RoSDK_OK;
  DeviceLists built;
  CountedCameras counted;
  if (listed) {
    built.extDeviceList = list;
    for (const ST_Rp_DeviceGroup_Ext &group : items(list->PhysicalGroup)) {
      for (const ST_Rp_Device_Ext &device : items(group.IODevices)) {
        appendExtSubDevices(device.DIDevices, built.m_vecExtDIDevice, built.m_vecDIStatus);
        appendExtSubDevices(device.DODevices, built.m_vecExtDODevice, built.m_vecDOStatus);
      }
      for (const ST_Rp_Device_Ext *camera : camerasByNumber(m_hRoSDK, group)) {
        for (const ST_Rp_SubDevice_Ext &sensor : items(camera->SensorDevices)) {
          built.m_vecExtCheckedDevice.push_back(sensor);
          counted.add(hasGridProfileById(m_hRoSDK, sensor.ID));
        }
        appendExtSubDevices(camera->DIDevices, built.m_vecExtDIDevice, built.m_vecDIStatus);
        appendExtSubDevices(camera->DODevices, built.m_vecExtDODevice, built.m_vecDOStatus);
      }
    }
  }
  publishCameras(
      [&](DeviceLists &lists) {
        takeExtLists(lists, built);
        lists.m_vecCamSupportSecondProfile = counted.secondProfile;
      },
      counted.count, counted.allSecondProfile);
  if (!listed) return false;
  qInfo("[%s] cameraCount = %d", "updateCameraListFromRecordingServer", cameraCount.load());
  return true;
}

QString ControlHelper::getCameraNameFromIDExt(ST_Rp_ID_Ext sensorId) {
  const auto same = [&](const ST_Rp_ID_Ext &id) {
    return id.centralID == sensorId.centralID && id.localID == sensorId.localID;
  };
  const std::shared_ptr<const DeviceLists> current = lists();
  QString name;
  if (isRunning) {
    if (!current->extDeviceList) return name;
    for (const ST_Rp_DeviceGroup_Ext &group : items(current->extDeviceList->PhysicalGroup))
      for (const ST_Rp_Device_Ext &camera : items(group.Devices))
        for (const ST_Rp_SubDevice_Ext &sensor : items(camera.SensorDevices))
          if (same(sensor.ID)) name = QString("%1-%2").arg(textOf(camera.name), textOf(sensor.name));
    return name;
  }
  for (const ST_Rp_SubDevice_Ext &sensor : current->m_vecExtCheckedDevice)
    if (same(sensor.ID)) name = textOf(sensor.name);
  return name;
}

const ST_Rp_Device_Ext *ControlHelper::searchExtDeviceBySensorDeviceIndex(const DeviceLists &current, int32_t index) {
  // The record found is the caller's value's: a rebuild publishes a new
  // value and lets the old device list go with the last holder of it.
  if (index < 0 || static_cast<size_t>(index) >= current.m_vecExtCheckedDevice.size() || !current.extDeviceList)
    return nullptr;
  const ST_Rp_ID_Ext wanted = current.m_vecExtCheckedDevice[static_cast<size_t>(index)].ID;
  for (const ST_Rp_DeviceGroup_Ext &group : items(current.extDeviceList->PhysicalGroup))
    for (const ST_Rp_Device_Ext &camera : items(group.Devices))
      for (const ST_Rp_SubDevice_Ext &sensor : items(camera.SensorDevices))
        if (sensor.ID.centralID == wanted.centralID && sensor.ID.localID == wanted.localID) return &camera;
  return nullptr;
}

}  // namespace sb
