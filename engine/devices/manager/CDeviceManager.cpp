// The site model: containers, the management agent by generation, the
// server and device list updates, removal, deferred deletion and reset; and
// the look-ups and lists of the interface.
#include "engine/devices/manager/CDeviceManager.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "sysutils/EngineLog.h"

namespace {

typedef std::unique_lock<std::shared_mutex> WriteLock;
typedef std::shared_lock<std::shared_mutex> ReadLock;

// Setters that leave an agent alone when it holds the value already, so that
// an unchanged list changes nothing (and restarts no stream).
void SetBasicInfoIfChanged(CDeviceAgent *agent, const QByteArray &host, int32_t port, uint64_t serverId,
                           uint64_t targetId) {
  if (agent->GetHostBytes() != host || agent->GetPort() != port || agent->GetServerId() != serverId ||
      agent->GetTargetServerId() != targetId)
    agent->SetBasicInfo(host, port, serverId, targetId);
}

void SetSessionIfChanged(CDeviceAgent *agent, uint32_t session) {
  if (agent->GetSessionId() != session) agent->SetSessionId(session);
}

void SetNameIfChanged(CDeviceAgent *agent, const QByteArray &name) {
  if (agent->GetNameBytes() != name) agent->SetName(name);
}

void SetAccountIfChanged(CDeviceAgent *agent, const QByteArray &user, const QByteArray &password) {
  if (agent->GetUser() != user || agent->GetPassword() != password) agent->SetAccount(user, password);
}

void SetIdsIfChanged(CDeviceAgent *agent, uint64_t deviceId, uint64_t parentId) {
  if (agent->GetDeviceId() != deviceId) agent->SetDeviceId(deviceId);
  if (agent->GetParentDeviceId() != parentId) agent->SetParentDeviceId(parentId);
}

void SetUiOrderIfChanged(CDeviceAgent *agent, int32_t order) {
  if (agent->GetUiOrder() != static_cast<uint32_t>(order)) agent->SetUiOrder(static_cast<uint32_t>(order));
}

void SetGenerationIfChanged(CDeviceAgent *agent, int32_t generation) {
  if (agent->GetProtocolGeneration() != generation) agent->SetProtocolGeneration(generation);
}

// The camera's profiles become the entry's (the first of a position counts).
void SetProfilesIfChanged(CCameraAgent *camera, const std::vector<StreamProfileInfo> &wanted) {
  bool ordered = true;
  for (size_t i = 1; i < wanted.size() && ordered; ++i) ordered = wanted[i - 1].position < wanted[i].position;
  if (ordered && camera->HasStreamProfiles(wanted)) return;
  camera->ClearStreamProfiles();
  for (const StreamProfileInfo &profile : wanted) camera->AddStreamProfile(profile);
}

}  // namespace

CDeviceManager::CDeviceManager() {
  connect(&logCache, &CLogDataCache::GetLogs, this, &CDeviceManager::OnGetLogs, Qt::DirectConnection);
  connect(this, &IDeviceManager::LocalLogArrival, this,
          qOverload<qulonglong, qulonglong, QDate, QList<RecordingLogItem> &>(&IDeviceManager::LogArrival),
          Qt::DirectConnection);
}

CDeviceManager::~CDeviceManager() {
  Reset();
  managementAgent.reset();
}

// ---------------------------------------------------------------------------
// Management agent

void CDeviceManager::CreateManagementServerAgent(uint32_t newGeneration) {
  std::lock_guard<std::recursive_mutex> update(updateLock);
  std::unique_ptr<CManagementServerAgent> old;
  FailoverLogCallback callback;
  void *callbackContext;
  {
    WriteLock lock(modelLock);
    old = std::move(managementAgent);
    if (old) {
      // The old agent may still stand in the model as the management server.
      for (auto it = deviceAgents.begin(); it != deviceAgents.end();) {
        if (it.value() == static_cast<CDeviceAgent *>(old.get()))
          it = deviceAgents.erase(it);
        else
          ++it;
      }
    }
    generation.store(newGeneration);
    callback = failoverLogCallback;
    callbackContext = failoverLogContext;
  }
  alarmedAgents.erase(old.get());
  managementAgentConnected = false;
  old.reset();

  std::unique_ptr<CManagementServerAgent> agent;
  if (newGeneration == kSiteGenerationFirst)
    agent = std::make_unique<CManagementServerAgentOneX>(this);
  else if (newGeneration == kSiteGenerationSecond)
    agent = std::make_unique<CManagementServerAgentTwoX>(this);
  if (!agent) return;
  agent->SetFailoverLogCallback(callback, callbackContext);
  IServerAgent *source = agent.get();
  connect(source, &IServerAgent::SavePrivateViewsFinished, this, &IDeviceManager::SavePrivateViewsFinished,
          Qt::DirectConnection);
  connect(source, &IServerAgent::SaveSharedViewsFinished, this, &IDeviceManager::SaveSharedViewsFinished,
          Qt::DirectConnection);
  connect(source, &IServerAgent::SavePrivateProfilesFinished, this, &IDeviceManager::SavePrivateProfilesFinished,
          Qt::DirectConnection);
  connect(source, &IServerAgent::SaveSharedProfilesFinished, this, &IDeviceManager::SaveSharedProfilesFinished,
          Qt::DirectConnection);
  connect(source, &IServerAgent::LocallyGotData, this, &IDeviceManager::LocallyGotData, Qt::DirectConnection);
  WriteLock lock(modelLock);
  managementAgent = std::move(agent);
}

CManagementServerAgent *CDeviceManager::GetManagementServerAgent() {
  ReadLock lock(modelLock);
  return managementAgent.get();
}

// ---------------------------------------------------------------------------
// Server list

void CDeviceManager::RemoveAbsentServers(const std::vector<uint64_t> &knownIds, const std::vector<SServerEntry> &list) {
  std::lock_guard<std::recursive_mutex> update(updateLock);
  std::unordered_set<uint64_t> listed;
  for (const SServerEntry &entry : list) listed.insert(entry.id);
  for (uint64_t id : knownIds)
    if (!listed.count(id)) RemoveServer(id);
}

void CDeviceManager::UpdateServerList(const std::vector<SServerEntry> &list) {
  std::lock_guard<std::recursive_mutex> update(updateLock);
  for (const SServerEntry &entry : list) {
    if (!entry.enable) {
      RemoveServer(entry.id);
      continue;
    }
    ChosenAddress address;
    QList<QByteArray> lanList;
    QList<QByteArray> wanList;
    // A known server's lists are taken over when the entry names the same
    // addresses, so that a list that changed nothing allocates nothing.
    if (auto *known = dynamic_cast<CServerAgent *>(FindServerAgentById(entry.id))) {
      lanList = known->GetLanAddressList();
      wanList = known->GetWanAddressList();
    }
    bool same = lanList.size() == static_cast<int>(entry.interfaceList.size()) && wanList.size() == lanList.size();
    for (size_t i = 0; same && i < entry.interfaceList.size(); ++i)
      same = lanList.at(static_cast<int>(i)) == entry.interfaceList[i].ipLan &&
             wanList.at(static_cast<int>(i)) == entry.interfaceList[i].ipWan;
    if (!same) {
      lanList.clear();
      wanList.clear();
    }
    bool chosen = false;
    for (const SInterfaceEntry &face : entry.interfaceList) {
      if (!chosen && (!face.ipLan.isEmpty() || !face.ipWan.isEmpty())) {
        address.ipLan = face.ipLan;
        address.portLan = face.portLan;
        address.ipWan = face.ipWan;
        address.portWan = face.portWan;
        chosen = true;
      }
      if (!same) {
        lanList.append(face.ipLan);
        wanList.append(face.ipWan);
      }
    }
    CManagementServerAgent *management = GetManagementServerAgent();
    if (address.ipLan.isEmpty() && address.ipWan.isEmpty() && management) {
      QByteArray host = management->GetHostBytes();
      address.ipLan = host;
      address.ipWan = host;
    }
    SetupServer(entry, address, lanList, wanList);
  }
}

void CDeviceManager::SetupServer(const SServerEntry &entry, const ChosenAddress &address,
                                 const QList<QByteArray> &lanList, const QList<QByteArray> &wanList) {
  CManagementServerAgent *management = GetManagementServerAgent();
  const uint32_t session = management ? management->GetLoginSessionId() : 0;
  const QByteArray user = management ? management->GetUser() : QByteArray();
  const QByteArray password = management ? management->GetPassword() : QByteArray();
  const int32_t protocol = management && management->IsSecondGeneration() ? 1 : 0;
  const uint64_t id = entry.id;

  auto applyCommon = [&](CServerAgent *agent) {
    SetAccountIfChanged(agent, user, password);
    SetUiOrderIfChanged(agent, entry.uiOrder);
    if (agent->GetLanAddressList() != lanList || agent->GetWanAddressList() != wanList)
      agent->SetAddressLists(lanList, wanList);
    if (agent->GetServerVersion() != entry.serverVersion) agent->SetServerVersion(entry.serverVersion);
    if (agent->GetTimeZoneAreaCode() != entry.timeZone.areaCode || agent->GetTimeZoneDst() != entry.timeZone.dst)
      agent->SetTimeZone(entry.timeZone.areaCode, entry.timeZone.dst);
  };
  const QByteArray nameOrAddress = entry.name.isEmpty() ? address.ipLan : entry.name;

  switch (entry.kind) {
    case kEntryRecordingServer: {
      CRecordingServerAgent *agent;
      {
        ReadLock lock(modelLock);
        agent = recordingAgents.value(id);
      }
      const bool created = !agent;
      std::unique_ptr<CDeviceUnitRpcMediatorWrapper> wrapper;
      std::unique_ptr<CRecordingServerAgent> fresh;
      if (created) {
        fresh.reset(NewRecordingServerAgent(generation.load()));
        agent = fresh.get();
        if (generation.load() == kSiteGenerationFirst && management) {
          QByteArray managementHost = management->GetHostBytes();
          int32_t managementPort = management->GetPort();
          if ((address.ipLan == managementHost && address.portLan == managementPort) ||
              (address.ipWan == managementHost && address.portWan == managementPort))
            agent->SetConnectStatus(management->GetConnectStatus());
        }
        wrapper = std::make_unique<CDeviceUnitRpcMediatorWrapper>(agent->GetRequestMediator());
        agent->SetDeviceStatusCallback(&CDeviceManager::OnDeviceStatus, this);
        agent->SetBasicInfo(address.ipLan, address.portLan, id, 0);
        ConnectRecordingAgent(agent);
      }
      SetSessionIfChanged(agent, session);
      if (agent->GetDeviceId() != id) agent->SetDeviceId(id);
      const uint64_t target = agent->IsFailoverActive() ? agent->GetTargetServerId() : id;
      SysUtils::engineConsoleF(
          SysUtils::kEngineStdout,
          "Setup Server Info IP : %s Port : %d original server ID : %llu target server ID : %llu\n",
          address.ipLan.constData(), address.portLan, static_cast<unsigned long long>(id),
          static_cast<unsigned long long>(target));
      SetBasicInfoIfChanged(agent, agent->GetHostBytes(), agent->GetPort(), id, target);
      SetNameIfChanged(agent, entry.name);
      applyCommon(agent);
      if (agent->GetServeMode() != entry.serveMode) agent->SetServeMode(entry.serveMode);
      SetGenerationIfChanged(agent, protocol);
      if (created) {
        WriteLock lock(modelLock);
        recordingAgents.insert(id, agent);
        deviceAgents.insert(AgentKey(id, id), agent);
        AdoptLocked(std::move(fresh));
        if (!deviceUnits.contains(id)) deviceUnits.insert(id, QList<CDeviceUnitAgent *>());
        rpcMediators[id] = std::move(wrapper);
      }
      break;
    }
    case kEntryMetadataServer: {
      CMetadataServerAgent *agent;
      {
        ReadLock lock(modelLock);
        agent = metadataServerAgents.value(id);
      }
      const bool created = !agent;
      std::unique_ptr<CMetadataServerAgent> fresh;
      if (created) {
        fresh = std::make_unique<CMetadataServerAgent>();
        agent = fresh.get();
        agent->SetBasicInfo(address.ipLan, address.portLan, id, id);
        ConnectMetadataServerAgent(agent);
      }
      SetSessionIfChanged(agent, session);
      if (agent->GetDeviceId() != id) agent->SetDeviceId(id);
      SetNameIfChanged(agent, nameOrAddress);
      applyCommon(agent);
      if (created) {
        WriteLock lock(modelLock);
        metadataServerAgents.insert(id, agent);
        deviceAgents.insert(AgentKey(id, id), agent);
        AdoptLocked(std::move(fresh));
        if (!deviceUnits.contains(id)) deviceUnits.insert(id, QList<CDeviceUnitAgent *>());
      }
      break;
    }
    case kEntryManagementServer: {
      if (!management) break;
      {
        WriteLock lock(modelLock);
        deviceAgents.insert(AgentKey(id, id), management);
        if (!deviceUnits.contains(id)) deviceUnits.insert(id, QList<CDeviceUnitAgent *>());
      }
      ConnectManagementAgent(management);
      if (management->GetDeviceId() != id) management->SetDeviceId(id);
      SetBasicInfoIfChanged(management, management->GetHostBytes(), management->GetPort(), id, id);
      SetNameIfChanged(management, nameOrAddress);
      SetUiOrderIfChanged(management, entry.uiOrder);
      if (management->GetLanAddressList() != lanList || management->GetWanAddressList() != wanList)
        management->SetAddressLists(lanList, wanList);
      if (management->GetServerVersion() != entry.serverVersion) management->SetServerVersion(entry.serverVersion);
      if (management->GetTimeZoneAreaCode() != entry.timeZone.areaCode ||
          management->GetTimeZoneDst() != entry.timeZone.dst)
        management->SetTimeZone(entry.timeZone.areaCode, entry.timeZone.dst);
      break;
    }
    default:
      break;
  }
}

void CDeviceManager::ConnectRecordingAgent(CRecordingServerAgent *agent) {
  IServerAgent *source = agent;
  const Qt::ConnectionType direct = Qt::DirectConnection;
  connect(source, qOverload<qulonglong, qulonglong, QDate, QList<RecordingLogItem> &>(&IServerAgent::LogArrival), this,
          &CDeviceManager::OnRecordingLogArrival, direct);
  connect(source, qOverload<qulonglong, qulonglong, QDate, QList<EventLogItem> &>(&IServerAgent::LogArrival), this,
          &CDeviceManager::OnEventLogArrival, direct);
  connect(source, &IServerAgent::GetLogFinished, this, &CDeviceManager::OnGetLogFinished, direct);
  connect(source, &IServerAgent::GetRecordingLogSucceeded, this, &CDeviceManager::OnGetRecordingLogSucceeded, direct);
  connect(source, &IServerAgent::GetEventLogSucceeded, this, &CDeviceManager::OnGetEventLogSucceeded, direct);
  connect(source, &IServerAgent::GetLogFailed, this, &IDeviceManager::GetLogFailed, direct);
  connect(source, &IServerAgent::RecordingDatesArrival, this, &IDeviceManager::RecordingDatesArrival, direct);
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

void CDeviceManager::ConnectMetadataServerAgent(CMetadataServerAgent *agent) {
  IServerAgent *source = agent;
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
void CDeviceManager::ConnectManagementAgent(CManagementServerAgent *agent) {
  // Every server list comes here; connecting again, even uniquely, would
  // allocate each time only to find the connection made.
  if (managementAgentConnected) return;
  managementAgentConnected = true;
  IServerAgent *source = agent;
  const Qt::ConnectionType unique = static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection);
  connect(source, qOverload<qulonglong, qulonglong, QDate, QList<EventLogItem> &>(&IServerAgent::LogArrival), this,
          &CDeviceManager::OnEventLogArrival, unique);
  connect(source, &IServerAgent::GetLogFinished, this, &CDeviceManager::OnGetLogFinished, unique);
  connect(source, &IServerAgent::GetEventLogSucceeded, this, &CDeviceManager::OnGetEventLogSucceeded, unique);
  connect(source, &IServerAgent::GetLogFailed, this, &IDeviceManager::GetLogFailed, unique);
  connect(source, &IServerAgent::ConnectionStatusChanged, this, &CDeviceManager::OnServerConnectionStatusChanged,
          unique);
}

void CDeviceManager::ConnectDeviceUnit(CDeviceUnitAgent *unit) {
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
  std::unordered_set<uint64_t> listed;
  for (const SDeviceEntry &entry : list) listed.insert(entry.id);
  for (uint64_t id : knownIds)
    if (!listed.count(id)) RemoveDevice(serverId, id);
}

void CDeviceManager::UpdateDeviceList(uint64_t serverId, const std::vector<SDeviceEntry> &list) {
  std::lock_guard<std::recursive_mutex> update(updateLock);
  CManagementServerAgent *management = GetManagementServerAgent();
  const uint32_t session = management ? management->GetLoginSessionId() : 0;
  const QByteArray user = management ? management->GetUser() : QByteArray();
  const QByteArray password = management ? management->GetPassword() : QByteArray();
  IServerAgent *server;
  CMetadataServerAgent *metadataServer;
  {
    ReadLock lock(modelLock);
    server = FindServerAgentLocked(serverId);
    metadataServer = metadataServerAgents.value(serverId);
  }
  QByteArray serverHost;
  int32_t serverPort = 0;
  if (server) {
    serverHost = dynamic_cast<CDeviceAgent *>(server)->GetHostBytes();
    serverPort = server->GetPort();
  }

  for (const SDeviceEntry &entry : list) {
    bool goes = !server || !entry.enable;
    if (!goes && entry.kind == kEntryMetadataSourceDevice && metadataServer &&
        !metadataServer->HasPlugin(entry.pluginId))
      goes = true;
    QByteArray name = entry.name;
    if (!goes && name.isEmpty()) {
      if (!entry.interfaceList.empty()) name = entry.interfaceList.front().ipLan;
      goes = name.isEmpty();
    }
    if (goes) {
      RemoveDevice(serverId, entry.id);
      continue;
    }

    const AgentKey key(serverId, entry.id);
    CDeviceUnitAgent *unit;
    bool otherAgentInTheWay;
    {
      ReadLock lock(modelLock);
      unit = unitsByKey.value(key);
      otherAgentInTheWay = !unit && deviceAgents.contains(key);
    }
    if (otherAgentInTheWay) RemoveDevice(serverId, entry.id);  // a child under the unit's pair makes way
    const bool created = !unit;
    std::unique_ptr<CDeviceUnitAgent> fresh;
    if (created) {
      fresh = std::make_unique<CDeviceUnitAgent>();
      unit = fresh.get();
      ConnectDeviceUnit(unit);
    }
    SetSessionIfChanged(unit, session);
    SetIdsIfChanged(unit, entry.id, entry.id);
    SetBasicInfoIfChanged(unit, serverHost, serverPort, serverId, serverId);
    SetNameIfChanged(unit, name);
    SetAccountIfChanged(unit, user, password);
    SetUiOrderIfChanged(unit, entry.uiOrder);
    const int32_t unitKind = CDeviceUnitAgent::UnitKindOfEntry(entry.kind);
    if (unit->GetUnitKind() != unitKind) unit->SetUnitKind(unitKind);
    if (created) {
      WriteLock lock(modelLock);
      deviceUnits[serverId].append(unit);
      unitsByKey.insert(key, unit);
      deviceAgents.insert(key, unit);
      AdoptLocked(std::move(fresh));
    }
    SetupDeviceAgents(entry, unit, serverId);
  }
}

void CDeviceManager::SetupDeviceAgents(const SDeviceEntry &entry, CDeviceUnitAgent *unit, uint64_t serverId) {
  CManagementServerAgent *management = GetManagementServerAgent();
  const uint32_t session = management ? management->GetLoginSessionId() : 0;
  const QByteArray user = management ? management->GetUser() : QByteArray();
  const QByteArray password = management ? management->GetPassword() : QByteArray();
  const int32_t protocol = management && management->IsSecondGeneration() ? 1 : 0;
  const uint64_t unitServerId = unit->GetServerId();
  const QByteArray unitHost = unit->GetHostBytes();
  const int32_t unitPort = unit->GetPort();
  const uint64_t unitId = unit->GetDeviceId();
  CDeviceUnitRpcMediatorWrapper *wrapper;
  CMetadataServerAgent *metadataServer;
  {
    ReadLock lock(modelLock);
    wrapper = MediatorLocked(serverId);
    metadataServer = metadataServerAgents.value(unitServerId);
  }

  // An existing agent of the pair, when it is of type T; an agent of another
  // type under the pair is removed, so that one of T can take its place.
  auto existing = [&](uint64_t childId, auto *typed) -> decltype(typed) {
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
    SetSessionIfChanged(agent, session);
    SetIdsIfChanged(agent, child.id, unitId);
    SetBasicInfoIfChanged(agent, unitHost, unitPort, unitServerId, unitServerId);
    SetNameIfChanged(agent, child.name);
    SetAccountIfChanged(agent, user, password);
  };
  // A child made for this list is held here until the model takes it over.
  std::unique_ptr<CDeviceAgent> fresh;
  auto make = [&](auto *agent) {
    fresh.reset(agent);
    return agent;
  };
  auto registerAgent = [&](CDeviceAgent *agent, uint64_t childId, bool created) {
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
  listed.clear();
  bool childrenListed = false;

  if (entry.kind == kEntryVideoDevice || entry.kind == kEntryIODevice) {
    childrenListed = true;
    for (const SDeviceEntry &child : entry.childList) {
      if (!child.enable) {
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
    const QByteArray pluginText = metadataServer ? metadataServer->GetPluginText(entry.pluginId) : QByteArray();
    if (unit->GetPluginInfo() != pluginText) unit->SetPluginInfo(pluginText);
    if (entry.isMetadataSource) {
      childrenListed = true;
      for (const SDeviceEntry &child : entry.childList) {
        if (!child.enable) {
          RemoveDevice(unitServerId, child.id);
          continue;
        }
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
  std::sort(listed.begin(), listed.end());
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
  if (unit->ChildCount() == listed.size()) return;  // every child it holds is listed
  const std::set<uint64_t> kept(listed.begin(), listed.end());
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
  unit->RetainChildAgents(kept);
}

// ---------------------------------------------------------------------------
// Removal and deferred deletion

void CDeviceManager::RemoveServer(uint64_t serverId) {
  std::lock_guard<std::recursive_mutex> update(updateLock);
  ReleaseFailover(serverId);
  std::vector<CRecordingServerAgent *> callbacksToClear;
  {
    WriteLock lock(modelLock);
    RemoveServerLocked(serverId, callbacksToClear);
  }
  for (CRecordingServerAgent *agent : callbacksToClear) agent->ClearDeviceStatusCallback();
}

void CDeviceManager::RemoveServerLocked(uint64_t serverId, std::vector<CRecordingServerAgent *> &callbacksToClear) {
  std::vector<uint64_t> unitIds;
  for (CDeviceUnitAgent *unit : std::as_const(deviceUnits)[serverId]) unitIds.push_back(unit->GetDeviceId());
  for (uint64_t unitId : unitIds) RemoveDeviceLocked(serverId, unitId);
  std::unique_ptr<CDeviceUnitRpcMediatorWrapper> wrapper;
  const auto mediator = rpcMediators.find(serverId);
  if (mediator != rpcMediators.end()) {
    wrapper = std::move(mediator->second);
    rpcMediators.erase(mediator);
  }
  CRecordingServerAgent *recording = recordingAgents.value(serverId);
  CMetadataServerAgent *metadata = metadataServerAgents.value(serverId);
  const bool isManagement = managementAgent && deviceAgents.value(AgentKey(serverId, serverId)) ==
                                                   static_cast<CDeviceAgent *>(managementAgent.get());
  if (recording) callbacksToClear.push_back(recording);
  recordingAgents.remove(serverId);
  metadataServerAgents.remove(serverId);
  deviceUnits.remove(serverId);
  deviceAgents.remove(AgentKey(serverId, serverId));
  if (recording)
    RetireLocked(recording);
  else if (metadata)
    RetireLocked(metadata);
  (void)isManagement;  // the management agent stays with managementAgent
  if (wrapper) removedMediators.push_back(std::move(wrapper));
}

void CDeviceManager::RemoveNonManagementServers() {
  std::lock_guard<std::recursive_mutex> update(updateLock);
  std::vector<uint64_t> ids;
  {
    ReadLock lock(modelLock);
    for (auto it = recordingAgents.cbegin(); it != recordingAgents.cend(); ++it) ids.push_back(it.key());
    for (auto it = metadataServerAgents.cbegin(); it != metadataServerAgents.cend(); ++it) ids.push_back(it.key());
  }
  for (uint64_t id : ids) RemoveServer(id);
}

void CDeviceManager::RemoveDevice(uint64_t serverId, uint64_t deviceId) {
  std::lock_guard<std::recursive_mutex> update(updateLock);
  WriteLock lock(modelLock);
  RemoveDeviceLocked(serverId, deviceId);
}

void CDeviceManager::RemoveDeviceLocked(uint64_t serverId, uint64_t deviceId) {
  const AgentKey key(serverId, deviceId);
  if (CDeviceUnitAgent *unit = unitsByKey.value(key)) {
    // Children are queued once: only those the model still holds (one that
    // was removed on its own is queued already).
    auto queueChild = [&](CDeviceAgent *child) {
      const AgentKey childKey(serverId, child->GetDeviceId());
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
    RetireLocked(unit);
    return;
  }
  CDeviceAgent *agent = deviceAgents.value(key);
  if (!agent) return;
  // A server's own pair names the server, not a device: RemoveServer takes it.
  if (deviceId == serverId && (recordingAgents.contains(serverId) || metadataServerAgents.contains(serverId) ||
                               agent == static_cast<CDeviceAgent *>(managementAgent.get())))
    return;
  if (!cameraAgents.remove(key)) metadataAgents.remove(key);
  deviceAgents.remove(key);
  // The unit forgets it too, so that its own removal does not queue it again.
  if (CDeviceUnitAgent *unit = unitsByKey.value(AgentKey(serverId, agent->GetParentDeviceId())))
    unit->RemoveChildAgent(deviceId);
  RetireLocked(agent);
}

void CDeviceManager::AdoptLocked(std::unique_ptr<CDeviceAgent> agent) {
  if (!agent) return;
  CDeviceAgent *key = agent.get();
  liveAgents.emplace(key, std::move(agent));
}

void CDeviceManager::RetireLocked(CDeviceAgent *agent) {
  const auto it = liveAgents.find(agent);
  if (it == liveAgents.end()) return;  // not the model's (the management agent) or already retired
  removedAgents.push_back(std::move(it->second));
  liveAgents.erase(it);
}

size_t CDeviceManager::RemovedAgentCount() {
  ReadLock lock(modelLock);
  return removedAgents.size();
}

void CDeviceManager::PurgeRemovedAgents() {
  std::lock_guard<std::recursive_mutex> update(updateLock);
  std::vector<std::unique_ptr<CDeviceAgent> > agents;
  std::vector<std::unique_ptr<CDeviceUnitRpcMediatorWrapper> > wrappers;
  {
    WriteLock lock(modelLock);
    agents.swap(removedAgents);
    wrappers.swap(removedMediators);
  }
  wrappers.clear();
  // In the order they were removed: children before their units.
  for (std::unique_ptr<CDeviceAgent> &agent : agents) {
    alarmedAgents.erase(agent.get());
    agent.reset();
  }
}

void CDeviceManager::Reset() {
  std::lock_guard<std::recursive_mutex> update(updateLock);
  // Every agent but the management agent goes.
  alarmCameras.clear();
  const bool managementInAlarm = managementAgent && alarmedAgents.count(managementAgent.get());
  alarmedAgents.clear();
  if (managementInAlarm) alarmedAgents.insert(managementAgent.get());
  // The model's maps hold the live agents under several keys; each is taken
  // into `order` once, in the order they are to be deleted.
  std::vector<std::unique_ptr<CDeviceAgent> > order;  // children, units, servers
  std::vector<std::unique_ptr<CDeviceUnitRpcMediatorWrapper> > wrappers;
  std::vector<CRecordingServerAgent *> recordings;
  std::unordered_map<qulonglong, std::unique_ptr<CEMapWrapper> > maps;
  std::unordered_map<qulonglong, std::unique_ptr<CEMapWrapper> > previousMaps;
  std::vector<std::unique_ptr<CPanoramaWrapper> > pictures;
  std::vector<std::unique_ptr<CPanoramaWrapper> > previousPictures;
  CManagementServerAgent *management;
  auto add = [&](CDeviceAgent *agent) {
    const auto it = liveAgents.find(agent);
    if (it == liveAgents.end()) return;
    order.push_back(std::move(it->second));
    liveAgents.erase(it);
  };
  {
    WriteLock lock(modelLock);
    management = managementAgent.get();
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
    for (CRecordingServerAgent *agent : recordingAgents) {
      recordings.push_back(agent);
      add(agent);
    }
    for (CMetadataServerAgent *agent : metadataServerAgents) add(agent);
    // Any the maps no longer reach, then those already out of the model.
    for (auto &entry : liveAgents) order.push_back(std::move(entry.second));
    liveAgents.clear();
    for (std::unique_ptr<CDeviceAgent> &agent : removedAgents) order.push_back(std::move(agent));
    for (auto &entry : rpcMediators) wrappers.push_back(std::move(entry.second));
    for (std::unique_ptr<CDeviceUnitRpcMediatorWrapper> &wrapper : removedMediators)
      wrappers.push_back(std::move(wrapper));
    recordingAgents.clear();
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
    maps.swap(eMapsById);
    previousMaps.swap(previousEMaps);
    pictures.swap(panoramas);
    previousPictures.swap(previousPanoramas);
    panoramasById.clear();
  }
  for (CRecordingServerAgent *agent : recordings) agent->ClearDeviceStatusCallback();
  wrappers.clear();
  for (std::unique_ptr<CDeviceAgent> &agent : order) agent.reset();
  maps.clear();
  previousMaps.clear();
  pictures.clear();
  previousPictures.clear();
  if (management) management->ClearFetchedData();
  logCache.Clear();
}

void CDeviceManager::SetSessionIdToAllAgents(uint32_t sessionId) {
  std::lock_guard<std::recursive_mutex> update(updateLock);
  QList<CDeviceAgent *> agents;
  {
    ReadLock lock(modelLock);
    agents = deviceAgents.values();
  }
  for (CDeviceAgent *agent : agents) SetSessionIfChanged(agent, sessionId);
}

void CDeviceManager::SetSourceResolver(SourceResolver resolver, void *context) {
  WriteLock lock(modelLock);
  sourceResolver = resolver;
  sourceResolverContext = context;
}

void CDeviceManager::SetFailoverLogCallback(FailoverLogCallback callback, void *context) {
  WriteLock lock(modelLock);
  failoverLogCallback = callback;
  failoverLogContext = context;
}

CRecordingServerAgent *CDeviceManager::NewRecordingServerAgent(uint32_t siteGeneration) {
  if (siteGeneration == kSiteGenerationFirst) return new CRecordingServerAgentOneX;
  return new CRecordingServerAgentTwoX;
}

void CDeviceManager::SetLocalPlaybackController(IPlaybackController *controller) {
  WriteLock lock(modelLock);
  localPlaybackController = controller;
}

// ---------------------------------------------------------------------------
// Look-ups and lists

IServerAgent *CDeviceManager::FindServerAgentLocked(uint64_t serverId) const {
  if (CRecordingServerAgent *agent = recordingAgents.value(serverId)) return agent;
  if (CMetadataServerAgent *agent = metadataServerAgents.value(serverId)) return agent;
  if (managementAgent && managementAgent->GetDeviceId() == serverId) return managementAgent.get();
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
  return std::vector<CDeviceUnitAgent *>(found->cbegin(), found->cend());
}

std::vector<CDeviceUnitAgent *> CDeviceManager::AllUnits() const {
  ReadLock lock(modelLock);
  std::vector<CDeviceUnitAgent *> units;
  units.reserve(static_cast<size_t>(unitsByKey.size()));
  for (auto server = deviceUnits.cbegin(); server != deviceUnits.cend(); ++server)
    units.insert(units.end(), server->cbegin(), server->cend());
  return units;
}

QList<IServerAgent *> CDeviceManager::ServerAgentsLocked() const {
  QList<IServerAgent *> agents;
  if (!managementAgent) return agents;
  agents.reserve(1 + recordingAgents.size() + metadataServerAgents.size());
  agents.append(managementAgent.get());
  for (CRecordingServerAgent *agent : recordingAgents) agents.append(agent);
  for (CMetadataServerAgent *agent : metadataServerAgents) agents.append(agent);
  return agents;
}

QList<IServerAgent *> CDeviceManager::GetServerAgents() {
  ReadLock lock(modelLock);
  return ServerAgentsLocked();
}

QList<IServerAgent *> CDeviceManager::GetServerAgentsOfManagementServer(qulonglong managementServerId) {
  ReadLock lock(modelLock);
  if (!managementAgent || managementAgent->GetServerId() != managementServerId) return QList<IServerAgent *>();
  return ServerAgentsLocked();
}

namespace {

// The agents of a hash as the interface callers see, in the hash's order.
template <typename Interface, typename Agent>
QList<Interface *> InterfacesOf(const QHash<qulonglong, Agent *> &agents) {
  QList<Interface *> list;
  list.reserve(agents.size());
  for (Agent *agent : agents) list.append(agent);
  return list;
}

}  // namespace

QList<IRecordingServerAgent *> CDeviceManager::GetRecordingServerAgents() {
  ReadLock lock(modelLock);
  return InterfacesOf<IRecordingServerAgent>(recordingAgents);
}

QList<IRecordingServerAgent *> CDeviceManager::GetRecordingServerAgentsOfManagementServer(
    qulonglong managementServerId) {
  ReadLock lock(modelLock);
  if (!managementAgent || managementAgent->GetServerId() != managementServerId) return QList<IRecordingServerAgent *>();
  return InterfacesOf<IRecordingServerAgent>(recordingAgents);
}

QList<IMetadataServerAgent *> CDeviceManager::GetMetadataServerAgents() {
  ReadLock lock(modelLock);
  return InterfacesOf<IMetadataServerAgent>(metadataServerAgents);
}

QList<IMetadataServerAgent *> CDeviceManager::GetMetadataServerAgentsOfManagementServer(qulonglong managementServerId) {
  ReadLock lock(modelLock);
  if (!managementAgent || managementAgent->GetServerId() != managementServerId) return QList<IMetadataServerAgent *>();
  return InterfacesOf<IMetadataServerAgent>(metadataServerAgents);
}

QList<IManagementServerAgent *> CDeviceManager::GetManagementServerAgents() {
  ReadLock lock(modelLock);
  QList<IManagementServerAgent *> agents;
  if (managementAgent) agents.append(managementAgent.get());
  return agents;
}

IServerAgent *CDeviceManager::FindServerAgentByAddress(const QString &host, int port) {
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
  for (IRecordingServerAgent *agent : GetRecordingServerAgents())
    if (agent->GetPort() == port && agent->GetHost() == host) return agent;
  return nullptr;
}

IRecordingServerAgent *CDeviceManager::FindRecordingServerAgentById(qulonglong serverId) {
  ReadLock lock(modelLock);
  return recordingAgents.value(serverId);
}

IMetadataServerAgent *CDeviceManager::FindMetadataServerAgentByAddress(const QString &host, int port) {
  for (IMetadataServerAgent *agent : GetMetadataServerAgents())
    if (agent->GetPort() == port && agent->GetHost() == host) return agent;
  return nullptr;
}

IMetadataServerAgent *CDeviceManager::FindMetadataServerAgentById(qulonglong serverId) {
  ReadLock lock(modelLock);
  return metadataServerAgents.value(serverId);
}

IManagementServerAgent *CDeviceManager::FindManagementServerAgentByAddress(const QString &host, int port) {
  CManagementServerAgent *agent = GetManagementServerAgent();
  if (agent && agent->GetPort() == port && agent->GetHost() == host) return agent;
  return nullptr;
}

IManagementServerAgent *CDeviceManager::FindManagementServerAgentById(qulonglong serverId) {
  ReadLock lock(modelLock);
  if (managementAgent && managementAgent->GetDeviceId() == serverId) return managementAgent.get();
  return nullptr;
}

IManagementServerAgent *CDeviceManager::GetManagementServerAgentOfServer(qulonglong serverId) {
  ReadLock lock(modelLock);
  if (managementAgent && (recordingAgents.contains(serverId) || metadataServerAgents.contains(serverId)))
    return managementAgent.get();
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
  return dynamic_cast<CDeviceUnitAgent *>(FindDeviceAgentLocked(serverId, deviceId));
}

QList<QPair<qulonglong, qulonglong> > CDeviceManager::GetAssociatedCameras(qulonglong serverId, qulonglong deviceId) {
  QList<CCameraAgent *> cameras;
  {
    ReadLock lock(modelLock);
    cameras = cameraAgents.values();
  }
  QList<QPair<qulonglong, qulonglong> > found;
  for (CCameraAgent *camera : cameras)
    if (camera->IsAssociated(serverId, deviceId))
      found.append(
          qMakePair<qulonglong, qulonglong>(camera->CDeviceAgent::GetServerId(), camera->CDeviceAgent::GetDeviceId()));
  return found;
}

QList<IDeviceAgent *> CDeviceManager::GetDeviceAgents(qulonglong serverId) {
  ReadLock lock(modelLock);
  QList<IDeviceAgent *> agents;
  for (auto it = deviceAgents.cbegin(); it != deviceAgents.cend(); ++it)
    if (it.key().first == serverId) agents.append(it.value());
  return agents;
}

IDeviceAgent *CDeviceManager::FindDeviceAgent(qulonglong serverId, qulonglong deviceId) {
  ReadLock lock(modelLock);
  return FindDeviceAgentLocked(serverId, deviceId);
}

ICameraAgent *CDeviceManager::FindAssociatedCameraAgent(qulonglong serverId, qulonglong deviceId) {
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
  CManagementServerAgent *agent = GetManagementServerAgent();
  return agent && agent->CheckAccessRight(itemType, rightKey, serverId, deviceId);
}

bool CDeviceManager::CheckAnyAccessRight(int itemType, int rightKey) {
  CManagementServerAgent *agent = GetManagementServerAgent();
  return agent && agent->CheckAnyAccessRight(itemType, rightKey);
}

void CDeviceManager::LogLiveViewStatus() {
  QList<CCameraAgent *> cameras;
  QList<CMetadataAgent *> nodes;
  {
    ReadLock lock(modelLock);
    cameras = cameraAgents.values();
    nodes = metadataAgents.values();
  }
  for (CCameraAgent *camera : cameras) camera->LogLiveViewStatus();
  for (CMetadataAgent *node : nodes) node->LogLiveViewStatus();
}

IRemoteInfoGetter *CDeviceManager::GetRemoteInfoGetter() { return GetManagementServerAgent(); }
