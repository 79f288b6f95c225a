// The one view of a site model that the rest of the engine and the user
// interface have: agents by id or address, lists, e-maps and panoramas, log
// and event queries, and the signals through which the model reports
// changes and the results of the devices' asynchronous operations.
//
// Returned agents belong to the model: callers never delete them. A
// returned list is a new list (a snapshot). An agent that a list update
// removes stays valid until PurgeRemovedAgents.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>

#include "engine/devices/agents/DeviceAgentInterfaces.h"
#include "engine/devices/logs/LogItems.h"
#include "engine/devices/servers/IServerAgent.h"
#include "engine/devices/servers/ServerEntries.h"
#include "engine/devices/support/FisheyeCalibration.h"

class IEMapDataWrapper;
class IPanoramaWrapper;

class IDeviceManager : public QObject {
  Q_OBJECT

 public:
  IDeviceManager();
  ~IDeviceManager() override;

  // Server agents: the management agent first, then the recording agents,
  // then the metadata-server agents.
  virtual QList<IServerAgent *> GetServerAgents() = 0;
  virtual QList<IServerAgent *> GetServerAgentsOfManagementServer(qulonglong managementServerId) = 0;
  virtual QList<IRecordingServerAgent *> GetRecordingServerAgents() = 0;
  virtual QList<IRecordingServerAgent *> GetRecordingServerAgentsOfManagementServer(qulonglong managementServerId) = 0;
  virtual QList<IMetadataServerAgent *> GetMetadataServerAgents() = 0;
  virtual QList<IMetadataServerAgent *> GetMetadataServerAgentsOfManagementServer(qulonglong managementServerId) = 0;
  virtual QList<IManagementServerAgent *> GetManagementServerAgents() = 0;
  // Hosts are compared exactly.
  virtual IServerAgent *FindServerAgentByAddress(const QString &host, int port) = 0;
  virtual IServerAgent *FindServerAgentById(qulonglong serverId) = 0;
  virtual IRecordingServerAgent *FindRecordingServerAgentByAddress(const QString &host, int port) = 0;
  virtual IRecordingServerAgent *FindRecordingServerAgentById(qulonglong serverId) = 0;
  virtual IMetadataServerAgent *FindMetadataServerAgentByAddress(const QString &host, int port) = 0;
  virtual IMetadataServerAgent *FindMetadataServerAgentById(qulonglong serverId) = 0;
  virtual IManagementServerAgent *FindManagementServerAgentByAddress(const QString &host, int port) = 0;
  virtual IManagementServerAgent *FindManagementServerAgentById(qulonglong serverId) = 0;
  virtual IManagementServerAgent *GetManagementServerAgentOfServer(qulonglong serverId) = 0;

  // Devices.
  virtual QList<IDeviceUnitAgent *> GetDeviceUnitAgents(qulonglong serverId) = 0;
  virtual IDeviceUnitAgent *FindDeviceUnitAgent(qulonglong serverId, qulonglong deviceId) = 0;
  virtual IDeviceUnitAgent *GetDeviceUnitAgent(qulonglong serverId, qulonglong deviceId) = 0;
  virtual QList<QPair<qulonglong, qulonglong> > GetAssociatedCameras(qulonglong serverId, qulonglong deviceId) = 0;
  virtual QList<IDeviceAgent *> GetDeviceAgents(qulonglong serverId) = 0;
  virtual IDeviceAgent *FindDeviceAgent(qulonglong serverId, qulonglong deviceId) = 0;
  virtual ICameraAgent *FindAssociatedCameraAgent(qulonglong serverId, qulonglong deviceId) = 0;

  // E-maps and panoramas.
  virtual QList<IEMapDataWrapper *> GetEMapList() = 0;
  virtual QList<IPanoramaWrapper *> GetPanoramaList() = 0;
  virtual IEMapDataWrapper *FindEMap(qulonglong eMapId) = 0;
  virtual IEMapDataWrapper *FindParentEMap(qulonglong eMapId) = 0;
  virtual IPanoramaWrapper *FindPanorama(qulonglong panoramaId) = 0;

  // Deletes the agents and request forwarders that removals queued.
  virtual void PurgeRemovedAgents() = 0;
  virtual QList<SDefaultEntry> GetDefaultEntryList() = 0;
  virtual IManagementServerAgent *GetManagementServerInterface() = 0;

  // Logs.
  virtual void GetLogs(const QList<QPair<qulonglong, qulonglong> > &sources, const QDateTime &start,
                       const QDateTime &end) = 0;
  virtual void GetEventLogs(const QList<QPair<qulonglong, qulonglong> > &sources, const QDateTime &start,
                            const QDateTime &end) = 0;
  virtual void SetLogCacheEnabled(bool enabled) = 0;
  virtual void SetLogUpdateTimerActive(bool active) = 0;
  virtual void SetLogCacheSources(const QList<QPair<qulonglong, qulonglong> > &sources) = 0;
  virtual void GetRecordingDates(const QList<QPair<qulonglong, qulonglong> > &sources, const QDate &month,
                                 int flag) = 0;
  virtual void ClearRecordingDatesCache() = 0;

  // Event queries across the servers that hold a server's events.
  virtual void StartEventQuery(const SQueryEventParam &query, QMap<IServerAgent *, int> &queried) = 0;
  virtual void StopEventQuery(qulonglong serverId, qulonglong startTime, qulonglong endTime) = 0;
  // `slots` maps a signal name to the receiver's slot in SLOT() form.
  virtual void ConnectQueryEventSignals(qulonglong serverId, qulonglong startTime, qulonglong endTime,
                                        QObject *receiver, const QMap<QString, const char *> &slots) = 0;
  virtual void DisconnectQueryEventSignals(QObject *receiver) = 0;

  // Local e-maps and panoramas.
  virtual IEMapDataWrapper *CreateEMap(qulonglong parentId) = 0;
  virtual IPanoramaWrapper *CreatePanorama() = 0;
  virtual void DeleteEMap(qulonglong eMapId) = 0;
  virtual void DeletePanorama(qulonglong panoramaId) = 0;
  virtual int CountPanoramasNamed(const QString &name) = 0;

  // Rights of the current role.
  virtual bool CheckAccessRight(int itemType, int rightKey, qulonglong serverId, qulonglong deviceId) = 0;
  virtual bool CheckAnyAccessRight(int itemType, int rightKey) = 0;

  virtual void LogLiveViewStatus() = 0;
  virtual IRemoteInfoGetter *GetRemoteInfoGetter() = 0;

 signals:
  void LogArrival(qulonglong serverID, qulonglong sourceID, QDate tmLog, QList<RecordingLogItem> &logList);
  void LogArrival(qulonglong serverID, qulonglong sourceID, QDate tmLog, QList<EventLogItem> &logList);
  void LogArrival(qulonglong serverID, qulonglong sourceID, QDate tmLog, QList<RecordingLogItem> &recordingLogList,
                  QList<EventLogItem> &eventLogList);
  // Logs that a refresh of the log cache brought for a source.
  void LogUpdate(qulonglong serverID, qulonglong sourceID, QList<RecordingLogItem> &recordingLogList,
                 QList<EventLogItem> &eventLogList);
  // A recording-log fetch that a caller asked for succeeded; one of the log
  // cache's refreshes succeeded or failed.
  void GetLogSucceeded();
  void UpdateLogSucceeded();
  void UpdateLogFailed(QList<unsigned long long> deviceIDs, int protocolResult);
  void LocalLogArrival(qulonglong serverID, qulonglong deviceID, QDate dLogDate,
                       QList<RecordingLogItem> &rVideoLogList);
  void GetLogFinished(qulonglong serverID, LogType logType, long long int startTime, long long int endTime);
  void RecordingDatesArrival(qulonglong serverID, qulonglong sourceID, QDate startDate, QString dates);
  // No dates of the month will come for the source: its fetch failed.
  void RecordingDatesFailed(qulonglong serverID, qulonglong sourceID, QDate startDate, int protocolResult);
  void failoverOperationFinished(qulonglong newServerID);
  void GetLogFailed(QList<unsigned long long> deviceIDs, QDate tmLog, int protocolResult, quint64 asker);
  void DeviceUpdated(qulonglong idSourceDevice);
  void StartRecording(qulonglong serverID, qulonglong sourceID, bool bStart);
  void StartManualRecording(qulonglong serverID, qulonglong sourceID, bool bStart);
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
  void UpdatePTZControlLock(qulonglong serverID, qulonglong sourceID, bool bLocked, QString sMessage);
  void SetPTZControlLockFinished(bool bLocked, QString sMessage);
  void EMapImageHasDownloaded(qulonglong EMapID);
  void ControlDigitalOutputFinished(qulonglong serverID, qulonglong id, bool bTurnOn, bool bSuccess, int faultCode);
  void HandleServerStorageStatus(qulonglong serverID, uint iStatus);
  void ServerConnectionChanged(qulonglong serverID);
  void ServerFailoverStatusChanged(qulonglong serverID);
  void AlarmChanged(qulonglong serverID, qulonglong sourceID, bool bOn);
  void IOStateUpdated(qulonglong serverID, qulonglong sourceID, bool bOn);
  void RoFisheyeCalibrationUpdated(qulonglong serverID, qulonglong sourceID);
  void SavePrivateViewsFinished(bool bSuccess, int faultCode);
  void SaveSharedViewsFinished(bool bSuccess, int faultCode);
  void SavePrivateProfilesFinished(bool bSuccess, int faultCode);
  void SaveSharedProfilesFinished(bool bSuccess, int faultCode);
  void LocallyGotData(IServerAgent::ERemotelyGotDataType gotDataType);
};
