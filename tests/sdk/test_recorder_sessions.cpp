// Login and logout of the recorders' sessions (ROSP type 1, ROPP type 2)
// against the loopback fake recorder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <apr_time.h>

#include "engine/sdk/rosdk.hpp"
#include "engine/textprotocols/ropp/ROPPClient.h"
#include "engine/textprotocols/rosp/ROSPClient.h"
#include "peers/FakeRecorder.h"

// Inside the interface's namespace its records are found before the
// clients' records of the same names.
namespace rosdk {
namespace {
using Peers::FakeRecorder;

// Joins each request's command with the first four characters of its protocol, so a login over
// ROSP reads "USERLOGIN ROSP". The rows below compare against exactly this form, and anything
// after those four characters is dropped.
std::vector<std::string> Commands(FakeRecorder& fake) {
  std::vector<std::string> out;
  for (const auto& request : fake.requests()) out.push_back(request.command + " " + request.protocol.substr(0, 4));
  return out;
}

// Polls pred every 5 ms (apr_sleep takes microseconds) until it holds or the timeout is used up.
// Only the sleeps count towards timeoutMs, not the time pred itself takes. The last call decides
// the result, so pred also runs once more after it has first held and must be repeatable.
template <typename Pred>
bool WaitFor(Pred pred, int timeoutMs = 10000) {
  for (int waited = 0; waited < timeoutMs && !pred(); waited += 5) apr_sleep(5000);
  return pred();
}

// Matches the whole string and ignores order and repeats.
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
    // A minimum, not the full list: a command at login that is in neither sent nor notSent fails
    // nothing.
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
    // A new recorder for each row, so that requests of an earlier row can't satisfy or spoil this
    // one.
    FakeRecorder fake;
    ASSERT_TRUE(fake.start());
    RoSDKHandle* handle = nullptr;
    const int32_t result =
        row.authenticateOnly
            ? RoSDK_LoginOnly(&handle, row.type, L"admin", L"secret", L"127.0.0.1", fake.port())
            : RoSDK_Login(&handle, row.type, std::wstring(L"admin"), L"secret", L"127.0.0.1", fake.port());
    // Asserted rather than expected, because the handle is dereferenced right after.
    ASSERT_EQ(result, RoSDK_OK);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->type, row.type);
    EXPECT_NE(handle->object, nullptr);
    // Copied before the logout, so the checks on sent and notSent see the login's requests only.
    const std::vector<std::string> atLogin = Commands(fake);
    for (const std::string& command : row.sent) EXPECT_TRUE(Has(atLogin, command)) << command;
    for (const std::string& command : row.notSent) EXPECT_FALSE(Has(atLogin, command)) << command;

    EXPECT_EQ(RoSDK_Logout(handle), RoSDK_OK);
    // Waits by command alone, whatever the protocol; the loop below then picks out the one with
    // the row's protocol.
    ASSERT_TRUE(fake.waitForRequests("USERLOGOUT", 1, 5000));
    // Stays false if no logout of the expected protocol was read, so one check covers both a wrong
    // protocol and a wrong session number. If several match, the last one decides.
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
    // Starting a recorder and letting it go out of scope yields a port that was just in use and
    // now has no listener. The port is read before the destructor runs.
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
    // Starting from a non-null pointer tells an untouched out parameter from one set to null; with
    // nullptr both outcomes would look the same. It is a local object and must never be passed to
    // RoSDK_Logout.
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
  // Held by pointer so that the recorder can be destroyed in the middle of the test, while both
  // handles are still logged in.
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

TEST(RecorderSessions, BothRecorderKindsListTheirCamerasInBothForms) {
  for (uint8_t type : {uint8_t{RoSDK_TYPE_ROSP}, uint8_t{RoSDK_TYPE_ROPP}}) {
    // Cast because a uint8_t would be printed as a character.
    SCOPED_TRACE(static_cast<int>(type));
    FakeRecorder fake;
    ASSERT_TRUE(fake.start());
    RoSDKHandle* handle = nullptr;
    ASSERT_EQ(RoSDK_Login(&handle, type, L"admin", L"secret", L"127.0.0.1", fake.port()), RoSDK_OK);

    // This form holds its groups in vectors that clean up after themselves; the _Ext form below
    // holds items and size and has to go back through RoSDK_FreeCameraList.
    ST_Rp_DeviceList cameras;
    cameras.LogicalGroup.resize(2);  // replaced, not appended to
    ASSERT_EQ(RoSDK_GetCameraList(handle, &cameras), RoSDK_OK);
    ST_Rp_DeviceList_Ext devices{};
    ASSERT_EQ(RoSDK_GetDeviceList(handle, &devices), RoSDK_OK);

    EXPECT_TRUE(cameras.LogicalGroup.empty());
    ASSERT_EQ(cameras.PhysicalGroup.size(), 1u);
    ASSERT_EQ(devices.PhysicalGroup.size, 1u);
    EXPECT_EQ(devices.LogicalGroup.size, 0u);
    const ST_Rp_DeviceGroup& group = cameras.PhysicalGroup[0];
    const ST_Rp_DeviceGroup_Ext& groupExt = devices.PhysicalGroup.items[0];
    // Only the ROSP group's name is fixed to the address; for ROPP it is enough that both forms
    // agree.
    if (type == RoSDK_TYPE_ROSP) {
      EXPECT_EQ(group.name, L"127.0.0.1");
    }
    EXPECT_EQ(group.name, groupExt.name);
    ASSERT_EQ(group.Devices.size(), 2u);
    ASSERT_EQ(groupExt.Devices.size, 2u);
    EXPECT_EQ(group.Devices[0].name, L"Front door");
    EXPECT_EQ(group.Devices[1].name, L"Yard");
    for (size_t i = 0; i < group.Devices.size(); ++i) {
      const ST_Rp_Device& device = group.Devices[i];
      const ST_Rp_Device_Ext& deviceExt = groupExt.Devices.items[i];
      EXPECT_EQ(device.name, deviceExt.name);
      // Widening through int64_t keeps the sign: a local id of -1 is expected as
      // 0xFFFFFFFFFFFFFFFF in the _Ext form.
      EXPECT_EQ(static_cast<uint64_t>(static_cast<int64_t>(device.ID.localID)), deviceExt.ID.localID);
      EXPECT_EQ(static_cast<uint64_t>(static_cast<int64_t>(device.ID.centralID)), deviceExt.ID.centralID);
      EXPECT_EQ(device.SensorDevices.size(), deviceExt.SensorDevices.size);
      EXPECT_EQ(device.DIDevices.size(), deviceExt.DIDevices.size);
      EXPECT_EQ(device.DODevices.size(), deviceExt.DODevices.size);
    }
    // Freed before the logout, since the call needs the handle and the logout destroys it.
    EXPECT_EQ(RoSDK_FreeCameraList(handle, &devices), RoSDK_OK);
    EXPECT_EQ(devices.PhysicalGroup.items, nullptr);
    EXPECT_EQ(RoSDK_Logout(handle), RoSDK_OK);
  }
}

TEST(RecorderSessions, AStoppedRospSessionAnswersNineAndSendsNothing) {
  FakeRecorder fake;
  ASSERT_TRUE(fake.start());
  RoSDKHandle* rosp = nullptr;
  RoSDKHandle* ropp = nullptr;
  ASSERT_EQ(RoSDK_LoginOnly(&rosp, RoSDK_TYPE_ROSP, L"admin", L"secret", L"127.0.0.1", fake.port()), RoSDK_OK);
  ASSERT_EQ(RoSDK_Login(&ropp, RoSDK_TYPE_ROPP, L"admin", L"secret", L"127.0.0.1", fake.port()), RoSDK_OK);
  fake.kick();
  // The client notices the dropped connection in its own time, so the test waits for it. The cast
  // holds because this handle was logged in as ROSP.
  ASSERT_TRUE(WaitFor([&] { return !static_cast<CROSPClient*>(rosp->object)->IsConnected(); }));
  // Counted only once the client knows it is disconnected, so that earlier requests don't blur the
  // comparison below.
  const size_t sent = fake.requests().size();

  ST_Rp_DeviceList cameras;
  // Three placeholder groups show that a refused call leaves the list alone, where a successful
  // one replaces its contents.
  cameras.PhysicalGroup.resize(3);
  EXPECT_EQ(RoSDK_GetCameraList(rosp, &cameras), RoSDK_ENOTLOGGEDIN);
  EXPECT_EQ(cameras.PhysicalGroup.size(), 3u) << "left as it was";
  ST_Rp_DeviceList_Ext devices{};
  EXPECT_EQ(RoSDK_GetDeviceList(rosp, &devices), RoSDK_ENOTLOGGEDIN);
  EXPECT_EQ(devices.PhysicalGroup.items, nullptr);
  // The recorder serves both sessions, so a request from the ROPP client in between would change
  // this count too.
  EXPECT_EQ(fake.requests().size(), sent);

  // The ROPP path asks no session first: a client whose session has ended
  // still hands over what it holds, then says so.
  static_cast<CROPPClient*>(ropp->object)->Info().SetSessionNo(0);
  // The list comes back filled although the result is an error, so a caller can't take a failure
  // to mean that there is nothing to free.
  EXPECT_EQ(RoSDK_GetDeviceList(ropp, &devices), RoSDK_ENOTLOGGEDIN);
  ASSERT_EQ(devices.PhysicalGroup.size, 1u);
  EXPECT_EQ(devices.PhysicalGroup.items[0].Devices.size, 2u);
  EXPECT_EQ(RoSDK_FreeCameraList(ropp, &devices), RoSDK_OK);

  // The results are not checked here; the calls are made to release the handles and their clients.
  RoSDK_Logout(rosp);
  RoSDK_Logout(ropp);
}

}  // namespace
}  // namespace rosdk
