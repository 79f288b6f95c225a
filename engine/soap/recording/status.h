// Interface header of the server-status service (namespace
// ServerStatusService). The client calls one operation through it,
// rp:getPresentServerBasicStatus; the other elements are readable and
// writable through its dispatchers.

#import "stlvector.h"

//gsoap rp service name:      ServerStatusService
//gsoap rp service style:     document
//gsoap rp service encoding:  literal
//gsoap rp service namespace: urn:example:borea-rp
//gsoap rp schema namespace:  urn:example:borea-rp
//gsoap rp schema form:       unqualified

#import "schema/common.h"
#import "shared/server_status.h"

int rp__getPresentServerBasicStatus(unsigned int sessionId, ULONG64 serverId,
                                    struct rp__getPresentServerBasicStatusResponse *r);

// Not called by the client.
struct rp__AddressConfirm {
  unsigned int sessionId;
  ULONG64 serverId;
};
struct rp__AddressConfirmResponse { };
struct rp__getDeviceStatus {
  unsigned int sessionId;
  ULONG64 serverId;
  ULONG64 deviceServerId;
  struct BITS64_IDList unitDeviceIdList;
};
struct rp__getDeviceStatusResponse {
  struct FailConfigItemList failList;
  struct UnitDeviceList unitDeviceList;
};
struct rp__getRecordingDates {
  unsigned int sessionId;
  ULONG64 serverId;
  std::vector<struct DeviceIDItem> cameraIdList 1;
  LONG64 startDate;
  LONG64 endDate;
  int areaCode;
  int dst;
};
struct rp__getRecordingDatesResponse {
  std::string recordingDates;
};
struct rp__getServerDetailStatus {
  unsigned int sessionId;
  ULONG64 serverId;
};
struct rp__getServerDetailStatusResponse {
  struct NameValueStringPairList statusList;
};
// This service names the device of a recording start or stop sourceNodeId.
struct rp__startRecording {
  unsigned int sessionId;
  ULONG64 serverId;
  struct DeviceIDItem sourceNodeId;
};
struct rp__startRecordingResponse { };
struct rp__stopRecording {
  unsigned int sessionId;
  ULONG64 serverId;
  struct DeviceIDItem sourceNodeId;
};
struct rp__stopRecordingResponse { };
