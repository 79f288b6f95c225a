#include "Classes/Bridge/ServerManager.h"

namespace sb {

void ServerManager::controlHelperConnectToServer(ControlHelper& /*helper*/, int32_t /*cameraCount*/) {}
void ServerManager::controlHelperCantConnectToServer(ControlHelper& /*helper*/) {}
void ServerManager::controlHelperEventHandleFromServer(ControlHelper& /*helper*/, rosdk::ST_Rp_Event /*event*/) {}
void ServerManager::controlHelperEventHandleFromServer(ControlHelper& /*helper*/,
                                                       rosdk::ST_Rp_Event_Ext /*event_ext*/) {}
void ServerManager::controlHelperDidRefreshImages(ControlHelper& /*helper*/, int32_t /*camIndex*/,
                                                  const RgbImage& /*camImg*/) {}
void ServerManager::controlHelperDidRefreshImagesBuf(ControlHelper& /*helper*/, int32_t /*camIndex*/,
                                                     const QByteArray& /*img*/, int32_t /*imgWidth*/,
                                                     int32_t /*imgHeight*/) {}
void ServerManager::controlHelperDidCameraSessionLost(ControlHelper& /*helper*/, int32_t /*camIndex*/) {}
void ServerManager::controlHelperDidPlaybackDisconnection(ControlHelper& /*helper*/) {}
void ServerManager::controlHelperDidUnsupportedFormat() {}
void ServerManager::controlHelperDidPbNextPreviosFrameSuccess(ControlHelper& /*helper*/) {}
void ServerManager::controlHelperAlertPlaybackEvent(ControlHelper& /*helper*/, int32_t /*camIndex*/,
                                                    int32_t /*event*/) {}
void ServerManager::controlHelperRefreshPlaybackTime(ControlHelper& /*helper*/, rosdk::ST_Rp_DataTime* /*starttime*/,
                                                     rosdk::ST_Rp_DataTime* /*endtime*/) {}
void ServerManager::controlHelperRefreshPlaybackTime(ControlHelper& /*helper*/, int32_t /*recordfile*/,
                                                     rosdk::ST_Rp_DataTime* /*startTime*/,
                                                     rosdk::ST_Rp_DataTime* /*endTime*/) {}
void ServerManager::controlHelperSupportDualRecordPlayback(ControlHelper& /*helper*/, int32_t /*camIndex*/) {}
void ServerManager::controlHelperChangePlaybackRecordFile(ControlHelper& /*helper*/, int32_t /*camIndex*/,
                                                          int32_t /*recordFile*/) {}
void ServerManager::controlHelperSave(ControlHelper& /*helper*/) {}
void ServerManager::controlHelperDidRefreshAudio(ControlHelper& /*helper*/, int32_t /*camIndex*/,
                                                 AudioData /*WithAudio*/) {}
void ServerManager::controlHelperStartEventViewByIndex(ControlHelper& /*helper*/, int32_t /*index*/) {}
void ServerManager::controlHelperDidTalkReserved(ControlHelper& /*helper*/, const QString& /*srv*/,
                                                 const QString& /*usr*/) {}
void ServerManager::controlHelperDidTalkSessionError(ControlHelper& /*helper*/) {}
void ServerManager::controlHelperQuotaTimeout(ControlHelper& /*helper*/) {}
void ServerManager::changeCameraOrderFrom(int32_t /*from*/, int32_t /*to*/) {}
void ServerManager::backupMyViewLayout() {}
void ServerManager::saveMyViewLayout() {}
void ServerManager::matchServerHandler(std::vector<std::shared_ptr<ControlHelper>>& /*serverHandler*/,
                                       const std::vector<std::shared_ptr<ServerInfo>>& /*refServerList*/) {}
void ServerManager::updateServerHandlerForNewView(std::shared_ptr<MyViewInfo> /*newView*/,
                                                  std::vector<std::shared_ptr<ControlHelper>>& /*refServerHandler*/) {}
void ServerManager::removeServerHandlerInCurrentView(std::vector<std::shared_ptr<ControlHelper>>& /*serverHandler*/) {}

}  // namespace sb
