// The kinds of the recorders' handles (a session, its live-view or playback
// context, a callback registration) through the flat interface against the
// loopback fake recorder: a handle of another kind is refused even where it
// carries the type byte the function serves, a logout ends everything the
// session handed out, and a handle that has ended is answered without what it
// held being touched (the sanitizer tree sees any such use).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "InterfaceCalls.h"
#include "engine/sdk/InterfaceObjects.h"
#include "engine/sdk/rosdk.hpp"
#include "peers/FakeRecorder.h"
#include "peers/FakeRecorderMedia.h"
#include "sdk/RospSessionFixture.h"

namespace rosdk {
namespace handle_kinds {
namespace {

using namespace InterfaceCalls;
using Peers::FakeRecorder;

// The functions that take a live-view context; on a ROPP handle the two
// audio switches accept either kind and do nothing.
const std::set<std::string> kLiveFunctions = {"CloseLiveView",    "StartLiveStream", "StartLiveStreamById",
                                              "StopLiveStream",   "StopLiveStream2", "EnableLiveAudio",
                                              "DisableLiveAudio", "GetStreamColour"};
const std::set<std::string> kPlaybackFunctions = {
    "ClosePlayback",           "AddPlaybackStream",    "AddPlaybackStreamEx",   "AddPlaybackStreamById",
    "AddPlaybackStreamByIdEx", "RemovePlaybackStream", "RemovePlaybackStream2", "SetPlaybackAudio",
    "PlaybackOpenRecord",      "PlaybackSeek",         "PlaybackPlay",          "PlaybackReversePlay",
    "PlaybackPause",           "PlaybackNextFrame",    "PlaybackPreviousFrame", "PlaybackSetSpeed",
    "PlaybackGetSpeed",        "PlaybackGetTime",      "PlaybackGetState",      "PlaybackGetCurrentFrame"};
const std::set<std::string> kRoppAudioSwitches = {"EnableLiveAudio", "DisableLiveAudio"};
// Taken by a live-view context and by a player alike.
const std::set<std::string> kStreamFunctions = {"GetStreamColour"};

bool IsLive(const std::string& name) { return kLiveFunctions.count(name) != 0; }
bool IsPlayback(const std::string& name) { return kPlaybackFunctions.count(name) != 0; }

uint64_t FirstCamera() { return uint64_t{1} << 32; }

// Counts what a stream's callbacks deliver.
struct Frames {
  std::mutex lock;
  std::condition_variable changed;
  int count = 0;

  static void OnFrame(ST_Rp_DataTime, const uint8_t*, int32_t, int32_t, int32_t, void* user) {
    auto* self = static_cast<Frames*>(user);
    std::lock_guard<std::mutex> locker(self->lock);
    ++self->count;
    self->changed.notify_all();
  }
  bool WaitForOne() {
    std::unique_lock<std::mutex> locker(lock);
    return changed.wait_for(locker, std::chrono::seconds(20), [this] { return count > 0; });
  }
};

int32_t StartLive(RoSDKHandle* context, RoSDKStream* stream, Frames* frames) {
  return RoSDK_StartLiveStream(context, stream, FirstCamera(), RoSDK_PROFILE_LOW, RoSDK_PICTURE_I420, Frames::OnFrame,
                               frames, OnAudio, nullptr, OnStatus, nullptr);
}

// A ROSP session (the fixture's) with a live view, a ROPP session of the same
// recorder with a playback context, and an event registration.
class HandleKinds : public RospSessionFixture {
 protected:
  void SetUp() override {
    RospSessionFixture::SetUp();
    fake.setLiveChannel(1, Peers::TestSourceLiveChannel(5, true));
    ASSERT_EQ(RoSDK_OpenLiveView(session, &live), RoSDK_OK);
    ASSERT_EQ(RoSDK_Login(&ropp, RoSDK_TYPE_ROPP, L"admin", L"secret", L"127.0.0.1", fake.port()), RoSDK_OK);
    ASSERT_EQ(RoSDK_OpenPlayback(ropp, &playback), RoSDK_OK);
    ASSERT_EQ(RoSDK_RegisterEventCallback(session, &registration, OnEvent, nullptr), RoSDK_OK);
  }
  void TearDown() override {
    if (registration) RoSDK_UnregisterEventCallback(registration);
    if (playback) RoSDK_ClosePlayback(playback);
    if (ropp) RoSDK_Logout(ropp);
    if (live) RoSDK_CloseLiveView(live);
    RospSessionFixture::TearDown();
  }

  RoSDKHandle* live = nullptr;
  RoSDKHandle* ropp = nullptr;
  RoSDKHandle* playback = nullptr;
  RoSDKCallbackHandle* registration = nullptr;
};

TEST_F(HandleKinds, EveryFunctionRefusesAHandleOfAnotherKindAndLeavesItsObjectAlone) {
  struct Row {
    const char* name;
    RoSDKHandle* handle;
    // Whether the function takes a handle of this kind (and so is not called).
    bool (*takes)(const std::string& function);
  };
  const Row rows[] = {
      {"ROSP session", session, [](const std::string& f) { return !IsLive(f); }},
      {"ROSP live view", live, [](const std::string& f) { return IsLive(f); }},
      {"ROPP session", ropp, [](const std::string& f) { return !IsPlayback(f) || kRoppAudioSwitches.count(f) != 0; }},
      {"ROPP playback", playback,
       [](const std::string& f) {
         return IsPlayback(f) || kRoppAudioSwitches.count(f) != 0 || kStreamFunctions.count(f) != 0;
       }},
      // A C caller's slip: a registration where a handle belongs.
      {"registration", reinterpret_cast<RoSDKHandle*>(registration), [](const std::string&) { return false; }},
  };
  const std::vector<Function> functions = AllFunctions();
  size_t refused = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const Function& function : functions) {
      if (row.takes(function.name)) continue;
      SCOPED_TRACE(function.name);
      Arguments arguments;
      EXPECT_EQ(function.call(row.handle, arguments), RoSDK_ETYPE);
      EXPECT_EQ(arguments.context, nullptr);
      EXPECT_EQ(arguments.stream, nullptr);
      EXPECT_EQ(arguments.registration, nullptr);
      ++refused;
    }
  }
  // Every function met at least one handle of a kind it does not take.
  EXPECT_GT(refused, functions.size());
  for (RoSDKHandle* handle : {session, live, ropp, playback}) {
    auto* asRegistration = reinterpret_cast<RoSDKCallbackHandle*>(handle);
    EXPECT_EQ(RoSDK_UnregisterEventCallback(asRegistration), RoSDK_ETYPE);
    EXPECT_EQ(RoSDK_UnregisterSiteEventCallback(asRegistration), RoSDK_ETYPE);
  }

  // Nothing was acted on: each handle still does what its kind does.
  ST_Rp_DeviceList_Ext devices{};
  EXPECT_EQ(RoSDK_GetDeviceList(session, &devices), RoSDK_OK);
  EXPECT_EQ(devices.PhysicalGroup.size, 1u);
  EXPECT_EQ(RoSDK_FreeCameraList(session, &devices), RoSDK_OK);
  Frames frames;
  RoSDKStream stream = nullptr;
  ASSERT_EQ(StartLive(live, &stream, &frames), RoSDK_OK);
  EXPECT_TRUE(frames.WaitForOne());
  EXPECT_EQ(RoSDK_StopLiveStream(live, stream), RoSDK_OK);
  int32_t state = -1;
  EXPECT_EQ(RoSDK_PlaybackGetState(playback, &state), RoSDK_OK);
  ST_Rp_DeviceList cameras;
  EXPECT_EQ(RoSDK_GetCameraList(ropp, &cameras), RoSDK_OK);
  EXPECT_EQ(RoSDK_UnregisterEventCallback(registration), RoSDK_OK);
  registration = nullptr;
}

TEST_F(HandleKinds, NullStreamsAndTalkDataAreRefusedWithEight) {
  Frames frames;
  RoSDKStream stream = nullptr;
  ASSERT_EQ(StartLive(live, &stream, &frames), RoSDK_OK);
  EXPECT_EQ(RoSDK_StopLiveStream(live, nullptr), RoSDK_ENULL);
  EXPECT_EQ(RoSDK_StopLiveStream2(live, nullptr), RoSDK_ENULL);
  const uint8_t pcm[4] = {};
  EXPECT_EQ(RoSDK_SendTalkAudio(session, nullptr, sizeof pcm), RoSDK_ENULL);
  EXPECT_EQ(RoSDK_SendTalkAudio(session, nullptr, 0), RoSDK_ENULL);
  // The running stream was left alone.
  EXPECT_TRUE(frames.WaitForOne());
  EXPECT_EQ(RoSDK_StopLiveStream(live, stream), RoSDK_OK);
}

// What a function may answer for a handle that has ended: its kind or type
// refused, the ended session named, or a free function's release.
void ExpectEndedEverywhere(RoSDKHandle* handle) {
  for (const Function& function : AllFunctions()) {
    SCOPED_TRACE(function.name);
    Arguments arguments;
    const int32_t result = function.call(handle, arguments);
    const bool freeing = std::string(function.name).compare(0, 4, "Free") == 0;
    if (freeing && result == RoSDK_OK) continue;
    EXPECT_TRUE(result == RoSDK_ETYPE || result == RoSDK_ENOTLOGGEDIN) << result;
    EXPECT_EQ(arguments.context, nullptr);
    EXPECT_EQ(arguments.stream, nullptr);
    EXPECT_EQ(arguments.registration, nullptr);
  }
}

TEST_F(HandleKinds, ALogoutEndsWhatTheSessionHandedOutAndItsHandlesAnswerNine) {
  Frames frames;
  RoSDKStream stream = nullptr;
  ASSERT_EQ(StartLive(live, &stream, &frames), RoSDK_OK);
  ASSERT_TRUE(frames.WaitForOne());
  RoSDKStream channel = nullptr;
  ASSERT_EQ(RoSDK_AddPlaybackStream(playback, &channel, 1, RoSDK_PICTURE_I420, OnFrame, nullptr, OnAudio, nullptr,
                                    OnStatus, nullptr),
            RoSDK_OK);

  // Nothing is stopped, closed or unregistered first.
  EXPECT_EQ(RoSDK_Logout(session), RoSDK_OK);
  EXPECT_EQ(RoSDK_Logout(ropp), RoSDK_OK);
  EXPECT_TRUE(fake.waitForLiveStreamsRunning(0, 10000));

  EXPECT_EQ(RoSDK_StopLiveStream(live, stream), RoSDK_ENOTLOGGEDIN);
  EXPECT_EQ(RoSDK_StopLiveStream2(live, stream), RoSDK_ENOTLOGGEDIN);
  EXPECT_EQ(RoSDK_EnableLiveAudio(live, stream), RoSDK_ENOTLOGGEDIN);
  EXPECT_EQ(RoSDK_CloseLiveView(live), RoSDK_ENOTLOGGEDIN);
  EXPECT_EQ(RoSDK_UnregisterEventCallback(registration), RoSDK_ENOTLOGGEDIN);
  EXPECT_EQ(RoSDK_UnregisterSiteEventCallback(registration), RoSDK_ENOTLOGGEDIN);
  EXPECT_EQ(RoSDK_RemovePlaybackStream(playback, channel), RoSDK_ENOTLOGGEDIN);
  EXPECT_EQ(RoSDK_PlaybackPlay(playback), RoSDK_ENOTLOGGEDIN);
  EXPECT_EQ(RoSDK_ClosePlayback(playback), RoSDK_ENOTLOGGEDIN);
  EXPECT_EQ(RoSDK_Logout(session), RoSDK_ENOTLOGGEDIN);
  EXPECT_EQ(RoSDK_Logout(ropp), RoSDK_ENOTLOGGEDIN);
  for (RoSDKHandle* ended : {session, live, ropp, playback}) {
    SCOPED_TRACE(ended == session ? "ROSP session" : ended == live ? "live view" : ended == ropp ? "ROPP" : "player");
    ExpectEndedEverywhere(ended);
  }
  // The type byte stays for the caller to read.
  EXPECT_EQ(live->type, RoSDK_TYPE_ROSP);
  EXPECT_EQ(registration->type, RoSDK_TYPE_ROSP);
  session = live = ropp = playback = nullptr;
  registration = nullptr;
}

// What a frame callback reads of its own stream's colour, picture by picture.
struct ColourReads {
  RoSDKHandle* context = nullptr;
  RoSDKStream stream = nullptr;
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<int32_t, int32_t>> seen;
  int32_t result = RoSDK_OK;

  static void OnFrame(ST_Rp_DataTime, const uint8_t*, int32_t, int32_t, int32_t, void* user) {
    auto* self = static_cast<ColourReads*>(user);
    int32_t range = -1, matrix = -1;
    const int32_t result = RoSDK_GetStreamColour(self->context, self->stream, &range, &matrix);
    std::lock_guard<std::mutex> locker(self->lock);
    if (result != RoSDK_OK) self->result = result;
    self->seen.emplace_back(range, matrix);
    self->changed.notify_all();
  }
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> locker(lock);
    return changed.wait_for(locker, std::chrono::seconds(20), [&] { return seen.size() >= count; });
  }
};

// A recorder's full-range BT.709 stream: its frame callback reads that
// colour for every picture it receives; a stream the context did not hand
// out, or one stopped, is refused, and so are null outputs.
TEST_F(HandleKinds, ALiveStreamTellsItsFrameCallbackThePicturesColour) {
  fake.setLiveChannel(
      1, Peers::TestSourceLiveChannelIn(5, true, "tp_testsrc_176x144_full_bt709.h264",
                                        "-pix_fmt yuvj420p -colorspace bt709 -color_primaries bt709 -color_trc bt709"));
  ColourReads reads;
  reads.context = live;
  ASSERT_EQ(RoSDK_StartLiveStream(live, &reads.stream, FirstCamera(), RoSDK_PROFILE_LOW, RoSDK_PICTURE_RGB24,
                                  ColourReads::OnFrame, &reads, OnAudio, nullptr, OnStatus, nullptr),
            RoSDK_OK);
  ASSERT_TRUE(reads.WaitFor(3));
  {
    std::lock_guard<std::mutex> locker(reads.lock);
    EXPECT_EQ(reads.result, RoSDK_OK);
    for (const auto& colour : reads.seen) {
      EXPECT_EQ(colour.first, RoSDK_COLOUR_RANGE_FULL);
      EXPECT_EQ(colour.second, RoSDK_COLOUR_MATRIX_BT709);
    }
  }
  int32_t range = -1, matrix = -1;
  uint32_t stranger = 0;
  EXPECT_EQ(RoSDK_GetStreamColour(live, &stranger, &range, &matrix), RoSDK_EFAIL);
  EXPECT_EQ(RoSDK_GetStreamColour(live, reads.stream, nullptr, &matrix), RoSDK_ENULL);
  EXPECT_EQ(RoSDK_GetStreamColour(live, reads.stream, &range, nullptr), RoSDK_ENULL);
  EXPECT_EQ(RoSDK_GetStreamColour(live, nullptr, &range, &matrix), RoSDK_ENULL);
  EXPECT_EQ(range, -1);
  EXPECT_EQ(RoSDK_StopLiveStream(live, reads.stream), RoSDK_OK);
  EXPECT_EQ(RoSDK_GetStreamColour(live, reads.stream, &range, &matrix), RoSDK_EFAIL);
}

TEST_F(HandleKinds, AClosedContextAndAnUnregisteredCallbackAnswerNine) {
  RoSDKHandle* closed = live;
  live = nullptr;
  ASSERT_EQ(RoSDK_CloseLiveView(closed), RoSDK_OK);
  EXPECT_EQ(RoSDK_CloseLiveView(closed), RoSDK_ENOTLOGGEDIN);
  EXPECT_EQ(RoSDK_DisableLiveAudio(closed), RoSDK_ENOTLOGGEDIN);
  RoSDKCallbackHandle* unregistered = registration;
  registration = nullptr;
  ASSERT_EQ(RoSDK_UnregisterEventCallback(unregistered), RoSDK_OK);
  EXPECT_EQ(RoSDK_UnregisterEventCallback(unregistered), RoSDK_ENOTLOGGEDIN);
  // The session itself goes on.
  RoSDKHandle* another = nullptr;
  ASSERT_EQ(RoSDK_OpenLiveView(session, &another), RoSDK_OK);
  EXPECT_NE(another, closed);
  EXPECT_EQ(RoSDK_CloseLiveView(another), RoSDK_OK);
}

// Thirty rounds of both recorder sessions with a running live stream, an open
// player with a stream and an event registration, each logged out without
// stopping anything: each round leaves nothing behind.
TEST(LogoutRelease, RecorderSessionsLeftRunningLeaveNothingBehind) {
  FakeRecorder fake;
  ASSERT_TRUE(fake.start());
  fake.setLiveChannel(1, Peers::TestSourceLiveChannel(5, true));
  const InterfaceObjects before = CountInterfaceObjects();
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    RoSDKHandle* rosp = nullptr;
    ASSERT_EQ(RoSDK_Login(&rosp, RoSDK_TYPE_ROSP, L"admin", L"secret", L"127.0.0.1", fake.port()), RoSDK_OK);
    RoSDKHandle* live = nullptr;
    ASSERT_EQ(RoSDK_OpenLiveView(rosp, &live), RoSDK_OK);
    Frames frames;
    RoSDKStream stream = nullptr;
    ASSERT_EQ(StartLive(live, &stream, &frames), RoSDK_OK);
    RoSDKCallbackHandle* registration = nullptr;
    ASSERT_EQ(RoSDK_RegisterEventCallback(rosp, &registration, OnEvent, nullptr), RoSDK_OK);
    RoSDKHandle* ropp = nullptr;
    ASSERT_EQ(RoSDK_Login(&ropp, RoSDK_TYPE_ROPP, L"admin", L"secret", L"127.0.0.1", fake.port()), RoSDK_OK);
    RoSDKHandle* playback = nullptr;
    ASSERT_EQ(RoSDK_OpenPlayback(ropp, &playback), RoSDK_OK);
    RoSDKStream channel = nullptr;
    ASSERT_EQ(RoSDK_AddPlaybackStream(playback, &channel, 1, RoSDK_PICTURE_I420, OnFrame, nullptr, OnAudio, nullptr,
                                      OnStatus, nullptr),
              RoSDK_OK);
    ASSERT_TRUE(frames.WaitForOne());
    const InterfaceObjects running = CountInterfaceObjects();
    EXPECT_EQ(running.handles, before.handles + 5);
    EXPECT_EQ(running.liveViews, before.liveViews + 1);
    EXPECT_EQ(running.players, before.players + 1);

    EXPECT_EQ(RoSDK_Logout(rosp), RoSDK_OK);
    EXPECT_EQ(RoSDK_Logout(ropp), RoSDK_OK);
    EXPECT_EQ(CountInterfaceObjects(), before);
    ASSERT_TRUE(fake.waitForLiveStreamsRunning(0, 10000));
  }
}

}  // namespace
}  // namespace handle_kinds
}  // namespace rosdk
