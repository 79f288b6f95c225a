// The live model of one site: the agent of its management server, one agent
// per recording and metadata server, one device unit per physical device and
// under each unit the agents of its cameras, digital inputs, output relays,
// PTZ motors and metadata nodes. Lists fetched by the management agent are
// pushed in through the update operations, which create, update or remove
// agents until the model matches the list.
//
// The server agents live a layer above: the manager makes them through the
// installed factory (IServerAgentFactory.h), owns them as CDeviceAgent and
// speaks to them through their interfaces only. Without a factory no server
// agent is made, and a server list leaves the model without servers.
//
// The model is changed on the site dispatcher's thread, while agents' answers
// arrive on their worker threads and the user interface reads: one
// reader-writer lock guards the containers, readers take snapshots, and no
// signal is emitted and no agent is called back while the lock is held.
// Removed agents stay alive (and pointers to them valid) until
// PurgeRemovedAgents.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/devices/agents/CCameraAgent.h"
#include "engine/devices/agents/CDIOAgent.h"
#include "engine/devices/agents/CDeviceUnitAgent.h"
#include "engine/devices/agents/CMetadataAgent.h"
#include "engine/devices/agents/CPTZAgent.h"
#include "engine/devices/agents/LiveAgentSet.h"
#include "engine/devices/logs/CLogDataCache.h"
#include "engine/devices/logs/LogRequestTracker.h"
#include "engine/devices/manager/IDeviceManager.h"
#include "engine/devices/servers/CDeviceUnitRpcMediatorWrapper.h"
#include "engine/devices/servers/IServerAgent.h"
#include "engine/devices/servers/ManagementRecords.h"
#include "engine/devices/support/CEventActionPairItem.h"
#include "src/DataWrapper/EMapWrapper.h"
#include "src/DataWrapper/PanoramaWrapper.h"
#include "sysutils/Time64.h"

class IPlaybackController;

// Replaces `list` with the segments that cover [startTime, endTime] (Time64)
// of the server, in time order, each naming the server that holds its logs.
typedef void (*SourceResolver)(QList<RecordingSegment> &list, qulonglong serverId, qulonglong deviceId,
                               time64_t startTime, time64_t endTime, void *context);

// Site generations.
enum ESiteGeneration : uint32_t {
  kSiteGenerationFirst = 0,
  kSiteGenerationSecond = 1,
};

typedef QPair<qulonglong, qulonglong> AgentKey;  // (server id, device id)

class CDeviceManager : public IDeviceManager {
  Q_OBJECT

 public:
  CDeviceManager();
  ~CDeviceManager() override;

  // ---- Site model: containers, list updates, removal, reset ----
  void Reset();
  // Replaces the management agent. `prepare` gets the new agent before any
  // other thread can see it, so readers never meet it half set up.
  void CreateManagementServerAgent(uint32_t generation,
                                   const std::function<void(IManagementServerAgent &)> &prepare = nullptr);
  IManagementServerAgent *GetManagementServerAgent();
  // The same agent, kept alive for as long as the caller holds it: a login on
  // the dispatcher's thread may replace it while another thread reads it.
  std::shared_ptr<IManagementServerAgent> GetManagementServerAgentShared();
  uint32_t GetGeneration() const { return generation.load(); }
  void UpdateServerList(const std::vector<SServerEntry> &list);
  void RemoveAbsentServers(const std::vector<uint64_t> &knownIds, const std::vector<SServerEntry> &list);
  void UpdateDeviceList(uint64_t serverId, const std::vector<SDeviceEntry> &list);
  void RemoveAbsentDevices(uint64_t serverId, const std::vector<uint64_t> &knownIds,
                           const std::vector<SDeviceEntry> &list);
  void RemoveServer(uint64_t serverId);
  void RemoveDevice(uint64_t serverId, uint64_t deviceId);
  void RemoveNonManagementServers();
  void SetSessionIdToAllAgents(uint32_t sessionId);
  void SetSourceResolver(SourceResolver resolver, void *context);
  void SetFailoverLogCallback(FailoverLogCallback callback, void *context);
  void SetLocalPlaybackController(IPlaybackController *controller);
  // Agents waiting for PurgeRemovedAgents.
  size_t RemovedAgentCount();

  // ---- Interface: look-ups and lists ----
  QList<IServerAgent *> GetServerAgents() override;
  QList<IServerAgent *> GetServerAgentsOfManagementServer(qulonglong managementServerId) override;
  QList<IRecordingServerAgent *> GetRecordingServerAgents() override;
  QList<IRecordingServerAgent *> GetRecordingServerAgentsOfManagementServer(qulonglong managementServerId) override;
  QList<IMetadataServerAgent *> GetMetadataServerAgents() override;
  QList<IMetadataServerAgent *> GetMetadataServerAgentsOfManagementServer(qulonglong managementServerId) override;
  QList<IManagementServerAgent *> GetManagementServerAgents() override;
  IServerAgent *FindServerAgentByAddress(const QString &host, int port) override;
  IServerAgent *FindServerAgentById(qulonglong serverId) override;
  IRecordingServerAgent *FindRecordingServerAgentByAddress(const QString &host, int port) override;
  IRecordingServerAgent *FindRecordingServerAgentById(qulonglong serverId) override;
  IMetadataServerAgent *FindMetadataServerAgentByAddress(const QString &host, int port) override;
  IMetadataServerAgent *FindMetadataServerAgentById(qulonglong serverId) override;
  IManagementServerAgent *FindManagementServerAgentByAddress(const QString &host, int port) override;
  IManagementServerAgent *FindManagementServerAgentById(qulonglong serverId) override;
  IManagementServerAgent *GetManagementServerAgentOfServer(qulonglong serverId) override;
  QList<IDeviceUnitAgent *> GetDeviceUnitAgents(qulonglong serverId) override;
  IDeviceUnitAgent *FindDeviceUnitAgent(qulonglong serverId, qulonglong deviceId) override;
  IDeviceUnitAgent *GetDeviceUnitAgent(qulonglong serverId, qulonglong deviceId) override;
  QList<QPair<qulonglong, qulonglong> > GetAssociatedCameras(qulonglong serverId, qulonglong deviceId) override;
  QList<IDeviceAgent *> GetDeviceAgents(qulonglong serverId) override;
  IDeviceAgent *FindDeviceAgent(qulonglong serverId, qulonglong deviceId) override;
  ICameraAgent *FindAssociatedCameraAgent(qulonglong serverId, qulonglong deviceId) override;
  void PurgeRemovedAgents() override;
  QList<SDefaultEntry> GetDefaultEntryList() override;
  IManagementServerAgent *GetManagementServerInterface() override;
  bool CheckAccessRight(int itemType, int rightKey, qulonglong serverId, qulonglong deviceId) override;
  bool CheckAnyAccessRight(int itemType, int rightKey) override;
  void LogLiveViewStatus() override;
  IRemoteInfoGetter *GetRemoteInfoGetter() override;

  // ---- Server status, failover, alarms and device events ----
  void SetConfirmedIP(const QByteArray &host, uint32_t port, uint64_t serverId);
  void MoveDevicesToServer(uint64_t serverId, uint64_t targetServerId);
  void MoveDevicesOfFailoverTarget(uint64_t serverId);
  void ReleaseFailover(uint64_t serverId);
  void UpdateAlarmState(uint64_t serverId, uint64_t deviceId, uint32_t eventType, bool on);
  void NotifyStartRecording(uint64_t serverId, uint64_t sourceId, bool start);
  void NotifyStartManualRecording(uint64_t serverId, uint64_t sourceId, bool start);
  void NotifyIOState(uint64_t serverId, uint64_t sourceId, bool on);
  void RefreshPatrolStatus(uint64_t serverId, uint64_t sourceId);
  void RefreshPatrolSettings(uint64_t serverId, uint64_t sourceId);
  void NotifyPTZControlLock(uint64_t serverId, uint64_t sourceId, bool locked);
  void RefreshPTZSpeedParameter(uint64_t serverId, uint64_t sourceId);
  void NotifyDeviceUpdated(uint64_t deviceId);

  // ---- Device status, camera associations and metadata sources ----
  // The device-status callback of every recording agent; `context` is the
  // manager.
  static void OnDeviceStatus(uint64_t serverId, const std::vector<SDeviceStatusInfo> &statusList,
                             uint32_t storageStatus, void *context);
  void UpdateCameraAssociations(const std::vector<SServerCameraAssociations> &list);
  void UpdateMetadataSourceParameters(const MetadataSourceParameterMap &parameters);
  void UpdateMetadataSourceTags(uint64_t serverId, const std::vector<SMetadataSourceTag> &tags);

  // ---- Logs ----
  void GetLogs(const QList<QPair<qulonglong, qulonglong> > &sources, const QDateTime &start,
               const QDateTime &end) override;
  void GetEventLogs(const QList<QPair<qulonglong, qulonglong> > &sources, const QDateTime &start,
                    const QDateTime &end) override;
  void SetLogCacheEnabled(bool enabled) override;
  void SetLogUpdateTimerActive(bool active) override;
  void SetLogCacheSources(const QList<QPair<qulonglong, qulonglong> > &sources) override;
  void GetRecordingDates(const QList<QPair<qulonglong, qulonglong> > &sources, const QDate &month, int flag) override;
  void ClearRecordingDatesCache() override;
  CLogDataCache &GetLogCache() { return logCache; }

  // ---- Event queries across servers ----
  void StartEventQuery(const SQueryEventParam &query, QMap<IServerAgent *, int> &queried) override;
  void StopEventQuery(qulonglong serverId, qulonglong startTime, qulonglong endTime) override;
  void ConnectQueryEventSignals(qulonglong serverId, qulonglong startTime, qulonglong endTime, QObject *receiver,
                                const QMap<QString, const char *> &slots) override;
  void DisconnectQueryEventSignals(QObject *receiver) override;

  // ---- E-maps, panoramas and event-action pairs ----
  QList<IEMapDataWrapper *> GetEMapList() override;
  QList<IPanoramaWrapper *> GetPanoramaList() override;
  IEMapDataWrapper *FindEMap(qulonglong eMapId) override;
  IEMapDataWrapper *FindParentEMap(qulonglong eMapId) override;
  IPanoramaWrapper *FindPanorama(qulonglong panoramaId) override;
  IEMapDataWrapper *CreateEMap(qulonglong parentId) override;
  IPanoramaWrapper *CreatePanorama() override;
  void DeleteEMap(qulonglong eMapId) override;
  void DeletePanorama(qulonglong panoramaId) override;
  int CountPanoramasNamed(const QString &name) override;
  void SetEMapTreeList(const QList<SEMapIndicatorInfo> &records);
  void SetPanoramaList(const QList<CPanoramaWrapper *> &list);
  void UpdateEventActionPairs(uint64_t serverId, const std::vector<CEventActionPairItem> &items);
  QList<CEventActionPairItem> *GetEventActionPairs(uint64_t serverId, uint64_t deviceId);
  // Whether the pairs of the device (or of the server, device id 0) name
  // the event; read under the model's lock (CDeviceManagerEventTypes.cpp).
  bool HasEventActionPair(uint64_t serverId, uint64_t deviceId, int32_t eventId);
  // Replaces the custom event names of every metadata node of the server
  // with those `events` give it (event id, name, node id); a node the list
  // does not name keeps none.
  void UpdateCustomEvents(uint64_t serverId, const QList<SEventTypeItem> &events);

 public slots:
  // ---- Server status ----
  void OnChangeServerConnection(qulonglong serverID, IServerAgent::EConnectStatus status);
  void OnServerConnectionStatusChanged(qulonglong serverID);

 private slots:
  // ---- Logs ----
  void OnRecordingLogArrival(qulonglong serverID, qulonglong deviceID, QDate date,
                             QList<RecordingLogItem> &recordingLogs);
  void OnEventLogArrival(qulonglong serverID, qulonglong deviceID, QDate date, QList<EventLogItem> &eventLogs);
  void OnGetLogFinished(qulonglong serverID, LogType logType, long long int startTime, long long int endTime);
  void OnGetLogs(QList<QPair<qulonglong, qulonglong> > sourceIDList, QDateTime stRecordingTM, QDateTime stEventTM,
                 QDateTime endTM);
  void OnGetRecordingLogSucceeded(qulonglong targetServerID, qulonglong hostSourceID, QList<qulonglong> sourceIDList,
                                  time64_t startTime, time64_t endTime);
  void OnGetEventLogSucceeded(qulonglong targetServerID, qulonglong hostSourceID, QList<qulonglong> sourceIDList,
                              time64_t startTime, time64_t endTime);
  void OnSetPTZControlLockFinished(qulonglong serverID, qulonglong sourceID, bool bLocked, QString sMessage,
                                   bool bIsLockOwner);
  // ---- Server status ----
  void OnRoFisheyeCalibrationUpdated(qulonglong serverID, qulonglong sourceID, CalibrateParameterList paramList);

 private:
  // ---- Site model ----
  struct ChosenAddress {
    QByteArray ipLan;
    int32_t portLan = 0;
    QByteArray ipWan;
    int32_t portWan = 0;
  };
  void SetupServer(const SServerEntry &entry, const ChosenAddress &address);
  // The record's address lists, version and time zone, each only when it
  // changed.
  void ApplyServerIdentity(IServerAgent *agent, const SServerEntry &entry);
  // `site` holds the site's account (the management agent's record).
  void SetupDeviceAgents(const SDeviceEntry &entry, CDeviceUnitAgent *unit, uint64_t serverId,
                         const SAgentAddress &site);
  void ConnectRecordingAgent(IServerAgent *source);
  void ConnectMetadataServerAgent(IServerAgent *source);
  void ConnectManagementAgent(IServerAgent *source);
  // The agent's own object, through which the model owns and identifies it.
  static CDeviceAgent *DeviceAgentOf(IServerAgent *agent) { return dynamic_cast<CDeviceAgent *>(agent); }
  CDeviceAgent *ManagementDeviceAgent();
  void ConnectDeviceUnit(CDeviceUnitAgent *unit);
  // With the model lock held by the caller.
  // Model lock held: the model takes a new agent over; a retired one leaves
  // it for PurgeRemovedAgents (one the model does not own is left alone).
  void AdoptLocked(std::unique_ptr<CDeviceAgent> agent);
  // No lock held: deletes the agents, server agents first.
  static void DeleteAgents(std::vector<std::unique_ptr<CDeviceAgent> > &agents);
  void RetireLocked(CDeviceAgent *agent);
  void RemoveServerLocked(uint64_t serverId, std::vector<IRecordingServerAgent *> &callbacksToClear);
  void RemoveDeviceLocked(uint64_t serverId, uint64_t deviceId);
  CDeviceAgent *FindDeviceAgentLocked(uint64_t serverId, uint64_t deviceId) const;
  IServerAgent *FindServerAgentLocked(uint64_t serverId) const;
  QList<IServerAgent *> ServerAgentsLocked() const;
  QList<IRecordingServerAgent *> RecordingAgentsLocked() const;
  // Snapshots that share nothing with the model's containers.
  std::vector<CDeviceUnitAgent *> UnitsOf(uint64_t serverId) const;
  CDeviceUnitRpcMediatorWrapper *MediatorLocked(uint64_t serverId) const;
  std::vector<CDeviceUnitAgent *> AllUnits() const;

  // ---- Logs ----
  void RequestRecordingLogs(const QList<QPair<qulonglong, qulonglong> > &sources, const QDateTime &start,
                            const QDateTime &end);
  void RequestEventLogs(const QList<QPair<qulonglong, qulonglong> > &sources, const QDateTime &start,
                        const QDateTime &end);
  // Both kinds of request, told apart by the kind of their items.
  template <typename Item>
  void RequestLogs(const QList<QPair<qulonglong, qulonglong> > &sources, const QDateTime &start, const QDateTime &end);
  template <typename Item>
  void OnLogArrival(qulonglong serverID, qulonglong deviceID, const QDate &date, QList<Item> &items);
  void ServeLogsLocally(IPlaybackController *controller, const QList<QPair<qulonglong, qulonglong> > &sources,
                        const QDateTime &start, const QDateTime &end);
  // The resolver's segments, asked with no lock held; false without a
  // resolver (the list is then empty).
  bool ResolveSegments(QList<RecordingSegment> &segments, qulonglong serverId, qulonglong deviceId, time64_t start,
                       time64_t end);
  bool HasSourceResolver();
  IPlaybackController *CurrentLocalPlaybackController();

  // ---- Event queries ----
  bool IsFirstGenerationManagementAgent(IServerAgent *agent);

  // ---- E-maps, panoramas and event-action pairs (model lock held) ----
  CEMapWrapper *AddEMapTree(const SEMapIndicatorInfo &record);
  CEMapWrapper *FindParentEMapLocked(uint64_t eMapId) const;
  CEMapWrapper *EMapLocked(uint64_t eMapId) const;
  void DeleteEMapLocked(uint64_t eMapId, QSet<uint64_t> &deleting);
  CDeviceAgent *EventActionOwnerLocked(uint64_t serverId, uint64_t deviceId) const;

  // ---- Fields ----
  uint64_t lastLocalId = 0;
  // Shared with the readers of GetManagementServerAgentShared.
  std::shared_ptr<CDeviceAgent> managementAgent;
  IManagementServerAgent *managementInterface = nullptr;  // managementAgent's interface
  IPlaybackController *localPlaybackController = nullptr;
  CLogDataCache logCache;
  QHash<qulonglong, IRecordingServerAgent *> recordingAgents;
  // The recording servers' ids in the order the server lists first named
  // them: the order of every list of recording servers the manager hands
  // out, which the hash's own order (seeded per process) cannot give.
  QList<qulonglong> recordingOrder;
  QHash<qulonglong, IMetadataServerAgent *> metadataServerAgents;
  QHash<AgentKey, CCameraAgent *> cameraAgents;
  QHash<AgentKey, CMetadataAgent *> metadataAgents;
  QHash<AgentKey, CDeviceAgent *> deviceAgents;
  QHash<qulonglong, QList<CDeviceUnitAgent *> > deviceUnits;
  QHash<AgentKey, CDeviceUnitAgent *> unitsByKey;  // the units of deviceUnits by their pair
  std::unordered_map<qulonglong, std::unique_ptr<CDeviceUnitRpcMediatorWrapper> > rpcMediators;
  // Out of the model, waiting for PurgeRemovedAgents; deleted through their
  // own virtual destructors.
  std::vector<std::unique_ptr<CDeviceAgent> > removedAgents;
  // Owns every agent of the maps above but the management agent (which
  // managementAgent owns); the maps only index them.
  LiveAgentSet liveAgents;
  std::vector<std::unique_ptr<CDeviceUnitRpcMediatorWrapper> > removedMediators;
  // The top-level maps of eMapsById, in the order given.
  QList<CEMapWrapper *> eMaps;
  std::unordered_map<qulonglong, std::unique_ptr<CEMapWrapper> > previousEMaps;
  std::unordered_map<qulonglong, std::unique_ptr<CEMapWrapper> > eMapsById;
  std::vector<std::unique_ptr<CPanoramaWrapper> > panoramas;
  std::vector<std::unique_ptr<CPanoramaWrapper> > previousPanoramas;
  QHash<qulonglong, CPanoramaWrapper *> panoramasById;  // the entries of panoramas
  SourceResolver sourceResolver = nullptr;
  void *sourceResolverContext = nullptr;
  FailoverLogCallback failoverLogCallback = nullptr;
  void *failoverLogContext = nullptr;
  std::atomic<uint32_t> generation{kSiteGenerationSecond};
  // The outstanding log requests of both log types, under their own lock.
  LogRequestTracker pendingLogRequests;
  // Per server, its last finished recording-log fetch and whether a caller
  // waited for it (else the log cache's refresh asked): a server reports a
  // fetch finished before it reports it succeeded.
  struct SFinishedLogFetch {
    long long startTime = 0;
    long long endTime = 0;
    bool awaited = false;
  };
  std::mutex finishedLogFetchLock;
  std::map<qulonglong, SFinishedLogFetch> finishedLogFetches;  // under finishedLogFetchLock
  // Guards every container above from recordingAgents to panoramasById, the
  // management agent pointer, the callbacks and lastLocalId.
  mutable std::shared_mutex modelLock;
  // The children a device list names for one unit (kept to spare
  // allocations on every list).
  std::vector<uint64_t> listedChildren;
  // Serialises the operations that change the model, so each runs whole.
  // Recursive: UpdateServerList holds it while it calls RemoveServer.
  std::recursive_mutex updateLock;
  // Under updateLock: the cameras associated with each source device (as
  // the last association list named them, with the pair each was named
  // under) and the agents that hold an alarm, so that an alarm event touches
  // those alone rather than every agent of the site.
  QHash<AgentKey, std::vector<std::pair<AgentKey, CCameraAgent *> > > alarmCameras;
  std::unordered_set<CDeviceAgent *> alarmedAgents;
  // Under updateLock: the management agent's signals reach the manager.
  bool managementAgentConnected = false;
  // Under updateLock: the interfaces each server's address lists were last
  // set from, so that an unchanged list is told without asking the agent
  // for copies of its lists.
  std::unordered_map<uint64_t, std::vector<SInterfaceEntry> > appliedInterfaces;
};
