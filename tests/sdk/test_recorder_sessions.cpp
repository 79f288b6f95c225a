// Login and logout of the recorders' sessions (ROSP type 1, ROPP type 2)
// against the loopback fake recorder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sdk/rosdk.hpp"
#include "peers/FakeRecorder.h"

// Inside the interface's namespace its records are found before the
// clients' records of the same names.
namespace rosdk {
namespace {
using Peers::FakeRecorder;

std::vector<std::string> Commands(FakeRecorder& fake) {
  std::vector<std::string> out;
  for (const auto& request : fake.requests()) out.push_back(request.command + " " + request.protocol.substr(0, 4));
  return out;
}

bool Has(const std::vector<std::string>& commands, const std::string& command) {
  for (const std::string& c : commands)
    if (c == command) return true;
  return false;
}

TEST(RecorderSessions, LoginsAndLogoutsByType) {
  const struct {
    const char* name;
    uint8_t type;
    bool authenticateOnly;
    std::vector<std::string> sent;     // at login
    std::vector<std::string> notSent;  // at login
    std::string logout;
  } rows[] = {
      {"ROSP, full",
       RoSDK_TYPE_ROSP,
       false,
       {"USERLOGIN ROSP", "QUERYIODEV ROSP", "GETPROFILES ROSP"},
       {},
       "USERLOGOUT ROSP"},
      {"ROSP, authentication only",
       RoSDK_TYPE_ROSP,
       true,
       {"USERLOGIN ROSP"},
       {"QUERYIODEV ROSP", "GETPROFILES ROSP"},
       "USERLOGOUT ROSP"},
      {"ROPP, full", RoSDK_TYPE_ROPP, false, {"USERLOGIN ROPP"}, {"USERLOGIN ROSP"}, "USERLOGOUT ROPP"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeRecorder fake;
    ASSERT_TRUE(fake.start());
    RoSDKHandle* handle = nullptr;
    const int32_t result =
        row.authenticateOnly
            ? RoSDK_LoginOnly(&handle, row.type, L"admin", L"secret", L"127.0.0.1", fake.port())
            : RoSDK_Login(&handle, row.type, std::wstring(L"admin"), L"secret", L"127.0.0.1", fake.port());
    ASSERT_EQ(result, RoSDK_OK);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->type, row.type);
    EXPECT_NE(handle->object, nullptr);
    const std::vector<std::string> atLogin = Commands(fake);
    for (const std::string& command : row.sent) EXPECT_TRUE(Has(atLogin, command)) << command;
    for (const std::string& command : row.notSent) EXPECT_FALSE(Has(atLogin, command)) << command;

    EXPECT_EQ(RoSDK_Logout(handle), RoSDK_OK);
    ASSERT_TRUE(fake.waitForRequests("USERLOGOUT", 1, 5000));
    bool sessionNumbered = false;
    for (const auto& request : fake.requests())
      if (request.command + " " + request.protocol.substr(0, 4) == row.logout)
        sessionNumbered = request.value("User-Session-No") == "4242";
    EXPECT_TRUE(sessionNumbered);
  }
}

TEST(RecorderSessions, FailedLoginsLeaveNoHandleAndPassTheClientsCodeThrough) {
  FakeRecorder::Config refusing;
  refusing.forcedLoginStatus = 604;
  FakeRecorder refuser(refusing);
  ASSERT_TRUE(refuser.start());
  uint16_t closedPort = 0;
  {
    FakeRecorder gone;
    ASSERT_TRUE(gone.start());
    closedPort = gone.port();
  }
  const struct {
    const char* name;
    uint8_t type;
    bool authenticateOnly;
    uint16_t port;
    int32_t expected;
  } rows[] = {
      {"ROSP refused", RoSDK_TYPE_ROSP, false, refuser.port(), RoSDK_EREFUSED},
      {"ROSP refused, authentication only", RoSDK_TYPE_ROSP, true, refuser.port(), RoSDK_EREFUSED},
      {"ROSP, nobody listening", RoSDK_TYPE_ROSP, false, closedPort, RoSDK_ENETWORK},
      {"ROPP, nobody listening", RoSDK_TYPE_ROPP, false, closedPort, RoSDK_ENETWORK},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RoSDKHandle sentinel{};
    RoSDKHandle* handle = &sentinel;
    const int32_t result = row.authenticateOnly
                               ? RoSDK_LoginOnly(&handle, row.type, L"admin", L"secret", L"127.0.0.1", row.port)
                               : RoSDK_Login(&handle, row.type, L"admin", L"secret", L"127.0.0.1", row.port);
    EXPECT_EQ(result, row.expected);
    // The full login leaves out as it was, the authentication writes null.
    EXPECT_EQ(handle, row.authenticateOnly ? nullptr : &sentinel);
  }
}

TEST(RecorderSessions, LogoutDestroysTheHandleEvenWhenTheRecorderIsGone) {
  auto fake = std::make_unique<FakeRecorder>();
  ASSERT_TRUE(fake->start());
  RoSDKHandle* rosp = nullptr;
  RoSDKHandle* ropp = nullptr;
  ASSERT_EQ(RoSDK_LoginOnly(&rosp, RoSDK_TYPE_ROSP, L"admin", L"secret", L"127.0.0.1", fake->port()), RoSDK_OK);
  ASSERT_EQ(RoSDK_Login(&ropp, RoSDK_TYPE_ROPP, L"admin", L"secret", L"127.0.0.1", fake->port()), RoSDK_OK);
  fake.reset();
  // The logouts' failures come back; the handles and clients are released
  // all the same (the leak checker of the sanitizer tree sees any left).
  EXPECT_NE(RoSDK_Logout(rosp), RoSDK_OK);
  EXPECT_EQ(RoSDK_Logout(ropp), RoSDK_ENETWORK);
}

}  // namespace
}  // namespace rosdk
