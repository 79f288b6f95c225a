#include "Classes/Bridge/ControlHelper.h"

namespace sb {

bool ControlHelper::getPTZCapOnCam(int32_t /*index*/) { return false; }
void ControlHelper::setPTZOnCamera(int32_t /*index*/, const QString& /*withDirection*/) {}
void ControlHelper::gotoPTZPreset(int32_t /*index*/, int32_t /*withIdx*/) {}
void ControlHelper::getPresetToCam(int32_t /*index*/) {}
void ControlHelper::getPresetThread() {}
void ControlHelper::getPresetOK() {}
void ControlHelper::setPresentStatus(bool /*status*/) {}
void ControlHelper::forceOutPut(int32_t /*index*/, bool /*state*/) {}
bool ControlHelper::queryDOState(int32_t /*index*/) { return false; }
bool ControlHelper::queryDIState(int32_t /*index*/) { return false; }
bool ControlHelper::getDOPrivilege(int32_t /*index*/) { return false; }
QStringList ControlHelper::getDODeviceNameList() { return {}; }
QStringList ControlHelper::getDIDeviceNameList() { return {}; }
void ControlHelper::forceOutPutOnCam(int32_t /*index*/, int32_t /*doIndex*/, bool /*state*/) {}
bool ControlHelper::queryDOStateOnCam(int32_t /*index*/, int32_t /*doIndex*/) { return false; }
bool ControlHelper::queryDIStateOnCam(int32_t /*index*/, int32_t /*diIndex*/) { return false; }
bool ControlHelper::getDOPrivilegeOnCam(int32_t /*index*/, int32_t /*doIndex*/) { return false; }
QStringList ControlHelper::getDODeviceNameOnCam(int32_t /*index*/) { return {}; }
QStringList ControlHelper::getDIDeviceNameOnCam(int32_t /*index*/) { return {}; }
bool ControlHelper::getLiveViewAudioCapOnCam(int32_t /*index*/) { return false; }
bool ControlHelper::getLiveViewAudioStatusOnCam(int32_t /*index*/) { return false; }
int32_t ControlHelper::setLiveviewAudioStateOnCam(int32_t /*index*/, bool /*state*/) { return rosdk::RoSDK_EFAIL; }
bool ControlHelper::getPlaybackAudioStatus() { return false; }
void ControlHelper::setPlaybackAudioState(bool /*state*/) {}
bool ControlHelper::getTalkCapOnCam(int32_t /*index*/) { return false; }
bool ControlHelper::setTalkStateOnCam(int32_t /*index*/, bool /*state*/,
                                      rosdk::ST_Rp_TalkAudioFormat* /*audioFormat*/) {
  return false;
}
void ControlHelper::audioControllerHandleCallback(TalkCapture& /*controller*/, const uint8_t* /*rawData*/,
                                                  int32_t /*dataSize*/) {}
void ControlHelper::handelReservedTalk(const rosdk::ST_Rp_Event& /*event*/) {}

}  // namespace sb
