// Control of site cameras through the flat interface: PTZ commands, digital
// I/O, presets and stream profiles, each addressed by camera key (type 3)
// or by id pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SiteSession.h"

namespace rosdk {
namespace {

using namespace FakeSite::Both;
using SiteTest::SiteSession;

class SiteControl : public SiteSession {
 protected:
  explicit SiteControl(const FakeManagementServer::Site &served = SiteRig::ReachableBothSite()) : SiteSession(served) {}
  // Logged in as type 3 with the site's devices listed; the key of
  // (server, device).
  void SetUp() override {
    ASSERT_EQ(LogIn(RoSDK_TYPE_SITE), RoSDK_OK);
    ASSERT_TRUE(WaitForAllDevices());
    ST_Rp_ServerList servers{};
    ASSERT_EQ(RoSDK_GetServerList(handle, &servers), RoSDK_OK);
    for (int32_t i = 0; i < servers.size; ++i) positions[servers.items[i].ID.centralID] = i;
    RoSDK_FreeServerList(handle, &servers);
  }
  uint64_t Key(uint64_t server, uint64_t device) {
    return (device << 32) | static_cast<uint32_t>(positions.at(server));
  }
  std::map<uint64_t, int> positions;
};

// A recorder of the site's recording servers' own behind one port: its
// recording service, so that what the bridge sends can be read back, and
// its event sessions, which keep the servers connected (a disconnected
// server's requests are dropped). It exists before the site that points at
// it.
struct RecorderFirst {
  RecorderFirst() : recorder(RecorderSite()), front(recorder.port()) {
    events.setLoginAnswer("<result>true</result><sessionId>1</sessionId>");
    front.route("/api/event", events.port());
    front.route("/api/keepAlive", events.port());
  }
  static FakeManagementServer::Site RecorderSite() {
    FakeManagementServer::Site site;
    site.users.push_back({"admin", "admin", 1});
    return site;
  }
  FakeManagementServer::Site PointedSite() const {
    FakeManagementServer::Site site = SiteRig::ReachableBothSite();
    SiteRig::PointRecordersAt(&site, front.port());
    // The management server lists the recorder as running, so the client
    // confirms its address and opens its event session.
    site.connectionStatus.push_back({kRecorder1, 1, 0, 0, 0});
    return site;
  }
  FakeManagementServer recorder;
  Peers::EventPeer events;
  Peers::SiteFrontPeer front;
};

class SiteControlAtRecorder : private RecorderFirst, public SiteControl {
 protected:
  SiteControlAtRecorder() : SiteControl(PointedSite()) {}
  // The preset commands the recorder has read, as (number, name).
  std::vector<std::pair<std::string, std::string>> PresetsSet() const {
    std::vector<std::pair<std::string, std::string>> set;
    for (const auto &request : recorder.recordingRequests()) {
      const auto command = request.args.find("command");
      if (command == request.args.end() || command->second != "PresetSet") continue;
      set.emplace_back(request.args.at("presetNo"), request.args.at("presetName"));
    }
    return set;
  }
};

// The commands the bridge knows reach the camera's first motor; the rest,
// and those without the record they need, answer 4.
TEST_F(SiteControlAtRecorder, PtzCommandsByKeyAndByIds) {
  ST_Rp_PTZMove move{2, 2, 0, 0, 0, 0, 0};
  // The key form takes the preset as a wide string value, the id form as a
  // C string; the rows name the C-string record for both.
  wchar_t name[] = L"Gate";
  ST_Rp_PTZPreset_CS preset{3, name};
  const ST_Rp_PTZPreset valued{3, L"Gate"};
  struct Row {
    const char *name;
    uint32_t command;
    const void *argument;
    int32_t result;
  } rows[] = {
      {"stop", RoSDK_PTZ_STOP, &move, RoSDK_OK},
      {"stop without axes", RoSDK_PTZ_STOP, nullptr, RoSDK_EFAIL},
      {"move", RoSDK_PTZ_MOVE, &move, RoSDK_OK},
      {"move without directions", RoSDK_PTZ_MOVE, nullptr, RoSDK_EFAIL},
      {"auto focus", RoSDK_PTZ_AUTOFOCUS, nullptr, RoSDK_OK},
      {"home", RoSDK_PTZ_HOME, nullptr, RoSDK_OK},
      {"nothing", RoSDK_PTZ_NOTHING, nullptr, RoSDK_EFAIL},
      {"go to preset", RoSDK_PTZ_PRESET_GO, &preset, RoSDK_OK},
      {"go to no preset", RoSDK_PTZ_PRESET_GO, nullptr, RoSDK_EFAIL},
      {"set preset", RoSDK_PTZ_PRESET_SET, &preset, RoSDK_OK},
      {"clear preset", RoSDK_PTZ_PRESET_CLEAR, &preset, RoSDK_OK},
      {"patrol start", RoSDK_PTZ_PATROL_START, nullptr, RoSDK_EFAIL},
      {"patrol stop", RoSDK_PTZ_PATROL_STOP, nullptr, RoSDK_EFAIL},
      {"joystick", RoSDK_PTZ_JOYSTICK, &move, RoSDK_EFAIL},
      {"unknown", 99, &move, RoSDK_EFAIL},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const ST_Rp_PTZCommand byKey{row.command, row.argument == &preset ? &valued : row.argument};
    const ST_Rp_PTZCommand byIds{row.command, row.argument};
    EXPECT_EQ(RoSDK_ControlPTZ(handle, Key(kRecorder1, kDomeCamera), &byKey), row.result);
    EXPECT_EQ(RoSDK_ControlPTZById(handle, kRecorder1, kDomeCamera, &byIds), row.result);
  }
  // The caller's preset records are the caller's: the key form sends a copy.
  EXPECT_EQ(preset.name, name);
  EXPECT_EQ(std::wstring(preset.name), L"Gate");
  EXPECT_EQ(valued.name, L"Gate");

  const ST_Rp_PTZCommand home{RoSDK_PTZ_HOME, nullptr};
  EXPECT_EQ(RoSDK_ControlPTZ(handle, Key(kRecorder1, kEntranceCamera), &home), RoSDK_EFAIL) << "no motor";
  EXPECT_EQ(RoSDK_ControlPTZ(handle, 7, &home), RoSDK_EFAIL) << "key of no server";
  EXPECT_EQ(RoSDK_ControlPTZ(handle, Key(kRecorder1, kDomeCamera), nullptr), RoSDK_EFAIL);
  EXPECT_EQ(RoSDK_ControlPTZById(handle, kRecorder1, kDomeCamera, nullptr), RoSDK_EFAIL);
}

// Each form's documented preset record carries its name to the recorder:
// the key form's wide string value, the id form's C string.
TEST_F(SiteControlAtRecorder, PresetNamesReachTheRecorder) {
  const ST_Rp_PTZPreset valued{4, L"Gate north \u00fc"};
  wchar_t plainName[] = L"Yard";
  const ST_Rp_PTZPreset_CS plain{5, plainName};
  const ST_Rp_PTZCommand byKey{RoSDK_PTZ_PRESET_SET, &valued};
  const ST_Rp_PTZCommand byIds{RoSDK_PTZ_PRESET_SET, &plain};
  // A server's requests are dropped until its event session has logged in:
  // the commands go again until the recorder has read them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::set<std::pair<std::string, std::string>> read;
  while (read.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    EXPECT_EQ(RoSDK_ControlPTZ(handle, Key(kRecorder1, kDomeCamera), &byKey), RoSDK_OK);
    EXPECT_EQ(RoSDK_ControlPTZById(handle, kRecorder1, kDomeCamera, &byIds), RoSDK_OK);
    for (int i = 0; i < 100 && read.size() < 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const auto set = PresetsSet();
      read = std::set<std::pair<std::string, std::string>>(set.begin(), set.end());
    }
  }
  const std::set<std::pair<std::string, std::string>> expected{{"4", "Gate north \xc3\xbc"}, {"5", "Yard"}};
  EXPECT_EQ(read, expected);
  EXPECT_EQ(valued.name, L"Gate north \u00fc");
}

TEST_F(SiteControlAtRecorder, DigitalInputsAndOutputs) {
  struct Row {
    const char *name;
    uint64_t device;
    int32_t result;
  } rows[] = {
      {"input", kDoorInput, RoSDK_OK},
      {"output", kSirenOutput, RoSDK_OK},
      {"a camera is no I/O point", kEntranceCamera, RoSDK_ENOSITE},
      {"no such device", 4242, RoSDK_ENOSITE},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    int32_t state = 7;
    EXPECT_EQ(RoSDK_QueryIOStateById(handle, kRecorder1, row.device, &state), row.result);
    EXPECT_EQ(state, row.result == RoSDK_OK ? 0 : 7) << "written only on success";
    state = 7;
    EXPECT_EQ(RoSDK_QueryIOState(handle, Key(kRecorder1, row.device), &state), row.result);
    EXPECT_EQ(state, row.result == RoSDK_OK ? 0 : 7);
    int32_t privilege = 7;
    EXPECT_EQ(RoSDK_GetOutputPrivilegeById(handle, kRecorder1, row.device, &privilege), row.result);
    if (row.result == RoSDK_OK) {
      EXPECT_TRUE(privilege == 0 || privilege == 1);
    }
    EXPECT_EQ(RoSDK_SetOutputById(handle, kRecorder1, row.device, 1), row.result);
    EXPECT_EQ(RoSDK_SetOutput(handle, Key(kRecorder1, row.device), 0), row.result);
  }
  int32_t state = 7;
  EXPECT_EQ(RoSDK_QueryIOState(handle, 5, &state), RoSDK_EFAIL) << "key of no server";
  EXPECT_EQ(RoSDK_SetOutput(handle, 5, 1), RoSDK_EFAIL) << "key of no server";
}

// Profiles of the kinds the screens know, in the camera's order, with their
// texts; a camera without motor has no presets.
TEST_F(SiteControl, StreamProfilesAndPresets) {
  ST_Rp_StreamProfile_CS_List list{};
  ASSERT_EQ(RoSDK_GetCameraProfilesById(handle, kRecorder1, kEntranceCamera, &list), RoSDK_OK);
  ASSERT_EQ(list.size, 2u);
  auto text = [](const wchar_t *t) { return t ? std::wstring(t) : std::wstring(L"(null)"); };
  EXPECT_EQ(list.items[0].profile, RoSDK_PROFILE_ORIGINAL);
  EXPECT_EQ(text(list.items[0].frameRate), L"30");
  EXPECT_EQ(text(list.items[0].bitRate), L"4096");
  EXPECT_EQ(text(list.items[0].resolution), L"1920x1080");
  EXPECT_EQ(text(list.items[0].videoFormat), L"H.264");
  EXPECT_EQ(text(list.items[0].quality), L"high");
  EXPECT_EQ(list.items[1].profile, RoSDK_PROFILE_LOW);
  EXPECT_EQ(text(list.items[1].resolution), L"640x360");
  EXPECT_EQ(RoSDK_FreeCameraProfiles(handle, &list), RoSDK_OK);

  // The key form appends to what the caller holds.
  std::vector<ST_Rp_StreamProfile> profiles(1);
  ASSERT_EQ(RoSDK_GetCameraProfiles(handle, Key(kRecorder2, kYardCamera), &profiles), RoSDK_OK);
  ASSERT_EQ(profiles.size(), 3u);
  EXPECT_EQ(profiles[1].profile, RoSDK_PROFILE_ORIGINAL);
  EXPECT_EQ(profiles[2].frameRate, L"15");

  std::vector<ST_Rp_PTZPreset> presets(1);
  EXPECT_EQ(RoSDK_GetPresets(handle, Key(kRecorder1, kEntranceCamera), &presets), RoSDK_EFAIL);
  EXPECT_EQ(presets.size(), 1u);
  ST_Rp_PTZPreset_CS_List none{};
  EXPECT_EQ(RoSDK_GetPresetsById(handle, kRecorder1, 4242, &none), RoSDK_EFAIL);
  EXPECT_EQ(none.size, 0u);
  EXPECT_EQ(RoSDK_FreePresets(handle, &none), RoSDK_OK);
}

// The site pointed at the recorder, logged in without waiting for anything
// after the login: whether the management server lists the recorder as
// running decides whether its session comes up.
class SiteAtRecorder : private RecorderFirst, public SiteSession {
 protected:
  explicit SiteAtRecorder(bool listed = true) : SiteSession(listed ? PointedSite() : UnlistedSite()) {}
  FakeManagementServer::Site UnlistedSite() const {
    FakeManagementServer::Site site = PointedSite();
    site.connectionStatus.clear();
    return site;
  }
  // The PTZ, preset and output requests the recorder has read, by
  // operation (and command).
  std::multiset<std::string> CommandsRead() const {
    std::multiset<std::string> read;
    for (const auto &request : recorder.recordingRequests()) {
      if (request.operation != "ptzControl" && request.operation != "getPtzPreset" &&
          request.operation != "outputRelayControl")
        continue;
      const auto command = request.args.find("command");
      read.insert(request.operation + (command == request.args.end() ? "" : " " + command->second));
    }
    return read;
  }
  bool WaitForCommands(const std::multiset<std::string> &wanted) {
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);;) {
      const std::multiset<std::string> read = CommandsRead();
      if (std::includes(read.begin(), read.end(), wanted.begin(), wanted.end())) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  using RecorderFirst::recorder;
};

// What the site lists and serves is there when the login returns: the whole
// device tree, a live stream of a camera, and PTZ, preset and output
// commands that reach the recorder at once, through either kind of handle.
TEST_F(SiteAtRecorder, ASiteIsOfUseWhenItsLoginReturns) {
  for (const uint8_t type : {RoSDK_TYPE_SITE, RoSDK_TYPE_SITE_EXT}) {
    SCOPED_TRACE(static_cast<int>(type));
    recorder.clearRecordingRequests();
    ASSERT_EQ(LogIn(type), RoSDK_OK);
    EXPECT_EQ(ListedDevices(), static_cast<int64_t>(kBothSiteDevices));

    RoSDKStream stream = nullptr;
    EXPECT_EQ(RoSDK_StartLiveStreamById(handle, &stream, kRecorder1, kEntranceCamera, RoSDK_PROFILE_ORIGINAL,
                                        RoSDK_PICTURE_I420, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              RoSDK_OK);
    EXPECT_EQ(RoSDK_StopLiveStream(handle, stream), RoSDK_OK);

    const ST_Rp_PTZCommand home{RoSDK_PTZ_HOME, nullptr};
    EXPECT_EQ(RoSDK_ControlPTZById(handle, kRecorder1, kDomeCamera, &home), RoSDK_OK);
    ST_Rp_PTZPreset_CS_List presets{};
    EXPECT_EQ(RoSDK_GetPresetsById(handle, kRecorder1, kDomeCamera, &presets), RoSDK_OK);
    EXPECT_EQ(RoSDK_FreePresets(handle, &presets), RoSDK_OK);
    EXPECT_EQ(RoSDK_SetOutputById(handle, kRecorder1, kSirenOutput, 1), RoSDK_OK);
    EXPECT_TRUE(WaitForCommands({"ptzControl Home", "getPtzPreset", "outputRelayControl"}))
        << CommandsRead().size() << " read";
    EXPECT_EQ(LogOut(), RoSDK_OK);
  }
}

class SiteWithItsRecorderDown : public SiteAtRecorder {
 protected:
  SiteWithItsRecorderDown() : SiteAtRecorder(false) {}
};

// A recording server whose session is not up would drop what it is sent:
// the commands for it answer the network error and nothing reaches it; a
// command the bridge refuses for its arguments answers as before.
TEST_F(SiteWithItsRecorderDown, CommandsForItAnswerTheNetworkErrorAndSendNothing) {
  ASSERT_EQ(LogIn(RoSDK_TYPE_SITE), RoSDK_OK);
  ASSERT_EQ(ListedDevices(), static_cast<int64_t>(kBothSiteDevices));
  ST_Rp_PTZMove move{2, 2, 0, 0, 0, 0, 0};
  wchar_t name[] = L"Gate";
  ST_Rp_PTZPreset_CS preset{3, name};
  const struct {
    const char *name;
    uint32_t command;
    const void *argument;
    int32_t result;
  } rows[] = {
      {"stop", RoSDK_PTZ_STOP, &move, RoSDK_ENETWORK},
      {"move", RoSDK_PTZ_MOVE, &move, RoSDK_ENETWORK},
      {"move without directions", RoSDK_PTZ_MOVE, nullptr, RoSDK_EFAIL},
      {"auto focus", RoSDK_PTZ_AUTOFOCUS, nullptr, RoSDK_ENETWORK},
      {"home", RoSDK_PTZ_HOME, nullptr, RoSDK_ENETWORK},
      {"go to preset", RoSDK_PTZ_PRESET_GO, &preset, RoSDK_ENETWORK},
      {"set preset", RoSDK_PTZ_PRESET_SET, &preset, RoSDK_ENETWORK},
      {"clear preset", RoSDK_PTZ_PRESET_CLEAR, &preset, RoSDK_ENETWORK},
      {"unknown", 99, &move, RoSDK_EFAIL},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const ST_Rp_PTZCommand command{row.command, row.argument};
    EXPECT_EQ(RoSDK_ControlPTZById(handle, kRecorder1, kDomeCamera, &command), row.result);
  }
  ST_Rp_PTZPreset_CS_List presets{};
  EXPECT_EQ(RoSDK_GetPresetsById(handle, kRecorder1, kDomeCamera, &presets), RoSDK_ENETWORK);
  EXPECT_EQ(presets.size, 0u);
  EXPECT_EQ(RoSDK_SetOutputById(handle, kRecorder1, kSirenOutput, 1), RoSDK_ENETWORK);
  ST_Rp_RecordLogListExt dates{};
  EXPECT_EQ(RoSDK_QueryRecordDates(handle, ST_Rp_DataTime{2024, 5, 6, 0, 0, 0, 0}, &dates), RoSDK_ENETWORK);
  // Not asked, as opposed to nothing recorded (size 0).
  EXPECT_EQ(dates.size, -1);
  EXPECT_EQ(dates.items, nullptr);
  EXPECT_EQ(RoSDK_FreeRecordDates(handle, &dates), RoSDK_OK);
  ST_Rp_RecordLogListListExt files{};
  EXPECT_EQ(RoSDK_QueryRecordFiles(handle, ST_Rp_DataTime{2024, 5, 6, 0, 0, 0, 0}, &files), RoSDK_ENETWORK);
  EXPECT_EQ(files.size, -1);
  EXPECT_EQ(RoSDK_FreeRecordFiles(handle, &files), RoSDK_OK);
  // An input ignores the state and sends nothing: it is answered as before.
  EXPECT_EQ(RoSDK_SetOutputById(handle, kRecorder1, kDoorInput, 1), RoSDK_OK);
  // The calls above returned without queuing anything for the server.
  EXPECT_TRUE(CommandsRead().empty());
  EXPECT_TRUE(recorder.recordingRequests().empty());
}

}  // namespace
}  // namespace rosdk
