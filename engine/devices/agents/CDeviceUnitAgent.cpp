/*
 * Keeps a unit's children in four maps keyed by device id and turns a status report into child
 * state and Qt signals. A report is first indexed by device id; then, under the child lock, the
 * known children are walked, their entries looked up, values applied and a Change queued for each
 * value that has a signal. Announce emits the queue after the lock is released. PTZ locks set
 * singly take the same route. Address changes reach the unit's own record first and then the
 * children, while adding, retaining and removing touch only the maps, never the agents' lifetime.
 */
#include "engine/devices/agents/CDeviceUnitAgent.h"

#include <climits>
#include <cstdlib>

const char kDeviceStatusLock[] = "lock";
const char kDeviceStatusTrigger[] = "trigger";
const char kDeviceStatusRecord[] = "record";
const char kDeviceStatusRecordingType[] = "recordingType";
const char kDeviceStatusImmervisionSetting[] = "Immervision-Setting";
const char kDeviceStatusImmervisionSdkId[] = "immervisionSDKId";

// One signal to emit once the child lock is released.
struct CDeviceUnitAgent::Change {
  // Selects the signal in Announce and with it the meaning of `on`: locked, input or relay on,
  // recording, or manual recording.
  enum Kind { kPtzLock, kIoState, kRecording, kManualRecording } kind;
  qulonglong serverId;
  qulonglong deviceId;
  bool on;
};

namespace {

// The C library's reading of a decimal status value: leading blanks
// skipped, digits up to the first other character, 0 without digits.
int32_t StatusNumber(const std::string &text) {
  // strtol saturates at the range of long, which is wider than int32_t on some platforms, so the
  // clamps below keep the cast from wrapping: with a 64-bit long "3000000000" gives 2147483647.
  // "3804 x" gives 3804.
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int32_t>(value);
}

// Accepts a null entry so that the result of an entry look-up can be passed straight in. The
// returned pointer refers into the entry's own list and lasts only as long as the status does.
const std::string *FindStatus(const SDeviceStatusInfo *entry, const char *name) {
  if (!entry) return nullptr;
  auto found = entry->statusList.find(name);
  return found == entry->statusList.end() ? nullptr : &found->second;
}

// A recorder reports "record" 1 and 3 for a camera that is not recording.
bool IsRecordingValue(int32_t value) { return value != 1 && value != 3; }

}  // namespace

bool CDeviceUnitAgent::HasPTZMotor() {
  std::lock_guard<std::mutex> lock(childLock);
  return !ptzs.empty();
}

// The list is a snapshot in ascending device id. The lock covers the copying only, so a child may
// leave the unit while a caller still holds its pointer.
QList<ICameraAgent *> CDeviceUnitAgent::GetCameraAgents() {
  std::lock_guard<std::mutex> lock(childLock);
  QList<ICameraAgent *> list;
  for (const auto &entry : cameras) list.append(entry.second);
  return list;
}

QList<IDIOAgent *> CDeviceUnitAgent::GetDIOAgents() {
  std::lock_guard<std::mutex> lock(childLock);
  QList<IDIOAgent *> list;
  for (const auto &entry : dios) list.append(entry.second);
  return list;
}

QList<IPTZAgent *> CDeviceUnitAgent::GetPTZAgents() {
  std::lock_guard<std::mutex> lock(childLock);
  QList<IPTZAgent *> list;
  for (const auto &entry : ptzs) list.append(entry.second);
  return list;
}

QList<IMetadataAgent *> CDeviceUnitAgent::GetMetadataAgents() {
  std::lock_guard<std::mutex> lock(childLock);
  QList<IMetadataAgent *> list;
  for (const auto &entry : metadataAgents) list.append(entry.second);
  return list;
}

void CDeviceUnitAgent::SetBasicInfo(const QByteArray &host, int32_t port, uint64_t originalServerId,
                                    uint64_t targetServerId) {
  // The base call takes and releases the unit's state lock before the child lock is taken, so the
  // two are not nested here. The children are then updated with the child lock held: nothing they
  // run on this thread may call a unit method that takes it, or the thread deadlocks.
  CDeviceAgent::SetBasicInfo(host, port, originalServerId, targetServerId);
  std::lock_guard<std::mutex> lock(childLock);
  for (const auto &entry : ptzs) entry.second->SetBasicInfo(host, port, originalServerId, targetServerId);
  for (const auto &entry : dios) entry.second->SetBasicInfo(host, port, originalServerId, targetServerId);
  for (const auto &entry : cameras) entry.second->SetBasicInfo(host, port, originalServerId, targetServerId);
  for (const auto &entry : metadataAgents) entry.second->SetBasicInfo(host, port, originalServerId, targetServerId);
}

bool CDeviceUnitAgent::AddCameraAgent(CCameraAgent *agent) {
  if (!agent) return false;
  std::lock_guard<std::mutex> lock(childLock);
  // The key is read once, here. An agent must have its device id before it is added, since a later
  // SetDeviceId would leave it filed under the old one.
  cameras[agent->CDeviceAgent::GetDeviceId()] = agent;
  return true;
}

bool CDeviceUnitAgent::AddDIOAgent(CDIOAgent *agent) {
  if (!agent) return false;
  std::lock_guard<std::mutex> lock(childLock);
  dios[agent->GetDeviceId()] = agent;
  return true;
}

bool CDeviceUnitAgent::AddPTZAgent(CPTZAgent *agent) {
  if (!agent) return false;
  std::lock_guard<std::mutex> lock(childLock);
  ptzs[agent->GetDeviceId()] = agent;
  return true;
}

bool CDeviceUnitAgent::AddMetadataAgent(CMetadataAgent *agent) {
  if (!agent) return false;
  std::lock_guard<std::mutex> lock(childLock);
  metadataAgents[agent->GetDeviceId()] = agent;
  return true;
}

void CDeviceUnitAgent::ClearChildAgents() {
  std::lock_guard<std::mutex> lock(childLock);
  cameras.clear();
  dios.clear();
  ptzs.clear();
  metadataAgents.clear();
}

namespace {
template <typename Map>
void RetainIn(Map &children, const std::set<uint64_t> &ids) {
  // The step is inside the loop body because erase invalidates the current iterator and returns
  // the next one. With an empty `ids` every child is dropped.
  for (auto it = children.begin(); it != children.end();) {
    if (ids.count(it->first))
      ++it;
    else
      it = children.erase(it);
  }
}
}  // namespace

void CDeviceUnitAgent::RetainChildAgents(const std::set<uint64_t> &ids) {
  std::lock_guard<std::mutex> lock(childLock);
  RetainIn(cameras, ids);
  RetainIn(dios, ids);
  RetainIn(ptzs, ids);
  RetainIn(metadataAgents, ids);
}

size_t CDeviceUnitAgent::ChildCount() {
  std::lock_guard<std::mutex> lock(childLock);
  // A device id present in two maps counts twice.
  return cameras.size() + dios.size() + ptzs.size() + metadataAgents.size();
}

void CDeviceUnitAgent::RemoveChildAgent(uint64_t deviceId) {
  std::lock_guard<std::mutex> lock(childLock);
  cameras.erase(deviceId);
  dios.erase(deviceId);
  ptzs.erase(deviceId);
  metadataAgents.erase(deviceId);
}

int32_t CDeviceUnitAgent::UnitKindOfEntry(int32_t entryKind) {
  return entryKind == kEntryVideoDevice ? kVideoDeviceUnit : kOtherDeviceUnit;
}

void CDeviceUnitAgent::SetPTZControlLock(uint64_t deviceId, bool isLocked) {
  std::vector<Change> changes;
  {
    std::lock_guard<std::mutex> lock(childLock);
    auto found = ptzs.find(deviceId);
    if (found != ptzs.end()) {
      CPTZAgent *ptz = found->second;
      // Unlocking passes false as the owner flag whatever IsLockOwner says; locking carries over
      // its present answer.
      ptz->SetControlLock(isLocked, isLocked && ptz->IsLockOwner());
      changes.push_back({Change::kPtzLock, ptz->GetServerId(), ptz->GetDeviceId(), isLocked});
    }
  }
  Announce(changes);
}

void CDeviceUnitAgent::UpdateDeviceStatus(const SDeviceStatusInfo &unitStatus) {
  // The first child entry of each device id.
  std::map<uint64_t, const SDeviceStatusInfo *> firstEntry;
  // emplace leaves an existing key alone, so with two entries for id 7 the earlier one stays. The
  // map stores pointers into `unitStatus`, which must stay unchanged until the walks below are
  // done.
  for (const SDeviceStatusInfo &child : unitStatus.childDeviceList) firstEntry.emplace(child.id, &child);
  auto entryOf = [&firstEntry](uint64_t id) -> const SDeviceStatusInfo * {
    auto found = firstEntry.find(id);
    return found == firstEntry.end() ? nullptr : found->second;
  };

  std::vector<Change> changes;
  {
    std::lock_guard<std::mutex> lock(childLock);
    for (const auto &item : ptzs) {
      CPTZAgent *ptz = item.second;
      const std::string *value = FindStatus(entryOf(item.first), kDeviceStatusLock);
      // A child without an entry, or whose entry lacks the key, keeps its state and causes no
      // signal.
      if (!value) continue;
      const int32_t number = StatusNumber(*value);
      // Only the two known values act. Any other number, such as the 0 read from text without
      // digits, leaves the lock as it was.
      if (number == kPtzUnlocked) {
        ptz->SetControlLock(false, false);
        changes.push_back({Change::kPtzLock, ptz->GetServerId(), ptz->GetDeviceId(), false});
      } else if (number == kPtzLocked) {
        ptz->SetControlLock(true, ptz->IsLockOwner());
        changes.push_back({Change::kPtzLock, ptz->GetServerId(), ptz->GetDeviceId(), true});
      }
    }
    for (const auto &item : dios) {
      CDIOAgent *dio = item.second;
      const std::string *value = FindStatus(entryOf(item.first), kDeviceStatusTrigger);
      if (!value) continue;
      const int32_t number = StatusNumber(*value);
      // Unlike the PTZ lock, every other number means off. 3400 turns an input on but reads as off
      // for an output relay, which needs 3502.
      const bool on = dio->IsInput() ? number == kDigitalInputTriggered : number == kOutputRelayOn;
      dio->SetState(on);
      // Queued for each reported value, even when the state is the same as before, so receivers
      // must expect repeats.
      changes.push_back({Change::kIoState, dio->GetServerId(), dio->GetDeviceId(), on});
    }
    for (const auto &item : cameras) {
      CCameraAgent *camera = item.second;
      const SDeviceStatusInfo *entry = entryOf(item.first);
      if (!entry) continue;
      const qulonglong serverId = camera->CDeviceAgent::GetServerId();
      const qulonglong deviceId = camera->CDeviceAgent::GetDeviceId();
      // The camera keys are handled independently, so one entry may queue both recording signals,
      // one or none.
      if (const std::string *value = FindStatus(entry, kDeviceStatusRecord)) {
        const bool recording = IsRecordingValue(StatusNumber(*value));
        camera->SetRecording(recording);
        changes.push_back({Change::kRecording, serverId, deviceId, recording});
      }
      if (const std::string *value = FindStatus(entry, kDeviceStatusRecordingType)) {
        const bool manual = StatusNumber(*value) == kManualRecordingType;
        camera->SetManualRecording(manual);
        changes.push_back({Change::kManualRecording, serverId, deviceId, manual});
      }
      // The two fisheye values are stored without queuing a change: no signal of the unit tells of
      // them.
      if (const std::string *value = FindStatus(entry, kDeviceStatusImmervisionSetting))
        camera->SetImmervisionSetting(StatusNumber(*value));
      if (const std::string *value = FindStatus(entry, kDeviceStatusImmervisionSdkId))
        camera->SetImmervisionSDKId(StatusNumber(*value));
    }
  }
  // The lock's block has ended, so receivers run without it. Signals follow the order of the
  // walks: PTZ motors, inputs and relays, then cameras.
  Announce(changes);
}

// Works from copied ids and flags, not agent pointers, so a child removed by a receiver or another
// thread in the meantime is not touched here.
void CDeviceUnitAgent::Announce(const std::vector<Change> &changes) {
  for (const Change &change : changes) {
    switch (change.kind) {
      case Change::kPtzLock:
        emit UpdatePTZControlLock(change.serverId, change.deviceId, change.on, QString());
        break;
      case Change::kIoState:
        emit IOStateUpdated(change.serverId, change.deviceId, change.on);
        break;
      case Change::kRecording:
        emit StartRecording(change.serverId, change.deviceId, change.on);
        break;
      case Change::kManualRecording:
        emit StartManualRecording(change.serverId, change.deviceId, change.on);
        break;
    }
  }
}
