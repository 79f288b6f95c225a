// The agent of a site's management server: what both generations share.
// The dispatcher logs the site in through it and asks it, step by step,
// for the site's data sets; it holds what they bring (role, access-right
// table, matrices, view and view-profile trees, E-Maps, panoramas, event
// tables), keeps the login state and last error the dispatcher records,
// hands session and address on to the site's other agents, and queues the
// user's changes for saving on its worker. What each generation fetches,
// converts, saves and caches lives in its own class.
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/agents/CServerAgent.h"
#include "engine/devices/support/CVersion.h"
#include "src/DataWrapper/EMapWrapper.h"
#include "src/DataWrapper/RoleInfo.h"

class CDeviceManager;
class CEMapImageAgent;
class CLocalServerSettingCache;
class CPanoramaWrapper;
class CViewFolderWrapper;
class CViewTypeManager;

namespace OrvoBoreaManagementService {
class ViewProfileFolder;
struct MigrateItem;
}  // namespace OrvoBoreaManagementService

class CManagementServerAgent : public CServerAgent, public virtual IManagementServerAgent, public IRemoteInfoGetter {
 public:
  explicit CManagementServerAgent(CDeviceManager *deviceManager);
  ~CManagementServerAgent() override;

  CDeviceManager *GetDeviceManager() const { return deviceManager; }

  // ---- What the device manager asks ----
  uint32_t GetLoginSessionId() override { return GetSessionId(); }
  void SetLoginSessionId(uint32_t sessionId) override { SetSessionId(sessionId); }
  void SetServerInfo(const QByteArray &host, int32_t port, uint64_t id, uint64_t targetId) override;
  void ClearFetchedData() override { Reset(); }
  bool CheckAccessRight(int32_t itemType, int32_t rightKey, uint64_t serverId, uint64_t deviceId) override;
  bool CheckAnyAccessRight(int32_t itemType, int32_t rightKey) override;
  void SetAccessCheck(AccessCheck check) override;
  void SetFailoverLogCallback(FailoverLogCallback callback, void *context) override;
  FailoverLogCallback GetFailoverLogCallback();
  void *GetFailoverLogContext();

  // ---- Held data sets ----
  bool IsSettingChanged() override;
  int GetLoginState() override;
  CViewTypeManager *GetViewTypeManager() override { return viewTypeManager; }
  CEMapImageAgent *GetEMapAgent() override { return eMapImageAgent; }
  qulonglong GetDefaultViewProfileId() override;
  QList<SEventTypeItem> GetSupportedEventList() override;
  QList<SEventTypeItem> GetServerSupportedEventList(qulonglong serverId) override;
  std::vector<SMatrixInfo> GetAccessibleMatrixList() override;
  CViewFolderWrapper *GetPrivateViewTree() override { return privateViewTree; }
  CViewFolderWrapper *GetSharedViewTree() override { return sharedViewTree; }
  OrvoBoreaManagementService::ViewProfileFolder *GetPrivateViewProfileTree() override { return privateProfileTree; }
  OrvoBoreaManagementService::ViewProfileFolder *GetSharedViewProfileTree() override { return sharedProfileTree; }
  bool GetVersionInfo(QString &server, QString &required) override;
  int GetLastError() override { return lastError.load(); }
  qulonglong GetCurrentUserId() override { return currentUserId; }
  bool IsAutoConnectMatrixServer() override;
  bool IsManagementVolumeMissing() override { return managementVolumeMissing; }
  void ApplyEMapTreeList() override;
  void ApplyPanoramaList() override;
  int GetEventName(QString &name, int eventId, qulonglong serverId, qulonglong deviceId) override;
  int GetEventCategory(int eventId) override;

  // ---- Queued writes (CManagementServerAgentWrites.cpp) ----
  void SetPrivateViewTree(IViewFolderWrapper *root) override;
  void SetSharedViewTree(IViewFolderWrapper *root) override;
  void SetPrivateViewProfileTree(OrvoBoreaManagementService::ViewProfileFolder *root) override;
  void SetSharedViewProfileTree(OrvoBoreaManagementService::ViewProfileFolder *root) override;
  void UpdateEMapTreeList(QList<IEMapDataWrapper *> &list, std::set<qulonglong> &ids) override;
  void UpdatePanoramaList(QList<IPanoramaWrapper *> &list, std::set<qulonglong> &ids) override;
  void CompareUserMatrixPriority(unsigned int secondSessionId) override;
  void MigrateServer(const std::vector<OrvoBoreaManagementService::MigrateItem> &items) override;

  // ---- Session, address, account: handed on to the E-Map image agent ----
  void SetSessionId(uint32_t sessionId) override;
  void SetBasicInfo(const QByteArray &host, int32_t port, uint64_t originalServerId, uint64_t targetServerId) override;
  void SetCredentials(const QByteArray &user, const QByteArray &password) override;

  // The codes no generation handles: the E-Map image and icon id lists
  // (15, 16); 1000 for the rest.
  int GetRemoteInfo(int requestCode) override;
  void HoldCacheWrites() override;
  void ReleaseCacheWrites() override;

  // ---- Called by the dispatcher, the device manager and the generations ----
  void SetLoginState(int state);
  bool ChangeLoginState(int target);
  // Moves the state to `target` only from `expected`; false otherwise. Lets a
  // login that finishes lose the race to a logout that came meanwhile.
  bool SwapLoginState(int expected, int target);
  void SetLastError(int code) { lastError.store(code); }
  void SetServerVersion(const CVersion &version);
  SRoleInfo GetRoleInfo();
  bool HasEventCouples(unsigned int eventId);
  QSet<unsigned int> GetEventCouples(unsigned int eventId);
  bool IsAccessRestricted() const { return accessRestricted; }
  bool IsMatrixExisting(qulonglong id);
  void SetSettingCacheFile(const QString &folder, const QString &name);
  void ClearSettingChanged();
  void ClearEMapTreeList();
  void ClearPanoramaList();
  void SortRootViews(CViewFolderWrapper *folder);
  void RemoveUnsupportedMetadataDevices();
  void LoadLocalEMapImageIDList();
  void LoadLocalEMapIconImageIDList();
  void Reset();

  CLocalServerSettingCache *GetSettingCache() { return settingCache; }

 protected:
  // ---- Generation operations the base queues or asks ----
  // Each emits its own ...Finished signal.
  virtual void SavePrivateViews(CViewFolderWrapper *root) = 0;
  virtual void SaveSharedViews(CViewFolderWrapper *root) = 0;
  virtual bool SaveEMaps(QList<CEMapWrapper *> &list) = 0;
  virtual bool SavePanoramas(QList<CPanoramaWrapper *> &list) = 0;

  // Codes 6 to 13 of the worker; the rest go to the server-agent base.
  void ProcessRequest(const SServerAgentRequest &request) override;
  void DropRequest(const SServerAgentRequest &request) override;

  // The generation's constructor makes it; the base owns and deletes it.
  void SetEMapAgent(CEMapImageAgent *agent) { eMapImageAgent = agent; }

  // Guards the setting cache, which takes no lock of its own: the worker's
  // saves and the dispatcher's fetches both write it.
  std::mutex &SettingCacheLock() { return settingCacheLock; }

  // Worker side of the queued writes.
  void SavePrivateProfiles(OrvoBoreaManagementService::ViewProfileFolder *root);
  void SaveSharedProfiles(OrvoBoreaManagementService::ViewProfileFolder *root);
  void ProcessCompareUserMatrixPriority(unsigned int secondSessionId);
  void ProcessMigrateServer(std::vector<OrvoBoreaManagementService::MigrateItem> *items);
  // Replaces the held tree with a copy of `root` and queues the save of a
  // second copy that belongs to the request alone.
  void QueueViewTree(IViewFolderWrapper *root, CViewFolderWrapper *&held, int code);
  void QueueProfileTree(OrvoBoreaManagementService::ViewProfileFolder *root,
                        OrvoBoreaManagementService::ViewProfileFolder *&held, int code);
  void ProcessSaveEMaps(const SServerAgentRequest &request);
  void ProcessSavePanoramas(const SServerAgentRequest &request);
  // The commit bracket around setViewProfileTree; 1000 or the failure code.
  int SaveProfileTree(OrvoBoreaManagementService::ViewProfileFolder *root, int type);
  std::string ManagementEndpoint();

  // ---- Held data sets, filled by the generations on the dispatcher's
  // thread (fetches, cached loading) and by the worker (saves) ----
  CDeviceManager *const deviceManager;
  CViewTypeManager *viewTypeManager;
  CLocalServerSettingCache *settingCache;
  CEMapImageAgent *eMapImageAgent = nullptr;
  bool accessRestricted = false;
  SRoleInfo roleInfo;
  std::vector<SAccessRightTableEntry> accessRightTable;
  bool managementVolumeMissing = true;
  qulonglong currentUserId = 0;
  std::vector<SMatrixInfo> matrices;
  // The held trees are replaced by the Set...Tree operations and the
  // generations' fetches and read through the getters, all on the callers'
  // side (the dispatcher's and the interface layer's thread, one at a time);
  // the worker never touches them: each queued save has a copy of its own.
  CViewFolderWrapper *privateViewTree = nullptr;
  CViewFolderWrapper *sharedViewTree = nullptr;
  OrvoBoreaManagementService::ViewProfileFolder *privateProfileTree = nullptr;
  OrvoBoreaManagementService::ViewProfileFolder *sharedProfileTree = nullptr;
  // The E-Map and panorama lists change on the worker after a save and are
  // read on the callers' threads: both under heldListsLock.
  QList<SEMapIndicatorInfo> eMapList;
  QList<CPanoramaWrapper *> panoramaList;
  std::mutex heldListsLock;
  QHash<unsigned int, QSet<unsigned int> > eventCouples;
  QMap<qulonglong, QMap<unsigned int, QString> > eventNames;
  QMap<qulonglong, QList<SEventTypeItem> > serverEvents;
  QList<SEventTypeItem> siteEvents;

 private:
  std::mutex managementLock;  // guards the failover-log callback and the access check
  FailoverLogCallback failoverLogCallback = nullptr;
  void *failoverLogContext = nullptr;
  AccessCheck accessCheck;
  std::mutex versionLock;  // guards both versions
  CVersion requiredVersion;
  CVersion serverVersion;
  // Kept beside the version: assigning an unparsable version yields an
  // empty one that calls itself valid.
  bool serverVersionValid = false;
  std::mutex settingCacheLock;
  std::mutex loginLock;  // guards the login state
  int loginState = kLoginStateLoggedOut;
  std::atomic<int> lastError{0};
};
