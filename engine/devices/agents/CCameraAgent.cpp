/*
 * Keeps one camera's state and makes its live stream clients on demand, one per profile number,
 * each kept until the agent is destroyed. Two mutexes divide the shared state: stateLock covers
 * the association lists and the fisheye calibration, liveClientsLock the client map. The profile
 * table has no lock of its own. Calls that go to all live clients work on a snapshot of pointers,
 * so the map stays unlocked while the clients are busy.
 */
#include "engine/devices/agents/CCameraAgent.h"

#include <cstdlib>

#include "engine/streaming/live/LiveStreamClient.h"

// Both pointers are borrowed and never deleted here. A null request mediator is allowed:
// ControlRecording then does nothing.
CCameraAgent::CCameraAgent(IDeviceUnitMediator *unit, IDeviceUnitRpcMediator *requests)
    : unit(unit), requests(requests) {}

CCameraAgent::~CCameraAgent() {
  // Each client closes its session while this agent, which the session's
  // threads may still ask for fisheye values, is whole.
  std::map<int32_t, std::unique_ptr<CLiveVideoStreamClient> > clients;
  {
    std::lock_guard<std::mutex> guard(liveClientsLock);
    // Swapping the map out lets the clients be destroyed after the lock is released, so a thread
    // that wants liveClientsLock does not wait for sessions to close.
    clients.swap(liveClients);
  }
  for (auto &entry : clients) entry.second.reset();
}

std::vector<CLiveVideoStreamClient *> CCameraAgent::LiveClients() {
  // A client, once made, stays until this agent goes.
  std::lock_guard<std::mutex> guard(liveClientsLock);
  std::vector<CLiveVideoStreamClient *> clients;
  clients.reserve(liveClients.size());
  for (const auto &entry : liveClients) clients.push_back(entry.second.get());
  return clients;
}

// An unknown position gives a default-constructed profile, not an error. The table is read without
// a lock, so this must not overlap AddStreamProfile or ClearStreamProfiles on another thread.
StreamProfileInfo CCameraAgent::GetStreamProfile(int32_t position) {
  auto found = profiles.find(position);
  return found == profiles.end() ? StreamProfileInfo() : found->second;
}

QList<StreamProfileInfo> CCameraAgent::GetStreamProfiles() {
  QList<StreamProfileInfo> all;
  for (const auto &entry : profiles) all.append(entry.second);
  return all;
}

// Walks the list and the position-ordered map in step, so a list in another order counts as
// different even when it holds the same profiles. The equal sizes checked first keep the map
// iterator from running past the end.
bool CCameraAgent::HasStreamProfiles(const std::vector<StreamProfileInfo> &list) const {
  if (list.size() != profiles.size()) return false;
  auto held = profiles.begin();
  for (const StreamProfileInfo &profile : list) {
    const StreamProfileInfo &mine = held->second;
    if (held->first != profile.position || mine.streamIndex != profile.streamIndex ||
        mine.position != profile.position || mine.bitRate != profile.bitRate || mine.frameRate != profile.frameRate ||
        mine.resolution != profile.resolution || mine.codec != profile.codec || mine.quality != profile.quality ||
        mine.name != profile.name)
      return false;
    ++held;
  }
  return true;
}

ILiveVideoStreamClient *CCameraAgent::GetLiveVideoStreamClient(int32_t streamProfile) {
  // Streams of one camera may be started on several threads at once.
  std::lock_guard<std::mutex> guard(liveClientsLock);
  auto found = liveClients.find(streamProfile);
  if (found != liveClients.end()) return found->second.get();
  SConnectInfo info;
  // The base fills the record first; the stream kind and profile are set afterwards so that the
  // fill cannot overwrite them.
  CDeviceAgent::FillConnectInfo(&info);
  info.streamKind = Streaming::kStreamKindCamera;
  info.profile = streamProfile;
  // This inserts an empty slot that the next statement fills. The lock is held throughout, so no
  // other thread can find the slot while it is still null.
  auto &client = liveClients[streamProfile];
  client =
      std::make_unique<CLiveVideoStreamClient>(this, &info, GetProtocolGeneration() == Streaming::kGenerationSecond);
  return client.get();
}

// The first entry within tolerance wins, even if a later one is closer; with none, the default
// calibration is returned. With a tolerance of 10, a 1920x1080 picture accepts an entry of
// 1928x1075 (differences 8 and 5) but not one of 1931x1080 (difference 11).
QByteArray CCameraAgent::GetFisheyeCalibration(int32_t width, int32_t height) {
  std::lock_guard<std::mutex> guard(stateLock);
  for (const CalibrateParameter &entry : calibration.specificList) {
    // Widening before the subtraction keeps extreme sizes from overflowing 32 bits.
    if (std::llabs(static_cast<long long>(entry.width) - width) <= kFisheyeCalibrationSizeTolerance &&
        std::llabs(static_cast<long long>(entry.height) - height) <= kFisheyeCalibrationSizeTolerance)
      return QByteArray::fromStdString(entry.calibrate);
  }
  return QByteArray::fromStdString(calibration.defaultCalibrate);
}

float CCameraAgent::GetLiveBitRate() {
  float total = 0.0f;
  for (CLiveVideoStreamClient *client : LiveClients()) total += client->GetBitRate();
  return total;
}

void CCameraAgent::ControlRecording(bool start) {
  if (requests) requests->StartRecording(CDeviceAgent::GetDeviceId(), start);
}

bool CCameraAgent::IsAssociated(uint64_t serverId, uint64_t deviceId) {
  const DeviceKey key(serverId, deviceId);
  // A single lock spans the lookups, so the answer cannot mix lists from before and after a
  // ClearAssociations.
  std::lock_guard<std::mutex> guard(stateLock);
  return digitalInputs.contains(key) || outputRelays.contains(key) || microphones.contains(key) ||
         speakers.contains(key) || metadataNodes.contains(key);
}

// A null name becomes an empty one.
void CCameraAgent::SetName(const char *name) { CDeviceAgent::SetName(QByteArray(name ? name : "")); }

void CCameraAgent::LogLiveViewStatus() {
  for (CLiveVideoStreamClient *client : LiveClients()) client->LogStatistics();
}

// Clients without receivers are left alone, so a restart does not open streams nobody is watching.
void CCameraAgent::RestartClientsInUse() {
  for (CLiveVideoStreamClient *client : LiveClients())
    if (client->HasReceivers()) client->Restart();
}

// emplace leaves an existing entry untouched, so replacing a profile means clearing the table
// first.
bool CCameraAgent::AddStreamProfile(const StreamProfileInfo &profile) {
  return profiles.emplace(profile.position, profile).second;
}

// The lists are emptied under one lock, but each later add locks separately, so a reader in
// between can see a partly rebuilt set.
void CCameraAgent::ClearAssociations() {
  std::lock_guard<std::mutex> guard(stateLock);
  digitalInputs.clear();
  outputRelays.clear();
  microphones.clear();
  speakers.clear();
  ptzMotors.clear();
  metadataNodes.clear();
}

// Appends without looking for duplicates, as do the other add methods: the same pair added twice
// is listed twice until the lists are cleared.
void CCameraAgent::AddAssociatedDigitalInput(uint64_t serverId, uint64_t deviceId) {
  std::lock_guard<std::mutex> guard(stateLock);
  digitalInputs.append(DeviceKey(serverId, deviceId));
}

void CCameraAgent::AddAssociatedOutputRelay(uint64_t serverId, uint64_t deviceId) {
  std::lock_guard<std::mutex> guard(stateLock);
  outputRelays.append(DeviceKey(serverId, deviceId));
}

void CCameraAgent::AddAssociatedMicrophone(uint64_t serverId, uint64_t deviceId) {
  std::lock_guard<std::mutex> guard(stateLock);
  microphones.append(DeviceKey(serverId, deviceId));
}

void CCameraAgent::AddAssociatedSpeaker(uint64_t serverId, uint64_t deviceId) {
  std::lock_guard<std::mutex> guard(stateLock);
  speakers.append(DeviceKey(serverId, deviceId));
}

void CCameraAgent::AddAssociatedPTZMotor(uint64_t serverId, uint64_t deviceId) {
  std::lock_guard<std::mutex> guard(stateLock);
  ptzMotors.append(DeviceKey(serverId, deviceId));
}

void CCameraAgent::AddAssociatedMetadataNode(uint64_t serverId, uint64_t deviceId) {
  std::lock_guard<std::mutex> guard(stateLock);
  metadataNodes.append(DeviceKey(serverId, deviceId));
}

void CCameraAgent::SetFisheyeCalibration(const CalibrateParameterList &list) {
  std::lock_guard<std::mutex> guard(stateLock);
  calibration = list;
}

// Like the getters below, returns a copy made while the lock is held, so the caller can walk it
// freely but does not see later changes.
DeviceKeyList CCameraAgent::GetAssociatedDigitalInputs() {
  std::lock_guard<std::mutex> guard(stateLock);
  return digitalInputs;
}

DeviceKeyList CCameraAgent::GetAssociatedOutputRelays() {
  std::lock_guard<std::mutex> guard(stateLock);
  return outputRelays;
}

DeviceKeyList CCameraAgent::GetAssociatedPTZMotors() {
  std::lock_guard<std::mutex> guard(stateLock);
  return ptzMotors;
}

DeviceKeyList CCameraAgent::GetAssociatedMetadataNodes() {
  std::lock_guard<std::mutex> guard(stateLock);
  return metadataNodes;
}
