// Conversions between the text-protocol clients' records (growable arrays,
// wide string values, in the global namespace), the interface's array form
// with wide C strings, and the engine's 100-ns ticks; and the release
// routines behind the interface's free functions. Every conversion copies:
// none keeps a pointer into its source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/textprotocols/RpTypes.h"
#include "engine/sdk/rosdk.hpp"

namespace rosdk {

// An array of n value-initialised records for a list the caller frees with
// the list's own free function; null for none.
template <typename Item>
Item* NewItems(size_t n) {
  return n ? new Item[n]() : nullptr;
}

// A new zero-terminated array one unit longer than the text (one unit holding
// 0 for an empty text), released with delete[].
wchar_t* NewWideCString(const std::wstring& text);
wchar_t* NewWideCString(const wchar_t* text, size_t length);
// delete[] and null; a null text is ignored.
void FreeWideCString(wchar_t*& text);

// Each id widened with sign extension: -1 becomes every bit set.
ST_Rp_ID_Ext WidenId(const ::ST_Rp_ID& id);

// A client's device list into the caller's vector form, replacing what the
// caller's list held.
void CopyDeviceList(const ::ST_Rp_DeviceList& in, ST_Rp_DeviceList* out);

// A client's device list into the array form; `out` is overwritten, not
// merged (it is expected to be empty).
void DeviceListToArrayForm(const ::ST_Rp_DeviceList& in, ST_Rp_DeviceList_Ext* out);

// A site's array-form list appended to the caller's list in camera-key form:
// every device and sub-device takes centralID = the position of its group in
// its group list and localID = the low 32 bits of its 64-bit localID.
void AppendCameraKeyForm(const ST_Rp_DeviceList_Ext& in, ST_Rp_DeviceList* out);

// A client's presets into a list of wide C strings (null items when empty).
void PresetsToCStringList(const std::vector<::ST_Rp_PTZPreset>& in, ST_Rp_PTZPreset_CS_List* out);

// "Original" 1, "Low" 2, "Minimum" 3, any other name (among them "Normal") 0;
// compared exactly.
int32_t ProfileNumber(const std::wstring& name);
ST_Rp_StreamProfile ProfileFromClientRecord(const ::ROSPProfileRecord& record);
ST_Rp_StreamProfile_CS ProfileCStringsFromClientRecord(const ::ROSPProfileRecord& record);
ST_Rp_StreamProfile_CS ProfileCStrings(const ST_Rp_StreamProfile& profile);

// Ticks count 100 ns from 1601-01-01 00:00:00 of the proleptic Gregorian
// calendar, with no time-zone shift. Negative ticks read as that first instant.
ST_Rp_DataTime TicksToDataTime(int64_t ticks);
// Refuses a year of 29001 or more and a month outside 1 to 12; millisecond,
// second, minute and hour overflows carry upwards, and the day of month is
// not range-checked.
bool DataTimeToTicks(const ST_Rp_DataTime& time, int64_t* ticks);

// The release routines: every text and array reachable from the record, then
// the record's sizes set to 0 and its items to null. A cleared record
// releases nothing.
void ReleaseDeviceList(ST_Rp_DeviceList_Ext* list);
void ReleaseServerList(ST_Rp_ServerList* list);
void ReleasePresetList(ST_Rp_PTZPreset_CS_List* list);
void ReleaseProfileList(ST_Rp_StreamProfile_CS_List* list);
void ReleaseProfile(ST_Rp_StreamProfile_CS* profile);
// The four texts; then the texts null and the numbers 0.
void ReleaseServerInfo(ST_Rp_ServerInfo* info);
void ReleaseScheduleLogList(ST_Rp_ScheduleLogList* list);
void ReleaseScheduleLogListList(ST_Rp_ScheduleLogListList* lists);
void ReleaseRecordLogList(ST_Rp_RecordLogListExt* list);
void ReleaseRecordLogListList(ST_Rp_RecordLogListListExt* lists);

}  // namespace rosdk
