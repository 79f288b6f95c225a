// Small records shared by the classes and operation elements: identifier
// items and lists, failure reports, name/value pairs, network interfaces,
// time zones and address books. An identifier `a_b` travels as "a-b".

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
struct BITS32_IDList {
  std::vector<unsigned int> id;
};
struct BITS64_IDList {
  std::vector<ULONG64> id;
};
struct stringList {
  std::vector<std::string> item;
};

struct ServerIDItem {
  unsigned int type;
  ULONG64 id;
};
struct ServerIDItemList {
  std::vector<struct ServerIDItem> item;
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
// Items 4 and 5 are in no message; they exist only as schema types.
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

struct NameValueStringPairItem {
  std::string name;
  std::string value;
};
struct NameValueStringPairList {
  std::vector<struct NameValueStringPairItem> item;
};

struct InterfaceItem {
  std::string ip_LAN;
  unsigned int port_LAN;
  std::string ip_WAN;
  unsigned int port_WAN;
  std::string mac;
};
struct InterfaceList {
  std::vector<struct InterfaceItem> item;
};

struct TimeZone {
  int areaCode;
  int dst;
};
// In no message; a schema type only.
struct TimeValue {
  LONG64 time;
  int milliSecond;
};

struct BITS32_ValueRange {
  unsigned int min;
  unsigned int max;
};
struct SIGNED_BITS64_ValueRange {
  LONG64 min;
  LONG64 max;
};

struct ServerAddressBookItem {
  std::string oemString;
  bool enable 0 = true;
  std::string wanAddress;
  unsigned int wanPort;
  std::string lanAddress;
  unsigned int lanPort;
  std::string account;
  std::string password;
};
struct ServerAddressBook {
  std::vector<struct ServerAddressBookItem> item;
};

struct AttributedScheduleItem {
  @ULONG64 scheduleId;
  @unsigned int attribute;
};
struct AttributedScheduleList {
  std::vector<struct AttributedScheduleItem> item;
};

struct PeriodList {
  std::vector<std::string> item;
};
struct DateList {
  std::vector<LONG64> item;
};

// Access-right bit strings of a role.
struct ItemForDefaultBitStream {
  @unsigned short Type;
  @std::string bits;
};
struct DefaultDeviceAccessBitStreamList {
  std::vector<struct ItemForDefaultBitStream *> item;
};
struct ItemForBitStream {
  @ULONG64 Id;
  @std::string bits;
};
struct DeviceListForBitStream {
  std::vector<struct ItemForBitStream *> item;
};
struct ServerItemForBitStream {
  @unsigned short Type;
  @ULONG64 Id;
  @std::string bits;
  struct DeviceListForBitStream *deviceList;
};
struct ServerListForBitStream {
  std::vector<struct ServerItemForBitStream *> item;
};
