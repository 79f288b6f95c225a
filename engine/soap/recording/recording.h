// Interface header of the recording service (namespace
// OrvoBoreaRecordingService): PTZ commands, presets and patrols, PTZ speed
// and lock, recording start and stop, recording dates, device and storage
// status, backup sizes, output relays, the present basic status, fisheye
// calibration and the address confirmation. soapcpp2 turns it into the
// records, classes, readers, writers, dispatcher and call stubs at build time.

#import "stlvector.h"

//gsoap rp service name:      RecordingService
//gsoap rp service style:     document
//gsoap rp service encoding:  literal
//gsoap rp service namespace: urn:example:borea-rp
//gsoap rp schema namespace:  urn:example:borea-rp
//gsoap rp schema form:       unqualified

// Literal XML: the element's inner content, markup included, as text.
typedef char *XML;

#import "schema/common.h"
#import "schema/ptz.h"
#import "shared/server_status.h"

// Presets and patrols of one PTZ motor.
struct rp__getPtzPresetResponse {
  bool setPresetByIndex;
  struct PhysicalPresetVector physicalPresets;
  struct DigitalPresetVector digitalPresets;
};
int rp__getPtzPreset(unsigned int sessionId, ULONG64 serverId, struct DeviceIDItem ptzMotorId,
                     struct rp__getPtzPresetResponse *r);
int rp__getPtzPatrolParameterLimit(unsigned int sessionId, ULONG64 serverId, struct DeviceIDItem ptzMotorId,
                                   struct rp__getPtzPatrolParameterLimitResponse &r);
int rp__getPtzPatrolStatus(unsigned int sessionId, ULONG64 serverId, struct DeviceIDItem ptzMotorId,
                           struct rp__getPtzPatrolStatusResponse &r);
int rp__getPtzPatrol(unsigned int sessionId, ULONG64 serverId, struct DeviceIDItem ptzMotorId,
                     struct rp__getPtzPatrolResponse &r);
int rp__setPtzPatrol(unsigned int sessionId, ULONG64 serverId, struct DeviceIDItem ptzMotorId,
                     struct PatrolList patrolList, struct rp__setPtzPatrolResponse &r);

// One PTZ command; the caller keeps the command object.
struct rp__ptzControlResponse { };
int rp__ptzControl(unsigned int sessionId, ULONG64 serverId, struct DeviceIDItem ptzMotorId,
                   PTZCommand *ptzCommand, struct rp__ptzControlResponse *r);
struct rp__lockPtzMotorResponse { };
int rp__lockPtzMotor(unsigned int sessionId, ULONG64 serverId, struct DeviceIDItem ptzMotorId,
                     struct rp__lockPtzMotorResponse *r);
struct rp__unlockPtzMotorResponse { };
int rp__unlockPtzMotor(unsigned int sessionId, ULONG64 serverId, struct DeviceIDItem ptzMotorId,
                       struct rp__unlockPtzMotorResponse *r);
struct rp__getPTZSpeedParameterResponse {
  XML resultXMLString;
};
int rp__getPTZSpeedParameter(unsigned int sessionId, ULONG64 serverId, struct DeviceIDItem ptzId,
                             ULONG64 cameraId, unsigned int streamProfileId,
                             struct rp__getPTZSpeedParameterResponse *r);
struct rp__setPTZSpeedParameterResponse { };
int rp__setPTZSpeedParameter(unsigned int sessionId, ULONG64 serverId, struct DeviceIDItem ptzId,
                             ULONG64 cameraId, unsigned int streamProfileId, XML inputXMLString,
                             struct rp__setPTZSpeedParameterResponse *r);

// Whether an address reaches the server of this id.
struct rp__AddressConfirmResponse { };
int rp__AddressConfirm(unsigned int sessionId, ULONG64 serverId, struct rp__AddressConfirmResponse *r);

// Device and storage status, recording dates and backup sizes.
struct rp__getDeviceStatusResponse {
  struct FailConfigItemList failList;
  struct UnitDeviceList unitDeviceList;
};
int rp__getDeviceStatus(unsigned int sessionId, ULONG64 serverId, ULONG64 deviceServerId,
                        struct BITS64_IDList unitDeviceIdList, struct rp__getDeviceStatusResponse *r);
// One "cameraIdList" child per camera, directly inside the request.
struct rp__getRecordingDatesResponse {
  std::string recordingDates;
};
int rp__getRecordingDates(unsigned int sessionId, ULONG64 serverId, std::vector<struct DeviceIDItem> cameraIdList,
                          LONG64 startDate, LONG64 endDate, int areaCode, int dst,
                          struct rp__getRecordingDatesResponse &r);
// The size is copied to the caller only after the whole answer was read.
int rp__queryBackupDataSize(unsigned int sessionId, ULONG64 serverId, struct DeviceIDItem_NotAttribute cameraId,
                            LONG64 startTime, LONG64 endTime, ULONG64 &size);
struct rp__getStorageModuleStatusResponse {
  unsigned int status;
  unsigned int progress;
  std::string description;
  unsigned int totalStep;
  unsigned int presentStep;
};
int rp__getStorageModuleStatus(unsigned int sessionId, ULONG64 serverId,
                               struct rp__getStorageModuleStatusResponse *r);

// Manual recording and output relays.
struct rp__startRecordingResponse { };
int rp__startRecording(unsigned int sessionId, ULONG64 serverId, struct DeviceIDItem cameraId,
                       struct rp__startRecordingResponse *r);
struct rp__stopRecordingResponse { };
int rp__stopRecording(unsigned int sessionId, ULONG64 serverId, struct DeviceIDItem cameraId,
                      struct rp__stopRecordingResponse *r);
struct rp__outputRelayControlResponse { };
int rp__outputRelayControl(unsigned int sessionId, ULONG64 serverId, struct DeviceIDItem outputRelayId,
                           bool turnOn, struct rp__outputRelayControlResponse *r);

// The server's present basic status (its answer: shared/server_status.h).
int rp__getPresentServerBasicStatus(unsigned int sessionId, ULONG64 serverId,
                                    struct rp__getPresentServerBasicStatusResponse *r);
struct rp__getFisheyeCalibrateParameterListResponse {
  XML resultXMLString;
};
int rp__getFisheyeCalibrateParameterList(unsigned int sessionId, ULONG64 serverId, XML inputXMLString,
                                         struct rp__getFisheyeCalibrateParameterListResponse *r);

// Elements of the schema that the client never sends: readable and writable
// through the dispatchers only, no call stubs.
struct rp__doStorageModuleRepair {
  unsigned int sessionId;
  ULONG64 serverId;
  unsigned int mode;
};
struct rp__doStorageModuleRepairResponse { };
struct rp__getServerDetailStatus {
  unsigned int sessionId;
  ULONG64 serverId;
};
struct rp__getServerDetailStatusResponse {
  struct NameValueStringPairList statusList;
};
struct rp__getMultiSourceRecordedTimeRange {
  unsigned int sessionId;
  ULONG64 serverId;
  std::vector<struct DeviceIDItem> cameraIdList;
};
struct rp__getMultiSourceRecordedTimeRangeResponse {
  std::vector<struct TimeRange> timeRange;
};
struct rp__getVideoLog {
  unsigned int sessionId;
  struct DeviceIDList_NotAttribute cameraIdList;
  LONG64 startTime;
  LONG64 endTime;
};
struct rp__getVideoLogResponse {
  std::vector<struct log> log;
};
