#include "Classes/Bridge/ControlHelper.h"

namespace sb {

bool ControlHelper::playbackStartFromDate(int32_t /*index*/, const QDateTime& /*startdate*/,
                                          const QDateTime& /*enddate*/) {
  return false;
}
bool ControlHelper::playbackStartFromDate(int32_t /*index*/, int32_t /*recordfile*/, const QDateTime& /*startdate*/,
                                          const QDateTime& /*enddate*/) {
  return false;
}
bool ControlHelper::playbackStartFromDateByEvent(int32_t /*index*/, const QDateTime& /*startdate*/,
                                                 const QDateTime& /*enddate*/) {
  return false;
}
int32_t ControlHelper::resetPbConnection(int32_t /*index*/) { return rosdk::RoSDK_EFAIL; }
bool ControlHelper::checkPlaybackTime(int32_t /*index*/, rosdk::ST_Rp_DataTime* /*startdate*/,
                                      rosdk::ST_Rp_DataTime* /*enddate*/) {
  return false;
}
bool ControlHelper::checkPlaybackTime(int32_t /*index*/, int32_t /*recordfile*/, rosdk::ST_Rp_DataTime* /*startdate*/,
                                      rosdk::ST_Rp_DataTime* /*enddate*/) {
  return false;
}
bool ControlHelper::checkPlaybackLogTime(int32_t /*index*/, int32_t /*recordfile*/,
                                         const rosdk::ST_Rp_DataTime* /*datetime*/) {
  return false;
}
bool ControlHelper::checkPlaybackLogTime(int32_t /*index*/, int32_t /*recordfile*/,
                                         rosdk::ST_Rp_DataTime* /*starttime*/, rosdk::ST_Rp_DataTime* /*endtime*/) {
  return false;
}
bool ControlHelper::playbackOpenRecord(rosdk::ST_Rp_DataTime /*startdate*/, rosdk::ST_Rp_DataTime /*enddate*/) {
  return false;
}
void ControlHelper::playbackStop(int32_t /*index*/) {}
void ControlHelper::playbackStopByEvent(int32_t /*index*/) {}
void ControlHelper::playbackPlay() {}
void ControlHelper::playbackReversePlay() {}
void ControlHelper::playbackPause() {}
void ControlHelper::playbackPreviousFrame(int32_t /*index*/) {}
void ControlHelper::playbackNextFrame(int32_t /*index*/) {}
void ControlHelper::playbackSeek(rosdk::ST_Rp_DataTime /*time*/) {}
float ControlHelper::playbackGetSpeed() { return 1.0f; }
void ControlHelper::playbackSetSpeed(float /*speed*/) {}
rosdk::ST_Rp_DataTime ControlHelper::playbackGetTime() { return {}; }
int32_t ControlHelper::playbackGetState() { return 0; }
bool ControlHelper::playbackChangeRecordFile(int32_t /*index*/, int32_t /*recordfile*/,
                                             rosdk::ST_Rp_DataTime /*startdate*/, rosdk::ST_Rp_DataTime /*enddate*/,
                                             rosdk::ST_Rp_DataTime /*seektime*/) {
  return false;
}
bool ControlHelper::getPlaybackConnection(int32_t /*index*/) { return false; }
void ControlHelper::disconnectAllPlaybackConnection() {}
void ControlHelper::checkPbConnection(Thread& /*self*/) {}

}  // namespace sb
