// A ROSP session (type 1) logged in through the flat interface to a loopback
// fake recorder, logged out again at the end of the test.
#pragma once

#include <gtest/gtest.h>

#include <apr_time.h>

#include "engine/sdk/rosdk.h"
#include "engine/textprotocols/rosp/ROSPClient.h"
#include "peers/FakeRecorder.h"

namespace rosdk {

class RospSessionFixture : public ::testing::Test {
 protected:
  explicit RospSessionFixture(const Peers::FakeRecorder::Config& config = Peers::FakeRecorder::Config())
      : fake(config) {}
  void SetUp() override {
    ASSERT_TRUE(fake.start());
    ASSERT_EQ(RoSDK_Login(&session, RoSDK_TYPE_ROSP, L"admin", L"secret", L"127.0.0.1", fake.port()), RoSDK_OK);
  }
  void TearDown() override {
    if (session) RoSDK_Logout(session);
  }
  // The recorder ends the session; returns once the client has seen it end.
  void EndSessionFromTheRecorder() {
    fake.kick();
    const auto* client = static_cast<const CROSPClient*>(session->object);
    for (int waited = 0; waited < 10000 && client->IsConnected(); waited += 5) apr_sleep(5000);
    ASSERT_FALSE(client->IsConnected());
  }

  Peers::FakeRecorder fake;
  RoSDKHandle* session = nullptr;
};

}  // namespace rosdk
