// The agents of a site's servers as the device manager and the user
// interface see them. IServerAgent carries every signal a server agent
// emits; it is a virtual base of the concrete agents, so each agent holds one
// QObject however many of these interfaces it offers. The agents themselves
// live a layer above the device manager, which makes them through the
// factory installed there (IServerAgentFactory.h).
#pragma once

#include <QDate>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "engine/devices/agents/DeviceStatusInfo.h"
#include "engine/devices/agents/IAgent.h"
#include "engine/devices/agents/PtzRecords.h"
#include "engine/devices/logs/LogItems.h"
#include "engine/devices/servers/ManagementRecords.h"
#include "engine/devices/servers/ServerEntries.h"
#include "engine/devices/support/FisheyeCalibration.h"
#include "engine/streaming/live/FrameInfo.h"
#include "sysutils/RefcntPointer.h"

class CEMapImageAgent;
class CLayoutWrapper;
class CViewCarouselInfo;
class CViewFolderWrapper;
class CViewTypeManager;
class IDeviceUnitRpcMediator;
class IEMapDataWrapper;
class ILayoutWrapper;
class IPanoramaWrapper;
class IViewCarouselInfo;
class IViewFolderWrapper;
namespace OrvoBoreaManagementService {
class ViewProfileFolder;
struct MigrateItem;
}  // namespace OrvoBoreaManagementService

typedef QList<QPair<qulonglong, qulonglong> > SourcePairList;

// One reachable address of a server.
struct SAddressEntry {
  std::string address;  // host name or IP address text
  int32_t port = 0;
};

class IServerAgent : public QObject, public virtual IDeviceAgent {
  Q_OBJECT

 public:
  enum EConnectStatus {
    ConnectStatus_Connected = 0,
    ConnectStatus_Disconnected = 1,
  };
  enum ERemotelyGotDataType {
    GotDataType_ServerList = 0,
    GotDataType_DeviceList = 1,
    GotDataType_MetadataSourceNodeAdditionalParameter = 2,
    GotDataType_CameraAssociateList = 3,
    GotDataType_MatrixList = 4,
    GotDataType_AccessRightBitStreamTable = 5,
    GotDataType_CurrentRole = 6,
    GotDataType_PrivateViewTree = 7,
    GotDataType_SharedViewTree = 8,
    GotDataType_PrivateViewProfileTree = 9,
    GotDataType_SharedViewProfileTree = 10,
    GotDataType_ViewLayoutList = 11,
    GotDataType_EMapTreeList = 12,
    GotDataType_PanoramaList = 13,
    GotDataType_EMapImageIDList = 14,
    GotDataType_EMapIconImageIDList = 15,
    GotDataType_EventCouplesList = 16,
    GotDataType_EventActionItemList = 17,
    GotDataType_SupportedEventActionList = 18,
    GotDataType_CustomEventList = 19,
    GotDataType_MetadataSourceNodeTag = 20,
    GotDataType_ManagementVolume = 21,
    GotDataType_FailoverLog = 22,
    GotDataType_SupportMetadataPluginInfo = 24,
  };

  IServerAgent() = default;
  ~IServerAgent() override = default;

  virtual std::string GetVersion() = 0;
  virtual std::list<SAddressEntry> GetLanAddressList() = 0;
  virtual std::list<SAddressEntry> GetWanAddressList() = 0;
  virtual int GetTimeZoneAreaCode() = 0;
  virtual int GetDaylightSaving() = 0;
  // Queues a basic-status request; the answer is ArchiveBasicStatusArrival.
  virtual void RequestBasicStatus() = 0;
  virtual EConnectStatus GetConnectStatus() = 0;
  // Queues an event search; its answers are QueryEventArrival,
  // NoEventArrival, QueryEventFailed and QueryEventSucceeded.
  virtual void QueryEvent(const SQueryEventParam &param) = 0;
  // Stops the running event search, or withdraws the oldest waiting one.
  virtual void StopQueryEvent() = 0;

  // The logs of the (server id, device id) pairs over [start, end] (Time64);
  // per device LogArrival, per query GetLogFinished in every case, and
  // Get*LogSucceeded when it succeeded.
  virtual void GetRecordingLog(const SourcePairList &sources, time64_t start, time64_t end, int kind) = 0;
  virtual void GetEventLog(const SourcePairList &sources, time64_t start, time64_t end, int kind) = 0;

  // What the device manager copies from the site's server list.
  virtual void SetVersion(const std::string &version) = 0;
  virtual void SetAddressLists(const std::list<SAddressEntry> &lan, const std::list<SAddressEntry> &wan) = 0;
  virtual void SetTimeZone(int areaCode, int dst) = 0;
  // Emits ConnectionStatusChanged when the status changes.
  virtual bool SetConnectStatus(EConnectStatus status) = 0;
  // "UTC", or "UTC + 08 : 00" from the area code.
  virtual QString GetTimeZoneText() = 0;

 signals:
  void ArchiveBasicStatusArrival(int protocolResult, stArchiveBasicStatus response);
  void FailoverActivated(bool bActivated, qulonglong serverID, qulonglong failoverServerID);
  void LogArrival(qulonglong serverID, qulonglong sourceID, QDate tmLog, QList<RecordingLogItem> &rlogList);
  void LogArrival(qulonglong serverID, qulonglong sourceID, QDate tmLog, QList<EventLogItem> &elogList);
  // `asker`: the LogFetchAsker in force when the fetch was queued.
  void GetLogFailed(QList<unsigned long long> sourceIDList, QDate tmLog, int protocolResult, quint64 asker);
  void GetLogFinished(qulonglong serverID, LogType logType, long long int startTime, long long int endTime);
  void ConnectionStatusChanged(qulonglong serverID);
  void FailoverStatusChanged(qulonglong serverID);
  // The receiver owns the list (null in the closing emission).
  void QueryEventArrival(QList<EventItem> *eventList, int progressValue);
  void NoEventArrival();
  void QueryEventFailed(int iErrorCode);
  void QueryEventSucceeded();
  void GetRecordingLogSucceeded(qulonglong targetServerID, qulonglong hostSourceID, QList<qulonglong> sourceIDList,
                                time64_t startTime, time64_t endTime);
  void GetEventLogSucceeded(qulonglong targetServerID, qulonglong hostSourceID, QList<qulonglong> sourceIDList,
                            time64_t startTime, time64_t endTime);
  void RecordingDatesArrival(qulonglong serverID, qulonglong sourceID, QDate startDate, QString dates);
  // A recording-dates fetch that failed or got no dates: no answer of the
  // month will come for it.
  void RecordingDatesFailed(qulonglong serverID, qulonglong sourceID, QDate startDate, int protocolResult);
  void ControlDigitalOutputFinished(qulonglong serverID, qulonglong id, bool bTurnOn, bool bSuccess, int faultCode);
  void GetPresetsFinished(int protocolResult);
  void SetPresetsFinished(int protocolResult);
  void RemovePresetsFinished(int protocolResult);
  void GetPatrolConstraintsFinished(int protocolResult, qulonglong serverID, qulonglong sourceID,
                                    SPatrolConstraints constraints);
  void GetPatrolStatusFinished(int protocolResult, qulonglong serverID, qulonglong sourceID, SPatrolStatus status);
  void GetPatrolSettingsFinished(int protocolResult, qulonglong serverID, qulonglong sourceID,
                                 SPatrolSettings settings);
  void SetPatrolSettingsFinished(int protocolResult, qulonglong serverID, qulonglong sourceID);
  void StartPatrolFinished(int protocolResult);
  void StopPatrolFinished(int protocolResult);
  void StartAutoPanFinished(int protocolResult);
  void StopAutoPanFinished(int protocolResult);
  void GetPTZSpeedParameterFinished(int protocolResult, qulonglong serverID, qulonglong sourceID, qulonglong cameraID,
                                    uint streamProfileID, QString parameter);
  void SetPTZSpeedParameterFinished(int protocolResult, qulonglong serverID, qulonglong sourceID, qulonglong cameraID,
                                    uint streamProfileID);
  void SetPTZControlLockFinished(qulonglong serverID, qulonglong sourceID, bool bLocked, QString sMessage,
                                 bool bIsLockOwner);
  void RoFisheyeCalibrationUpdated(qulonglong serverID, qulonglong sourceID, CalibrateParameterList paramList);
  void QueryMetadataArrival(time64_t ts, SysUtils::RefcntPointer buf, int len, IPBPlayer::frameInfo info);
  void NoMetadataArrival();
  void QueryMetadataFailed(int iErrorCode);
  void SavePrivateViewsFinished(bool bSuccess, int faultCode);
  void SaveSharedViewsFinished(bool bSuccess, int faultCode);
  void SavePrivateProfilesFinished(bool bSuccess, int faultCode);
  void SaveSharedProfilesFinished(bool bSuccess, int faultCode);
  void SaveEMapsFinished(bool bSuccess, int faultCode);
  void SavePanoramasFinished(bool bSuccess, int faultCode);
  void CompareUserMatrixPriorityFinished(bool bSuceess, int faultCode);
  void MigrateServerFinished(bool bSuceess, int faultCode, QList<FailServer> listFailServer);
  void RemotelyGotData(IServerAgent::ERemotelyGotDataType gotDataType);
  void LocallyGotData(IServerAgent::ERemotelyGotDataType gotDataType);
};

// Called on the agent's worker with the server id, the status of each device
// unit, the storage module status and the registered context when a
// device-status request completes. The list lives during the call only.
typedef void (*DeviceStatusCallback)(uint64_t serverId, const std::vector<SDeviceStatusInfo> &statusList,
                                     uint32_t storageStatus, void *context);

// Serve modes of a recording server.
enum EServeMode : uint32_t {
  kServeModeRecording = 1,
  kServeModeFailover = 2,
};

class IRecordingServerAgent : public virtual IServerAgent {
 public:
  virtual uint32_t GetServeMode() = 0;
  virtual int GetFailoverStatus() = 0;
  // Queues a status request of the device units (all when empty); the
  // answer goes to the device-status callback.
  virtual void RequestDeviceStatus(const std::vector<qulonglong> &deviceIds) = 0;
  virtual void RequestFisheyeCalibration(qulonglong deviceId) = 0;
  // On the caller's thread; `result` receives the result code (1000 on
  // success); 0 when the call failed.
  virtual qulonglong QueryBackupDataSize(qulonglong cameraServerId, qulonglong cameraId, qint64 start, qint64 end,
                                         int *result) = 0;
  // The storage module is busy (status 2 or 4).
  virtual bool TestStorageModuleStatus() = 0;
  // Serving as failover server (serve mode 2) while a failover is active.
  virtual bool IsActingAsFailover() = 0;

  virtual void SetServeMode(uint32_t mode) = 0;
  // 1 while the failover server `failoverServerId` stands in, 0 after.
  virtual void SetFailoverStatus(int status, qulonglong failoverServerId) = 0;
  // One month of recording dates of a source from `monthStart` (its first
  // day); `offsetMinutes` is the server's offset from UTC.
  virtual void RequestRecordingDates(qulonglong serverId, qulonglong sourceId, const QDate &monthStart,
                                     int offsetMinutes) = 0;
  virtual void ClearRecordingDatesCache() = 0;
  virtual void RequestStorageModuleStatus() = 0;
  virtual void SetDeviceStatusCallback(DeviceStatusCallback callback, void *context) = 0;
  virtual void ClearDeviceStatusCallback() = 0;
  // The agent's own request queue, which the server's forwarder points at.
  virtual IDeviceUnitRpcMediator *GetRequestMediator() = 0;
};

// One condition of a metadata search: compareType 0 compares the value of
// a tag (`compare` is the comparison code), any other looks for a keyword.
struct SMetadataCompareItem {
  int compareType = 1;
  QString tag;
  int compare = 0;
  QString valueString;
  QString keyword;
};

// A metadata search over a time range (Time64) of metadata sources.
struct SMetadataQueryCondition {
  time64_t startTime = 0;
  time64_t endTime = 0;
  SourcePairList sourceList;
  bool matchCase = false;
  bool matchWholeWord = false;
  int textAdvance = 0;
  QList<SMetadataCompareItem> compareList;
};

// A tag a metadata source node's records carry: format 0 or 1, -1 for any
// other value the server gave.
struct SSourceNodeTag {
  QString name;
  int format = -1;
};

class IMetadataServerAgent : public virtual IServerAgent {
 public:
  virtual bool HasPlugin(const QByteArray &pluginId) = 0;
  // The plug-in's display name; empty when the server does not offer it.
  virtual QByteArray GetPluginText(const QByteArray &pluginId) = 0;
  // The tags of one plug-in node in order (none for an unknown node), or,
  // for an empty id, those of every node by ascending node id.
  virtual std::vector<SSourceNodeTag> GetSourceNodeTags(const std::string &pluginNodeId) = 0;
  // Queues a search; its records come as QueryMetadataArrival, its end as
  // NoMetadataArrival (nothing found) and QueryMetadataFailed with 0 (all
  // delivered), 8 (stopped), 6 or 7 (failed).
  virtual void QueryMetadata(const SMetadataQueryCondition &condition) = 0;
  // Stops the running search; a running log query goes on.
  virtual void StopQueryMetadata() = 0;
};

// Receives each fetched failover log with the registered context.
typedef void (*FailoverLogCallback)(const void *failoverLogList, void *context);

class IManagementServerAgent : public virtual IServerAgent {
 public:
  // The access check of a fetched role: (item type, right key, server id,
  // device id) -> granted; a device id and server id of 0 ask for any device.
  typedef std::function<bool(int32_t, int32_t, uint64_t, uint64_t)> AccessCheck;

  // Whether the current role grants the right on the item, or on any device
  // of the site: what the device manager asks. An access check set with
  // SetAccessCheck answers in place of the role.
  virtual bool CheckAccessRight(int32_t itemType, int32_t rightKey, uint64_t serverId, uint64_t deviceId) = 0;
  virtual bool CheckAnyAccessRight(int32_t itemType, int32_t rightKey) = 0;
  virtual bool IsSecondGeneration() = 0;

  // What the device manager keeps of the site's login.
  virtual uint32_t GetLoginSessionId() = 0;
  virtual void SetLoginSessionId(uint32_t sessionId) = 0;
  // The management server's address and ids, on the agent itself and on
  // what the agent hands them to (its E-Map image agent, its protocol).
  virtual void SetServerInfo(const QByteArray &host, int32_t port, uint64_t id, uint64_t targetId) = 0;
  // Back to the logged-out state: no session, id, host, name, account or
  // port; no fetched data set; no role check.
  virtual void ClearFetchedData() = 0;
  // Stands in for the role's check; an empty one gives the role back.
  virtual void SetAccessCheck(AccessCheck check) = 0;
  virtual void SetFailoverLogCallback(FailoverLogCallback callback, void *context) = 0;
  // Asks the management service for every server's connection status and
  // appends the ids of the servers whose agents here are disconnected, so
  // that the dispatcher confirms their addresses again. Blocks for the call;
  // false when it failed, with `out` left as it was.
  virtual bool GetDisconnectedServerList(QList<qulonglong> &out) = 0;

  // ---- Event-action pairs, cache, access ----
  virtual bool HasEventActionPair(int eventId, qulonglong serverId, qulonglong deviceId) = 0;
  virtual bool IsSettingChanged() = 0;
  // Restores the data sets of the last run from the setting cache, each
  // announced with LocallyGotData; synchronous.
  virtual void LoadLocalData() = 0;
  virtual bool HasAccessRight(int type, int key, qulonglong serverId, qulonglong deviceId) = 0;
  virtual bool HasAccessRightOnAnyDevice(int type, int key) = 0;

  // ---- What the agent holds of the site ----
  virtual int GetLoginState() = 0;  // ELoginState
  virtual CViewTypeManager *GetViewTypeManager() = 0;
  virtual CEMapImageAgent *GetEMapAgent() = 0;
  virtual qulonglong GetDefaultViewProfileId() = 0;
  virtual QList<SEventTypeItem> GetSupportedEventList() = 0;
  virtual QList<SEventTypeItem> GetServerSupportedEventList(qulonglong serverId) = 0;
  virtual std::vector<SMatrixInfo> GetAccessibleMatrixList() = 0;
  // The held trees themselves, owned by the agent; null until fetched.
  virtual CViewFolderWrapper *GetPrivateViewTree() = 0;
  virtual CViewFolderWrapper *GetSharedViewTree() = 0;
  virtual OrvoBoreaManagementService::ViewProfileFolder *GetPrivateViewProfileTree() = 0;
  virtual OrvoBoreaManagementService::ViewProfileFolder *GetSharedViewProfileTree() = 0;
  // The server's protocol version and the one this client requires, as
  // dotted text; false while either is unknown.
  virtual bool GetVersionInfo(QString &server, QString &required) = 0;
  virtual int GetLastError() = 0;
  virtual qulonglong GetCurrentUserId() = 0;
  virtual bool IsAutoConnectMatrixServer() = 0;
  virtual bool IsManagementVolumeMissing() = 0;

  // ---- Queued writes: each copies what it keeps and returns at once ----
  virtual void SetPrivateViewTree(IViewFolderWrapper *root) = 0;
  virtual void SetSharedViewTree(IViewFolderWrapper *root) = 0;
  virtual void SetPrivateViewProfileTree(OrvoBoreaManagementService::ViewProfileFolder *root) = 0;
  virtual void SetSharedViewProfileTree(OrvoBoreaManagementService::ViewProfileFolder *root) = 0;
  virtual void UpdateEMapTreeList(QList<IEMapDataWrapper *> &list, std::set<qulonglong> &ids) = 0;
  virtual void UpdatePanoramaList(QList<IPanoramaWrapper *> &list, std::set<qulonglong> &ids) = 0;
  virtual void ApplyEMapTreeList() = 0;
  virtual void ApplyPanoramaList() = 0;

  // ---- Events ----
  // 0 with the name, or -1 (no name; a metadata node's own answer for its
  // custom events).
  virtual int GetEventName(QString &name, int eventId, qulonglong serverId, qulonglong deviceId) = 0;
  virtual int GetEventCategory(int eventId) = 0;

  virtual void CompareUserMatrixPriority(unsigned int secondSessionId) = 0;
  virtual void MigrateServer(const std::vector<OrvoBoreaManagementService::MigrateItem> &items) = 0;
  virtual void SetCredentials(const QByteArray &user, const QByteArray &password) = 0;

  // ---- Data sets by request code (data-set kind + 1); synchronous ----
  virtual int GetRemoteInfo(int requestCode) = 0;
  virtual int GetRemoteInfoList(int requestCode, const QList<qulonglong> &ids, qulonglong serverId) = 0;

  // ---- Views and carousels as XML text ----
  virtual bool CanConvertXml() = 0;
  virtual CLayoutWrapper *ConvertXmlToLayoutWrapper(const std::string &text) = 0;
  virtual void ConvertLayoutWrapperToXml(const ILayoutWrapper *layout, int index, std::string &text) = 0;
  virtual CViewCarouselInfo *ConvertXmlToViewCarouselInfo(const std::string &text) = 0;
  virtual void ConvertViewCarouselInfoToXml(const IViewCarouselInfo *carousel, std::string &text) = 0;
  virtual std::vector<int32_t> GetSupportedTypeList() = 0;
};

// What the login steps read of the management server beyond its agent.
class IRemoteInfoGetter {
 public:
  virtual uint32_t GetLoginSessionId() = 0;
  virtual int GetRemoteInfoList(int requestCode, const QList<qulonglong> &ids, qulonglong serverId) = 0;
  virtual int GetRemoteInfo(int requestCode) = 0;
  // Around a step that fetches a data set per server: what the fetches keep
  // on the device is written once, when the step ends.
  virtual void HoldCacheWrites() {}
  virtual void ReleaseCacheWrites() {}

 protected:
  ~IRemoteInfoGetter() = default;
};

Q_DECLARE_METATYPE(IServerAgent::EConnectStatus)
Q_DECLARE_METATYPE(IServerAgent::ERemotelyGotDataType)

// Registers the types that the server agents' and the device manager's
// signals carry, under the names their signatures spell.
void RegisterServerAgentMetaTypes();
