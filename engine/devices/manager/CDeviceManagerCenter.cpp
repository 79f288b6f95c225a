/*
 * Combines several device managers, one per site, behind the single IDeviceManager interface. A
 * query first takes a list of managers that is held in use, then joins the answers of them all,
 * stops at the first that has one, picks the manager that knows a given server, or asks the main
 * manager only. Changes to the set of sites and to the settings pushed to them run one at a time
 * under configLock, and they call the managers with mapLock released. The lock order is
 * configLock, then useLock, then mapLock. A removal takes the manager out of the map and then
 * waits for the held lists, so its owner may delete it only after the removal has returned.
 * Signals travel the other way, from each manager through RelaySignals to whoever listens to the
 * center.
 */
#include "engine/devices/manager/CDeviceManagerCenter.h"

#include <QHash>

#include "engine/devices/agents/HttpUrl.h"
#include "engine/devices/manager/CDeviceManager.h"

// Starts with no managers and no main one; the initial log settings (both on) come from the field
// initialisers in the header.
CDeviceManagerCenter::CDeviceManagerCenter() = default;

// Takes no lock and waits for nobody, so no other thread may still be calling the center or
// holding a list from it: such a list keeps a lock on useLock, which dies here. The signal relays
// go with the QObject base.
CDeviceManagerCenter::~CDeviceManagerCenter() = default;

// Gives the managers in key order together with a shared hold on useLock. The hold moves into the
// result and lasts as long as the result does, while mapLock is released on return, so callers can
// spend a long time in the managers without blocking the map.
CDeviceManagerCenter::ManagersInUse CDeviceManagerCenter::Managers() const {
  // In use before the map is read: a removal either ends before the list is
  // taken (and the manager is not in it) or waits until the list goes.
  std::shared_lock<std::shared_mutex> use(useLock);
  // Guards only the copying of the pointers. A removal takes mapLock for its erase, so the copy
  // sees the map either before or after it, never halfway.
  std::lock_guard<std::mutex> guard(mapLock);
  return ManagersInUse(std::move(use), ManagersLocked());
}

// The caller must hold mapLock. The result carries no hold on useLock, so a caller needs something
// else to keep the managers from going: Managers() adds the shared lock, and the setters rely on
// configLock.
CDeviceManagerCenter::ManagerList CDeviceManagerCenter::ManagersLocked() const {
  // Iterating a QMap yields its values in ascending key order, which is what makes "first manager"
  // mean the same in each look-up.
  return ManagerList(managers.cbegin(), managers.cend());
}

CDeviceManagerCenter::ManagersInUse CDeviceManagerCenter::MainManager() const {
  std::shared_lock<std::shared_mutex> use(useLock);
  std::lock_guard<std::mutex> guard(mapLock);
  // The list has one entry or none, so First() gives the main manager or null and callers need a
  // single null test.
  return ManagersInUse(std::move(use), mainManager ? ManagerList{mainManager} : ManagerList());
}

// Taking the lock is the whole work: it is granted only once no shared holder is left, and is
// dropped at once. Call it after the manager has left the map, so that later lists cannot contain
// it, and without mapLock, since a reader holding useLock may be waiting for mapLock. A thread
// that still holds a list must not start a removal, which would wait for itself, nor wait for
// configLock, which the removal keeps during the wait.
void CDeviceManagerCenter::WaitForManagersInUse() { std::unique_lock<std::shared_mutex> drained(useLock); }

// A site knows a server if the id belongs to its management server or to one of its recording or
// metadata servers. The manager must not be null and must be held in use by the caller.
bool CDeviceManagerCenter::Knows(CDeviceManager *manager, qulonglong serverId) {
  return manager->FindManagementServerAgentById(serverId) || manager->FindRecordingServerAgentById(serverId) ||
         manager->FindMetadataServerAgentById(serverId);
}

// If several sites know the id, the first in list order wins, so the choice is stable as long as
// the set of sites is. Null means that no site knows it.
CDeviceManager *CDeviceManagerCenter::OwnerOf(const ManagerList &managers, qulonglong serverId) {
  for (CDeviceManager *manager : managers)
    if (Knows(manager, serverId)) return manager;
  return nullptr;
}

// Say manager A knows server 1, B knows server 2 and nobody knows 9. The sources (1,10), (2,20),
// (1,11), (9,5) then give A with (1,10), (1,11) and B with (2,20); (9,5) is left out. Groups stand
// in the order in which their owner first appears, and a manager without a source gets no group,
// so it is not called at all.
std::vector<std::pair<CDeviceManager *, CDeviceManagerCenter::SourceList> > CDeviceManagerCenter::GroupByOwner(
    const ManagerList &managers, const SourceList &sources) {
  std::vector<std::pair<CDeviceManager *, SourceList> > groups;
  QHash<qulonglong, CDeviceManager *> owners;  // each server looked up once
  for (const QPair<qulonglong, qulonglong> &source : sources) {
    auto known = owners.constFind(source.first);
    // A null owner is stored in the hash as well, so a server no site knows is searched for once,
    // however many of its sources follow.
    CDeviceManager *owner =
        known != owners.constEnd() ? known.value() : *owners.insert(source.first, OwnerOf(managers, source.first));
    if (!owner) continue;
    // Searched by manager, not by server: two servers of one site share a group, and the site gets
    // a single call for both. The scan is linear in the number of sites that have a group so far.
    auto group = groups.begin();
    while (group != groups.end() && group->first != owner) ++group;
    // Growing the vector may move its elements, so the iterator is taken anew from insert.
    if (group == groups.end()) group = groups.insert(groups.end(), std::make_pair(owner, SourceList()));
    group->second.append(source);
  }
  return groups;
}

// The order matters: settings are copied out, given to the manager, and only then is it put into
// the map, so no other thread can reach it through the center before it is set up. configLock is
// held from the duplicate check to the end; without it a setter could run between the copy and the
// insert, and the new site would keep the old value.
void CDeviceManagerCenter::AddDeviceManager(CDeviceManager *manager, const std::string &host, int32_t port) {
  if (!manager) return;
  std::lock_guard<std::mutex> config(configLock);
  const QString key = MakeHttpUrl(QString::fromStdString(host), port);
  bool cacheEnabled, timerActive;
  IPlaybackController *controller;
  {
    std::lock_guard<std::mutex> guard(mapLock);
    // A duplicate key ends the call before the manager has been touched: it gets no settings and
    // no relays.
    if (managers.contains(key)) return;
    cacheEnabled = logCacheEnabled;
    timerActive = logUpdateTimerActive;
    controller = localPlaybackController;
  }
  // Called without mapLock, so that a slow manager does not hold up the threads that only want a
  // list.
  manager->SetLogCacheEnabled(cacheEnabled);
  manager->SetLogUpdateTimerActive(timerActive);
  manager->SetLocalPlaybackController(controller);
  {
    std::lock_guard<std::mutex> guard(mapLock);
    // Must come before the insert, as it tests for an empty map, not for a missing main manager.
    // With A and B added, A is main; once A is removed, a new C finds B in the map and does not
    // become main. After B and C have gone too, the next one added does.
    if (managers.isEmpty()) mainManager = manager;
    managers.insert(key, manager);
  }
  // Still under configLock, so a removal of this manager cannot run before its relays are in
  // place.
  RelaySignals(manager);
}

// Works in steps under configLock: look up the manager and the main one, take the playback
// controller away, decide whether the main site is leaving, erase, and wait for the lists in use.
// An unknown address gives a null manager, and the erase then does nothing. The call blocks for as
// long as any thread holds a list.
void CDeviceManagerCenter::RemoveDeviceManager(const QString &host, int32_t port) {
  std::lock_guard<std::mutex> config(configLock);
  const QString key = MakeHttpUrl(host, port);
  CDeviceManager *manager, *main;
  {
    std::lock_guard<std::mutex> guard(mapLock);
    manager = managers.value(key, nullptr);
    main = mainManager;
  }
  // While configLock is held, SetLocalPlaybackController cannot hand the controller back to a
  // manager that is about to leave. The manager is still in the map here, so other threads may go
  // on using it.
  if (manager) manager->SetLocalPlaybackController(nullptr);
  // The main site is recognised by its management server's address, and
  // also by its key: a site whose management agent has not got (or has
  // lost) its address would otherwise stay main after it left the center.
  const bool mainLeaves = main && (main == manager || main->FindManagementServerAgentByAddress(host, port));
  {
    std::lock_guard<std::mutex> guard(mapLock);
    // Cleared in the same locked block as the erase, so MainManager() cannot return a main manager
    // that Managers() no longer lists.
    if (mainLeaves && mainManager == main) mainManager = nullptr;
    managers.remove(key);
  }
  // Its owner deletes the manager once this returns.
  WaitForManagersInUse();
}

// Finds the key by comparing pointers, for a caller that has the manager but not its address. A
// null pointer matches no entry, since AddDeviceManager refuses null, and the call then ends
// without effect.
void CDeviceManagerCenter::RemoveDeviceManagerObject(CDeviceManager *manager) {
  QString key;
  // Kept apart from the key, so that a match counts whatever the key's text is.
  bool found = false;
  {
    std::lock_guard<std::mutex> guard(mapLock);
    for (auto it = managers.cbegin(); it != managers.cend(); ++it) {
      if (it.value() == manager) {
        key = it.key();
        found = true;
        break;
      }
    }
  }
  if (!found) return;
  QString host;
  quint32 port = 0;
  if (SplitHttpUrl(key, host, port)) {
    // Both mapLock and configLock must be free at this point: RemoveDeviceManager locks them
    // itself, and a std::mutex cannot be locked twice by one thread.
    RemoveDeviceManager(host, static_cast<int32_t>(port));
    return;
  }
  // Reached when the key does not split into a host and a port. The same steps are then done with
  // the key itself, and the main manager is recognised by pointer alone, as there is no address to
  // compare.
  std::lock_guard<std::mutex> config(configLock);
  manager->SetLocalPlaybackController(nullptr);
  {
    std::lock_guard<std::mutex> guard(mapLock);
    if (mainManager == manager) mainManager = nullptr;
    managers.remove(key);
  }
  WaitForManagersInUse();
}

// Stores the controller for sites added later and passes it on to those present. Null is stored
// and passed on like any other value.
void CDeviceManagerCenter::SetLocalPlaybackController(IPlaybackController *controller) {
  std::lock_guard<std::mutex> config(configLock);
  ManagerList current;
  {
    std::lock_guard<std::mutex> guard(mapLock);
    localPlaybackController = controller;
    // Taken in the same locked block as the store, and under configLock: each site is either in
    // this list or is added later and reads the new value.
    current = ManagersLocked();
  }
  // This list has no hold on useLock; configLock protects it instead. A removal needs configLock
  // to begin, so none of these managers can leave the center before the loop ends. For the same
  // reason a manager must not call back into an operation that takes configLock.
  for (CDeviceManager *manager : current) manager->SetLocalPlaybackController(controller);
}

// Follows the same pattern as SetLocalPlaybackController: store for later sites, copy the list,
// then call the managers outside mapLock.
void CDeviceManagerCenter::SetLogCacheEnabled(bool enabled) {
  std::lock_guard<std::mutex> config(configLock);
  ManagerList current;
  {
    std::lock_guard<std::mutex> guard(mapLock);
    logCacheEnabled = enabled;
    current = ManagersLocked();
  }
  for (CDeviceManager *manager : current) manager->SetLogCacheEnabled(enabled);
}

// Same pattern again; the stored value is what AddDeviceManager gives to a new site.
void CDeviceManagerCenter::SetLogUpdateTimerActive(bool active) {
  std::lock_guard<std::mutex> config(configLock);
  ManagerList current;
  {
    std::lock_guard<std::mutex> guard(mapLock);
    logUpdateTimerActive = active;
    current = ManagersLocked();
  }
  for (CDeviceManager *manager : current) manager->SetLogUpdateTimerActive(active);
}

// Each signal needs its own line: one added to IDeviceManager stays unheard by the center's
// listeners until it is connected here. Keep to member function pointers, because Qt cannot
// recognise a repeated lambda connection as a duplicate. For a slot connected to the center,
// sender() is the center, not the site's manager.
void CDeviceManagerCenter::RelaySignals(CDeviceManager *manager) {
  // Signal to signal, on the emitting thread. Unique, so a manager added
  // again after its removal (its relays outlive the removal) is not relayed
  // twice.
  const auto type = static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection);
  // LogArrival has three overloads, so its address is ambiguous until it is cast to one exact
  // signature. The list parameters are non-const references; the direct connection passes on the
  // emitter's own list, not a copy.
  typedef void (IDeviceManager::*RecordingLogSignal)(qulonglong, qulonglong, QDate, QList<RecordingLogItem> &);
  typedef void (IDeviceManager::*EventLogSignal)(qulonglong, qulonglong, QDate, QList<EventLogItem> &);
  IDeviceManager *source = manager;
  connect(source, static_cast<RecordingLogSignal>(&IDeviceManager::LogArrival), this,
          static_cast<RecordingLogSignal>(&IDeviceManager::LogArrival), type);
  connect(source, static_cast<EventLogSignal>(&IDeviceManager::LogArrival), this,
          static_cast<EventLogSignal>(&IDeviceManager::LogArrival), type);
  // The third overload delivers both kinds of log in one emission, so it needs a relay besides the
  // two above.
  typedef void (IDeviceManager::*BothLogsSignal)(qulonglong, qulonglong, QDate, QList<RecordingLogItem> &,
                                                 QList<EventLogItem> &);
  connect(source, static_cast<BothLogsSignal>(&IDeviceManager::LogArrival), this,
          static_cast<BothLogsSignal>(&IDeviceManager::LogArrival), type);
  connect(source, &IDeviceManager::LogUpdate, this, &IDeviceManager::LogUpdate, type);
  connect(source, &IDeviceManager::GetLogSucceeded, this, &IDeviceManager::GetLogSucceeded, type);
  connect(source, &IDeviceManager::UpdateLogSucceeded, this, &IDeviceManager::UpdateLogSucceeded, type);
  connect(source, &IDeviceManager::UpdateLogFailed, this, &IDeviceManager::UpdateLogFailed, type);
  connect(source, &IDeviceManager::GetLogFinished, this, &IDeviceManager::GetLogFinished, type);
  connect(source, &IDeviceManager::LocalLogArrival, this, &IDeviceManager::LocalLogArrival, type);
  connect(source, &IDeviceManager::RecordingDatesArrival, this, &IDeviceManager::RecordingDatesArrival, type);
  connect(source, &IDeviceManager::RecordingDatesFailed, this, &IDeviceManager::RecordingDatesFailed, type);
  connect(source, &IDeviceManager::GetLogFailed, this, &IDeviceManager::GetLogFailed, type);
  connect(source, &IDeviceManager::DeviceUpdated, this, &IDeviceManager::DeviceUpdated, type);
  connect(source, &IDeviceManager::StartRecording, this, &IDeviceManager::StartRecording, type);
  connect(source, &IDeviceManager::StartManualRecording, this, &IDeviceManager::StartManualRecording, type);
  connect(source, &IDeviceManager::GetPresetsFinished, this, &IDeviceManager::GetPresetsFinished, type);
  connect(source, &IDeviceManager::SetPresetsFinished, this, &IDeviceManager::SetPresetsFinished, type);
  connect(source, &IDeviceManager::RemovePresetsFinished, this, &IDeviceManager::RemovePresetsFinished, type);
  connect(source, &IDeviceManager::GetPatrolConstraintsFinished, this, &IDeviceManager::GetPatrolConstraintsFinished,
          type);
  connect(source, &IDeviceManager::GetPatrolStatusFinished, this, &IDeviceManager::GetPatrolStatusFinished, type);
  connect(source, &IDeviceManager::GetPatrolSettingsFinished, this, &IDeviceManager::GetPatrolSettingsFinished, type);
  connect(source, &IDeviceManager::SetPatrolSettingsFinished, this, &IDeviceManager::SetPatrolSettingsFinished, type);
  connect(source, &IDeviceManager::StartPatrolFinished, this, &IDeviceManager::StartPatrolFinished, type);
  connect(source, &IDeviceManager::StopPatrolFinished, this, &IDeviceManager::StopPatrolFinished, type);
  connect(source, &IDeviceManager::StartAutoPanFinished, this, &IDeviceManager::StartAutoPanFinished, type);
  connect(source, &IDeviceManager::StopAutoPanFinished, this, &IDeviceManager::StopAutoPanFinished, type);
  connect(source, &IDeviceManager::GetPTZSpeedParameterFinished, this, &IDeviceManager::GetPTZSpeedParameterFinished,
          type);
  connect(source, &IDeviceManager::SetPTZSpeedParameterFinished, this, &IDeviceManager::SetPTZSpeedParameterFinished,
          type);
  connect(source, &IDeviceManager::UpdatePTZControlLock, this, &IDeviceManager::UpdatePTZControlLock, type);
  connect(source, &IDeviceManager::SetPTZControlLockFinished, this, &IDeviceManager::SetPTZControlLockFinished, type);
  connect(source, &IDeviceManager::EMapImageHasDownloaded, this, &IDeviceManager::EMapImageHasDownloaded, type);
  connect(source, &IDeviceManager::ControlDigitalOutputFinished, this, &IDeviceManager::ControlDigitalOutputFinished,
          type);
  connect(source, &IDeviceManager::HandleServerStorageStatus, this, &IDeviceManager::HandleServerStorageStatus, type);
  connect(source, &IDeviceManager::ServerConnectionChanged, this, &IDeviceManager::ServerConnectionChanged, type);
  connect(source, &IDeviceManager::failoverOperationFinished, this, &IDeviceManager::failoverOperationFinished, type);
  connect(source, &IDeviceManager::ServerFailoverStatusChanged, this, &IDeviceManager::ServerFailoverStatusChanged,
          type);
  connect(source, &IDeviceManager::AlarmChanged, this, &IDeviceManager::AlarmChanged, type);
  connect(source, &IDeviceManager::IOStateUpdated, this, &IDeviceManager::IOStateUpdated, type);
  connect(source, &IDeviceManager::RoFisheyeCalibrationUpdated, this, &IDeviceManager::RoFisheyeCalibrationUpdated,
          type);
  connect(source, &IDeviceManager::SavePrivateViewsFinished, this, &IDeviceManager::SavePrivateViewsFinished, type);
  connect(source, &IDeviceManager::SaveSharedViewsFinished, this, &IDeviceManager::SaveSharedViewsFinished, type);
  connect(source, &IDeviceManager::SavePrivateProfilesFinished, this, &IDeviceManager::SavePrivateProfilesFinished,
          type);
  connect(source, &IDeviceManager::SaveSharedProfilesFinished, this, &IDeviceManager::SaveSharedProfilesFinished, type);
  connect(source, &IDeviceManager::LocallyGotData, this, &IDeviceManager::LocallyGotData, type);
}

// ---- Server agents ----

QList<IServerAgent *> CDeviceManagerCenter::GetServerAgents() {
  QList<IServerAgent *> all;
  // The temporary from Managers() lives until the loop ends, so the whole set stays in use during
  // the calls. The loops below of this form rely on the same rule. The answers are joined in key
  // order.
  for (CDeviceManager *manager : Managers()) all += manager->GetServerAgents();
  return all;
}

QList<IServerAgent *> CDeviceManagerCenter::GetServerAgentsOfManagementServer(qulonglong managementServerId) {
  // The id selects the site, and the first site that has this management server answers with its
  // whole list; nothing is merged from other sites. An unknown id gives an empty list.
  for (CDeviceManager *manager : Managers())
    if (manager->FindManagementServerAgentById(managementServerId)) return manager->GetServerAgents();
  return QList<IServerAgent *>();
}

QList<IRecordingServerAgent *> CDeviceManagerCenter::GetRecordingServerAgents() {
  QList<IRecordingServerAgent *> all;
  for (CDeviceManager *manager : Managers()) all += manager->GetRecordingServerAgents();
  return all;
}

QList<IRecordingServerAgent *> CDeviceManagerCenter::GetRecordingServerAgentsOfManagementServer(
    qulonglong managementServerId) {
  for (CDeviceManager *manager : Managers())
    if (manager->FindManagementServerAgentById(managementServerId)) return manager->GetRecordingServerAgents();
  return QList<IRecordingServerAgent *>();
}

QList<IMetadataServerAgent *> CDeviceManagerCenter::GetMetadataServerAgents() {
  QList<IMetadataServerAgent *> all;
  for (CDeviceManager *manager : Managers()) all += manager->GetMetadataServerAgents();
  return all;
}

QList<IMetadataServerAgent *> CDeviceManagerCenter::GetMetadataServerAgentsOfManagementServer(
    qulonglong managementServerId) {
  for (CDeviceManager *manager : Managers())
    if (manager->FindManagementServerAgentById(managementServerId)) return manager->GetMetadataServerAgents();
  return QList<IMetadataServerAgent *>();
}

QList<IManagementServerAgent *> CDeviceManagerCenter::GetManagementServerAgents() {
  QList<IManagementServerAgent *> all;
  for (CDeviceManager *manager : Managers()) all += manager->GetManagementServerAgents();
  return all;
}

// The kind of server outranks the order of sites: a recording server on the last site is found
// before a metadata server with the same address on the first. Management servers come last.
IServerAgent *CDeviceManagerCenter::FindServerAgentByAddress(const QString &host, int port) {
  if (IRecordingServerAgent *agent = FindRecordingServerAgentByAddress(host, port)) return agent;
  if (IMetadataServerAgent *agent = FindMetadataServerAgentByAddress(host, port)) return agent;
  if (IManagementServerAgent *agent = FindManagementServerAgentByAddress(host, port)) return agent;
  return nullptr;
}

// Uses the same precedence as the search by address: recording, then metadata, then management
// server.
IServerAgent *CDeviceManagerCenter::FindServerAgentById(qulonglong serverId) {
  if (IRecordingServerAgent *agent = FindRecordingServerAgentById(serverId)) return agent;
  if (IMetadataServerAgent *agent = FindMetadataServerAgentById(serverId)) return agent;
  if (IManagementServerAgent *agent = FindManagementServerAgentById(serverId)) return agent;
  return nullptr;
}

IRecordingServerAgent *CDeviceManagerCenter::FindRecordingServerAgentByAddress(const QString &host, int port) {
  for (CDeviceManager *manager : Managers())
    if (IRecordingServerAgent *agent = manager->FindRecordingServerAgentByAddress(host, port)) return agent;
  return nullptr;
}

IRecordingServerAgent *CDeviceManagerCenter::FindRecordingServerAgentById(qulonglong serverId) {
  for (CDeviceManager *manager : Managers())
    if (IRecordingServerAgent *agent = manager->FindRecordingServerAgentById(serverId)) return agent;
  return nullptr;
}

IMetadataServerAgent *CDeviceManagerCenter::FindMetadataServerAgentByAddress(const QString &host, int port) {
  for (CDeviceManager *manager : Managers())
    if (IMetadataServerAgent *agent = manager->FindMetadataServerAgentByAddress(host, port)) return agent;
  return nullptr;
}

IMetadataServerAgent *CDeviceManagerCenter::FindMetadataServerAgentById(qulonglong serverId) {
  for (CDeviceManager *manager : Managers())
    if (IMetadataServerAgent *agent = manager->FindMetadataServerAgentById(serverId)) return agent;
  return nullptr;
}

IManagementServerAgent *CDeviceManagerCenter::FindManagementServerAgentByAddress(const QString &host, int port) {
  // Compares the agents here instead of asking each manager, because the match must ignore letter
  // case: "SRV1" finds "srv1". The port must match too.
  for (IManagementServerAgent *agent : GetManagementServerAgents())
    if (dynamic_cast<CDeviceAgent *>(agent)->HasHostAndPort(host, port, Qt::CaseInsensitive)) return agent;
  return nullptr;
}

IManagementServerAgent *CDeviceManagerCenter::FindManagementServerAgentById(qulonglong serverId) {
  for (CDeviceManager *manager : Managers())
    if (IManagementServerAgent *agent = manager->FindManagementServerAgentById(serverId)) return agent;
  return nullptr;
}

// When it returns false, neither output has been written, so the result must be tested before they
// are read.
bool CDeviceManagerCenter::FindManagementServerAddressById(qulonglong serverId, QString *host, int *port) {
  for (CDeviceManager *manager : Managers()) {
    if (IManagementServerAgent *agent = manager->FindManagementServerAgentById(serverId)) {
      dynamic_cast<CDeviceAgent *>(agent)->GetHostAndPort(host, port);
      return true;
    }
  }
  return false;
}

IManagementServerAgent *CDeviceManagerCenter::GetManagementServerAgentOfServer(qulonglong serverId) {
  for (CDeviceManager *manager : Managers())
    if (IManagementServerAgent *agent = manager->GetManagementServerAgentOfServer(serverId)) return agent;
  return nullptr;
}

// ---- Devices ----

QList<IDeviceUnitAgent *> CDeviceManagerCenter::GetDeviceUnitAgents(qulonglong serverId) {
  QList<IDeviceUnitAgent *> all;
  // The id is not matched to an owner first: each manager is asked, and what they return is
  // joined.
  for (CDeviceManager *manager : Managers()) all += manager->GetDeviceUnitAgents(serverId);
  return all;
}

IDeviceUnitAgent *CDeviceManagerCenter::FindDeviceUnitAgent(qulonglong serverId, qulonglong deviceId) {
  for (CDeviceManager *manager : Managers())
    if (IDeviceUnitAgent *agent = manager->FindDeviceUnitAgent(serverId, deviceId)) return agent;
  return nullptr;
}

IDeviceUnitAgent *CDeviceManagerCenter::GetDeviceUnitAgent(qulonglong serverId, qulonglong deviceId) {
  // Stops at the first manager that returns an agent; the sites after it are not asked.
  for (CDeviceManager *manager : Managers())
    if (IDeviceUnitAgent *agent = manager->GetDeviceUnitAgent(serverId, deviceId)) return agent;
  return nullptr;
}

QList<QPair<qulonglong, qulonglong> > CDeviceManagerCenter::GetAssociatedCameras(qulonglong serverId,
                                                                                 qulonglong deviceId) {
  QList<QPair<qulonglong, qulonglong> > all;
  for (CDeviceManager *manager : Managers()) all += manager->GetAssociatedCameras(serverId, deviceId);
  return all;
}

QList<IDeviceAgent *> CDeviceManagerCenter::GetDeviceAgents(qulonglong serverId) {
  QList<IDeviceAgent *> all;
  for (CDeviceManager *manager : Managers()) all += manager->GetDeviceAgents(serverId);
  return all;
}

IDeviceAgent *CDeviceManagerCenter::FindDeviceAgent(qulonglong serverId, qulonglong deviceId) {
  for (CDeviceManager *manager : Managers())
    if (IDeviceAgent *agent = manager->FindDeviceAgent(serverId, deviceId)) return agent;
  return nullptr;
}

ICameraAgent *CDeviceManagerCenter::FindAssociatedCameraAgent(qulonglong serverId, qulonglong deviceId) {
  for (CDeviceManager *manager : Managers())
    if (ICameraAgent *agent = manager->FindAssociatedCameraAgent(serverId, deviceId)) return agent;
  return nullptr;
}

// ---- E-maps and panoramas: the main site's ----

QList<IEMapDataWrapper *> CDeviceManagerCenter::GetEMapList() {
  // The held list needs a name of its own: First() returns a bare pointer, and
  // MainManager().First() would drop the hold at the end of the statement, before the manager is
  // called. This applies to each method below that uses mainInUse.
  const ManagersInUse mainInUse = MainManager();
  CDeviceManager *main = mainInUse.First();
  return main ? main->GetEMapList() : QList<IEMapDataWrapper *>();
}

QList<IPanoramaWrapper *> CDeviceManagerCenter::GetPanoramaList() {
  const ManagersInUse mainInUse = MainManager();
  CDeviceManager *main = mainInUse.First();
  return main ? main->GetPanoramaList() : QList<IPanoramaWrapper *>();
}

IEMapDataWrapper *CDeviceManagerCenter::FindEMap(qulonglong eMapId) {
  const ManagersInUse mainInUse = MainManager();
  CDeviceManager *main = mainInUse.First();
  return main ? main->FindEMap(eMapId) : nullptr;
}

IEMapDataWrapper *CDeviceManagerCenter::FindParentEMap(qulonglong eMapId) {
  const ManagersInUse mainInUse = MainManager();
  CDeviceManager *main = mainInUse.First();
  return main ? main->FindParentEMap(eMapId) : nullptr;
}

IPanoramaWrapper *CDeviceManagerCenter::FindPanorama(qulonglong panoramaId) {
  const ManagersInUse mainInUse = MainManager();
  CDeviceManager *main = mainInUse.First();
  return main ? main->FindPanorama(panoramaId) : nullptr;
}

IEMapDataWrapper *CDeviceManagerCenter::CreateEMap(qulonglong parentId) {
  const ManagersInUse mainInUse = MainManager();
  CDeviceManager *main = mainInUse.First();
  // Null can therefore also mean that there is no main site, not just that the main manager
  // returned nothing.
  return main ? main->CreateEMap(parentId) : nullptr;
}

IPanoramaWrapper *CDeviceManagerCenter::CreatePanorama() {
  const ManagersInUse mainInUse = MainManager();
  CDeviceManager *main = mainInUse.First();
  return main ? main->CreatePanorama() : nullptr;
}

void CDeviceManagerCenter::DeleteEMap(qulonglong eMapId) {
  const ManagersInUse mainInUse = MainManager();
  // Without a main manager the request is dropped silently.
  if (CDeviceManager *main = mainInUse.First()) main->DeleteEMap(eMapId);
}

void CDeviceManagerCenter::DeletePanorama(qulonglong panoramaId) {
  const ManagersInUse mainInUse = MainManager();
  if (CDeviceManager *main = mainInUse.First()) main->DeletePanorama(panoramaId);
}

int CDeviceManagerCenter::CountPanoramasNamed(const QString &name) {
  const ManagersInUse mainInUse = MainManager();
  CDeviceManager *main = mainInUse.First();
  // Zero stands both for "no panorama has this name" and for "no main site", so it does not prove
  // that a panorama can be created.
  return main ? main->CountPanoramasNamed(name) : 0;
}

// ---- The rest ----

void CDeviceManagerCenter::PurgeRemovedAgents() {
  for (CDeviceManager *manager : Managers()) manager->PurgeRemovedAgents();
}

QList<SDefaultEntry> CDeviceManagerCenter::GetDefaultEntryList() {
  // Uses the first manager in key order, which need not be the main one. If the site with the
  // later key was added first, it is main, yet the entries come from the other site.
  const ManagersInUse current = Managers();
  return current.First() ? current.First()->GetDefaultEntryList() : QList<SDefaultEntry>();
}

IManagementServerAgent *CDeviceManagerCenter::GetManagementServerInterface() {
  const ManagersInUse mainInUse = MainManager();
  CDeviceManager *main = mainInUse.First();
  return main ? main->GetManagementServerInterface() : nullptr;
}

IRemoteInfoGetter *CDeviceManagerCenter::GetRemoteInfoGetter() {
  const ManagersInUse mainInUse = MainManager();
  CDeviceManager *main = mainInUse.First();
  return main ? main->GetRemoteInfoGetter() : nullptr;
}

void CDeviceManagerCenter::GetLogs(const SourceList &sources, const QDateTime &start, const QDateTime &end) {
  // Must be a named variable: List() returns a reference into it, and the hold has to last through
  // the loop. A temporary inside the GroupByOwner call would be gone before the first manager is
  // called.
  const ManagersInUse current = Managers();
  for (const auto &group : GroupByOwner(current.List(), sources)) group.first->GetLogs(group.second, start, end);
}

void CDeviceManagerCenter::GetEventLogs(const SourceList &sources, const QDateTime &start, const QDateTime &end) {
  const ManagersInUse current = Managers();
  for (const auto &group : GroupByOwner(current.List(), sources)) group.first->GetEventLogs(group.second, start, end);
}

void CDeviceManagerCenter::SetLogCacheSources(const SourceList &sources) {
  const ManagersInUse current = Managers();
  // An empty source list makes no groups, so it reaches no manager and clears nothing.
  for (const auto &group : GroupByOwner(current.List(), sources)) group.first->SetLogCacheSources(group.second);
}

void CDeviceManagerCenter::GetRecordingDates(const SourceList &sources, const QDate &month, int flag) {
  const ManagersInUse current = Managers();
  for (const auto &group : GroupByOwner(current.List(), sources))
    group.first->GetRecordingDates(group.second, month, flag);
}

void CDeviceManagerCenter::ClearRecordingDatesCache() {
  for (CDeviceManager *manager : Managers()) manager->ClearRecordingDatesCache();
}

// Goes to each site that knows the server, not only to the first, and hands them all the same map,
// so their entries gather in it. Server id 0 has no special meaning here, unlike in
// StopEventQuery.
void CDeviceManagerCenter::StartEventQuery(const SQueryEventParam &query, QMap<IServerAgent *, int> &queried) {
  for (CDeviceManager *manager : Managers())
    if (Knows(manager, query.serverId)) manager->StartEventQuery(query, queried);
}

// The test for 0 comes first, so no look-up is made for it, and the 0 is passed on unchanged for
// each manager to interpret.
void CDeviceManagerCenter::StopEventQuery(qulonglong serverId, qulonglong startTime, qulonglong endTime) {
  for (CDeviceManager *manager : Managers())
    if (serverId == 0 || Knows(manager, serverId)) manager->StopEventQuery(serverId, startTime, endTime);
}

void CDeviceManagerCenter::ConnectQueryEventSignals(qulonglong serverId, qulonglong startTime, qulonglong endTime,
                                                    QObject *receiver, const QMap<QString, const char *> &slotNames) {
  // Only the first site that knows the server is connected. If none does, nothing is connected and
  // the caller is not told.
  const ManagersInUse current = Managers();
  if (CDeviceManager *owner = OwnerOf(current.List(), serverId))
    owner->ConnectQueryEventSignals(serverId, startTime, endTime, receiver, slotNames);
}

void CDeviceManagerCenter::DisconnectQueryEventSignals(QObject *receiver) {
  // A receiver is not tied to a server id here, so each manager is asked to let go of it.
  for (CDeviceManager *manager : Managers()) manager->DisconnectQueryEventSignals(receiver);
}

// Looks for the management server that decides: first the one whose own id is serverId, then the
// one in charge of that server. If either is found, its answer is final, and a refusal is not put
// to the main site again.
bool CDeviceManagerCenter::CheckAccessRight(int itemType, int rightKey, qulonglong serverId, qulonglong deviceId) {
  IManagementServerAgent *agent = FindManagementServerAgentById(serverId);
  if (!agent) agent = GetManagementServerAgentOfServer(serverId);
  if (agent) return agent->CheckAccessRight(itemType, rightKey, serverId, deviceId);
  const ManagersInUse mainInUse = MainManager();
  CDeviceManager *main = mainInUse.First();
  // Reached only for a server that no site could place. The main manager then decides, and without
  // one the right is denied.
  return main && main->CheckAccessRight(itemType, rightKey, serverId, deviceId);
}

// One site granting the right is enough, and the search stops there. With no sites the answer is
// false.
bool CDeviceManagerCenter::CheckAnyAccessRight(int itemType, int rightKey) {
  for (IManagementServerAgent *agent : GetManagementServerAgents())
    if (agent->CheckAnyAccessRight(itemType, rightKey)) return true;
  return false;
}

void CDeviceManagerCenter::LogLiveViewStatus() {
  for (CDeviceManager *manager : Managers()) manager->LogLiveViewStatus();
}
