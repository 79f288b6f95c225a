// A close of a live-view or playback context on one thread while another
// thread keeps calling functions on the same context: every call either
// ends before the close frees the context or is refused as ended; none goes
// on into a live view, stream or player the close deleted. The sanitizer
// trees are the judges here.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "engine/sdk/InterfaceObjects.h"
#include "engine/sdk/RoSDKSite.h"
#include "engine/sdk/rosdk.hpp"
#include "peers/FakeRecorder.h"
#include "support/RoppMedia.h"

namespace rosdk {
namespace close_races {
namespace {

// One call of the table on `context`, made over and over.
using Call = std::function<void(RoSDKHandle* context)>;

struct Case {
  const char* name;
  Call call;
};

// Makes `call` on a thread of its own until the close has returned and a
// few times after; the close starts once the calls are under way.
void CloseDuringCalls(RoSDKHandle* context, int32_t (*close)(RoSDKHandle*), const Call& call) {
  std::atomic<int> made{0};
  std::atomic<bool> closed{false};
  std::thread caller([&] {
    for (int after = 0; after < 3;) {
      if (closed) ++after;
      call(context);
      ++made;
    }
  });
  while (made < 2) std::this_thread::yield();
  EXPECT_EQ(close(context), RoSDK_OK);
  closed = true;
  caller.join();
  SessionTeardowns().Wait();
}

// Each round's window is a call's few steps between its checks and its use
// of the context: several rounds make the close land in one.
constexpr int kRounds = 8;

void NoFrame(ST_Rp_DataTime, const uint8_t*, int32_t, int32_t, int32_t, void*) {}

TEST(CloseRaces, ALiveViewCloseWaitsForTheCallsOnItsContext) {
  Peers::FakeRecorder fake{Peers::FakeRecorder::Config()};
  ASSERT_TRUE(fake.start());
  constexpr uint64_t kCamera = uint64_t{1} << 32;
  const Case cases[] = {
      {"start and stop a stream",
       [](RoSDKHandle* c) {
         RoSDKStream stream = nullptr;
         if (RoSDK_StartLiveStream(c, &stream, kCamera, RoSDK_PROFILE_LOW, RoSDK_PICTURE_I420, &NoFrame, nullptr,
                                   nullptr, nullptr, nullptr, nullptr) == RoSDK_OK)
           RoSDK_StopLiveStream(c, stream);
       }},
      {"start by id and leave the stream to the close",
       [](RoSDKHandle* c) {
         RoSDKStream stream = nullptr;
         RoSDK_StartLiveStreamById(c, &stream, 0, 1, RoSDK_PROFILE_LOW, RoSDK_PICTURE_I420, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr);
       }},
      {"switch the audio",
       [](RoSDKHandle* c) {
         RoSDK_DisableLiveAudio(c);
         RoSDK_EnableLiveAudio(c, nullptr);
       }},
      {"read a stream's colour",
       [](RoSDKHandle* c) {
         int32_t range = 0;
         int32_t matrix = 0;
         int dummy = 0;
         RoSDK_GetStreamColour(c, &dummy, &range, &matrix);
       }},
  };
  const InterfaceObjects before = CountInterfaceObjects();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoSDKHandle* session = nullptr;
    ASSERT_EQ(RoSDK_Login(&session, RoSDK_TYPE_ROSP, L"admin", L"secret", L"127.0.0.1", fake.port()), RoSDK_OK);
    for (int round = 0; round < kRounds; ++round) {
      RoSDKHandle* context = nullptr;
      ASSERT_EQ(RoSDK_OpenLiveView(session, &context), RoSDK_OK);
      CloseDuringCalls(context, &RoSDK_CloseLiveView, c.call);
      // Ended: refused without a look at what it held.
      EXPECT_EQ(RoSDK_DisableLiveAudio(context), RoSDK_ENOTLOGGEDIN);
    }
    EXPECT_EQ(RoSDK_Logout(session), RoSDK_OK);
    EXPECT_EQ(CountInterfaceObjects(), before);
  }
}

TEST(CloseRaces, APlaybackCloseWaitsForTheCallsOnItsContext) {
  Peers::FakeRecorder fake{Peers::FakeRecorder::Config()};
  ASSERT_TRUE(fake.start());
  static const auto units = RoppMedia::AccessUnits(20);
  fake.setRecording(1, RoppMedia::Recording(units, RoppMedia::Mulaw(2), 100));
  const ST_Rp_DataTime from{2026, 3, 10, 8, 0, 0, 0};
  const ST_Rp_DataTime to{2026, 3, 10, 8, 0, 2, 0};
  const Case cases[] = {
      {"add and remove a stream",
       [](RoSDKHandle* c) {
         RoSDKStream stream = nullptr;
         if (RoSDK_AddPlaybackStream(c, &stream, 1, RoSDK_PICTURE_I420, &NoFrame, nullptr, nullptr, nullptr, nullptr,
                                     nullptr) == RoSDK_OK)
           RoSDK_RemovePlaybackStream(c, stream);
       }},
      {"open the record and play",
       [&](RoSDKHandle* c) {
         RoSDK_PlaybackOpenRecord(c, from, to);
         RoSDK_PlaybackPlay(c);
       }},
      {"steer",
       [&](RoSDKHandle* c) {
         RoSDK_PlaybackSeek(c, from);
         RoSDK_PlaybackPause(c);
         RoSDK_PlaybackSetSpeed(c, 2.0f);
         RoSDK_PlaybackNextFrame(c);
       }},
      {"read the clock and state",
       [](RoSDKHandle* c) {
         float speed = 0;
         ST_Rp_DataTime now{};
         int32_t state = 0;
         RoSDK_PlaybackGetSpeed(c, &speed);
         RoSDK_PlaybackGetTime(c, &now);
         RoSDK_PlaybackGetState(c, &state);
       }},
  };
  const InterfaceObjects before = CountInterfaceObjects();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoSDKHandle* session = nullptr;
    ASSERT_EQ(RoSDK_Login(&session, RoSDK_TYPE_ROPP, L"admin", L"secret", L"127.0.0.1", fake.port()), RoSDK_OK);
    for (int round = 0; round < kRounds; ++round) {
      RoSDKHandle* context = nullptr;
      ASSERT_EQ(RoSDK_OpenPlayback(session, &context), RoSDK_OK);
      CloseDuringCalls(context, &RoSDK_ClosePlayback, c.call);
      EXPECT_EQ(RoSDK_PlaybackPlay(context), RoSDK_ENOTLOGGEDIN);
    }
    EXPECT_EQ(RoSDK_Logout(session), RoSDK_OK);
    EXPECT_EQ(CountInterfaceObjects(), before);
  }
}

}  // namespace
}  // namespace close_races
}  // namespace rosdk
