// Records the recording service and the server-status service share: the
// device status tree, beside the identifiers, failure reports and value
// records that the management service declares alike (shared/records.h).
// Each service gets its own copy in its own namespace.

#import "shared/records.h"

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

