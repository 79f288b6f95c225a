// Device search and supported devices, recording settings, camera parameters
// and camera associations, FTP and automatic backup, product attributes and
// character sets.

struct SupportIODeviceItem {
  // Member names become XML names, so the capital T in `Type` is part of the protocol.
  @std::string Type;
  unsigned int supportAddressIdRange;
  unsigned int digitalInputNumber;
  unsigned int outputRelayNumber;
  struct BITS32_IDList supportEventIdList;
};
struct SupportIODeviceList {
  std::vector<struct SupportIODeviceItem> item;
};
struct SupportVideoDeviceModelItem {
  @std::string modelName;
  unsigned int videoDeviceType;
  unsigned int cameraNumber;
  unsigned int digitalInputNumber;
  unsigned int outputRelayNumber;
  unsigned int speakercameraNumber;
  unsigned int microphoneNumber;
  unsigned int ptzMotorNumber;
  unsigned int defaultProtocol;
  struct BITS32_IDList supportEventIdList;
  struct BITS32_IDList supportProtocolList;
  std::string defaultUsername;
  std::string defaultPassword;
};
struct SupportVideoDeviceModelList {
  std::vector<struct SupportVideoDeviceModelItem> item;
};
struct SupportVenderItem {
  @std::string venderName;
  struct SupportVideoDeviceModelList modelList;
};
// Three levels: vendor, then its models, then each model's counts and id lists. Model names are
// attributes nested inside a vendor, so a lookup starts with the vendor.
struct SupportVideoDeviceVenderModelList {
  std::vector<struct SupportVenderItem> item;
};
// Held by no element; reached only through the element dispatcher.
struct DeviceSupportEventItem {
  @unsigned short deviceType;
  struct BITS32_IDList eventIdList;
};
struct DeviceSupportEventList {
  std::vector<struct DeviceSupportEventItem> item;
};

// The search id is the key for rp__getSearchDeviceResult, which also takes the server id again, so
// a caller has to keep both numbers between the two calls.
struct rp__searchDeviceResponse {
  unsigned int searchId;
};
int rp__searchDevice(unsigned int sessionId, ULONG64 serverId, unsigned int searchTotalTime,
                     struct rp__searchDeviceResponse &r);
struct rp__getSearchDeviceResultResponse {
  SearchedDeviceList *searchedDeviceList;
};
int rp__getSearchDeviceResult(unsigned int sessionId, ULONG64 serverId, unsigned int searchId,
                              struct rp__getSearchDeviceResultResponse &r);
struct rp__detectUnitDeviceBrandModelResponse {
  unsigned int testId;
};
// The address and login are passed directly, so no device id is needed. The testId returned goes
// to rp__detectUnitDeviceBrandModelResult, together with the server id.
int rp__detectUnitDeviceBrandModel(unsigned int sessionId, ULONG64 serverId, std::string ip, unsigned int port,
                                   std::string user, std::string password, unsigned int detectTotalTime,
                                   struct rp__detectUnitDeviceBrandModelResponse &r);
struct rp__detectUnitDeviceBrandModelResultResponse {
  std::string brand;
  std::string model;
};
int rp__detectUnitDeviceBrandModelResult(unsigned int sessionId, ULONG64 serverId, unsigned int testId,
                                         struct rp__detectUnitDeviceBrandModelResultResponse &r);
struct rp__getSupportIODeviceListResponse {
  struct SupportIODeviceList *supportIODeviceList;
};
int rp__getSupportIODeviceList(unsigned int sessionId, ULONG64 serverId,
                               struct rp__getSupportIODeviceListResponse &r);
struct rp__getSupportVideoDeviceVenderModelListResponse {
  struct SupportVideoDeviceVenderModelList *supportVideoDeviceVenderModelList;
};
int rp__getSupportVideoDeviceVenderModelList(unsigned int sessionId, ULONG64 serverId,
                                             struct rp__getSupportVideoDeviceVenderModelListResponse &r);

// Recording settings, camera parameters and associations.
struct RecordingScheduleSetting {
  @ULONG64 deviceId;
  bool recordAudio;
  bool individualRetention;
  // Not a pointer, so a number is sent even when `individualRetention` is false; read the flag
  // before using it.
  unsigned int retentionDays;
  // Held by value, but its entries are pointers to RecordingScheduleItem, so look at the class of
  // each one: an event entry has times and event ids that the base lacks. Copying this struct
  // copies the pointers, and both copies then share the same entries.
  struct RecordingScheduleList schedules;
};
struct ChildCameraScheduleList {
  std::vector<struct RecordingScheduleSetting> item;
};
struct rp__getConfigRecordingScheduleResponse {
  // Can be null after a successful call, since gSOAP treats a pointer member as optional; check it
  // before use.
  struct RecordingScheduleSetting *recordingScheduleSetting;
};
int rp__getConfigRecordingSchedule(unsigned int sessionId, struct DeviceIDItem id,
                                   struct rp__getConfigRecordingScheduleResponse &r);
struct rp__setConfigRecordingScheduleResponse { };
// The device is named twice, by `id` and by the `deviceId` attribute of the setting. These are
// separate values, so a setting copied from another camera needs its deviceId changed.
int rp__setConfigRecordingSchedule(unsigned int sessionId, unsigned int commitId, struct DeviceIDItem id,
                                   struct RecordingScheduleSetting *recordingScheduleSetting,
                                   struct rp__setConfigRecordingScheduleResponse &r);
struct rp__getChildCameraScheduleListResponse {
  struct ChildCameraScheduleList *childCameraScheduleList;
};
// Takes a server id, not a camera, so the entries are told apart by their deviceId attribute.
int rp__getChildCameraScheduleList(unsigned int sessionId, ULONG64 serverId,
                                   struct rp__getChildCameraScheduleListResponse &r);
struct rp__getCameraParameterTypeResponse {
  // XML is gSOAP's literal type: the text is put into the message as it is, with no escaping, so
  // it has to be well formed.
  XML resultXMLString;
};
int rp__getCameraParameterType(unsigned int sessionId, struct DeviceIDItem id,
                               struct rp__getCameraParameterTypeResponse &r);
struct rp__getCameraParameterResponse {
  XML resultXMLString;
};
int rp__getCameraParameter(unsigned int sessionId, struct DeviceIDItem id, XML inputXMLString,
                           struct rp__getCameraParameterResponse &r);
struct rp__setCameraParameterResponse { };
int rp__setCameraParameter(unsigned int sessionId, unsigned int commitId, struct DeviceIDItem id,
                           XML inputXMLString, struct rp__setCameraParameterResponse &r);
struct rp__getCameraAssociateListResponse {
  CameraAssociateServerList cameraAssociateList;
};
int rp__getCameraAssociateList(unsigned int sessionId, struct rp__getCameraAssociateListResponse &r);
struct rp__setCameraAssociateListResponse { };
// Takes the same CameraAssociateServerList type that rp__getCameraAssociateList returns, so a list
// can be read, edited and sent back without conversion.
int rp__setCameraAssociateList(unsigned int sessionId, unsigned int commitId,
                               CameraAssociateServerList cameraAssociateList,
                               struct rp__setCameraAssociateListResponse &r);

// FTP and automatic backup, products and character sets.
struct FTPConfig {
  std::string ip;
  unsigned int port;
  std::string name;
  std::string password;
  std::string subFolder;
};
struct AutoBackupConfig {
  bool enable;
  // Held by value, so the FTP settings are sent even when `enable` is false. rp__testFTP takes the
  // same struct on its own.
  struct FTPConfig ftpConfig;
  unsigned int dailyBackupTime;
  unsigned int startTime;
  unsigned int endTime;
  struct BITS64_IDList cameraList;
};
struct SupportCharsetListItem {
  ULONG64 serverId;
  struct stringList charsetList;
};
struct AllCharsetList {
  std::vector<struct SupportCharsetListItem> item;
};
struct rp__testFTPResponse {
  unsigned int testId;
};
int rp__testFTP(unsigned int sessionId, ULONG64 serverId, struct FTPConfig *ftpConfig, unsigned int testTotalTime,
                struct rp__testFTPResponse &r);
// Empty, so the outcome of the test shows only in the return code of rp__getTestFTPResult.
struct rp__getTestFTPResultResponse { };
int rp__getTestFTPResult(unsigned int sessionId, ULONG64 serverId, unsigned int testId,
                         struct rp__getTestFTPResultResponse &r);
struct rp__getConfigAutoBackupResponse {
  struct AutoBackupConfig *autoBackupConfig;
};
int rp__getConfigAutoBackup(unsigned int sessionId, ULONG64 serverId, struct rp__getConfigAutoBackupResponse &r);
struct rp__setConfigAutoBackupResponse { };
// The server is a separate parameter because AutoBackupConfig does not contain a server id.
int rp__setConfigAutoBackup(unsigned int sessionId, unsigned int commitId, ULONG64 serverId,
                            struct AutoBackupConfig *autoBackupConfig, struct rp__setConfigAutoBackupResponse &r);
// The three product lists hold their items directly in the response element.
struct rp__getSupportMainProductsResponse {
  std::vector<std::string> item;
};
// The product and attribute lists supply the strings for rp__getAttributeValueByProduct, which
// takes one of each.
int rp__getSupportMainProducts(unsigned int sessionId, struct rp__getSupportMainProductsResponse &r);
struct rp__getAvailableProductAttributesResponse {
  std::vector<std::string> item;
};
int rp__getAvailableProductAttributes(unsigned int sessionId, struct rp__getAvailableProductAttributesResponse &r);
struct rp__getAvailableKeysOfProductAttributeResponse {
  std::vector<std::string> item;
};
// The keys are asked for by attribute and not by product; for a product's own value use
// rp__getAttributeValueByProduct.
int rp__getAvailableKeysOfProductAttribute(unsigned int sessionId, std::string attribute,
                                           struct rp__getAvailableKeysOfProductAttributeResponse &r);
struct rp__getAttributeValueByProductResponse {
  std::string value;
};
// One pair gives one string, so three products with two attributes take six calls.
int rp__getAttributeValueByProduct(unsigned int sessionId, std::string product, std::string attribute,
                                   struct rp__getAttributeValueByProductResponse &r);
struct rp__getSupportCharsetListResponse {
  struct FailConfigItemList failList;
  struct AllCharsetList allCharsetList;
};
// Servers are asked in one batch: each entry of the answer pairs a serverId with its charsets, and
// failures are reported in failList, which is a value and so is present even when empty.
int rp__getSupportCharsetList(unsigned int sessionId, struct BITS64_IDList metadataServerIdList,
                              struct rp__getSupportCharsetListResponse &r);
