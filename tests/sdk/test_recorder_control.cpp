// PTZ, presets, I/O, talk, camera information, push registration and server
// information of the recorders (types 1 and 2) through the flat interface,
// checked on the wire of the loopback fake recorder.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/sdk/rosdk.hpp"
#include "engine/textprotocols/ropp/ROPPClient.h"
#include "engine/textprotocols/rosp/ROSPClient.h"
#include "peers/FakeRecorder.h"
#include "sdk/RospSessionFixture.h"

// Inside the interface's namespace its records are found before the
// clients' records of the same names.
namespace rosdk {
namespace control_tests {
namespace {
using Peers::FakeRecorder;
using Peers::RecorderRequest;

// The fake's second camera has PTZ (addressed by its number in the low half),
// the first has talk (its number in the high half). I/O module 1 has input 4
// and outputs 7, 9 and 12, of which the user may drive the last.
FakeRecorder::Config ControlConfig() {
  FakeRecorder::Config c;
  // Output 12 is the only output with a real index (3), which differs from its place in the list
  // (2). Outputs 7 and 9 give none. That difference lets InputsAndOutputs tell which of the two
  // numbers a call uses.
  c.ioDevicesText =
      "DeviceCount: 1\r\n"
      "DeviceModuleID_0: 1\r\nDeviceName_0: Front door\r\nInputPinCount_0: 1\r\nOutputPinCount_0: 3\r\n"
      "InputPinID_0_0: 4\r\nInputPinName_0_0: Door\r\n"
      "OutputPinID_0_0: 7\r\nOutputPinName_0_0: Siren\r\nOutputPinID_0_1: 9\r\nOutputPinName_0_1: Lamp\r\n"
      "OutputPinID_0_2: 12\r\nOutputPinName_0_2: Gate\r\nOutputPinPrivilege_0_2: 1\r\nOutputPinRealIndex_0_2: 3\r\n";
  // The status values are bit masks. Output-Status 8 is bit 3, so output 12, whose real index is
  // 3, reads 1 and output 7 at bit 0 reads 0. Input-Status 1 is bit 0, the place of input 4.
  c.pinStateText = "Input-Status: 1\r\nOutput-Status: 8\r\nInput-Enable: 1\r\nOutput-Enable: 11\r\n";
  // Slots 0 and 2 are taken, and 1 and 3 are free. With SetPresetByIndex at 0, a new preset goes
  // to slot 1 whatever number the caller gives, so asking for 3 still yields "PresetSet 1".
  c.ptzInfoText =
      "MaxPresetNumber: 4\r\nSetPresetByIndex: 0\r\nPresetSet_0: true\r\nPresetName_0: Gate view\r\n"
      "PresetSet_1: false\r\nPresetSet_2: true\r\nPresetName_2: Yard\r\nPresetSet_3: false\r\n";
  // "High" is not one of the names the interface reports. The first camera therefore yields two of
  // its three profiles, and the second, which has only "High", yields an empty list.
  c.profilesText =
      "Device-Count: 2\r\nDevice-ID_0: 1\r\nProfile-Count_0: 3\r\nProfile-Name_0_0: Normal\r\n"
      "Video-Format_0_0: H264\r\nFrame-Rate_0_0: 25\r\nResolution_0_0: 704x576\r\nBit-Rate_0_0: 2048\r\n"
      "Profile-Name_0_1: High\r\nProfile-Name_0_2: Minimum\r\nVideo-Format_0_2: H264\r\nFrame-Rate_0_2: 5\r\n"
      "Resolution_0_2: 176x144\r\nBit-Rate_0_2: 128\r\n"
      "Device-ID_1: 2\r\nProfile-Count_1: 1\r\nProfile-Name_1_0: High\r\n";
  // This value comes back as allowCounting in the server information test, so changing it here
  // changes that expectation.
  c.extraLoginHeaders = "IO-Control: 3\r\n";
  return c;
}

// The PTZ and preset calls take this number as it is. Calls that look for the camera in the high
// half need it shifted by 32, as CameraInformationAndProfiles does.
constexpr uint64_t kPtzCamera = 2;
constexpr uint64_t kTalkCamera = 1ull << 32;

// The recorder's answers are fixed by the configuration handed to the base class, and the tests
// depend on its exact numbers. A change in ControlConfig has to be followed through all of them.
class RecorderControl : public RospSessionFixture {
 protected:
  RecorderControl() : RospSessionFixture(ControlConfig()) {}
  // The requests of a command sent since `from`.
  std::vector<RecorderRequest> Sent(const std::string& command, size_t from = 0) {
    // Works on its own copy of the request log. `from` is the length of the log at an earlier
    // moment, so a test notes fake.requests().size() before a call and passes it here to see only
    // what that call caused.
    const std::vector<RecorderRequest> all = fake.requests();
    std::vector<RecorderRequest> out;
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].command == command) out.push_back(all[i]);
    return out;
  }
};

// Each row is sent through one of the two entry points, chosen by byId, and must cause exactly one
// request of the expected kind, addressed to camera 2.
TEST_F(RecorderControl, PTZCommandsBecomeTheRecordersControlWords) {
  struct Row {
    const char* name;
    bool byId;
    uint32_t command;
    // As the rows use them, the first four values are pan (1 left, 2 right), tilt (1 up, 2 down),
    // zoom (1 in, 2 out) and focus (2 far), and the last three are the joystick's x, y and z. {2,
    // 1, 0, ...} is pan right with tilt up, which becomes "UpRight".
    ST_Rp_PTZMove move;
    int32_t presetNo;
    const wchar_t* presetName;
    const char* request;  // the request's command word
    const char* word;     // its Control value, or the joystick's "x y z"
  };
  // Two cases are easy to miss. A stop that names both pan and zoom, {1, 0, 1, ...}, is sent as
  // ZoomStop alone. A plain move with a speed in the last three values goes out as a joystick
  // request, not as a control word, so -4 there gives "-4 0 0".
  const Row rows[] = {
      {"pan left", false, RoSDK_PTZ_MOVE, {1, 0, 0, 0, 0, 0, 0}, 0, L"", "PTZCONTROL", "PanLeft"},
      {"pan right", false, RoSDK_PTZ_MOVE, {2, 0, 0, 0, 0, 0, 0}, 0, L"", "PTZCONTROL", "PanRight"},
      {"tilt down", false, RoSDK_PTZ_MOVE, {0, 2, 0, 0, 0, 0, 0}, 0, L"", "PTZCONTROL", "TiltDown"},
      {"up and right", false, RoSDK_PTZ_MOVE, {2, 1, 0, 0, 0, 0, 0}, 0, L"", "PTZCONTROL", "UpRight"},
      {"down and left", true, RoSDK_PTZ_MOVE, {1, 2, 0, 0, 0, 0, 0}, 0, L"", "PTZCONTROL", "DownLeft"},
      {"zoom in", false, RoSDK_PTZ_MOVE, {0, 0, 1, 0, 0, 0, 0}, 0, L"", "PTZCONTROL", "ZoomTele"},
      {"zoom out", true, RoSDK_PTZ_MOVE, {0, 0, 2, 0, 0, 0, 0}, 0, L"", "PTZCONTROL", "ZoomWide"},
      {"focus far", false, RoSDK_PTZ_MOVE, {0, 0, 0, 2, 0, 0, 0}, 0, L"", "PTZCONTROL", "FocusFar"},
      {"stop zoom", false, RoSDK_PTZ_STOP, {1, 0, 1, 0, 0, 0, 0}, 0, L"", "PTZCONTROL", "ZoomStop"},
      {"stop focus", true, RoSDK_PTZ_STOP, {0, 0, 0, 1, 0, 0, 0}, 0, L"", "PTZCONTROL", "FocusStop"},
      {"stop pan", false, RoSDK_PTZ_STOP, {2, 0, 0, 0, 0, 0, 0}, 0, L"", "PTZCONTROL", "TiltPanStop"},
      {"auto focus", false, RoSDK_PTZ_AUTOFOCUS, {}, 0, L"", "PTZCONTROL", "AutoFocus"},
      {"home", true, RoSDK_PTZ_HOME, {}, 0, L"", "PTZCONTROL", "Home"},
      {"go to preset", false, RoSDK_PTZ_PRESET_GO, {}, 3, L"", "PTZCONTROL", "PresetGo 3"},
      {"go to preset by id", true, RoSDK_PTZ_PRESET_GO, {}, 2, L"", "PTZCONTROL", "PresetGo 2"},
      {"clear preset", false, RoSDK_PTZ_PRESET_CLEAR, {}, 1, L"", "PTZCONTROL", "PresetClear 1"},
      // The recorder does not set by index: the first free slot takes it.
      {"set preset", false, RoSDK_PTZ_PRESET_SET, {}, 3, L"North gate", "PTZCONTROL", "PresetSet 1 North gate"},
      {"set preset by id", true, RoSDK_PTZ_PRESET_SET, {}, 0, L"Dock", "PTZCONTROL", "PresetSet 1 Dock"},
      {"patrol on", false, RoSDK_PTZ_PATROL_START, {}, 0, L"", "PTZCONTROL", "Patrol 1"},
      {"patrol off", true, RoSDK_PTZ_PATROL_STOP, {}, 0, L"", "PTZCONTROL", "Patrol 0"},
      {"joystick", true, RoSDK_PTZ_JOYSTICK, {0, 0, 0, 0, 5, -3, 1}, 0, L"", "JOYSTICKPTZCONTROL", "5 -3 1"},
      {"move with speeds", true, RoSDK_PTZ_MOVE, {1, 0, 0, 0, -4, 0, 0}, 0, L"", "JOYSTICKPTZCONTROL", "-4 0 0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Taken anew for every row, since several rows send the same command word and the earlier ones
    // would otherwise be counted too.
    const size_t before = fake.requests().size();
    int32_t result;
    if (row.byId) {
      // The by-id record holds a non-const pointer, hence the cast.
      ST_Rp_PTZPreset_CS preset{row.presetNo, const_cast<wchar_t*>(row.presetName)};
      // Selects the payload by a range of command codes, which relies on RoSDK_PTZ_PRESET_SET
      // lying between the GO and CLEAR codes. A preset command gets the preset record and any
      // other gets the move record.
      const bool presetCommand = row.command >= RoSDK_PTZ_PRESET_GO && row.command <= RoSDK_PTZ_PRESET_CLEAR;
      // The payload travels as an untyped pointer, so nothing checks that it fits the entry point:
      // the by-id call gets the _CS record and the other call gets ST_Rp_PTZPreset. The cast gives
      // both arms of the conditional a common type.
      const ST_Rp_PTZCommand command{row.command, presetCommand ? static_cast<const void*>(&preset) : &row.move};
      result = RoSDK_ControlPTZById(session, kPtzCamera, 0, &command);
    } else {
      const ST_Rp_PTZPreset preset{row.presetNo, row.presetName};
      const bool presetCommand = row.command >= RoSDK_PTZ_PRESET_GO && row.command <= RoSDK_PTZ_PRESET_CLEAR;
      const ST_Rp_PTZCommand command{row.command, presetCommand ? static_cast<const void*>(&preset) : &row.move};
      result = RoSDK_ControlPTZ(session, kPtzCamera, &command);
    }
    EXPECT_EQ(result, RoSDK_OK);
    const std::vector<RecorderRequest> sent = Sent(row.request, before);
    // Fatal, because the lines below index the first element.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].url, "rosp://127.0.0.1/live#2");
    // A joystick request carries three separate headers. They are joined with spaces so that one
    // string per row can describe either kind, for example "5 -3 1".
    const std::string word = std::string(row.request) == "PTZCONTROL"
                                 ? sent[0].value("Control")
                                 : sent[0].value("x") + " " + sent[0].value("y") + " " + sent[0].value("z");
    EXPECT_EQ(word, row.word);
  }
  // A camera without PTZ is not addressed at all.
  const size_t before = fake.requests().size();
  // Home needs no payload, so a null one is accepted here, whereas a null command record is
  // refused below.
  const ST_Rp_PTZCommand home{RoSDK_PTZ_HOME, nullptr};
  // The call still reports success, so only the request log shows that nothing was sent.
  EXPECT_EQ(RoSDK_ControlPTZ(session, 1, &home), RoSDK_OK);
  EXPECT_TRUE(Sent("PTZCONTROL", before).empty());
  EXPECT_EQ(RoSDK_ControlPTZ(session, kPtzCamera, nullptr), RoSDK_ENULL);
}

TEST_F(RecorderControl, PresetsInBothForms) {
  // The vector starts with one entry to show that the call adds to it: 1 kept plus 2 set slots
  // makes 3.
  std::vector<ST_Rp_PTZPreset> presets{{9, L"kept"}};
  ASSERT_EQ(RoSDK_GetPresets(session, kPtzCamera, &presets), RoSDK_OK);
  ASSERT_EQ(presets.size(), 3u);
  EXPECT_EQ(presets[0].name, L"kept") << "appended to";
  EXPECT_EQ(presets[1].presetNo, 0);
  EXPECT_EQ(presets[1].name, L"Gate view");
  EXPECT_EQ(presets[2].presetNo, 2);
  EXPECT_EQ(presets[2].name, L"Yard");

  // The by-id form returns an array that the caller hands back through RoSDK_FreePresets, which
  // also resets the record so that it can be filled again, as happens below.
  ST_Rp_PTZPreset_CS_List list{};
  ASSERT_EQ(RoSDK_GetPresetsById(session, kPtzCamera, 0, &list), RoSDK_OK);
  ASSERT_EQ(list.size, 2u);
  EXPECT_EQ(list.items[0].presetNo, 0);
  EXPECT_STREQ(list.items[0].name, L"Gate view");
  // Free slots are left out, so an entry's position is not its preset number: the second entry is
  // preset 2.
  EXPECT_EQ(list.items[1].presetNo, 2);
  EXPECT_STREQ(list.items[1].name, L"Yard");
  EXPECT_EQ(RoSDK_FreePresets(session, &list), RoSDK_OK);
  EXPECT_EQ(list.size, 0u);
  EXPECT_EQ(list.items, nullptr);

  // A camera without PTZ has no presets: an empty list, no array.
  ASSERT_EQ(RoSDK_GetPresetsById(session, 1, 0, &list), RoSDK_OK);
  EXPECT_EQ(list.size, 0u);
  EXPECT_EQ(list.items, nullptr);
}

TEST_F(RecorderControl, InputsAndOutputs) {
  // A pin key has the module in its low half and the pin's ID, not its position, in the high half.
  // The gate is therefore 1 | (12 << 32).
  const uint64_t input = 1 | (4ull << 32), siren = 1 | (7ull << 32), gate = 1 | (12ull << 32);
  // Starts at a value no pin reports, so a matching result shows that the call wrote it.
  int32_t state = -1;
  ASSERT_EQ(RoSDK_QueryIOState(session, input, &state), RoSDK_OK);
  EXPECT_EQ(state, 1);
  ASSERT_EQ(RoSDK_QueryIOStateById(session, 1, 7, &state), RoSDK_OK);
  EXPECT_EQ(state, 0);
  ASSERT_EQ(RoSDK_QueryIOState(session, gate, &state), RoSDK_OK);
  EXPECT_EQ(state, 1);
  // An unknown pin: the client's code, and the output is left alone.
  state = 77;
  EXPECT_EQ(RoSDK_QueryIOState(session, 1 | (5ull << 32), &state), RoSDK_ENULL);
  EXPECT_EQ(state, 77);

  int32_t privilege = -1;
  // This key carries the module in its high half, the reverse of the pin keys above. The expected
  // 4 is 1 << 2, which fits the gate's place in the list; its real index 3 used as a bit would
  // give 8.
  ASSERT_EQ(RoSDK_GetOutputPrivilege(session, 1ull << 32, &privilege), RoSDK_OK);
  EXPECT_EQ(privilege, 4);
  privilege = 77;
  // The configuration has no module 3, so the call fails and must leave the caller's value as it
  // was.
  EXPECT_NE(RoSDK_GetOutputPrivilegeById(session, 0, 3, &privilege), RoSDK_OK);
  EXPECT_EQ(privilege, 77);

  const size_t before = fake.requests().size();
  EXPECT_EQ(RoSDK_SetOutput(session, gate, 1), RoSDK_OK);
  // The set bits in the upper half of the module argument must be ignored. The request is expected
  // to carry Module-ID 1.
  EXPECT_EQ(RoSDK_SetOutputById(session, 0xFFFFFFFF00000001ull, 7, 0), RoSDK_OK);
  const std::vector<RecorderRequest> forced = Sent("FORCEOUTPUT", before);
  ASSERT_EQ(forced.size(), 2u);
  // The recorder is given the output's index, not its ID: 3 for the gate, from its real index, and
  // 0 for the siren, which has no real index and stands first in the list.
  EXPECT_EQ(forced[0].value("Output-Pin"), "3");
  EXPECT_EQ(forced[0].value("Output-Status"), "1");
  EXPECT_EQ(forced[1].value("Output-Pin"), "0");
  EXPECT_EQ(forced[1].value("Output-Status"), "0");
  EXPECT_EQ(forced[1].value("Module-ID"), "1");
  // The siren has no privilege line in the configuration, and switching it still returns RoSDK_OK.
  EXPECT_EQ(RoSDK_SetOutput(session, siren, 1), RoSDK_OK);
}

TEST_F(RecorderControl, TalkStartsSendsAndStops) {
  ST_Rp_TalkAudioFormat format{};
  // The call fills in the format in which the caller must then supply its audio. One packet of 160
  // samples at 8000 per second lasts 20 ms.
  ASSERT_EQ(RoSDK_StartTalk(session, kTalkCamera, &format), RoSDK_OK);
  EXPECT_EQ(format.channels, 1);
  EXPECT_EQ(format.bitsPerSample, 16);
  EXPECT_EQ(format.sampleRate, 8000);
  EXPECT_EQ(format.samplesPerPacket, 160);
  ASSERT_EQ(Sent("TALK").size(), 1u);
  EXPECT_EQ(Sent("TALK")[0].value("Enable"), "1");
  EXPECT_EQ(Sent("TALK")[0].value("DeviceID"), "1");

  // 160 samples of 16 bits become 160 µ-law bytes.
  const std::vector<uint8_t> pcm(320, 0x10);
  EXPECT_EQ(RoSDK_SendTalkAudio(session, pcm.data(), static_cast<uint32_t>(pcm.size())), RoSDK_OK);
  EXPECT_EQ(RoSDK_SendTalkAudio(session, pcm.data(), static_cast<uint32_t>(pcm.size())), RoSDK_OK);
  // Audio reaches the fake on its own schedule, so the test waits for both packets before it looks
  // at their size.
  ASSERT_TRUE(fake.waitForTalkPackets(2, 10000));
  EXPECT_EQ(fake.talkPackets()[0].size(), 160u);

  EXPECT_EQ(RoSDK_StopTalk(session), RoSDK_OK);
  ASSERT_EQ(Sent("TALK").size(), 2u);
  EXPECT_EQ(Sent("TALK")[1].value("Enable"), "0");
  // The session is still logged in here, so the code differs from the RoSDK_ENOTLOGGEDIN that the
  // same call gives on an ended session.
  EXPECT_EQ(RoSDK_SendTalkAudio(session, pcm.data(), static_cast<uint32_t>(pcm.size())), RoSDK_ENETWORK);

  // A camera without talk: the client's 8, and the format is left alone.
  format.channels = 77;
  EXPECT_EQ(RoSDK_StartTalk(session, 2ull << 32, &format), RoSDK_ENULL);
  EXPECT_EQ(format.channels, 77);
}

TEST_F(RecorderControl, StopTalkOnAnEndedSessionStillClosesTheTalk) {
  ST_Rp_TalkAudioFormat format{};
  ASSERT_EQ(RoSDK_StartTalk(session, kTalkCamera, &format), RoSDK_OK);
  // A fatal assertion inside a helper only leaves the helper. This wrapper ends the test as well
  // if the session could not be ended.
  ASSERT_NO_FATAL_FAILURE(EndSessionFromTheRecorder());
  EXPECT_EQ(RoSDK_StopTalk(session), RoSDK_ENOTLOGGEDIN);
  // The return code reports the ended session and says nothing about the cleanup, so the client
  // itself is asked whether the talk is closed.
  EXPECT_FALSE(static_cast<CROSPClient*>(session->object)->IsTalking());
}

TEST_F(RecorderControl, PushRegistrationHeadersAndBody) {
  // The last field becomes the request body, and its accented letters show whether the wide text
  // is converted to UTF-8.
  const ST_Rp_PushInfo info{L"phone-1", L"Hall phone", L"token=\u00e9t\u00e9"};
  ASSERT_EQ(RoSDK_RegisterPushNotification(session, &info), RoSDK_OK);
  ASSERT_EQ(RoSDK_UnregisterPushNotification(session, &info), RoSDK_OK);
  const std::vector<RecorderRequest> registered = Sent("REGPN");
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].value("Device_ID"), "phone-1");
  EXPECT_EQ(registered[0].value("Device_Name"), "Hall phone");
  EXPECT_EQ(std::string(registered[0].body.begin(), registered[0].body.end()), "token=\xc3\xa9t\xc3\xa9");
  // The length counts bytes, not characters: 6 for "token=", then 2 + 1 + 2 for the three letters,
  // makes 11, although the text has 9 characters.
  EXPECT_EQ(registered[0].value("Content-Length"), "11");
  const std::vector<RecorderRequest> unregistered = Sent("UNREGPN");
  ASSERT_EQ(unregistered.size(), 1u);
  EXPECT_EQ(unregistered[0].value("Device_ID"), "phone-1");
  // Searches the raw header text, which shows that the header is absent and not merely empty.
  EXPECT_EQ(unregistered[0].head.find("Device_Name"), std::string::npos);
  EXPECT_TRUE(unregistered[0].body.empty());

  // A device name that would open a header line of its own is refused unsent.
  const ST_Rp_PushInfo forged{L"phone-1", L"x\r\nDevice_ID: other", L""};
  EXPECT_EQ(RoSDK_RegisterPushNotification(session, &forged), RoSDK_ENULL);
  // Still the one request from the start of the test, so the refused name never reached the wire.
  EXPECT_EQ(Sent("REGPN").size(), 1u);
  EXPECT_EQ(RoSDK_RegisterPushNotification(session, nullptr), RoSDK_ENULL);
}

TEST_F(RecorderControl, ServerIdAndInformationOfBothRecorderKinds) {
  wchar_t* id = nullptr;
  ASSERT_EQ(RoSDK_GetServerId(session, &id), RoSDK_OK);
  EXPECT_STREQ(id, L"KV-0042");
  // The string was allocated by the interface and has to go back through its own release call.
  EXPECT_EQ(RoSDK_FreeServerId(session, id), RoSDK_OK);

  RoSDKHandle* ropp = nullptr;
  // The same fake also accepts a playback login, which gives the test a handle of the other type
  // next to the fixture's session.
  ASSERT_EQ(RoSDK_Login(&ropp, RoSDK_TYPE_ROPP, L"admin", L"secret", L"127.0.0.1", fake.port()), RoSDK_OK);
  EXPECT_EQ(RoSDK_GetServerId(ropp, &id), RoSDK_ETYPE);

  ST_Rp_ServerInfo info{};
  // The caller owns the record and passes the address of a pointer to it. Both the pointer and the
  // record it points to must exist, as the two refusals at the end of this test show.
  ST_Rp_ServerInfo* pointer = &info;
  ASSERT_EQ(RoSDK_GetServerInfo(session, &pointer), RoSDK_OK);
  EXPECT_STREQ(info.serverType, L"Kel Vandor");
  EXPECT_STREQ(info.version, L"3.2.1");
  EXPECT_STREQ(info.modelType, L"KelvandorPro");
  EXPECT_STREQ(info.oemName, L"Sentrova");
  EXPECT_EQ(info.sessionNo, 4242);
  // 65537 is 65536 + 1, so only the 1 is left in 16 bits.
  EXPECT_EQ(info.allowChannels, 1) << "the recorder's 65537 in 16 bits";
  EXPECT_EQ(info.allowSmartGuard, 1);
  EXPECT_EQ(info.allowPOS, 0);
  EXPECT_EQ(info.allowCounting, 3) << "the IO-Control value";
  EXPECT_EQ(info.eMap, 1);
  EXPECT_EQ(info.serverKind, 0);
  // Releases the strings and clears the fields. The record itself is on this test's stack and
  // stays usable, and the playback query below fills it again through the same pointer.
  ASSERT_EQ(RoSDK_FreeServerInfo(session, &pointer), RoSDK_OK);
  EXPECT_EQ(info.serverType, nullptr);
  EXPECT_EQ(info.sessionNo, 0);

  // The playback session's record is read even after its session ended.
  static_cast<CROPPClient*>(ropp->object)->Info().SetSessionNo(0);
  ASSERT_EQ(RoSDK_GetServerInfo(ropp, &pointer), RoSDK_OK);
  EXPECT_NE(info.serverType, nullptr);
  EXPECT_EQ(RoSDK_FreeServerInfo(ropp, &pointer), RoSDK_OK);
  pointer = nullptr;
  EXPECT_EQ(RoSDK_GetServerInfo(session, &pointer), RoSDK_ENULL);
  EXPECT_EQ(RoSDK_GetServerInfo(session, nullptr), RoSDK_ENULL);
  // This session was opened by the test itself, so the test has to log it out.
  RoSDK_Logout(ropp);
}

TEST_F(RecorderControl, CameraInformationAndProfiles) {
  uint64_t capability = 0;
  // The result is a sum of flags. Camera 1 has audio (1), talk (2) and an I/O device (8), while
  // camera 2 below has audio and PTZ (4).
  ASSERT_EQ(RoSDK_GetTalkCapability(session, kTalkCamera, &capability), RoSDK_OK);
  EXPECT_EQ(capability, 1u + 2u + 8u) << "audio, talk, an I/O device";
  ASSERT_EQ(RoSDK_GetTalkCapability(session, kPtzCamera << 32, &capability), RoSDK_OK);
  EXPECT_EQ(capability, 1u + 4u) << "audio, PTZ";

  const size_t before = fake.requests().size();
  // The call below takes the key by address, so the shifted value needs a variable of its own.
  const uint64_t ptzKey = kPtzCamera << 32;
  EXPECT_EQ(RoSDK_QuerySupportAudio(session, &kTalkCamera), RoSDK_OK);
  EXPECT_EQ(RoSDK_GetPTZInfo(session, &ptzKey), RoSDK_OK);
  EXPECT_EQ(RoSDK_QueryIODevices(session), RoSDK_OK);
  EXPECT_EQ(RoSDK_GetStreamProfiles(session), RoSDK_OK);
  for (const char* command : {"QUERYSUPPORTAUDIO", "PTZGETPTZINFO", "QUERYIODEV", "GETPROFILES"})
    EXPECT_EQ(Sent(command, before).size(), 1u) << command;
  EXPECT_EQ(RoSDK_QuerySupportAudio(session, nullptr), RoSDK_ENULL);

  // Only the four named profiles; numbered by name.
  std::vector<ST_Rp_StreamProfile> profiles(5);
  // Unlike RoSDK_GetPresets, this call discards what the vector held: the five entries give way to
  // the two that were found.
  ASSERT_EQ(RoSDK_GetCameraProfiles(session, kTalkCamera, &profiles), RoSDK_OK);
  ASSERT_EQ(profiles.size(), 2u) << "replaced";
  EXPECT_EQ(profiles[0].profile, RoSDK_PROFILE_NORMAL);
  EXPECT_EQ(profiles[0].resolution, L"704x576");
  EXPECT_EQ(profiles[1].profile, RoSDK_PROFILE_MINIMUM);
  EXPECT_EQ(profiles[1].frameRate, L"5");

  ST_Rp_StreamProfile_CS_List list{};
  // The same two profiles as above, now in an array that must be released with
  // RoSDK_FreeCameraProfiles.
  ASSERT_EQ(RoSDK_GetCameraProfilesById(session, 0, 1, &list), RoSDK_OK);
  ASSERT_EQ(list.size, 2u);
  EXPECT_EQ(list.items[1].profile, RoSDK_PROFILE_MINIMUM);
  EXPECT_STREQ(list.items[1].resolution, L"176x144");
  EXPECT_STREQ(list.items[1].videoFormat, L"H264");
  EXPECT_EQ(RoSDK_FreeCameraProfiles(session, &list), RoSDK_OK);
  EXPECT_EQ(list.items, nullptr);
  // A camera whose profiles have none of the four names.
  ASSERT_EQ(RoSDK_GetCameraProfilesById(session, 0, 2, &list), RoSDK_OK);
  EXPECT_EQ(list.size, 0u);
  EXPECT_EQ(list.items, nullptr);
  // An unknown camera: the client's 8, the list left alone.
  EXPECT_EQ(RoSDK_GetCameraProfilesById(session, 0, 9, &list), RoSDK_ENULL);
}

TEST_F(RecorderControl, AnEndedSessionAnswersNineWithoutSending) {
  ASSERT_NO_FATAL_FAILURE(EndSessionFromTheRecorder());
  // Counted after the session has ended, so that requests from the login and from ending it are
  // left out.
  const size_t before = fake.requests().size();
  int32_t state = 0;
  uint64_t capability = 0;
  ST_Rp_TalkAudioFormat format{};
  const ST_Rp_PTZCommand home{RoSDK_PTZ_HOME, nullptr};
  const ST_Rp_PushInfo push{L"phone-1", L"Phone", L""};
  std::vector<ST_Rp_PTZPreset> presets;
  ST_Rp_StreamProfile_CS_List profiles{};
  wchar_t* id = nullptr;
  ST_Rp_ServerInfo info{};
  ST_Rp_ServerInfo* pointer = &info;
  const uint8_t pcm[4] = {};
  // Wrapping the calls in functions without arguments lets one loop run them all despite their
  // different parameters. They capture by reference, so the variables above must outlive the loop,
  // and they can be inspected after it.
  const std::vector<std::pair<const char*, std::function<int32_t()>>> calls = {
      {"QueryIOState", [&] { return RoSDK_QueryIOState(session, 1, &state); }},
      {"GetOutputPrivilegeById", [&] { return RoSDK_GetOutputPrivilegeById(session, 0, 1, &state); }},
      {"SetOutput", [&] { return RoSDK_SetOutput(session, 1, 1); }},
      {"ControlPTZ", [&] { return RoSDK_ControlPTZ(session, kPtzCamera, &home); }},
      {"ControlPTZById", [&] { return RoSDK_ControlPTZById(session, kPtzCamera, 0, &home); }},
      {"GetPresets", [&] { return RoSDK_GetPresets(session, kPtzCamera, &presets); }},
      {"GetTalkCapability", [&] { return RoSDK_GetTalkCapability(session, kTalkCamera, &capability); }},
      {"StartTalk", [&] { return RoSDK_StartTalk(session, kTalkCamera, &format); }},
      {"SendTalkAudio", [&] { return RoSDK_SendTalkAudio(session, pcm, sizeof pcm); }},
      {"GetCameraProfilesById", [&] { return RoSDK_GetCameraProfilesById(session, 0, 1, &profiles); }},
      {"RegisterPushNotification", [&] { return RoSDK_RegisterPushNotification(session, &push); }},
      {"UnregisterPushNotification", [&] { return RoSDK_UnregisterPushNotification(session, &push); }},
      {"GetServerId", [&] { return RoSDK_GetServerId(session, &id); }},
      {"GetServerInfo", [&] { return RoSDK_GetServerInfo(session, &pointer); }},
  };
  // The login check must come before any check of the arguments: several keys here name no real
  // pin, and the expected answer is the same for every call.
  for (const auto& call : calls) EXPECT_EQ(call.second(), RoSDK_ENOTLOGGEDIN) << call.first;
  // Compares the whole log and not one command, so a request of any kind would be noticed.
  EXPECT_EQ(fake.requests().size(), before);
  EXPECT_EQ(id, nullptr);
  EXPECT_EQ(info.serverType, nullptr);
  // The inventory refreshes ask no session first.
  EXPECT_EQ(RoSDK_QueryIODevices(session), RoSDK_OK);
  EXPECT_EQ(Sent("QUERYIODEV", before).size(), 1u);
}

}  // namespace
}  // namespace control_tests
}  // namespace rosdk
