// Small records shared by the classes and operation elements: network
// interfaces, address books, schedules and access-right bit strings, beside
// the identifiers, failure reports and value records that the recording and
// status services declare alike (shared/records.h). An identifier `a_b`
// travels as "a-b".

#import "shared/records.h"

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
