// Each list's and record's own free function: the handle types it serves,
// everything reachable from the record released (the leak checker of the
// sanitizer tree sees what is not), the header back to size 0 and null items,
// and a second free harmless.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "engine/sdk/RecordConversions.h"
#include "engine/sdk/rosdk.hpp"

// Inside the interface's namespace its records are found before the
// clients' records of the same names.
namespace rosdk {
namespace {

// A client's device list with one group in each group list, each group with a
// camera and an I/O device, each device with a sub-device in every list.
::ST_Rp_DeviceList SampleClientList() {
  ::ST_Rp_SubDevice sub;
  sub.ID.centralID = 7;
  sub.ID.localID = -1;
  sub.name = L"Sub";
  ::ST_Rp_Device device;
  device.ID.localID = 3;
  device.name = L"Camera";
  device.description = L"Lobby";
  for (auto* list :
       {&device.SensorDevices, &device.PTZDevices, &device.AudioDevices, &device.DIDevices, &device.DODevices})
    list->push_back(sub);
  ::ST_Rp_DeviceGroup group;
  // The device is complete before it goes into the group, and the group before it goes into the
  // list, so every level carries nested lists and strings to be released.
  group.name = L"recorder.local";
  group.cameras.push_back(device);
  group.ioBoxes.push_back(device);
  ::ST_Rp_DeviceList list;
  // Both group lists are filled, so a free that handled only one of them would leave memory
  // behind.
  list.PhysicalGroup.push_back(group);
  list.LogicalGroup.push_back(group);
  return list;
}

// One filled record of every kind, and the free function that releases it.
struct Record {
  // Every member starts empty, so a header that is not filled has size 0 and null items.
  ST_Rp_DeviceList_Ext devices{};
  ST_Rp_ServerList servers{};
  ST_Rp_PTZPreset_CS_List presets{};
  ST_Rp_StreamProfile_CS_List profiles{};
  wchar_t* serverId = nullptr;
  ST_Rp_ServerInfo info{};
  // RoSDK_FreeServerInfo takes a pointer to a pointer. This one aims at the member above, so the
  // record itself is not a heap allocation of its own; only its strings are.
  ST_Rp_ServerInfo* infoPointer = &info;
  ST_Rp_ScheduleLogList days{};
  ST_Rp_ScheduleLogListList dayLists{};
  ST_Rp_RecordLogListExt dates{};
  ST_Rp_RecordLogListListExt files{};

  Record() {
    DeviceListToArrayForm(SampleClientList(), &devices);
    servers.size = 2;
    // The parentheses zero the new elements. A pointer that is never filled is then null, not a
    // stray value that the release would try to free.
    servers.items = new ST_Rp_Server[2]();
    for (int i = 0; i < 2; ++i) {
      servers.items[i].name = NewWideCString(L"Server " + std::to_wstring(i));
      servers.items[i].description = NewWideCString(std::wstring());
    }
    ::ST_Rp_PTZPreset preset;
    preset.index = 4;
    preset.name = L"Gate";
    // Two presets with the same content, so the release has to go through more than one element.
    PresetsToCStringList({preset, preset}, &presets);
    ::ROSPProfileRecord profile;
    profile.profileName = L"Low";
    profiles.size = 1;
    // No zeroing is needed here, as the only element is assigned as a whole on the next line.
    profiles.items = new ST_Rp_StreamProfile_CS[1];
    profiles.items[0] = ProfileCStringsFromClientRecord(profile);
    serverId = NewWideCString(L"ID-0001");
    info.serverType = NewWideCString(L"Kel Vandor");
    info.version = NewWideCString(L"3.1");
    info.modelType = NewWideCString(L"KV-16");
    info.oemName = NewWideCString(L"");
    // Nonzero numbers, so that the cleared check can see them return to 0.
    info.sessionNo = 4242;
    info.serverKind = 1;
    days.size = 3;
    days.items = new ST_Rp_ScheduleLog[3]();
    dayLists.size = 2;
    // The first inner list stays empty and the second holds one element, so the release of the
    // outer list meets both cases.
    dayLists.logListList = new ST_Rp_ScheduleLogList[2]();
    dayLists.logListList[1].size = 1;
    dayLists.logListList[1].items = new ST_Rp_ScheduleLog[1]();
    dates.size = 1;
    dates.items = new ST_Rp_RecordLogExt[1]();
    files.size = 1;
    files.logListList = new ST_Rp_RecordLogListExt[1]();
    files.logListList[0].size = 2;
    files.logListList[0].items = new ST_Rp_RecordLogExt[2]();
  }
  // Whatever a refused free left behind.
  ~Record() {
    // This also runs after an accepted free. That record's header is then empty and there is
    // nothing left to release, while the other nine kinds are still full.
    ReleaseDeviceList(&devices);
    ReleaseServerList(&servers);
    ReleasePresetList(&presets);
    ReleaseProfileList(&profiles);
    FreeWideCString(serverId);
    ReleaseServerInfo(&info);
    ReleaseScheduleLogList(&days);
    ReleaseScheduleLogListList(&dayLists);
    ReleaseRecordLogList(&dates);
    ReleaseRecordLogListList(&files);
  }
  // A copy would share every allocation, and both destructors would release it. Its infoPointer
  // would also still aim at the info of the original.
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
};

// Gives free functions with different parameters one shape, so a single loop can test them all.
// served lists the handle types that must be accepted; all others must answer RoSDK_ETYPE.
struct FreeFunction {
  const char* name;
  std::function<int32_t(RoSDKHandle*, Record&)> free;
  std::function<bool(const Record&)> cleared;
  std::vector<uint8_t> served;
};

// The types 0, 4 and 6 stand in no row, so every function has to refuse them.
std::vector<FreeFunction> FreeFunctions() {
  return {
      {"FreeCameraList",
       [](RoSDKHandle* h, Record& r) { return RoSDK_FreeCameraList(h, &r.devices); },
       [](const Record& r) {
         return r.devices.PhysicalGroup.size == 0 && !r.devices.PhysicalGroup.items &&
                r.devices.LogicalGroup.size == 0 && !r.devices.LogicalGroup.items;
       },
       {1, 2, 3, 5}},
      {"FreeServerList",
       [](RoSDKHandle* h, Record& r) { return RoSDK_FreeServerList(h, &r.servers); },
       [](const Record& r) { return r.servers.size == 0 && !r.servers.items; },
       {3, 5}},
      {"FreePresets",
       [](RoSDKHandle* h, Record& r) { return RoSDK_FreePresets(h, &r.presets); },
       [](const Record& r) { return r.presets.size == 0 && !r.presets.items; },
       {1, 3, 5}},
      {"FreeCameraProfiles",
       [](RoSDKHandle* h, Record& r) { return RoSDK_FreeCameraProfiles(h, &r.profiles); },
       [](const Record& r) { return r.profiles.size == 0 && !r.profiles.items; },
       {1, 3, 5}},
      // The caller's pointer is left as it was: the test forgets it itself.
      {"FreeServerId",
       [](RoSDKHandle* h, Record& r) {
         const int32_t result = RoSDK_FreeServerId(h, r.serverId);
         // Only an accepted free forgets the pointer. Otherwise the second free and the destructor
         // would get memory already released; after a refusal the pointer is kept so that the
         // destructor can release it.
         if (result == RoSDK_OK) r.serverId = nullptr;
         return result;
       },
       [](const Record&) { return true; },
       {1}},
      {"FreeServerInfo",
       [](RoSDKHandle* h, Record& r) { return RoSDK_FreeServerInfo(h, &r.infoPointer); },
       [](const Record& r) {
         // Reads the member itself, not through infoPointer. The second free needs that pointer to
         // be still set, because a null one is answered with RoSDK_ENULL.
         const ST_Rp_ServerInfo& i = r.info;
         return !i.serverType && !i.version && !i.modelType && !i.oemName && i.sessionNo == 0 && i.allowChannels == 0 &&
                i.allowSmartGuard == 0 && i.allowPOS == 0 && i.allowCounting == 0 && i.eMap == 0 && i.serverKind == 0;
       },
       {1, 2}},
      {"FreeRecordDays",
       [](RoSDKHandle* h, Record& r) { return RoSDK_FreeRecordDays(h, &r.days); },
       [](const Record& r) { return r.days.size == 0 && !r.days.items; },
       {2}},
      {"FreeRecordLogs",
       [](RoSDKHandle* h, Record& r) { return RoSDK_FreeRecordLogs(h, &r.dayLists); },
       [](const Record& r) { return r.dayLists.size == 0 && !r.dayLists.logListList; },
       {2}},
      {"FreeRecordDates",
       [](RoSDKHandle* h, Record& r) { return RoSDK_FreeRecordDates(h, &r.dates); },
       [](const Record& r) { return r.dates.size == 0 && !r.dates.items; },
       {2, 3, 5}},
      {"FreeRecordFiles",
       [](RoSDKHandle* h, Record& r) { return RoSDK_FreeRecordFiles(h, &r.files); },
       [](const Record& r) { return r.files.size == 0 && !r.files.logListList; },
       {2, 3, 5}},
  };
}

TEST(FreeFunctions, ReleaseOnTheirOwnTypesOnlyAndClearTheHeader) {
  // Any object will do: the free functions look at the handle's type alone
  // (the record logs' also want an object there).
  int object = 0;
  for (const FreeFunction& function : FreeFunctions()) {
    SCOPED_TRACE(function.name);
    // Runs from one below the lowest served type to one above the highest, 1 and 5.
    for (uint8_t type = 0; type <= 6; ++type) {
      SCOPED_TRACE(static_cast<int>(type));
      const bool served = std::find(function.served.begin(), function.served.end(), type) != function.served.end();
      RoSDKHandle handle{type, &object};
      // A fresh record for each type, so no round sees what an earlier one released.
      Record record;
      // Fatal, because the checks below make sense only if the release really took place.
      ASSERT_EQ(function.free(&handle, record), served ? RoSDK_OK : RoSDK_ETYPE);
      if (!served) continue;
      EXPECT_TRUE(function.cleared(record));
      // The second call finds the empty header the first one left, or a null pointer in the case
      // of the server id, and must still succeed.
      EXPECT_EQ(function.free(&handle, record), RoSDK_OK) << "a second free";
      EXPECT_TRUE(function.cleared(record));
    }
  }
}

TEST(FreeFunctions, NullRecordsAreRefusedAndRecordsWithNegativeSizesHoldNothing) {
  // The handles hold no object, so a null record must be noticed without one.
  RoSDKHandle rosp{RoSDK_TYPE_ROSP, nullptr};
  RoSDKHandle ropp{RoSDK_TYPE_ROPP, nullptr};
  RoSDKHandle site{RoSDK_TYPE_SITE, nullptr};
  EXPECT_EQ(RoSDK_FreeCameraList(&rosp, nullptr), RoSDK_ENULL);
  EXPECT_EQ(RoSDK_FreeServerList(&site, nullptr), RoSDK_ENULL);
  EXPECT_EQ(RoSDK_FreePresets(&rosp, nullptr), RoSDK_ENULL);
  EXPECT_EQ(RoSDK_FreeCameraProfiles(&rosp, nullptr), RoSDK_ENULL);
  EXPECT_EQ(RoSDK_FreeServerInfo(&rosp, nullptr), RoSDK_ENULL);
  // Null is refused at both levels: no pointer to the pointer, as above, and a pointer that is
  // itself null.
  ST_Rp_ServerInfo* noInfo = nullptr;
  EXPECT_EQ(RoSDK_FreeServerInfo(&ropp, &noInfo), RoSDK_ENULL);
  EXPECT_EQ(RoSDK_FreeRecordDays(&ropp, nullptr), RoSDK_ENULL);
  // The record is checked before the handle's object: with both missing the answer is RoSDK_ENULL,
  // and with only the object missing, as below, RoSDK_EFAIL.
  EXPECT_EQ(RoSDK_FreeRecordLogs(&ropp, nullptr), RoSDK_ENULL);
  EXPECT_EQ(RoSDK_FreeRecordDates(&site, nullptr), RoSDK_ENULL);
  EXPECT_EQ(RoSDK_FreeRecordFiles(&site, nullptr), RoSDK_ENULL);
  // Unlike the records, a null text simply means there is nothing to free.
  EXPECT_EQ(RoSDK_FreeServerId(&rosp, nullptr), RoSDK_OK);

  // A record-log list of lists on a handle without its client.
  ST_Rp_ScheduleLogListList lists{};
  EXPECT_EQ(RoSDK_FreeRecordLogs(&ropp, &lists), RoSDK_EFAIL);

  ST_Rp_ServerList servers{};
  // A negative size means no elements to walk, but the array itself must still be released and the
  // header reset. The one element is zeroed, so no string hangs on it.
  servers.size = -3;
  servers.items = new ST_Rp_Server[1]();
  EXPECT_EQ(RoSDK_FreeServerList(&site, &servers), RoSDK_OK);
  EXPECT_EQ(servers.size, 0);
  EXPECT_EQ(servers.items, nullptr);
}

TEST(FreeFunctions, FrameDataIsReleasedAndTheRecordCleared) {
  ST_Rp_Frame frame{};
  frame.time.year = 2024;
  frame.data = new uint8_t[6]();
  frame.length = 6;
  frame.width = 2;
  frame.height = 2;
  // Takes no handle, so there is no type to refuse.
  RoSDK_FreeFrameData(&frame);
  EXPECT_EQ(frame.data, nullptr);
  EXPECT_EQ(frame.length, 0);
  EXPECT_EQ(frame.width, 0);
  // The time was set to 2024 above, so a 0 here shows that the whole record is cleared and not
  // just the data and its length.
  EXPECT_EQ(frame.time.year, 0);
  // Neither a cleared record nor a null one has anything to release; both calls only have to
  // return.
  RoSDK_FreeFrameData(&frame);
  RoSDK_FreeFrameData(nullptr);
}

}  // namespace
}  // namespace rosdk
