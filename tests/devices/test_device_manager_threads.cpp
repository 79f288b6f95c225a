// Device manager under concurrent use: device statuses and alarms arrive on
// worker threads while the dispatcher's thread rebuilds the model (units
// dropped and added again, associations replaced) and the user interface
// reads it. Run in the thread-sanitizer tree, this is where an unguarded
// model shows.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ManagerEntries.h"
#include "ManagerSignals.h"
#include "SiteEntries.h"
#include "engine/devices/manager/CDeviceManager.h"

namespace {

constexpr int kServers = 3;
constexpr int kUnits = 12;
constexpr int kCameras = 3;
constexpr int kRebuilds = 30;
constexpr int kDeliveries = 150;

TEST(DeviceManagerThreads, StatusesAndAlarmsFromWorkersWhileTheModelIsRebuilt) {
  CDeviceManager manager;
  manager.CreateManagementServerAgent(kSiteGenerationSecond);
  IManagementServerAgent *management = manager.GetManagementServerAgent();
  management->SetServerInfo("127.0.0.1", 19999, FakeSite::kManagementServerId, FakeSite::kManagementServerId);
  dynamic_cast<CDeviceAgent *>(management)->SetAccount("admin", "admin");
  const FakeManagementServer::Site site = FakeSite::makeSite(kServers, kUnits, kCameras);
  const std::vector<SServerEntry> servers = SiteEntries::ServerList(site);
  const auto lists = SiteEntries::DeviceLists(site);
  manager.UpdateServerList(servers);
  for (const auto &list : lists) manager.UpdateDeviceList(list.first, list.second);
  ManagerSignals announced(manager);

  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  // One worker per server answers device-status requests as an agent's
  // worker does, through the callback the manager registered, flipping
  // every camera's recording flag.
  for (int s = 0; s < kServers; ++s) {
    workers.emplace_back([&, s] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kDeliveries; ++i) {
        std::vector<SDeviceStatusInfo> statuses;
        for (int u = 0; u < kUnits; ++u) {
          SDeviceStatusInfo unit;
          unit.id = FakeSite::unitId(s, u);
          for (int c = 0; c < kCameras; ++c) {
            SDeviceStatusInfo camera;
            camera.id = FakeSite::childId(s, u, c);
            camera.statusList["record"] = i % 2 ? "2" : "1";
            unit.childDeviceList.push_back(camera);
          }
          statuses.push_back(unit);
        }
        CDeviceManager::OnDeviceStatus(FakeSite::kFirstRecordingServerId + s, statuses, static_cast<uint32_t>(i),
                                       &manager);
      }
    });
  }
  // The dispatcher's event thread raises and ends alarms; its timed actions
  // end them from another.
  for (int w = 0; w < 2; ++w) {
    workers.emplace_back([&, w] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kDeliveries; ++i) {
        const uint64_t server = FakeSite::kFirstRecordingServerId + i % kServers;
        const uint64_t camera = FakeSite::childId(i % kServers, i % kUnits, 0);
        manager.UpdateAlarmState(server, camera, 1 + w, i % 3 != 2);
        manager.OnChangeServerConnection(
            server, i % 2 ? IServerAgent::ConnectStatus_Connected : IServerAgent::ConnectStatus_Disconnected);
      }
    });
  }
  // A reader walks the model as the user interface does.
  workers.emplace_back([&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < kDeliveries; ++i) {
      for (IServerAgent *server : manager.GetServerAgents())
        for (IDeviceUnitAgent *unit : manager.GetDeviceUnitAgents(server->GetDeviceId()))
          (void)unit->GetCameraAgents().size();
      (void)manager.FindDeviceAgent(FakeSite::kFirstRecordingServerId, FakeSite::childId(0, i % kUnits, 1));
      (void)manager.GetAssociatedCameras(FakeSite::kFirstRecordingServerId, FakeSite::childId(0, 0, 0));
    }
  });

  go.store(true);
  for (int r = 0; r < kRebuilds; ++r) {
    manager.UpdateServerList(servers);
    for (const auto &list : lists) {
      if (r % 3 == 1) {
        // Every other unit leaves, to come back as a new agent next time.
        std::vector<SDeviceEntry> half;
        for (size_t u = 0; u < list.second.size(); u += 2) half.push_back(list.second[u]);
        std::vector<uint64_t> known;
        for (IDeviceUnitAgent *unit : manager.GetDeviceUnitAgents(list.first)) known.push_back(unit->GetDeviceId());
        manager.RemoveAbsentDevices(list.first, known, half);
        manager.UpdateDeviceList(list.first, half);
      } else {
        manager.UpdateDeviceList(list.first, list.second);
      }
    }
    SCameraAssociation association;
    association.cameraId = FakeSite::childId(0, 0, 0);
    association.digitalInputs.push_back({FakeSite::kFirstRecordingServerId, FakeSite::childId(0, r % kUnits, 0)});
    manager.UpdateCameraAssociations({{FakeSite::kFirstRecordingServerId, {association}}});
  }
  for (std::thread &worker : workers) worker.join();

  // Every delivery reached the model whole.
  for (int s = 0; s < kServers; ++s)
    EXPECT_EQ(announced.Count("storage " + std::to_string(FakeSite::kFirstRecordingServerId + s) + " " +
                              std::to_string(kDeliveries - 1)),
              1u);
  for (const auto &list : lists) manager.UpdateDeviceList(list.first, list.second);
  for (int s = 0; s < kServers; ++s)
    EXPECT_EQ(manager.GetDeviceUnitAgents(FakeSite::kFirstRecordingServerId + s).size(), kUnits);
  manager.PurgeRemovedAgents();
  EXPECT_EQ(manager.RemovedAgentCount(), 0u);
}

}  // namespace
