// The answer of rp:getPresentServerBasicStatus, which the management,
// recording and server-status services all offer. Each of them imports this
// file and declares the operation itself (the stubs differ in whether the
// caller passes the answer by pointer or by reference).

#import "shared/common.h"

struct rp__getPresentServerBasicStatusResponse {
  unsigned char bitrateUnit;
  unsigned int validBitMask;
  unsigned int ulBitrate1;
  unsigned int dlBitrate1;
  unsigned int ulBitrate2;
  unsigned int dlBitrate2;
  float cpuTemperature;
  float systemTemperature;
  unsigned short cpuFanSpeed;
  unsigned short systemFanSpeed;
  float cpuLoading;
  struct VolumeCapacityList volumeCapacityList;
  unsigned char storageModuleStatus;
};
