/*
 * Carries out camera and recorder functions of a session: PTZ moves and presets, digital outputs
 * and inputs, live audio and talk. A device operation takes a snapshot with lists(), checks the
 * index against it, picks the id form from the server type and calls the recorder through
 * m_hRoSDK. PTZ, preset reading, output privileges and talk switching share m_handleLock, while
 * setting outputs and reading pins hold m_Condition. Presets need two steps: getPresetToCam starts
 * a thread that fills the list, and gotoPTZPreset then picks from it. presetMutex_ guards that
 * list, its names and the ids the thread reads.
 */
#include <QStringList>
#include <array>
#include <utility>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "Classes/Bridge/ControlHelper.h"
#include "Classes/Platform/MainThread.h"
#include "Classes/Utility/StringConversion.h"

namespace sb {

namespace {

// Servers of this type are addressed by a centralID and localID pair and use the Ext lists. The
// other types go through cameraKey and the plain vectors, so a new device call needs both
// branches.
constexpr int32_t kAurelinType = 5;

// One row of the direction table: the text a screen sends and the command it becomes. In the rows
// below pan 1 is left and 2 right, tilt 1 is up and 2 down, zoom 1 is tele and 2 wide, and 0 marks
// an axis that the text does not name.
struct Direction {
  const char *text;
  uint32_t command;
  int32_t pan, tilt, zoom;
};

// A stop names the move it ends, so the recorder knows which axes to halt.
constexpr std::array<Direction, 22> kDirections{{
    {"TiltUp", rosdk::RoSDK_PTZ_MOVE, 0, 1, 0},        {"TiltDown", rosdk::RoSDK_PTZ_MOVE, 0, 2, 0},
    {"PanRight", rosdk::RoSDK_PTZ_MOVE, 2, 0, 0},      {"PanLeft", rosdk::RoSDK_PTZ_MOVE, 1, 0, 0},
    {"UpRight", rosdk::RoSDK_PTZ_MOVE, 2, 1, 0},       {"UpLeft", rosdk::RoSDK_PTZ_MOVE, 1, 1, 0},
    {"DownLeft", rosdk::RoSDK_PTZ_MOVE, 1, 2, 0},      {"DownRight", rosdk::RoSDK_PTZ_MOVE, 2, 2, 0},
    {"ZoomTele", rosdk::RoSDK_PTZ_MOVE, 0, 0, 1},      {"ZoomWide", rosdk::RoSDK_PTZ_MOVE, 0, 0, 2},
    {"Home", rosdk::RoSDK_PTZ_HOME, 0, 0, 0},          {"TiltUpStop", rosdk::RoSDK_PTZ_STOP, 0, 1, 0},
    {"TiltDownStop", rosdk::RoSDK_PTZ_STOP, 0, 2, 0},  {"PanRightStop", rosdk::RoSDK_PTZ_STOP, 2, 0, 0},
    {"PanLeftStop", rosdk::RoSDK_PTZ_STOP, 1, 0, 0},   {"UpRightStop", rosdk::RoSDK_PTZ_STOP, 2, 1, 0},
    {"UpLeftStop", rosdk::RoSDK_PTZ_STOP, 1, 1, 0},    {"DownLeftStop", rosdk::RoSDK_PTZ_STOP, 1, 2, 0},
    {"DownRightStop", rosdk::RoSDK_PTZ_STOP, 2, 2, 0}, {"ZoomTeleStop", rosdk::RoSDK_PTZ_STOP, 0, 0, 1},
    {"ZoomWideStop", rosdk::RoSDK_PTZ_STOP, 0, 0, 2},  {"HomeStop", rosdk::RoSDK_PTZ_HOME, 0, 0, 0},
}};

// The index is tested for its sign before the cast, because -1 as an unsigned number would be
// huge. An empty list rejects every index, so callers may subscript straight after a true result.
template <class List>
bool inRange(const List &list, int64_t index) {
  return index >= 0 && static_cast<uint64_t>(index) < static_cast<uint64_t>(list.size());
}

// Being no template, this overload wins for the Ext lists, which are a bare pointer with a count.
// A size of 3 with null items still gives false, so items may be read after a true result.
bool inRange(const rosdk::ST_Rp_SubDevice_Ext_List &list, int64_t index) {
  return index >= 0 && static_cast<uint64_t>(index) < list.size && list.items;
}

}  // namespace

// Without serverInfo the type is 0, which sends callers down the branch for plain ids.
int32_t ControlHelper::serverTypeNow() const { return serverInfo ? serverInfo->serverType : 0; }

bool ControlHelper::hasCameraHelper(int32_t index) const { return cameraHelperAt(index) != nullptr; }

// Returns a copy of the shared pointer made under the lock, so the helper stays alive for the
// caller even if its slot is changed afterwards. Null stands both for an index out of range and
// for an empty slot.
std::shared_ptr<CameraHelper> ControlHelper::cameraHelperAt(int32_t index) const {
  std::lock_guard<std::mutex> lock(m_cameraHelpersLock);
  return inRange(cameraHelperArray, index) ? cameraHelperArray[static_cast<size_t>(index)] : nullptr;
}

// Needs a camera helper at the index as well as a PTZ device in the snapshot. Holding the snapshot
// in a local keeps the device lists alive until the method returns.
bool ControlHelper::getPTZCapOnCam(int32_t index) {
  const std::shared_ptr<const DeviceLists> current = lists();
  if (!hasCameraHelper(index)) return false;
  if (serverTypeNow() == kAurelinType) {
    const rosdk::ST_Rp_Device_Ext *device = searchExtDeviceBySensorDeviceIndex(*current, index);
    return device && device->PTZDevices.size > 0 && device->PTZDevices.items;
  }
  return inRange(current->m_vecCheckedDevice, index) &&
         !current->m_vecCheckedDevice[static_cast<size_t>(index)].PTZDevices.empty();
}

// The common way out for moves and presets. It drives the camera's first PTZ device, and a command
// for an unknown camera or one without PTZ is dropped with no report to the caller.
void ControlHelper::sendPTZCommand(int32_t index, const rosdk::ST_Rp_PTZCommand &command) {
  const std::shared_ptr<const DeviceLists> current = lists();
  // The screens send from a worker of their own: a logout waits until the
  // recorder has answered, and once it has released the handle there is
  // nobody to move.
  std::shared_lock<std::shared_mutex> handleLock(m_handleLock);
  if (!m_hRoSDK) return;
  if (serverTypeNow() == kAurelinType) {
    const rosdk::ST_Rp_Device_Ext *device = searchExtDeviceBySensorDeviceIndex(*current, index);
    // Index 0 passes just when the list has at least one entry and its pointer is set, which the
    // next line relies on.
    if (!device || !inRange(device->PTZDevices, 0)) return;
    const rosdk::ST_Rp_ID_Ext &id = device->PTZDevices.items[0].ID;
    rosdk::RoSDK_ControlPTZById(m_hRoSDK, id.centralID, id.localID, &command);
    return;
  }
  if (!inRange(current->m_vecCheckedDevice, index)) return;
  const auto &ptz = current->m_vecCheckedDevice[static_cast<size_t>(index)].PTZDevices;
  if (ptz.empty()) return;
  rosdk::RoSDK_ControlPTZ(m_hRoSDK, cameraKey(ptz.front().ID), &command);
}

// Turns the text into a command through kDirections. "UpLeft" gives a move with pan 1, tilt 1 and
// zoom 0, and "UpLeftStop" gives a stop with the same axes.
void ControlHelper::setPTZOnCamera(int32_t index, const QString &withDirection) {
  rosdk::ST_Rp_PTZMove move{};
  uint32_t command = rosdk::RoSDK_PTZ_MOVE;
  // The bytes are kept in a local because constData() points into them during the whole search.
  // Whole strings are compared, case included, so "TiltUp" does not match the "TiltUpStop" row.
  const QByteArray text = withDirection.toUtf8();
  for (const Direction &d : kDirections) {
    if (std::strcmp(d.text, text.constData()) != 0) continue;
    command = d.command;
    move.pan = d.pan;
    move.tilt = d.tilt;
    move.zoom = d.zoom;
    break;
  }
  // The command carries just the address of move. That works because sendPTZCommand makes the
  // recorder call before it returns, while move is still in scope.
  sendPTZCommand(index, rosdk::ST_Rp_PTZCommand{command, &move});
}

// withIdx is a position in the preset list read last, not a preset number. That list belongs to
// the camera whose presets were read, so index has to name the same camera.
void ControlHelper::gotoPTZPreset(int32_t index, int32_t withIdx) {
  // The preset is copied out of the list, and sent without the list's lock:
  // entering PTZ mode takes that lock on the main thread while the recorder
  // may still be answering.
  if (serverTypeNow() == kAurelinType) {
    int32_t presetNo = 0;
    std::wstring name;
    bool named = false;
    {
      std::lock_guard<std::mutex> lock(presetMutex_);
      if (withIdx < 0 || static_cast<uint64_t>(withIdx) >= m_stExtPTZPresetList.size || !m_stExtPTZPresetList.items)
        return;
      const rosdk::ST_Rp_PTZPreset_CS &entry = m_stExtPTZPresetList.items[withIdx];
      presetNo = entry.presetNo;
      // A missing name is remembered apart from an empty one, since a std::wstring cannot be built
      // from a null pointer and the recorder should get null back as null.
      named = entry.name != nullptr;
      if (named) name = entry.name;
    }
    // The preset points into the local name instead of the list entry, whose memory
    // getPresetThread may free as soon as the lock is gone.
    const rosdk::ST_Rp_PTZPreset_CS preset{presetNo, named ? name.data() : nullptr};
    sendPTZCommand(index, rosdk::ST_Rp_PTZCommand{rosdk::RoSDK_PTZ_PRESET_GO, &preset});
    return;
  }
  rosdk::ST_Rp_PTZPreset preset;
  {
    std::lock_guard<std::mutex> lock(presetMutex_);
    if (!inRange(m_stPTZPresetList, withIdx)) return;
    preset = m_stPTZPresetList[static_cast<size_t>(withIdx)];
  }
  sendPTZCommand(index, rosdk::ST_Rp_PTZCommand{rosdk::RoSDK_PTZ_PRESET_GO, &preset});
}

// Stores the id of the camera's first PTZ device and starts a thread to read its presets. If the
// camera has no helper or no PTZ device it returns early, no read starts, and the delegate hears
// nothing.
void ControlHelper::getPresetToCam(int32_t index) {
  const std::shared_ptr<const DeviceLists> current = lists();
  if (!hasCameraHelper(index)) return;
  {
    // The id is written under the lock that getPresetThread takes to copy it, as a thread from an
    // earlier request may still be starting.
    std::lock_guard<std::mutex> lock(presetMutex_);
    if (serverTypeNow() == kAurelinType) {
      const rosdk::ST_Rp_Device_Ext *device = searchExtDeviceBySensorDeviceIndex(*current, index);
      if (!device || !inRange(device->PTZDevices, 0)) return;
      m_idExtPreset = device->PTZDevices.items[0].ID;
    } else {
      if (!inRange(current->m_vecCheckedDevice, index)) return;
      const auto &ptz = current->m_vecCheckedDevice[static_cast<size_t>(index)].PTZDevices;
      if (ptz.empty()) return;
      m_idPreset = ptz.front().ID;
    }
  }
  // The reading thread keeps the session alive until it has reported; a
  // session that no shared pointer owns could go while it reads.
  if (weak_from_this().expired()) return;
  // The flag is cleared before the thread starts. In the other order a quick read could set it to
  // true first and have that overwritten with false.
  setPresentStatus(false);
  startSessionThread([](ControlHelper &session) { session.getPresetThread(); });
}

// Runs on the session thread started by getPresetToCam: copies the id, asks the recorder, stores
// the result under presetMutex_, then marks the read as finished and tells the main thread.
void ControlHelper::getPresetThread() {
  // The interface call runs outside the lock, so the screens can still send
  // the camera to a preset of the list read before.
  rosdk::ST_Rp_ID_Ext idExt;
  rosdk::ST_Rp_ID id;
  {
    std::lock_guard<std::mutex> lock(presetMutex_);
    idExt = m_idExtPreset;
    id = m_idPreset;
  }
  QStringList names;
  // A logout waits until the read is done; once it has released the handle
  // there is nothing to read.
  std::shared_lock<std::shared_mutex> handleLock(m_handleLock);
  // With no handle the list and names stay as they were, but the method still runs on to
  // setPresentStatus(true) and the delegate call, so nobody is left waiting for this read.
  if (!m_hRoSDK) {
    handleLock.unlock();
  } else if (serverTypeNow() == kAurelinType) {
    rosdk::ST_Rp_PTZPreset_CS_List fresh{};
    const int32_t result = rosdk::RoSDK_GetPresetsById(m_hRoSDK, idExt.centralID, idExt.localID, &fresh);
    // The result is part of the loop condition, so after a failed call no entry is looked at.
    for (uint64_t i = 0; result == rosdk::RoSDK_OK && fresh.items && i < fresh.size; ++i) {
      const QString name = nsStringFromWChars(fresh.items[i].name);
      if (!name.isEmpty()) names << name;
    }
    {
      std::lock_guard<std::mutex> lock(presetMutex_);
      // The swap installs the new list and leaves the old one in fresh. The lock is therefore held
      // briefly, and the old memory is released outside it.
      std::swap(fresh, m_stExtPTZPresetList);
      if (result == rosdk::RoSDK_OK) presetNameArray = names;
    }
    // What is freed here is the previous list, which no other thread can reach after the swap.
    // gotoPTZPreset copies its entry under presetMutex_ and keeps no pointer into it. The handle
    // lock is still held because freeing needs the handle.
    rosdk::RoSDK_FreePresets(m_hRoSDK, &fresh);
  } else {
    std::vector<rosdk::ST_Rp_PTZPreset> fresh;
    const int32_t result = rosdk::RoSDK_GetPresets(m_hRoSDK, cameraKey(id), &fresh);
    for (const rosdk::ST_Rp_PTZPreset &preset : fresh)
      if (!preset.name.empty()) names << nsStringFromWString(preset.name);
    // Taken after the recorder has answered, so gotoPTZPreset can use the previous list during a
    // slow read.
    std::lock_guard<std::mutex> lock(presetMutex_);
    m_stPTZPresetList = std::move(fresh);
    if (result == rosdk::RoSDK_OK) presetNameArray = names;
  }
  // Unlocking a lock that is not owned throws, and the branch for a missing handle has already let
  // go. Releasing here also means this thread does not hold m_handleLock while it waits for
  // m_Condition.
  if (handleLock.owns_lock()) handleLock.unlock();
  setPresentStatus(true);
  // The posted call holds a weak pointer, so it neither prolongs the session's life nor touches a
  // session that has gone before the main thread gets to it.
  std::weak_ptr<ControlHelper> weak = weak_from_this();
  MainThread::post([weak] {
    if (std::shared_ptr<ControlHelper> self = weak.lock()) self->getPresetOK();
  });
}

// Reached through the post in getPresetThread, so the delegate is told on the main thread, after
// the new list is in place.
void ControlHelper::getPresetOK() {
  presetDelegate.call([this](ControlHelperPresetDelegate &d) { d.controlHelperDidGetPresetOnCamera(*this, 0); });
}

// The flag changes under the same lock that waiters hold while testing it. Without that, a waiter
// could test the old value and then miss the notification.
void ControlHelper::setPresentStatus(bool status) {
  std::unique_lock<Condition> lock(m_Condition);
  isGetPresent = status;
  m_Condition.notifyAll();
}

// index counts through the recorder-wide output list of the snapshot, not one camera's outputs.
// m_Condition stays held during the recorder call, so other users of that lock wait for the
// answer.
void ControlHelper::forceOutPut(int32_t index, bool state) {
  const std::shared_ptr<const DeviceLists> current = lists();
  std::unique_lock<Condition> lock(m_Condition);
  if (!isRunning || !m_hRoSDK) return;
  if (serverTypeNow() == kAurelinType) {
    if (!inRange(current->m_vecExtDODevice, index)) return;
    const rosdk::ST_Rp_ID_Ext &id = current->m_vecExtDODevice[static_cast<size_t>(index)].ID;
    rosdk::RoSDK_SetOutputById(m_hRoSDK, id.centralID, id.localID, state ? 1 : 0);
    return;
  }
  if (!inRange(current->m_vecDODevice, index)) return;
  rosdk::RoSDK_SetOutput(m_hRoSDK, cameraKey(current->m_vecDODevice[static_cast<size_t>(index)].ID), state ? 1 : 0);
}

namespace {

// Reads a pin through whichever form of id the server uses; true when set.
bool readPin(rosdk::RoSDKHandle *handle, bool byId, const rosdk::ST_Rp_ID_Ext &idExt, const rosdk::ST_Rp_ID &id) {
  // The pin queries leave the null check of the handle to this function.
  if (!handle) return false;
  int32_t state = 0;
  const int32_t result = byId ? rosdk::RoSDK_QueryIOStateById(handle, idExt.centralID, idExt.localID, &state)
                              : rosdk::RoSDK_QueryIOState(handle, cameraKey(id), &state);
  // A failed query gives false just like a pin that is not set, so callers cannot tell the two
  // apart.
  return result == rosdk::RoSDK_OK && state != 0;
}

// Keeps one entry per device, even for an empty name, so a position in the result is also the
// device's index in the list. The two overloads below serve the Ext types, whose names are wide
// character pointers.
template <class SubDevices>
QStringList namesOf(const SubDevices &devices) {
  QStringList names;
  for (const auto &device : devices) names << nsStringFromWString(device.name);
  return names;
}

QStringList namesOf(const std::vector<rosdk::ST_Rp_SubDevice_Ext> &devices) {
  QStringList names;
  for (const auto &device : devices) names << nsStringFromWChars(device.name);
  return names;
}

QStringList namesOf(const rosdk::ST_Rp_SubDevice_Ext_List &devices) {
  QStringList names;
  for (uint64_t i = 0; devices.items && i < devices.size; ++i) names << nsStringFromWChars(devices.items[i].name);
  return names;
}

}  // namespace

// Shared by the output and input queries. False can mean a clear pin, a bad index, a failed call
// or a logout in progress.
bool ControlHelper::queryPinState(int32_t index, bool output) {
  const std::shared_ptr<const DeviceLists> current = lists();
  std::unique_lock<Condition> lock(m_Condition);
  if (isLogouting) return false;
  if (serverTypeNow() == kAurelinType) {
    const auto &pins = output ? current->m_vecExtDODevice : current->m_vecExtDIDevice;
    // The empty braces fill the id form that readPin ignores when byId is true. The plain branch
    // below does the reverse.
    return inRange(pins, index) && readPin(m_hRoSDK, true, pins[static_cast<size_t>(index)].ID, {});
  }
  const auto &pins = output ? current->m_vecDODevice : current->m_vecDIDevice;
  return inRange(pins, index) && readPin(m_hRoSDK, false, {}, pins[static_cast<size_t>(index)].ID);
}

bool ControlHelper::queryDOState(int32_t index) { return queryPinState(index, true); }

bool ControlHelper::queryDIState(int32_t index) { return queryPinState(index, false); }

bool ControlHelper::getDOPrivilege(int32_t index) {
  const std::shared_ptr<const DeviceLists> current = lists();
  // Asked from the digital output screens' workers, like the other calls
  // that share the handle lock.
  std::shared_lock<std::shared_mutex> handleLock(m_handleLock);
  // A negative index must stop here: in the search below, -1 would count as smaller than the first
  // device's end and lead to a shift by a negative amount.
  if (!m_hRoSDK || index < 0) return false;
  int32_t mask = 0;
  if (serverTypeNow() == kAurelinType) {
    if (!inRange(current->m_vecExtDODevice, index)) return false;
    const rosdk::ST_Rp_ID_Ext &id = current->m_vecExtDODevice[static_cast<size_t>(index)].ID;
    // The pair names the output itself, so its privilege is bit 0. The plain branch asks per
    // device and has to work out the bit.
    return rosdk::RoSDK_GetOutputPrivilegeById(m_hRoSDK, id.centralID, id.localID, &mask) == rosdk::RoSDK_OK &&
           (mask & 1) != 0;
  }
  // Outputs are numbered over the I/O masters first, then the cameras; the
  // privilege mask is per owning device, by the output's place in it.
  int64_t number = 0;
  // number is the count of outputs on the devices already passed. The masters must come before the
  // cameras, or an index would land on the wrong device.
  for (const auto *devices : {&current->m_vecDIOMasterDevice, &current->m_vecCheckedDevice}) {
    for (const rosdk::ST_Rp_Device &device : *devices) {
      const int64_t count = static_cast<int64_t>(device.DODevices.size());
      // Take one master with 4 outputs and then a camera with 2. Index 5 fails 5 < 4, number
      // becomes 4, and 5 < 6 selects the camera with bit 1, its second output.
      if (index < number + count) {
        const int64_t bit = index - number;
        // The mask is a signed 32-bit value, so bits 0 to 30 are used. A larger place is refused
        // instead of reading the sign bit or shifting past the width.
        if (bit >= 31) return false;
        return rosdk::RoSDK_GetOutputPrivilege(m_hRoSDK, cameraKey(device.ID), &mask) == rosdk::RoSDK_OK &&
               ((mask >> bit) & 1) != 0;
      }
      number += count;
    }
  }
  return false;
}

// The names come in the order of the list that forceOutPut and queryDOState index, so a row in
// this list can be passed to them as the index.
QStringList ControlHelper::getDODeviceNameList() {
  const std::shared_ptr<const DeviceLists> current = lists();
  return serverTypeNow() == kAurelinType ? namesOf(current->m_vecExtDODevice) : namesOf(current->m_vecDODevice);
}

QStringList ControlHelper::getDIDeviceNameList() {
  const std::shared_ptr<const DeviceLists> current = lists();
  return serverTypeNow() == kAurelinType ? namesOf(current->m_vecExtDIDevice) : namesOf(current->m_vecDIDevice);
}

// doIndex counts within this camera's own outputs, unlike the recorder-wide index of forceOutPut.
// Both indexes are checked before anything is sent.
void ControlHelper::forceOutPutOnCam(int32_t index, int32_t doIndex, bool state) {
  const std::shared_ptr<const DeviceLists> current = lists();
  std::unique_lock<Condition> lock(m_Condition);
  if (!isRunning || !m_hRoSDK) return;
  if (serverTypeNow() == kAurelinType) {
    const rosdk::ST_Rp_Device_Ext *device = searchExtDeviceBySensorDeviceIndex(*current, index);
    if (!device || !inRange(device->DODevices, doIndex)) return;
    const rosdk::ST_Rp_ID_Ext &id = device->DODevices.items[doIndex].ID;
    rosdk::RoSDK_SetOutputById(m_hRoSDK, id.centralID, id.localID, state ? 1 : 0);
    return;
  }
  if (!inRange(current->m_vecCheckedDevice, index)) return;
  const auto &outputs = current->m_vecCheckedDevice[static_cast<size_t>(index)].DODevices;
  if (!inRange(outputs, doIndex)) return;
  rosdk::RoSDK_SetOutput(m_hRoSDK, cameraKey(outputs[static_cast<size_t>(doIndex)].ID), state ? 1 : 0);
}

// The per-camera form of queryPinState: index selects the camera and pin the place in its own
// output or input list. An unknown camera or pin reads as false.
bool ControlHelper::queryPinStateOnCam(int32_t index, int32_t pin, bool output) {
  const std::shared_ptr<const DeviceLists> current = lists();
  std::unique_lock<Condition> lock(m_Condition);
  if (isLogouting) return false;
  if (serverTypeNow() == kAurelinType) {
    const rosdk::ST_Rp_Device_Ext *device = searchExtDeviceBySensorDeviceIndex(*current, index);
    if (!device) return false;
    const rosdk::ST_Rp_SubDevice_Ext_List &pins = output ? device->DODevices : device->DIDevices;
    return inRange(pins, pin) && readPin(m_hRoSDK, true, pins.items[pin].ID, {});
  }
  if (!inRange(current->m_vecCheckedDevice, index)) return false;
  const rosdk::ST_Rp_Device &device = current->m_vecCheckedDevice[static_cast<size_t>(index)];
  const auto &pins = output ? device.DODevices : device.DIDevices;
  return inRange(pins, pin) && readPin(m_hRoSDK, false, {}, pins[static_cast<size_t>(pin)].ID);
}

bool ControlHelper::queryDOStateOnCam(int32_t index, int32_t doIndex) {
  return queryPinStateOnCam(index, doIndex, true);
}

bool ControlHelper::queryDIStateOnCam(int32_t index, int32_t diIndex) {
  return queryPinStateOnCam(index, diIndex, false);
}

bool ControlHelper::getDOPrivilegeOnCam(int32_t index, int32_t doIndex) {
  const std::shared_ptr<const DeviceLists> current = lists();
  std::shared_lock<std::shared_mutex> handleLock(m_handleLock);
  if (!m_hRoSDK) return false;
  int32_t mask = 0;
  if (serverTypeNow() == kAurelinType) {
    const rosdk::ST_Rp_Device_Ext *device = searchExtDeviceBySensorDeviceIndex(*current, index);
    if (!device || !inRange(device->DODevices, doIndex)) return false;
    const rosdk::ST_Rp_ID_Ext &id = device->DODevices.items[doIndex].ID;
    return rosdk::RoSDK_GetOutputPrivilegeById(m_hRoSDK, id.centralID, id.localID, &mask) == rosdk::RoSDK_OK &&
           (mask & 1) != 0;
  }
  // Here doIndex is already the place within the camera, so it serves directly as the bit. With
  // doIndex 3 a mask of 8 gives 8 >> 3 = 1, which grants the output. The limit of 31 keeps the
  // shift clear of the sign bit.
  if (!inRange(current->m_vecCheckedDevice, index) || doIndex < 0 || doIndex >= 31) return false;
  return rosdk::RoSDK_GetOutputPrivilege(m_hRoSDK,
                                         cameraKey(current->m_vecCheckedDevice[static_cast<size_t>(index)].ID),
                                         &mask) == rosdk::RoSDK_OK &&
         ((mask >> doIndex) & 1) != 0;
}

namespace {

// An unknown camera gives an empty list, the same result as a camera without pins.
QStringList pinNamesOnCam(ControlHelper &helper, int32_t type, int32_t index, bool output) {
  const std::shared_ptr<const DeviceLists> current = helper.lists();
  if (type == kAurelinType) {
    const rosdk::ST_Rp_Device_Ext *device = helper.searchExtDeviceBySensorDeviceIndex(*current, index);
    if (!device) return QStringList();
    return namesOf(output ? device->DODevices : device->DIDevices);
  }
  if (!inRange(current->m_vecCheckedDevice, index)) return QStringList();
  const rosdk::ST_Rp_Device &device = current->m_vecCheckedDevice[static_cast<size_t>(index)];
  return namesOf(output ? device.DODevices : device.DIDevices);
}

}  // namespace

QStringList ControlHelper::getDODeviceNameOnCam(int32_t index) {
  return pinNamesOnCam(*this, serverTypeNow(), index, true);
}

QStringList ControlHelper::getDIDeviceNameOnCam(int32_t index) {
  return pinNamesOnCam(*this, serverTypeNow(), index, false);
}

bool ControlHelper::getLiveViewAudioCapOnCam(int32_t index) {
  const std::shared_ptr<const DeviceLists> current = lists();
  if (!hasCameraHelper(index)) return false;
  // Just type 1 is checked against the camera's audio devices. For the other types, having a
  // camera helper is enough.
  if (serverTypeNow() != 1) return true;
  return inRange(current->m_vecCheckedDevice, index) &&
         !current->m_vecCheckedDevice[static_cast<size_t>(index)].AudioDevices.empty();
}

bool ControlHelper::getLiveViewAudioStatusOnCam(int32_t index) {
  // The copied pointer keeps the helper alive during the call, and m_cameraHelpersLock is already
  // free by then.
  const std::shared_ptr<CameraHelper> camera = cameraHelperAt(index);
  return camera && camera->getLiveViewAudioStatus();
}

int32_t ControlHelper::setLiveviewAudioStateOnCam(int32_t index, bool state) {
  const std::shared_ptr<CameraHelper> camera = cameraHelperAt(index);
  if (!camera) return rosdk::RoSDK_EFAIL;
  return camera->setLiveviewAudioState(state);
}

bool ControlHelper::getPlaybackAudioStatus() { return playbackAudioEnable; }

void ControlHelper::setPlaybackAudioState(bool state) { playbackAudioEnable = state; }

// Answers true just for server types 1, 2 and 4, and needs a live handle, as the recorder itself
// is asked for the capability.
bool ControlHelper::getTalkCapOnCam(int32_t index) {
  const std::shared_ptr<const DeviceLists> current = lists();
  const int32_t type = serverTypeNow();
  if (!hasCameraHelper(index) || !(type == 1 || type == 2 || type == 4)) return false;
  if (!m_hRoSDK || !inRange(current->m_vecCheckedDevice, index)) return false;
  uint64_t capability = 0;
  if (rosdk::RoSDK_GetTalkCapability(m_hRoSDK, cameraKey(current->m_vecCheckedDevice[static_cast<size_t>(index)].ID),
                                     &capability) != rosdk::RoSDK_OK)
    return false;
  // Talk is bit 1 of the capability: 6 & 2 is 2 and gives true, while 5 & 2 is 0 and gives false.
  return (capability & 2) != 0;
}

// Stopping reports true even with no connection, because no talk is left to end then. audioFormat
// is needed for starting only and may be null when state is false.
bool ControlHelper::setTalkStateOnCam(int32_t index, bool state, rosdk::ST_Rp_TalkAudioFormat *audioFormat) {
  const std::shared_ptr<const DeviceLists> current = lists();
  // Talk is switched on a worker while a logout may release the handle on
  // the session's own thread: the release waits for the switch.
  std::shared_lock<std::shared_mutex> handleLock(m_handleLock);
  const bool connected = hasCameraHelper(index) && m_hRoSDK && !isLogouting;
  if (!state) {
    // A session that logs out ends its talk with its connection.
    if (connected) rosdk::RoSDK_StopTalk(m_hRoSDK);
    return true;
  }
  if (!connected) return false;
  if (!audioFormat || !inRange(current->m_vecCheckedDevice, index)) return false;
  const auto &sensors = current->m_vecCheckedDevice[static_cast<size_t>(index)].SensorDevices;
  if (sensors.empty()) return false;
  // Talk is opened on the id of the camera's first sensor, not on the id of the device, which is
  // why a camera without sensors was refused above.
  return rosdk::RoSDK_StartTalk(m_hRoSDK, cameraKey(sensors.front().ID), audioFormat) == rosdk::RoSDK_OK;
}

// Passes captured audio on to the recorder. Empty buffers and a logout end quietly, and just a
// failed send reaches the delegate.
void ControlHelper::audioControllerHandleCallback(TalkCapture & /*controller*/, const uint8_t *rawData,
                                                  int32_t dataSize) {
  if (!rawData || dataSize <= 0) return;
  {
    // The capture thread reads the handle that a logout releases: it sends
    // under the lock the release takes, and nothing once the handle is gone.
    std::shared_lock<std::shared_mutex> handleLock(m_handleLock);
    if (isLogouting || !m_hRoSDK) return;
    if (rosdk::RoSDK_SendTalkAudio(m_hRoSDK, rawData, static_cast<uint32_t>(dataSize)) == rosdk::RoSDK_OK) return;
  }
  // Called after the block has released the handle lock. A delegate that answers the error with a
  // logout would otherwise wait for a lock its own thread holds.
  serverManagerDelegate.call([this](ControlHelperLoginDelegate &d) { d.controlHelperDidTalkSessionError(*this); });
}

// Takes the user from the second field of the event text, so "talk:guest" gives "guest". A text
// without a colon has one part and is ignored.
void ControlHelper::handelReservedTalk(const rosdk::ST_Rp_Event &event) {
  const QStringList parts = nsStringFromWChars(event.description).split(QLatin1Char(':'));
  if (parts.size() < 2) return;
  QString server;
  // The name shown depends on how the session is connected: type 1 uses the P2P name. Without
  // serverInfo the delegate gets an empty server name.
  if (serverInfo) server = serverInfo->connectionType == 1 ? serverInfo->serverName_P2P : serverInfo->serverName;
  const QString user = parts.at(1);
  serverManagerDelegate.call(
      [&](ControlHelperLoginDelegate &d) { d.controlHelperDidTalkReserved(*this, server, user); });
}

}  // namespace sb
