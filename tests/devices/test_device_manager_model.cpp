// Device manager: the site model built from server lists and device trees,
// kept up to date by later lists, removals and deferred deletion.
#include <gtest/gtest.h>

#include "SiteEntries.h"
#include "engine/devices/manager/CDeviceManager.h"

namespace {

using FakeSite::kFirstRecordingServerId;
using FakeSite::kManagementServerId;

class DeviceManagerModel : public ::testing::Test {
 protected:
  void SetUp() override
  {
    manager.CreateManagementServerAgent(kSiteGenerationSecond);
    CManagementServerAgent *management = manager.GetManagementServerAgent();
    management->SetServerInfo("127.0.0.1", 19999, kManagementServerId, kManagementServerId);
    management->SetAccount("admin", "admin");
    management->SetLoginSessionId(7);
  }

  void Load(const FakeManagementServer::Site &site)
  {
    manager.UpdateServerList(SiteEntries::ServerList(site));
    for (const auto &list : SiteEntries::DeviceLists(site))
      manager.UpdateDeviceList(list.first, list.second);
  }

  CDeviceManager manager;
};

TEST_F(DeviceManagerModel, ASiteBuildsOneAgentPerServerUnitAndCamera)
{
  Load(FakeSite::makeSite(2, 3, 2));
  EXPECT_EQ(manager.GetServerAgents().size(), 3);
  EXPECT_EQ(manager.GetRecordingServerAgents().size(), 2);
  const uint64_t server = kFirstRecordingServerId;
  ASSERT_EQ(manager.GetDeviceUnitAgents(server).size(), 3);
  const uint64_t unitId = FakeSite::unitId(0, 1);
  IDeviceUnitAgent *unit = manager.FindDeviceUnitAgent(server, unitId);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit, manager.GetDeviceUnitAgent(server, unitId));
  EXPECT_EQ(unit->GetCameraAgents().size(), 2);
  IDeviceAgent *camera = manager.FindDeviceAgent(server, FakeSite::childId(0, 1, 0));
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->GetParentDeviceId(), unitId);
  // The server's own agent, 3 units and 6 cameras.
  EXPECT_EQ(manager.GetDeviceAgents(server).size(), 10);
}

}  // namespace
