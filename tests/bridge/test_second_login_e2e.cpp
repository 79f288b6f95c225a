// A site opened again through the bridge lists the devices it listed the
// first time: the real ServerManager and its session over the fronted
// second-generation site on a loopback port. The first opening leaves the
// site's setting cache in the test's folder, where the next one finds it,
// as a later opening or a new start of the client does.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Classes/Bridge/ControlHelper.h"
#include "Classes/Bridge/ServerManager.h"
#include "Classes/Platform/MainThread.h"
#include "engine/core/CoreRecords.h"
#include "engine/devices/servers/IServerAgent.h"
#include "sdk/SiteSession.h"
#include "tests/bridge/ControlHelperOwner.h"
#include "tests/bridge/support/MainThreadPump.h"
#include "tests/bridge/support/RecordingListeners.h"

namespace {

using namespace std::chrono_literals;

// The site's whole device tree as the engine lists it: "unit" for a unit,
// "unit/child" for each of its cameras, motors, audio and I/O points,
// sorted.
std::vector<std::string> ListedDeviceTree(rosdk::RoSDKHandle *handle) {
  std::vector<std::string> tree;
  rosdk::ST_Rp_DeviceList_Ext list{};
  if (rosdk::RoSDK_GetDeviceList(handle, &list) != rosdk::RoSDK_OK) return tree;
  for (uint64_t g = 0; g < list.PhysicalGroup.size; ++g)
    for (const auto *units : {&list.PhysicalGroup.items[g].Devices, &list.PhysicalGroup.items[g].IODevices})
      for (uint64_t u = 0; u < units->size; ++u) {
        const rosdk::ST_Rp_Device_Ext &unit = units->items[u];
        const std::string unitName = std::to_string(unit.ID.centralID) + ":" + std::to_string(unit.ID.localID);
        tree.push_back(unitName);
        for (const auto *children :
             {&unit.SensorDevices, &unit.PTZDevices, &unit.AudioDevices, &unit.DIDevices, &unit.DODevices})
          for (uint64_t c = 0; c < children->size; ++c)
            tree.push_back(unitName + "/" + std::to_string(children->items[c].ID.localID));
      }
  rosdk::RoSDK_FreeCameraList(handle, &list);
  std::sort(tree.begin(), tree.end());
  return tree;
}

// What one opening of the site showed.
struct SiteOpening {
  std::vector<std::string> deviceTree;
  // The cameras the screens list per recording server, "server:camera".
  std::vector<std::string> cameras;
};

class SecondSiteLogin : public SiteTest::SiteSession {
 protected:
  void SetUp() override {
    // The engine's types are registered, and this thread made the main one,
    // before the session's threads could reach Qt's type table and object
    // set-up at once.
    RegisterServerAgentMetaTypes();
    RegisterCoreMetaTypes();
    qRegisterMetaType<IServerAgent::EConnectStatus>("EConnectStatus");
    sb::MainThread::attach();
  }

  // Opens the site with a manager of its own, as the site list's screen
  // makes one for each opening, waits for its devices (the whole tree, or
  // the time-out), reads them and the cameras of every recording server,
  // then logs out and waits until the session has gone.
  void OpenListAndLogOut(SiteOpening *seen) {
    auto owned = std::make_unique<sb::ServerManager>();
    sb::ServerManager &manager = *owned;
    sbtest::RecordingSiteListener reports;
    manager.setSiteDelegate(&reports);
    manager.setAllServer(std::vector<std::shared_ptr<sb::ServerInfo>>{sb::test::frontedSiteOf(site.port())});
    manager.loginAllServer();
    // A site's login ends with the request to choose one of its recording
    // servers.
    ASSERT_TRUE(sbtest::pumpMainThreadUntil([&] { return reports.aurelin + reports.cantConnect > 0; }, 60s));
    ASSERT_EQ(reports.cantConnect, 0);
    std::shared_ptr<sb::ControlHelper> session = manager.m_ControlHelperArray.at(0);
    ASSERT_NE(session->m_hRoSDK, nullptr);

    // The devices come with the site's background steps, after the login.
    handle = session->m_hRoSDK;
    const bool listed = WaitForDevices(kBothSiteDevices);
    seen->deviceTree = ListedDeviceTree(handle);
    handle = nullptr;  // the session's own
    EXPECT_TRUE(listed) << seen->deviceTree.size() << " devices listed";

    for (const rosdk::ST_Rp_Server &server : manager.getRecordingServerByMSIndex(0)) {
      if (!manager.getCameraListFromByMSIndex(0, rosdk::ST_Rp_ID_Ext{server.ID.centralID, server.ID.localID})) continue;
      const std::shared_ptr<const sb::DeviceLists> lists = session->lists();
      for (const auto &camera : lists->m_vecExtCheckedDevice)
        seen->cameras.push_back(std::to_string(server.ID.centralID) + ":" + std::to_string(camera.ID.localID));
    }
    std::sort(seen->cameras.begin(), seen->cameras.end());

    const std::weak_ptr<sb::ControlHelper> gone = session;
    session.reset();
    manager.logoutAllServer();
    manager.setSiteDelegate(nullptr);
    owned.reset();
    EXPECT_TRUE(sbtest::pumpMainThreadUntil([&] { return gone.expired(); }, 30s)) << "the session outlived its logout";
  }

  // Where the first login left the site's setting cache.
  QString SettingFile() const {
    return folder.path() + "/127.0.0.1_" + QString::number(site.port()) + "/Setting/admin.ini";
  }

  // How often the site was asked for a server's devices.
  int DeviceListCalls() const {
    const auto calls = site.management.operations();
    return static_cast<int>(std::count(calls.begin(), calls.end(), "getDeviceList"));
  }
};

// The first opening lists the site's devices and leaves the cache; the
// next opening, by a new manager as the site list makes one for each
// opening, logs in over that cache with a new engine center, asks the site
// for its devices again and lists the same ones.
TEST_F(SecondSiteLogin, TheSiteListsTheSameDevicesWhenOpenedAgain) {
  SiteOpening first;
  ASSERT_NO_FATAL_FAILURE(OpenListAndLogOut(&first));
  ASSERT_EQ(first.deviceTree.size(), kBothSiteDevices);
  const std::string entrance =
      std::to_string(FakeSite::Both::kRecorder1) + ":" + std::to_string(FakeSite::Both::kEntranceCamera);
  EXPECT_NE(std::find(first.cameras.begin(), first.cameras.end(), entrance), first.cameras.end());
  ASSERT_TRUE(QFileInfo::exists(SettingFile()));
  const int firstCalls = DeviceListCalls();
  ASSERT_GT(firstCalls, 0);

  SiteOpening again;
  ASSERT_NO_FATAL_FAILURE(OpenListAndLogOut(&again));
  EXPECT_EQ(again.deviceTree, first.deviceTree);
  EXPECT_EQ(again.cameras, first.cameras);
  EXPECT_EQ(DeviceListCalls(), 2 * firstCalls) << "the devices are asked for anew";
}

}  // namespace
