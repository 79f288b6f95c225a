// Site handles (types 3 and 5) through the flat interface against the
// fronted second-generation site: login and logout, the lists the site
// model gives, and the identifier translation of type-3 camera keys.
#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <atomic>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include "InterfaceCalls.h"
#include "SiteSession.h"
#include "engine/sdk/AurelinManager.h"
#include "engine/sdk/RecordConversions.h"
#include "support/ThreadCount.h"

namespace rosdk {
namespace {

using namespace FakeSite::Both;
using SiteTest::SiteSession;

std::wstring Text(const wchar_t *text) { return text ? std::wstring(text) : std::wstring(L"(null)"); }

AurelinManager *Bridge(RoSDKHandle *handle) { return static_cast<AurelinManager *>(handle->object); }

TEST_F(SiteSession, BothSiteTypesLogInListTheServersAndLogOut) {
  for (uint8_t type : {RoSDK_TYPE_SITE, RoSDK_TYPE_SITE_EXT}) {
    SCOPED_TRACE(static_cast<int>(type));
    ASSERT_EQ(LogIn(type), RoSDK_OK);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->type, type);

    ST_Rp_ServerList servers{};
    ASSERT_EQ(RoSDK_GetServerList(handle, &servers), RoSDK_OK);
    // In the model's order, which is none the site gives.
    std::map<uint64_t, std::wstring> named;
    for (int32_t i = 0; i < servers.size; ++i) {
      EXPECT_EQ(servers.items[i].ID.localID, 0u);
      EXPECT_EQ(Text(servers.items[i].description), L"");
      named[servers.items[i].ID.centralID] = Text(servers.items[i].name);
    }
    EXPECT_EQ(named,
              (std::map<uint64_t, std::wstring>{{kRecorder1, L"Recorder North"}, {kRecorder2, L"Recorder South"}}));
    EXPECT_EQ(RoSDK_FreeServerList(handle, &servers), RoSDK_OK);
    EXPECT_EQ(servers.items, nullptr);

    EXPECT_EQ(LogOut(), RoSDK_OK);
  }
}

// One line per device and sub-device of a key-form list:
// "group|unit|kind|name|central/local".
std::vector<std::string> Lines(const ST_Rp_DeviceList &list) {
  std::vector<std::string> lines;
  auto narrow = [](const std::wstring &text) { return std::string(text.begin(), text.end()); };
  auto key = [](const ST_Rp_ID &id) { return std::to_string(id.centralID) + "/" + std::to_string(id.localID); };
  for (const ST_Rp_DeviceGroup &group : list.PhysicalGroup)
    for (const auto *devices : {&group.Devices, &group.IODevices})
      for (const ST_Rp_Device &unit : *devices) {
        const std::string prefix = narrow(group.name) + "|" + narrow(unit.name) + "|";
        lines.push_back(prefix + "unit|" + key(unit.ID));
        const std::pair<const char *, const std::vector<ST_Rp_SubDevice> *> kinds[] = {{"sensor", &unit.SensorDevices},
                                                                                       {"ptz", &unit.PTZDevices},
                                                                                       {"di", &unit.DIDevices},
                                                                                       {"do", &unit.DODevices},
                                                                                       {"audio", &unit.AudioDevices}};
        for (const auto &kind : kinds)
          for (const ST_Rp_SubDevice &sub : *kind.second)
            lines.push_back(prefix + kind.first + "|" + narrow(sub.name) + "|" + key(sub.ID));
      }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The position of each recording server in the site's server list.
std::map<uint64_t, int> Positions(RoSDKHandle *handle) {
  ST_Rp_ServerList servers{};
  std::map<uint64_t, int> positions;
  if (RoSDK_GetServerList(handle, &servers) != RoSDK_OK) return positions;
  for (int32_t i = 0; i < servers.size; ++i) positions[servers.items[i].ID.centralID] = i;
  RoSDK_FreeServerList(handle, &servers);
  return positions;
}

uint64_t Key(int32_t position, uint64_t deviceId) { return (deviceId << 32) | static_cast<uint32_t>(position); }

// The type-3 camera list has one group per recording server, named by it;
// every device and sub-device is keyed by its group's position in the
// server list and the low half of its id, which resolves back to its ids.
TEST_F(SiteSession, TheCameraListGroupsTheDevicesPerRecordingServer) {
  ASSERT_EQ(LogIn(RoSDK_TYPE_SITE), RoSDK_OK);
  ASSERT_TRUE(WaitForAllDevices());
  const std::map<uint64_t, int> positions = Positions(handle);
  ASSERT_EQ(positions.size(), 2u);
  const std::string north = std::to_string(positions.at(kRecorder1)) + "/";
  const std::string south = std::to_string(positions.at(kRecorder2)) + "/";

  ST_Rp_DeviceList cameras;
  ASSERT_EQ(RoSDK_GetCameraList(handle, &cameras), RoSDK_OK);
  ASSERT_EQ(cameras.PhysicalGroup.size(), 2u);
  EXPECT_TRUE(cameras.LogicalGroup.empty());
  EXPECT_EQ(cameras.PhysicalGroup[positions.at(kRecorder1)].name, L"Recorder North");
  std::vector<std::string> expected = {
      "Recorder North|Entrance unit|unit|" + north + "101",
      "Recorder North|Entrance unit|sensor|Entrance|" + north + "102",
      "Recorder North|Entrance unit|sensor|Lobby|" + north + "103",
      "Recorder North|Entrance unit|di|Door contact|" + north + "104",
      "Recorder North|Entrance unit|do|Siren|" + north + "105",
      "Recorder North|PTZ unit|unit|" + north + "110",
      "Recorder North|PTZ unit|sensor|Dome|" + north + "111",
      "Recorder North|PTZ unit|ptz|Dome motor|" + north + "112",
      "Recorder South|Yard unit|unit|" + south + "201",
      "Recorder South|Yard unit|sensor|Yard|" + south + "202",
      "Recorder South|Yard unit|sensor|Gate|" + south + "203",
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Lines(cameras), expected);

  uint64_t ids[2] = {};
  ASSERT_EQ(Bridge(handle)->CameraKeyToIds(ids, Key(positions.at(kRecorder2), kGateCamera)), RoSDK_OK);
  EXPECT_EQ(ids[0], kRecorder2);
  EXPECT_EQ(ids[1], kGateCamera);

  // The array form carries the same tree with the full ids.
  ST_Rp_DeviceList_Ext yard{};
  ASSERT_EQ(RoSDK_GetRecordingServerCameras(handle, kRecorder2, 0, &yard), RoSDK_OK);
  ASSERT_EQ(yard.PhysicalGroup.size, 1u);
  EXPECT_EQ(Text(yard.PhysicalGroup.items[0].name), L"Recorder South");
  ASSERT_EQ(yard.PhysicalGroup.items[0].Devices.size, 1u);
  const ST_Rp_Device_Ext &unit = yard.PhysicalGroup.items[0].Devices.items[0];
  EXPECT_EQ(unit.ID.centralID, kRecorder2);
  EXPECT_EQ(unit.ID.localID, kYardUnit);
  EXPECT_EQ(unit.SensorDevices.size, 2u);
  EXPECT_EQ(yard.PhysicalGroup.items[0].IODevices.size, 0u);
  EXPECT_EQ(yard.PhysicalGroup.items[0].IODevices.items, nullptr);
  EXPECT_EQ(RoSDK_FreeCameraList(handle, &yard), RoSDK_OK);

  // A server the site does not have leaves the lists empty.
  EXPECT_EQ(RoSDK_GetRecordingServerCameras(handle, 4242, 0, &yard), RoSDK_ENOSITE);
  EXPECT_EQ(yard.PhysicalGroup.size, 0u);
  EXPECT_EQ(yard.PhysicalGroup.items, nullptr);

  uint32_t value = 0;
  EXPECT_EQ(RoSDK_GetDeviceValue(handle, kRecorder1, kEntranceCamera, &value), RoSDK_OK);
  EXPECT_EQ(RoSDK_GetDeviceValue(handle, kRecorder1, 4242, &value), RoSDK_ENOSITE);
}

// Type 5 gives the array form only.
TEST_F(SiteSession, TheExtendedSiteTypeRefusesTheKeyedCameraList) {
  ASSERT_EQ(LogIn(RoSDK_TYPE_SITE_EXT), RoSDK_OK);
  ST_Rp_DeviceList cameras;
  EXPECT_EQ(RoSDK_GetCameraList(handle, &cameras), RoSDK_ETYPE);
  EXPECT_TRUE(cameras.PhysicalGroup.empty());
  ST_Rp_DeviceList_Ext devices{};
  ASSERT_EQ(RoSDK_GetDeviceList(handle, &devices), RoSDK_OK);
  EXPECT_EQ(devices.PhysicalGroup.size, 2u);
  EXPECT_EQ(RoSDK_FreeCameraList(handle, &devices), RoSDK_OK);
}

TEST_F(SiteSession, CameraKeysAndIdsTranslate) {
  ASSERT_EQ(LogIn(RoSDK_TYPE_SITE), RoSDK_OK);
  const std::map<uint64_t, int> positions = Positions(handle);
  ASSERT_EQ(positions.size(), 2u);
  const int south = positions.at(kRecorder2);
  struct Row {
    const char *name;
    uint64_t key;
    int32_t result;
    uint64_t server, device;
  } rows[] = {
      {"plain", Key(south, kYardCamera), RoSDK_OK, kRecorder2, kYardCamera},
      {"high half's top bit carries", Key(south, 0x80000000u), RoSDK_OK, kRecorder2, 0xFFFFFFFF80000000ull},
      {"position -1", Key(-1, kYardCamera), RoSDK_EFAIL, 0, 0},
      {"position past the list", Key(2, kYardCamera), RoSDK_EFAIL, 0, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    uint64_t ids[2] = {7, 7};
    ASSERT_EQ(Bridge(handle)->CameraKeyToIds(ids, row.key), row.result);
    if (row.result != RoSDK_OK) continue;
    EXPECT_EQ(ids[0], row.server);
    EXPECT_EQ(ids[1], row.device);
  }

  ST_Rp_ID key{5, 6};
  ASSERT_EQ(Bridge(handle)->IdsToCameraKey(&key, kRecorder2, (uint64_t{9} << 32) | kGateCamera), RoSDK_OK);
  EXPECT_EQ(key.centralID, south);
  EXPECT_EQ(key.localID, static_cast<int32_t>(kGateCamera));
  // The management server is no recording server: the key stays as it was.
  key = {5, 6};
  for (uint64_t server : {uint64_t{0}, kManagement}) {
    EXPECT_EQ(Bridge(handle)->IdsToCameraKey(&key, server, kGateCamera), RoSDK_EFAIL);
    EXPECT_EQ(key.centralID, 5);
    EXPECT_EQ(key.localID, 6);
  }
}

// A refused login leaves no handle (the leak checker sees the rest).
TEST_F(SiteSession, AWrongPasswordLeavesNoHandle) {
  for (uint8_t type : {RoSDK_TYPE_SITE, RoSDK_TYPE_SITE_EXT}) {
    SCOPED_TRACE(static_cast<int>(type));
    EXPECT_EQ(LogIn(type, L"wrong"), RoSDK_EFAIL);
    EXPECT_EQ(handle, nullptr);
    RoSDKHandle *out = nullptr;
    EXPECT_EQ(RoSDK_LoginOnly(&out, type, L"admin", L"wrong", L"127.0.0.1", site.port()), RoSDK_EFAIL);
    EXPECT_EQ(out, nullptr);
  }
}

// A site whose event service does not answer keeps its login under way:
// the login gives up at its limit, leaves no handle, and the next login,
// once the service listens, succeeds.
TEST_F(SiteSession, ALoginThatNeverEndsIsGivenUpAtItsLimit) {
  site.events.stopListening();
  bridgeSettings().loginLimitMicros = 300000;
  EXPECT_EQ(LogIn(RoSDK_TYPE_SITE), RoSDK_EFAIL);
  EXPECT_EQ(handle, nullptr);
  site.events.startListening();
  bridgeSettings().loginLimitMicros = 60000000;
  ASSERT_EQ(LogIn(RoSDK_TYPE_SITE), RoSDK_OK);
}

// A login held by a silent event service ends when another thread cancels
// the variable it runs into, for both login functions: it answers 4, keeps
// no handle and leaves the site's channels closed. While the mark stands a
// login into that variable fails without reaching the site; once lifted the
// same variable logs in. Another variable is never touched by the mark.
TEST_F(SiteSession, ACancelledLoginEndsAtOnceAndLeavesNothing) {
  bridgeSettings().loginLimitMicros = 600000000;
  EXPECT_EQ(RoSDK_CancelLogin(nullptr, 1), RoSDK_ENULL);
  struct LoginCase {
    const char *name;
    bool loginOnly;
    uint8_t type;
  };
  for (const LoginCase &c :
       {LoginCase{"Login", false, RoSDK_TYPE_SITE}, LoginCase{"LoginOnly", true, RoSDK_TYPE_SITE_EXT}}) {
    SCOPED_TRACE(c.name);
    site.events.setSilent(true);
    const int connectionsBefore = site.events.connections();
    RoSDKHandle *out = nullptr;
    const auto login = [&] {
      return c.loginOnly ? RoSDK_LoginOnly(&out, c.type, L"admin", L"admin", L"127.0.0.1", site.port())
                         : RoSDK_Login(&out, c.type, std::wstring(L"admin"), std::wstring(L"admin"),
                                       std::wstring(L"127.0.0.1"), site.port());
    };
    std::atomic<int32_t> result{-1};
    std::thread running([&] { result = login(); });
    ASSERT_TRUE(site.events.waitForConnections(connectionsBefore + 1, std::chrono::seconds(60)));
    EXPECT_EQ(RoSDK_CancelLogin(&out, 1), RoSDK_OK);
    running.join();
    EXPECT_EQ(result.load(), RoSDK_EFAIL);
    EXPECT_EQ(out, nullptr);
    const int connectionsAfter = site.events.connections();
    for (int i = connectionsBefore; i < connectionsAfter; ++i)
      EXPECT_TRUE(site.events.waitClosed(i, std::chrono::seconds(60))) << "connection " << i;

    // Marked: refused without a connection; a login into another variable
    // goes on as usual.
    site.events.setSilent(false);
    EXPECT_EQ(login(), RoSDK_EFAIL);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(site.events.connections(), connectionsAfter);
    ASSERT_EQ(LogIn(c.type), RoSDK_OK);
    ASSERT_EQ(LogOut(), RoSDK_OK);

    EXPECT_EQ(RoSDK_CancelLogin(&out, 0), RoSDK_OK);
    ASSERT_EQ(login(), RoSDK_OK);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(RoSDK_Logout(out), RoSDK_OK);
  }
}

// The site's dispatcher and its sessions end with the logout. The peers'
// own connection threads end with the peers, so the site of the second
// login goes before the threads are counted.
TEST_F(SiteSession, ALogoutLeavesNoThreadOfTheSite) {
  // Whatever the engine makes once per process is made by the first login.
  ASSERT_EQ(LogIn(RoSDK_TYPE_SITE), RoSDK_OK);
  ASSERT_EQ(LogOut(), RoSDK_OK);
  const int threads = TestSupport::processThreadCount();
  {
    SiteRig::FrontedSite another(SiteRig::ReachableBothSite());
    ASSERT_EQ(RoSDK_Login(&handle, RoSDK_TYPE_SITE, std::wstring(L"admin"), std::wstring(L"admin"),
                          std::wstring(L"127.0.0.1"), another.port()),
              RoSDK_OK);
    EXPECT_GT(TestSupport::processThreadCount(), threads);
    ASSERT_EQ(LogOut(), RoSDK_OK);
  }
  EXPECT_LE(TestSupport::threadCountDownTo(threads), threads);
}

// The site caches land in the folder the settings name.
TEST_F(SiteSession, TheSiteKeepsItsCachesInTheSettingsFolder) {
  ASSERT_EQ(LogIn(RoSDK_TYPE_SITE), RoSDK_OK);
  ASSERT_EQ(LogOut(), RoSDK_OK);
  EXPECT_FALSE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// A site handle without its bridge: the functions that serve its type
// answer 4 after the null checks, the others 5.
TEST(SiteCheckOrder, EachSiteFunctionServesItsTypes) {
  const struct {
    const char *name;
    bool extended;  // served on type 5 too
  } rows[] = {
      {"GetCameraList", false},
      {"GetDeviceList", true},
      {"GetRecordingServerCameras", true},
      {"GetServerList", true},
      {"GetDeviceValue", true},
      {"RequestRemoteInfo", true},
      {"RegisterEventCallback", false},
      {"RegisterSiteEventCallback", true},
      {"QueryIOState", false},
      {"QueryIOStateById", true},
      {"GetOutputPrivilege", false},
      {"GetOutputPrivilegeById", true},
      {"SetOutput", false},
      {"SetOutputById", true},
      {"ControlPTZ", false},
      {"ControlPTZById", true},
      {"GetPresets", false},
      {"GetPresetsById", true},
      {"GetTalkCapability", false},
      {"GetCameraProfiles", false},
      {"GetCameraProfilesById", true},
  };
  const std::vector<InterfaceCalls::Function> functions = InterfaceCalls::AllFunctions();
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const auto function = InterfaceCalls::FindFunction(functions, row.name);
    ASSERT_NE(function, functions.end());
    RoSDKHandle site{RoSDK_TYPE_SITE, nullptr}, extended{RoSDK_TYPE_SITE_EXT, nullptr};
    InterfaceCalls::Arguments arguments;
    EXPECT_EQ(function->call(&site, arguments), RoSDK_EFAIL);
    EXPECT_EQ(function->call(&extended, arguments), row.extended ? RoSDK_EFAIL : RoSDK_ETYPE);
    EXPECT_EQ(arguments.registration, nullptr);
  }
}

}  // namespace
}  // namespace rosdk
