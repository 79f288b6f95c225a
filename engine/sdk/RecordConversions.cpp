/*
 * Copies device lists, presets and stream profiles between the clients' records, the interface's
 * vectors and its arrays of wide C strings, and converts times to and from ticks. The device
 * conversions work downwards from groups through devices to sub-devices, with one helper for each
 * level. The release routines follow the same nesting, so that inner texts and arrays go before
 * the array that holds them. What the array form allocates belongs to the receiver until the
 * matching release routine is called.
 */
#include "engine/sdk/RecordConversions.h"

#include <algorithm>

namespace rosdk {

namespace {

// A caller's record may carry a negative signed size; it holds no entries.
template <typename Size>
uint64_t EntriesOf(Size size) {
  // Without the test a size of -1 would be cast to 2^64 - 1 and the release loops would run far
  // past the array.
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

// Every list of the array form shares one release shape: each entry's own
// texts and lists, then the array, then the header cleared.
template <typename List, typename ReleaseEntry>
void ReleaseList(List* list, ReleaseEntry releaseEntry) {
  if (!list) return;
  // A null array is not walked whatever its size says, but the size is still cleared below.
  if (list->items) {
    for (uint64_t i = 0; i < EntriesOf(list->size); ++i) releaseEntry(&list->items[i]);
    delete[] list->items;
  }
  list->items = nullptr;
  list->size = 0;
}

// The recording queries' lists of lists.
template <typename Lists, typename ReleaseInner>
void ReleaseLists(Lists* lists, ReleaseInner releaseInner) {
  // Same steps as ReleaseList; it is separate because these records name their array logListList
  // instead of items.
  if (!lists) return;
  if (lists->logListList) {
    for (uint64_t i = 0; i < EntriesOf(lists->size); ++i) releaseInner(&lists->logListList[i]);
    delete[] lists->logListList;
  }
  lists->logListList = nullptr;
  lists->size = 0;
}

// Items of a converted list: a new array of n entries, null when n is 0.
void ConvertSubDevices(const std::vector<::ST_Rp_SubDevice>& in, ST_Rp_SubDevice_Ext_List* out) {
  out->size = in.size();
  out->items = NewItems<ST_Rp_SubDevice_Ext>(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    out->items[i].ID = WidenId(in[i].ID);
    // Each entry owns its two texts, which ReleaseSubDevice frees later.
    out->items[i].name = NewWideCString(in[i].name);
    out->items[i].description = NewWideCString(in[i].description);
  }
}

void ConvertDevices(const std::vector<::ST_Rp_Device>& in, ST_Rp_Device_Ext_List* out) {
  out->size = in.size();
  out->items = NewItems<ST_Rp_Device_Ext>(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    ST_Rp_Device_Ext& device = out->items[i];
    device.ID = WidenId(in[i].ID);
    device.name = NewWideCString(in[i].name);
    device.description = NewWideCString(in[i].description);
    // Each of the five lists gets an array of its own; an empty one keeps null items and size 0.
    ConvertSubDevices(in[i].SensorDevices, &device.SensorDevices);
    ConvertSubDevices(in[i].PTZDevices, &device.PTZDevices);
    ConvertSubDevices(in[i].AudioDevices, &device.AudioDevices);
    ConvertSubDevices(in[i].DIDevices, &device.DIDevices);
    ConvertSubDevices(in[i].DODevices, &device.DODevices);
  }
}

void ConvertGroups(const std::vector<::ST_Rp_DeviceGroup>& in, ST_Rp_DeviceGroup_Ext_List* out) {
  out->size = in.size();
  out->items = NewItems<ST_Rp_DeviceGroup_Ext>(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    ST_Rp_DeviceGroup_Ext& group = out->items[i];
    group.name = NewWideCString(in[i].name);
    group.description = NewWideCString(in[i].description);
    // The client's cameras become Devices and its ioBoxes become IODevices; both are lists of the
    // same device record.
    ConvertDevices(in[i].cameras, &group.Devices);
    ConvertDevices(in[i].ioBoxes, &group.IODevices);
  }
}

// The leading :: names the client's type, the plain name this namespace's type. They are distinct
// types, so the fields are copied one by one.
ST_Rp_ID CopyId(const ::ST_Rp_ID& id) { return ST_Rp_ID{id.centralID, id.localID}; }

std::vector<ST_Rp_SubDevice> CopySubDevices(const std::vector<::ST_Rp_SubDevice>& in) {
  std::vector<ST_Rp_SubDevice> out(in.size());
  for (size_t i = 0; i < in.size(); ++i) out[i] = ST_Rp_SubDevice{CopyId(in[i].ID), in[i].name, in[i].description};
  return out;
}

std::vector<ST_Rp_Device> CopyDevices(const std::vector<::ST_Rp_Device>& in) {
  std::vector<ST_Rp_Device> out(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    out[i].ID = CopyId(in[i].ID);
    out[i].name = in[i].name;
    out[i].description = in[i].description;
    out[i].SensorDevices = CopySubDevices(in[i].SensorDevices);
    out[i].PTZDevices = CopySubDevices(in[i].PTZDevices);
    out[i].AudioDevices = CopySubDevices(in[i].AudioDevices);
    out[i].DIDevices = CopySubDevices(in[i].DIDevices);
    out[i].DODevices = CopySubDevices(in[i].DODevices);
  }
  return out;
}

std::vector<ST_Rp_DeviceGroup> CopyGroups(const std::vector<::ST_Rp_DeviceGroup>& in) {
  std::vector<ST_Rp_DeviceGroup> out(in.size());
  // The braces fill the record by position, so their order must match the order of its fields.
  for (size_t i = 0; i < in.size(); ++i)
    out[i] = ST_Rp_DeviceGroup{in[i].name, in[i].description, CopyDevices(in[i].cameras), CopyDevices(in[i].ioBoxes)};
  return out;
}

std::wstring TextOf(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

// The id's own centralID is not passed in: the group position takes its place.
ST_Rp_ID CameraKeyId(int32_t position, uint64_t localId) {
  ST_Rp_ID id;
  id.centralID = position;
  // The low 32 bits are reread as signed, which undoes WidenId for the local part: -1 widened to
  // all ones comes back as -1, and 0x100000005 becomes 5.
  id.localID = static_cast<int32_t>(static_cast<uint32_t>(localId & 0xFFFFFFFFu));
  return id;
}

void AppendSubDevices(const ST_Rp_SubDevice_Ext_List& in, int32_t position, std::vector<ST_Rp_SubDevice>* out) {
  // A null array counts as empty even if the size is not 0.
  if (!in.items) return;
  for (uint64_t i = 0; i < in.size; ++i) {
    ST_Rp_SubDevice sub;
    sub.ID = CameraKeyId(position, in.items[i].ID.localID);
    sub.name = TextOf(in.items[i].name);
    sub.description = TextOf(in.items[i].description);
    out->push_back(std::move(sub));
  }
}

void AppendDevices(const ST_Rp_Device_Ext_List& in, int32_t position, std::vector<ST_Rp_Device>* out) {
  if (!in.items) return;
  for (uint64_t i = 0; i < in.size; ++i) {
    const ST_Rp_Device_Ext& source = in.items[i];
    ST_Rp_Device device;
    device.ID = CameraKeyId(position, source.ID.localID);
    device.name = TextOf(source.name);
    device.description = TextOf(source.description);
    // Sub-devices take the group position of their device, so a whole group shares one centralID.
    AppendSubDevices(source.SensorDevices, position, &device.SensorDevices);
    AppendSubDevices(source.PTZDevices, position, &device.PTZDevices);
    AppendSubDevices(source.AudioDevices, position, &device.AudioDevices);
    AppendSubDevices(source.DIDevices, position, &device.DIDevices);
    AppendSubDevices(source.DODevices, position, &device.DODevices);
    out->push_back(std::move(device));
  }
}

void AppendGroups(const ST_Rp_DeviceGroup_Ext_List& in, std::vector<ST_Rp_DeviceGroup>* out) {
  if (!in.items) return;
  // The position counts from 0 within the incoming list, not from the entries `out` already holds,
  // and physical and logical groups are numbered separately.
  for (uint64_t p = 0; p < in.size; ++p) {
    const ST_Rp_DeviceGroup_Ext& source = in.items[p];
    ST_Rp_DeviceGroup group;
    group.name = TextOf(source.name);
    group.description = TextOf(source.description);
    AppendDevices(source.Devices, static_cast<int32_t>(p), &group.Devices);
    AppendDevices(source.IODevices, static_cast<int32_t>(p), &group.IODevices);
    out->push_back(std::move(group));
  }
}

void ReleaseSubDevice(ST_Rp_SubDevice_Ext* sub) {
  FreeWideCString(sub->name);
  FreeWideCString(sub->description);
}

void ReleaseDevice(ST_Rp_Device_Ext* device) {
  FreeWideCString(device->name);
  FreeWideCString(device->description);
  // ReleaseList frees the sub-devices' texts before their array; the device record itself belongs
  // to the array of the list above.
  ReleaseList(&device->SensorDevices, ReleaseSubDevice);
  ReleaseList(&device->PTZDevices, ReleaseSubDevice);
  ReleaseList(&device->AudioDevices, ReleaseSubDevice);
  ReleaseList(&device->DIDevices, ReleaseSubDevice);
  ReleaseList(&device->DODevices, ReleaseSubDevice);
}

void ReleaseGroup(ST_Rp_DeviceGroup_Ext* group) {
  FreeWideCString(group->name);
  FreeWideCString(group->description);
  ReleaseList(&group->Devices, ReleaseDevice);
  ReleaseList(&group->IODevices, ReleaseDevice);
}

// For records without texts or lists of their own; the void pointer lets one function serve
// different record types.
void ReleaseNothing(const void*) {}

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerMillisecond = 10000;
constexpr int64_t kSecondsPerDay = 86400;
// 864000000000 ticks, more than 32 bits can hold, hence the 64-bit constants.
constexpr int64_t kTicksPerDay = kSecondsPerDay * kTicksPerSecond;
// 584754 days from 0000-01-01 to 1601-01-01.
constexpr int64_t kSecondsBefore1601 = 50522745600;
// Days before each month in a common year, with index 0 for January; the functions below add the
// leap day themselves.
constexpr int32_t kMonthStarts[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

bool IsLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

}  // namespace

wchar_t* NewWideCString(const std::wstring& text) { return NewWideCString(text.data(), text.size()); }

wchar_t* NewWideCString(const wchar_t* text, size_t length) {
  wchar_t* copy = new wchar_t[length + 1];
  // With a length of 0 the text is not read. Zeros inside the text are copied too, though a reader
  // of C strings stops at the first one.
  if (length) std::copy(text, text + length, copy);
  copy[length] = 0;
  return copy;
}

// Taken by reference so that the owner's own pointer becomes null, and releasing the same record
// again frees nothing twice.
void FreeWideCString(wchar_t*& text) {
  delete[] text;
  text = nullptr;
}

ST_Rp_ID_Ext WidenId(const ::ST_Rp_ID& id) {
  ST_Rp_ID_Ext wide;
  wide.centralID = static_cast<uint64_t>(static_cast<int64_t>(id.centralID));
  wide.localID = static_cast<uint64_t>(static_cast<int64_t>(id.localID));
  return wide;
}

void CopyDeviceList(const ::ST_Rp_DeviceList& in, ST_Rp_DeviceList* out) {
  out->PhysicalGroup = CopyGroups(in.PhysicalGroup);
  out->LogicalGroup = CopyGroups(in.LogicalGroup);
}

void DeviceListToArrayForm(const ::ST_Rp_DeviceList& in, ST_Rp_DeviceList_Ext* out) {
  ConvertGroups(in.PhysicalGroup, &out->PhysicalGroup);
  ConvertGroups(in.LogicalGroup, &out->LogicalGroup);
}

void AppendCameraKeyForm(const ST_Rp_DeviceList_Ext& in, ST_Rp_DeviceList* out) {
  AppendGroups(in.PhysicalGroup, &out->PhysicalGroup);
  AppendGroups(in.LogicalGroup, &out->LogicalGroup);
}

void PresetsToCStringList(const std::vector<::ST_Rp_PTZPreset>& in, ST_Rp_PTZPreset_CS_List* out) {
  out->size = in.size();
  out->items = NewItems<ST_Rp_PTZPreset_CS>(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // The client's index is kept as the preset's number, so the position in the list carries no
    // meaning.
    out->items[i].presetNo = static_cast<int32_t>(in[i].index);
    out->items[i].name = NewWideCString(in[i].name);
  }
}

int32_t ProfileNumber(const std::wstring& name) {
  static const struct {
    const wchar_t* name;
    int32_t number;
  } kProfiles[] = {
      {L"Original", RoSDK_PROFILE_ORIGINAL}, {L"Low", RoSDK_PROFILE_LOW}, {L"Minimum", RoSDK_PROFILE_MINIMUM}};
  for (const auto& profile : kProfiles)
    if (name == profile.name) return profile.number;
  return RoSDK_PROFILE_NORMAL;
}

ST_Rp_StreamProfile ProfileFromClientRecord(const ::ROSPProfileRecord& record) {
  ST_Rp_StreamProfile profile;
  profile.profile = ProfileNumber(record.profileName);
  profile.frameRate = record.frameRate;
  profile.bitRate = record.bitRate;
  profile.resolution = record.resolution;
  profile.videoFormat = record.videoFormat;
  profile.quality = record.quality;
  return profile;
}

ST_Rp_StreamProfile_CS ProfileCStringsFromClientRecord(const ::ROSPProfileRecord& record) {
  // The intermediate profile lives only until this statement ends, which suffices because
  // ProfileCStrings copies its texts.
  return ProfileCStrings(ProfileFromClientRecord(record));
}

// Allocates five texts that the receiver must free with ReleaseProfile; an empty value still gets
// an array of one unit.
ST_Rp_StreamProfile_CS ProfileCStrings(const ST_Rp_StreamProfile& profile) {
  ST_Rp_StreamProfile_CS out;
  out.profile = profile.profile;
  out.frameRate = NewWideCString(profile.frameRate);
  out.bitRate = NewWideCString(profile.bitRate);
  out.resolution = NewWideCString(profile.resolution);
  out.videoFormat = NewWideCString(profile.videoFormat);
  out.quality = NewWideCString(profile.quality);
  return out;
}

ST_Rp_DataTime TicksToDataTime(int64_t ticks) {
  if (ticks < 0) ticks = 0;
  int64_t days = ticks / kTicksPerDay;
  // Seconds since 1601 less those of the whole days: 0 to 86399.
  const int64_t secondOfDay = ticks / kTicksPerSecond - days * kSecondsPerDay;

  // 1601 opens a 400-year cycle; the last day of a 100- or 4-year cycle run
  // belongs to its last (longer) member.
  const int64_t cycles400 = days / 146097;
  days %= 146097;
  // 400 years have 146097 days, one more than 4 * 36524. On 2000-12-31 days is 146096 and the
  // division gives 4; held at 3 it leaves 36524 days, then 24 four-year runs and 1460 days, then 3
  // years and day 365. That makes 1601 + 300 + 96 + 3 = 2000, whereas without the limits the date
  // would slip into 2001.
  const int64_t cycles100 = std::min<int64_t>(days / 36524, 3);
  days -= cycles100 * 36524;
  const int64_t cycles4 = days / 1461;
  days %= 1461;
  const int64_t years = std::min<int64_t>(days / 365, 3);
  days -= years * 365;
  const int64_t year = 1601 + cycles400 * 400 + cycles100 * 100 + cycles4 * 4 + years;

  const int leap = IsLeapYear(year) ? 1 : 0;
  // kMonthStarts[month] is the first day after the month, moved by the leap day from February's
  // end on. Day 59, counted from 0, passes 31 but not 59 + 1 in a leap year, so it stays in
  // February.
  int month = 1;
  while (month < 12 && days >= kMonthStarts[month] + (month >= 2 ? leap : 0)) ++month;
  // Here the index is month - 1, so the leap day counts only from March on: day 59 of a leap year
  // gives 59 - 31 + 1 = 29.
  const int64_t dayOfMonth = days - kMonthStarts[month - 1] - (month > 2 ? leap : 0) + 1;

  ST_Rp_DataTime out;
  out.year = static_cast<uint16_t>(year);
  out.month = static_cast<uint16_t>(month);
  out.day = static_cast<uint16_t>(dayOfMonth);
  out.hour = static_cast<uint16_t>(secondOfDay / 3600);
  out.minute = static_cast<uint16_t>(secondOfDay / 60 % 60);
  out.second = static_cast<uint16_t>(secondOfDay % 60);
  // Ticks below a millisecond are cut off: 12345678 ticks read as 1 second and 234 milliseconds,
  // so converting back gives 12340000.
  out.millisecond = static_cast<uint16_t>(ticks % kTicksPerSecond / kTicksPerMillisecond);
  return out;
}

bool DataTimeToTicks(const ST_Rp_DataTime& time, int64_t* ticks) {
  // The month must be checked before it indexes kMonthStarts, and the year limit keeps the tick
  // count within 64 signed bits. On refusal *ticks is left as it was.
  if (time.year >= 29001 || time.month == 0 || time.month > 12) return false;
  const int64_t year = time.year;
  // Whole seconds within the milliseconds carry over: 1500 adds 1 here, and the remaining 500 are
  // added to the ticks below.
  const int64_t secondOfDay =
      int64_t{time.hour} * 3600 + int64_t{time.minute} * 60 + int64_t{time.second} + time.millisecond / 1000;
  // For 1601-01-01 this is 584365 + 400 - 16 + 4 + 0 + 1 = 584754, exactly the days taken off
  // again, so the result is 0 ticks. A day beyond the month's end runs on: 32 January equals 1
  // February. Dates before 1601 give negative ticks.
  int64_t days = year * 365 + year / 4 - year / 100 + year / 400 + kMonthStarts[time.month - 1] + time.day;
  // Year 0 counts as a leap year; its leap day is already in year / 4 etc.
  // for every date from March on, so January and February take one back.
  if (time.month <= 2 && IsLeapYear(year)) days -= 1;
  *ticks = (days * kSecondsPerDay + secondOfDay - kSecondsBefore1601) * kTicksPerSecond +
           int64_t{time.millisecond % 1000} * kTicksPerMillisecond;
  return true;
}

void ReleaseDeviceList(ST_Rp_DeviceList_Ext* list) {
  if (!list) return;
  ReleaseList(&list->PhysicalGroup, ReleaseGroup);
  ReleaseList(&list->LogicalGroup, ReleaseGroup);
}

void ReleaseServerList(ST_Rp_ServerList* list) {
  // ReleaseList does the null test and clears the header, so the function given here only frees
  // one entry's texts.
  ReleaseList(list, [](ST_Rp_Server* server) {
    FreeWideCString(server->name);
    FreeWideCString(server->description);
  });
}

void ReleasePresetList(ST_Rp_PTZPreset_CS_List* list) {
  ReleaseList(list, [](ST_Rp_PTZPreset_CS* preset) { FreeWideCString(preset->name); });
}

// Needs a non-null record; its texts become null while its profile number stays.
void ReleaseProfile(ST_Rp_StreamProfile_CS* profile) {
  FreeWideCString(profile->frameRate);
  FreeWideCString(profile->bitRate);
  FreeWideCString(profile->resolution);
  FreeWideCString(profile->videoFormat);
  FreeWideCString(profile->quality);
}

void ReleaseProfileList(ST_Rp_StreamProfile_CS_List* list) { ReleaseList(list, ReleaseProfile); }

void ReleaseServerInfo(ST_Rp_ServerInfo* info) {
  if (!info) return;
  // The texts must be freed before the record is overwritten below, since that assignment drops
  // the pointers.
  FreeWideCString(info->serverType);
  FreeWideCString(info->version);
  FreeWideCString(info->modelType);
  FreeWideCString(info->oemName);
  *info = ST_Rp_ServerInfo();
}

// Log entries own no memory, so only the array goes.
void ReleaseScheduleLogList(ST_Rp_ScheduleLogList* list) { ReleaseList(list, ReleaseNothing); }

// Each inner list's array is released before the outer array that holds the inner headers.
void ReleaseScheduleLogListList(ST_Rp_ScheduleLogListList* lists) { ReleaseLists(lists, ReleaseScheduleLogList); }

void ReleaseRecordLogList(ST_Rp_RecordLogListExt* list) { ReleaseList(list, ReleaseNothing); }

void ReleaseRecordLogListList(ST_Rp_RecordLogListListExt* lists) { ReleaseLists(lists, ReleaseRecordLogList); }

}  // namespace rosdk
