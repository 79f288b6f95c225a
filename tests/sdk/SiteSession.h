// A site handle's world for the flat interface's site tests: the fronted
// second-generation site on a loopback port, the site's caches in the test's
// own folder, the engine's clocks and the bridge's login limit shortened.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <string>
#include <thread>

#include "support/AgentTestApp.h"
#include "engine/sdk/BridgeSettings.h"
#include "engine/sdk/rosdk.hpp"
#include "peers/management/FakeSiteGenerator.h"
#include "peers/management/FrontedSite.h"
#include "streaming/event/EventRecorder.h"

namespace SiteTest {

// Puts the bridge's settings back when the test ends.
class BridgeSettingsScope {
 public:
  explicit BridgeSettingsScope(const QTemporaryDir &folder) : saved_(rosdk::bridgeSettings()) {
    rosdk::bridgeSettings().cacheFolder = folder.path().toStdString();
    // A sanitizer tree logs in slowly; a lost login must still end the test.
    rosdk::bridgeSettings().loginLimitMicros = 60000000;
  }
  ~BridgeSettingsScope() { rosdk::bridgeSettings() = saved_; }

 private:
  rosdk::BridgeSettings saved_;
};

// The site both server generations serve (FakeSite::Both names its parts),
// user "admin", password "admin". Derive and give another site to the
// constructor for a test of its own.
class SiteSession : private ApplicationFirst, public ::testing::Test {
 protected:
  explicit SiteSession(const FakeManagementServer::Site &served = SiteRig::ReachableBothSite())
      : settings(folder), site(served) {}
  ~SiteSession() override {
    if (handle) rosdk::RoSDK_Logout(handle);
  }

  // Logs in to the site with a handle of `type`; the handle goes at the
  // fixture's end unless the test logs out itself (then it sets it null).
  int32_t LogIn(uint8_t type, const std::wstring &password = L"admin") {
    return rosdk::RoSDK_Login(&handle, type, std::wstring(L"admin"), password, std::wstring(L"127.0.0.1"), site.port());
  }
  // The devices come with the site's background login, after the login has
  // returned, units first: waits until `devices` units and sub-devices (the
  // cameras, motors and I/O points of the units) are listed.
  bool WaitForDevices(uint64_t devices) {
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);;) {
      const int64_t listed = ListedDevices();
      if (listed < 0) return false;
      if (static_cast<uint64_t>(listed) >= devices) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // The units and sub-devices the device list holds now; -1 when it cannot
  // be read.
  int64_t ListedDevices() {
    rosdk::ST_Rp_DeviceList_Ext list{};
    if (rosdk::RoSDK_GetDeviceList(handle, &list) != rosdk::RoSDK_OK) return -1;
    uint64_t listed = 0;
    for (uint64_t g = 0; g < list.PhysicalGroup.size; ++g)
      for (const auto *units : {&list.PhysicalGroup.items[g].Devices, &list.PhysicalGroup.items[g].IODevices})
        for (uint64_t u = 0; u < units->size; ++u) {
          const rosdk::ST_Rp_Device_Ext &unit = units->items[u];
          listed += 1 + unit.SensorDevices.size + unit.PTZDevices.size + unit.AudioDevices.size + unit.DIDevices.size +
                    unit.DODevices.size;
        }
    rosdk::RoSDK_FreeCameraList(handle, &list);
    return static_cast<int64_t>(listed);
  }
  // The whole device tree of the both-generations site.
  bool WaitForAllDevices() { return WaitForDevices(kBothSiteDevices); }
  static constexpr uint64_t kBothSiteDevices = 11;
  int32_t LogOut() {
    const int32_t result = rosdk::RoSDK_Logout(handle);
    handle = nullptr;
    return result;
  }

  ShortClocks clocks;
  QTemporaryDir folder;
  BridgeSettingsScope settings;
  SiteRig::FrontedSite site;
  rosdk::RoSDKHandle *handle = nullptr;
};

}  // namespace SiteTest
