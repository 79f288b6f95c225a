// The flat interface's functions that take a session or context handle,
// each called with valid, empty arguments, so that what a call answers
// comes from its handle alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/sdk/rosdk.hpp"

// Inside the interface's namespace its records are found before the
// clients' records of the same names.
namespace rosdk {
namespace InterfaceCalls {

// One valid, empty argument of every kind the functions take.
struct Arguments {
  // OpenLiveView and OpenPlayback both write their new handle here. The close entries pass the
  // handle under test instead, so a caller whose open succeeds has to close this one itself.
  RoSDKHandle* context = nullptr;
  // Output of the start and add entries only. The stop, remove and audio entries don't read it;
  // they pass the address of `value` as their stream.
  RoSDKStream stream = nullptr;
  RoSDKCallbackHandle* registration = nullptr;
  // Only GetCameraList fills this. The entry named FreeCameraList takes `devices`, so no entry in
  // the table releases this list.
  ST_Rp_DeviceList cameras;
  // Shared by GetDeviceList, GetRecordingServerCameras and FreeCameraList. The braces zero it, so
  // the free entry sees an empty list even when no get ran before it.
  ST_Rp_DeviceList_Ext devices{};
  ST_Rp_ServerList servers{};
  // RequestRemoteInfo gets this address for both of its pointer arguments, so the two refer to one
  // record.
  ST_Rp_ID_Ext pair{};
  // A real output for GetDeviceValue. Elsewhere its address stands in the stream argument: it is
  // not null, but no start or add call ever handed it out.
  uint32_t value = 0;
  int32_t state = 0;
  uint64_t capability = 0;
  uint64_t key = 0;
  ST_Rp_PTZMove move{};
  // Points at the `move` of this same object. A copied Arguments would still point at the
  // original's `move`, so the entries take the struct by reference and a copy must not outlive its
  // source.
  ST_Rp_PTZCommand command{RoSDK_PTZ_STOP, &move};
  // GetPresets fills this vector, while GetPresetsById fills the C-style `presetList`. FreePresets
  // takes only the latter, as the vector releases its own storage.
  std::vector<ST_Rp_PTZPreset> presets;
  ST_Rp_PTZPreset_CS_List presetList{};
  ST_Rp_TalkAudioFormat talk{};
  // An array member, so `sizeof a.pcm` in SendTalkAudio gives the 4 bytes of the buffer. Turned
  // into a pointer, it would pass the pointer's size instead.
  uint8_t pcm[4] = {};
  std::vector<ST_Rp_StreamProfile> profiles;
  ST_Rp_StreamProfile_CS_List profileList{};
  ST_Rp_PushInfo push{L"device", L"name", L"info"};
  // GetServerId takes the address of this pointer, FreeServerId its value. On fresh arguments the
  // free entry therefore passes null.
  wchar_t* serverId = nullptr;
  ST_Rp_ServerInfo info{};
  // The server info calls take a pointer to a pointer, so this starts at `info` to give them a
  // record rather than null. Like `command`, it refers to its own object and does not survive a
  // copy.
  ST_Rp_ServerInfo* infoPointer = &info;
  // Midnight on 6 May 2024. The queries take it by value, but PlaybackGetTime gets its address and
  // may change it for entries run later on the same arguments. PlaybackOpenRecord passes it as
  // both start and end, a span of no length.
  ST_Rp_DataTime day{2024, 5, 6, 0, 0, 0, 0};
  ST_Rp_ScheduleLogList days{};
  ST_Rp_ScheduleLogListList dayLists{};
  // Shared by QueryRecordDates and QueryRecordDatesEx. Run FreeRecordDates between them if the
  // first one succeeds, since the second is given the same record.
  ST_Rp_RecordLogListExt dates{};
  ST_Rp_RecordLogListListExt files{};
  // Input of PlaybackSetSpeed and output of PlaybackGetSpeed, so a get that succeeds can replace
  // the 1.0 that a later set would send.
  float speed = 1.0f;
  // Filled by PlaybackGetCurrentFrame. Its release, RoSDK_FreeFrameData, takes no handle and so
  // has no entry in the table.
  ST_Rp_Frame frame{};
  int32_t range = 0;
  int32_t matrix = 0;
  int32_t unanswered = 0;
};

// The callbacks do nothing and touch no state, so they can run on any thread and accept the null
// user pointers passed with them. They exist so that the callback arguments are not null. `inline`
// lets several test sources include this header without duplicate definitions.
inline void OnFrame(ST_Rp_DataTime, const uint8_t*, int32_t, int32_t, int32_t, void*) {}
inline void OnAudio(ST_Rp_DataTime, const uint8_t*, int32_t, int32_t, int32_t, int32_t, void*) {}
inline void OnStatus(int32_t, void*) {}
inline void OnEvent(const ST_Rp_Event*, void*) {}
inline void OnSiteEvent(const ST_Rp_Event_Ext*, void*) {}

// Gives functions with different parameter lists one common shape, so a test can loop over them
// and vary only the handle.
struct Function {
  // The function's name without its `RoSDK_` prefix. It points at a string literal, so copies of
  // the entry stay valid.
  const char* name;
  // Returns the function's own result code unchanged. The arguments are not const because many
  // entries write their outputs into them.
  std::function<int32_t(RoSDKHandle*, Arguments&)> call;
};

// Every function of the interface that takes a session or context handle.
inline std::vector<Function> AllFunctions() {
  using A = Arguments;
  // Each call builds a new vector, and the lambdas capture nothing, so entries share state only
  // through the Arguments they are given. Logout comes first: walking the table in order with a
  // live session would end it before the other entries run. Entries ending in ById pass the ids 1
  // and 2 where their plain forms pass index 0. A new handle-taking function has to be added here
  // by hand, or loops over the table will miss it.
  return {
      {"Logout", [](RoSDKHandle* h, A&) { return RoSDK_Logout(h); }},
      {"GetCameraList", [](RoSDKHandle* h, A& a) { return RoSDK_GetCameraList(h, &a.cameras); }},
      {"GetDeviceList", [](RoSDKHandle* h, A& a) { return RoSDK_GetDeviceList(h, &a.devices); }},
      {"GetRecordingServerCameras",
       [](RoSDKHandle* h, A& a) { return RoSDK_GetRecordingServerCameras(h, 1, 0, &a.devices); }},
      {"FreeCameraList", [](RoSDKHandle* h, A& a) { return RoSDK_FreeCameraList(h, &a.devices); }},
      {"GetServerList", [](RoSDKHandle* h, A& a) { return RoSDK_GetServerList(h, &a.servers); }},
      {"FreeServerList", [](RoSDKHandle* h, A& a) { return RoSDK_FreeServerList(h, &a.servers); }},
      {"GetDeviceValue", [](RoSDKHandle* h, A& a) { return RoSDK_GetDeviceValue(h, 1, 2, &a.value); }},
      {"RequestRemoteInfo", [](RoSDKHandle* h, A& a) { return RoSDK_RequestRemoteInfo(h, &a.pair, 1, &a.pair); }},
      {"RegisterEventCallback",
       [](RoSDKHandle* h, A& a) { return RoSDK_RegisterEventCallback(h, &a.registration, OnEvent, nullptr); }},
      {"RegisterSiteEventCallback",
       [](RoSDKHandle* h, A& a) { return RoSDK_RegisterSiteEventCallback(h, &a.registration, OnSiteEvent, nullptr); }},
      {"OpenLiveView", [](RoSDKHandle* h, A& a) { return RoSDK_OpenLiveView(h, &a.context); }},
      {"CloseLiveView", [](RoSDKHandle* h, A&) { return RoSDK_CloseLiveView(h); }},
      {"StartLiveStream",
       [](RoSDKHandle* h, A& a) {
         // Each callback is followed by its own user pointer, null here, in the order frame,
         // audio, status.
         return RoSDK_StartLiveStream(h, &a.stream, 0, RoSDK_PROFILE_ORIGINAL, RoSDK_PICTURE_I420, OnFrame, nullptr,
                                      OnAudio, nullptr, OnStatus, nullptr);
       }},
      {"StartLiveStreamById",
       [](RoSDKHandle* h, A& a) {
         // Uses another profile and picture format than the entry above, so the two starts differ
         // in more than how they name the camera.
         return RoSDK_StartLiveStreamById(h, &a.stream, 1, 2, RoSDK_PROFILE_LOW, RoSDK_PICTURE_RGB24, OnFrame, nullptr,
                                          OnAudio, nullptr, OnStatus, nullptr);
       }},
      {"StopLiveStream", [](RoSDKHandle* h, A& a) { return RoSDK_StopLiveStream(h, &a.value); }},
      {"StopLiveStream2", [](RoSDKHandle* h, A& a) { return RoSDK_StopLiveStream2(h, &a.value); }},
      {"EnableLiveAudio", [](RoSDKHandle* h, A& a) { return RoSDK_EnableLiveAudio(h, &a.value); }},
      {"DisableLiveAudio", [](RoSDKHandle* h, A&) { return RoSDK_DisableLiveAudio(h); }},
      {"GetStreamColour", [](RoSDKHandle* h, A& a) { return RoSDK_GetStreamColour(h, &a.value, &a.range, &a.matrix); }},
      {"QueryIOState", [](RoSDKHandle* h, A& a) { return RoSDK_QueryIOState(h, 0, &a.state); }},
      {"QueryIOStateById", [](RoSDKHandle* h, A& a) { return RoSDK_QueryIOStateById(h, 1, 2, &a.state); }},
      {"GetOutputPrivilege", [](RoSDKHandle* h, A& a) { return RoSDK_GetOutputPrivilege(h, 0, &a.state); }},
      {"GetOutputPrivilegeById", [](RoSDKHandle* h, A& a) { return RoSDK_GetOutputPrivilegeById(h, 1, 2, &a.state); }},
      {"SetOutput", [](RoSDKHandle* h, A&) { return RoSDK_SetOutput(h, 0, 1); }},
      {"SetOutputById", [](RoSDKHandle* h, A&) { return RoSDK_SetOutputById(h, 1, 2, 1); }},
      {"ControlPTZ", [](RoSDKHandle* h, A& a) { return RoSDK_ControlPTZ(h, 0, &a.command); }},
      {"ControlPTZById", [](RoSDKHandle* h, A& a) { return RoSDK_ControlPTZById(h, 1, 2, &a.command); }},
      {"GetPresets", [](RoSDKHandle* h, A& a) { return RoSDK_GetPresets(h, 0, &a.presets); }},
      {"GetPresetsById", [](RoSDKHandle* h, A& a) { return RoSDK_GetPresetsById(h, 1, 2, &a.presetList); }},
      {"FreePresets", [](RoSDKHandle* h, A& a) { return RoSDK_FreePresets(h, &a.presetList); }},
      {"GetTalkCapability", [](RoSDKHandle* h, A& a) { return RoSDK_GetTalkCapability(h, 0, &a.capability); }},
      {"StartTalk", [](RoSDKHandle* h, A& a) { return RoSDK_StartTalk(h, 0, &a.talk); }},
      {"StopTalk", [](RoSDKHandle* h, A&) { return RoSDK_StopTalk(h); }},
      {"SendTalkAudio", [](RoSDKHandle* h, A& a) { return RoSDK_SendTalkAudio(h, a.pcm, sizeof a.pcm); }},
      {"QuerySupportAudio", [](RoSDKHandle* h, A& a) { return RoSDK_QuerySupportAudio(h, &a.key); }},
      {"GetPTZInfo", [](RoSDKHandle* h, A& a) { return RoSDK_GetPTZInfo(h, &a.key); }},
      {"QueryIODevices", [](RoSDKHandle* h, A&) { return RoSDK_QueryIODevices(h); }},
      {"GetStreamProfiles", [](RoSDKHandle* h, A&) { return RoSDK_GetStreamProfiles(h); }},
      {"GetCameraProfiles", [](RoSDKHandle* h, A& a) { return RoSDK_GetCameraProfiles(h, 0, &a.profiles); }},
      {"GetCameraProfilesById",
       [](RoSDKHandle* h, A& a) { return RoSDK_GetCameraProfilesById(h, 1, 2, &a.profileList); }},
      {"FreeCameraProfiles", [](RoSDKHandle* h, A& a) { return RoSDK_FreeCameraProfiles(h, &a.profileList); }},
      {"RegisterPushNotification", [](RoSDKHandle* h, A& a) { return RoSDK_RegisterPushNotification(h, &a.push); }},
      {"UnregisterPushNotification", [](RoSDKHandle* h, A& a) { return RoSDK_UnregisterPushNotification(h, &a.push); }},
      {"GetServerId", [](RoSDKHandle* h, A& a) { return RoSDK_GetServerId(h, &a.serverId); }},
      {"FreeServerId", [](RoSDKHandle* h, A& a) { return RoSDK_FreeServerId(h, a.serverId); }},
      {"GetServerInfo", [](RoSDKHandle* h, A& a) { return RoSDK_GetServerInfo(h, &a.infoPointer); }},
      {"FreeServerInfo", [](RoSDKHandle* h, A& a) { return RoSDK_FreeServerInfo(h, &a.infoPointer); }},
      {"QueryRecordDays", [](RoSDKHandle* h, A& a) { return RoSDK_QueryRecordDays(h, a.day, &a.days); }},
      {"QueryRecordLogs", [](RoSDKHandle* h, A& a) { return RoSDK_QueryRecordLogs(h, a.day, &a.dayLists); }},
      {"FreeRecordDays", [](RoSDKHandle* h, A& a) { return RoSDK_FreeRecordDays(h, &a.days); }},
      {"FreeRecordLogs", [](RoSDKHandle* h, A& a) { return RoSDK_FreeRecordLogs(h, &a.dayLists); }},
      {"QueryRecordDates", [](RoSDKHandle* h, A& a) { return RoSDK_QueryRecordDates(h, a.day, &a.dates); }},
      {"QueryRecordDatesEx",
       [](RoSDKHandle* h, A& a) { return RoSDK_QueryRecordDatesEx(h, a.day, &a.dates, &a.unanswered); }},
      {"QueryRecordFiles", [](RoSDKHandle* h, A& a) { return RoSDK_QueryRecordFiles(h, a.day, &a.files); }},
      {"FreeRecordDates", [](RoSDKHandle* h, A& a) { return RoSDK_FreeRecordDates(h, &a.dates); }},
      {"FreeRecordFiles", [](RoSDKHandle* h, A& a) { return RoSDK_FreeRecordFiles(h, &a.files); }},
      {"OpenPlayback", [](RoSDKHandle* h, A& a) { return RoSDK_OpenPlayback(h, &a.context); }},
      {"ClosePlayback", [](RoSDKHandle* h, A&) { return RoSDK_ClosePlayback(h); }},
      {"AddPlaybackStream",
       [](RoSDKHandle* h, A& a) {
         // Unlike the live starts, the playback entries pass no profile; the picture format
         // follows the camera directly.
         return RoSDK_AddPlaybackStream(h, &a.stream, 0, RoSDK_PICTURE_I420, OnFrame, nullptr, OnAudio, nullptr,
                                        OnStatus, nullptr);
       }},
      {"AddPlaybackStreamEx",
       [](RoSDKHandle* h, A& a) {
         // The Ex forms take one more number, 0 here, between the picture format and the frame
         // callback.
         return RoSDK_AddPlaybackStreamEx(h, &a.stream, 0, RoSDK_PICTURE_I420, 0, OnFrame, nullptr, OnAudio, nullptr,
                                          OnStatus, nullptr);
       }},
      {"AddPlaybackStreamById",
       [](RoSDKHandle* h, A& a) {
         return RoSDK_AddPlaybackStreamById(h, &a.stream, 1, 2, RoSDK_PICTURE_I420, OnFrame, nullptr, OnAudio, nullptr,
                                            OnStatus, nullptr);
       }},
      {"AddPlaybackStreamByIdEx",
       [](RoSDKHandle* h, A& a) {
         return RoSDK_AddPlaybackStreamByIdEx(h, &a.stream, 1, 2, RoSDK_PICTURE_I420, 0, OnFrame, nullptr, OnAudio,
                                              nullptr, OnStatus, nullptr);
       }},
      {"RemovePlaybackStream", [](RoSDKHandle* h, A& a) { return RoSDK_RemovePlaybackStream(h, &a.value); }},
      {"RemovePlaybackStream2", [](RoSDKHandle* h, A& a) { return RoSDK_RemovePlaybackStream2(h, &a.value); }},
      {"SetPlaybackAudio", [](RoSDKHandle* h, A& a) { return RoSDK_SetPlaybackAudio(h, &a.value); }},
      {"PlaybackOpenRecord", [](RoSDKHandle* h, A& a) { return RoSDK_PlaybackOpenRecord(h, a.day, a.day); }},
      {"PlaybackSeek", [](RoSDKHandle* h, A& a) { return RoSDK_PlaybackSeek(h, a.day); }},
      {"PlaybackPlay", [](RoSDKHandle* h, A&) { return RoSDK_PlaybackPlay(h); }},
      {"PlaybackReversePlay", [](RoSDKHandle* h, A&) { return RoSDK_PlaybackReversePlay(h); }},
      {"PlaybackPause", [](RoSDKHandle* h, A&) { return RoSDK_PlaybackPause(h); }},
      {"PlaybackNextFrame", [](RoSDKHandle* h, A&) { return RoSDK_PlaybackNextFrame(h); }},
      {"PlaybackPreviousFrame", [](RoSDKHandle* h, A&) { return RoSDK_PlaybackPreviousFrame(h); }},
      {"PlaybackSetSpeed", [](RoSDKHandle* h, A& a) { return RoSDK_PlaybackSetSpeed(h, a.speed); }},
      {"PlaybackGetSpeed", [](RoSDKHandle* h, A& a) { return RoSDK_PlaybackGetSpeed(h, &a.speed); }},
      {"PlaybackGetTime", [](RoSDKHandle* h, A& a) { return RoSDK_PlaybackGetTime(h, &a.day); }},
      {"PlaybackGetState", [](RoSDKHandle* h, A& a) { return RoSDK_PlaybackGetState(h, &a.state); }},
      {"PlaybackGetCurrentFrame",
       [](RoSDKHandle* h, A& a) { return RoSDK_PlaybackGetCurrentFrame(h, &a.value, &a.frame); }},
  };
}

// The function of `name` in `functions`; end() where there is none.
inline std::vector<Function>::const_iterator FindFunction(const std::vector<Function>& functions,
                                                          const std::string& name) {
  // Comparing with a std::string compares the text, not the pointers, and the match is exact:
  // "Logout" is found, "RoSDK_Logout" gives end(). The iterator points into the caller's vector,
  // so keep that vector alive. Passing AllFunctions() directly would leave the iterator dangling
  // after the statement. Compare with end() before using the result.
  return std::find_if(functions.begin(), functions.end(), [&](const Function& f) { return f.name == name; });
}

}  // namespace InterfaceCalls
}  // namespace rosdk
