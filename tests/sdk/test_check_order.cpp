// Every interface function refuses a null handle with 8 before anything else
// and a handle type it does not serve with 5; type 4 and unknown types are
// served nowhere. The arguments besides the handle are always valid, so the
// refusal comes from the handle alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InterfaceCalls.h"

namespace rosdk {
namespace {

using namespace InterfaceCalls;

// Types no function serves: the refused type 4, and types outside the table.
constexpr uint8_t kUnservedTypes[] = {RoSDK_TYPE_REFUSED, 0, 6, 31, 32, 255};

TEST(CheckOrder, EveryFunctionRefusesANullHandleThenAnUnservedType) {
  const std::vector<Function> functions = AllFunctions();
  // The session, list, event, live, control and playback functions (the
  // three logins and the two unregistrations take other first arguments).
  EXPECT_EQ(functions.size(), 78u);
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
      {"GetStreamColour", RoSDK_ENOTLOGGEDIN, RoSDK_OK},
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
    const auto function = FindFunction(functions, row.name);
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
