/*
 * Runs CROSPClient against a FakeRecorder on the loopback address and checks both ends: what the
 * client returns and which requests the recorder logged. A typical test sets up the fake's config,
 * starts it, builds the client from its port and logs in, either with LoginAndFetch, which also
 * loads the device and profile lists, or with UserLogin alone. It can then change the fake's
 * config, canned replies or handler while the client is live, or push messages to it. Pushed
 * messages arrive on their own time, so their effects are polled for. Timeouts live in settings
 * shared by the whole process, which the fixture restores after each test.
 */
#include <gtest/gtest.h>

#include <apr_time.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/textprotocols/rosp/ROSPClient.h"
#include "engine/textprotocols/transport/RpResult.h"
#include "engine/textprotocols/transport/TextProtocolSettings.h"
#include "peers/FakeRecorder.h"

namespace {

// The host given here comes back in later checks, as the host part of request URLs and as the name
// of the physical device group. The port has to be the one the started fake reports.
RoServerInfoW MakeRospInfo(uint16_t port) {
  RoServerInfoW info;
  info.SetHost(L"127.0.0.1");
  info.SetPort(port);
  info.SetUserName(L"admin");
  info.SetPassword(L"secret");
  return info;
}

// Keeps arrival order, so index 0 is the first such request and back() the latest. The result is a
// snapshot: requests that arrive later need a new call.
std::vector<Peers::RecorderRequest> RospCommands(Peers::FakeRecorder& fake, const std::string& command) {
  std::vector<Peers::RecorderRequest> out;
  for (const auto& r : fake.requests())
    if (r.command == command) out.push_back(r);
  return out;
}

std::vector<std::string> CommandSequence(Peers::FakeRecorder& fake) {
  std::vector<std::string> out;
  for (const auto& r : fake.requests()) out.push_back(r.command);
  return out;
}

// The last line break closes the head, so text passed in extra has to end each of its header lines
// with its own line break. With extra empty the result is the status line, CSeq and the blank
// line.
Peers::RecorderReply Status(const std::string& line, const std::string& extra = "") {
  Peers::RecorderReply reply;
  reply.head = line + "\r\nCSeq: 1\r\n" + extra + "\r\n";
  return reply;
}

// Polls about every 5 ms. Only the sleeps count toward the timeout, so the default of 10000 means
// 2000 sleeps and a slow predicate makes the real wait longer.
template <typename Pred>
bool WaitForRosp(Pred pred, int timeoutMs = 10000) {
  for (int waited = 0; waited < timeoutMs; waited += 5) {
    if (pred()) return true;
    // apr_sleep takes microseconds, so this is 5 ms and matches the step of the loop counter.
    apr_sleep(5000);
  }
  // One more look after the last sleep, so a change that came during that sleep still counts.
  return pred();
}

// Two cameras (the second with PTZ, the first with talk), a camera I/O device,
// two I/O boxes either side of the box range, and two profile lists.
Peers::FakeRecorder::Config InventoryConfig() {
  Peers::FakeRecorder::Config c;
  // The first number in a key is the device's place in the list and the second the pin's place on
  // that device; neither is an ID. The IDs differ from the places on purpose of the checks:
  // outputs 7, 9 and 12 sit at places 0, 1 and 2, so mixing the two up shows in the results.
  c.ioDevicesText =
      "DeviceCount: 3\r\n"
      "DeviceModuleID_0: 1\r\nDeviceName_0: Front door\r\nInputPinCount_0: 1\r\nOutputPinCount_0: 3\r\n"
      "InputPinID_0_0: 4\r\nInputPinName_0_0: Door\r\n"
      "OutputPinID_0_0: 7\r\nOutputPinName_0_0: Siren\r\nOutputPinID_0_1: 9\r\nOutputPinName_0_1: Lamp\r\n"
      "OutputPinID_0_2: 12\r\nOutputPinName_0_2: Gate\r\nOutputPinPrivilege_0_2: 1\r\nOutputPinRealIndex_0_2: 3\r\n"
      "DeviceModuleID_1: 50000\r\nDeviceName_1: Box A\r\nInputPinCount_1: 1\r\nOutputPinCount_1: 0\r\n"
      "InputPinID_1_0: 2\r\nInputPinName_1_0: Window\r\n"
      "DeviceModuleID_2: 49999\r\nDeviceName_2: Not a box\r\nInputPinCount_2: 0\r\nOutputPinCount_2: 0\r\n";
  // Camera 1 gets two profiles, of which "High" is kept in the fetched lists but left out by
  // GetStreamProfiles. Camera 2 gets one.
  c.profilesText =
      "Device-Count: 2\r\nDevice-ID_0: 1\r\nProfile-Count_0: 2\r\nProfile-Name_0_0: Normal\r\n"
      "Video-Format_0_0: H264\r\nFrame-Rate_0_0: 25\r\nResolution_0_0: 704x576\r\nBit-Rate_0_0: 2048\r\n"
      "Profile-Name_0_1: High\r\nDevice-ID_1: 2\r\nProfile-Count_1: 1\r\nProfile-Name_1_0: Low\r\n"
      "Bit-Rate_1_0: 256\r\n";
  return c;
}

// Settings are one shared object that tests change through a reference. TearDown also runs after a
// failed ASSERT has left the test early, so shortened timeouts do not leak into the next test.
class RospClient : public ::testing::Test {
 protected:
  void SetUp() override { saved = TextProtocols::settings(); }
  void TearDown() override { TextProtocols::settings() = saved; }
  TextProtocols::Settings saved;
};

}  // namespace

// Follows one full login from the request order through the raw lists to the views built from
// them: the device tree, the capability bits and the stream profiles.
TEST_F(RospClient, LoginAndFetchBuildsTheServedLists) {
  Peers::FakeRecorder fake(InventoryConfig());
  ASSERT_TRUE(fake.start());
  CROSPClient client(MakeRospInfo(fake.port()));
  ASSERT_EQ(client.LoginAndFetch(), kRpOk);

  // Only the PTZ camera is asked for PTZ facts; every camera for audio.
  EXPECT_EQ(CommandSequence(fake),
            (std::vector<std::string>{"GETLOGINHANDSHAKINGKEY", "USERLOGIN", "QUERYIODEV", "GETPROFILES",
                                      "QUERYSUPPORTAUDIO", "PTZGETPTZINFO", "QUERYSUPPORTAUDIO"}));
  EXPECT_EQ(RospCommands(fake, "PTZGETPTZINFO")[0].url, "rosp://127.0.0.1/live#2");
  EXPECT_EQ(RospCommands(fake, "QUERYSUPPORTAUDIO")[1].value("CameraID"), "2");
  // The two login requests are exempt; each request after them has to carry the session number.
  for (const auto& r : fake.requests()) {
    if (r.command != "GETLOGINHANDSHAKINGKEY" && r.command != "USERLOGIN") {
      EXPECT_EQ(r.value("User-Session-No"), "4242") << r.command;
    }
  }

  const std::vector<CDIOInfo> io = client.GetIODevices();
  ASSERT_EQ(io.size(), 3u);
  EXPECT_EQ(io[0].name, "Front door");
  EXPECT_EQ(io[0].outputPinIDs, (std::vector<uint16_t>{7, 9, 12}));
  // The privilege bit follows the pin's real index, not its place in the list: the third output
  // has real index 3, so bit 3 is set and not bit 2.
  EXPECT_EQ(io[0].outputPrivilege, 1u << 3);
  // The text names no associated device for the single input, so the entry is filled with the
  // marker value and the vector still has one element per input.
  EXPECT_EQ(io[0].inputAssociatedDeviceIDs, (std::vector<uint32_t>{kInputNoAssociatedDevice}));
  ASSERT_EQ(client.GetProfileLists().size(), 2u);
  ASSERT_EQ(client.GetPTZInfos().size(), 1u);
  EXPECT_EQ(client.GetPTZInfos()[0].ID, 2u);
  EXPECT_EQ(client.GetPTZInfos()[0].ptzCapability, 15u);
  EXPECT_EQ(client.GetPTZInfos()[0].continuousPatrol, 1);
  ASSERT_EQ(client.GetAudioInfos().size(), 2u);

  ST_Rp_DeviceList list;
  ASSERT_EQ(client.GetDeviceList(&list), kRpOk);
  ASSERT_EQ(list.PhysicalGroup.size(), 1u);
  EXPECT_TRUE(list.LogicalGroup.empty());
  const ST_Rp_DeviceGroup& group = list.PhysicalGroup[0];
  EXPECT_EQ(group.name, L"127.0.0.1");
  ASSERT_EQ(group.cameras.size(), 2u);
  // IDs have two halves. A camera's number is in localID, while the PTZ device below carries the
  // camera number in centralID with localID 0. The 64-bit arguments in these tests follow the same
  // split, with localID in the upper 32 bits: 1ull << 32 is camera 1, and plain 2 is the PTZ
  // device of camera 2.
  EXPECT_EQ(group.cameras[0].ID.localID, 1);
  EXPECT_EQ(group.cameras[0].name, L"Front door");
  EXPECT_TRUE(group.cameras[0].PTZDevices.empty());
  ASSERT_EQ(group.cameras[1].PTZDevices.size(), 1u);
  EXPECT_EQ(group.cameras[1].PTZDevices[0].ID.centralID, 2);
  EXPECT_EQ(group.cameras[1].PTZDevices[0].ID.localID, 0);
  // Camera 1 takes its name and pins from the I/O device whose module ID is 1. No I/O device has
  // module ID 2, so camera 2 ends up without inputs.
  ASSERT_EQ(group.cameras[0].DODevices.size(), 3u);
  EXPECT_EQ(group.cameras[0].DODevices[2].ID.localID, 12);
  EXPECT_EQ(group.cameras[0].DODevices[2].name, L"Gate");
  EXPECT_EQ(group.cameras[0].DIDevices.size(), 1u);
  EXPECT_TRUE(group.cameras[1].DIDevices.empty());
  ASSERT_EQ(group.ioBoxes.size(), 1u);  // 50000 is a box, 49999 is not
  EXPECT_EQ(group.ioBoxes[0].ID.localID, 50000);
  EXPECT_EQ(group.ioBoxes[0].name, L"Box A");

  // Capabilities: talk 2, PTZ 4, audio 1, I/O 8.
  uint64_t bits = 99;
  EXPECT_EQ(client.GetCameraCapability(1ull << 32, &bits), kRpOk);
  // Camera 1 has talk, audio and I/O pins but no PTZ: 2 + 1 + 8 = 11.
  EXPECT_EQ(bits, 2u + 1u + 8u);
  EXPECT_EQ(client.GetCameraCapability(2ull << 32, &bits), kRpOk);
  EXPECT_EQ(bits, 4u + 1u);
  // An unknown camera is not an error here: the call succeeds and overwrites the old value with 0.
  // GetStreamProfiles below treats an unknown camera as a bad argument instead.
  EXPECT_EQ(client.GetCameraCapability(7ull << 32, &bits), kRpOk);
  EXPECT_EQ(bits, 0u);

  // Only the four known profile names reach the interface.
  std::vector<ROSPProfileRecord> profiles;
  EXPECT_EQ(client.GetStreamProfiles(1ull << 32, &profiles), kRpOk);
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].profileName, L"Normal");
  EXPECT_EQ(profiles[0].resolution, L"704x576");
  EXPECT_EQ(profiles[0].bitRate, L"2048");
  // Starts with one record in the vector, so that finding it empty proves the failing call cleared
  // it.
  profiles.assign(1, ROSPProfileRecord());
  EXPECT_EQ(client.GetStreamProfiles(9ull << 32, &profiles), kRpBadArgument);
  EXPECT_TRUE(profiles.empty());
  EXPECT_TRUE(client.IsConnected());
}

// Checks two special cases of the fetch: a server type for which audio is assumed without asking,
// and a PTZ text whose capability line comes after the preset count.
TEST_F(RospClient, TavrinAudioNeedsNoQueryAndLatePtzCapabilityIsNotRead) {
  Peers::FakeRecorder::Config config = InventoryConfig();
  config.rospServerType = "Tavrin";
  // The order of the two lines is the point: with PTZCapability after MaxPresetNumber, the
  // capability stays 0.
  config.ptzInfoText = "MaxPresetNumber: 16\r\nPTZCapability: 15\r\n";
  Peers::FakeRecorder fake(config);
  ASSERT_TRUE(fake.start());
  CROSPClient client(MakeRospInfo(fake.port()));
  ASSERT_EQ(client.LoginAndFetch(), kRpOk);
  EXPECT_TRUE(RospCommands(fake, "QUERYSUPPORTAUDIO").empty());
  ASSERT_EQ(client.GetPTZInfos().size(), 1u);
  EXPECT_EQ(client.GetPTZInfos()[0].ptzCapability, 0u);
  uint64_t bits = 0;
  client.GetCameraCapability(2ull << 32, &bits);
  // The PTZ bit (4) is set although ptzCapability is 0, so it depends on the camera having PTZ and
  // not on that value. The audio bit (1) is set without a query.
  EXPECT_EQ(bits, 4u + 1u);
}

// Each row spoils one reply of the fetch. A bad or missing status line gives kRpStatusError; a
// count or length over the limit, or a reply that ends early, gives kRpNoConnection.
TEST_F(RospClient, FetchFailuresStopTheSessionWithTheirCode) {
  // The head field is sent as it stands, so a row that needs body bytes writes them after the
  // blank line.
  struct Row {
    const char* name;
    const char* command;
    std::string head;
    int expected;
  } rows[] = {
      {"QUERYIODEV 404", "QUERYIODEV", "ROSP/2.0 404 Not Found\r\nCSeq: 1\r\n\r\n", kRpStatusError},
      {"QUERYIODEV without status", "QUERYIODEV", "HELLO\r\n\r\n", kRpStatusError},
      {"QUERYIODEV count over the limit", "QUERYIODEV", "ROSP/2.0 200 OK\r\nDeviceCount: 2000000000\r\n\r\n",
       kRpNoConnection},
      {"QUERYIODEV pin count over the limit", "QUERYIODEV",
       "ROSP/2.0 200 OK\r\nDeviceCount: 1\r\nInputPinCount_0: 65535\r\n\r\n", kRpNoConnection},
      {"QUERYIODEV cut short", "QUERYIODEV", "ROSP/2.0 200 OK\r\nDeviceCount: 1\r\n", kRpNoConnection},
      {"GETPROFILES 404", "GETPROFILES", "ROSP/2.0 404 Not Found\r\nCSeq: 1\r\n\r\n", kRpStatusError},
      {"GETPROFILES body cut short", "GETPROFILES", "ROSP/2.0 200 OK\r\nContent-Length: 500\r\n\r\nDevice-Count: 1",
       kRpNoConnection},
      {"GETPROFILES huge body", "GETPROFILES", "ROSP/2.0 200 OK\r\nContent-Length: 2000000000\r\n\r\n",
       kRpNoConnection},
  };
  // Long enough for the good replies on a loaded machine; the cut-short rows wait it out.
  TextProtocols::settings().requestBodyTimeoutMs = 1500;
  TextProtocols::settings().requestReplyTimeoutMs = 1500;
  for (const Row& row : rows) {
    // Each row needs its own recorder and client, because the failure ends the session.
    Peers::FakeRecorder fake(InventoryConfig());
    ASSERT_TRUE(fake.start());
    Peers::RecorderReply reply;
    reply.head = row.head;
    fake.setReply(row.command, reply);
    CROSPClient client(MakeRospInfo(fake.port()));
    EXPECT_EQ(client.LoginAndFetch(), row.expected) << row.name;
    EXPECT_FALSE(client.IsConnected()) << row.name;
    // The client reports itself disconnected at once, but the recorder sees the close a little
    // later, so its side is waited for.
    EXPECT_TRUE(fake.waitForTextSessionClosed(10000)) << row.name;
    // The audio queries come after both lists in the fetch, so finding none shows that the fetch
    // stopped at the failed command.
    EXPECT_TRUE(RospCommands(fake, "QUERYSUPPORTAUDIO").empty()) << row.name;
    // Checks the list that the failing command would have filled. In the GETPROFILES rows the I/O
    // list was fetched before the failure, so it is not checked.
    if (std::string(row.command) == "QUERYIODEV")
      EXPECT_TRUE(client.GetIODevices().empty()) << row.name;
    else
      EXPECT_TRUE(client.GetProfileLists().empty()) << row.name;
  }
}

// Messages pushed by the recorder replace the lists from the login, and the views built from those
// lists change with them.
TEST_F(RospClient, PushedTextsChangeTheViews) {
  Peers::FakeRecorder fake(InventoryConfig());
  ASSERT_TRUE(fake.start());
  CROSPClient client(MakeRospInfo(fake.port()));
  ASSERT_EQ(client.LoginAndFetch(), kRpOk);
  // The push session has to be open at the recorder before anything can be pushed over it.
  ASSERT_TRUE(fake.waitForTextSession(10000));

  fake.pushMessage("IODEVICEINFO",
                   "DeviceCount: 1\r\nDeviceModuleID_0: 50001\r\nDeviceName_0: New box\r\n"
                   "InputPinCount_0: 1\r\nInputPinID_0_0: 3\r\n");
  // The message is handled outside this thread, so the change is polled for. The predicate works
  // on its own copy of the list and tests the size before it reads the first element.
  ASSERT_TRUE(WaitForRosp([&] {
    auto io = client.GetIODevices();
    return io.size() == 1 && io[0].moduleID == 50001;
  }));
  uint32_t module = 0;
  // Looks the pin up in the pushed list: input 3 belongs to module 50001.
  EXPECT_TRUE(client.FindModuleOfInputPin(3, &module));
  EXPECT_EQ(module, 50001u);
  ST_Rp_DeviceList list;
  client.GetDeviceList(&list);
  ASSERT_EQ(list.PhysicalGroup[0].ioBoxes.size(), 1u);
  EXPECT_EQ(list.PhysicalGroup[0].ioBoxes[0].name, L"New box");

  fake.pushMessage("PROFILEINFO",
                   "Device-Count: 1\r\nDevice-ID_0: 2\r\nProfile-Count_0: 1\r\n"
                   "Profile-Name_0_0: Original\r\n");
  // The login had given two profile lists, so a size of 1 shows that the pushed text replaced them
  // and was not added to them.
  ASSERT_TRUE(WaitForRosp([&] { return client.GetProfileLists().size() == 1; }));
  std::vector<ROSPProfileRecord> profiles;
  EXPECT_EQ(client.GetStreamProfiles(2ull << 32, &profiles), kRpOk);
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].profileName, L"Original");

  // A profile text without its count keeps the lists; an I/O text without it empties them.
  fake.pushMessage("PROFILEINFO", "Device-ID_0: 3\r\n");
  // The incomplete profile text should change nothing, so there is nothing to wait for. This
  // second message serves as a marker: it is sent later on the same session, so once its effect
  // shows, the profile text has been dealt with.
  fake.pushMessage("MANUALRECORDING", "ManualRecording-State: 1\r\n");
  ASSERT_TRUE(WaitForRosp([&] { return client.GetManualRecording(); }));
  EXPECT_EQ(client.GetProfileLists().size(), 1u);
  fake.pushMessage("IODEVICEINFO", "Nothing: 0\r\n");
  ASSERT_TRUE(WaitForRosp([&] { return client.GetIODevices().empty(); }));
}

// Needs only UserLogin, since the mask request does not depend on the fetched lists.
TEST_F(RospClient, PrivacyMaskRequest) {
  Peers::FakeRecorder fake;
  ASSERT_TRUE(fake.start());
  CROSPClient client(MakeRospInfo(fake.port()));
  ASSERT_EQ(client.UserLogin(), kRpOk);
  PrivacyMaskMap map;
  ASSERT_EQ(client.GetPrivacyMaskInfo(&map), kRpOk);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at(1).RectCount(), 1u);
  // This request carries the bare host as its URL, without the scheme that the other commands use.
  EXPECT_EQ(RospCommands(fake, "GETPRIVACYMASKINFO")[0].url, "127.0.0.1");

  // All of these give kRpNoConnection, even the 404, which for QUERYIODEV gives kRpStatusError. In
  // the last one the length is right, 28 bytes for the one line, so it fails because the announced
  // device has no block and not because the body is short.
  const char* broken[] = {
      "ROSP/2.0 200 OK\r\n\r\n",                       // no Content-Length
      "ROSP/2.0 200 OK\r\nContent-Length: 0\r\n\r\n",  // empty body
      "ROSP/2.0 404 Not Found\r\nContent-Length: 4\r\n\r\nabcd",
      "ROSP/2.0 abc\r\nContent-Length: 4\r\n\r\nabcd",                                // non-numeric status
      "ROSP/2.0 200 OK\r\nContent-Length: 28\r\n\r\nPrivacyMask_DeviceCount: 1\r\n",  // block missing
  };
  for (const char* head : broken) {
    Peers::RecorderReply reply;
    reply.head = head;
    fake.setReply("GETPRIVACYMASKINFO", reply);
    // Puts an entry in the map before each call, so that an empty map proves the failure cleared
    // it.
    map[5] = PrivacyMask();
    EXPECT_EQ(client.GetPrivacyMaskInfo(&map), kRpNoConnection) << head;
    EXPECT_TRUE(map.empty()) << head;
  }
}

// A live group reconnecting copies the client's server information while the
// owner goes on making requests, each of which advances the request counter
// in that information: the copies must see whole counter values, in order.
TEST_F(RospClient, ServerInfoIsReadWhileRequestsAdvanceTheCounter) {
  Peers::FakeRecorder fake;
  ASSERT_TRUE(fake.start());
  CROSPClient client(MakeRospInfo(fake.port()));
  ASSERT_EQ(client.UserLogin(), kRpOk);
  std::atomic<bool> done{false};
  std::atomic<int> copies{0};
  std::atomic<bool> inOrder{true};
  // Stands in for the reconnecting group: it copies the server information without pause until the
  // main thread has made its requests.
  std::thread reader([&] {
    uint16_t last = client.GetServerInfo().fields().cseq;
    while (!done.load()) {
      const uint16_t now = client.GetServerInfo().fields().cseq;
      // The difference is cut to 16 bits so that a wrap counts as a small step: from 65535 to 2 is
      // 3. A step backwards becomes huge, 5 to 4 giving 65535, and is caught. Without the cast it
      // would be -1 as an int and pass. The limit of 1000 is far above the 20 requests made here.
      if (static_cast<uint16_t>(now - last) > 1000) inOrder = false;
      last = now;
      ++copies;
    }
  });
  // Read after the login and before the loop, so the difference at the end covers the loop's
  // requests alone.
  const uint16_t before = client.GetServerInfo().fields().cseq;
  for (int i = 0; i < 20; ++i) {
    PrivacyMaskMap map;
    EXPECT_EQ(client.GetPrivacyMaskInfo(&map), kRpOk);
  }
  done = true;
  // The reader has to finish before the client goes away, and its results are final only after the
  // join.
  reader.join();
  EXPECT_TRUE(inOrder.load());
  // At least one copy has to be made inside the loop, or the order check would pass without having
  // compared anything.
  EXPECT_GT(copies.load(), 0);
  // One step for each of the 20 requests, so reading the information does not advance the counter.
  // The cast again allows for a wrap: 65530 becomes 14, and the difference is still 20.
  EXPECT_EQ(static_cast<uint16_t>(client.GetServerInfo().fields().cseq - before), 20);
}

// Every request text of PTZ, I/O, talk, push registration and logout, as the recorder receives it.
TEST_F(RospClient, RequestTextsAsTheRecorderReceivesThem) {
  Peers::FakeRecorder::Config config = InventoryConfig();
  // Four preset slots, with 0 and 1 taken, so the first free one is 2. SetPresetByIndex 0 leaves
  // the choice of slot to the client.
  config.ptzInfoText =
      "MaxPresetNumber: 4\r\nSetPresetByIndex: 0\r\nPresetSet_0: true\r\nPresetName_0: Gate view\r\n"
      "PresetSet_1: true\r\nPresetName_1: Yard\r\nPresetSet_2: false\r\nPresetSet_3: false\r\n";
  // Output-Enable 11 is binary 1011, so the enabled outputs sit at positions 0, 1 and 3. Pin 12 is
  // the third output and gets position 3, which is why its row expects "Output-Pin: 3".
  config.pinStateText = "Input-Status: 1\r\nOutput-Status: 8\r\nInput-Enable: 1\r\nOutput-Enable: 11\r\n";
  Peers::FakeRecorder fake(config);
  ASSERT_TRUE(fake.start());
  CROSPClient client(MakeRospInfo(fake.port()));
  ASSERT_EQ(client.LoginAndFetch(), kRpOk);
  const uint64_t ptz = 2;  // the PTZ sub-device: camera number in the low half

  // Shared by the rows and declared outside them: the lambdas capture these by reference, and the
  // command record holds only a pointer to them. Each lambda clears the one it uses, so nothing is
  // left over from the row before.
  PTZMoveParam move;
  PTZPresetParam preset;
  struct Row {
    const char* name;
    std::function<int()> call;
    int result;
    std::string text;  // the request as received, from the method word on ("" for none)
  };
  // Stores the pointer and does not copy the parameters, so what param points to has to live until
  // the client call returns.
  auto command = [](int kind, const void* param) {
    PTZCommandRecord c;
    c.kind = kind;
    c.param = param;
    return c;
  };
  // Leaves a %d in the text for the sequence number, which is known only once the request has
  // arrived. The text is later used as a printf format, so the word must not contain a percent
  // sign.
  auto control = [&](const char* word) {
    return "PTZCONTROL rosp://127.0.0.1/live#2 ROSP/2.0\r\nCSeq: %d\r\nUser-Session-No: 4242\r\nControl: " +
           std::string(word) + "\r\n\r\n";
  };
  // The order counts: all rows share one session and logout ends it, so that row comes last.
  std::vector<Row> rows = {
      {"zoom wins over pan",
       [&] {
         // Zoom and pan are both set, yet a single command goes out and zoom decides it.
         move = {};
         move.zoom = 1;
         move.pan = 1;
         return client.ControlPTZ(ptz, command(kPTZMove, &move));
       },
       kRpOk, control("ZoomTele")},
      {"pan 3 tilt 0",
       [&] {
         move = {};
         move.pan = 3;
         return client.ControlPTZ(ptz, command(kPTZMove, &move));
       },
       kRpOk, control("PanRight")},
      {"pan 3 tilt 1 sends nothing",
       [&] {
         // The same pan as in the row before, but a tilt of 1 leaves no matching control word, so
         // the call is refused before anything is sent.
         move = {};
         move.pan = 3;
         move.tilt = 1;
         return client.ControlPTZ(ptz, command(kPTZMove, &move));
       },
       kRpRefused, ""},
      {"diagonal",
       [&] {
         // Pan 1 is left and tilt 2 is down, joined into one diagonal word.
         move = {};
         move.pan = 1;
         move.tilt = 2;
         return client.ControlPTZ(ptz, command(kPTZMove, &move));
       },
       kRpOk, control("DownLeft")},
      {"stop of a zoom",
       [&] {
         // A stop uses the movement to pick what to stop, with the same precedence: zoom is set,
         // so ZoomStop goes out although pan is set too.
         move = {};
         move.zoom = 2;
         move.pan = 1;
         return client.ControlPTZ(ptz, command(kPTZStop, &move));
       },
       kRpOk, control("ZoomStop")},
      {"stop of nothing",
       [&] {
         move = {};
         return client.ControlPTZ(ptz, command(kPTZStop, &move));
       },
       kRpRefused, ""},
      {"home", [&] { return client.ControlPTZ(ptz, command(kPTZHome, nullptr)); }, kRpOk, control("Home")},
      {"preset go",
       [&] {
         // The index goes out as given; it is 5 here although the table announces four slots.
         preset = {};
         preset.index = 5;
         return client.ControlPTZ(ptz, command(kPTZPresetGo, &preset));
       },
       kRpOk, control("PresetGo 5")},
      {"preset clear",
       [&] {
         preset = {};
         preset.index = 1;
         return client.ControlPTZ(ptz, command(kPTZPresetClear, &preset));
       },
       kRpOk, control("PresetClear 1")},
      {"patrol on", [&] { return client.ControlPTZ(ptz, command(kPTZPatrolStart, nullptr)); }, kRpOk,
       control("Patrol 1")},
      {"patrol off", [&] { return client.ControlPTZ(ptz, command(kPTZPatrolStop, nullptr)); }, kRpOk,
       control("Patrol 0")},
      {"camera without PTZ", [&] { return client.ControlPTZ(1, command(kPTZHome, nullptr)); }, kRpOk, ""},
      {"joystick wins over pan",
       [&] {
         // ControlPTZById sends a different command as soon as a joystick axis is set, and the pan
         // value is dropped.
         move = {};
         move.pan = 1;
         move.x = 5;
         return client.ControlPTZById(ptz, command(kPTZMove, &move));
       },
       kRpOk,
       "JOYSTICKPTZCONTROL rosp://127.0.0.1/live#2 ROSP/2.0\r\nCSeq: %d\r\nUser-Session-No: 4242\r\nx: 5\r\ny: 0\r\n"
       "z: 0\r\n\r\n"},
      {"store into the first free slot",
       [&] {
         // The index 7 is ignored because the recorder does not ask for one; the name goes into
         // slot 2, the first free one.
         preset = {};
         preset.index = 7;
         preset.name = L"North gate";
         return client.ControlPTZById(ptz, command(kPTZPresetSet, &preset));
       },
       kRpOk, control("PresetSet 2 North gate")},
      {"preset name with a line break",
       [&] {
         // The name becomes part of a header line, so a line break in it would start a second
         // Control line. The call is refused and nothing is sent.
         preset = {};
         preset.name = L"a\r\nControl: Home";
         return client.ControlPTZById(ptz, command(kPTZPresetSet, &preset));
       },
       kRpBadArgument, ""},
      {"switch output pin 12", [&] { return client.ForceOutput(1 | (12ull << 32), 1); }, kRpOk,
       "FORCEOUTPUT rosp://127.0.0.1/live#1 ROSP/1.0\r\nCSeq: %d\r\nUser-Session-No: 4242\r\nOutput-Pin: 3\r\n"
       "Output-Status: 1\r\nModule-ID: 1\r\n\r\n"},
      {"push registration",
       [&] {
         // The information text travels as the body in UTF-8. The accented letter takes two bytes,
         // so four characters give a Content-Length of 5.
         PushRegistrationRecord r;
         r.deviceId = L"phone-1";
         r.deviceName = L"Phone";
         r.information = L"caf\u00e9";
         return client.RegisterPushNotification(r);
       },
       kRpOk,
       "REGPN rosp://127.0.0.1 ROSP/2.0\r\nCSeq: %d\r\nUser-Session-No: 4242\r\nDevice_ID: phone-1\r\n"
       "Device_Name: Phone\r\nContent-Length: 5\r\n\r\n"},
      {"push removal",
       [&] {
         PushRegistrationRecord r;
         r.deviceId = L"phone-1";
         return client.UnregisterPushNotification(r);
       },
       kRpOk, "UNREGPN rosp://127.0.0.1 ROSP/2.0\r\nCSeq: %d\r\nUser-Session-No: 4242\r\nDevice_ID: phone-1\r\n\r\n"},
      {"logout", [&] { return client.UserLogout(); }, kRpOk,
       "USERLOGOUT rosp://127.0.0.1 ROSP/1.0\r\nCSeq: %d\r\nUser-Session-No: 4242\r\n\r\n"},
  };
  for (Row& row : rows) {
    // Remembers how many requests there were, so that only those caused by this row are looked at.
    const size_t before = fake.requests().size();
    EXPECT_EQ(row.call(), row.result) << row.name;
    const std::vector<Peers::RecorderRequest> all = fake.requests();
    const Peers::RecorderRequest* last = nullptr;
    // Storing a preset or switching an output can first query the recorder's state. Those queries
    // are skipped to leave the command itself. The pointer refers into the local copy, which
    // therefore has to outlive the comparison.
    for (size_t i = before; i < all.size(); ++i)
      if (all[i].command != "PTZGETPTZINFO" && all[i].command != "QUERYPINSTATE") last = &all[i];
    if (row.text.empty()) {
      EXPECT_EQ(last, nullptr) << row.name;
      continue;
    }
    ASSERT_NE(last, nullptr) << row.name;
    char expected[512];
    // Fills in the number the recorder received, since it depends on how many requests went
    // before.
    snprintf(expected, sizeof expected, row.text.c_str(), last->cseq);
    EXPECT_EQ(last->head, expected) << row.name;
    if (last->command == "REGPN") {
      EXPECT_EQ(std::string(last->body.begin(), last->body.end()), "caf\xc3\xa9");
    }
  }
  EXPECT_TRUE(fake.waitForTextSessionClosed(10000));
  // The output switch asked for the pin states of the device by its name first.
  const auto pinStates = RospCommands(fake, "QUERYPINSTATE");
  ASSERT_FALSE(pinStates.empty());
  EXPECT_EQ(pinStates[0].value("Device-Name"), "Front door");
  EXPECT_EQ(pinStates[0].value("Module-ID"), "1");
}

// Covers how the preset and patrol tables are read, with values beyond their limits, and how a
// store behaves when the table has no room.
TEST_F(RospClient, PresetTablesAndFullSlots) {
  Peers::FakeRecorder::Config config = InventoryConfig();
  config.ptzInfoText =
      "MaxPresetNumber: 2\r\nSetPresetByIndex: 0\r\nPresetSet_0: true\r\nPresetName_0: Gate view\r\n"
      "PresetDwells_0: 300\r\nPresetSet_1: true\r\nPresetName_1: Yard\r\nPatrolEnabled: 1\r\nMaxPatrolGroupNum: 6\r\n"
      "MaxPatrolPointNum: 40\r\nPatrolPointCount_0: 3\r\nPatrolPresetPoint_0_1: 7\r\nPatrolPresetPoint_0_39: 9\r\n"
      "PatrolName_0: Night tour\r\nPatrolName_1: ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\r\n";
  Peers::FakeRecorder fake(config);
  ASSERT_TRUE(fake.start());
  CROSPClient client(MakeRospInfo(fake.port()));
  ASSERT_EQ(client.LoginAndFetch(), kRpOk);

  // Only the slots marked as set are expected, and the index is the slot number counted from 0.
  std::vector<ST_Rp_PTZPreset> presets;
  ASSERT_EQ(client.GetPresets(2, &presets), kRpOk);
  ASSERT_EQ(presets.size(), 2u);
  EXPECT_EQ(presets[0].name, L"Gate view");
  EXPECT_EQ(presets[1].index, 1u);

  CPresetInfo info;
  ASSERT_EQ(client.QueryPresetInfo(2, &info), kRpOk);
  // The dwell is kept in 8 bits, so 300 becomes 300 - 256 = 44.
  EXPECT_EQ(info.presets[0].dwell, static_cast<uint8_t>(300));
  EXPECT_EQ(info.patrol.groupCount, 6);
  EXPECT_EQ(info.patrol.pointCounts.size(), 6u);
  EXPECT_EQ(info.patrol.groups[0].presetPoints[1], 7);
  // The text announces 40 points and gives a value for point 39. With 32 kept, the last index is
  // 31, which the text does not mention, so it is 0.
  EXPECT_EQ(info.patrol.groups[0].presetPoints[31], 0);           // point limit capped at 32
  // Reading the name stops at the first space, so "Night tour" becomes "Night".
  EXPECT_EQ(std::wstring(info.patrol.groups[0].name), L"Night");  // token rule
  // The 36 characters are cut to 32. The length is given explicitly because a name that long fills
  // all 32 places and the comparison must not depend on a terminator.
  EXPECT_EQ(std::wstring(info.patrol.groups[1].name, 32), L"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");

  // No free slot: "Preset Full" gives 10 and sends nothing; the plain call gives 1.
  PTZPresetParam preset;
  preset.name = L"x";
  PTZCommandRecord command;
  command.kind = kPTZPresetSet;
  command.param = &preset;
  // Counted before the two refused calls, so the comparison after them shows that neither sent a
  // command.
  const size_t controls = RospCommands(fake, "PTZCONTROL").size();
  EXPECT_EQ(client.ControlPTZById(2, command), kRpPresetFull);
  EXPECT_EQ(client.ControlPTZ(2, command), kRpRefused);
  EXPECT_EQ(RospCommands(fake, "PTZCONTROL").size(), controls);

  // The recorder wants the index: 2 is outside a table of 2.
  fake.config().ptzInfoText = "MaxPresetNumber: 2\r\nSetPresetByIndex: 1\r\n";
  // The new table text takes effect without another login because the client asks for it again
  // when it stores. The valid indexes are 0 and 1.
  preset.index = 2;
  EXPECT_EQ(client.ControlPTZById(2, command), kRpPresetFull);
  preset.index = 1;
  EXPECT_EQ(client.ControlPTZById(2, command), kRpOk);
  EXPECT_EQ(RospCommands(fake, "PTZCONTROL").back().value("Control"), "PresetSet 1 x");

  // A table of size 0 is a success with no entries; the vector still held two from before, so it
  // has to be cleared.
  fake.config().ptzInfoText = "MaxPresetNumber: 0\r\n";
  EXPECT_EQ(client.GetPresets(2, &presets), kRpOk);
  EXPECT_TRUE(presets.empty());
}

// The recorder numbers pins by their position among the enabled bits, while callers use pin IDs.
// This checks the conversion by itself and then its use in queries, privileges and switching.
TEST_F(RospClient, PinPositionRuleAndPrivileges) {
  // Enable set 0b1011: outputs 7, 9, 12 sit at positions 0, 1, 3.
  struct Row {
    // The function looks for the set bit number n, counted from 0, and gives its position: 1011
    // has bits 0, 1 and 3 set, so n = 2 gives 3 and n = 3 gives -1. A set with bit 31 gives -1
    // even for n = 0, where bit 0 is set; bit 30 still works.
    uint32_t enable;
    size_t n;
    int position;
  } rows[] = {{0xB, 0, 0}, {0xB, 1, 1},          {0xB, 2, 3},         {0xB, 3, -1},
              {0, 0, -1},  {0x80000001u, 0, -1}, {0x40000000u, 0, 30}};
  for (const Row& row : rows)
    EXPECT_EQ(CROSPClient::PinPosition(row.enable, row.n), row.position) << row.enable << " " << row.n;

  Peers::FakeRecorder::Config config = InventoryConfig();
  config.pinStateText = "Input-Status: 1\r\nOutput-Status: 8\r\nInput-Enable: 1\r\nOutput-Enable: 11\r\n";
  Peers::FakeRecorder fake(config);
  ASSERT_TRUE(fake.start());
  CROSPClient client(MakeRospInfo(fake.port()));
  ASSERT_EQ(client.LoginAndFetch(), kRpOk);

  int32_t state = -1;
  EXPECT_EQ(client.QueryPinState(1 | (4ull << 32), &state), kRpOk);  // input 4 at position 0
  EXPECT_EQ(state, 1);
  // Output-Status 8 has only bit 3 set. Pin 12 is at position 3 and reads 1; pin 9 below is at
  // position 1 and reads 0.
  EXPECT_EQ(client.QueryPinState(1 | (12ull << 32), &state), kRpOk);  // output only, position 3
  EXPECT_EQ(state, 1);
  EXPECT_EQ(client.QueryPinState(1 | (9ull << 32), &state), kRpOk);
  EXPECT_EQ(state, 0);
  // Pin 99 is on no device, and in the next call module 3 is not in the list. Both are bad
  // arguments.
  EXPECT_EQ(client.QueryPinState(1 | (99ull << 32), &state), kRpBadArgument);
  EXPECT_EQ(client.QueryPinState(3 | (4ull << 32), &state), kRpBadArgument);

  int32_t bits = -1;
  EXPECT_EQ(client.GetOutputPrivilege(1ull << 32, &bits), kRpOk);
  // The stored privilege is 1 << 3, by position. The result is by output: positions 0, 1, 3 belong
  // to outputs 0, 1, 2, so position 3 becomes bit 2, which is 4.
  EXPECT_EQ(bits, 4);  // privilege bit 3 is the third enabled output
  EXPECT_EQ(client.GetOutputPrivilege(5ull << 32, &bits), kRpNotFound);
  EXPECT_EQ(bits, 0);

  // Fewer enabled positions than outputs: the last cannot be switched.
  fake.config().pinStateText = "Output-Enable: 3\r\n";
  // Enable 3 has only positions 0 and 1, so the third output, pin 12, has none.
  EXPECT_EQ(client.ForceOutput(1 | (12ull << 32), 1), kRpRefused);
  fake.config().pinStateText = "Output-Enable: 2147483659\r\n";  // bit 31 set
  // 2147483659 is bit 31 plus 11, so no position can be found even for pin 7, the first output.
  // The privilege query still succeeds, but with no bits set.
  EXPECT_EQ(client.ForceOutput(1 | (7ull << 32), 1), kRpRefused);
  EXPECT_EQ(client.GetOutputPrivilege(1ull << 32, &bits), kRpOk);
  EXPECT_EQ(bits, 0);
  // None of the refused switches got as far as a switch command.
  EXPECT_TRUE(RospCommands(fake, "FORCEOUTPUT").empty());

  fake.setReply("QUERYPINSTATE", Status("ROSP/1.0 500 Error"));
  // The same failed query shows up differently: the switch reports a refusal, the direct query
  // reports the status error.
  EXPECT_EQ(client.ForceOutput(1 | (12ull << 32), 1), kRpRefused);
  EXPECT_EQ(client.QueryPinState(1 | (12ull << 32), &state), kRpStatusError);
}

// The recorder lends out one talk channel. The test counts the TALK requests to check that each
// start is matched by one release, except when another user has taken the channel over.
TEST_F(RospClient, TalkSendsPacketsAndGivesTheChannelBack) {
  Peers::FakeRecorder fake(InventoryConfig());
  ASSERT_TRUE(fake.start());
  CROSPClient client(MakeRospInfo(fake.port()));
  ASSERT_EQ(client.LoginAndFetch(), kRpOk);

  // One byte more than the largest block sent successfully below, for the size check.
  std::vector<uint8_t> pcm(16001, 0);
  EXPECT_EQ(client.SendTalkAudio(pcm.data(), 320), kRpNoConnection);  // no talk yet
  ST_Rp_TalkAudioFormat format;
  EXPECT_EQ(client.StartTalk(2ull << 32, &format), kRpBadArgument);  // camera without talk
  ASSERT_EQ(client.StartTalk(1ull << 32, &format), kRpOk);
  EXPECT_EQ(format.channel, 1);
  EXPECT_EQ(format.bitsPerSample, 16);
  EXPECT_EQ(format.sampleRate, 8000);
  // 160 samples of 16 bits are 320 bytes, the block size sent below, and last 20 ms at 8000
  // samples per second.
  EXPECT_EQ(format.sampleRequest, 160);
  EXPECT_EQ(RospCommands(fake, "TALK")[0].value("DeviceID"), "1");
  EXPECT_EQ(RospCommands(fake, "TALK")[0].value("Enable"), "1");

  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(client.SendTalkAudio(pcm.data(), 320), kRpOk);
  EXPECT_EQ(client.SendTalkAudio(pcm.data(), 16000), kRpOk);
  EXPECT_EQ(client.SendTalkAudio(pcm.data(), 16001), kRpBadArgument);
  // Packets arrive after SendTalkAudio has returned, so they are waited for. Exactly two then
  // shows that the refused block of 16001 bytes was not sent.
  ASSERT_TRUE(fake.waitForTalkPackets(2, 10000));
  const auto packets = fake.talkPackets();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].size(), 160u);  // µ-law: one byte per 16-bit sample
  EXPECT_EQ(packets[1].size(), 8000u);

  EXPECT_EQ(client.StopTalk(), kRpOk);
  EXPECT_FALSE(client.IsTalking());
  const auto talks = RospCommands(fake, "TALK");
  ASSERT_EQ(talks.size(), 2u);
  EXPECT_EQ(talks[1].value("Enable"), "0");
  EXPECT_EQ(talks[1].value("DeviceID"), "1");

  // A codec we cannot speak: result 2, and the recorder is told the channel is free again.
  fake.config().talkText = "Codec: TALK_AUDIO_SPEEX\r\n";
  EXPECT_EQ(client.StartTalk(1ull << 32, &format), kRpStatusError);
  EXPECT_FALSE(client.IsTalking());
  EXPECT_EQ(RospCommands(fake, "TALK").back().value("Enable"), "0");
  // The failed start sent two requests, Enable 1 and then Enable 0, on top of the two from the
  // first talk.
  EXPECT_EQ(RospCommands(fake, "TALK").size(), 4u);

  // A talk taken by another user ends ours, and the channel, no longer
  // ours, is not given back: neither then, nor at our stop, nor before our
  // next start.
  fake.config().talkText = "Codec: TALK_AUDIO_PCM\r\n";
  ASSERT_EQ(client.StartTalk(1ull << 32, &format), kRpOk);
  ASSERT_EQ(RospCommands(fake, "TALK").size(), 5u);
  fake.pushMessage("TALKBYSOMEONE", "");
  // The pushed message is handled outside this thread, so the end of the talk is polled for.
  ASSERT_TRUE(WaitForRosp([&] { return !client.IsTalking(); }));
  EXPECT_EQ(client.SendTalkAudio(pcm.data(), 320), kRpNoConnection);
  EXPECT_EQ(client.StopTalk(), kRpOk);
  EXPECT_EQ(RospCommands(fake, "TALK").size(), 5u);
  ASSERT_EQ(client.StartTalk(1ull << 32, &format), kRpOk);
  // Exactly one more request: a late release of the lost channel before this start would make it
  // 7.
  ASSERT_EQ(RospCommands(fake, "TALK").size(), 6u);
  EXPECT_EQ(RospCommands(fake, "TALK").back().value("Enable"), "1");
  EXPECT_EQ(client.StopTalk(), kRpOk);
  EXPECT_EQ(RospCommands(fake, "TALK").back().value("Enable"), "0");

  fake.setReply("TALK", Status("ROSP/2.0 403 Forbidden"));
  // A refused TALK request has its own code, unlike the unusable codec above, which gives
  // kRpStatusError.
  EXPECT_EQ(client.StartTalk(1ull << 32, &format), kRpTalkRefused);
}

TEST_F(RospClient, TalkCodecTable) {
  const char* names[] = {"TALK_AUDIO_PCM",       "TALK_AUDIO_G711_ALAW",       "TALK_AUDIO_G711_MULAW",
                         "TALK_AUDIO_G726_16_B", "TALK_AUDIO_G726_32_B",       "TALK_AUDIO_G726_24_L",
                         "TALK_AUDIO_G726_32_L", "TALK_AUDIO_G7221_16K",       "TALK_AUDIO_G729A",
                         "TALK_AUDIO_GSM_0610",  "TALK_AUDIO_IMAADPCM_MS_2CH", "TALK_AUDIO_IMAADPCM_MS_1CH"};
  // The codec number is the place in this table counted from 1, so the order of the names matters.
  // 0 is left for names that are not known, and the match is case-sensitive.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(CROSPClient::TalkCodecFromName(names[i]), i + 1) << names[i];
  EXPECT_EQ(CROSPClient::TalkCodecFromName("talk_audio_pcm"), 0);
  EXPECT_EQ(CROSPClient::TalkCodecFromName(""), 0);
}

TEST_F(RospClient, PushRegistrationRefusalsCallbacksAndLogoutFailures) {
  Peers::FakeRecorder fake(InventoryConfig());
  ASSERT_TRUE(fake.start());
  CROSPClient client(MakeRospInfo(fake.port()));
  ASSERT_EQ(client.LoginAndFetch(), kRpOk);

  PushRegistrationRecord record;
  record.deviceId = L"phone-1";
  record.deviceName = L"Phone";
  record.information = L"x";
  fake.setReply("REGPN", Status("ROSP/2.0 615 Refused"));
  // Status 615 is singled out as a refusal of the registration; the 500 below gives the general
  // status error.
  EXPECT_EQ(client.RegisterPushNotification(record), kRpPushRefused);
  fake.setReply("REGPN", Status("ROSP/2.0 500 Error"));
  EXPECT_EQ(client.RegisterPushNotification(record), kRpStatusError);
  record.deviceName = L"Phone\r\nX: 1";
  // The fake would still answer 500, so getting kRpBadArgument shows that the line break in the
  // name is found before the reply could matter.
  EXPECT_EQ(client.RegisterPushNotification(record), kRpBadArgument);

  RpEventCallback entry, stranger;
  EXPECT_EQ(client.SetEventCallback(&entry), kRpOk);
  // Removing a callback that was not registered fails and leaves the registered one in place, as
  // the next removal shows.
  EXPECT_EQ(client.RemoveEventCallback(&stranger), kRpBadArgument);
  EXPECT_EQ(client.RemoveEventCallback(&entry), kRpOk);

  // A recorder that never answers the logout: 7, and the push session is stopped all the same.
  TextProtocols::settings().logoutReplyTimeoutMs = 200;
  Peers::RecorderReply silent;
  // Silent until the client has given up on the answer (at most 10 s).
  auto answered = std::make_shared<std::promise<void>>();
  // A shared future can be copied along with the handler and waited on more than once.
  std::shared_future<void> clientGaveUp = answered->get_future().share();
  // Handles only the ROSP/1.0 logout; for other requests it returns false and leaves them to the
  // fake's usual replies.
  fake.setHandler([clientGaveUp](const Peers::RecorderRequest& r, Peers::RecorderReply* reply) {
    if (r.command != "USERLOGOUT" || r.protocol != "ROSP/1.0") return false;
    // Holds the answer back. The client gives up after 200 ms, well before the 10 seconds, which
    // only keep the fake from hanging if the test never gets to release it.
    clientGaveUp.wait_for(std::chrono::seconds(10));
    reply->head = "";
    return true;
  });
  EXPECT_EQ(client.UserLogout(), kRpNoConnection);
  // Releases the handler once the client has its result; otherwise it would sit out the full 10
  // seconds.
  answered->set_value();
  EXPECT_TRUE(fake.waitForTextSessionClosed(10000));
}
