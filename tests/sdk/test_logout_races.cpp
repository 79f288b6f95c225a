// A logout on one thread while another thread keeps calling the same
// session: every call either runs before the logout frees the session's
// objects or is refused as ended; none goes on into a bridge, client or
// context the logout deleted. The sanitizer trees are the judges here.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "SiteSession.h"
#include "engine/sdk/InterfaceObjects.h"
#include "engine/sdk/RoSDKSite.h"
#include "engine/sdk/rosdk.hpp"
#include "peers/FakeRecorder.h"
#include "peers/management/FakeSiteGenerator.h"

namespace rosdk {
namespace logout_races {
namespace {

using namespace FakeSite::Both;

void NoEvent(const ST_Rp_Event*, void*) {}
void NoSiteEvent(const ST_Rp_Event_Ext*, void*) {}

// One call of the table on `session`, made over and over.
using Call = std::function<void(RoSDKHandle* session)>;

// Makes `call` on a thread of its own until the logout has returned and a
// few times after; the logout starts once the calls are under way.
void LogOutDuringCalls(RoSDKHandle* session, const Call& call) {
  std::atomic<int> made{0};
  std::atomic<bool> loggedOut{false};
  std::thread caller([&] {
    for (int after = 0; after < 3;) {
      if (loggedOut) ++after;
      call(session);
      ++made;
    }
  });
  while (made < 2) std::this_thread::yield();
  EXPECT_EQ(RoSDK_Logout(session), RoSDK_OK);
  loggedOut = true;
  caller.join();
  SessionTeardowns().Wait();
}

struct Case {
  const char* name;
  Call call;
};

// ---- Recorder sessions (type 1) ----

TEST(LogoutRaces, ARecorderLogoutWaitsForTheCallsOfItsSession) {
  Peers::FakeRecorder fake{Peers::FakeRecorder::Config()};
  ASSERT_TRUE(fake.start());
  const Case cases[] = {
      {"unregister an event callback",
       [](RoSDKHandle* s) {
         RoSDKCallbackHandle* registration = nullptr;
         if (RoSDK_RegisterEventCallback(s, &registration, &NoEvent, nullptr) == RoSDK_OK)
           RoSDK_UnregisterEventCallback(registration);
       }},
      {"close a live view",
       [](RoSDKHandle* s) {
         RoSDKHandle* context = nullptr;
         if (RoSDK_OpenLiveView(s, &context) == RoSDK_OK) RoSDK_CloseLiveView(context);
       }},
      {"start and stop a stream",
       [](RoSDKHandle* s) {
         RoSDKHandle* context = nullptr;
         if (RoSDK_OpenLiveView(s, &context) != RoSDK_OK) return;
         RoSDKStream stream = nullptr;
         if (RoSDK_StartLiveStream(context, &stream, uint64_t{1} << 32, RoSDK_PROFILE_LOW, RoSDK_PICTURE_I420, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr) == RoSDK_OK)
           RoSDK_StopLiveStream(context, stream);
         RoSDK_CloseLiveView(context);
       }},
      {"read the device list",
       [](RoSDKHandle* s) {
         ST_Rp_DeviceList_Ext list{};
         RoSDK_GetDeviceList(s, &list);
         RoSDK_FreeCameraList(s, &list);
       }},
      {"ask for the I/O devices", [](RoSDKHandle* s) { RoSDK_QueryIODevices(s); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoSDKHandle* session = nullptr;
    ASSERT_EQ(RoSDK_Login(&session, RoSDK_TYPE_ROSP, L"admin", L"secret", L"127.0.0.1", fake.port()), RoSDK_OK);
    LogOutDuringCalls(session, c.call);
  }
}

// ---- Sites (types 3 and 5) ----

class SiteLogoutRaces : public SiteTest::SiteSession {};

TEST_F(SiteLogoutRaces, ASiteLogoutWaitsForTheCallsOfItsSession) {
  const struct {
    uint8_t type;
    Case race;
  } cases[] = {
      {RoSDK_TYPE_SITE,
       {"unregister an event callback",
        [](RoSDKHandle* s) {
          RoSDKCallbackHandle* registration = nullptr;
          if (RoSDK_RegisterEventCallback(s, &registration, &NoEvent, nullptr) == RoSDK_OK)
            RoSDK_UnregisterEventCallback(registration);
        }}},
      {RoSDK_TYPE_SITE_EXT,
       {"unregister a site event callback",
        [](RoSDKHandle* s) {
          RoSDKCallbackHandle* registration = nullptr;
          if (RoSDK_RegisterSiteEventCallback(s, &registration, &NoSiteEvent, nullptr) == RoSDK_OK)
            RoSDK_UnregisterSiteEventCallback(registration);
        }}},
      {RoSDK_TYPE_SITE,
       {"close the live view",
        [](RoSDKHandle* s) {
          RoSDKHandle* context = nullptr;
          if (RoSDK_OpenLiveView(s, &context) == RoSDK_OK) RoSDK_CloseLiveView(context);
        }}},
      {RoSDK_TYPE_SITE_EXT,
       {"start and stop a stream",
        [](RoSDKHandle* s) {
          RoSDKStream stream = nullptr;
          RoSDK_StartLiveStreamById(s, &stream, kRecorder1, kEntranceCamera, RoSDK_PROFILE_ORIGINAL, RoSDK_PICTURE_I420,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
          if (stream) RoSDK_StopLiveStream(s, stream);
        }}},
      {RoSDK_TYPE_SITE,
       {"read the device and server lists",
        [](RoSDKHandle* s) {
          ST_Rp_DeviceList_Ext devices{};
          RoSDK_GetDeviceList(s, &devices);
          RoSDK_FreeCameraList(s, &devices);
          ST_Rp_ServerList servers{};
          RoSDK_GetServerList(s, &servers);
          RoSDK_FreeServerList(s, &servers);
        }}},
      {RoSDK_TYPE_SITE_EXT,
       {"close the playback",
        [](RoSDKHandle* s) {
          RoSDKHandle* context = nullptr;
          if (RoSDK_OpenPlayback(s, &context) == RoSDK_OK) RoSDK_ClosePlayback(context);
        }}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("type ") + std::to_string(c.type) + " " + c.race.name);
    ASSERT_EQ(LogIn(c.type), RoSDK_OK);
    LogOutDuringCalls(handle, c.race.call);
    handle = nullptr;
    // Whatever the calls were given and did not give back went with the site.
    EXPECT_EQ(CountInterfaceObjects().heldStreams, 0u);
    EXPECT_EQ(CountInterfaceObjects().siteStreams, 0u);
  }
}

// Starts that were under way when the logout began (counted on the session,
// past its checks) hand their stream out after the logout has ended the
// handle. The logout frees those streams too: none stays listed under the
// bridge's address, which a later bridge may be given.
TEST_F(SiteLogoutRaces, AStartRacingTheLogoutLeavesNoStreamBehind) {
  const struct {
    const char* name;
    int32_t (*start)(RoSDKHandle* s, RoSDKStream* stream);
  } starts[] = {
      {"live",
       [](RoSDKHandle* s, RoSDKStream* stream) {
         return RoSDK_StartLiveStreamById(s, stream, kRecorder1, kEntranceCamera, RoSDK_PROFILE_ORIGINAL,
                                          RoSDK_PICTURE_I420, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
       }},
      {"playback",
       [](RoSDKHandle* s, RoSDKStream* stream) {
         return RoSDK_AddPlaybackStreamById(s, stream, kRecorder1, kEntranceCamera, RoSDK_PICTURE_I420, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
       }},
  };
  // Each round's window is a few instructions wide: several rounds and
  // several starting threads make a start land in it.
  constexpr int kRounds = 6;
  constexpr int kStarters = 3;
  for (const auto& s : starts) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(std::string(s.name) + " round " + std::to_string(round));
      ASSERT_EQ(LogIn(RoSDK_TYPE_SITE_EXT), RoSDK_OK);
      RoSDKHandle* session = handle;
      std::atomic<int> started{0};
      std::atomic<bool> loggedOut{false};
      std::vector<std::thread> starters;
      for (int t = 0; t < kStarters; ++t)
        starters.emplace_back([&] {
          // Never stopped: the logout frees what the starts hand out.
          while (!loggedOut) {
            RoSDKStream stream = nullptr;
            s.start(session, &stream);
            ++started;
          }
        });
      while (started < 2 * kStarters) std::this_thread::yield();
      EXPECT_EQ(LogOut(), RoSDK_OK);
      loggedOut = true;
      for (std::thread& t : starters) t.join();
      SessionTeardowns().Wait();
      EXPECT_EQ(CountInterfaceObjects().heldStreams, 0u);
      EXPECT_EQ(CountInterfaceObjects().siteStreams, 0u);
    }
  }
}

// Openings under way when the logout began (counted on the session, past
// their checks) reach the point where their handle is made after the logout
// has ended the session's handles. They are refused, and what they set up
// goes with them: no registration or context outlives its session, to be
// used later through a bridge or client the logout deleted.
TEST_F(SiteLogoutRaces, AnOpeningRacingTheLogoutLeavesNoHandleBehind) {
  Peers::FakeRecorder fake{Peers::FakeRecorder::Config()};
  ASSERT_TRUE(fake.start());
  const auto recorder = [&fake](uint8_t type) {
    RoSDKHandle* session = nullptr;
    EXPECT_EQ(RoSDK_Login(&session, type, L"admin", L"secret", L"127.0.0.1", fake.port()), RoSDK_OK);
    return session;
  };
  const auto site = [this](uint8_t type) {
    EXPECT_EQ(LogIn(type), RoSDK_OK);
    RoSDKHandle* session = handle;
    handle = nullptr;  // logged out by the case
    return session;
  };
  const struct {
    const char* name;
    std::function<RoSDKHandle*()> logIn;
    int32_t (*open)(RoSDKHandle* session);  // never given back
  } openings[] = {
      {"recorder event callback", [&] { return recorder(RoSDK_TYPE_ROSP); },
       [](RoSDKHandle* s) {
         RoSDKCallbackHandle* registration = nullptr;
         return RoSDK_RegisterEventCallback(s, &registration, &NoEvent, nullptr);
       }},
      {"recorder live view", [&] { return recorder(RoSDK_TYPE_ROSP); },
       [](RoSDKHandle* s) {
         RoSDKHandle* context = nullptr;
         return RoSDK_OpenLiveView(s, &context);
       }},
      {"recorder playback", [&] { return recorder(RoSDK_TYPE_ROPP); },
       [](RoSDKHandle* s) {
         RoSDKHandle* context = nullptr;
         return RoSDK_OpenPlayback(s, &context);
       }},
      {"site event callback", [&] { return site(RoSDK_TYPE_SITE); },
       [](RoSDKHandle* s) {
         RoSDKCallbackHandle* registration = nullptr;
         return RoSDK_RegisterEventCallback(s, &registration, &NoEvent, nullptr);
       }},
      {"site event callback of a second-generation site", [&] { return site(RoSDK_TYPE_SITE_EXT); },
       [](RoSDKHandle* s) {
         RoSDKCallbackHandle* registration = nullptr;
         return RoSDK_RegisterSiteEventCallback(s, &registration, &NoSiteEvent, nullptr);
       }},
  };
  // One opening thread: a ROPP session plays one set of files, so its
  // openings are not made on two threads at once. Each round's window is
  // most of an opening wide, and the opening repeats until the logout has
  // returned.
  constexpr int kRounds = 4;
  constexpr int kOpeners = 1;
  const InterfaceObjects before = CountInterfaceObjects();
  for (const auto& o : openings) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(std::string(o.name) + " round " + std::to_string(round));
      RoSDKHandle* session = o.logIn();
      ASSERT_NE(session, nullptr);
      std::atomic<int> made{0};
      std::atomic<bool> loggedOut{false};
      std::atomic<int> refusedAfter{0};
      std::vector<std::thread> openers;
      for (int t = 0; t < kOpeners; ++t)
        openers.emplace_back([&] {
          while (!loggedOut) {
            o.open(session);
            ++made;
          }
          // Once the logout has returned, an opening is refused at its checks.
          if (o.open(session) == RoSDK_ENOTLOGGEDIN) ++refusedAfter;
        });
      while (made < 2 * kOpeners) std::this_thread::yield();
      EXPECT_EQ(RoSDK_Logout(session), RoSDK_OK);
      loggedOut = true;
      for (std::thread& t : openers) t.join();
      SessionTeardowns().Wait();
      EXPECT_EQ(refusedAfter.load(), kOpeners);
      const InterfaceObjects after = CountInterfaceObjects();
      EXPECT_EQ(after.handles, before.handles) << "a handle made after its session had ended";
      EXPECT_EQ(after.liveViews, before.liveViews);
      EXPECT_EQ(after.players, before.players);
    }
  }
}

}  // namespace
}  // namespace logout_races
}  // namespace rosdk
