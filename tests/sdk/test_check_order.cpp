// Every interface function refuses a null handle with 8 before anything else
// and a handle type it does not serve with 5; type 4 and unknown types are
// served nowhere. The arguments besides the handle are always valid, so the
// refusal comes from the handle alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/sdk/rosdk.hpp"

// Inside the interface's namespace its records are found before the
// clients' records of the same names.
namespace rosdk {
namespace {

// One valid, empty argument of every kind the functions take.
struct Arguments {
  RoSDKHandle* context = nullptr;
  RoSDKStream stream = nullptr;
  RoSDKCallbackHandle* registration = nullptr;
  ST_Rp_DeviceList cameras;
  ST_Rp_DeviceList_Ext devices{};
  ST_Rp_ServerList servers{};
  ST_Rp_ID_Ext pair{};
  uint32_t value = 0;
  int32_t state = 0;
  uint64_t capability = 0;
  uint64_t key = 0;
  ST_Rp_PTZMove move{};
  ST_Rp_PTZCommand command{RoSDK_PTZ_STOP, &move};
  std::vector<ST_Rp_PTZPreset> presets;
  ST_Rp_PTZPreset_CS_List presetList{};
  ST_Rp_TalkAudioFormat talk{};
  uint8_t pcm[4] = {};
  std::vector<ST_Rp_StreamProfile> profiles;
  ST_Rp_StreamProfile_CS_List profileList{};
  ST_Rp_PushInfo push{L"device", L"name", L"info"};
  wchar_t* serverId = nullptr;
  ST_Rp_ServerInfo info{};
  ST_Rp_ServerInfo* infoPointer = &info;
  ST_Rp_DataTime day{2024, 5, 6, 0, 0, 0, 0};
  ST_Rp_ScheduleLogList days{};
  ST_Rp_ScheduleLogListList dayLists{};
  ST_Rp_RecordLogListExt dates{};
  ST_Rp_RecordLogListListExt files{};
  float speed = 1.0f;
  ST_Rp_Frame frame{};
};

void OnFrame(ST_Rp_DataTime, const uint8_t*, int32_t, int32_t, int32_t, void*) {}
void OnAudio(ST_Rp_DataTime, const uint8_t*, int32_t, int32_t, int32_t, int32_t, void*) {}
void OnStatus(int32_t, void*) {}
void OnEvent(const ST_Rp_Event*, void*) {}
void OnSiteEvent(const ST_Rp_Event_Ext*, void*) {}

struct Function {
  const char* name;
  std::function<int32_t(RoSDKHandle*, Arguments&)> call;
};

// Every function of the interface that takes a session or context handle.
std::vector<Function> AllFunctions() {
  using A = Arguments;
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
         return RoSDK_StartLiveStream(h, &a.stream, 0, RoSDK_PROFILE_ORIGINAL, RoSDK_PICTURE_I420, OnFrame, nullptr,
                                      OnAudio, nullptr, OnStatus, nullptr);
       }},
      {"StartLiveStreamById",
       [](RoSDKHandle* h, A& a) {
         return RoSDK_StartLiveStreamById(h, &a.stream, 1, 2, RoSDK_PROFILE_LOW, RoSDK_PICTURE_RGB24, OnFrame, nullptr,
                                          OnAudio, nullptr, OnStatus, nullptr);
       }},
      {"StopLiveStream", [](RoSDKHandle* h, A& a) { return RoSDK_StopLiveStream(h, &a.value); }},
      {"StopLiveStream2", [](RoSDKHandle* h, A& a) { return RoSDK_StopLiveStream2(h, &a.value); }},
      {"EnableLiveAudio", [](RoSDKHandle* h, A& a) { return RoSDK_EnableLiveAudio(h, &a.value); }},
      {"DisableLiveAudio", [](RoSDKHandle* h, A&) { return RoSDK_DisableLiveAudio(h); }},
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
      {"QueryRecordFiles", [](RoSDKHandle* h, A& a) { return RoSDK_QueryRecordFiles(h, a.day, &a.files); }},
      {"FreeRecordDates", [](RoSDKHandle* h, A& a) { return RoSDK_FreeRecordDates(h, &a.dates); }},
      {"FreeRecordFiles", [](RoSDKHandle* h, A& a) { return RoSDK_FreeRecordFiles(h, &a.files); }},
      {"OpenPlayback", [](RoSDKHandle* h, A& a) { return RoSDK_OpenPlayback(h, &a.context); }},
      {"ClosePlayback", [](RoSDKHandle* h, A&) { return RoSDK_ClosePlayback(h); }},
      {"AddPlaybackStream",
       [](RoSDKHandle* h, A& a) {
         return RoSDK_AddPlaybackStream(h, &a.stream, 0, RoSDK_PICTURE_I420, OnFrame, nullptr, OnAudio, nullptr,
                                        OnStatus, nullptr);
       }},
      {"AddPlaybackStreamEx",
       [](RoSDKHandle* h, A& a) {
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

// Types no function serves: the refused type 4, and types outside the table.
constexpr uint8_t kUnservedTypes[] = {RoSDK_TYPE_REFUSED, 0, 6, 31, 32, 255};

TEST(CheckOrder, EveryFunctionRefusesANullHandleThenAnUnservedType) {
  const std::vector<Function> functions = AllFunctions();
  // The session, list, event, live, control and playback functions (the
  // three logins and the two unregistrations take other first arguments).
  EXPECT_EQ(functions.size(), 76u);
  for (const Function& function : functions) {
    SCOPED_TRACE(function.name);
    Arguments nullArguments;
    EXPECT_EQ(function.call(nullptr, nullArguments), RoSDK_ENULL);
    for (uint8_t type : kUnservedTypes) {
      SCOPED_TRACE(static_cast<int>(type));
      // Were the type not checked first, the null object would crash.
      RoSDKHandle handle{type, nullptr};
      Arguments arguments;
      EXPECT_EQ(function.call(&handle, arguments), RoSDK_ETYPE);
      EXPECT_EQ(handle.type, type);
      EXPECT_EQ(arguments.context, nullptr);
      EXPECT_EQ(arguments.stream, nullptr);
      EXPECT_EQ(arguments.registration, nullptr);
    }
  }
}

// The recorders' live and control functions on handles of their own types
// that hold no client: a ROSP handle answers 9 where the session is asked
// first and 4 where it is not; a ROPP handle is served by few of them.
TEST(CheckOrder, RecorderLiveAndControlOnHandlesWithoutAClient) {
  const struct {
    const char* name;
    int32_t rosp;
    int32_t ropp;
  } rows[] = {
      {"OpenLiveView", RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"CloseLiveView", RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"StartLiveStream", RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"StartLiveStreamById", RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"StopLiveStream", RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"StopLiveStream2", RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"EnableLiveAudio", RoSDK_ENOTLOGGEDIN, RoSDK_OK},
      {"DisableLiveAudio", RoSDK_ENOTLOGGEDIN, RoSDK_OK},
      {"QueryIOState", RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"QueryIOStateById", RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"GetOutputPrivilege", RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"GetOutputPrivilegeById", RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"SetOutput", RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"SetOutputById", RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"ControlPTZ", RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"ControlPTZById", RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"GetPresets", RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"GetPresetsById", RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"FreePresets", RoSDK_OK, RoSDK_ETYPE},
      {"GetTalkCapability", RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"StartTalk", RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"StopTalk", RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"SendTalkAudio", RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"QuerySupportAudio", RoSDK_EFAIL, RoSDK_ETYPE},
      {"GetPTZInfo", RoSDK_EFAIL, RoSDK_ETYPE},
      {"QueryIODevices", RoSDK_EFAIL, RoSDK_ETYPE},
      {"GetStreamProfiles", RoSDK_EFAIL, RoSDK_ETYPE},
      {"GetCameraProfiles", RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"GetCameraProfilesById", RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"FreeCameraProfiles", RoSDK_OK, RoSDK_ETYPE},
      {"RegisterPushNotification", RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"UnregisterPushNotification", RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"GetServerId", RoSDK_ENOTLOGGEDIN, RoSDK_ETYPE},
      {"FreeServerId", RoSDK_OK, RoSDK_ETYPE},
      {"GetServerInfo", RoSDK_ENOTLOGGEDIN, RoSDK_EFAIL},
      {"FreeServerInfo", RoSDK_OK, RoSDK_OK},
  };
  const std::vector<Function> functions = AllFunctions();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto function = std::find_if(functions.begin(), functions.end(),
                                       [&](const Function& f) { return std::string(f.name) == row.name; });
    ASSERT_NE(function, functions.end());
    for (const auto& typed :
         {std::make_pair(uint8_t{RoSDK_TYPE_ROSP}, row.rosp), std::make_pair(uint8_t{RoSDK_TYPE_ROPP}, row.ropp)}) {
      RoSDKHandle handle{typed.first, nullptr};
      Arguments arguments;
      EXPECT_EQ(function->call(&handle, arguments), typed.second) << static_cast<int>(typed.first);
      EXPECT_EQ(arguments.context, nullptr);
      EXPECT_EQ(arguments.stream, nullptr);
    }
  }
}

TEST(CheckOrder, UnregistrationsRefuseANullRegistrationThenAnUnservedType) {
  const std::vector<std::pair<const char*, int32_t (*)(RoSDKCallbackHandle*)>> functions = {
      {"UnregisterEventCallback", RoSDK_UnregisterEventCallback},
      {"UnregisterSiteEventCallback", RoSDK_UnregisterSiteEventCallback},
  };
  for (const auto& function : functions) {
    SCOPED_TRACE(function.first);
    EXPECT_EQ(function.second(nullptr), RoSDK_ENULL);
    for (uint8_t type : kUnservedTypes) {
      RoSDKCallbackHandle registration{type, nullptr};
      EXPECT_EQ(function.second(&registration), RoSDK_ETYPE) << static_cast<int>(type);
    }
  }
}

TEST(CheckOrder, LoginsRefuseNullArgumentsThenUnservedTypes) {
  struct Row {
    const char* name;
    uint8_t type;
    bool authenticateOnly;
  } rows[] = {
      {"refused type, full login", RoSDK_TYPE_REFUSED, false},
      {"refused type, authentication", RoSDK_TYPE_REFUSED, true},
      {"unknown type, full login", 0, false},
      {"unknown type, authentication", 200, true},
      // Playback sessions are made by the full login only.
      {"ROPP, authentication", RoSDK_TYPE_ROPP, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto login = row.authenticateOnly ? RoSDK_LoginOnly : static_cast<decltype(&RoSDK_LoginOnly)>(RoSDK_Login);
    EXPECT_EQ(login(nullptr, row.type, L"admin", L"secret", L"127.0.0.1", 1), RoSDK_ENULL);
    RoSDKHandle* out = nullptr;
    EXPECT_EQ(login(&out, row.type, nullptr, L"secret", L"127.0.0.1", 1), RoSDK_ENULL);
    EXPECT_EQ(login(&out, row.type, L"admin", nullptr, L"127.0.0.1", 1), RoSDK_ENULL);
    EXPECT_EQ(login(&out, row.type, L"admin", L"secret", nullptr, 1), RoSDK_ENULL);

    // A refused full login leaves out as it was; a refused authentication
    // writes null back.
    RoSDKHandle sentinel{};
    out = &sentinel;
    EXPECT_EQ(login(&out, row.type, L"admin", L"secret", L"127.0.0.1", 1), RoSDK_ETYPE);
    EXPECT_EQ(out, row.authenticateOnly ? nullptr : &sentinel);
  }
  RoSDKHandle* out = nullptr;
  EXPECT_EQ(RoSDK_Login(&out, RoSDK_TYPE_REFUSED, std::wstring(L"admin"), std::wstring(L"secret"),
                        std::wstring(L"127.0.0.1"), 1),
            RoSDK_ETYPE);
  EXPECT_EQ(out, nullptr);
}

TEST(CheckOrder, LogoutLeavesARefusedHandleAllocatedAndUsable) {
  auto* handle = new RoSDKHandle{RoSDK_TYPE_REFUSED, nullptr};
  EXPECT_EQ(RoSDK_Logout(handle), RoSDK_ETYPE);
  // Still a live allocation (the address sanitizer reports a use after free
  // otherwise), still refused everywhere.
  EXPECT_EQ(handle->type, RoSDK_TYPE_REFUSED);
  EXPECT_EQ(RoSDK_DisableLiveAudio(handle), RoSDK_ETYPE);
  EXPECT_EQ(RoSDK_Logout(handle), RoSDK_ETYPE);
  delete handle;
}

}  // namespace
}  // namespace rosdk
