// A C++17 caller of the flat interface: compiled against the installed
// headers, where the records and functions carry the same global names as for
// a C caller, linked to the installed library, and run. Exit status 0 when
// every call answers as expected.
#include <rosdk.hpp>

#include <cstdio>
#include <string>
#include <vector>

int main() {
  int failures = 0;
  auto expect = [&failures](const char* what, int32_t actual, int32_t expected) {
    if (actual == expected) return;
    std::fprintf(stderr, "%s: %d, expected %d\n", what, static_cast<int>(actual), static_cast<int>(expected));
    ++failures;
  };
  RoSDKHandle refused{RoSDK_TYPE_REFUSED, nullptr};
  ST_Rp_DeviceList cameras;
  std::vector<ST_Rp_PTZPreset> presets;
  std::vector<ST_Rp_StreamProfile> profiles;
  ST_Rp_PTZCommand command{RoSDK_PTZ_HOME, nullptr};
  RoSDKHandle* out = nullptr;

  expect("camera list, null handle", RoSDK_GetCameraList(nullptr, &cameras), RoSDK_ENULL);
  expect("camera list, type 4", RoSDK_GetCameraList(&refused, &cameras), RoSDK_ETYPE);
  expect("presets, type 4", RoSDK_GetPresets(&refused, 0, &presets), RoSDK_ETYPE);
  expect("profiles, null handle", RoSDK_GetCameraProfiles(nullptr, 0, &profiles), RoSDK_ENULL);
  expect("PTZ, type 4", RoSDK_ControlPTZ(&refused, 0, &command), RoSDK_ETYPE);
  expect("login with values, type 4",
         RoSDK_Login(&out, RoSDK_TYPE_REFUSED, std::wstring(L"admin"), std::wstring(L"secret"),
                     std::wstring(L"127.0.0.1"), 1),
         RoSDK_ETYPE);
  expect("login with C strings, type 4", RoSDK_Login(&out, RoSDK_TYPE_REFUSED, L"admin", L"secret", L"127.0.0.1", 1),
         RoSDK_ETYPE);

  if (failures == 0) std::puts("flat interface answers a C++17 caller");
  return failures == 0 ? 0 : 1;
}
