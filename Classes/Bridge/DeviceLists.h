// The device lists of one server session, as one value. A login or a device
// change builds a new value and publishes it whole; a published value never
// changes, so the screens' polling threads, the event threads and the main
// thread read it without a lock once they hold it.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/sdk/rosdk.h"
#include "engine/sdk/rosdk.hpp"

namespace sb {

struct DeviceLists {
  // The main login's device list, as the server gave it.
  rosdk::ST_Rp_DeviceList m_stDeviceList;
  // Recording servers of a multi-site server; their texts point into
  // serverList.
  std::vector<rosdk::ST_Rp_Server> m_vecServerList;
  // The cameras, by camera index: multi-site sensors, or recorder and Borea devices.
  std::vector<rosdk::ST_Rp_SubDevice_Ext> m_vecExtCheckedDevice;
  std::vector<rosdk::ST_Rp_Device> m_vecCheckedDevice;
  // Per camera index, whether it has a low-resolution stream.
  std::vector<bool> m_vecCamSupportSecondProfile;
  // I/O devices that are not cameras.
  std::vector<rosdk::ST_Rp_Device> m_vecDIOMasterDevice;
  // Inputs and outputs in global index order, with their last known states.
  std::vector<rosdk::ST_Rp_SubDevice_Ext> m_vecExtDIDevice;
  std::vector<rosdk::ST_Rp_SubDevice> m_vecDIDevice;
  std::vector<bool> m_vecDIStatus;
  std::vector<rosdk::ST_Rp_SubDevice_Ext> m_vecExtDODevice;
  std::vector<rosdk::ST_Rp_SubDevice> m_vecDODevice;
  std::vector<bool> m_vecDOStatus;
  // The multi-site device list and server list the entries above point
  // into, freed with the last value that holds them: a value a reader holds
  // stays whole through rebuilds and the logout.
  std::shared_ptr<const rosdk::ST_Rp_DeviceList_Ext> extDeviceList;
  std::shared_ptr<const rosdk::ST_Rp_ServerList> serverList;
  // Names of placeholder multi-site cameras, which m_vecExtCheckedDevice
  // points into.
  std::shared_ptr<const std::deque<std::wstring>> placeholderNames;
};

}  // namespace sb
