// Records the recording service and the server-status service share: device
// and server identifiers, identifier lists, name/value pairs, value ranges,
// failure reports, time records, the device status tree and the volume
// capacities. Each service keeps its own copy in its own namespace; an
// identifier `a_b` travels as "a-b".

// A device named by its server and its own id, as attributes.
struct DeviceIDItem {
  @ULONG64 server;
  @ULONG64 device;
};
// The same pair as child elements.
struct DeviceIDItem_NotAttribute {
  ULONG64 server;
  ULONG64 device;
};
// The identifier lists repeat "id", every other list repeats "item".
struct DeviceIDList {
  std::vector<struct DeviceIDItem> id;
};
struct DeviceIDList_NotAttribute {
  std::vector<struct DeviceIDItem_NotAttribute> id;
};
struct ServerIDItem {
  unsigned int type;
  ULONG64 id;
};
struct ServerIDItemList {
  std::vector<struct ServerIDItem> item;
};
struct BITS32_IDList {
  std::vector<unsigned int> id;
};
struct BITS64_IDList {
  std::vector<ULONG64> id;
};
struct stringList {
  std::vector<std::string> item;
};

struct NameValueStringPairItem {
  std::string name;
  std::string value;
};
struct NameValueStringPairList {
  std::vector<struct NameValueStringPairItem> item;
};
struct BITS32_ValueRange {
  unsigned int min;
  unsigned int max;
};
struct SIGNED_BITS64_ValueRange {
  LONG64 min;
  LONG64 max;
};

struct FailConfigItem {
  ULONG64 id;
  unsigned int errorCode;
};
struct FailConfigItemList {
  std::vector<struct FailConfigItem> item;
};
struct FailConfigItem2 {
  std::string id;
  unsigned int errorCode;
};
struct FailConfigItem2List {
  std::vector<struct FailConfigItem2> item;
};
struct FailConfigItem3 {
  unsigned int id;
  unsigned int errorCode;
};
struct FailConfigItem3List {
  std::vector<struct FailConfigItem3> item;
};
struct FailConfigItem4 {
  std::string name;
  unsigned int errorCode;
};
struct FailConfigItem4List {
  std::vector<struct FailConfigItem4> item;
};
struct FailConfigItem5 {
  struct DeviceIDItem id;
  unsigned int errorCode;
};
struct FailConfigItem5List {
  std::vector<struct FailConfigItem5> item;
};
struct FailConfigItem6 {
  struct ServerIDItem serverId;
  unsigned int errorCode;
};
struct FailConfigItem6List {
  std::vector<struct FailConfigItem6> item;
};

struct TimeZone {
  int areaCode;
  int dst;
};
struct TimeValue {
  LONG64 time;
  int milliSecond;
};

// A device with its status entries and its child devices, to any depth (the
// reader's nesting limit of the context bounds it).
struct DeviceStatus {
  std::string name;
  std::string value;
};
struct DeviceStatusList {
  std::vector<struct DeviceStatus> item;
};
struct DeviceStatusInfo;
struct DeviceStatusInfoList {
  std::vector<struct DeviceStatusInfo> item;
};
struct DeviceStatusInfo {
  ULONG64 id;
  struct DeviceStatusList statusList;
  struct DeviceStatusInfoList childDeviceList;
};
struct UnitDeviceItem {
  ULONG64 id;
  struct DeviceStatusList statusList;
  struct DeviceStatusInfoList childDeviceList;
};
struct UnitDeviceList {
  std::vector<struct UnitDeviceItem> item;
};

struct VolumeCapacityItem {
  unsigned char index;
  unsigned int capacity;
};
struct VolumeCapacityList {
  std::vector<struct VolumeCapacityItem> item;
};
