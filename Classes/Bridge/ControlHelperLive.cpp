#include "Classes/Bridge/ControlHelper.h"

namespace sb {

void ControlHelper::connectToCam(int32_t /*index*/, int32_t /*eLayout*/) {}
void ControlHelper::connectToAllCam() {}
void ControlHelper::connectToCamWithHighResolution(int32_t /*index*/) {}
void ControlHelper::setProfileTypeWithCam(int32_t /*index*/, int32_t /*profiletype*/) {}
int32_t ControlHelper::getProfileTypeWithCam(int32_t /*index*/) { return 0; }
int32_t ControlHelper::getConnectProfileTypeWithCam(int32_t /*index*/) { return 0; }
bool ControlHelper::getLiveViewConnection(int32_t /*index*/) { return false; }
bool ControlHelper::isCamStreaming(int32_t /*index*/) { return false; }
void ControlHelper::disconnectAllCam() {}
void ControlHelper::stopconnectToCam() {}
void ControlHelper::stop() {}
void ControlHelper::stopStream() {}
void ControlHelper::checkConnection(Thread& /*self*/) {}
void ControlHelper::reloadAllDevices() {}
void ControlHelper::saveServerInfo() {}
void ControlHelper::cameraHelperDidRefreshImage(int32_t /*index*/, const RgbImage& /*image*/) {}
void ControlHelper::cameraHelperDidRefreshImage(int32_t /*index*/, const QByteArray& /*raw*/, int32_t /*length*/,
                                                int32_t /*width*/, int32_t /*height*/) {}
void ControlHelper::cameraHelperDidRefreshAudio(int32_t /*index*/, const AudioData& /*audio*/) {}
void ControlHelper::cameraHelperErrorHandle(int32_t /*index*/, int32_t /*error*/) {}
void ControlHelper::cameraHelperPlaybackFeedbackHandle(int32_t /*index*/) {}

}  // namespace sb
