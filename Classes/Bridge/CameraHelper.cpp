#include "Classes/Bridge/CameraHelper.h"

#include <utility>

namespace sb {

CameraHelper::CameraHelper() = default;

CameraHelper::~CameraHelper() { ctrlHelperDelegate_.clear(); }

void CameraHelper::initValue() {}

std::shared_ptr<ServerInfo> CameraHelper::serverInfo() const { return serverInfo_; }
void CameraHelper::setServerInfo(std::shared_ptr<ServerInfo> serverInfo) { serverInfo_ = std::move(serverInfo); }
void CameraHelper::setCtrlHelperDelegate(CameraHelperDelegate *delegate) { ctrlHelperDelegate_.set(delegate); }
int32_t CameraHelper::eProfileType() const { return eProfileType_.load(); }
void CameraHelper::setEProfileType(int32_t profileType) { eProfileType_.store(profileType); }
int32_t CameraHelper::eMaxProfile() const { return eMaxProfile_.load(); }
void CameraHelper::setEMaxProfile(int32_t maxProfile) { eMaxProfile_.store(maxProfile); }
int32_t CameraHelper::cameraIndex() const { return cameraIndex_; }
void CameraHelper::setCameraIndex(int32_t index) { cameraIndex_ = index; }
int32_t CameraHelper::eRecordFile() const { return eRecordFile_.load(); }
void CameraHelper::setERecordFile(int32_t recordFile) { eRecordFile_.store(recordFile); }
void CameraHelper::setLvPlayer(rosdk::RoSDKHandle *player) { m_lvPlayer = player; }
void CameraHelper::setPbPlayer(rosdk::RoSDKHandle *player) { m_pbPlayer = player; }

void CameraHelper::setRpDevice(const rosdk::ST_Rp_Device & /*device*/) {}
rosdk::ST_Rp_Device CameraHelper::getRpDevice() const { return {}; }
void CameraHelper::setPbRpDevice(const rosdk::ST_Rp_Device & /*device*/) {}
rosdk::ST_Rp_Device CameraHelper::getPbRpDevice() const { return {}; }
void CameraHelper::setRpDeviceExt(const rosdk::ST_Rp_SubDevice_Ext & /*device*/) {}
rosdk::ST_Rp_SubDevice_Ext CameraHelper::getRpDeviceExt() const { return {}; }
void CameraHelper::setPbRpDeviceExt(const rosdk::ST_Rp_SubDevice_Ext & /*device*/) {}
rosdk::ST_Rp_SubDevice_Ext CameraHelper::getPbRpDeviceExt() const { return {}; }

void CameraHelper::liveViewConnect() {}
void CameraHelper::liveViewDisconnect() {}
void CameraHelper::playbackConnect() {}
void CameraHelper::playbackDisconnect() {}

bool CameraHelper::isLiveViewConnectionCreated() const { return false; }
bool CameraHelper::isPlaybackConnectionCreated() const { return false; }
int32_t CameraHelper::getConnectProfile() const { return 0; }
bool CameraHelper::getLiveViewAudioStatus() const { return false; }
bool CameraHelper::isPbOpenRecordSuccess() const { return false; }
void CameraHelper::setPbOpenRecordSuccess() {}

int32_t CameraHelper::setLiveviewAudioState(bool /*on*/) { return rosdk::RoSDK_EFAIL; }

int32_t CameraHelper::checkLiveViewConnection() { return rosdk::RoSDK_EFAIL; }
int32_t CameraHelper::checkPlaybackConnection() { return rosdk::RoSDK_EFAIL; }
int32_t CameraHelper::liveViewStopConnection() { return rosdk::RoSDK_EFAIL; }
int32_t CameraHelper::playbackStopConnection() { return rosdk::RoSDK_EFAIL; }
int32_t CameraHelper::playbackGetCurrentFrame(rosdk::ST_Rp_Frame * /*frame*/) { return rosdk::RoSDK_EFAIL; }

void CameraHelper::readStreamingDataResponse(const RgbImage & /*image*/) {}
void CameraHelper::readStreamingDataResponse(const QByteArray & /*bytes*/, int32_t /*Length*/, int32_t /*Width*/,
                                             int32_t /*Hieght*/) {}
void CameraHelper::readAudioStreamingDataResponse(const AudioData * /*audio*/) {}
void CameraHelper::errorHandleResponse(int32_t /*code*/) {}

void CameraHelper::onLiveViewPicture(rosdk::ST_Rp_DataTime, const uint8_t *, int32_t, int32_t, int32_t, void *) {}
void CameraHelper::onLiveViewFrame(rosdk::ST_Rp_DataTime, const uint8_t *, int32_t, int32_t, int32_t, void *) {}
void CameraHelper::onPlaybackFrame(rosdk::ST_Rp_DataTime, const uint8_t *, int32_t, int32_t, int32_t, void *) {}
void CameraHelper::onLiveViewAudio(rosdk::ST_Rp_DataTime, const uint8_t *, int32_t, int32_t, int32_t, int32_t, void *) {
}
void CameraHelper::onPlaybackAudio(rosdk::ST_Rp_DataTime, const uint8_t *, int32_t, int32_t, int32_t, int32_t, void *) {
}
void CameraHelper::onLiveViewStatus(int32_t, void *) {}
void CameraHelper::onPlaybackStatus(int32_t, void *) {}

}  // namespace sb
