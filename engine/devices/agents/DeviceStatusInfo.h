// One device's status as its recording server reports it: the device id,
// the status names and values, and the same for each child device.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct SDeviceStatusInfo {
  uint64_t id = 0;
  std::map<std::string, std::string> statusList;  // name -> value
  std::vector<SDeviceStatusInfo> childDeviceList;
};
