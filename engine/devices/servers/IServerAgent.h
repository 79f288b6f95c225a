// The agents of a site's servers as the device manager and the user
// interface see them. IServerAgent carries every signal a server agent
// emits; it is a virtual base of the concrete agents, so each agent holds one
// QObject however many of these interfaces it offers.
#pragma once

#include <QDate>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>

#include "engine/devices/agents/IAgent.h"
#include "engine/devices/agents/PtzRecords.h"
#include "engine/devices/logs/LogItems.h"
#include "engine/devices/servers/ServerEntries.h"
#include "engine/devices/support/FisheyeCalibration.h"

typedef QList<QPair<qulonglong, qulonglong> > SourcePairList;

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

  virtual EConnectStatus GetConnectStatus() = 0;
  // Queue a log request of `sources` over [start, end] (Time64); the answer
  // comes as LogArrival, Get*LogSucceeded and, in every case, GetLogFinished.
  virtual void QueueRecordingLogRequest(const SourcePairList &sources, time64_t start, time64_t end,
                                        int requestKind) = 0;
  virtual void QueueEventLogRequest(const SourcePairList &sources, time64_t start, time64_t end, int requestKind) = 0;
  virtual void RequestEventQuery(const SEventQuery &query) = 0;
  virtual void CancelEventQuery() = 0;

 signals:
  void LogArrival(qulonglong serverID, qulonglong sourceID, QDate tmLog, QList<RecordingLogItem> &logList);
  void LogArrival(qulonglong serverID, qulonglong sourceID, QDate tmLog, QList<EventLogItem> &logList);
  void GetLogFinished(qulonglong serverID, LogType logType, long long int startTime, long long int endTime);
  void GetRecordingLogSucceeded(qulonglong targetServerID, qulonglong hostSourceID, QList<qulonglong> sourceIDList,
                                time64_t startTime, time64_t endTime);
  void GetEventLogSucceeded(qulonglong targetServerID, qulonglong hostSourceID, QList<qulonglong> sourceIDList,
                            time64_t startTime, time64_t endTime);
  void GetLogFailed(QList<unsigned long long> deviceIDs, QDate tmLog, int protocolResult);
  void RecordingDatesArrival(qulonglong serverID, qulonglong sourceID, QDate startDate, QString dates);
  void ControlDigitalOutputFinished(qulonglong serverID, qulonglong id, bool bTurnOn, bool bSuccess, int faultCode);
  void GetPresetsFinished(int protocolResult);
  void SetPresetsFinished(int protocolResult);
  void RemovePresetsFinished(int protocolResult);
  void SetPTZControlLockFinished(qulonglong serverID, qulonglong sourceID, bool bLocked, QString sMessage,
                                 bool bIsLockOwner);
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
  void FailoverStatusChanged(qulonglong serverID);
  void ConnectionStatusChanged(qulonglong serverID);
  void RoFisheyeCalibrationUpdated(qulonglong serverID, qulonglong sourceID, CalibrateParameterList paramList);
  void SavePrivateViewsFinished(bool bSuccess, int faultCode);
  void SaveSharedViewsFinished(bool bSuccess, int faultCode);
  void SavePrivateProfilesFinished(bool bSuccess, int faultCode);
  void SaveSharedProfilesFinished(bool bSuccess, int faultCode);
  void RemotelyGotData(IServerAgent::ERemotelyGotDataType gotDataType);
  void LocallyGotData(IServerAgent::ERemotelyGotDataType gotDataType);
  void QueryEventArrival(QList<EventItem> *eventList, int progressValue);
  void NoEventArrival();
  void QueryEventFailed(int iErrorCode);
  void QueryEventSucceeded();
};

class IRecordingServerAgent : public virtual IServerAgent {
 public:
  virtual int32_t GetServeMode() = 0;
  virtual bool IsFailoverActive() = 0;
  virtual bool IsServingAsFailover() = 0;
};

class IMetadataServerAgent : public virtual IServerAgent {
 public:
  virtual bool HasPlugin(const QByteArray &pluginId) = 0;
};

class IManagementServerAgent : public virtual IServerAgent {
 public:
  // Whether the current role grants the right on the item, or on any device
  // of the site.
  virtual bool CheckAccessRight(int32_t itemType, int32_t rightKey, uint64_t serverId, uint64_t deviceId) = 0;
  virtual bool CheckAnyAccessRight(int32_t itemType, int32_t rightKey) = 0;
  virtual bool IsSecondGeneration() = 0;
};

// What the login steps read of the management server beyond its agent.
class IRemoteInfoGetter {
 public:
  virtual uint32_t GetLoginSessionId() = 0;

 protected:
  ~IRemoteInfoGetter() = default;
};

Q_DECLARE_METATYPE(IServerAgent::EConnectStatus)
Q_DECLARE_METATYPE(IServerAgent::ERemotelyGotDataType)

// Registers the types that the server agents' and the device manager's
// signals carry, under the names their signatures spell.
void RegisterServerAgentMetaTypes();
