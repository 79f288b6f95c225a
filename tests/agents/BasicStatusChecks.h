// What every agent's basic-status record carries after a failed call:
// nothing of the server, however much a success would have filled.
#pragma once

#include <gtest/gtest.h>

#include "engine/devices/servers/IServerAgent.h"

inline void ExpectEmptyBasicStatus(const stArchiveBasicStatus &failed) {
  EXPECT_TRUE(failed.serverName.isEmpty());
  EXPECT_TRUE(failed.serverAddress.isEmpty());
  EXPECT_TRUE(failed.timeZone.isEmpty());
  EXPECT_EQ(failed.serverId, 0u);
  EXPECT_EQ(failed.validBitMask, 0u);
  EXPECT_EQ(failed.cpuFanSpeed, 0);
  EXPECT_TRUE(failed.volumeCapacityList.isEmpty());
}
