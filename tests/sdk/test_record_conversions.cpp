// The record conversions between the clients' growable arrays, the array form
// with wide C strings and the camera-key form, and between 100-ns ticks and
// the interface's date-time record.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "engine/sdk/RecordConversions.h"
#include "engine/sdk/rosdk.hpp"

// Inside the interface's namespace its records are found before the
// clients' records of the same names.
namespace rosdk {
namespace {

::ST_Rp_SubDevice ClientSubDevice(int32_t central, int32_t local, const wchar_t* name) {
  ::ST_Rp_SubDevice sub;
  // Ids are signed 32-bit here, so a caller can pass -1 or -7 to exercise the widening to 64 bits.
  sub.ID.centralID = central;
  sub.ID.localID = local;
  sub.name = name;
  // The description differs from the name, so a conversion that swapped or dropped one of the two
  // texts would show.
  sub.description = std::wstring(L"about ") + name;
  return sub;
}

::ST_Rp_Device ClientDevice(int32_t central, int32_t local, const wchar_t* name) {
  ::ST_Rp_Device device;
  device.ID.centralID = central;
  device.ID.localID = local;
  device.name = name;
  // The sub-devices are picked for what they reveal: the PTZ entry has central id -1 whatever the
  // device's own is, the two inputs differ in name and id so that their order can be checked, and
  // the output has a negative local id. The audio list and the device's description stay unset, to
  // test the empty case.
  device.SensorDevices.push_back(ClientSubDevice(central, local, L"sensor"));
  device.PTZDevices.push_back(ClientSubDevice(-1, local, L"ptz"));
  device.DIDevices.push_back(ClientSubDevice(central, 1, L"in 1"));
  device.DIDevices.push_back(ClientSubDevice(central, 2, L"in 2"));
  device.DODevices.push_back(ClientSubDevice(central, -7, L"out"));
  return device;
}

// Follows one client list through both conversions in a row: DeviceListToArrayForm builds the
// array form, AppendCameraKeyForm reads that array, and ReleaseDeviceList ends it. The second half
// depends on the array being still unreleased.
TEST(RecordConversions, ClientDeviceListToArrayFormAndOnToCameraKeys) {
  ::ST_Rp_DeviceList client;
  ::ST_Rp_DeviceGroup recorder;
  recorder.name = L"recorder.local";
  recorder.cameras.push_back(ClientDevice(1, 10, L"Front door"));
  recorder.cameras.push_back(ClientDevice(-1, -2, L"Yard"));
  recorder.ioBoxes.push_back(ClientDevice(1, 50000, L"Box"));
  client.PhysicalGroup.push_back(recorder);
  ::ST_Rp_DeviceGroup logical;
  logical.name = L"Entrances";
  logical.cameras.push_back(ClientDevice(1, 10, L"Front door"));
  // An empty group comes first, so "Entrances" sits at position 1 and its key can be told from one
  // that is simply 0.
  client.LogicalGroup.push_back(::ST_Rp_DeviceGroup());
  client.LogicalGroup.push_back(logical);

  // Zeroed before the call, so no list starts out with a stray size or pointer.
  ST_Rp_DeviceList_Ext array{};
  DeviceListToArrayForm(client, &array);
  ASSERT_EQ(array.PhysicalGroup.size, 1u);
  ASSERT_EQ(array.LogicalGroup.size, 2u);
  const ST_Rp_DeviceGroup_Ext& group = array.PhysicalGroup.items[0];
  EXPECT_STREQ(group.name, L"recorder.local");
  // The group's description was never set; it arrives as an empty string and not as a null
  // pointer.
  EXPECT_STREQ(group.description, L"");
  ASSERT_EQ(group.Devices.size, 2u);
  ASSERT_EQ(group.IODevices.size, 1u);
  const ST_Rp_Device_Ext& yard = group.Devices.items[1];
  EXPECT_STREQ(yard.name, L"Yard");
  // Sign extension: -1 becomes every bit set.
  EXPECT_EQ(yard.ID.centralID, ~uint64_t{0});
  // The cast goes through int64_t so that the expected value is the sign-extended one,
  // 0xFFFFFFFFFFFFFFFE for -2.
  EXPECT_EQ(yard.ID.localID, static_cast<uint64_t>(int64_t{-2}));
  ASSERT_EQ(yard.PTZDevices.size, 1u);
  EXPECT_EQ(yard.PTZDevices.items[0].ID.centralID, ~uint64_t{0});
  EXPECT_STREQ(yard.PTZDevices.items[0].description, L"about ptz");
  // Size and pointer are checked together: an empty list has no allocation behind it.
  EXPECT_EQ(yard.AudioDevices.size, 0u);
  EXPECT_EQ(yard.AudioDevices.items, nullptr);
  ASSERT_EQ(yard.DIDevices.size, 2u);
  EXPECT_STREQ(yard.DIDevices.items[1].name, L"in 2");
  EXPECT_EQ(yard.DODevices.items[0].ID.localID, static_cast<uint64_t>(int64_t{-7}));
  // An empty group converts to empty texts and null lists.
  EXPECT_STREQ(array.LogicalGroup.items[0].name, L"");
  EXPECT_EQ(array.LogicalGroup.items[0].Devices.items, nullptr);

  // On to the camera-key form: every id takes its group's position and the
  // low half of its local id; names, order and nesting survive.
  ST_Rp_DeviceList keyed;
  keyed.PhysicalGroup.resize(1);  // appended to, never cleared
  AppendCameraKeyForm(array, &keyed);
  // One group was there before and one was appended, so the recorder lands at index 1; the logical
  // list started empty and gets its two.
  ASSERT_EQ(keyed.PhysicalGroup.size(), 2u);
  ASSERT_EQ(keyed.LogicalGroup.size(), 2u);
  const ST_Rp_DeviceGroup& back = keyed.PhysicalGroup[1];
  EXPECT_EQ(back.name, L"recorder.local");
  ASSERT_EQ(back.Devices.size(), 2u);
  ASSERT_EQ(back.IODevices.size(), 1u);
  EXPECT_EQ(back.Devices[0].name, L"Front door");
  // The position is the one in the source array, not in the list appended to: the recorder is
  // group 0 of the array although it now stands at index 1 here. The original central id, -1, is
  // gone.
  EXPECT_EQ(back.Devices[1].ID.centralID, 0);
  // The low 32 bits of the sign-extended id read as a signed number again, so -2 comes back
  // unchanged.
  EXPECT_EQ(back.Devices[1].ID.localID, -2);
  EXPECT_EQ(back.IODevices[0].ID.localID, 50000);
  EXPECT_EQ(back.Devices[1].PTZDevices[0].ID.centralID, 0);
  EXPECT_EQ(back.Devices[1].DIDevices[1].name, L"in 2");
  EXPECT_EQ(back.Devices[1].DODevices[0].ID.localID, -7);
  const ST_Rp_DeviceGroup& entrances = keyed.LogicalGroup[1];
  EXPECT_EQ(entrances.name, L"Entrances");
  ASSERT_EQ(entrances.Devices.size(), 1u);
  // Logical groups are counted on their own from 0, so the second one gives key 1, to its cameras
  // and their sub-devices alike. The same camera therefore has central id 0 under the recorder and
  // 1 here.
  EXPECT_EQ(entrances.Devices[0].ID.centralID, 1);
  EXPECT_EQ(entrances.Devices[0].SensorDevices[0].ID.centralID, 1);

  // Releasing also resets the lists to null and size zero, so the struct no longer points at freed
  // items.
  ReleaseDeviceList(&array);
  EXPECT_EQ(array.PhysicalGroup.items, nullptr);
  EXPECT_EQ(array.LogicalGroup.size, 0u);
}

TEST(RecordConversions, CameraKeysTellServersApartByGroupPosition) {
  // Two servers whose cameras share the low half of their 64-bit ids.
  ST_Rp_Device_Ext cameras[2] = {};
  // Both local ids have 2 as their low half and differ only in the high half, which the key drops.
  // The central ids 11 and 12 are not carried over either.
  cameras[0].ID = {11, 0x100000002};
  cameras[1].ID = {12, 0x200000002};
  ST_Rp_DeviceGroup_Ext groups[2] = {};
  // A list is written as size first, then items. These point into local arrays, so this list is
  // never passed to ReleaseDeviceList.
  groups[0].Devices = {1, &cameras[0]};
  groups[1].Devices = {1, &cameras[1]};
  ST_Rp_DeviceList_Ext site{};
  site.PhysicalGroup = {2, groups};

  ST_Rp_DeviceList keyed;
  AppendCameraKeyForm(site, &keyed);
  ASSERT_EQ(keyed.PhysicalGroup.size(), 2u);
  const ST_Rp_ID first = keyed.PhysicalGroup[0].Devices.at(0).ID;
  const ST_Rp_ID second = keyed.PhysicalGroup[1].Devices.at(0).ID;
  EXPECT_EQ(first.localID, 2);
  EXPECT_EQ(second.localID, 2);
  // With equal local ids, only the group positions 0 and 1 keep the two keys distinct.
  EXPECT_EQ(first.centralID, 0);
  EXPECT_EQ(second.centralID, 1);
  // Null texts from a site read as empty ones.
  EXPECT_EQ(keyed.PhysicalGroup[0].name, L"");
}

TEST(RecordConversions, EmptyListsConvertToSizeZeroAndNullItems) {
  ST_Rp_DeviceList_Ext array{};
  DeviceListToArrayForm(::ST_Rp_DeviceList(), &array);
  EXPECT_EQ(array.PhysicalGroup.size, 0u);
  EXPECT_EQ(array.PhysicalGroup.items, nullptr);
  EXPECT_EQ(array.LogicalGroup.size, 0u);
  EXPECT_EQ(array.LogicalGroup.items, nullptr);
  ST_Rp_PTZPreset_CS_List presets{};
  PresetsToCStringList({}, &presets);
  EXPECT_EQ(presets.size, 0u);
  EXPECT_EQ(presets.items, nullptr);
}

TEST(RecordConversions, WideCStringsAreOneUnitLongerThanTheirText) {
  // An empty text still gets a buffer, holding just the terminator, so the result can be read as a
  // string.
  wchar_t* empty = NewWideCString(std::wstring());
  EXPECT_EQ(empty[0], L'\0');
  FreeWideCString(empty);
  // The caller's own pointer is set to null by the free.
  EXPECT_EQ(empty, nullptr);
  const wchar_t source[] = L"Gate\0tail";
  // The length counts text units without a terminator: four units end just before the embedded
  // null, and the copy needs a terminator of its own for the comparison to stop.
  wchar_t* part = NewWideCString(source, 4);
  EXPECT_STREQ(part, L"Gate");
  FreeWideCString(part);
  wchar_t* whole = NewWideCString(std::wstring(L"Tor\u00e9 \U0001F3A5"));
  // Six units assumes a wchar_t of 32 bits, where the last character takes one unit; with 16-bit
  // units it would take two.
  EXPECT_EQ(std::wcslen(whole), 6u);
  EXPECT_EQ(whole[5], L'\U0001F3A5');
  FreeWideCString(whole);
}

TEST(RecordConversions, PresetsAndProfiles) {
  ::ST_Rp_PTZPreset gate;
  gate.index = 0;
  gate.name = L"Gate";
  ::ST_Rp_PTZPreset dock;
  // The name is left unset, to check that it becomes an empty string.
  dock.index = 15;
  ST_Rp_PTZPreset_CS_List presets{};
  PresetsToCStringList({gate, dock}, &presets);
  ASSERT_EQ(presets.size, 2u);
  // The index is carried over as it is, with no shift to counting from one.
  EXPECT_EQ(presets.items[0].presetNo, 0);
  EXPECT_STREQ(presets.items[0].name, L"Gate");
  EXPECT_EQ(presets.items[1].presetNo, 15);
  EXPECT_STREQ(presets.items[1].name, L"");
  ReleasePresetList(&presets);

  const struct {
    const wchar_t* name;
    int32_t number;
  } numbers[] = {
      {L"Normal", 0}, {L"Original", 1}, {L"Low", 2}, {L"Minimum", 3}, {L"low", 0}, {L"Low ", 0}, {L"High", 0}, {L"", 0},
  };
  // Names match exactly, including case and trailing spaces; an unknown one gives 0, the same
  // number as "Normal". A failure prints the name's length, which tells "Low " (4) from "low" (3).
  for (const auto& row : numbers) EXPECT_EQ(ProfileNumber(row.name), row.number) << std::wstring(row.name).size();

  ::ROSPProfileRecord record;
  record.profileName = L"Minimum";
  record.videoFormat = L"H264";
  record.frameRate = L"10";
  record.resolution = L"352x288";
  record.quality = L"Good";
  record.bitRate = L"256:";
  record.alias = L"not read";
  const ST_Rp_StreamProfile profile = ProfileFromClientRecord(record);
  EXPECT_EQ(profile.profile, RoSDK_PROFILE_MINIMUM);
  EXPECT_EQ(profile.videoFormat, L"H264");
  EXPECT_EQ(profile.frameRate, L"10");
  EXPECT_EQ(profile.resolution, L"352x288");
  EXPECT_EQ(profile.quality, L"Good");
  EXPECT_EQ(profile.bitRate, L"256:");
  // Straight from the client's record and by way of the value form alike.
  ST_Rp_StreamProfile_CS direct = ProfileCStringsFromClientRecord(record);
  ST_Rp_StreamProfile_CS viaValue = ProfileCStrings(profile);
  // Each result is released in turn, so the two must own separate strings; shared ones would be
  // freed twice.
  for (ST_Rp_StreamProfile_CS* cs : {&direct, &viaValue}) {
    EXPECT_EQ(cs->profile, RoSDK_PROFILE_MINIMUM);
    EXPECT_STREQ(cs->frameRate, L"10");
    EXPECT_STREQ(cs->bitRate, L"256:");
    EXPECT_STREQ(cs->resolution, L"352x288");
    EXPECT_STREQ(cs->videoFormat, L"H264");
    EXPECT_STREQ(cs->quality, L"Good");
    ReleaseProfile(cs);
    EXPECT_EQ(cs->quality, nullptr);
  }
}

// Does no range check, so tests can pass values such as 25 hours or 1500 milliseconds.
ST_Rp_DataTime Time(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s, uint16_t ms) {
  return ST_Rp_DataTime{y, mo, d, h, mi, s, ms};
}

bool Same(const ST_Rp_DataTime& a, const ST_Rp_DataTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second && a.millisecond == b.millisecond;
}

// 100-ns ticks from 1601 to the Unix epoch: the platform-independent anchor.
constexpr int64_t kUnixEpochTicks = 116444736000000000;

// Runs each row in both directions. The rows sit around the Gregorian century rule (2000 has a
// leap day, 1900 and 2100 have none) and the turn of the 400-year cycle. Ticks are seconds times
// 10,000,000 plus milliseconds times 10,000, so the half second of the leap-day row adds
// 5,000,000.
TEST(RecordConversions, TicksAndDateTimesConvertBothWays) {
  const struct {
    const char* name;
    ST_Rp_DataTime time;
    int64_t ticks;
  } rows[] = {
      {"first instant", Time(1601, 1, 1, 0, 0, 0, 0), 0},
      {"Unix epoch", Time(1970, 1, 1, 0, 0, 0, 0), kUnixEpochTicks},
      {"leap day 2000", Time(2000, 2, 29, 12, 0, 0, 500), kUnixEpochTicks + (int64_t{951825600} * 10000000) + 5000000},
      {"first of March 2000", Time(2000, 3, 1, 0, 0, 0, 0), kUnixEpochTicks + int64_t{951868800} * 10000000},
      {"end of 1900 (no leap day)", Time(1900, 12, 31, 23, 59, 59, 999),
       kUnixEpochTicks - int64_t{2177452800} * 10000000 - 10000},
      {"first of March 2100", Time(2100, 3, 1, 0, 0, 0, 0), kUnixEpochTicks + int64_t{4107542400} * 10000000},
      {"last day of a 400-year cycle", Time(2000, 12, 31, 0, 0, 0, 0), kUnixEpochTicks + int64_t{978220800} * 10000000},
      {"first day of the next", Time(2001, 1, 1, 0, 0, 0, 1), kUnixEpochTicks + int64_t{978307200} * 10000000 + 10000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts at -1 because the first row expects 0, which an output left unwritten could otherwise
    // match.
    int64_t ticks = -1;
    ASSERT_TRUE(DataTimeToTicks(row.time, &ticks));
    EXPECT_EQ(ticks, row.ticks);
    EXPECT_TRUE(Same(TicksToDataTime(row.ticks), row.time));
  }
}

TEST(RecordConversions, EveryDayOfFourCenturiesRoundTrips) {
  int64_t previous = -1;
  // 146097 days make 400 Gregorian years, so the last pass reaches 1 January 2001, the first day
  // of the next cycle.
  for (int64_t day = 0; day <= 146097; ++day) {
    // A day is 864,000,000,000 ticks. The fixed time of day makes a slip in the split between days
    // and hours visible.
    const int64_t ticks = day * 864000000000 + int64_t{45296789} * 10000;  // 12:34:56.789
    const ST_Rp_DataTime time = TicksToDataTime(ticks);
    ASSERT_GE(time.month, 1);
    ASSERT_LE(time.month, 12);
    ASSERT_GE(time.day, 1);
    ASSERT_LE(time.day, 31);
    ASSERT_EQ(time.hour, 12);
    ASSERT_EQ(time.millisecond, 789);
    int64_t back = 0;
    ASSERT_TRUE(DataTimeToTicks(time, &back));
    ASSERT_EQ(back, ticks) << time.year << "-" << time.month << "-" << time.day;
    // Ticks must grow from day to day, so no two dates can share a value.
    ASSERT_GT(back, previous);
    previous = back;
  }
}

TEST(RecordConversions, DateTimeCarriesOverflowsAndRefusesImpossibleMonthsAndYears) {
  int64_t carried = 0, plain = 0;
  // 9 seconds and 1500 milliseconds carry to 10 seconds and 500 milliseconds; below, hour 25
  // carries to 1 o'clock on the next day.
  ASSERT_TRUE(DataTimeToTicks(Time(2024, 5, 6, 7, 8, 9, 1500), &carried));
  ASSERT_TRUE(DataTimeToTicks(Time(2024, 5, 6, 7, 8, 10, 500), &plain));
  EXPECT_EQ(carried, plain);
  ASSERT_TRUE(DataTimeToTicks(Time(2024, 5, 6, 25, 0, 0, 0), &carried));
  ASSERT_TRUE(DataTimeToTicks(Time(2024, 5, 7, 1, 0, 0, 0), &plain));
  EXPECT_EQ(carried, plain);
  // The day of month is not range-checked: 31 April is 1 May.
  ASSERT_TRUE(DataTimeToTicks(Time(2024, 4, 31, 0, 0, 0, 0), &carried));
  ASSERT_TRUE(DataTimeToTicks(Time(2024, 5, 1, 0, 0, 0, 0), &plain));
  EXPECT_EQ(carried, plain);

  // Month 0, month 13 and year 29001 each fail alone with the other fields valid; the last entry
  // is out of range in both year and month.
  const ST_Rp_DataTime refused[] = {Time(2024, 13, 1, 0, 0, 0, 0), Time(2024, 0, 1, 0, 0, 0, 0),
                                    Time(29001, 1, 1, 0, 0, 0, 0),
                                    Time(65535, 65535, 65535, 65535, 65535, 65535, 65535)};
  for (const ST_Rp_DataTime& time : refused) {
    int64_t ticks = 42;
    EXPECT_FALSE(DataTimeToTicks(time, &ticks)) << time.year << "-" << time.month;
    // A refusal leaves the output as the caller had it.
    EXPECT_EQ(ticks, 42);
  }
  // The largest accepted values stay inside 64 bits.
  int64_t last = 0;
  // The limit applies to the year field, not to the resulting date: day 65535 of December 29000
  // carries some 179 years further. A sum that wrapped past 64 bits would come out negative, which
  // the next check would catch.
  EXPECT_TRUE(DataTimeToTicks(Time(29000, 12, 65535, 65535, 65535, 65535, 65535), &last));
  EXPECT_GT(last, 0);

  // Before 1601 and at the far end of the ticks the reading stays a date.
  EXPECT_TRUE(Same(TicksToDataTime(-1), Time(1601, 1, 1, 0, 0, 0, 0)));
  // The largest tick count falls in the year 30828, beyond the 29000 that DataTimeToTicks accepts,
  // so dates this late can be read from ticks but not converted back.
  const ST_Rp_DataTime far = TicksToDataTime(INT64_MAX);
  EXPECT_EQ(far.year, 30828);
  EXPECT_EQ(far.month, 9);
  EXPECT_EQ(far.day, 14);
}

}  // namespace
}  // namespace rosdk
