#include "Classes/Bridge/ServerManager.h"

namespace sb {

void ServerManager::connectToCam(int32_t /*chIndex*/, int32_t /*layout*/) {}
void ServerManager::connectToCamWithHighResolution(int32_t /*chIndex*/) {}
void ServerManager::updateAudioAndPtzDeviceByChIndex(int32_t /*chIndex*/) {}
void ServerManager::stopconnectToCam() {}
void ServerManager::disconnectAllCam() {}
void ServerManager::disconnectAllPlaybackConnection() {}
void ServerManager::reloadAllDevices() {}
bool ServerManager::isCamStreaming(int32_t /*chIndex*/) { return false; }
bool ServerManager::getLiveViewConnection(int32_t /*chIndex*/) { return false; }
bool ServerManager::getPlaybackConnection(int32_t /*chIndex*/) { return false; }
bool ServerManager::isSupportSecondProfile(int32_t /*chIndex*/) { return false; }
bool ServerManager::isSupportSecondStreamByChIndex(int32_t /*chIndex*/) { return false; }
int32_t ServerManager::getConnectProfileTypeWithChIndex(int32_t /*chIndex*/) { return 0; }
void ServerManager::setConnectProfileTypeWithChIndex(int32_t /*chIndex*/, int32_t /*profiletype*/) {}
bool ServerManager::getDOState(int32_t /*doIndex*/, int32_t /*chIndex*/) { return false; }
bool ServerManager::getDIState(int32_t /*diIndex*/, int32_t /*chIndex*/) { return false; }
void ServerManager::setDOState(int32_t /*doIndex*/, int32_t /*chIndex*/, bool /*state*/) {}
bool ServerManager::getDOPrivilege(int32_t /*doIndex*/, int32_t /*chIndex*/) { return false; }
bool ServerManager::isSupportPTZ(int32_t /*chIndex*/) { return false; }
void ServerManager::getPresetByChIndex(int32_t /*chIndex*/) {}
bool ServerManager::isGetPresetByChIndex(int32_t /*chIndex*/) { return false; }
QStringList ServerManager::getPresetNameArrayByChIndex(int32_t /*chIndex*/) { return {}; }
void ServerManager::setPTZByChIndex(int32_t /*chIndex*/, const QString& /*withDirection*/) {}
void ServerManager::gotoPTZPresetByChIndex(int32_t /*chIndex*/, int32_t /*withIdx*/) {}
void ServerManager::setPresetDelegateByChIndex(int32_t /*chIndex*/, ControlHelperPresetDelegate* /*delegate*/) {}
bool ServerManager::isSupportAudio(int32_t /*chIndex*/) { return false; }
bool ServerManager::getLiveViewAudioStateByChIndex(int32_t /*chIndex*/) { return false; }
void ServerManager::setLiveviewAudioStateByChIndex(int32_t /*chIndex*/, bool /*state*/) {}
bool ServerManager::getPlaybackAudioStateByChIndex(int32_t /*chIndex*/) { return false; }
void ServerManager::setPlaybackAudioStateByChIndex(int32_t /*chIndex*/, bool /*state*/) {}
bool ServerManager::isSupportTalk(int32_t /*chIndex*/) { return false; }
bool ServerManager::getTalkStateByChIndex(int32_t /*chIndex*/) { return false; }
bool ServerManager::getPushNotificationEnableByChIndex(int32_t /*chIndex*/) { return false; }
bool ServerManager::isSupportPlayback(int32_t /*chIndex*/) { return false; }
bool ServerManager::isPlaybackStreaming(int32_t /*chIndex*/) { return false; }
bool ServerManager::playbackStartFromDate(int32_t /*chIndex*/, const QDateTime& /*startdate*/,
                                          const QDateTime& /*enddate*/) {
  return false;
}
bool ServerManager::playbackStartFromDate(int32_t /*chIndex*/, int32_t /*recordfile*/, const QDateTime& /*startdate*/,
                                          const QDateTime& /*enddate*/) {
  return false;
}
bool ServerManager::playbackStartFromDateByEvent(int32_t /*chIndex*/, const QDateTime& /*startdate*/,
                                                 const QDateTime& /*enddate*/) {
  return false;
}
bool ServerManager::playbackOpenRecord(int32_t /*chIndex*/, rosdk::ST_Rp_DataTime /*startdate*/,
                                       rosdk::ST_Rp_DataTime /*enddate*/) {
  return false;
}
bool ServerManager::playbackChangeRecordFile(int32_t /*chIndex*/, int32_t /*recordfile*/,
                                             rosdk::ST_Rp_DataTime /*startdate*/, rosdk::ST_Rp_DataTime /*enddate*/,
                                             rosdk::ST_Rp_DataTime /*seektime*/) {
  return false;
}
bool ServerManager::checkPlaybackLogTime(int32_t /*chIndex*/, int32_t /*recordfile*/,
                                         const rosdk::ST_Rp_DataTime* /*datetime*/) {
  return false;
}
void ServerManager::playbackStop(int32_t /*chIndex*/) {}
void ServerManager::playbackStopByEvent(int32_t /*chIndex*/) {}
void ServerManager::playbackPreviousFrame(int32_t /*chIndex*/) {}
void ServerManager::playbackNextFrame(int32_t /*chIndex*/) {}
void ServerManager::playbackPlay(int32_t /*chIndex*/) {}
void ServerManager::playbackReversePlay(int32_t /*chIndex*/) {}
void ServerManager::playbackPause(int32_t /*chIndex*/) {}
void ServerManager::playbackSeek(int32_t /*chIndex*/, rosdk::ST_Rp_DataTime /*seektime*/) {}
void ServerManager::playbackSetSpeed(int32_t /*chIndex*/, float /*speed*/) {}
float ServerManager::playbackGetSpeed(int32_t /*chIndex*/) { return 1.0f; }
rosdk::ST_Rp_DataTime ServerManager::playbackGetTime(int32_t /*chIndex*/) { return {}; }
int32_t ServerManager::playbackGetState(int32_t /*chIndex*/) { return 0; }
void ServerManager::disconnectAllCamExceptFrom(int32_t /*from*/, int32_t /*To*/) {}
QString ServerManager::getDeviceNameByChIndex(int32_t /*chIndex*/) { return QString(); }
int32_t ServerManager::getDeviceCidByChIndex(int32_t /*chIndex*/) { return -1; }
int32_t ServerManager::getDeviceLidByChIndex(int32_t /*chIndex*/) { return -1; }
uint64_t ServerManager::getExtDeviceCidByChIndex(int32_t /*chIndex*/) { return 0; }
uint64_t ServerManager::getExtDeviceLidByChIndex(int32_t /*chIndex*/) { return 0; }
QStringList ServerManager::getDODeviceNameList() { return {}; }
QStringList ServerManager::getDIDeviceNameList() { return {}; }
QStringList ServerManager::getDODeviceNameByChIndex(int32_t /*chIndex*/) { return {}; }
QStringList ServerManager::getDIDeviceNameByChIndex(int32_t /*chIndex*/) { return {}; }
bool ServerManager::getDOState(int32_t /*doIndex*/) { return false; }
bool ServerManager::getDIState(int32_t /*diIndex*/) { return false; }
void ServerManager::setDOState(int32_t /*doIndex*/, bool /*state*/) {}
bool ServerManager::getDOPrivilege(int32_t /*doIndex*/) { return false; }
void ServerManager::setTalkStateByChIndex(int32_t /*chIndex*/, bool /*state*/) {}
void ServerManager::disableTalkFunc() {}
void ServerManager::stopOpenAL() {}
QString ServerManager::getFilterPushNotificationServerID() { return QString(); }
QString ServerManager::getFilterPushNotificationUserName() { return QString(); }
void ServerManager::setPushNotificationEnableByChIndex(int32_t /*chIndex*/, bool /*enable*/) {}
std::vector<rosdk::ST_Rp_Server> ServerManager::getRecordingServerByMSIndex(int32_t /*index*/) { return {}; }
bool ServerManager::getCameraListFromByMSIndex(int32_t /*index*/, rosdk::ST_Rp_ID_Ext /*rsID*/) { return false; }

}  // namespace sb
