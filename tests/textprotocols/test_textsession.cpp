#include <gtest/gtest.h>

#include <apr_time.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/textprotocols/rosp/ROSPClient.h"
#include "engine/textprotocols/transport/RpResult.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"
#include "peers/FakeRecorder.h"

namespace {

struct Events {
  std::mutex lock;
  std::vector<int32_t> ids;
  void add(int32_t id) {
    std::lock_guard<std::mutex> l(lock);
    ids.push_back(id);
  }
  std::vector<int32_t> get() {
    std::lock_guard<std::mutex> l(lock);
    return ids;
  }
  int count(int32_t id) {
    int n = 0;
    for (int32_t v : get()) n += v == id;
    return n;
  }
};

void OnEvent(ST_Rp_Event event, void* user) { static_cast<Events*>(user)->add(event.eventID); }

template <typename Pred>
bool WaitForSession(Pred pred, int timeoutMs = 10000) {
  for (int waited = 0; waited < timeoutMs; waited += 5) {
    if (pred()) return true;
    apr_sleep(5000);
  }
  return pred();
}

class TextSession : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = TextProtocols::settings();
    ASSERT_TRUE(fake.start());
  }
  void TearDown() override {
    client.reset();
    fake.stop();
    TextProtocols::settings() = saved;
  }
  void Login() {
    RoServerInfoW info;
    info.SetHost(L"127.0.0.1");
    info.SetPort(fake.port());
    info.SetUserName(L"admin");
    info.SetPassword(L"secret");
    client.reset(new CROSPClient(info, OnEvent, &events));
    ASSERT_EQ(client->UserLogin(), kRpOk);
    ASSERT_TRUE(fake.waitForTextSession(10000));
    ASSERT_TRUE(WaitForSession([&] { return client->TextSession().GetState() == CTextSessionClient::kRunning; }));
  }

  TextProtocols::Settings saved;
  Peers::FakeRecorder fake;
  Events events;
  std::unique_ptr<CROSPClient> client;
};

}  // namespace

TEST_F(TextSession, UnacknowledgedKeepAlivesCloseWith3112) {
  TextProtocols::settings().keepAliveIntervalMs = 200;
  TextProtocols::settings().keepAliveAckTimeoutMs = 600;
  fake.config().ackKeepAlives = false;
  Login();
  ASSERT_TRUE(WaitForSession([&] { return !client->IsConnected(); }));
  EXPECT_EQ(client->TextSession().GetState(), CTextSessionClient::kEnded);
  EXPECT_EQ(events.count(3112), 1);
  // Keep-alives at 200, 400 and 600 ms, the last right before the acknowledgment check.
  EXPECT_GE(fake.keepAlives(), 1);
  EXPECT_LE(fake.keepAlives(), 3);
  const std::vector<std::string> messages = fake.sessionMessages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0], "KEEPALIVE ROTEXTSESSION/1.0 \n");
  // A session ended by the server is not restarted by a later login.
  ASSERT_EQ(client->UserLogin(), kRpOk);
  EXPECT_FALSE(client->IsConnected());
}

TEST_F(TextSession, AcknowledgedKeepAlivesKeepTheSession) {
  TextProtocols::settings().keepAliveIntervalMs = 100;
  TextProtocols::settings().keepAliveAckTimeoutMs = 1000;
  Login();
  ASSERT_TRUE(WaitForSession([&] { return fake.keepAlives() >= 15; }));
  EXPECT_TRUE(client->IsConnected());
  EXPECT_EQ(events.count(3112), 0);
}

TEST_F(TextSession, AckMustBe200OkWithKeepAliveBody) {
  TextProtocols::settings().keepAliveIntervalMs = 100000;
  TextProtocols::settings().keepAliveAckTimeoutMs = 1500;
  fake.config().ackKeepAlives = false;
  Login();
  apr_sleep(700000);
  const int64_t pushed = apr_time_now();
  fake.pushMessage("ACK", "KEEPALIVEX", "ROTEXTSESSION/1.0 200 OK");
  fake.pushMessage("ACK", "KEEPALIVE", "ROTEXTSESSION/1.0 404 NO");
  ASSERT_TRUE(WaitForSession([&] { return !client->IsConnected(); }));
  // Had either counted, the session would have lived 1.5 s past the push.
  EXPECT_LT(apr_time_now() - pushed, 1400000);
  EXPECT_EQ(events.count(3112), 1);
}

TEST_F(TextSession, KickIsReportedEvenWithWrongToken) {
  Login();
  fake.kick("ROTEXTSESSION/9.9");
  ASSERT_TRUE(WaitForSession([&] { return !client->IsConnected(); }));
  EXPECT_EQ(events.count(3112), 1);
}

TEST_F(TextSession, WrongProtocolGetsRefusal) {
  Login();
  fake.pushMessage("MANUALRECORDING", "ManualRecording-State: 1\r\n", "ROTEXTSESSION/1.1");
  ASSERT_TRUE(fake.waitForSessionMessages(1, 10000));
  EXPECT_EQ(fake.sessionMessages()[0], "ACK ROTEXTSESSION/1.0 606 FAIL\nWRONGPROTOCOLVERSION");
  EXPECT_TRUE(client->IsConnected());
  EXPECT_EQ(events.count(3223), 0);
}

TEST_F(TextSession, PushedMessagesBecomeEvents) {
  Login();
  std::atomic<int> manualState{-1};
  client->TextSession().SetManualRecordingCallback(
      [](bool state, void* ctx) { *static_cast<std::atomic<int>*>(ctx) = state ? 1 : 0; }, &manualState);
  std::atomic<int> talks{0};
  client->TextSession().SetTalkByOthersCallback([](void* ctx) { ++*static_cast<std::atomic<int>*>(ctx); }, &talks);
  fake.pushMessage("MANUALRECORDING", "");
  fake.pushMessage("MANUALRECORDING", "ManualRecording-State: 1\r\n");
  fake.pushMessage("TALKBYSOMEONE", "bob");
  fake.pushMessage("EVENTACTIONINFO", "EventType: 101\r\nEventEnable: 1\r\nActionType: 0\r\nDeviceID: 4\r\n");
  // An input pin that no I/O module owns: with the device flag set, nothing is posted.
  fake.pushMessage("EVENTACTIONINFO", "EventType: 200\r\nEventEnable: 1\r\nIsEventDeviceID: 1\r\nDeviceID: 9\r\n");
  fake.pushMessage("UPGRADESERVERINFO", "");
  fake.pushMessage("IODEVICEINFO", "");
  ASSERT_TRUE(WaitForSession([&] { return events.count(6002) == 1; }));
  EXPECT_EQ(events.get(), (std::vector<int32_t>{3224, 3223, 3197, 3002, 6002}));
  EXPECT_EQ(manualState.load(), 1);
  EXPECT_EQ(talks.load(), 1);
  EXPECT_TRUE(client->IsConnected());
}

TEST_F(TextSession, OversizedBodyEndsTheSession) {
  Login();
  fake.pushRaw("PROFILEINFO ROTEXTSESSION/1.0\r\nContent-Length:2000000000\r\n\r\nabc");
  ASSERT_TRUE(WaitForSession([&] { return !client->IsConnected(); }));
  EXPECT_EQ(events.count(3112), 1);
}

// The session's lock is not held while an event callback runs: the callback
// may wait for another thread that sets a session callback or registers an
// event callback.
TEST_F(TextSession, EventCallbackMayCallBackIntoTheSession) {
  Login();
  struct Context {
    CROSPClient* client;
    Events added;
    std::atomic<RpEventCallback*> more{nullptr};
    std::atomic<bool> started{false};
    std::atomic<int> calls{0};
  } context;
  context.client = client.get();
  RpEventCallback* entry = new RpEventCallback;
  entry->function = [](ST_Rp_Event, void* user) {
    Context* c = static_cast<Context*>(user);
    // Once: later events reach this callback too.
    if (c->started.exchange(true)) return;
    std::thread other([c] {
      c->client->TextSession().SetProfileInfoCallback(nullptr, nullptr);
      RpEventCallback* more = new RpEventCallback;
      more->function = OnEvent;
      more->user = &c->added;
      c->more = more;
      c->client->SetEventCallback(more);
    });
    other.join();
    ++c->calls;
  };
  entry->user = &context;
  client->SetEventCallback(entry);
  fake.pushMessage("MANUALRECORDING", "ManualRecording-State: 1\r\n");
  ASSERT_TRUE(WaitForSession([&] { return context.calls.load() == 1; }));
  fake.pushMessage("TALKBYSOMEONE", "bob");
  ASSERT_TRUE(WaitForSession([&] { return context.added.count(3197) == 1; }));
  EXPECT_EQ(client->RemoveEventCallback(entry), kRpOk);
  delete entry;
  // The callback added from the other thread reports into this test's
  // context: it goes before the context does, or the session's closing
  // events at teardown would reach a destroyed list.
  EXPECT_EQ(client->RemoveEventCallback(context.more.load()), kRpOk);
  delete context.more.load();
  EXPECT_EQ(events.get(), (std::vector<int32_t>{3223, 3197}));
  EXPECT_TRUE(client->IsConnected());
}

// Masks pushed on the session replace the client's pushed set; a damaged
// push keeps the set it had.
TEST_F(TextSession, PushedPrivacyMasksReachTheClient) {
  Login();
  const std::string masks =
      "PrivacyMask_DeviceCount: 1\r\n"
      "PrivacyMask0000_DeviceID: 3\r\nPrivacyMask0000_ViewSizeX: 640\r\nPrivacyMask0000_ViewSizeY: 480\r\n"
      "PrivacyMask0000_RectSizeInRgn: 1\r\n"
      "PrivacyMask0000_RgnRect0000_Left: 3\r\nPrivacyMask0000_RgnRect0000_Top: 10\r\n"
      "PrivacyMask0000_RgnRect0000_Right: 8\r\nPrivacyMask0000_RgnRect0000_Bottom: 20\r\n";
  fake.pushMessage("PRIVACYMASKINFO", masks);
  ASSERT_TRUE(WaitForSession([&] { return client->GetPushedPrivacyMasks().count(3) == 1; }));
  PrivacyMaskMap pushed = client->GetPushedPrivacyMasks();
  ASSERT_EQ(pushed[3].RectCount(), 1u);
  EXPECT_EQ(pushed[3].RectAt(0).width, 5);
  EXPECT_EQ(pushed[3].RectAt(0).height, 10);

  fake.pushMessage("PRIVACYMASKINFO", "PrivacyMask_DeviceCount: x\r\n");
  fake.pushMessage("MANUALRECORDING", "ManualRecording-State: 1\r\n");  // handled after the damaged push
  ASSERT_TRUE(WaitForSession([&] { return events.count(3223) == 1; }));
  pushed = client->GetPushedPrivacyMasks();
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[3].RectCount(), 1u);
  EXPECT_TRUE(client->IsConnected());
}

TEST_F(TextSession, MessageWithoutLengthIsSkipped) {
  Login();
  fake.pushRaw("MANUALRECORDING ROTEXTSESSION/1.0\r\nX: 1\r\n\r\n");
  fake.pushMessage("MANUALRECORDING", "ManualRecording-State: 1\r\n");
  ASSERT_TRUE(WaitForSession([&] { return events.count(3223) == 1; }));
  EXPECT_EQ(events.count(3224), 0);
}

TEST_F(TextSession, LogoutSendsUserLogout) {
  Login();
  EXPECT_TRUE(client->TextSession().Logout());
  ASSERT_TRUE(fake.waitForTextSessionClosed(10000));
  bool found = false;
  for (const std::string& m : fake.sessionMessages()) found = found || m == "USERLOGOUT ROTEXTSESSION/1.0\n";
  EXPECT_TRUE(found);
  // Ended by the stop message (2), or idle (0) when the shut-down socket ended the loop first.
  EXPECT_NE(client->TextSession().GetState(), CTextSessionClient::kRunning);
  EXPECT_FALSE(client->TextSession().HasThread());
}

namespace {

struct SourcedEvent {
  int32_t eventID;
  int32_t centralID;
  int32_t localID;
};

struct SourcedEvents {
  std::mutex lock;
  std::vector<SourcedEvent> list;
  std::vector<SourcedEvent> get() {
    std::lock_guard<std::mutex> l(lock);
    return list;
  }
};

void OnSourcedEvent(ST_Rp_Event event, void* user) {
  SourcedEvents* events = static_cast<SourcedEvents*>(user);
  std::lock_guard<std::mutex> l(events->lock);
  events->list.push_back(SourcedEvent{event.eventID, event.sourceID.centralID, event.sourceID.localID});
}

}  // namespace

// "DeviceID:" is also the tail of "IsEventDeviceID:": whichever line comes
// first, the device is the one on its own line.
TEST_F(TextSession, DeviceIdIsReadFromItsOwnLine) {
  Login();
  CDIOInfo box;
  box.moduleID = 50001;
  box.inputPinIDs = {9};
  client->SetIODevices({box});
  SourcedEvents sourced;
  RpEventCallback* entry = new RpEventCallback;
  entry->function = OnSourcedEvent;
  entry->user = &sourced;
  client->EventList().AddCallback(entry);

  fake.pushMessage("EVENTACTIONINFO",
                   "EventType: 101\r\nEventEnable: 1\r\nIsEventDeviceID: 1\r\nActionType: 0\r\nDeviceID: 4\r\n");
  fake.pushMessage("EVENTACTIONINFO",
                   "EventType: 200\r\nEventEnable: 1\r\nActionType: 0\r\nIsEventDeviceID: 1\r\nDeviceID: 9\r\n");
  // The flag alone: no device line, so the device is 0.
  fake.pushMessage("EVENTACTIONINFO", "EventType: 102\r\nEventEnable: 0\r\nIsEventDeviceID: 7\r\n");
  ASSERT_TRUE(WaitForSession([&] { return sourced.get().size() >= 3; }));
  const std::vector<SourcedEvent> got = sourced.get();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].eventID, 3002);
  EXPECT_EQ(got[0].localID, 4);
  EXPECT_EQ(got[0].centralID, 0);
  EXPECT_EQ(got[1].eventID, 3401);  // type 200, action 0, device flag set: the table's id
  EXPECT_EQ(got[1].localID, 9);
  EXPECT_EQ(got[1].centralID, 50001);
  EXPECT_EQ(got[2].eventID, 3050);
  EXPECT_EQ(got[2].localID, 0);
  // The list goes before the client does: the session's closing events at
  // teardown must not reach it.
  EXPECT_TRUE(client->EventList().RemoveCallback(entry));
  delete entry;
}

TEST_F(TextSession, SecondLoginWhileRunningClosesItsOwnConnection) {
  Login();
  ASSERT_EQ(client->UserLogin(), kRpOk);
  size_t logins = 0;
  for (const auto& r : fake.requests()) logins += r.command == "USERLOGIN";
  EXPECT_EQ(logins, 2u);
  // The second login's connection is not kept: the fake sees it close.
  ASSERT_TRUE(fake.waitForTextSessionClosed(10000));
  // The first session still reads pushes.
  fake.pushMessage("MANUALRECORDING", "ManualRecording-State: 1\r\n");
  ASSERT_TRUE(WaitForSession([&] { return events.count(3223) == 1; }));
  EXPECT_EQ(client->TextSession().GetState(), CTextSessionClient::kRunning);
}
