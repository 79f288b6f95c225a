// What keeps the model in step with the servers between list fetches:
// connection status, confirmed addresses, failover moves, alarms, device
// events, device status, camera associations and metadata sources.
#include "engine/devices/manager/CDeviceManager.h"

void CDeviceManager::OnChangeServerConnection(qulonglong, IServerAgent::EConnectStatus) {}

void CDeviceManager::OnServerConnectionStatusChanged(qulonglong) {}

void CDeviceManager::OnRoFisheyeCalibrationUpdated(qulonglong, qulonglong, CalibrateParameterList) {}

void CDeviceManager::SetConfirmedIP(const QByteArray &, uint32_t, uint64_t) {}

void CDeviceManager::MoveDevicesToServer(uint64_t, uint64_t) {}

void CDeviceManager::MoveDevicesOfFailoverTarget(uint64_t) {}

void CDeviceManager::ReleaseFailover(uint64_t) {}

void CDeviceManager::UpdateAlarmState(uint64_t, uint64_t, uint32_t, bool) {}

void CDeviceManager::NotifyStartRecording(uint64_t, uint64_t, bool) {}

void CDeviceManager::NotifyStartManualRecording(uint64_t, uint64_t, bool) {}

void CDeviceManager::NotifyIOState(uint64_t, uint64_t, bool) {}

void CDeviceManager::RefreshPatrolStatus(uint64_t, uint64_t) {}

void CDeviceManager::RefreshPatrolSettings(uint64_t, uint64_t) {}

void CDeviceManager::NotifyPTZControlLock(uint64_t, uint64_t, bool) {}

void CDeviceManager::RefreshPTZSpeedParameter(uint64_t, uint64_t) {}

void CDeviceManager::NotifyDeviceUpdated(uint64_t) {}

void CDeviceManager::OnDeviceStatus(uint64_t, const std::vector<SDeviceStatusInfo> &, uint32_t, void *) {}

void CDeviceManager::UpdateCameraAssociations(const std::vector<SServerCameraAssociations> &) {}

void CDeviceManager::UpdateMetadataSourceParameters(const MetadataSourceParameterMap &) {}

void CDeviceManager::UpdateMetadataSourceTags(uint64_t, const std::vector<SMetadataSourceTag> &) {}
