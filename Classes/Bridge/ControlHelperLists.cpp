#include "Classes/Bridge/ControlHelper.h"

namespace sb {

void ControlHelper::update_CameraDeviceAndSensorProfileProfileInfo() {}
void ControlHelper::update_IODeviceInfo() {}
void ControlHelper::loginMyView(std::vector<std::shared_ptr<ServerInfo>> /*servers*/) {}
void ControlHelper::loginByEvent(std::vector<std::shared_ptr<ServerInfo>> /*servers*/) {}
void ControlHelper::loginMyViewThread(const std::vector<std::shared_ptr<ServerInfo>> & /*servers*/) {}
void ControlHelper::loginByEventThread(const std::vector<std::shared_ptr<ServerInfo>> & /*servers*/) {}
void ControlHelper::LoginByEventSucs() {}
void ControlHelper::update_AudioAndPtzDeviceInfoOnCam(int32_t /*index*/) {}
void ControlHelper::create_FakeCameraList() {}
bool ControlHelper::updateDeviceByMyView() { return false; }
bool ControlHelper::loginAndGetCameraList() { return false; }
bool ControlHelper::loginAndGetRecordingServerList() { return false; }
std::vector<rosdk::ST_Rp_Device> ControlHelper::getAllCameraList() { return {}; }
std::vector<rosdk::ST_Rp_Device_Ext> ControlHelper::getAllCameraListFromRecordingServer(
    rosdk::ST_Rp_ID_Ext /*serverId*/) {
  return {};
}
bool ControlHelper::updateCameraListFromRecordingServer(rosdk::ST_Rp_ID_Ext /*serverId*/) { return false; }
QString ControlHelper::getCameraNameFromIDExt(rosdk::ST_Rp_ID_Ext /*sensorId*/) { return QString(); }
const rosdk::ST_Rp_Device_Ext *ControlHelper::searchExtDeviceBySensorDeviceIndex(int32_t /*index*/) { return nullptr; }

}  // namespace sb
