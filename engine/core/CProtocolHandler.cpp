/*
 * Fetches management data sets in a set order through the device manager's getter. The derived
 * classes' constructors fill the step list for their occasion; Run walks it from currentIndex, and
 * RunStep picks the getter call, going through RunForServers when a step may concern several
 * servers. A failure leaves the index where it is, so calling Run again resumes there. Only the
 * stop flag is atomic; the list, the index and the progress flag have no lock.
 */
#include "engine/core/CProtocolHandler.h"

#include <initializer_list>

#include "engine/devices/manager/IDeviceManager.h"

using namespace LoginStep;

CProtocolHandler::CProtocolHandler(IDeviceManager &deviceManager) : deviceManager(deviceManager) {}

CProtocolHandler::~CProtocolHandler() = default;

// A step made from a number alone names no server and carries no lists, which RunStep takes as
// every server for devices and event action items.
void CProtocolHandler::AddStep(int32_t number) {
  SProtocolStep step;
  step.number = number;
  steps.append(step);
}

int32_t CProtocolHandler::Run() {
  // Progress counts for this run alone, while the index is kept from the run before.
  progress = false;
  while (currentIndex >= 0 && currentIndex < steps.size()) {
    const int32_t result = RunStep(steps.at(currentIndex));
    // Returns before the index moves: if the third step fails, currentIndex stays 2 and the next
    // run begins there, without fetching the first two again.
    if (result != kProtocolStepOk) return result;
    progress = true;
    // The index stays on the step just done: a stopped handler that is run
    // again repeats it rather than skipping a data set nobody confirmed.
    if (stopped.load()) break;
    ++currentIndex;
  }
  return kProtocolStepOk;
}

int32_t CProtocolHandler::RunStep(const SProtocolStep &step) {
  IRemoteInfoGetter *getter = deviceManager.GetRemoteInfoGetter();
  // Checked before the switch, whose default branch would hand a number such as 40 on to the
  // getter.
  if (!getter || step.number < kFirst || step.number > kLast) return kProtocolStepInvalid;
  switch (step.number) {
    case kServers:
    case kMatrices:
      return getter->GetRemoteInfoList(step.number, step.paramList, 0);
    case kDevices:
      // A set serverId wins over serverIdList; 0 names no single server and leaves the choice to
      // RunForServers.
      if (step.serverId != 0) return getter->GetRemoteInfoList(step.number, step.paramList, step.serverId);
      return RunForServers(step, true);
    case kEventActionItems:
      if (step.serverId != 0) return getter->GetRemoteInfoList(step.number, step.paramList, step.serverId);
      // Looked at only when serverId is 0. The id is asked for when the step runs, not when the
      // list is built.
      if (step.useManagementServerId) {
        IManagementServerAgent *management = deviceManager.GetManagementServerInterface();
        if (!management) return kProtocolStepInvalid;
        return getter->GetRemoteInfoList(step.number, step.paramList, management->GetServerId());
      }
      // With false, listed ids are asked even when the site has no agent for them, unlike the
      // devices above.
      return RunForServers(step, false);
    default:
      return getter->GetRemoteInfo(step.number);
  }
}

// Collects the ids, then asks for each in turn. With 3 and 9 listed and only 3 known to the site,
// a devices step asks 3 alone, an event action items step both. When no id is left, nothing is
// asked and the step still counts as done.
int32_t CProtocolHandler::RunForServers(const SProtocolStep &step, bool onlyKnownServers) {
  // Ids rather than agent pointers, because a fetch in the loop below may replace the agents.
  QList<qulonglong> ids;
  if (step.serverIdList.isEmpty()) {
    for (IServerAgent *agent : deviceManager.GetServerAgents())
      if (agent) ids.append(agent->GetServerId());
  } else {
    for (qulonglong id : step.serverIdList)
      if (!onlyKnownServers || deviceManager.FindServerAgentById(id)) ids.append(id);
  }
  // The cache file is written once for the whole step; a getter that is
  // replaced meanwhile writes what it held as it goes.
  IRemoteInfoGetter *holding = deviceManager.GetRemoteInfoGetter();
  if (holding) holding->HoldCacheWrites();
  int32_t result = kProtocolStepOk;
  for (qulonglong id : ids) {
    // Asked again for each server: a fetch may replace the site's agents.
    IRemoteInfoGetter *getter = deviceManager.GetRemoteInfoGetter();
    if (!getter) {
      result = kProtocolStepInvalid;
      break;
    }
    result = getter->GetRemoteInfoList(step.number, step.paramList, id);
    // Leaves the loop, not the method, so that the held cache writes are still released below.
    if (result != kProtocolStepOk) break;
  }
  // Only the pointers are compared, so a getter that has been replaced is not called again.
  if (holding && deviceManager.GetRemoteInfoGetter() == holding) holding->ReleaseCacheWrites();
  return result;
}

// Leaves the list, the index and the progress flag alone, so it does not disturb a run that is to
// be resumed.
int32_t CProtocolHandler::RunSingleStep(int32_t number, qulonglong serverId) {
  SProtocolStep step;
  step.number = number;
  step.serverId = serverId;
  return RunStep(step);
}

void CProtocolHandler::Stop() { stopped.store(true); }

bool CProtocolHandler::IsStopped() const { return stopped.load(); }

bool CProtocolHandler::HasProgress() const { return progress; }

int32_t CProtocolHandler::CurrentStep() const {
  // After a full run the index equals the size, and the answer is 0, which is no step number.
  if (currentIndex < 0 || currentIndex >= steps.size()) return 0;
  return steps.at(currentIndex).number;
}

// Steps run in the order they are added. The pairs step is built by hand because it needs a flag
// besides its number.
CPostLogInProtocolHandler::CPostLogInProtocolHandler(IDeviceManager &deviceManager) : CProtocolHandler(deviceManager) {
  for (int32_t number : {kAccessRights, kCurrentRole, kServers, kMatrices, kPrivateViews, kSharedViews,
                         kPrivateProfiles, kSharedProfiles, kLayouts, kEventCouples}) {
    AddStep(number);
  }
  // Right after a login only the management server's own pairs are wanted;
  // the recording servers' come with the background login.
  SProtocolStep pairs;
  pairs.number = kEventActionItems;
  pairs.useManagementServerId = true;
  AddStep(pairs);
  for (int32_t number : {kSupportedEventActions, kManagementVolume, kFailoverLog, kUsers}) AddStep(number);
}

// Devices and event action items are added by number alone, so both go to every server the site
// has when the step runs.
CBgLogInProtocolHandler::CBgLogInProtocolHandler(IDeviceManager &deviceManager) : CProtocolHandler(deviceManager) {
  for (int32_t number : {kMetadataPlugins, kDevices, kMetadataNodeParameters, kCameraAssociations, kEMapTree,
                         kPanoramas, kEventActionItems, kCustomEvents, kEMapImageIds, kEMapIconIds}) {
    AddStep(number);
  }
}

namespace {

bool IsOneOf(int32_t id, std::initializer_list<int32_t> ids) {
  for (int32_t candidate : ids)
    if (candidate == id) return true;
  return false;
}

// The single data set each of these events announces as changed.
int32_t SingleStepOfEvent(int32_t eventId) {
  static const struct {
    int32_t event;
    int32_t step;
  } kRows[] = {
      {6000, kCustomEvents},
      {6001, kEventActionItems},
      {6066, kEventActionItems},
      {6002, kLayouts},
      {6003, kPrivateViews},
      {6004, kSharedViews},
      {6005, kPrivateProfiles},
      {6006, kSharedProfiles},
      {6013, kCurrentRole},
      {6014, kCurrentRole},
      {6017, kCurrentRole},
      {6018, kCurrentRole},
      {6022, kCurrentRole},
      {6037, kCameraAssociations},
      {6040, kCameraAssociations},
      {6049, kMetadataPlugins},
      {6052, kMetadataNodeParameters},
      {6053, kPanoramas},
      {6055, kEMapTree},
      {6056, kEMapImageIds},
      {6057, kEMapIconIds},
      {7000, kFailoverLog},
      {7001, kFailoverLog},
  };
  for (const auto &row : kRows)
    if (row.event == eventId) return row.step;
  return 0;
}

}  // namespace

// The first matching group decides the steps. An event in no group leaves the list empty: Run then
// returns kProtocolStepOk without fetching, and HasProgress stays false.
CEventProtocolHandler::CEventProtocolHandler(IDeviceManager &deviceManager, const SEventInfo &event)
    : CProtocolHandler(deviceManager), event(event) {
  const int32_t id = event.eventID;
  if (IsOneOf(id, {4000, 6035, 6036, 6038, 6039})) {
    // Devices of one server changed: refetch that server's devices (only
    // the listed ones when the site knows them all) and what hangs on them.
    SProtocolStep devices;
    devices.number = kDevices;
    devices.serverId = event.serverID;
    devices.paramList = KnownDeviceIds();
    AddStep(devices);
    for (int32_t number : {kMetadataNodeParameters, kCameraAssociations, kEventActionItems, kCustomEvents})
      AddStep(number);
  } else if (IsOneOf(id, {6026, 6027, 6028})) {
    SProtocolStep matrices;
    matrices.number = kMatrices;
    matrices.paramList = event.itemIdList;
    AddStep(matrices);
  } else if (id == 6033) {
    // Servers were added or changed: the listed servers and everything
    // fetched per server.
    SProtocolStep servers;
    // Servers go first because the devices step below drops listed ids the site has no agent for,
    // and an added server must be known by then.
    servers.number = kServers;
    servers.paramList = event.itemIdList;
    AddStep(servers);
    AddStep(kMetadataPlugins);
    SProtocolStep devices;
    devices.number = kDevices;
    // An empty event list stays empty here and so means every server.
    devices.serverIdList = event.itemIdList;
    AddStep(devices);
    for (int32_t number : {kMetadataNodeParameters, kCameraAssociations, kEventCouples, kEventActionItems,
                           kSupportedEventActions, kCustomEvents}) {
      AddStep(number);
    }
  } else if (id == 6048) {
    AddStep(kMetadataPlugins);
    AddStep(kDevices);
  } else if (const int32_t step = SingleStepOfEvent(id)) {
    AddStep(step);
  }
}

QList<qulonglong> CEventProtocolHandler::KnownDeviceIds() const {
  QList<qulonglong> ids;
  for (qulonglong id : event.itemIdList) {
    IDeviceAgent *agent = deviceManager.FindDeviceAgent(event.serverID, id);
    // One unknown device discards the ids already found: for 11 and 12 with 12 missing, the result
    // is empty rather than 11, so the fetch is not narrowed to a list that misses one.
    if (!agent) return {};
    ids.append(agent->GetDeviceId());
  }
  return ids;
}
