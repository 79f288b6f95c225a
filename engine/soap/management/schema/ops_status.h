// Local display and fisheye calibration, server basic status and volumes,
// server status overview and connection status. Every request carries
// `sessionId` first and, when it changes the configuration, `commitId` second.

#import "shared/server_status.h"

struct AutoScanSetting {
  // The interval is a plain value and is sent even when this is false, so check the flag before
  // using it.
  bool enable;
  unsigned int autoScanInterval;
};
struct ToolBarSetting {
  bool enable;
  bool showDate;
  bool showTime;
  std::string dateFormat;
  std::string timeFormat;
};
struct DisplayCameraListItem {
  // Combines a 64-bit camera id with the stream chosen for it, so the same camera can be shown
  // with another stream without touching its own settings.
  ULONG64 id;
  unsigned int selectedStream;
};
struct DisplayCameraList {
  std::vector<struct DisplayCameraListItem> item;
};
struct LocalDisplaySetting {
  bool enable;
  // Plain text, not an index. ParametersUIOptions offers layouts and resolutions as strings too,
  // so a choice is stored by its text and not by its position.
  std::string selectedGridLayout;
  std::string screenResolution;
  bool fixAspectRatio;
  bool cameraNameOSD;
  // These nested settings are held by value and thus always exist; each has its own `enable`,
  // separate from the one for the whole display.
  struct AutoScanSetting autoScan;
  struct ToolBarSetting toolBar;
  struct DisplayCameraList cameraList;
};
struct ParametersUIOptions {
  struct stringList screenResolutionOption;
  struct stringList gridLayoutOption;
};

struct rp__getFisheyeCalibrateParameterListResponse {
  XML resultXMLString;
};
// Has no commitId, as it only reads; what to read is described in the input document.
int rp__getFisheyeCalibrateParameterList(unsigned int sessionId, ULONG64 serverId, XML inputXMLString,
                                         struct rp__getFisheyeCalibrateParameterListResponse &r);
struct rp__setConfigLocalDisplayResponse { };
// The settings are a pointer and may be null, in which case the element is left out. Read the
// present settings first, since the struct holds them all together.
int rp__setConfigLocalDisplay(unsigned int sessionId, unsigned int commitId, ULONG64 serverId,
                              struct LocalDisplaySetting *localDisplayConfig,
                              struct rp__setConfigLocalDisplayResponse &r);
struct rp__getConfigLocalDisplayResponse {
  struct LocalDisplaySetting *localDisplayConfig;
};
int rp__getConfigLocalDisplay(unsigned int sessionId, ULONG64 serverId,
                              struct rp__getConfigLocalDisplayResponse &r);
struct rp__getConfigLocalDisplayUIOptionsResponse {
  struct ParametersUIOptions *options;
};
int rp__getConfigLocalDisplayUIOptions(unsigned int sessionId, ULONG64 serverId,
                                       struct rp__getConfigLocalDisplayUIOptionsResponse &r);

struct VolumeGroupItem {
  // Written as an attribute with a capital letter. XML names are case-sensitive, so `id` would not
  // match.
  @unsigned int Id;
  std::string name;
  bool isDefault;
  // The 32-bit ids correspond to the type of VolumeItem's Id, while deviceList below holds 64-bit
  // device ids. Do not mix the two lists.
  struct BITS32_IDList volumeIdList;
  struct BITS64_IDList deviceList;
};
struct VolumeGroupList {
  std::vector<struct VolumeGroupItem> item;
};
struct VolumeOwner {
  ULONG64 managementServerId;
  std::string managementServerName;
  std::string version;
};
struct VolumeStatus {
  struct VolumeOwner *owner;
  // A pointer to a number, so that "not reported" differs from zero: null writes no element, while
  // a pointer to 0 writes the value 0.
  unsigned int *state;
};
struct VolumeItem {
  @unsigned int Id;
  std::string name;
  unsigned int currentAttachedServiceType;
  // Both sizes are 32-bit, so a value above 4294967295 does not fit. MetadataDBInfo uses 64-bit
  // sizes; do not copy between them without a range check.
  unsigned int size;
  unsigned int usedSize;
  struct VolumeStatus status;
};
struct VolumeList {
  std::vector<struct VolumeItem> item;
};

// The server's present basic status; the answer is declared with the
// recording and status services' (shared/server_status.h).
int rp__getPresentServerBasicStatus(unsigned int sessionId, ULONG64 serverId,
                                    struct rp__getPresentServerBasicStatusResponse &r);
struct rp__setConfigVolumeGroupResponse {
  // Carries allocated ids in the failure report type, as rp__addUnitDevices does; there is no
  // separate failList.
  struct FailConfigItemList allocatedIdList;
};
int rp__setConfigVolumeGroup(unsigned int sessionId, unsigned int commitId, ULONG64 serverId,
                             struct VolumeGroupList *volumeGroupList,
                             struct rp__setConfigVolumeGroupResponse &r);
struct rp__getConfigVolumeGroupResponse {
  // The groups are a pointer and may be null, while the volume list below always exists and may be
  // empty.
  struct VolumeGroupList *volumeGroupList;
  struct VolumeList systemVolumeList;
};
int rp__getConfigVolumeGroup(unsigned int sessionId, ULONG64 serverId,
                             struct rp__getConfigVolumeGroupResponse &r);
struct rp__setManagementVolumeResponse { };
// Addresses one volume by its id and has no serverId, unlike the volume group operations.
int rp__setManagementVolume(unsigned int sessionId, unsigned int commitId, unsigned int selectVolumeId,
                            bool applyConfigInSelectedVolume, struct rp__setManagementVolumeResponse &r);
struct rp__getManagementVolumeResponse {
  unsigned int currentSelectVolumeId;
  struct VolumeList allVolumeList;
};
int rp__getManagementVolume(unsigned int sessionId, struct rp__getManagementVolumeResponse &r);

// Status of several servers at once.
struct ServerDetailStatusOverviewItem {
  // Match on the id together with serverType, since nothing in this record promises that ids are
  // unique across types.
  ULONG64 id;
  unsigned int serverType;
  // Name and value pairs let a server report further figures without a change to this struct, so
  // readers should accept names they do not know.
  struct NameValueStringPairList statusList;
};
struct ServerDetailStatusOverviewList {
  std::vector<struct ServerDetailStatusOverviewItem> item;
};
struct ServerConnectionStatusItem {
  ULONG64 id;
  unsigned int serverType;
  unsigned int status;
  // A plain number, so it is present for each server, even one without a target; there is no null
  // to test.
  ULONG64 failoverTargetId;
  ULONG64 launchedTime;
};
struct ServerConnectionStatusList {
  std::vector<struct ServerConnectionStatusItem> item;
};
struct rp__getServerDetailStatusOverviewResponse {
  struct FailConfigItem6List failList;
  struct ServerDetailStatusOverviewList statusOverviewList;
};
int rp__getServerDetailStatusOverview(unsigned int sessionId, struct ServerIDItemList serverIdList,
                                      struct rp__getServerDetailStatusOverviewResponse &r);
struct rp__getServerConnectionStatusResponse {
  // Holds servers whose status could not be obtained. That differs from a server that is listed
  // below with a status of its own.
  struct FailConfigItem6List failList;
  struct ServerConnectionStatusList statusList;
};
int rp__getServerConnectionStatus(unsigned int sessionId, struct ServerIDItemList serverIdList,
                                  struct rp__getServerConnectionStatusResponse &r);
