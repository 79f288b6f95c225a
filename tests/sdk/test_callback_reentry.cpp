// Calls that end what a callback belongs to, made from inside that callback:
// stopping its stream, unregistering it, logging out. On every handle type
// and every kind of callback they return, without waiting for the thread
// the callback runs on, also when two callbacks on two threads end what the
// other belongs to. A call that never returns fails its case after a
// generous real-time limit and ends the test program, so that one hang
// cannot hold up the suite.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SiteSession.h"
#include "engine/sdk/AurelinManager.h"
#include "engine/sdk/RoSDKSite.h"
#include "engine/sdk/RoSDKSiteStreams.h"
#include "peers/FakeRecorder.h"
#include "peers/FakeRecorderMedia.h"
#include "peers/SiteFrontPeer.h"
#include "peers/StreamingPeer.h"
#include "peers/management/FrontedSite.h"
#include "sdk/RospSessionFixture.h"
#include "support/RoppMedia.h"
#include "streaming/live/LiveTestMedia.h"

namespace rosdk {
namespace callback_reentry {
namespace {

using namespace std::chrono_literals;
using namespace FakeSite::Both;

constexpr auto kLimit = 20s;

enum class Kind { kFrame, kAudio, kStatus, kEvent, kSiteEvent };
enum class Action { kStop, kUnregister, kLogout, kRemove, kClose, kCloseLive };

const char* Name(Kind kind) {
  switch (kind) {
    case Kind::kFrame:
      return "frame";
    case Kind::kAudio:
      return "audio";
    case Kind::kStatus:
      return "status";
    case Kind::kEvent:
      return "event";
    case Kind::kSiteEvent:
      return "site event";
  }
  return "?";
}
const char* Name(Action action) {
  switch (action) {
    case Action::kStop:
      return "stop";
    case Action::kUnregister:
      return "unregister";
    case Action::kLogout:
      return "logout";
    case Action::kRemove:
      return "remove";
    case Action::kClose:
      return "close";
    case Action::kCloseLive:
      return "close live view";
  }
  return "?";
}

// One callback that, the first time it is called, makes the case's call and
// records what it answered. The handles the call needs are written by the
// interface before any callback may run.
struct Reentry {
  RoSDKHandle* session = nullptr;
  RoSDKHandle* context = nullptr;
  RoSDKStream stream = nullptr;
  RoSDKCallbackHandle* registration = nullptr;
  Action action = Action::kStop;
  // A status callback acts only on this code (0: on any, -1: on any but
  // the connected report).
  int32_t statusCode = 0;

  std::atomic<bool> fired{false};
  std::atomic<int> callsAfterReturn{0};
  std::mutex m;
  std::condition_variable cv;
  bool returned = false;
  int32_t result = -1;

  void Fire() {
    if (fired.exchange(true)) {
      std::lock_guard<std::mutex> l(m);
      if (returned) ++callsAfterReturn;
      return;
    }
    int32_t r = RoSDK_EFAIL;
    switch (action) {
      case Action::kStop:
        r = RoSDK_StopLiveStream(context, stream);
        break;
      case Action::kUnregister:
        r = RoSDK_UnregisterEventCallback(registration);
        break;
      case Action::kLogout:
        // A registration outlives no session: an event callback that logs
        // out unregisters itself first, from inside the call too.
        if (registration) RoSDK_UnregisterEventCallback(registration);
        r = RoSDK_Logout(session);
        break;
      case Action::kRemove:
        r = RoSDK_RemovePlaybackStream(context, stream);
        break;
      case Action::kClose:
        r = RoSDK_ClosePlayback(context);
        break;
      case Action::kCloseLive:
        r = RoSDK_CloseLiveView(context);
        break;
    }
    // Told under the lock: the test ends this record as soon as it sees it.
    std::lock_guard<std::mutex> l(m);
    returned = true;
    result = r;
    cv.notify_all();
  }
  bool WaitReturned() {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, kLimit, [&] { return returned; });
  }

  static void Frame(ST_Rp_DataTime, const uint8_t*, int32_t, int32_t, int32_t, void* user) {
    static_cast<Reentry*>(user)->Fire();
  }
  static void Audio(ST_Rp_DataTime, const uint8_t*, int32_t, int32_t, int32_t, int32_t, void* user) {
    static_cast<Reentry*>(user)->Fire();
  }
  static void Status(int32_t code, void* user) {
    auto* self = static_cast<Reentry*>(user);
    const bool acts = self->statusCode == 0 || code == self->statusCode ||
                      (self->statusCode == -1 && code != RoSDK_STREAM_RECORD_OPEN);
    if (acts) self->Fire();
  }
  static void Event(const ST_Rp_Event*, void* user) { static_cast<Reentry*>(user)->Fire(); }
  static void SiteEvent(const ST_Rp_Event_Ext*, void* user) { static_cast<Reentry*>(user)->Fire(); }
};

// The callbacks of a stream, the case's kind calling into the case.
struct StreamCallbacks {
  RoSDK_FrameCallback frame = nullptr;
  RoSDK_AudioCallback audio = nullptr;
  RoSDK_StatusCallback status = nullptr;
  explicit StreamCallbacks(Kind kind) {
    if (kind == Kind::kFrame) frame = &Reentry::Frame;
    if (kind == Kind::kAudio) audio = &Reentry::Audio;
    if (kind == Kind::kStatus) status = &Reentry::Status;
  }
};

// Runs `trigger` on a thread of its own (a start whose first status calls
// back on the starting thread would otherwise hang the test itself) and
// waits for the case's call to return. A hang ends the program: the stuck
// threads hold the session, and no teardown could finish.
void ExpectReturns(Reentry& reentry, const std::string& label, const std::function<void()>& trigger) {
  std::thread triggering(trigger);
  if (!reentry.WaitReturned()) {
    ADD_FAILURE() << label
                  << (reentry.fired ? ": the call from inside the callback did not return within "
                                    : ": the callback was not called within ")
                  << kLimit.count() << " s";
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
  }
  triggering.join();
  EXPECT_EQ(reentry.result, RoSDK_OK) << label;
}

// Two callbacks of different kinds on two threads, each ending what the
// other belongs to while the other is inside its call: a frame callback
// unregistering the event callback or logging out, while that event
// callback stops the frame's stream. Each waits at its first call until the
// other is inside too, so the two calls always cross.
struct Crossing {
  RoSDKHandle* session = nullptr;
  RoSDKHandle* context = nullptr;
  RoSDKStream stream = nullptr;
  RoSDKCallbackHandle* registration = nullptr;
  // What the frame callback does: unregister the event callback or log out.
  Action frameAction = Action::kUnregister;

  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  bool met = true;
  std::atomic<bool> frameFired{false};
  std::atomic<bool> eventFired{false};
  int returned = 0;
  int32_t frameResult = -1;
  int32_t eventResult = -1;

  // Both calls are inside before either goes on (up to the limit; a call
  // that never comes is a failure of its own, told by `met`).
  void Meet() {
    std::unique_lock<std::mutex> l(m);
    ++inside;
    cv.notify_all();
    if (!cv.wait_for(l, kLimit, [&] { return inside == 2; })) met = false;
  }
  void Returned(int32_t* slot, int32_t result) {
    std::lock_guard<std::mutex> l(m);
    *slot = result;
    ++returned;
    cv.notify_all();
  }
  bool WaitReturned() {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, kLimit * 2, [&] { return returned == 2; });
  }
  void OnFrame() {
    if (frameFired.exchange(true)) return;
    Meet();
    const int32_t r =
        frameAction == Action::kLogout ? RoSDK_Logout(session) : RoSDK_UnregisterEventCallback(registration);
    Returned(&frameResult, r);
  }
  void OnEvent() {
    if (eventFired.exchange(true)) return;
    Meet();
    Returned(&eventResult, RoSDK_StopLiveStream(context, stream));
  }

  static void Frame(ST_Rp_DataTime, const uint8_t*, int32_t, int32_t, int32_t, void* user) {
    static_cast<Crossing*>(user)->OnFrame();
  }
  static void Event(const ST_Rp_Event*, void* user) { static_cast<Crossing*>(user)->OnEvent(); }
  static void SiteEvent(const ST_Rp_Event_Ext*, void* user) { static_cast<Crossing*>(user)->OnEvent(); }
};

// Runs `push` (which brings events until the event callback has fired) on a
// thread of its own and waits for both calls to return; a hang ends the
// program, as in ExpectReturns.
void ExpectBothReturn(Crossing& crossing, const std::string& label, const std::function<void()>& push) {
  std::thread pushing(push);
  if (!crossing.WaitReturned()) {
    ADD_FAILURE() << label << ": the crossing calls did not both return (frame called: " << crossing.frameFired
                  << ", event called: " << crossing.eventFired << ")";
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
  }
  pushing.join();
  EXPECT_TRUE(crossing.met) << label << ": the two callbacks were never inside at once";
  EXPECT_EQ(crossing.frameResult, RoSDK_OK) << label;
  // A stop that comes after the crossing logout finds the session ended.
  if (crossing.frameAction == Action::kLogout && crossing.eventResult == RoSDK_ENOTLOGGEDIN) return;
  EXPECT_EQ(crossing.eventResult, RoSDK_OK) << label;
}

// ---- Recorder handles (type 1) against the fake recorder ----

class RecorderReentry : public RospSessionFixture {
 protected:
  void SetUp() override {
    RospSessionFixture::SetUp();
    fake.setLiveChannel(1, Peers::TestSourceLiveChannel(5, true));
  }
};

TEST_F(RecorderReentry, EveryCallbackMayEndItsStreamOrItsSession) {
  const struct {
    Kind kind;
    Action action;
    int32_t statusCode;  // for status callbacks: the code acted on
  } cases[] = {
      {Kind::kFrame, Action::kStop, 0},
      {Kind::kAudio, Action::kStop, 0},
      // The first status comes on the starting thread, inside the start.
      {Kind::kStatus, Action::kStop, RoSDK_STREAM_RECORD_OPEN},
      {Kind::kEvent, Action::kUnregister, 0},
      {Kind::kFrame, Action::kLogout, 0},
      {Kind::kAudio, Action::kLogout, 0},
      // A dropped stream reports on its receiver's thread.
      {Kind::kStatus, Action::kStop, -1},
      {Kind::kStatus, Action::kLogout, -1},
      {Kind::kFrame, Action::kCloseLive, 0},
      // Closed from inside the start: the context outlives the start.
      {Kind::kStatus, Action::kCloseLive, RoSDK_STREAM_RECORD_OPEN},
      {Kind::kStatus, Action::kCloseLive, -1},
      {Kind::kEvent, Action::kLogout, 0},
  };
  for (const auto& c : cases) {
    const std::string label = std::string("type 1 ") + Name(c.kind) + " " + Name(c.action);
    SCOPED_TRACE(label);
    if (!session) {
      ASSERT_EQ(RoSDK_Login(&session, RoSDK_TYPE_ROSP, L"admin", L"secret", L"127.0.0.1", fake.port()), RoSDK_OK);
    }
    Reentry reentry;
    reentry.session = session;
    reentry.action = c.action;
    reentry.statusCode = c.statusCode;
    if (c.kind == Kind::kEvent) {
      ASSERT_EQ(RoSDK_RegisterEventCallback(session, &reentry.registration, &Reentry::Event, &reentry), RoSDK_OK);
      ExpectReturns(reentry, label, [&] { fake.kick(); });
    } else {
      // The last case's stream has gone at the recorder too: a drop below
      // must meet this case's stream, not that one.
      ASSERT_TRUE(fake.waitForLiveStreamsRunning(0, 20000));
      ASSERT_EQ(RoSDK_OpenLiveView(session, &reentry.context), RoSDK_OK);
      const StreamCallbacks callbacks(c.kind);
      ExpectReturns(reentry, label, [&] {
        ASSERT_EQ(RoSDK_StartLiveStream(reentry.context, &reentry.stream, uint64_t{1} << 32, RoSDK_PROFILE_LOW,
                                        RoSDK_PICTURE_RGB24, callbacks.frame, &reentry, callbacks.audio, &reentry,
                                        callbacks.status, &reentry),
                  RoSDK_OK);
        if (c.kind == Kind::kAudio) RoSDK_EnableLiveAudio(reentry.context, reentry.stream);
        if (c.statusCode == -1) {
          ASSERT_TRUE(fake.waitForLiveStreamsRunning(1, 20000));
          fake.dropLiveStreams();
        }
      });
      if (c.action == Action::kLogout) {
        // The logout took the live view with it.
        SessionTeardowns().Wait();
        EXPECT_EQ(RoSDK_CloseLiveView(reentry.context), RoSDK_ENOTLOGGEDIN);
      } else if (c.action != Action::kCloseLive) {
        RoSDK_CloseLiveView(reentry.context);
      }
    }
    // A kicked session is over; the next case logs in again.
    if (c.kind == Kind::kEvent && c.action != Action::kLogout) RoSDK_Logout(session);
    if (c.action == Action::kLogout || c.kind == Kind::kEvent) session = nullptr;
    // The sessions ended from inside end on their own threads.
    SessionTeardowns().Wait();
    EXPECT_EQ(reentry.callsAfterReturn.load(), 0);
  }
}

TEST_F(RecorderReentry, CallbacksOnTwoThreadsMayEndWhatTheOtherBelongsTo) {
  for (const Action frameAction : {Action::kUnregister, Action::kLogout}) {
    const std::string label = std::string("type 1 frame ") + Name(frameAction) + ", event stop";
    SCOPED_TRACE(label);
    if (!session) {
      ASSERT_EQ(RoSDK_Login(&session, RoSDK_TYPE_ROSP, L"admin", L"secret", L"127.0.0.1", fake.port()), RoSDK_OK);
    }
    ASSERT_TRUE(fake.waitForLiveStreamsRunning(0, 20000));
    ASSERT_TRUE(fake.waitForTextSession(20000));
    Crossing crossing;
    crossing.session = session;
    crossing.frameAction = frameAction;
    ASSERT_EQ(RoSDK_OpenLiveView(session, &crossing.context), RoSDK_OK);
    ASSERT_EQ(RoSDK_RegisterEventCallback(session, &crossing.registration, &Crossing::Event, &crossing), RoSDK_OK);
    ASSERT_EQ(
        RoSDK_StartLiveStream(crossing.context, &crossing.stream, uint64_t{1} << 32, RoSDK_PROFILE_LOW,
                              RoSDK_PICTURE_RGB24, &Crossing::Frame, &crossing, nullptr, nullptr, nullptr, nullptr),
        RoSDK_OK);
    ExpectBothReturn(crossing, label, [&] {
      // Each push is one event on the text session's thread; pushed until
      // one has arrived (the frame callback waits for it meanwhile).
      const auto end = std::chrono::steady_clock::now() + kLimit;
      while (!crossing.eventFired && std::chrono::steady_clock::now() < end) {
        fake.pushMessage("TALKBYSOMEONE", "crossing");
        std::this_thread::sleep_for(100ms);
      }
    });
    if (frameAction == Action::kLogout) {
      session = nullptr;
      SessionTeardowns().Wait();
      EXPECT_EQ(RoSDK_CloseLiveView(crossing.context), RoSDK_ENOTLOGGEDIN);
    } else {
      EXPECT_EQ(RoSDK_CloseLiveView(crossing.context), RoSDK_OK);
    }
    SessionTeardowns().Wait();
  }
}

// ---- Site handles (types 3 and 5) against the fronted site ----

// The recorder the site's recording servers point at, with a looping
// picture and sound track; the peers exist before the site that names them.
struct PeerFirst {
  PeerFirst() : recorder(peer.port()) {
    const auto pictures = Peers::StreamingPeer::H264Track(LiveTestMedia::h264(176, 144, 50, 25), 25.0);
    // 16-bit silence at 8 kHz, 20 ms a part.
    const auto sound = Peers::StreamingPeer::AudioTrack(std::string(32000, '\0'), 320, 20000, "audio/x-pcm-8k-16-1ch");
    peer.setTrack(Peers::StreamingPeer::Merge(pictures, sound), 2000000, true);
  }
  Peers::StreamingPeer peer;
  Peers::SiteFrontPeer recorder;
};

FakeManagementServer::Site StreamedPairedSite(uint16_t port) {
  FakeManagementServer::Site site = SiteRig::StreamedSite(port);
  site.eventActions.push_back({kRecorder1, kDoorInput, 3600u, "paired", {}, 2, 0});
  return site;
}

class SiteReentry : private PeerFirst, public SiteTest::SiteSession {
 protected:
  SiteReentry() : SiteSession(StreamedPairedSite(recorder.port())) {}

  bool WaitForProfiles() {
    const auto end = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      std::vector<ST_Rp_StreamProfile> profiles;
      if (static_cast<AurelinManager*>(handle->object)->GetCameraProfiles(kRecorder1, kEntranceCamera, &profiles) ==
              RoSDK_OK &&
          profiles.size() == 2)
        return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
  }
  using PeerFirst::peer;
};

TEST_F(SiteReentry, EveryCallbackMayEndItsStreamItsRegistrationOrItsSession) {
  const struct {
    uint8_t type;
    Kind kind;
    Action action;
  } cases[] = {
      {RoSDK_TYPE_SITE, Kind::kFrame, Action::kStop},
      {RoSDK_TYPE_SITE, Kind::kAudio, Action::kStop},
      {RoSDK_TYPE_SITE, Kind::kStatus, Action::kStop},
      {RoSDK_TYPE_SITE, Kind::kEvent, Action::kUnregister},
      {RoSDK_TYPE_SITE, Kind::kSiteEvent, Action::kUnregister},
      {RoSDK_TYPE_SITE, Kind::kEvent, Action::kLogout},
      {RoSDK_TYPE_SITE_EXT, Kind::kFrame, Action::kStop},
      {RoSDK_TYPE_SITE, Kind::kFrame, Action::kLogout},
      {RoSDK_TYPE_SITE, Kind::kAudio, Action::kLogout},
      {RoSDK_TYPE_SITE_EXT, Kind::kAudio, Action::kLogout},
      {RoSDK_TYPE_SITE_EXT, Kind::kStatus, Action::kStop},
      {RoSDK_TYPE_SITE_EXT, Kind::kSiteEvent, Action::kUnregister},
      {RoSDK_TYPE_SITE_EXT, Kind::kSiteEvent, Action::kLogout},
      {RoSDK_TYPE_SITE, Kind::kStatus, Action::kLogout},
      {RoSDK_TYPE_SITE, Kind::kSiteEvent, Action::kLogout},
  };
  for (const auto& c : cases) {
    const std::string label = "type " + std::to_string(c.type) + " " + Name(c.kind) + " " + Name(c.action);
    SCOPED_TRACE(label);
    if (!handle || handle->type != c.type) {
      if (handle) LogOut();
      ASSERT_EQ(LogIn(c.type), RoSDK_OK);
      ASSERT_TRUE(WaitForProfiles());
    }
    Reentry reentry;
    reentry.session = handle;
    reentry.context = handle;
    reentry.action = c.action;
    if (c.kind == Kind::kEvent || c.kind == Kind::kSiteEvent) {
      const int32_t registered =
          c.kind == Kind::kEvent
              ? RoSDK_RegisterEventCallback(handle, &reentry.registration, &Reentry::Event, &reentry)
              : RoSDK_RegisterSiteEventCallback(handle, &reentry.registration, &Reentry::SiteEvent, &reentry);
      ASSERT_EQ(registered, RoSDK_OK);
      // The site relays events once its background login has read the
      // event actions, in its own time after the login: pushed until one
      // arrives.
      ExpectReturns(reentry, label, [&] {
        const auto end = std::chrono::steady_clock::now() + kLimit;
        while (!reentry.fired && std::chrono::steady_clock::now() < end) {
          site.PushEvent(3600, kRecorder1, kDoorInput);
          std::this_thread::sleep_for(100ms);
        }
      });
    } else {
      const StreamCallbacks callbacks(c.kind);
      ExpectReturns(reentry, label, [&] {
        ASSERT_EQ(RoSDK_StartLiveStreamById(handle, &reentry.stream, kRecorder1, kEntranceCamera,
                                            RoSDK_PROFILE_ORIGINAL, RoSDK_PICTURE_RGB24, callbacks.frame, &reentry,
                                            callbacks.audio, &reentry, callbacks.status, &reentry),
                  RoSDK_OK);
        if (c.kind == Kind::kAudio) {
          EXPECT_EQ(RoSDK_EnableLiveAudio(handle, reentry.stream), RoSDK_OK);
        }
        // A refusal by the server is what a live stream reports; pushed on
        // every open session until the stream has heard one.
        const auto end = std::chrono::steady_clock::now() + kLimit;
        while (c.kind == Kind::kStatus && !reentry.fired && std::chrono::steady_clock::now() < end) {
          for (int i = 0; i < peer.connections(); ++i) peer.pushErrorResponse(i, 1002);
          std::this_thread::sleep_for(100ms);
        }
      });
      // A logout takes the streams with it, the caller's request too.
    }
    if (c.action == Action::kLogout) handle = nullptr;
    SessionTeardowns().Wait();
    EXPECT_EQ(reentry.callsAfterReturn.load(), 0);
  }
}

TEST_F(SiteReentry, CallbacksOnTwoThreadsMayEndWhatTheOtherBelongsTo) {
  const struct {
    uint8_t type;
    Action frameAction;
  } cases[] = {
      {RoSDK_TYPE_SITE, Action::kUnregister},
      {RoSDK_TYPE_SITE, Action::kLogout},
      {RoSDK_TYPE_SITE_EXT, Action::kUnregister},
      {RoSDK_TYPE_SITE_EXT, Action::kLogout},
  };
  for (const auto& c : cases) {
    const std::string label = "type " + std::to_string(c.type) + " frame " + Name(c.frameAction) + ", event stop";
    SCOPED_TRACE(label);
    if (!handle || handle->type != c.type) {
      if (handle) LogOut();
      ASSERT_EQ(LogIn(c.type), RoSDK_OK);
      ASSERT_TRUE(WaitForProfiles());
    }
    Crossing crossing;
    crossing.session = handle;
    crossing.context = handle;
    crossing.frameAction = c.frameAction;
    // Type 5 has site events only; type 3 both kinds, the relayed one here.
    const int32_t registered =
        c.type == RoSDK_TYPE_SITE
            ? RoSDK_RegisterEventCallback(handle, &crossing.registration, &Crossing::Event, &crossing)
            : RoSDK_RegisterSiteEventCallback(handle, &crossing.registration, &Crossing::SiteEvent, &crossing);
    ASSERT_EQ(registered, RoSDK_OK);
    ASSERT_EQ(
        RoSDK_StartLiveStreamById(handle, &crossing.stream, kRecorder1, kEntranceCamera, RoSDK_PROFILE_ORIGINAL,
                                  RoSDK_PICTURE_RGB24, &Crossing::Frame, &crossing, nullptr, nullptr, nullptr, nullptr),
        RoSDK_OK);
    ExpectBothReturn(crossing, label, [&] {
      const auto end = std::chrono::steady_clock::now() + kLimit;
      while (!crossing.eventFired && std::chrono::steady_clock::now() < end) {
        site.PushEvent(3600, kRecorder1, kDoorInput);
        std::this_thread::sleep_for(100ms);
      }
    });
    if (c.frameAction == Action::kLogout) {
      handle = nullptr;
    } else {
      EXPECT_EQ(RoSDK_UnregisterEventCallback(crossing.registration), RoSDK_ENOTLOGGEDIN);
    }
    SessionTeardowns().Wait();
  }
}

// One camera's frame callback that takes its time (here: until the other
// camera has shown three more frames) holds up no other camera of the site.
TEST_F(SiteReentry, AFrameCallbackHoldsUpNoOtherCamera) {
  ASSERT_EQ(LogIn(RoSDK_TYPE_SITE), RoSDK_OK);
  ASSERT_TRUE(WaitForProfiles());
  struct Camera {
    std::mutex m;
    std::condition_variable cv;
    int frames = 0;
    Camera* other = nullptr;
    bool waits = false;
    bool waitedOut = false;

    static void Frame(ST_Rp_DataTime, const uint8_t*, int32_t, int32_t, int32_t, void* user) {
      auto* self = static_cast<Camera*>(user);
      {
        std::lock_guard<std::mutex> l(self->m);
        ++self->frames;
      }
      self->cv.notify_all();
      if (!self->waits) return;
      self->waits = false;
      Camera* other = self->other;
      std::unique_lock<std::mutex> l(other->m);
      // Counted from here: frames the other camera showed before this call
      // began prove nothing.
      const int before = other->frames;
      self->waitedOut = other->cv.wait_for(l, kLimit, [&] { return other->frames >= before + 3; });
    }
  };
  Camera slow, quick;
  slow.other = &quick;
  slow.waits = true;
  RoSDKStream slowStream = nullptr, quickStream = nullptr;
  ASSERT_EQ(RoSDK_StartLiveStreamById(handle, &quickStream, kRecorder1, kLobbyCamera, RoSDK_PROFILE_ORIGINAL,
                                      RoSDK_PICTURE_RGB24, &Camera::Frame, &quick, nullptr, nullptr, nullptr, nullptr),
            RoSDK_OK);
  ASSERT_EQ(RoSDK_StartLiveStreamById(handle, &slowStream, kRecorder1, kEntranceCamera, RoSDK_PROFILE_ORIGINAL,
                                      RoSDK_PICTURE_RGB24, &Camera::Frame, &slow, nullptr, nullptr, nullptr, nullptr),
            RoSDK_OK);
  {
    std::unique_lock<std::mutex> l(slow.m);
    ASSERT_TRUE(slow.cv.wait_for(l, kLimit + 5s, [&] { return slow.frames >= 2; }));
  }
  EXPECT_TRUE(slow.waitedOut) << "the other camera showed no frame while this one's callback ran";
  EXPECT_EQ(RoSDK_StopLiveStream(handle, slowStream), RoSDK_OK);
  EXPECT_EQ(RoSDK_StopLiveStream(handle, quickStream), RoSDK_OK);
}

// ---- Playback handles (type 2) against the fake recorder's recordings ----

TEST(PlaybackReentry, EveryCallbackMayEndItsStreamItsPlaybackOrItsSession) {
  const struct {
    Kind kind;
    Action action;
  } cases[] = {
      {Kind::kFrame, Action::kRemove}, {Kind::kAudio, Action::kRemove}, {Kind::kStatus, Action::kRemove},
      {Kind::kFrame, Action::kClose},  {Kind::kAudio, Action::kClose},  {Kind::kStatus, Action::kClose},
      {Kind::kFrame, Action::kLogout}, {Kind::kAudio, Action::kLogout}, {Kind::kStatus, Action::kLogout},
  };
  Peers::FakeRecorder fake{Peers::FakeRecorder::Config()};
  static const auto units = RoppMedia::AccessUnits(60);
  fake.setRecording(1, RoppMedia::Recording(units, RoppMedia::Mulaw(6), 100));
  ASSERT_TRUE(fake.start());
  for (const auto& c : cases) {
    const std::string label = std::string("type 2 ") + Name(c.kind) + " " + Name(c.action);
    SCOPED_TRACE(label);
    Reentry reentry;
    ASSERT_EQ(RoSDK_Login(&reentry.session, RoSDK_TYPE_ROPP, L"admin", L"secret", L"127.0.0.1", fake.port()), RoSDK_OK);
    reentry.action = c.action;
    ASSERT_EQ(RoSDK_OpenPlayback(reentry.session, &reentry.context), RoSDK_OK);
    const StreamCallbacks callbacks(c.kind);
    ExpectReturns(reentry, label, [&] {
      ASSERT_EQ(RoSDK_AddPlaybackStream(reentry.context, &reentry.stream, 1, RoSDK_PICTURE_RGB24, callbacks.frame,
                                        &reentry, callbacks.audio, &reentry, callbacks.status, &reentry),
                RoSDK_OK);
      const ST_Rp_DataTime from{2026, 3, 10, 8, 0, 0, 0};
      const ST_Rp_DataTime to{2026, 3, 10, 8, 0, 6, 0};
      RoSDK_PlaybackOpenRecord(reentry.context, from, to);
      RoSDK_PlaybackPlay(reentry.context);
    });
    SessionTeardowns().Wait();
    if (c.action == Action::kLogout) {
      // The logout took the player with it.
      EXPECT_EQ(RoSDK_ClosePlayback(reentry.context), RoSDK_ENOTLOGGEDIN);
    } else {
      if (c.action != Action::kClose) {
        EXPECT_EQ(RoSDK_ClosePlayback(reentry.context), RoSDK_OK);
      }
      EXPECT_EQ(RoSDK_Logout(reentry.session), RoSDK_OK);
    }
    EXPECT_EQ(reentry.callsAfterReturn.load(), 0);
  }
}

}  // namespace
}  // namespace callback_reentry
}  // namespace rosdk
