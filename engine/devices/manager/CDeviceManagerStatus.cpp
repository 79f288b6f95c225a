// What keeps the model in step with the servers between list fetches:
// connection status, confirmed addresses, failover moves, alarms, device
// events, device status, camera associations and metadata sources.
#include "engine/devices/manager/CDeviceManager.h"

#include <set>
#include <unordered_map>

#include "sysutils/EngineLog.h"

namespace {
typedef std::unique_lock<std::shared_mutex> WriteLock;
typedef std::shared_lock<std::shared_mutex> ReadLock;
}  // namespace

// ---------------------------------------------------------------------------
// Connection status

void CDeviceManager::OnChangeServerConnection(qulonglong serverID, IServerAgent::EConnectStatus status) {
  // An id that no server agent has ends the call here. The status set on the agent below may go to
  // a second agent as well.
  IServerAgent *agent = FindServerAgentById(serverID);
  if (!agent) return;
  agent->SetConnectStatus(status);
  IManagementServerAgent *management = GetManagementServerAgent();
  // A management server that is not second generation passes its status on to the recording agent
  // registered at the same host and port, so the two agents change state together.
  if (management && agent == management && !management->IsSecondGeneration()) {
    QString host;
    int32_t port = 0;
    DeviceAgentOf(management)->GetHostAndPort(&host, &port);
    IRecordingServerAgent *recording = FindRecordingServerAgentByAddress(host, port);
    if (recording) recording->SetConnectStatus(status);
  }
}

// The signal goes out for any id, even one with no recording agent or one that has just
// disconnected; only a connected recording agent is first asked for its device status.
void CDeviceManager::OnServerConnectionStatusChanged(qulonglong serverID) {
  IRecordingServerAgent *recording;
  {
    // modelLock covers just the lookup. A directly connected slot may read the model again, and
    // one thread must not lock a std::shared_mutex twice.
    ReadLock lock(modelLock);
    recording = recordingAgents.value(serverID);
  }
  if (recording && recording->GetConnectStatus() == IServerAgent::ConnectStatus_Connected)
    recording->RequestDeviceStatus(std::vector<qulonglong>());
  emit ServerConnectionChanged(serverID);
}

void CDeviceManager::OnRoFisheyeCalibrationUpdated(qulonglong serverID, qulonglong sourceID,
                                                   CalibrateParameterList paramList) {
  // dynamic_cast passes null through, so the one check below covers both an unknown id and a
  // device that is not a camera. The other notifications rely on the same pattern.
  auto *camera = dynamic_cast<CCameraAgent *>(FindDeviceAgent(serverID, sourceID));
  if (!camera) return;
  camera->SetFisheyeCalibration(paramList);
  emit RoFisheyeCalibrationUpdated(serverID, sourceID);
}

// ---------------------------------------------------------------------------
// Addresses and failover

void CDeviceManager::SetConfirmedIP(const QByteArray &host, uint32_t port, uint64_t serverId) {
  // updateLock makes address and failover changes run one at a time. It has to be recursive:
  // MoveDevicesOfFailoverTarget and ReleaseFailover call MoveDevicesToServer while they hold it.
  std::lock_guard<std::recursive_mutex> update(updateLock);
  IServerAgent *server = FindServerAgentById(serverId);
  CDeviceAgent *agent = DeviceAgentOf(server);
  if (!agent) return;
  const uint64_t target = agent->GetTargetServerId();
  if (agent->GetName().isEmpty()) agent->SetName(host);
  SysUtils::engineConsoleF(SysUtils::kEngineStdout,
                           "SetConfirmedIP  Host IP : %s Port : %u target serverID : %llu original serverID : %llu\n",
                           host.constData(), port, static_cast<unsigned long long>(target),
                           static_cast<unsigned long long>(serverId));
  agent->SetBasicInfo(host, static_cast<int32_t>(port), serverId, target);

  auto *recording = dynamic_cast<IRecordingServerAgent *>(server);
  // Picks the server whose units follow this address. Normally that is the agent's own device id,
  // but a recording server with a failover status other than 0 updates the units listed under its
  // target: server 9 with target 4 selects UnitsOf(4).
  uint64_t unitKey = agent->GetDeviceId();
  if (recording && recording->GetFailoverStatus() != 0) unitKey = target;
  const std::vector<CDeviceUnitAgent *> units = UnitsOf(unitKey);
  QByteArray unitHost = host;
  int32_t unitPort = static_cast<int32_t>(port);
  uint64_t firstId = serverId;
  uint64_t secondId = target;
  // While standing in, the two ids trade places for the units. If server 9 acts for server 4, the
  // agent above is given server id 9 and target 4, but the units of 4 get server id 4 and target
  // 9. They keep the identity they are looked up by and are reached at the address of 9, as after
  // MoveDevicesToServer.
  if (recording && recording->IsActingAsFailover()) {
    const AgentAddressPtr held = agent->GetAgentAddress();
    unitHost = held->host;
    unitPort = held->port;
    firstId = target;
    secondId = agent->GetServerId();
  }
  for (CDeviceUnitAgent *unit : units) unit->SetBasicInfo(unitHost, unitPort, firstId, secondId);
}

// Redirects the units of one server to the address of another without changing the server id they
// are known by; only address and target id change. Passing the same id twice points the units back
// at their own server, which is how ReleaseFailover uses it.
void CDeviceManager::MoveDevicesToServer(uint64_t serverId, uint64_t targetServerId) {
  std::lock_guard<std::recursive_mutex> update(updateLock);
  IRecordingServerAgent *target;
  CDeviceUnitRpcMediatorWrapper *wrapper;
  {
    // Target and forwarder are read under one lock, so both come from the same state of the model.
    ReadLock lock(modelLock);
    target = recordingAgents.value(targetServerId);
    wrapper = MediatorLocked(serverId);
  }
  const std::vector<CDeviceUnitAgent *> units = UnitsOf(serverId);
  // With an unknown target nothing has been changed yet: units and forwarder stay as they are and
  // no signal is sent.
  if (!target) return;
  const AgentAddressPtr targetAddress = DeviceAgentOf(target)->GetAgentAddress();
  // A reference into the object that targetAddress holds, so targetAddress must live until the
  // loop is done.
  const QByteArray &host = targetAddress->host;
  const int32_t port = targetAddress->port;
  const uint64_t targetId = target->GetServerId();
  for (CDeviceUnitAgent *unit : units) unit->SetBasicInfo(host, port, unit->GetServerId(), targetId);
  // New addresses alone are not enough: requests that go through the server's forwarder must reach
  // the target's mediator too. A server without a forwarder still has its units moved and the
  // signal sent.
  if (wrapper) wrapper->SetTarget(target->GetRequestMediator());
  // Sent with updateLock still held but modelLock free, so a directly connected slot can read the
  // model, but should not wait for another thread that needs updateLock.
  emit failoverOperationFinished(targetServerId);
}

void CDeviceManager::MoveDevicesOfFailoverTarget(uint64_t serverId) {
  std::lock_guard<std::recursive_mutex> update(updateLock);
  // Searches from the failed server's side: the first agent acting as failover with this server as
  // its target takes the devices. If none does, nothing moves.
  for (IRecordingServerAgent *agent : GetRecordingServerAgents()) {
    if (agent->IsActingAsFailover() && agent->GetTargetServerId() == serverId) {
      MoveDevicesToServer(serverId, agent->GetServerId());
      return;
    }
  }
}

// Ends a failover on both servers of the pair. For server 9 standing in for 4, it resets 9, then
// 4, and then points the units of 4 back at 4, provided 4 serves in recording mode.
void CDeviceManager::ReleaseFailover(uint64_t serverId) {
  std::lock_guard<std::recursive_mutex> update(updateLock);
  IRecordingServerAgent *agent;
  {
    ReadLock lock(modelLock);
    agent = recordingAgents.value(serverId);
  }
  if (!agent || agent->GetFailoverStatus() == 0) return;
  // Read before the reset below, after which the agent may no longer name its counterpart.
  const uint64_t other = agent->GetTargetServerId();
  agent->SetFailoverStatus(0, 0);
  IRecordingServerAgent *otherAgent;
  {
    ReadLock lock(modelLock);
    otherAgent = recordingAgents.value(other);
  }
  if (!otherAgent) return;
  otherAgent->SetFailoverStatus(0, 0);
  // Devices go back only to a server in recording mode; for any other mode both statuses are reset
  // and the units keep their current address.
  if (otherAgent->GetServeMode() == kServeModeRecording) MoveDevicesToServer(other, other);
}

// ---------------------------------------------------------------------------
// Alarms and device events

void CDeviceManager::UpdateAlarmState(uint64_t serverId, uint64_t deviceId, uint32_t eventType, bool on) {
  // A change of an agent's in-alarm state. Changes are gathered while this method holds updateLock
  // and signalled after it lets go, so that slots do not hold up the other alarm threads.
  struct Flip {
    uint64_t serverId;
    uint64_t deviceId;
    bool inAlarm;
  };
  std::vector<Flip> flips;
  {
    // Alarms come from the dispatcher's event thread and its timed actions:
    // one change at a time.
    std::lock_guard<std::recursive_mutex> update(updateLock);
    // Sets the alarm on one agent and keeps alarmedAgents equal to the agents in alarm, which the
    // clearing branch depends on. An agent that is in alarm both before and after the call yields
    // no flip, hence no signal.
    auto apply = [&](CDeviceAgent *agent) {
      const bool before = agent->IsInAlarm();
      agent->SetAlarm(serverId, deviceId, eventType, on);
      const bool after = agent->IsInAlarm();
      if (after)
        alarmedAgents.insert(agent);
      else
        alarmedAgents.erase(agent);
      // The flip carries the agent's own ids, not those of the source: a camera alarmed by a
      // digital input is reported as the camera.
      if (before != after) flips.push_back({agent->GetServerId(), agent->GetDeviceId(), after});
    };
    // Only the cameras associated with the source can take its alarm, and
    // only agents in alarm can lose one: a storm of events on a site of
    // tens of thousands of agents must not walk all of them each time.
    if (on) {
      std::vector<CCameraAgent *> cameras;
      CDeviceAgent *source;
      {
        ReadLock lock(modelLock);
        // The index can outlive agents that a list update removed. Each pointer is therefore
        // compared with the live map under its key, and is not dereferenced unless they match.
        const auto associated = alarmCameras.constFind(AgentKey(serverId, deviceId));
        if (associated != alarmCameras.constEnd())
          for (const auto &camera : associated.value())
            if (cameraAgents.value(camera.first) == camera.second)  // still in the model
              cameras.push_back(camera.second);
        source = deviceAgents.value(AgentKey(serverId, deviceId));
      }
      const DeviceKey pair(serverId, deviceId);
      for (CCameraAgent *camera : cameras) {
        // Skips the source itself, which is handled after the loop and would otherwise be applied
        // twice, cameras that no longer have the association, and cameras that hold the source as
        // a metadata node.
        if (camera == source || !camera->IsAssociated(serverId, deviceId) ||
            camera->GetAssociatedMetadataNodes().contains(pair))
          continue;
        apply(camera);
      }
      // A source that is not in the model is no obstacle: its associated cameras have already
      // taken the alarm.
      if (source) apply(source);
    } else {
      // Works on a copy because apply erases from alarmedAgents, which would invalidate an
      // iterator walking the set itself.
      std::vector<CDeviceAgent *> agents;
      {
        ReadLock lock(modelLock);
        for (CDeviceAgent *agent : alarmedAgents)
          if (deviceAgents.value(AgentKey(agent->GetServerId(), agent->GetDeviceId())) == agent)
            agents.push_back(agent);
      }
      for (CDeviceAgent *agent : agents) apply(agent);
    }
  }
  for (const Flip &flip : flips) emit AlarmChanged(flip.serverId, flip.deviceId, flip.inAlarm);
}

void CDeviceManager::NotifyStartRecording(uint64_t serverId, uint64_t sourceId, bool start) {
  auto *camera = dynamic_cast<CCameraAgent *>(FindDeviceAgent(serverId, sourceId));
  if (!camera) return;
  // Unlike alarms, this is not compared with the previous state: each notice for a known camera
  // emits the signal, even a repeated one.
  camera->SetRecording(start);
  emit StartRecording(serverId, sourceId, start);
}

void CDeviceManager::NotifyStartManualRecording(uint64_t serverId, uint64_t sourceId, bool start) {
  auto *camera = dynamic_cast<CCameraAgent *>(FindDeviceAgent(serverId, sourceId));
  if (!camera) return;
  camera->SetManualRecording(start);
  emit StartManualRecording(serverId, sourceId, start);
}

void CDeviceManager::NotifyIOState(uint64_t serverId, uint64_t sourceId, bool on) {
  auto *dio = dynamic_cast<CDIOAgent *>(FindDeviceAgent(serverId, sourceId));
  if (!dio) return;
  dio->SetState(on);
  emit IOStateUpdated(serverId, sourceId, on);
}

void CDeviceManager::RefreshPatrolStatus(uint64_t serverId, uint64_t sourceId) {
  if (auto *ptz = dynamic_cast<CPTZAgent *>(FindDeviceAgent(serverId, sourceId))) ptz->GetPatrolStatus();
}

void CDeviceManager::RefreshPatrolSettings(uint64_t serverId, uint64_t sourceId) {
  if (auto *ptz = dynamic_cast<CPTZAgent *>(FindDeviceAgent(serverId, sourceId))) ptz->GetPatrolSettings();
}

void CDeviceManager::NotifyPTZControlLock(uint64_t serverId, uint64_t sourceId, bool locked) {
  auto *ptz = dynamic_cast<CPTZAgent *>(FindDeviceAgent(serverId, sourceId));
  if (!ptz) return;
  // The lock is recorded on the parent unit under the PTZ source's id, so a PTZ agent whose parent
  // unit is not found is ignored.
  auto *unit = dynamic_cast<CDeviceUnitAgent *>(GetDeviceUnitAgent(serverId, ptz->GetParentDeviceId()));
  if (unit) unit->SetPTZControlLock(sourceId, locked);
}

void CDeviceManager::RefreshPTZSpeedParameter(uint64_t serverId, uint64_t sourceId) {
  if (auto *ptz = dynamic_cast<CPTZAgent *>(FindDeviceAgent(serverId, sourceId))) ptz->GetPTZSpeed(0, 0);
}

void CDeviceManager::NotifyDeviceUpdated(uint64_t deviceId) { emit DeviceUpdated(deviceId); }

// ---------------------------------------------------------------------------
// Device status, associations, metadata sources

void CDeviceManager::OnDeviceStatus(uint64_t serverId, const std::vector<SDeviceStatusInfo> &statusList,
                                    uint32_t storageStatus, void *context) {
  // Works on the manager given as context. The static_cast cannot check the type, so whoever
  // registers the callback must pass a CDeviceManager pointer; null is ignored.
  auto *manager = static_cast<CDeviceManager *>(context);
  if (!manager) return;
  IRecordingServerAgent *agent;
  {
    ReadLock lock(manager->modelLock);
    agent = manager->recordingAgents.value(serverId);
  }
  if (!agent) return;
  // A failover server's statuses belong to the units of the server it
  // stands in for.
  const uint64_t key = agent->IsActingAsFailover() ? agent->GetTargetServerId() : serverId;
  const std::vector<CDeviceUnitAgent *> units = manager->UnitsOf(key);
  // Indexing by id avoids searching the whole list for each unit. The pointers lead into
  // statusList and are good only during this call.
  std::unordered_map<uint64_t, const SDeviceStatusInfo *> byId;
  byId.reserve(statusList.size());
  for (const SDeviceStatusInfo &status : statusList) byId.emplace(status.id, &status);  // the first of an id counts
  for (CDeviceUnitAgent *unit : units) {
    auto found = byId.find(unit->GetDeviceId());
    // A unit that the list does not mention keeps its last status.
    if (found != byId.end()) unit->UpdateDeviceStatus(*found->second);
    // Runs for units without a status as well. The request goes to the server that reported, which
    // during a failover is the one standing in.
    for (ICameraAgent *camera : unit->GetCameraAgents())
      if (camera->GetImmervisionSDKId() == 2) agent->RequestFisheyeCalibration(camera->GetDeviceId());
  }
  // Storage belongs to the reporting server, so the signal carries serverId and not the key used
  // for the units.
  emit manager->HandleServerStorageStatus(serverId, storageStatus);
}

// Rebuilds the associations from nothing, in two passes: the first clears each camera and derives
// its PTZ motors from the unit, the second adds what the list holds. The list must be complete,
// since a camera missing from it is left with its PTZ motors only.
void CDeviceManager::UpdateCameraAssociations(const std::vector<SServerCameraAssociations> &list) {
  std::lock_guard<std::recursive_mutex> update(updateLock);
  for (CDeviceUnitAgent *unit : AllUnits()) {
    const QList<IPTZAgent *> ptzs = unit->GetPTZAgents();
    for (ICameraAgent *camera : unit->GetCameraAgents()) {
      auto *cameraAgent = static_cast<CCameraAgent *>(camera);
      cameraAgent->ClearAssociations();
      // Camera id 0 ties a PTZ to all cameras of its unit. With cameras 1 and 2, a PTZ with camera
      // id 0 is added to both, and one with camera id 2 only to the second.
      for (IPTZAgent *ptz : ptzs)
        if (ptz->GetCameraId() == camera->GetDeviceId() || ptz->GetCameraId() == 0)
          cameraAgent->AddAssociatedPTZMotor(ptz->GetServerId(), ptz->GetDeviceId());
    }
  }
  // Guarded by updateLock, which UpdateAlarmState also holds when it reads this index.
  alarmCameras.clear();
  for (const SServerCameraAssociations &entry : list) {
    for (const SCameraAssociation &association : entry.associations) {
      const AgentKey cameraKey(entry.serverId, association.cameraId);
      CCameraAgent *camera;
      {
        ReadLock lock(modelLock);
        camera = cameraAgents.value(cameraKey);
      }
      if (!camera) continue;
      // Builds the reverse index, from source to cameras: if camera 5 of server 3 lists digital
      // input 7 of server 3, key (3, 7) gains camera (3, 5). Metadata nodes are left out, in line
      // with UpdateAlarmState, which gives cameras no alarm from them.
      for (const auto *sources :
           {&association.digitalInputs, &association.outputRelays, &association.microphones, &association.speakers})
        for (const auto &pair : *sources)
          alarmCameras[AgentKey(pair.first, pair.second)].push_back({cameraKey, camera});
      for (const auto &pair : association.digitalInputs) camera->AddAssociatedDigitalInput(pair.first, pair.second);
      for (const auto &pair : association.outputRelays) camera->AddAssociatedOutputRelay(pair.first, pair.second);
      for (const auto &pair : association.microphones) camera->AddAssociatedMicrophone(pair.first, pair.second);
      for (const auto &pair : association.speakers) camera->AddAssociatedSpeaker(pair.first, pair.second);
      // Only metadata nodes must already be in the model to be added; the four kinds above are
      // added by id alone.
      for (const auto &pair : association.metadataNodes)
        if (FindDeviceAgent(pair.first, pair.second)) camera->AddAssociatedMetadataNode(pair.first, pair.second);
    }
  }
}

void CDeviceManager::UpdateMetadataSourceParameters(const MetadataSourceParameterMap &parameters) {
  std::lock_guard<std::recursive_mutex> update(updateLock);
  for (const auto &entry : parameters) {
    // The map key is the pair of server id and device id. Entries for devices that are not
    // metadata agents are skipped.
    auto *node = dynamic_cast<CMetadataAgent *>(FindDeviceAgent(entry.first.first, entry.first.second));
    if (!node) continue;
    const SMetadataSourceParameter &p = entry.second;
    node->SetFont(QString::fromUtf8(p.font));
    node->SetFontSize(p.fontSize);
    node->SetBoldFace(p.boldFace);
    node->SetTextColor(p.textColor);
    node->SetTextEdgeColor(p.textEdgeColor);
    node->SetBackgroundColor(p.backgroundColor);
    node->SetDisplayWithAssociateCamera(p.displayWithAssociateCamera);
    node->SetDisplayFreshMode(p.displayFreshMode);
    node->SetDisplayTimeout(p.displayTimeout);
    node->SetDisplayZone(p.zoneLeft, p.zoneTop, p.zoneWidth, p.zoneHeight);
  }
}

void CDeviceManager::UpdateMetadataSourceTags(uint64_t serverId, const std::vector<SMetadataSourceTag> &tags) {
  std::lock_guard<std::recursive_mutex> update(updateLock);
  // Groups the tags so that each node gets its whole set in one call, without duplicates: (7, A),
  // (7, B), (7, A) becomes one SetTags for device 7 with A and B. A device with no tag in the list
  // is not touched.
  std::map<uint64_t, std::set<QByteArray> > byDevice;
  for (const SMetadataSourceTag &tag : tags) byDevice[tag.deviceId].insert(tag.tag);
  for (const auto &entry : byDevice) {
    auto *node = dynamic_cast<CMetadataAgent *>(FindDeviceAgent(serverId, entry.first));
    if (node) node->SetTags(entry.second);
  }
}
