// The site model: containers, the management agent by generation, the
// server and device list updates, removal, deferred deletion and reset; and
// the look-ups and lists of the interface.
#include "engine/devices/manager/CDeviceManager.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "engine/devices/servers/IServerAgentFactory.h"
#include "sysutils/EngineLog.h"

namespace {

// A std::shared_mutex cannot be taken again by a thread that holds it, not even for reading. So
// the methods named Locked expect the caller to hold modelLock and take none themselves, and calls
// that lock are made only after a scope has ended. Where updateLock is needed too, it is taken
// first.
typedef std::unique_lock<std::shared_mutex> WriteLock;
typedef std::shared_lock<std::shared_mutex> ReadLock;

// Setters that leave an agent alone when it holds the value already, so that
// an unchanged list changes nothing (and restarts no stream). They compare
// with the agent's own record and texts in place: an update of a large site
// copies and allocates nothing.

// What an agent is to be given: the host and port of a record with the
// site's account. While the record holds that account too, an agent that
// holds the record itself is known to hold the values without a comparison.
struct WantedAddress {
  // The members are references, so the record pointer and the site's address must be named objects
  // that outlive this one. whole is worked out through user and password and therefore must stay
  // declared after them, as members are set up in the order of declaration.
  WantedAddress(const AgentAddressPtr &from, const SAgentAddress &site)
      : from(from), user(site.user), password(site.password), whole(from->user == user && from->password == password) {}
  const AgentAddressPtr &from;
  const QByteArray &user;
  const QByteArray &password;
  const bool whole;
};

// The address and account, with the ids.
void SetAddressIfChanged(CDeviceAgent *agent, const WantedAddress &wanted, uint64_t serverId, uint64_t targetId) {
  const bool sameIds = agent->GetServerId() == serverId && agent->GetTargetServerId() == targetId;
  const SAgentAddress &from = *wanted.from;
  // Holding the very same record means host, port and account are equal without looking at a byte,
  // which leaves only the two ids to compare. When the record's account differs from the site's,
  // whole is false and the texts are compared below.
  if (wanted.whole && agent->HoldsAgentAddress(&from)) {
    if (!sameIds) agent->SetBasicInfo(from.host, from.port, serverId, targetId);
    return;
  }
  // The record is fetched once, before either setter runs, so both decisions rest on what the
  // agent had at the start. Address and ids go together through SetBasicInfo, the account
  // separately, and an agent that differs in only one of them gets only that call.
  const AgentAddressPtr held = agent->GetAgentAddress();
  if (!sameIds || held->host != from.host || held->port != from.port)
    agent->SetBasicInfo(from.host, from.port, serverId, targetId);
  if (held->user != wanted.user || held->password != wanted.password) agent->SetAccount(wanted.user, wanted.password);
}

// The ids alone, the address left as it stands: handing back an address read
// before could undo a confirmation made meanwhile on another thread.
void SetServerIdsIfChanged(CDeviceAgent *agent, uint64_t serverId, uint64_t targetId) {
  if (agent->GetServerId() != serverId || agent->GetTargetServerId() != targetId)
    agent->SetServerIds(serverId, targetId);
}

void SetSessionIfChanged(CDeviceAgent *agent, uint32_t session) {
  if (agent->GetSessionId() != session) agent->SetSessionId(session);
}

void SetNameIfChanged(CDeviceAgent *agent, const QByteArray &name) {
  if (!agent->HasName(name)) agent->SetName(name);
}

void SetAccountIfChanged(CDeviceAgent *agent, const QByteArray &user, const QByteArray &password) {
  const AgentAddressPtr held = agent->GetAgentAddress();
  if (held->user != user || held->password != password) agent->SetAccount(user, password);
}

void SetIdsIfChanged(CDeviceAgent *agent, uint64_t deviceId, uint64_t parentId) {
  if (agent->GetDeviceId() != deviceId) agent->SetDeviceId(deviceId);
  if (agent->GetParentDeviceId() != parentId) agent->SetParentDeviceId(parentId);
}

void SetUiOrderIfChanged(CDeviceAgent *agent, int32_t order) {
  // Both sides are compared unsigned, as the agent keeps the order unsigned: an order of -1
  // becomes 4294967295 on both sides and still counts as unchanged.
  if (agent->GetUiOrder() != static_cast<uint32_t>(order)) agent->SetUiOrder(static_cast<uint32_t>(order));
}

void SetGenerationIfChanged(CDeviceAgent *agent, int32_t generation) {
  if (agent->GetProtocolGeneration() != generation) agent->SetProtocolGeneration(generation);
}

// The camera's profiles become the entry's (the first of a position counts).
void SetProfilesIfChanged(CCameraAgent *camera, const std::vector<StreamProfileInfo> &wanted) {
  // Only a list whose positions strictly rise is compared with what the camera holds. Positions 1,
  // 2, 3 pass; 1, 2, 2 do not, so such a list is cleared and added again on each call.
  bool ordered = true;
  for (size_t i = 1; i < wanted.size() && ordered; ++i) ordered = wanted[i - 1].position < wanted[i].position;
  if (ordered && camera->HasStreamProfiles(wanted)) return;
  camera->ClearStreamProfiles();
  for (const StreamProfileInfo &profile : wanted) camera->AddStreamProfile(profile);
}

}  // namespace

CDeviceManager::CDeviceManager() {
  // Direct connections run the receiver on the thread that emits, here whichever thread the cache
  // asks from. They also hand over a list argument by reference, so the receivers of LogArrival
  // work on the emitter's own list and not on a copy.
  connect(&logCache, &CLogDataCache::GetLogs, this, &CDeviceManager::OnGetLogs, Qt::DirectConnection);
  connect(this, &IDeviceManager::LocalLogArrival, this,
          qOverload<qulonglong, qulonglong, QDate, QList<RecordingLogItem> &>(&IDeviceManager::LogArrival),
          Qt::DirectConnection);
}

CDeviceManager::~CDeviceManager() {
  // The cache's timer ticks on a thread of its own and reaches this manager
  // through GetLogs: it ends before anything of the manager goes.
  logCache.StopUpdateThread();
  // Reset deletes every agent but the management agent, which it still uses to clear the fetched
  // data. That is why the management agent goes last, after its interface pointer is taken back
  // under the lock and no look-up can give it out any more.
  Reset();
  {
    WriteLock lock(modelLock);
    managementInterface = nullptr;
  }
  // Released outside modelLock, so that anything the agent's end calls back into the manager can
  // still take the lock.
  managementAgent.reset();
}

// ---------------------------------------------------------------------------
// Management agent

void CDeviceManager::CreateManagementServerAgent(uint32_t newGeneration,
                                                 const std::function<void(IManagementServerAgent &)> &prepare) {
  // The exchange has two locked steps with the building of the new agent between them: first the
  // old agent's entries leave the table and the new generation is stored, then the pointers are
  // swapped. Building and connecting happen unlocked, so readers are not held up meanwhile.
  // Without a factory, or when it makes something that is no management agent, the site ends with
  // none.
  std::lock_guard<std::recursive_mutex> update(updateLock);
  // Only this thread replaces the agent: it reads the pointer unlocked.
  CDeviceAgent *const previous = managementAgent.get();
  FailoverLogCallback callback;
  void *callbackContext;
  {
    WriteLock lock(modelLock);
    if (previous) {
      // The old agent may still stand in the model as the management server.
      for (auto it = deviceAgents.begin(); it != deviceAgents.end();) {
        // The table is searched by value because the agent may stand under more than one pair:
        // SetupServer enters it under the id of each management entry it meets. The deleted agent
        // must not stay reachable under an older id.
        if (it.value() == previous)
          it = deviceAgents.erase(it);
        else
          ++it;
      }
    }
    generation.store(newGeneration);
    // The function and its context are copied together under the lock, so a concurrent
    // SetFailoverLogCallback cannot leave one from the old pair and one from the new.
    callback = failoverLogCallback;
    callbackContext = failoverLogContext;
  }
  // What was remembered about the old agent must not be taken for the new one's state. With the
  // interface record gone, ApplyServerIdentity gives the new agent its address lists, and with the
  // flag cleared, ConnectManagementAgent connects its log signals at the next server list.
  if (previous) appliedInterfaces.erase(previous->GetDeviceId());
  alarmedAgents.erase(previous);
  managementAgentConnected = false;

  IServerAgentFactory *factory = GetServerAgentFactory();
  // The factory's raw pointer is owned from here on. An agent of an unexpected type fails the cast
  // below and is deleted in the else branch, which leaves both pointers null for the swap.
  std::unique_ptr<CDeviceAgent> agent(factory ? factory->CreateManagementServerAgent(newGeneration, this) : nullptr);
  auto *management = dynamic_cast<IManagementServerAgent *>(agent.get());
  if (management) {
    management->SetFailoverLogCallback(callback, callbackContext);
    IServerAgent *source = management;
    connect(source, &IServerAgent::SavePrivateViewsFinished, this, &IDeviceManager::SavePrivateViewsFinished,
            Qt::DirectConnection);
    connect(source, &IServerAgent::SaveSharedViewsFinished, this, &IDeviceManager::SaveSharedViewsFinished,
            Qt::DirectConnection);
    connect(source, &IServerAgent::SavePrivateProfilesFinished, this, &IDeviceManager::SavePrivateProfilesFinished,
            Qt::DirectConnection);
    connect(source, &IServerAgent::SaveSharedProfilesFinished, this, &IDeviceManager::SaveSharedProfilesFinished,
            Qt::DirectConnection);
    connect(source, &IServerAgent::LocallyGotData, this, &IDeviceManager::LocallyGotData, Qt::DirectConnection);
    // The caller's preparation runs before the agent is published, so no reader of the model meets
    // it half set up. It runs with updateLock held but without modelLock, so it may use the
    // look-ups.
    if (prepare) prepare(*management);
  } else {
    agent.reset();
  }
  // The old agent stays published until the new one takes its place, so a
  // reader meets one or the other, never a site without an agent.
  std::shared_ptr<CDeviceAgent> old;
  {
    WriteLock lock(modelLock);
    old = std::move(managementAgent);
    managementAgent = std::move(agent);
    managementInterface = management;
  }
  // This gives up only the manager's share: an old agent that someone still holds through
  // GetManagementServerAgentShared lives until that holder lets go. Otherwise it is deleted here,
  // after the lock is released.
  old.reset();
}

IManagementServerAgent *CDeviceManager::GetManagementServerAgent() {
  ReadLock lock(modelLock);
  // A plain pointer without ownership, good only until CreateManagementServerAgent puts another
  // agent in its place. A caller that may run across such a change takes the shared form below.
  return managementInterface;
}

std::shared_ptr<IManagementServerAgent> CDeviceManager::GetManagementServerAgentShared() {
  ReadLock lock(modelLock);
  if (!managementInterface) return nullptr;
  // The aliasing constructor: the result shares ownership of the whole agent while it points at
  // its interface, so no second owner comes into being.
  return std::shared_ptr<IManagementServerAgent>(managementAgent, managementInterface);
}

CDeviceAgent *CDeviceManager::ManagementDeviceAgent() {
  ReadLock lock(modelLock);
  return managementAgent.get();
}

// ---------------------------------------------------------------------------
// Server list

void CDeviceManager::RemoveAbsentServers(const std::vector<uint64_t> &knownIds, const std::vector<SServerEntry> &list) {
  // updateLock is recursive because RemoveServer takes it again on this thread.
  std::lock_guard<std::recursive_mutex> update(updateLock);
  std::unordered_set<uint64_t> listed;
  for (const SServerEntry &entry : list) listed.insert(entry.id);
  // Only ids the caller names can go. With known ids 1, 2, 3 and a list of 2 and 4, servers 1 and
  // 3 are removed, and 4 is neither added nor touched here.
  for (uint64_t id : knownIds)
    if (!listed.count(id)) RemoveServer(id);
}

void CDeviceManager::UpdateServerList(const std::vector<SServerEntry> &list) {
  std::lock_guard<std::recursive_mutex> update(updateLock);
  for (const SServerEntry &entry : list) {
    if (!entry.enable) {
      // Only a disabled entry removes a server here. One that is missing from the list stays as it
      // is, since absence is dealt with by RemoveAbsentServers.
      RemoveServer(entry.id);
      continue;
    }
    ChosenAddress address;
    for (const SInterfaceEntry &face : entry.interfaceList) {
      // The first interface with either address is taken, and all four values come from it, so
      // that each port stays with its own address. An interface with only a WAN address qualifies
      // too and leaves the LAN address empty.
      if (!face.ipLan.isEmpty() || !face.ipWan.isEmpty()) {
        address.ipLan = face.ipLan;
        address.portLan = face.portLan;
        address.ipWan = face.ipWan;
        address.portWan = face.portWan;
        break;
      }
    }
    CDeviceAgent *management = ManagementDeviceAgent();
    // An entry without any address is placed on the management server's host. Only the host is
    // borrowed; the ports stay as ChosenAddress starts them.
    if (address.ipLan.isEmpty() && address.ipWan.isEmpty() && management) {
      QByteArray host = management->GetHostBytes();
      address.ipLan = host;
      address.ipWan = host;
    }
    SetupServer(entry, address);
  }
}

namespace {

bool SameInterfaces(const std::vector<SInterfaceEntry> &a, const std::vector<SInterfaceEntry> &b) {
  if (a.size() != b.size()) return false;
  // The comparison goes by position, so the same interfaces in another order count as a change and
  // the lists are given again.
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].ipLan != b[i].ipLan || a[i].portLan != b[i].portLan || a[i].ipWan != b[i].ipWan ||
        a[i].portWan != b[i].portWan)
      return false;
  return true;
}

// The length is passed along, so a zero byte inside the array does not cut the text short.
std::string ToStdString(const QByteArray &bytes) { return std::string(bytes.constData(), bytes.size()); }

}  // namespace

void CDeviceManager::ApplyServerIdentity(IServerAgent *agent, const SServerEntry &entry) {
  // One entry per interface, in order, empty addresses kept: the lists'
  // positions pair each LAN address with its WAN address.
  std::vector<SInterfaceEntry> &applied = appliedInterfaces[entry.id];
  // An id without a record gets an empty one from the look-up above, and any list with an
  // interface in it differs from that. RemoveServer and the creation of an agent erase the record
  // for the same reason: a new agent must get its lists even when the entry is the same as before.
  if (!SameInterfaces(applied, entry.interfaceList)) {
    std::list<SAddressEntry> lan;
    std::list<SAddressEntry> wan;
    for (const SInterfaceEntry &face : entry.interfaceList) {
      lan.push_back(SAddressEntry{ToStdString(face.ipLan), face.portLan});
      wan.push_back(SAddressEntry{ToStdString(face.ipWan), face.portWan});
    }
    agent->SetAddressLists(lan, wan);
    applied = entry.interfaceList;
  }
  const std::string version = agent->GetVersion();
  // The lengths are compared first, so the byte comparison reads exactly the entry's text, and no
  // string is built for a version that has not changed.
  if (version.size() != static_cast<size_t>(entry.serverVersion.size()) ||
      version.compare(0, version.size(), entry.serverVersion.constData(), version.size()) != 0)
    agent->SetVersion(ToStdString(entry.serverVersion));
  if (agent->GetTimeZoneAreaCode() != entry.timeZone.areaCode || agent->GetDaylightSaving() != entry.timeZone.dst)
    agent->SetTimeZone(entry.timeZone.areaCode, entry.timeZone.dst);
}

void CDeviceManager::SetupServer(const SServerEntry &entry, const ChosenAddress &address) {
  // Called with updateLock held. A server goes through the same stages whatever its kind: look up
  // the agent, make one if there is none, give it whatever differs from the entry, and enter a new
  // one into the model last.
  IManagementServerAgent *management = GetManagementServerAgent();
  CDeviceAgent *managementDevice = ManagementDeviceAgent();
  const uint32_t session = management ? management->GetLoginSessionId() : 0;
  const AgentAddressPtr site = managementDevice ? managementDevice->GetAgentAddress() : CDeviceAgent::NoAgentAddress();
  const QByteArray &user = site->user;
  const QByteArray &password = site->password;
  const int32_t protocol = management && management->IsSecondGeneration() ? 1 : 0;
  const uint64_t id = entry.id;
  IServerAgentFactory *factory = GetServerAgentFactory();

  auto applyCommon = [&](IServerAgent *agent, CDeviceAgent *device) {
    SetAccountIfChanged(device, user, password);
    SetUiOrderIfChanged(device, entry.uiOrder);
    ApplyServerIdentity(agent, entry);
  };
  // Used for metadata and management servers. A recording server is given the entry's name as it
  // is, even when empty.
  const QByteArray nameOrAddress = entry.name.isEmpty() ? address.ipLan : entry.name;

  switch (entry.kind) {
    case kEntryRecordingServer: {
      IRecordingServerAgent *agent;
      {
        ReadLock lock(modelLock);
        agent = recordingAgents.value(id);
      }
      const bool created = !agent;
      std::unique_ptr<CDeviceUnitRpcMediatorWrapper> wrapper;
      std::unique_ptr<CDeviceAgent> fresh;
      // Until AdoptLocked, fresh owns the new agent. Leaving the switch early, because there is no
      // factory or the agent has the wrong type, deletes it and leaves the model untouched.
      if (created) {
        if (factory) fresh.reset(factory->CreateRecordingServerAgent(generation.load()));
        agent = dynamic_cast<IRecordingServerAgent *>(fresh.get());
        if (!agent) break;
        if (generation.load() == kSiteGenerationFirst && management) {
          const AgentAddressPtr managementAddress = managementDevice->GetAgentAddress();
          const QByteArray &managementHost = managementAddress->host;
          const int32_t managementPort = managementAddress->port;
          // In the first generation a recording server may share host and port with the management
          // server. It then starts with that server's connection status. Either the LAN or the WAN
          // pair is enough, but host and port must both match.
          if ((address.ipLan == managementHost && address.portLan == managementPort) ||
              (address.ipWan == managementHost && address.portWan == managementPort))
            agent->SetConnectStatus(management->GetConnectStatus());
        }
        appliedInterfaces.erase(id);  // a new agent holds no lists yet
        // The wrapper is made once per server and kept in rpcMediators. Cameras, inputs, outputs
        // and PTZ motors of this server are built on it in SetupDeviceAgents, which skips them
        // where a server has no wrapper.
        wrapper = std::make_unique<CDeviceUnitRpcMediatorWrapper>(agent->GetRequestMediator());
        // The callback carries this manager as a plain pointer. RemoveServer and Reset therefore
        // clear it before the agent can be deleted.
        agent->SetDeviceStatusCallback(&CDeviceManager::OnDeviceStatus, this);
        fresh->SetBasicInfo(address.ipLan, address.portLan, id, 0);
        ConnectRecordingAgent(agent);
      }
      CDeviceAgent *device = DeviceAgentOf(agent);
      SetSessionIfChanged(device, session);
      if (device->GetDeviceId() != id) device->SetDeviceId(id);
      // A server in failover keeps the target it was switched to: with id 7 and target 9, a new
      // list leaves the target at 9. Otherwise the target is the server itself, which also
      // replaces the 0 that a new agent was given above.
      const uint64_t target = agent->GetFailoverStatus() != 0 ? device->GetTargetServerId() : id;
      SysUtils::engineConsoleF(
          SysUtils::kEngineStdout,
          "Setup Server Info IP : %s Port : %d original server ID : %llu target server ID : %llu\n",
          address.ipLan.constData(), address.portLan, static_cast<unsigned long long>(id),
          static_cast<unsigned long long>(target));
      SetServerIdsIfChanged(device, id, target);
      SetNameIfChanged(device, entry.name);
      applyCommon(agent, device);
      const uint32_t serveMode = static_cast<uint32_t>(entry.serveMode);
      if (agent->GetServeMode() != serveMode) agent->SetServeMode(serveMode);
      SetGenerationIfChanged(device, protocol);
      if (created) {
        // Entered only now, fully set up, so a reader never finds a half-filled agent. All tables
        // change under one lock, as the look-ups rely on them agreeing: recordingOrder names
        // exactly the ids in recordingAgents, and the server stands under the pair of its own id
        // twice. The plain pointers stay valid when AdoptLocked takes over the ownership.
        WriteLock lock(modelLock);
        recordingAgents.insert(id, agent);
        recordingOrder.append(id);
        deviceAgents.insert(AgentKey(id, id), device);
        AdoptLocked(std::move(fresh));
        // A list that is there already is kept, not replaced by an empty one.
        if (!deviceUnits.contains(id)) deviceUnits.insert(id, QList<CDeviceUnitAgent *>());
        rpcMediators[id] = std::move(wrapper);
      }
      break;
    }
    case kEntryMetadataServer: {
      IMetadataServerAgent *agent;
      {
        ReadLock lock(modelLock);
        agent = metadataServerAgents.value(id);
      }
      const bool created = !agent;
      std::unique_ptr<CDeviceAgent> fresh;
      if (created) {
        if (factory) fresh.reset(factory->CreateMetadataServerAgent());
        agent = dynamic_cast<IMetadataServerAgent *>(fresh.get());
        if (!agent) break;
        appliedInterfaces.erase(id);
        // Unlike a recording server, a metadata server has no failover target here: both ids are
        // its own from the start. It also gets no mediator wrapper.
        fresh->SetBasicInfo(address.ipLan, address.portLan, id, id);
        ConnectMetadataServerAgent(agent);
      }
      CDeviceAgent *device = DeviceAgentOf(agent);
      SetSessionIfChanged(device, session);
      if (device->GetDeviceId() != id) device->SetDeviceId(id);
      SetNameIfChanged(device, nameOrAddress);
      applyCommon(agent, device);
      if (created) {
        WriteLock lock(modelLock);
        metadataServerAgents.insert(id, agent);
        deviceAgents.insert(AgentKey(id, id), device);
        AdoptLocked(std::move(fresh));
        if (!deviceUnits.contains(id)) deviceUnits.insert(id, QList<CDeviceUnitAgent *>());
      }
      break;
    }
    case kEntryManagementServer: {
      // Nothing is created for this kind. The entry gives the existing management agent its id,
      // name and place in the list; without such an agent it is skipped.
      if (!management) break;
      {
        WriteLock lock(modelLock);
        // The agent is entered but not adopted: managementAgent owns it, and RetireLocked depends
        // on not finding it among the live agents. Entering it again with each list only
        // overwrites the same pair.
        deviceAgents.insert(AgentKey(id, id), managementDevice);
        if (!deviceUnits.contains(id)) deviceUnits.insert(id, QList<CDeviceUnitAgent *>());
      }
      ConnectManagementAgent(management);
      if (managementDevice->GetDeviceId() != id) managementDevice->SetDeviceId(id);
      SetServerIdsIfChanged(managementDevice, id, id);
      SetNameIfChanged(managementDevice, nameOrAddress);
      SetUiOrderIfChanged(managementDevice, entry.uiOrder);
      ApplyServerIdentity(management, entry);
      break;
    }
    default:
      break;
  }
}

void CDeviceManager::ConnectRecordingAgent(IServerAgent *source) {
  // Called once for each new agent; a second call would double every signal, as these connections
  // are not unique. Being direct, they run the receivers on the thread that emits, so the
  // manager's handlers must do their own locking.
  const Qt::ConnectionType direct = Qt::DirectConnection;
  // LogArrival is overloaded by the item type, so the overload has to be named. Signals connected
  // to a method of CDeviceManager pass through the manager first; those connected to a signal of
  // IDeviceManager go straight on to its listeners.
  connect(source, qOverload<qulonglong, qulonglong, QDate, QList<RecordingLogItem> &>(&IServerAgent::LogArrival), this,
          &CDeviceManager::OnRecordingLogArrival, direct);
  connect(source, qOverload<qulonglong, qulonglong, QDate, QList<EventLogItem> &>(&IServerAgent::LogArrival), this,
          &CDeviceManager::OnEventLogArrival, direct);
  connect(source, &IServerAgent::GetLogFinished, this, &CDeviceManager::OnGetLogFinished, direct);
  connect(source, &IServerAgent::GetRecordingLogSucceeded, this, &CDeviceManager::OnGetRecordingLogSucceeded, direct);
  connect(source, &IServerAgent::GetEventLogSucceeded, this, &CDeviceManager::OnGetEventLogSucceeded, direct);
  connect(source, &IServerAgent::GetLogFailed, this, &IDeviceManager::GetLogFailed, direct);
  connect(source, &IServerAgent::RecordingDatesArrival, this, &IDeviceManager::RecordingDatesArrival, direct);
  connect(source, &IServerAgent::RecordingDatesFailed, this, &IDeviceManager::RecordingDatesFailed, direct);
  connect(source, &IServerAgent::ControlDigitalOutputFinished, this, &IDeviceManager::ControlDigitalOutputFinished,
          direct);
  connect(source, &IServerAgent::GetPresetsFinished, this, &IDeviceManager::GetPresetsFinished, direct);
  connect(source, &IServerAgent::SetPresetsFinished, this, &IDeviceManager::SetPresetsFinished, direct);
  connect(source, &IServerAgent::RemovePresetsFinished, this, &IDeviceManager::RemovePresetsFinished, direct);
  connect(source, &IServerAgent::SetPTZControlLockFinished, this, &CDeviceManager::OnSetPTZControlLockFinished, direct);
  connect(source, &IServerAgent::GetPatrolConstraintsFinished, this, &IDeviceManager::GetPatrolConstraintsFinished,
          direct);
  connect(source, &IServerAgent::GetPatrolStatusFinished, this, &IDeviceManager::GetPatrolStatusFinished, direct);
  connect(source, &IServerAgent::GetPatrolSettingsFinished, this, &IDeviceManager::GetPatrolSettingsFinished, direct);
  connect(source, &IServerAgent::SetPatrolSettingsFinished, this, &IDeviceManager::SetPatrolSettingsFinished, direct);
  connect(source, &IServerAgent::StartPatrolFinished, this, &IDeviceManager::StartPatrolFinished, direct);
  connect(source, &IServerAgent::StopPatrolFinished, this, &IDeviceManager::StopPatrolFinished, direct);
  connect(source, &IServerAgent::StartAutoPanFinished, this, &IDeviceManager::StartAutoPanFinished, direct);
  connect(source, &IServerAgent::StopAutoPanFinished, this, &IDeviceManager::StopAutoPanFinished, direct);
  connect(source, &IServerAgent::GetPTZSpeedParameterFinished, this, &IDeviceManager::GetPTZSpeedParameterFinished,
          direct);
  connect(source, &IServerAgent::SetPTZSpeedParameterFinished, this, &IDeviceManager::SetPTZSpeedParameterFinished,
          direct);
  connect(source, &IServerAgent::FailoverStatusChanged, this, &IDeviceManager::ServerFailoverStatusChanged, direct);
  connect(source, &IServerAgent::ConnectionStatusChanged, this, &CDeviceManager::OnServerConnectionStatusChanged,
          direct);
  connect(source, &IServerAgent::RoFisheyeCalibrationUpdated, this, &CDeviceManager::OnRoFisheyeCalibrationUpdated,
          direct);
}

void CDeviceManager::ConnectMetadataServerAgent(IServerAgent *source) {
  // The set for a metadata server is smaller: logs and connection status only, without the PTZ,
  // patrol, preset, output and failover signals of a recording server.
  const Qt::ConnectionType direct = Qt::DirectConnection;
  connect(source, qOverload<qulonglong, qulonglong, QDate, QList<RecordingLogItem> &>(&IServerAgent::LogArrival), this,
          &CDeviceManager::OnRecordingLogArrival, direct);
  connect(source, qOverload<qulonglong, qulonglong, QDate, QList<EventLogItem> &>(&IServerAgent::LogArrival), this,
          &CDeviceManager::OnEventLogArrival, direct);
  connect(source, &IServerAgent::GetLogFinished, this, &CDeviceManager::OnGetLogFinished, direct);
  connect(source, &IServerAgent::GetRecordingLogSucceeded, this, &CDeviceManager::OnGetRecordingLogSucceeded, direct);
  connect(source, &IServerAgent::GetEventLogSucceeded, this, &CDeviceManager::OnGetEventLogSucceeded, direct);
  connect(source, &IServerAgent::GetLogFailed, this, &IDeviceManager::GetLogFailed, direct);
  connect(source, &IServerAgent::ConnectionStatusChanged, this, &CDeviceManager::OnServerConnectionStatusChanged,
          direct);
}

// Made at every server list; unique connections, so a repeated list does
// not double the signals.
void CDeviceManager::ConnectManagementAgent(IServerAgent *source) {
  // Every server list comes here; connecting again, even uniquely, would
  // allocate each time only to find the connection made.
  if (managementAgentConnected) return;
  // CreateManagementServerAgent clears the flag, so the next agent is connected in its turn.
  managementAgentConnected = true;
  const Qt::ConnectionType unique = static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection);
  // The management server's event logs are taken, but no recording logs: neither their arrival nor
  // their success is connected here.
  connect(source, qOverload<qulonglong, qulonglong, QDate, QList<EventLogItem> &>(&IServerAgent::LogArrival), this,
          &CDeviceManager::OnEventLogArrival, unique);
  connect(source, &IServerAgent::GetLogFinished, this, &CDeviceManager::OnGetLogFinished, unique);
  connect(source, &IServerAgent::GetEventLogSucceeded, this, &CDeviceManager::OnGetEventLogSucceeded, unique);
  connect(source, &IServerAgent::GetLogFailed, this, &IDeviceManager::GetLogFailed, unique);
  connect(source, &IServerAgent::ConnectionStatusChanged, this, &CDeviceManager::OnServerConnectionStatusChanged,
          unique);
}

void CDeviceManager::ConnectDeviceUnit(CDeviceUnitAgent *unit) {
  // Signals are passed on to signals, so the manager keeps no state for them. Qt drops the
  // connections by itself when the unit is deleted.
  const Qt::ConnectionType direct = Qt::DirectConnection;
  connect(unit, &CDeviceUnitAgent::StartRecording, this, &IDeviceManager::StartRecording, direct);
  connect(unit, &CDeviceUnitAgent::StartManualRecording, this, &IDeviceManager::StartManualRecording, direct);
  connect(unit, &CDeviceUnitAgent::UpdatePTZControlLock, this, &IDeviceManager::UpdatePTZControlLock, direct);
  connect(unit, &CDeviceUnitAgent::IOStateUpdated, this, &IDeviceManager::IOStateUpdated, direct);
}

// ---------------------------------------------------------------------------
// Device lists

void CDeviceManager::RemoveAbsentDevices(uint64_t serverId, const std::vector<uint64_t> &knownIds,
                                         const std::vector<SDeviceEntry> &list) {
  std::lock_guard<std::recursive_mutex> update(updateLock);
  // Removing a unit takes its children along, so the known ids need to name only the devices
  // themselves.
  std::unordered_set<uint64_t> listed;
  for (const SDeviceEntry &entry : list) listed.insert(entry.id);
  for (uint64_t id : knownIds)
    if (!listed.count(id)) RemoveDevice(serverId, id);
}

void CDeviceManager::UpdateDeviceList(uint64_t serverId, const std::vector<SDeviceEntry> &list) {
  std::lock_guard<std::recursive_mutex> update(updateLock);
  IManagementServerAgent *management = GetManagementServerAgent();
  const uint32_t session = management ? management->GetLoginSessionId() : 0;
  CDeviceAgent *managementDevice = ManagementDeviceAgent();
  const AgentAddressPtr site = managementDevice ? managementDevice->GetAgentAddress() : CDeviceAgent::NoAgentAddress();
  IServerAgent *server;
  IMetadataServerAgent *metadataServer;
  {
    ReadLock lock(modelLock);
    // The id may belong to a recording, a metadata or the management server. When none has it,
    // server is null and every entry of the list is treated as gone.
    server = FindServerAgentLocked(serverId);
    metadataServer = metadataServerAgents.value(serverId);
  }
  // The units take the server's address with the site's account: a new one
  // starts from the server's record, which it keeps while the server holds
  // the site's account too.
  CDeviceAgent *serverDevice = DeviceAgentOf(server);
  const AgentAddressPtr serverAddress = serverDevice ? serverDevice->GetAgentAddress() : CDeviceAgent::NoAgentAddress();
  // Keeps references to serverAddress and to what site points at; both are locals that last
  // through the loop.
  const WantedAddress unitAddress(serverAddress, *site);
  // A large site's first lists add tens of thousands of agents: room for a
  // list's agents at once spares the tables growing step by step on the way.
  // Grown at least fourfold, so that a site of many lists is rehashed a few
  // times in all rather than at every doubling (each rehash walks every
  // entry); a table stays at most four times as wide as it is full. Most
  // children of a large site are cameras.
  if (server) {
    int agents = 0;
    for (const SDeviceEntry &entry : list) agents += 1 + static_cast<int>(entry.childList.size());
    const auto grow = [](auto &table, int more) {
      // With 1000 entries, room for 1024 and 100 more to come, 1100 exceeds the room and the table
      // is widened for 4000. An empty table with 300 to come gets room for just those 300.
      if (table.size() + more > table.capacity()) table.reserve(std::max(table.size() + more, 4 * table.size()));
    };
    WriteLock lock(modelLock);
    grow(liveAgents, agents);
    grow(deviceAgents, agents);
    grow(cameraAgents, agents);
    grow(unitsByKey, static_cast<int>(list.size()));
  }

  for (const SDeviceEntry &entry : list) {
    bool goes = !server || !entry.enable;
    // A metadata source is kept only while its metadata server has the plugin it names. On a
    // server that is no metadata server the question does not arise, and the entry goes on to the
    // name check.
    if (!goes && entry.kind == kEntryMetadataSourceDevice && metadataServer &&
        !metadataServer->HasPlugin(entry.pluginId))
      goes = true;
    QByteArray name = entry.name;
    if (!goes && name.isEmpty()) {
      // A device without a name takes the LAN address of its first interface. With no interface,
      // or an empty address there, nothing is left to call it by and it is removed.
      if (!entry.interfaceList.empty()) name = entry.interfaceList.front().ipLan;
      goes = name.isEmpty();
    }
    if (goes) {
      // For a device that the model never had, this finds nothing and changes nothing.
      RemoveDevice(serverId, entry.id);
      continue;
    }

    const AgentKey key(serverId, entry.id);
    CDeviceUnitAgent *unit;
    bool otherAgentInTheWay;
    {
      ReadLock lock(modelLock);
      unit = unitsByKey.value(key);
      // The pair can be taken by an agent that is not a unit, such as a former child with the same
      // id. The lock is released before RemoveDevice, which needs it exclusively.
      otherAgentInTheWay = !unit && deviceAgents.contains(key);
    }
    if (otherAgentInTheWay) RemoveDevice(serverId, entry.id);  // a child under the unit's pair makes way
    const bool created = !unit;
    std::unique_ptr<CDeviceUnitAgent> fresh;
    if (created) {
      fresh = std::make_unique<CDeviceUnitAgent>();
      unit = fresh.get();
      unit->ShareAgentAddress(serverAddress, serverId, serverId);
      ConnectDeviceUnit(unit);
    }
    SetSessionIfChanged(unit, session);
    // A unit is its own parent: both ids are the entry's. Its children get the unit's id as
    // parent, which is how RemoveDeviceLocked finds the unit of a single child.
    SetIdsIfChanged(unit, entry.id, entry.id);
    SetAddressIfChanged(unit, unitAddress, serverId, serverId);
    SetNameIfChanged(unit, name);
    SetUiOrderIfChanged(unit, entry.uiOrder);
    const int32_t unitKind = CDeviceUnitAgent::UnitKindOfEntry(entry.kind);
    if (unit->GetUnitKind() != unitKind) unit->SetUnitKind(unitKind);
    if (created) {
      // The unit is entered before its children are made. While SetupDeviceAgents runs, removing a
      // child has to find the unit through unitsByKey to make it forget that child. Readers may
      // therefore see a new unit whose children are still being added.
      WriteLock lock(modelLock);
      deviceUnits[serverId].append(unit);
      unitsByKey.insert(key, unit);
      deviceAgents.insert(key, unit);
      AdoptLocked(std::move(fresh));
    }
    SetupDeviceAgents(entry, unit, serverId, *site);
  }
}

void CDeviceManager::SetupDeviceAgents(const SDeviceEntry &entry, CDeviceUnitAgent *unit, uint64_t serverId,
                                       const SAgentAddress &site) {
  // Called with updateLock held and modelLock free, since the steps below take modelLock for a
  // moment each. Each child listed is looked up or made, brought up to date, entered into the
  // model and given to its unit; at the end the children that were not listed are removed.
  IManagementServerAgent *management = GetManagementServerAgent();
  const uint32_t session = management ? management->GetLoginSessionId() : 0;
  const int32_t protocol = management && management->IsSecondGeneration() ? 1 : 0;
  const uint64_t unitServerId = unit->GetServerId();
  // The children take the unit's address with the site's account, and start
  // from the unit's record as the unit did from its server's.
  const AgentAddressPtr unitAddress = unit->GetAgentAddress();
  const WantedAddress childAddress(unitAddress, site);
  const uint64_t unitId = unit->GetDeviceId();
  CDeviceUnitRpcMediatorWrapper *wrapper;
  IMetadataServerAgent *metadataServer;
  {
    ReadLock lock(modelLock);
    // Null for a server without a mediator, such as a metadata server. Cameras, inputs, outputs
    // and motors are then passed over and not counted as listed, so any the unit still holds are
    // removed at the end.
    wrapper = MediatorLocked(serverId);
    metadataServer = metadataServerAgents.value(unitServerId);
  }

  // An existing agent of the pair, when it is of type T; an agent of another
  // type under the pair is removed, so that one of T can take its place.
  auto existing = [&](uint64_t childId, auto *typed) -> decltype(typed) {
    // The argument typed is always a null pointer: only its type matters, as it names the agent
    // type wanted and the type returned. The look-up ends its read lock before RemoveDevice takes
    // the write lock; holding both would block this thread for good.
    CDeviceAgent *found;
    {
      ReadLock lock(modelLock);
      found = deviceAgents.value(AgentKey(unitServerId, childId));
    }
    if (!found) return nullptr;
    auto *match = dynamic_cast<decltype(typed)>(found);
    if (!match) RemoveDevice(unitServerId, childId);
    return match;
  };
  auto common = [&](CDeviceAgent *agent, const SDeviceEntry &child) {
    // Shared by all kinds of children. An agent's ids and address are set before registerAgent
    // enters it, so a new child is complete in these when readers first find it.
    SetSessionIfChanged(agent, session);
    SetIdsIfChanged(agent, child.id, unitId);
    SetAddressIfChanged(agent, childAddress, unitServerId, unitServerId);
    SetNameIfChanged(agent, child.name);
  };
  // A child made for this list is held here until the model takes it over.
  std::unique_ptr<CDeviceAgent> fresh;
  auto make = [&](auto *agent) {
    // fresh holds one child at a time: registerAgent moves it into the model before the next is
    // made. The typed pointer is returned because the caller still needs the methods of the
    // concrete type.
    fresh.reset(agent);
    agent->ShareAgentAddress(unitAddress, unitServerId, unitServerId);
    return agent;
  };
  auto registerAgent = [&](CDeviceAgent *agent, uint64_t childId, bool created) {
    // An existing agent is in the tables already. For a new one, cameras and metadata nodes also
    // get an entry in a table of their own; inputs, outputs and PTZ motors are found through
    // deviceAgents alone.
    if (!created) return;
    WriteLock lock(modelLock);
    AdoptLocked(std::move(fresh));
    deviceAgents.insert(AgentKey(unitServerId, childId), agent);
    if (auto *camera = dynamic_cast<CCameraAgent *>(agent))
      cameraAgents.insert(AgentKey(unitServerId, childId), camera);
    else if (auto *node = dynamic_cast<CMetadataAgent *>(agent))
      metadataAgents.insert(AgentKey(unitServerId, childId), node);
  };

  // Children listed now; the unit keeps no other (children that left the
  // list are removed from the model, not left behind in it).
  std::vector<uint64_t> &listed = listedChildren;
  // The vector is a member so that its memory serves again for the next unit. Only one thread can
  // use it at a time, as updateLock is held throughout.
  listed.clear();
  // Tells an empty child list from one that was not looked at. Only in the first case may the unit
  // lose all its children below.
  bool childrenListed = false;

  if (entry.kind == kEntryVideoDevice || entry.kind == kEntryIODevice) {
    childrenListed = true;
    for (const SDeviceEntry &child : entry.childList) {
      if (!child.enable) {
        // Not added to listed either. RemoveDevice makes the unit forget the child, so the count
        // at the end still agrees.
        RemoveDevice(unitServerId, child.id);
        continue;
      }
      switch (child.kind) {
        case kEntryCamera: {
          if (!wrapper) break;
          CCameraAgent *camera = existing(child.id, static_cast<CCameraAgent *>(nullptr));
          const bool created = !camera;
          if (created) {
            camera = make(new CCameraAgent(unit, wrapper));
            camera->SetDeviceId(child.id);
          }
          common(camera, child);
          // The brand, and the address below, are those of the device that holds the camera, not
          // of the child entry. Without an interface the camera keeps the address it has.
          if (camera->GetBrand() != entry.brand) camera->SetBrand(entry.brand);
          SetUiOrderIfChanged(camera, child.uiOrder);
          SetGenerationIfChanged(camera, protocol);
          if (!entry.interfaceList.empty() && camera->GetAddress() != entry.interfaceList.front().ipLan)
            camera->SetAddress(entry.interfaceList.front().ipLan);
          SetProfilesIfChanged(camera, child.streamProfiles);
          registerAgent(camera, child.id, created);
          unit->AddCameraAgent(camera);
          listed.push_back(child.id);
          break;
        }
        case kEntryDigitalInput:
        case kEntryOutputRelay: {
          if (!wrapper) break;
          const bool input = child.kind == kEntryDigitalInput;
          CDIOAgent *dio = existing(child.id, static_cast<CDIOAgent *>(nullptr));
          // An input and an output relay share one class and get their direction only when
          // constructed. A child that changed from one to the other is therefore removed and made
          // anew under the same id.
          if (dio && dio->IsInput() != input) {
            RemoveDevice(unitServerId, child.id);
            dio = nullptr;
          }
          const bool created = !dio;
          if (created) dio = make(new CDIOAgent(input, unit, wrapper));
          common(dio, child);
          SetUiOrderIfChanged(dio, child.uiOrder);
          SetGenerationIfChanged(dio, protocol);
          registerAgent(dio, child.id, created);
          unit->AddDIOAgent(dio);
          listed.push_back(child.id);
          break;
        }
        case kEntryPTZMotor: {
          if (!wrapper) break;
          CPTZAgent *ptz = existing(child.id, static_cast<CPTZAgent *>(nullptr));
          const bool created = !ptz;
          if (created) ptz = make(new CPTZAgent(unit, wrapper));
          common(ptz, child);
          SetGenerationIfChanged(ptz, protocol);
          if (ptz->GetCameraId() != child.cameraId) ptz->SetCameraId(child.cameraId);
          const auto &caps = child.ptzCapabilities;
          // One difference among these flags sets all of them again, and a new motor gets them in
          // any case. A flag added to the setters has to be added to this condition too, or a
          // later change of that flag alone would go unnoticed. The conversion to bool makes every
          // value other than zero compare as true.
          if (created || ptz->SupportsPan() != bool(caps[kPtzCapPan]) ||
              ptz->SupportsTilt() != bool(caps[kPtzCapTilt]) || ptz->SupportsZoom() != bool(caps[kPtzCapZoom]) ||
              ptz->SupportsFocus() != bool(caps[kPtzCapFocus]) || ptz->SupportsPreset() != bool(caps[kPtzCapPreset]) ||
              ptz->SupportsAutoPan() != bool(caps[kPtzCapAutoPan]) ||
              ptz->SupportsAreaZoom() != bool(caps[kPtzCapAreaZoom]) ||
              ptz->SupportsHome() != bool(caps[kPtzCapHome]) || ptz->SupportsMove() != bool(caps[kPtzCapMove]) ||
              ptz->SupportsContinuous() != bool(caps[kPtzCapContinuous]) ||
              ptz->SupportsDynamicSpeed() != bool(caps[kPtzCapDynamicSpeed]) ||
              ptz->SupportsAutoFocus() != bool(caps[kPtzCapAutoFocus]) ||
              ptz->GetSecondGenerationFlag1() != bool(caps[kPtzCapFlag1]) ||
              ptz->GetSecondGenerationFlag2() != bool(caps[kPtzCapFlag2])) {
            ptz->SetSupportsPan(caps[kPtzCapPan]);
            ptz->SetSupportsTilt(caps[kPtzCapTilt]);
            ptz->SetSupportsZoom(caps[kPtzCapZoom]);
            ptz->SetSupportsFocus(caps[kPtzCapFocus]);
            ptz->SetSupportsPreset(caps[kPtzCapPreset]);
            ptz->SetSupportsAutoPan(caps[kPtzCapAutoPan]);
            ptz->SetSupportsAreaZoom(caps[kPtzCapAreaZoom]);
            ptz->SetSupportsHome(caps[kPtzCapHome]);
            ptz->SetSupportsMove(caps[kPtzCapMove]);
            ptz->SetSupportsContinuous(caps[kPtzCapContinuous]);
            ptz->SetSupportsDynamicSpeed(caps[kPtzCapDynamicSpeed]);
            ptz->SetSupportsAutoFocus(caps[kPtzCapAutoFocus]);
            ptz->SetSecondGenerationFlag1(caps[kPtzCapFlag1]);
            ptz->SetSecondGenerationFlag2(caps[kPtzCapFlag2]);
          }
          registerAgent(ptz, child.id, created);
          unit->AddPTZAgent(ptz);
          listed.push_back(child.id);
          break;
        }
        default:
          break;
      }
    }
  } else if (entry.kind == kEntryMetadataSourceDevice) {
    if (unit->GetPluginId() != entry.pluginId) unit->SetPluginId(entry.pluginId);
    // Without a metadata server under this id the text is empty, which also clears a text the unit
    // had from before.
    const QByteArray pluginText = metadataServer ? metadataServer->GetPluginText(entry.pluginId) : QByteArray();
    if (unit->GetPluginInfo() != pluginText) unit->SetPluginInfo(pluginText);
    // A device that is no metadata source keeps the children it has: its list is not read, and
    // childrenListed stays false.
    if (entry.isMetadataSource) {
      childrenListed = true;
      for (const SDeviceEntry &child : entry.childList) {
        if (!child.enable) {
          RemoveDevice(unitServerId, child.id);
          continue;
        }
        // The kind of the child entry is not consulted here: every enabled child of a metadata
        // source becomes a metadata node. An agent of another type under the same pair is removed
        // by existing first.
        CMetadataAgent *node = existing(child.id, static_cast<CMetadataAgent *>(nullptr));
        const bool created = !node;
        if (created) node = make(new CMetadataAgent);
        common(node, child);
        SetUiOrderIfChanged(node, child.uiOrder);
        const QString nodeId = QString::fromUtf8(child.pluginId);
        if (node->GetPluginNodeId() != nodeId) node->SetPluginNodeId(nodeId);
        registerAgent(node, child.id, created);
        unit->AddMetadataAgent(node);
        listed.push_back(child.id);
      }
    }
  }

  if (!childrenListed) return;
  // An id listed twice must count once, or the counts below could not be compared: 8, 5, 5 becomes
  // 5, 8 and counts as two.
  std::sort(listed.begin(), listed.end());
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
  // Every id in listed was given to the unit above, so the unit holds at least those, and equal
  // counts mean that it holds no others. This spares the sets and walks below for a list that has
  // not changed.
  if (unit->ChildCount() == listed.size()) return;  // every child it holds is listed
  const std::set<uint64_t> kept(listed.begin(), listed.end());
  // The ids are gathered before anything is removed, because RemoveDevice makes the unit forget
  // the child and would alter the lists being walked.
  std::vector<uint64_t> gone;
  for (ICameraAgent *agent : unit->GetCameraAgents())
    if (!kept.count(agent->GetDeviceId())) gone.push_back(agent->GetDeviceId());
  for (IDIOAgent *agent : unit->GetDIOAgents())
    if (!kept.count(agent->GetDeviceId())) gone.push_back(agent->GetDeviceId());
  for (IPTZAgent *agent : unit->GetPTZAgents())
    if (!kept.count(agent->GetDeviceId())) gone.push_back(agent->GetDeviceId());
  for (IMetadataAgent *agent : unit->GetMetadataAgents())
    if (!kept.count(agent->GetDeviceId())) gone.push_back(agent->GetDeviceId());
  for (uint64_t id : gone) RemoveDevice(unitServerId, id);
  // Covers a child whose pair the model no longer holds: RemoveDevice returns early for it and
  // never reaches the unit.
  unit->RetainChildAgents(kept);
}

// ---------------------------------------------------------------------------
// Removal and deferred deletion

void CDeviceManager::RemoveServer(uint64_t serverId) {
  std::lock_guard<std::recursive_mutex> update(updateLock);
  // Done while the server is still in the model, and before modelLock is taken.
  ReleaseFailover(serverId);
  std::vector<IRecordingServerAgent *> callbacksToClear;
  {
    WriteLock lock(modelLock);
    RemoveServerLocked(serverId, callbacksToClear);
  }
  appliedInterfaces.erase(serverId);
  // The callbacks are cleared after modelLock is released, so one that is running can still take
  // the lock and finish. The agents are out of the maps by now but not deleted: they wait in
  // removedAgents, and the methods that empty it need updateLock, which is held here.
  for (IRecordingServerAgent *agent : callbacksToClear) agent->ClearDeviceStatusCallback();
}

void CDeviceManager::RemoveServerLocked(uint64_t serverId, std::vector<IRecordingServerAgent *> &callbacksToClear) {
  std::vector<uint64_t> unitIds;
  // The ids are copied first, since RemoveDeviceLocked takes units out of this very list. Reading
  // through a const view gives an empty list for an unknown server without entering one.
  for (CDeviceUnitAgent *unit : std::as_const(deviceUnits)[serverId]) unitIds.push_back(unit->GetDeviceId());
  for (uint64_t unitId : unitIds) RemoveDeviceLocked(serverId, unitId);
  std::unique_ptr<CDeviceUnitRpcMediatorWrapper> wrapper;
  const auto mediator = rpcMediators.find(serverId);
  if (mediator != rpcMediators.end()) {
    // The wrapper leaves the map but is not destroyed here: the retired children were built on it
    // and may still be in use by a caller, so it waits in removedMediators for the next purge.
    wrapper = std::move(mediator->second);
    rpcMediators.erase(mediator);
  }
  // Both are looked up before their entries are removed; afterwards the maps would give null and
  // the agent could not be retired.
  IRecordingServerAgent *recording = recordingAgents.value(serverId);
  IMetadataServerAgent *metadata = metadataServerAgents.value(serverId);
  if (recording) callbacksToClear.push_back(recording);
  recordingAgents.remove(serverId);
  recordingOrder.removeOne(serverId);
  metadataServerAgents.remove(serverId);
  // Comes after the units are removed, because RemoveDeviceLocked reaches the list with an
  // inserting look-up and would bring the entry back.
  deviceUnits.remove(serverId);
  deviceAgents.remove(AgentKey(serverId, serverId));
  // The management agent stays with managementAgent.
  if (recording)
    RetireLocked(DeviceAgentOf(recording));
  else if (metadata)
    RetireLocked(DeviceAgentOf(metadata));
  if (wrapper) removedMediators.push_back(std::move(wrapper));
}

void CDeviceManager::RemoveNonManagementServers() {
  std::lock_guard<std::recursive_mutex> update(updateLock);
  std::vector<uint64_t> ids;
  {
    ReadLock lock(modelLock);
    // The ids are copied because RemoveServer changes both containers. The const view keeps the
    // loop from detaching the shared list, which would be a write under a read lock.
    for (qulonglong id : std::as_const(recordingOrder)) ids.push_back(id);
    for (auto it = metadataServerAgents.cbegin(); it != metadataServerAgents.cend(); ++it) ids.push_back(it.key());
  }
  for (uint64_t id : ids) RemoveServer(id);
}

void CDeviceManager::RemoveDevice(uint64_t serverId, uint64_t deviceId) {
  std::lock_guard<std::recursive_mutex> update(updateLock);
  // Takes the lock exclusively, so callers must have left their own modelLock scope.
  // RemoveServerLocked, which already holds it, calls the Locked form.
  WriteLock lock(modelLock);
  RemoveDeviceLocked(serverId, deviceId);
}

void CDeviceManager::RemoveDeviceLocked(uint64_t serverId, uint64_t deviceId) {
  // There are two cases. A unit goes with all its children, while a single child goes alone and is
  // struck from its unit. Nothing is deleted in either: the agents move to removedAgents, so
  // pointers already handed out stay good until the purge.
  const AgentKey key(serverId, deviceId);
  if (CDeviceUnitAgent *unit = unitsByKey.value(key)) {
    // Children are queued once: only those the model still holds (one that
    // was removed on its own is queued already).
    auto queueChild = [&](CDeviceAgent *child) {
      const AgentKey childKey(serverId, child->GetDeviceId());
      // The pair may be empty by now or belong to a newer agent with the same id. In both cases
      // this child is no longer the model's and the entry is left alone.
      if (deviceAgents.value(childKey) != child) return;
      cameraAgents.remove(childKey);
      metadataAgents.remove(childKey);
      deviceAgents.remove(childKey);
      RetireLocked(child);
    };
    const QList<ICameraAgent *> cameras = unit->GetCameraAgents();
    const QList<IDIOAgent *> dios = unit->GetDIOAgents();
    const QList<IPTZAgent *> ptzs = unit->GetPTZAgents();
    const QList<IMetadataAgent *> nodes = unit->GetMetadataAgents();
    deviceUnits[serverId].removeOne(unit);
    unitsByKey.remove(key);
    for (ICameraAgent *camera : cameras) queueChild(static_cast<CCameraAgent *>(camera));
    for (IDIOAgent *dio : dios) queueChild(dynamic_cast<CDIOAgent *>(dio));
    for (IPTZAgent *ptz : ptzs) queueChild(static_cast<CPTZAgent *>(ptz));
    for (IMetadataAgent *node : nodes) queueChild(static_cast<CMetadataAgent *>(node));
    deviceAgents.remove(key);
    // The unit is retired after its children, which gives removedAgents the order that
    // DeleteAgents expects.
    RetireLocked(unit);
    return;
  }
  CDeviceAgent *agent = deviceAgents.value(key);
  if (!agent) return;
  // A server's own pair names the server, not a device: RemoveServer takes it.
  if (deviceId == serverId &&
      (recordingAgents.contains(serverId) || metadataServerAgents.contains(serverId) || agent == managementAgent.get()))
    return;
  // A child stands in at most one of the two tables. For inputs, outputs and motors neither has
  // the key, and both calls do nothing.
  if (!cameraAgents.remove(key)) metadataAgents.remove(key);
  deviceAgents.remove(key);
  // The unit forgets it too, so that its own removal does not queue it again.
  if (CDeviceUnitAgent *unit = unitsByKey.value(AgentKey(serverId, agent->GetParentDeviceId())))
    unit->RemoveChildAgent(deviceId);
  // After the entries are gone no look-up gives the agent out any more, but it still exists until
  // the next purge.
  RetireLocked(agent);
}

void CDeviceManager::DeleteAgents(std::vector<std::unique_ptr<CDeviceAgent> > &agents) {
  // Server agents first: deleting one stops its worker, whose answers (the
  // device-status callback above all) walk the units and children that go
  // after it. Then the rest in their order, children before their units.
  for (std::unique_ptr<CDeviceAgent> &agent : agents)
    if (dynamic_cast<IServerAgent *>(agent.get())) agent.reset();
  // The server agents are null by now, and resetting them again does nothing.
  for (std::unique_ptr<CDeviceAgent> &agent : agents) agent.reset();
}

void CDeviceManager::AdoptLocked(std::unique_ptr<CDeviceAgent> agent) {
  if (!agent) return;
  // liveAgents is the owner of every agent in the model except the management agent; the other
  // tables hold plain pointers to the same objects and must be cleared of an agent before it is
  // deleted.
  liveAgents.adopt(std::move(agent));
}

void CDeviceManager::RetireLocked(CDeviceAgent *agent) {
  // Ownership moves from the live agents to the removed ones, so an agent is in one of the two and
  // is deleted once, however often it is retired.
  std::unique_ptr<CDeviceAgent> taken = liveAgents.take(agent);
  // Not the model's (the management agent) or already retired.
  if (taken) removedAgents.push_back(std::move(taken));
}

size_t CDeviceManager::RemovedAgentCount() {
  ReadLock lock(modelLock);
  return removedAgents.size();
}

void CDeviceManager::PurgeRemovedAgents() {
  // Ends the grace period of removed agents: a plain pointer from a look-up may still be used
  // after a removal, but not after this call. It must therefore run when no caller holds such
  // pointers any more.
  std::lock_guard<std::recursive_mutex> update(updateLock);
  std::vector<std::unique_ptr<CDeviceAgent> > agents;
  std::vector<std::unique_ptr<CDeviceUnitRpcMediatorWrapper> > wrappers;
  {
    // The lists are swapped out and destroyed after the lock is released. Deleting a server agent
    // stops its worker, and an answer still on its way there may need modelLock.
    WriteLock lock(modelLock);
    agents.swap(removedAgents);
    wrappers.swap(removedMediators);
  }
  // The wrappers were made from the mediators of recording server agents, so they are destroyed
  // before those agents, here as in Reset.
  wrappers.clear();
  // The set holds bare addresses. One left behind could later match a new agent that happens to be
  // placed at the same address.
  for (const std::unique_ptr<CDeviceAgent> &agent : agents) alarmedAgents.erase(agent.get());
  DeleteAgents(agents);
}

void CDeviceManager::Reset() {
  std::lock_guard<std::recursive_mutex> update(updateLock);
  // Every agent but the management agent goes.
  alarmCameras.clear();
  // The management agent outlives the reset, so its mark in the alarm set does too, while all
  // others are dropped.
  const bool managementInAlarm = managementAgent && alarmedAgents.count(managementAgent.get());
  alarmedAgents.clear();
  if (managementInAlarm) alarmedAgents.insert(managementAgent.get());
  // The model's maps hold the live agents under several keys; each is taken
  // into `order` once, in the order they are to be deleted.
  std::vector<std::unique_ptr<CDeviceAgent> > order;  // children, units, servers
  std::vector<std::unique_ptr<CDeviceUnitRpcMediatorWrapper> > wrappers;
  std::vector<IRecordingServerAgent *> recordings;
  std::unordered_map<qulonglong, std::unique_ptr<CEMapWrapper> > maps;
  std::unordered_map<qulonglong, std::unique_ptr<CEMapWrapper> > previousMaps;
  std::vector<std::unique_ptr<CPanoramaWrapper> > pictures;
  std::vector<std::unique_ptr<CPanoramaWrapper> > previousPictures;
  IManagementServerAgent *management;
  auto add = [&](CDeviceAgent *agent) {
    // The first call for an agent takes it out of liveAgents; a later one gets null and adds
    // nothing. This is how an agent that stands in several tables is queued once. The management
    // agent is not among the live agents and so never gets into the order.
    if (std::unique_ptr<CDeviceAgent> taken = liveAgents.take(agent)) order.push_back(std::move(taken));
  };
  {
    WriteLock lock(modelLock);
    management = managementInterface;
    // Walks the units first, each after its own children. The tables that follow add what no unit
    // holds, the servers above all.
    for (const QList<CDeviceUnitAgent *> &units : deviceUnits) {
      for (CDeviceUnitAgent *unit : units) {
        for (ICameraAgent *camera : unit->GetCameraAgents()) add(static_cast<CCameraAgent *>(camera));
        for (IDIOAgent *dio : unit->GetDIOAgents()) add(dynamic_cast<CDIOAgent *>(dio));
        for (IPTZAgent *ptz : unit->GetPTZAgents()) add(static_cast<CPTZAgent *>(ptz));
        for (IMetadataAgent *node : unit->GetMetadataAgents()) add(static_cast<CMetadataAgent *>(node));
        add(unit);
      }
    }
    for (CDeviceAgent *agent : deviceAgents) add(agent);
    for (IRecordingServerAgent *agent : recordingAgents) {
      // Remembered even when the agent was already queued through deviceAgents, as the callback of
      // each one has to be cleared before the deletion.
      recordings.push_back(agent);
      add(DeviceAgentOf(agent));
    }
    for (IMetadataServerAgent *agent : metadataServerAgents) add(DeviceAgentOf(agent));
    // Any the maps no longer reach, then those already out of the model.
    for (std::unique_ptr<CDeviceAgent> &agent : liveAgents.takeAll()) order.push_back(std::move(agent));
    for (std::unique_ptr<CDeviceAgent> &agent : removedAgents) order.push_back(std::move(agent));
    // Wrappers in use and wrappers already retired are gathered together, so none outlasts the
    // agents it was made from.
    for (auto &entry : rpcMediators) wrappers.push_back(std::move(entry.second));
    for (std::unique_ptr<CDeviceUnitRpcMediatorWrapper> &wrapper : removedMediators)
      wrappers.push_back(std::move(wrapper));
    recordingAgents.clear();
    recordingOrder.clear();
    metadataServerAgents.clear();
    cameraAgents.clear();
    metadataAgents.clear();
    deviceAgents.clear();
    deviceUnits.clear();
    unitsByKey.clear();
    rpcMediators.clear();
    removedAgents.clear();
    removedMediators.clear();

    eMaps.clear();
    // Swapped out rather than cleared, so that the wrappers in them are destroyed only after
    // modelLock is released.
    maps.swap(eMapsById);
    previousMaps.swap(previousEMaps);
    pictures.swap(panoramas);
    previousPictures.swap(previousPanoramas);
    panoramasById.clear();
  }
  // The callbacks end first, then the wrappers go, then the agents. In another order a status
  // callback could walk units that are being deleted.
  for (IRecordingServerAgent *agent : recordings) agent->ClearDeviceStatusCallback();
  wrappers.clear();
  DeleteAgents(order);
  maps.clear();
  previousMaps.clear();
  pictures.clear();
  previousPictures.clear();
  // The pointer was read under modelLock, which is released by now, but it cannot have been
  // replaced: that needs updateLock, held since the start.
  if (management) management->ClearFetchedData();
  appliedInterfaces.clear();
  logCache.Clear();
}

void CDeviceManager::SetSessionIdToAllAgents(uint32_t sessionId) {
  std::lock_guard<std::recursive_mutex> update(updateLock);
  QList<CDeviceAgent *> agents;
  {
    ReadLock lock(modelLock);
    // Copied, so that the setters run without modelLock; updateLock keeps the agents from being
    // purged meanwhile. An agent entered under two pairs appears twice, and the second time its
    // session is already right.
    agents = deviceAgents.values();
  }
  for (CDeviceAgent *agent : agents) SetSessionIfChanged(agent, sessionId);
}

void CDeviceManager::SetSourceResolver(SourceResolver resolver, void *context) {
  WriteLock lock(modelLock);
  // Function and context are stored under one lock, so a reader that takes both under it gets a
  // matching pair.
  sourceResolver = resolver;
  sourceResolverContext = context;
}

void CDeviceManager::SetFailoverLogCallback(FailoverLogCallback callback, void *context) {
  WriteLock lock(modelLock);
  // CreateManagementServerAgent hands this pair to each agent it makes; an agent that exists
  // already is not told here.
  failoverLogCallback = callback;
  failoverLogContext = context;
}

void CDeviceManager::SetLocalPlaybackController(IPlaybackController *controller) {
  WriteLock lock(modelLock);
  localPlaybackController = controller;
}

// ---------------------------------------------------------------------------
// Look-ups and lists

IServerAgent *CDeviceManager::FindServerAgentLocked(uint64_t serverId) const {
  if (IRecordingServerAgent *agent = recordingAgents.value(serverId)) return agent;
  if (IMetadataServerAgent *agent = metadataServerAgents.value(serverId)) return agent;
  // The management server is found by the id that its entry in a server list gave it. When an id
  // stands in more than one table, the recording server wins, then the metadata server.
  if (managementInterface && managementAgent->GetDeviceId() == serverId) return managementInterface;
  return nullptr;
}

CDeviceAgent *CDeviceManager::FindDeviceAgentLocked(uint64_t serverId, uint64_t deviceId) const {
  return deviceAgents.value(AgentKey(serverId, deviceId));
}

CDeviceUnitRpcMediatorWrapper *CDeviceManager::MediatorLocked(uint64_t serverId) const {
  const auto it = rpcMediators.find(serverId);
  return it == rpcMediators.end() ? nullptr : it->second.get();
}

std::vector<CDeviceUnitAgent *> CDeviceManager::UnitsOf(uint64_t serverId) const {
  ReadLock lock(modelLock);
  auto found = deviceUnits.constFind(serverId);
  if (found == deviceUnits.cend()) return {};
  // A copy of the pointers, so the caller can go through the units without holding the lock while
  // the model's own list changes.
  return std::vector<CDeviceUnitAgent *>(found->cbegin(), found->cend());
}

std::vector<CDeviceUnitAgent *> CDeviceManager::AllUnits() const {
  ReadLock lock(modelLock);
  std::vector<CDeviceUnitAgent *> units;
  // Each unit is in unitsByKey as well as in its server's list, so this count is the number of
  // units on all servers.
  units.reserve(static_cast<size_t>(unitsByKey.size()));
  for (auto server = deviceUnits.cbegin(); server != deviceUnits.cend(); ++server)
    units.insert(units.end(), server->cbegin(), server->cend());
  return units;
}

QList<IServerAgent *> CDeviceManager::ServerAgentsLocked() const {
  QList<IServerAgent *> agents;
  // Without a management agent the list is empty, even if other servers are still in the model.
  // Callers that go through the servers this way then find nothing.
  if (!managementInterface) return agents;
  agents.reserve(1 + recordingAgents.size() + metadataServerAgents.size());
  agents.append(managementInterface);
  // The order is the management server, the recording servers in the order they were added, then
  // the metadata servers in the hash's order, which is not fixed.
  for (IRecordingServerAgent *agent : RecordingAgentsLocked()) agents.append(agent);
  for (IMetadataServerAgent *agent : metadataServerAgents) agents.append(agent);
  return agents;
}

QList<IServerAgent *> CDeviceManager::GetServerAgents() {
  ReadLock lock(modelLock);
  return ServerAgentsLocked();
}

QList<IServerAgent *> CDeviceManager::GetServerAgentsOfManagementServer(qulonglong managementServerId) {
  ReadLock lock(modelLock);
  // A site has one management server, so the answer is either all its servers or none. The id
  // compared is the server id, which SetupServer sets to the same value as the device id.
  if (!managementInterface || managementAgent->GetServerId() != managementServerId) return QList<IServerAgent *>();
  return ServerAgentsLocked();
}

namespace {

// The agents of a hash as the interface callers see, in the hash's order.
template <typename Interface, typename Agent>
QList<Interface *> InterfacesOf(const QHash<qulonglong, Agent *> &agents) {
  QList<Interface *> list;
  list.reserve(agents.size());
  // Each pointer is converted to its interface here, which a list of agent pointers as a whole
  // could not be.
  for (Agent *agent : agents) list.append(agent);
  return list;
}

}  // namespace

QList<IRecordingServerAgent *> CDeviceManager::RecordingAgentsLocked() const {
  QList<IRecordingServerAgent *> list;
  list.reserve(recordingOrder.size());
  // No null can get in: SetupServer, RemoveServerLocked and Reset change the order and the map
  // together under the write lock.
  for (qulonglong id : recordingOrder) list.append(recordingAgents.value(id));
  return list;
}

QList<IRecordingServerAgent *> CDeviceManager::GetRecordingServerAgents() {
  ReadLock lock(modelLock);
  return RecordingAgentsLocked();
}

QList<IRecordingServerAgent *> CDeviceManager::GetRecordingServerAgentsOfManagementServer(
    qulonglong managementServerId) {
  ReadLock lock(modelLock);
  if (!managementInterface || managementAgent->GetServerId() != managementServerId)
    return QList<IRecordingServerAgent *>();
  return RecordingAgentsLocked();
}

QList<IMetadataServerAgent *> CDeviceManager::GetMetadataServerAgents() {
  ReadLock lock(modelLock);
  return InterfacesOf<IMetadataServerAgent>(metadataServerAgents);
}

QList<IMetadataServerAgent *> CDeviceManager::GetMetadataServerAgentsOfManagementServer(qulonglong managementServerId) {
  ReadLock lock(modelLock);
  if (!managementInterface || managementAgent->GetServerId() != managementServerId)
    return QList<IMetadataServerAgent *>();
  return InterfacesOf<IMetadataServerAgent>(metadataServerAgents);
}

QList<IManagementServerAgent *> CDeviceManager::GetManagementServerAgents() {
  ReadLock lock(modelLock);
  QList<IManagementServerAgent *> agents;
  if (managementInterface) agents.append(managementInterface);
  return agents;
}

IServerAgent *CDeviceManager::FindServerAgentByAddress(const QString &host, int port) {
  // The three searches lock one after another, so this method must not hold modelLock itself. The
  // first match wins, recording servers before metadata servers before the management server.
  if (IRecordingServerAgent *agent = FindRecordingServerAgentByAddress(host, port)) return agent;
  if (IMetadataServerAgent *agent = FindMetadataServerAgentByAddress(host, port)) return agent;
  if (IManagementServerAgent *agent = FindManagementServerAgentByAddress(host, port)) return agent;
  return nullptr;
}

IServerAgent *CDeviceManager::FindServerAgentById(qulonglong serverId) {
  ReadLock lock(modelLock);
  return FindServerAgentLocked(serverId);
}

IRecordingServerAgent *CDeviceManager::FindRecordingServerAgentByAddress(const QString &host, int port) {
  // The agents are copied under the lock and compared after it is released. When two have the same
  // host and port, the one added first is given.
  for (IRecordingServerAgent *agent : GetRecordingServerAgents())
    if (DeviceAgentOf(agent)->HasHostAndPort(host, port)) return agent;
  return nullptr;
}

IRecordingServerAgent *CDeviceManager::FindRecordingServerAgentById(qulonglong serverId) {
  ReadLock lock(modelLock);
  return recordingAgents.value(serverId);
}

IMetadataServerAgent *CDeviceManager::FindMetadataServerAgentByAddress(const QString &host, int port) {
  for (IMetadataServerAgent *agent : GetMetadataServerAgents())
    if (DeviceAgentOf(agent)->HasHostAndPort(host, port)) return agent;
  return nullptr;
}

IMetadataServerAgent *CDeviceManager::FindMetadataServerAgentById(qulonglong serverId) {
  ReadLock lock(modelLock);
  return metadataServerAgents.value(serverId);
}

IManagementServerAgent *CDeviceManager::FindManagementServerAgentByAddress(const QString &host, int port) {
  IManagementServerAgent *agent = GetManagementServerAgent();
  if (agent && DeviceAgentOf(agent)->HasHostAndPort(host, port)) return agent;
  return nullptr;
}

IManagementServerAgent *CDeviceManager::FindManagementServerAgentById(qulonglong serverId) {
  ReadLock lock(modelLock);
  if (managementInterface && managementAgent->GetDeviceId() == serverId) return managementInterface;
  return nullptr;
}

IManagementServerAgent *CDeviceManager::GetManagementServerAgentOfServer(qulonglong serverId) {
  ReadLock lock(modelLock);
  // Only servers below the management server count: its own id is not compared and gives null
  // unless one of the two maps has it too.
  if (managementInterface && (recordingAgents.contains(serverId) || metadataServerAgents.contains(serverId)))
    return managementInterface;
  return nullptr;
}

QList<IDeviceUnitAgent *> CDeviceManager::GetDeviceUnitAgents(qulonglong serverId) {
  ReadLock lock(modelLock);
  QList<IDeviceUnitAgent *> units;
  auto found = deviceUnits.constFind(serverId);
  if (found == deviceUnits.cend()) return units;
  units.reserve(found->size());
  for (CDeviceUnitAgent *unit : *found) units.append(unit);
  return units;
}

IDeviceUnitAgent *CDeviceManager::FindDeviceUnitAgent(qulonglong serverId, qulonglong deviceId) {
  ReadLock lock(modelLock);
  return unitsByKey.value(AgentKey(serverId, deviceId));
}

IDeviceUnitAgent *CDeviceManager::GetDeviceUnitAgent(qulonglong serverId, qulonglong deviceId) {
  ReadLock lock(modelLock);
  // Goes through the table of all agents, so the pair may name a camera or a server; the cast
  // turns those into null, as it does a missing entry.
  return dynamic_cast<CDeviceUnitAgent *>(FindDeviceAgentLocked(serverId, deviceId));
}

QList<QPair<qulonglong, qulonglong> > CDeviceManager::GetAssociatedCameras(qulonglong serverId, qulonglong deviceId) {
  QList<CCameraAgent *> cameras;
  {
    ReadLock lock(modelLock);
    // The cameras are copied so that the questions below, one to each camera of the site, do not
    // keep writers waiting.
    cameras = cameraAgents.values();
  }
  QList<QPair<qulonglong, qulonglong> > found;
  // The qualified getters in the result name the versions of CDeviceAgent and are called without
  // virtual dispatch.
  for (CCameraAgent *camera : cameras)
    if (camera->IsAssociated(serverId, deviceId))
      found.append(
          qMakePair<qulonglong, qulonglong>(camera->CDeviceAgent::GetServerId(), camera->CDeviceAgent::GetDeviceId()));
  return found;
}

QList<IDeviceAgent *> CDeviceManager::GetDeviceAgents(qulonglong serverId) {
  ReadLock lock(modelLock);
  QList<IDeviceAgent *> agents;
  // The hash is keyed by the whole pair, so finding one server's agents means walking those of the
  // whole site. The result has the server itself, its units and their children, in no fixed order.
  for (auto it = deviceAgents.cbegin(); it != deviceAgents.cend(); ++it)
    if (it.key().first == serverId) agents.append(it.value());
  return agents;
}

IDeviceAgent *CDeviceManager::FindDeviceAgent(qulonglong serverId, qulonglong deviceId) {
  ReadLock lock(modelLock);
  return FindDeviceAgentLocked(serverId, deviceId);
}

ICameraAgent *CDeviceManager::FindAssociatedCameraAgent(qulonglong serverId, qulonglong deviceId) {
  // Each look-up takes and releases the lock on its own, as nesting two read locks on one thread
  // is not allowed. The first camera found is given, and without a management agent the list of
  // servers is empty and the answer null.
  for (IServerAgent *server : GetServerAgents()) {
    for (IDeviceUnitAgent *unit : GetDeviceUnitAgents(server->GetDeviceId())) {
      for (ICameraAgent *camera : unit->GetCameraAgents())
        if (camera->IsAssociated(serverId, deviceId)) return camera;
    }
  }
  return nullptr;
}

QList<SDefaultEntry> CDeviceManager::GetDefaultEntryList() {
  QList<SDefaultEntry> entries;
  // The list is the same for every site: three entries of kind 0 with the indexes 0, 1 and 2.
  for (uint32_t i = 0; i < 3; ++i) {
    SDefaultEntry entry;
    entry.kind = 0;
    entry.index = i;
    entries.append(entry);
  }
  return entries;
}

IManagementServerAgent *CDeviceManager::GetManagementServerInterface() { return GetManagementServerAgent(); }

bool CDeviceManager::CheckAccessRight(int itemType, int rightKey, qulonglong serverId, qulonglong deviceId) {
  IManagementServerAgent *agent = GetManagementServerAgent();
  // Without a management agent there is nobody to ask, and the right is refused.
  return agent && agent->CheckAccessRight(itemType, rightKey, serverId, deviceId);
}

bool CDeviceManager::CheckAnyAccessRight(int itemType, int rightKey) {
  IManagementServerAgent *agent = GetManagementServerAgent();
  return agent && agent->CheckAnyAccessRight(itemType, rightKey);
}

void CDeviceManager::LogLiveViewStatus() {
  QList<CCameraAgent *> cameras;
  QList<CMetadataAgent *> nodes;
  {
    ReadLock lock(modelLock);
    // Both lists are copied under one lock, so they belong to the same state of the model, and the
    // logging runs after it is released.
    cameras = cameraAgents.values();
    nodes = metadataAgents.values();
  }
  for (CCameraAgent *camera : cameras) camera->LogLiveViewStatus();
  for (CMetadataAgent *node : nodes) node->LogLiveViewStatus();
}

IRemoteInfoGetter *CDeviceManager::GetRemoteInfoGetter() {
  // A cast across to another interface of the same agent. It gives null when there is no
  // management agent or when its class does not implement the getter.
  return dynamic_cast<IRemoteInfoGetter *>(GetManagementServerAgent());
}
