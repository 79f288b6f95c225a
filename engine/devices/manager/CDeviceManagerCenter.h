// Every site the engine is logged in to, seen as one device manager. Each
// operation goes to the sites' managers and their answers are combined; each
// signal of each manager is emitted again by the center, on the thread that
// emitted it. The center owns no manager and no agent.
//
// Sites are keyed by MakeHttpUrl of their host and port and asked in key
// order, so "the first manager" below is the first in that order. The first
// manager added to an empty center is the main one: it alone answers for the
// e-maps, panoramas and the management interface. Removing it leaves the
// center without a main manager until it is empty again.
#pragma once

#include <QMap>
#include <QString>

#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/devices/manager/IDeviceManager.h"

class CDeviceManager;
class IPlaybackController;

class CDeviceManagerCenter : public IDeviceManager {
  Q_OBJECT

 public:
  CDeviceManagerCenter();
  // Forgets the managers; deletes none.
  ~CDeviceManagerCenter() override;

  // A manager under a key already held is ignored (the first one stays). A
  // new manager first receives the center's log-cache settings and local
  // playback controller, whenever they were set.
  void AddDeviceManager(CDeviceManager *manager, const std::string &host, int32_t port);
  void RemoveDeviceManager(const QString &host, int32_t port);
  void RemoveDeviceManagerObject(CDeviceManager *manager);
  void SetLocalPlaybackController(IPlaybackController *controller);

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
  // The host is compared ignoring letter case (unlike the other look-ups).
  IManagementServerAgent *FindManagementServerAgentByAddress(const QString &host, int port) override;
  IManagementServerAgent *FindManagementServerAgentById(qulonglong serverId) override;
  IManagementServerAgent *GetManagementServerAgentOfServer(qulonglong serverId) override;
  // The address of the management server `serverId`, read while its site
  // cannot go; false when no site has it.
  bool FindManagementServerAddressById(qulonglong serverId, QString *host, int *port);
  QList<IDeviceUnitAgent *> GetDeviceUnitAgents(qulonglong serverId) override;
  IDeviceUnitAgent *FindDeviceUnitAgent(qulonglong serverId, qulonglong deviceId) override;
  IDeviceUnitAgent *GetDeviceUnitAgent(qulonglong serverId, qulonglong deviceId) override;
  QList<QPair<qulonglong, qulonglong> > GetAssociatedCameras(qulonglong serverId, qulonglong deviceId) override;
  QList<IDeviceAgent *> GetDeviceAgents(qulonglong serverId) override;
  IDeviceAgent *FindDeviceAgent(qulonglong serverId, qulonglong deviceId) override;
  ICameraAgent *FindAssociatedCameraAgent(qulonglong serverId, qulonglong deviceId) override;
  QList<IEMapDataWrapper *> GetEMapList() override;
  QList<IPanoramaWrapper *> GetPanoramaList() override;
  IEMapDataWrapper *FindEMap(qulonglong eMapId) override;
  IEMapDataWrapper *FindParentEMap(qulonglong eMapId) override;
  IPanoramaWrapper *FindPanorama(qulonglong panoramaId) override;
  void PurgeRemovedAgents() override;
  QList<SDefaultEntry> GetDefaultEntryList() override;
  IManagementServerAgent *GetManagementServerInterface() override;
  // The sources are handed to the manager that knows each source's server;
  // sources of a server that no site knows are dropped.
  void GetLogs(const QList<QPair<qulonglong, qulonglong> > &sources, const QDateTime &start,
               const QDateTime &end) override;
  void GetEventLogs(const QList<QPair<qulonglong, qulonglong> > &sources, const QDateTime &start,
                    const QDateTime &end) override;
  void SetLogCacheEnabled(bool enabled) override;
  void SetLogUpdateTimerActive(bool active) override;
  // A manager none of whose servers is in the list keeps its sources.
  void SetLogCacheSources(const QList<QPair<qulonglong, qulonglong> > &sources) override;
  void GetRecordingDates(const QList<QPair<qulonglong, qulonglong> > &sources, const QDate &month, int flag) override;
  void ClearRecordingDatesCache() override;
  void StartEventQuery(const SQueryEventParam &query, QMap<IServerAgent *, int> &queried) override;
  // Server id 0 (stop the query on every server) reaches every manager.
  void StopEventQuery(qulonglong serverId, qulonglong startTime, qulonglong endTime) override;
  void ConnectQueryEventSignals(qulonglong serverId, qulonglong startTime, qulonglong endTime, QObject *receiver,
                                const QMap<QString, const char *> &slots) override;
  void DisconnectQueryEventSignals(QObject *receiver) override;
  IEMapDataWrapper *CreateEMap(qulonglong parentId) override;
  IPanoramaWrapper *CreatePanorama() override;
  void DeleteEMap(qulonglong eMapId) override;
  void DeletePanorama(qulonglong panoramaId) override;
  int CountPanoramasNamed(const QString &name) override;
  bool CheckAccessRight(int itemType, int rightKey, qulonglong serverId, qulonglong deviceId) override;
  bool CheckAnyAccessRight(int itemType, int rightKey) override;
  void LogLiveViewStatus() override;
  IRemoteInfoGetter *GetRemoteInfoGetter() override;

 private:
  typedef QMap<QString, CDeviceManager *> ManagerMap;
  typedef std::vector<CDeviceManager *> ManagerList;
  typedef QList<QPair<qulonglong, qulonglong> > SourceList;

  // A list of managers held in use: a manager removed from the center
  // meanwhile is not deleted before the list goes, as removal waits for
  // every list in use (its owner deletes it only after the removal).
  class ManagersInUse {
   public:
    ManagersInUse(std::shared_lock<std::shared_mutex> use, ManagerList list)
        : use(std::move(use)), list(std::move(list)) {}
    ManagerList::const_iterator begin() const { return list.begin(); }
    ManagerList::const_iterator end() const { return list.end(); }
    const ManagerList &List() const { return list; }
    CDeviceManager *First() const { return list.empty() ? nullptr : list.front(); }

   private:
    std::shared_lock<std::shared_mutex> use;
    ManagerList list;
  };

  // The managers in key order as they stand now. Sites come and go on the
  // dispatcher center's thread while other threads use the center, so the
  // map is only read under the lock; the managers are called outside it,
  // while the list is held. A list of its own, not a shared copy of the
  // map: a shared copy's nodes would be freed by a removal on another thread
  // without an order to it.
  ManagersInUse Managers() const;
  ManagerList ManagersLocked() const;
  // The main manager alone (or none), held in use the same way.
  ManagersInUse MainManager() const;
  // Returns once no list taken before the call is held any more.
  void WaitForManagersInUse();
  static bool Knows(CDeviceManager *manager, qulonglong serverId);
  static CDeviceManager *OwnerOf(const ManagerList &managers, qulonglong serverId);
  // The sources split by the manager that owns their server, each group in
  // the sources' order.
  static std::vector<std::pair<CDeviceManager *, SourceList> > GroupByOwner(const ManagerList &managers,
                                                                            const SourceList &sources);
  void RelaySignals(CDeviceManager *manager);

  // Serialises the operations that change the set of sites or what every
  // site receives, so a site added meanwhile cannot miss a setting.
  std::mutex configLock;
  // Held shared by every list in use, taken alone by a removal to wait for
  // them. Taken before mapLock, never while holding it.
  mutable std::shared_mutex useLock;
  mutable std::mutex mapLock;  // guards the fields below
  bool logCacheEnabled = true;
  bool logUpdateTimerActive = true;
  ManagerMap managers;
  CDeviceManager *mainManager = nullptr;
  IPlaybackController *localPlaybackController = nullptr;
};
