// What the dispatcher does with a server event: device state, reloads of
// the site model for modification events, storage-volume reports, the
// event actions configured on the server, and the report to the caller.
#include <QSet>
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "engine/agents/CManagementServerAgent.h"
#include "engine/core/CEventDispatcher.h"
#include "engine/core/CProtocolHandler.h"
#include "engine/core/CTimedActionWorker.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/support/CEventActionPairItem.h"
#include "sysutils/EngineLog.h"

namespace {

// Server event ids this file acts on by name.
enum EEventId : int32_t {
  kEventDescribed = 3020,
  kEventUnitUpdated = 3600,
  kEventServerChanged = 3007,
  kEventServerReload = 6033,
  kEventFirstGenReload = 4000,
};

// ---- Device events: what each one changes in the site model ----

// A device's state switched on or off, or a refresh of what its PTZ motor
// holds; exactly one of the two operations is set.
struct SDeviceEventRow {
  int32_t eventId;
  void (CDeviceManager::*setState)(uint64_t serverId, uint64_t deviceId, bool on);
  bool on;
  void (CDeviceManager::*refresh)(uint64_t serverId, uint64_t deviceId);
};

constexpr SDeviceEventRow kDeviceEvents[] = {
    {3202, &CDeviceManager::NotifyStartRecording, true, nullptr},
    {3203, &CDeviceManager::NotifyStartRecording, false, nullptr},
    {3210, &CDeviceManager::NotifyStartManualRecording, true, nullptr},
    {3211, &CDeviceManager::NotifyStartManualRecording, false, nullptr},
    {3400, &CDeviceManager::NotifyIOState, true, nullptr},
    {3502, &CDeviceManager::NotifyIOState, true, nullptr},
    {3401, &CDeviceManager::NotifyIOState, false, nullptr},
    {3503, &CDeviceManager::NotifyIOState, false, nullptr},
    {3800, nullptr, false, &CDeviceManager::RefreshPatrolStatus},
    {3801, nullptr, false, &CDeviceManager::RefreshPatrolStatus},
    {3803, nullptr, false, &CDeviceManager::RefreshPatrolSettings},
    {3804, &CDeviceManager::NotifyPTZControlLock, true, nullptr},
    {3805, &CDeviceManager::NotifyPTZControlLock, false, nullptr},
    {3806, nullptr, false, &CDeviceManager::RefreshPTZSpeedParameter},
};

// ---- Modification events: what each one reloads or removes ----

enum class EModificationWork {
  kNone,            // not a modification event
  kStorageStatus,   // the recording server's storage module
  kDeviceReload,    // devices of one server, then their status
  kNothingMore,     // the rights events: the role check is all
  kServerReload,    // servers, then their addresses confirmed again
  kRemoveServers,   // servers gone from the site
  kRemoveDevices,   // devices gone from a server, then a reload
  kReload,          // the handler's data sets
  kPatrolLimits,    // PTZ patrol limits of the listed devices
  kMetadataReload,  // plug-ins, then units of plug-ins no longer offered
  kAddressBook,     // the user's address book changed
};

struct SModificationRow {
  int32_t first;
  int32_t last;
  EModificationWork work;
};

constexpr SModificationRow kModificationEvents[] = {
    {3109, 3111, EModificationWork::kStorageStatus}, {4000, 4000, EModificationWork::kDeviceReload},
    {6035, 6036, EModificationWork::kDeviceReload},  {6038, 6039, EModificationWork::kDeviceReload},
    {6013, 6014, EModificationWork::kNothingMore},   {6017, 6018, EModificationWork::kNothingMore},
    {6022, 6022, EModificationWork::kNothingMore},   {6025, 6025, EModificationWork::kNothingMore},
    {6033, 6033, EModificationWork::kServerReload},  {6034, 6034, EModificationWork::kRemoveServers},
    {6037, 6037, EModificationWork::kRemoveDevices}, {6000, 6006, EModificationWork::kReload},
    {6026, 6028, EModificationWork::kReload},        {6040, 6040, EModificationWork::kReload},
    {6048, 6048, EModificationWork::kReload},        {6052, 6053, EModificationWork::kReload},
    {6055, 6057, EModificationWork::kReload},        {6066, 6066, EModificationWork::kReload},
    {6047, 6047, EModificationWork::kPatrolLimits},  {6049, 6049, EModificationWork::kMetadataReload},
    {6067, 6067, EModificationWork::kAddressBook},
};

EModificationWork ModificationWorkOf(int32_t eventId) {
  for (const SModificationRow &row : kModificationEvents)
    if (eventId >= row.first && eventId <= row.last) return row.work;
  return EModificationWork::kNone;
}

// The events that change a user's rights: the role is checked again first.
bool IsRightsEvent(int32_t eventId) {
  for (int32_t id : {6013, 6014, 6017, 6018, 6022})
    if (id == eventId) return true;
  return false;
}

// The storage-volume events.
bool IsVolumeAbnormalEvent(int32_t eventId) {
  for (int32_t id : {3002, 3010, 3012, 3018, 3110, 3301})
    if (id == eventId) return true;
  return false;
}

// Action types and close types of the event-action pairs.
constexpr int32_t kActionAlarm = CTimedActionWorker::kAlarmState;
constexpr int32_t kActionSound = CTimedActionWorker::kAlertSound;
constexpr int32_t kActionPopup = CTimedActionWorker::kVideoPopup;
constexpr uint8_t kCloseAfterTime = CEventActionPairItem::kCloseAfterTime;
constexpr uint8_t kCloseByEvent = 2;

// The monitors of the first matrix entry of the pop-up for `matrixId`;
// false when the pop-up names no such matrix.
bool MatrixMonitors(const CVideoPopupActionParameter &parameter, quint64 matrixId, QList<unsigned int> &monitors) {
  for (const SVideoPopupMatrixItem &entry : parameter.GetMatrixMonitorList()) {
    if (entry.matrixId != matrixId) continue;
    for (uint32_t monitor : entry.monitorList) monitors.append(monitor);
    return true;
  }
  return false;
}

}  // namespace

void CEventDispatcher::ApplyDeviceEvent(const SEventInfo &event) {
  const qulonglong server = event.serverID;
  const qulonglong source = event.sourceID;
  if (event.eventID == kEventDescribed) {
    // Peer text: no control character reaches the log.
    SysUtils::engineLog("%s\n", LogText(event.description).constData());
    return;
  }
  if (event.eventID == kEventUnitUpdated) {
    IDeviceUnitAgent *unit = deviceManager->FindDeviceUnitAgent(server, source);
    if (!unit) return;
    std::vector<qulonglong> children;
    for (IDeviceAgent *child : unit->GetCameraAgents()) children.push_back(child->GetDeviceId());
    for (IDeviceAgent *child : unit->GetDIOAgents()) children.push_back(child->GetDeviceId());
    for (IDeviceAgent *child : unit->GetPTZAgents()) children.push_back(child->GetDeviceId());
    for (IDeviceAgent *child : unit->GetMetadataAgents()) children.push_back(child->GetDeviceId());
    for (qulonglong child : children) deviceManager->NotifyDeviceUpdated(child);
    return;
  }
  for (const SDeviceEventRow &row : kDeviceEvents) {
    if (row.eventId != event.eventID) continue;
    if (row.setState)
      (deviceManager->*row.setState)(server, source, row.on);
    else
      (deviceManager->*row.refresh)(server, source);
    return;
  }
}

void CEventDispatcher::HandleEvent(const SEventInfo &event) {
  ApplyDeviceEvent(event);
  SysUtils::engineLog("Event. serverID:%llu, sourceID:%llu, eventID:%d\n", event.serverID, event.sourceID,
                      event.eventID);

  if (ManagementLoginState() == kLoginStateLoggedIn) {
    if (event.eventID == kEventServerChanged) {
      SEventInfo reload = event;
      reload.eventID = kEventServerReload;
      reload.itemIdList = QList<qulonglong>{event.serverID};
      HandleModificationEvent(reload, nullptr);
    }
    HandleModificationEvent(event, nullptr);
    HandleVolumeAbnormalEvent(event);
  }

  HandleEventActions(event);

  if (!event.inSchedule) return;
  CManagementServerAgent *agent = ManagementAgent();
  if (agent && agent->HasEventActionPair(event.eventID, event.serverID, event.sourceID)) emit EventNotified(event);
}

int32_t CEventDispatcher::RunEventHandlerOnce(const SEventInfo &event, int32_t eventId) {
  SEventInfo copy = event;
  copy.eventID = eventId;
  CProtocolHandler *handler = CreateProtocolHandler(3, QVariant::fromValue(copy));
  const int32_t result = handler ? handler->Run() : kProtocolStepInvalid;
  RemoveProtocolHandler(handler);
  return result;
}

bool CEventDispatcher::HandleModificationEvent(const SEventInfo &event, CProtocolHandler *handler) {
  // A retry queued before a reset of the site names a handler that the
  // reset has deleted.
  if (handler && !protocolHandlers.contains(handler)) {
    SysUtils::engineLog("Retry modification event %d dropped: its protocol handler is gone.\n", event.eventID);
    return false;
  }
  CManagementServerAgent *agent = ManagementAgent();
  if (!agent) {
    RemoveProtocolHandler(handler);
    return false;
  }
  agent->ClearSettingChanged();
  // The generation of the model held, which the login chose with its agent.
  const bool firstGeneration = deviceManager->GetGeneration() == kSiteGenerationFirst;

  if (IsRightsEvent(event.eventID)) {
    SysUtils::engineLog("MGS id : %llu / connect status A : %d\n", static_cast<qulonglong>(agent->GetServerId()),
                        static_cast<int>(agent->GetConnectStatus()));
    const bool changed = IsRoleChanged();
    SysUtils::engineLog("MGS id : %llu / connect status B : %d\n", static_cast<qulonglong>(agent->GetServerId()),
                        static_cast<int>(agent->GetConnectStatus()));
    if (!changed) {
      RemoveProtocolHandler(handler);
      return false;
    }
    if (firstGeneration) RunEventHandlerOnce(event, kEventFirstGenReload);
  }

  const bool firstAttempt = handler == nullptr;
  if (handler) {
    SysUtils::engineLog("Retry modification event %d. Start from protocol %d. Host: %s\n", event.eventID,
                        handler->CurrentStep(), LogText(QString::fromStdString(host)).constData());
  } else {
    handler = CreateProtocolHandler(3, QVariant::fromValue(event));
  }

  if (modificationEventsEnabled.load()) {
    const EModificationWork work = ModificationWorkOf(event.eventID);
    // Runs the handler; false (with the retry queued) when it failed.
    auto runOrRetry = [&]() {
      if (handler->Run() == kProtocolStepOk) return true;
      RetryProtocol(kCmdModificationEvent, QVariant::fromValue(event), handler);
      return false;
    };
    switch (work) {
      case EModificationWork::kNone:
        RemoveProtocolHandler(handler);
        return false;
      case EModificationWork::kStorageStatus:
        if (IRecordingServerAgent *server = deviceManager->FindRecordingServerAgentById(event.serverID))
          server->RequestStorageModuleStatus();
        break;
      case EModificationWork::kDeviceReload: {
        // A first-generation server names its devices in its server tree:
        // that is read first, once; a retry resumes the device reload alone.
        if (firstGeneration && firstAttempt) {
          if (RunEventHandlerOnce(event, kEventServerReload) == kProtocolStepOk)
            PostCommand(kCmdStartIPConfirmation, QVariant(0));
          else
            SysUtils::engineLog("Get server list fail in 1.x server (%s:%d)\n",
                                LogText(QString::fromStdString(host)).constData(), port);
        }
        if (!runOrRetry()) return false;
        std::vector<qulonglong> devices;
        for (qulonglong id : event.itemIdList)
          if (IDeviceAgent *device = deviceManager->FindDeviceAgent(event.serverID, id))
            devices.push_back(device->GetDeviceId());
        IRecordingServerAgent *server = deviceManager->FindRecordingServerAgentById(event.serverID);
        if (!devices.empty() && server) server->RequestDeviceStatus(devices);
        break;
      }
      case EModificationWork::kNothingMore:
        break;
      case EModificationWork::kServerReload:
        if (!runOrRetry()) return false;
        PostCommand(kCmdStartIPConfirmation, QVariant(0));
        break;
      case EModificationWork::kRemoveServers:
        CallSiteModelChange(1);
        for (qulonglong id : event.itemIdList) deviceManager->RemoveServer(id);
        CallSiteModelChange(0);
        break;
      case EModificationWork::kRemoveDevices:
        for (qulonglong id : event.itemIdList) deviceManager->RemoveDevice(event.serverID, id);
        if (!runOrRetry()) return false;
        break;
      case EModificationWork::kReload:
        if (!runOrRetry()) return false;
        break;
      case EModificationWork::kPatrolLimits:
        if (IRecordingServerAgent *server = deviceManager->FindRecordingServerAgentById(event.serverID))
          if (IDeviceUnitRpcMediator *requests = server->GetRequestMediator())
            for (qulonglong id : event.itemIdList) requests->GetPatrolConstraints(id);
        break;
      case EModificationWork::kMetadataReload:
        if (!runOrRetry()) return false;
        agent->RemoveUnsupportedMetadataDevices();
        break;
      case EModificationWork::kAddressBook:
        if (event.itemIdList.contains(agent->GetCurrentUserId())) emit ServerAddressBookChanged(host, port);
        break;
    }
  }

  RemoveProtocolHandler(handler);
  if (!agent->IsSettingChanged()) return false;
  emit ServerSettingUpdate(agent->GetServerId(), event.eventID);
  return true;
}

void CEventDispatcher::HandleVolumeAbnormalEvent(const SEventInfo &event) {
  if (!IsVolumeAbnormalEvent(event.eventID)) return;
  SEventInfo report = event;
  if (CManagementServerAgent *agent = ManagementAgent())
    agent->GetEventName(report.auxiliaryCode, report.eventID, report.serverID, report.sourceID);
  emit VolumeAbnormalEventNotified(report);
}

void CEventDispatcher::HandleEventActions(const SEventInfo &event) {
  const QList<CEventActionPairItem> *pairs = deviceManager->GetEventActionPairs(event.serverID, event.sourceID);
  if (!pairs) return;
  // The model's list changes only on this thread; a copy keeps the walk
  // independent of what a receiver of the signals below may do to it.
  const QList<CEventActionPairItem> items = *pairs;
  CManagementServerAgent *agent = ManagementAgent();
  const quint64 roleKind = role.appRoleType;
  const quint64 matrixId = role.matrixId;
  const bool matrixRole = roleKind == static_cast<quint64>(CTimedActionWorker::kRoleMatrix);
  const bool bridgeRole = roleKind == static_cast<quint64>(CTimedActionWorker::kRoleBridge);
  const bool matrixKnown = matrixRole && agent && agent->IsMatrixExisting(matrixId);

  if (event.inSchedule) {
    for (const CEventActionPairItem &item : items) {
      if (item.eventId != event.eventID) continue;
      switch (item.actionTypeId) {
        case kActionPopup: {
          const auto *parameter = dynamic_cast<const CVideoPopupActionParameter *>(item.actionParameter.get());
          if (!parameter) break;
          if (item.closeActionType == kCloseAfterTime && (bridgeRole || matrixKnown)) {
            QueueTimedAction(item, event);
            break;
          }
          QList<unsigned int> monitors;
          if (bridgeRole) {
            for (uint32_t monitor : parameter->GetMonitorList()) monitors.append(monitor);
          } else if (!matrixKnown || !MatrixMonitors(*parameter, matrixId, monitors)) {
            break;
          }
          emit StartVideoPopup(event, monitors,
                               CTimedActionWorker::BuildPopupCameraList(*deviceManager, parameter->GetCameraList()));
          break;
        }
        case kActionSound:
          if (item.closeActionType == kCloseAfterTime) {
            QueueTimedAction(item, event);
            break;
          }
          alertSoundEvents.push_back(event);
          // The flag under the worker's sound lock, the signal after it: a
          // receiver may call back into the engine. The worker emits its own
          // sound signals after its lock as well.
          timedActionWorker->SetSoundHeldByEvent(true);
          emit StartAlertSound();
          break;
        case kActionAlarm:
          if (item.closeActionType == kCloseAfterTime)
            QueueTimedAction(item, event);
          else
            deviceManager->UpdateAlarmState(event.serverID, event.sourceID, static_cast<uint32_t>(item.eventId), true);
          break;
        default:
          break;
      }
    }
  }

  if (!agent || !agent->HasEventCouples(static_cast<unsigned int>(event.eventID))) return;
  QList<unsigned int> closed = agent->GetEventCouples(static_cast<unsigned int>(event.eventID)).values();
  std::sort(closed.begin(), closed.end());

  if (!alertSoundEvents.empty()) {
    const size_t before = alertSoundEvents.size();
    alertSoundEvents.remove_if([&](const SEventInfo &held) {
      return held.serverID == event.serverID && held.sourceID == event.sourceID &&
             closed.contains(static_cast<unsigned int>(held.eventID));
    });
    if (alertSoundEvents.size() != before && alertSoundEvents.empty()) StopImmediateAlertSound();
  }

  for (unsigned int starter : closed) {
    for (const CEventActionPairItem &item : items) {
      if (item.eventId != static_cast<int32_t>(starter) || item.closeActionType != kCloseByEvent) continue;
      if (item.actionTypeId == kActionPopup) {
        const auto *parameter = dynamic_cast<const CVideoPopupActionParameter *>(item.actionParameter.get());
        if (!parameter) continue;
        QList<unsigned int> monitors;
        if (bridgeRole) {
          for (uint32_t monitor : parameter->GetMonitorList()) monitors.append(monitor);
        } else if (!matrixRole || !MatrixMonitors(*parameter, matrixId, monitors)) {
          continue;
        }
        emit StopVideoPopupByEvent(event.serverID, event.sourceID, starter, monitors);
      } else if (item.actionTypeId == kActionAlarm) {
        deviceManager->UpdateAlarmState(event.serverID, event.sourceID, starter, false);
      }
    }
  }
}

void CEventDispatcher::QueueTimedAction(const CEventActionPairItem &item, const SEventInfo &event) {
  timedActionWorker->AddAction(item, event);
}

void CEventDispatcher::StopImmediateAlertSound() {
  // A timed sound still running keeps the sound on; it stops it itself.
  if (timedActionWorker->ReleaseSoundHeldByEvent()) emit StopAlertSound();
}
