// Records that the management, recording and server-status services declare
// alike: device and server identifiers, identifier lists, name/value pairs,
// value ranges, failure reports and time values. Each of these bindings
// imports this file; soapcpp2 generates the types into each binding's own
// namespace (types cannot be shared across -q namespaces), so the
// declarations are written once and compiled once per binding. An identifier
// `a_b` travels as "a-b".

#import "shared/common.h"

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
// Items 4 and 5 are in no message of the management service; they exist
// only as schema types there.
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

// In no message; a schema type only. (The first generation's TimeValue is
// another record of the same name.)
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
