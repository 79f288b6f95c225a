// Live streams, playback controls and recording logs of site handles through
// the flat interface: the fronted second-generation site, its recording
// servers pointed at a streaming peer that serves ffmpeg-made H.264.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "SiteSession.h"
#include "StreamCallbacks.h"
#include "engine/streaming/playback/PlaybackSettings.h"
#include "engine/sdk/AurelinManager.h"
#include "engine/sdk/BridgeRecords.h"
#include "engine/sdk/InterfaceObjects.h"
#include "engine/sdk/RoSDKSiteStreams.h"
#include "engine/sdk/SiteConversions.h"
#include "peers/EventPeer.h"
#include "peers/PlaybackPeer.h"
#include "peers/SiteFrontPeer.h"
#include "peers/StreamingPeer.h"
#include "peers/management/FrontedSite.h"
#include "streaming/live/LiveTestMedia.h"
#include "support/NumberedRecording.h"
#include "support/TestMedia.h"

namespace rosdk {
namespace site_streams {

using namespace FakeSite::Both;
using namespace std::chrono_literals;
using SiteStreamTest::Seen;

constexpr int kW = 352;
constexpr int kH = 288;

// The recorder the site's recording servers point at: a routing front that
// hands live requests to the streaming peer, playback to the playback peer
// and event sessions to an event peer (the servers count as connected, so
// their queries go out). The peers exist before the site that points at them.
// A second front of the same peers gives the site's second recording server
// an address of its own, as servers have.
struct PeerFirst {
  PeerFirst() : recorder(peer.port()), secondRecorder(peer.port()) {
    const auto track = Peers::StreamingPeer::H264Track(LiveTestMedia::h264(kW, kH, 50, 25), 25.0);
    peer.setTrack(track, 2000000, true);
    recordings.setRecording(Peers::PlaybackPeer::FromTrack(track, LocalDataTimeToTime64(kRecorded)));
    events.setLoginAnswer("<result>true</result><sessionId>1</sessionId>");
    for (Peers::SiteFrontPeer* front : {&recorder, &secondRecorder}) {
      front->route("/api/playback", recordings.port());
      front->route("/api/event", events.port());
      front->route("/api/keepAlive", events.port());
    }
  }
  static constexpr ST_Rp_DataTime kRecorded{2024, 5, 6, 10, 0, 0, 0};
  Peers::StreamingPeer peer;
  Peers::PlaybackPeer recordings;
  Peers::EventPeer events;
  Peers::SiteFrontPeer recorder;
  Peers::SiteFrontPeer secondRecorder;
};

class SiteStreams : private PeerFirst, public SiteTest::SiteSession {
 protected:
  // `shape`, when given, changes the streamed site before it is served.
  using SiteShape = void (*)(FakeManagementServer::Site*);
  explicit SiteStreams(SiteShape shape = nullptr)
      : SiteSession(Shaped(SiteRig::StreamedSite(recorder.port()), shape)) {}
  static FakeManagementServer::Site Shaped(FakeManagementServer::Site site, SiteShape shape) {
    if (shape) shape(&site);
    return site;
  }
  // The site's management server names its recording servers as ones to
  // connect to: the client checks their address, opens their event sessions
  // and sends them queries.
  struct Connected {};
  explicit SiteStreams(Connected) : SiteSession(ConnectedSite(recorder.port(), secondRecorder.port())) {
    // The address checks are answered as the site's recording service
    // answers them.
    recorder.route("/api/RPC", site.management.port());
    secondRecorder.route("/api/RPC", site.management.port());
    // A recording server ends each video-log query with its code; without
    // one the client waits for it until its session's receive time-out.
    recordings.setVideoLogAnswer("<errorCode>1000</errorCode>");
  }
  static FakeManagementServer::Site ConnectedSite(uint16_t port, uint16_t secondPort) {
    FakeManagementServer::Site served = SiteRig::StreamedSite(port);
    for (FakeManagementServer::Server& server : served.servers)
      if (server.id == kRecorder2 && !server.interfaces.empty()) server.interfaces.front().portLan = secondPort;
    for (uint64_t id : {kRecorder1, kRecorder2}) {
      FakeManagementServer::ConnectionStatus status;
      status.id = id;
      status.serverType = 1;
      served.connectionStatus.push_back(status);
    }
    return served;
  }

  void SetUp() override {
    ASSERT_EQ(LogIn(RoSDK_TYPE_SITE), RoSDK_OK);
    // The login ends before the site's device list has arrived.
    ASSERT_TRUE(WaitForProfiles(kRecorder1, kEntranceCamera));
    ASSERT_TRUE(WaitForProfiles(kRecorder1, kLobbyCamera));
  }

  // For what the engine's threads do in their own time.
  static bool Eventually(const std::function<bool()>& pred) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  bool WaitForProfiles(uint64_t serverId, uint64_t deviceId) {
    auto* bridge = static_cast<AurelinManager*>(handle->object);
    return Eventually([&] {
      std::vector<ST_Rp_StreamProfile> profiles;
      return bridge->GetCameraProfiles(serverId, deviceId, &profiles) == RoSDK_OK && profiles.size() == 2;
    });
  }

  uint64_t Key(uint64_t serverId, uint64_t deviceId) {
    ST_Rp_ID id{};
    EXPECT_EQ(static_cast<AurelinManager*>(handle->object)->IdsToCameraKey(&id, serverId, deviceId), RoSDK_OK);
    return static_cast<uint32_t>(id.centralID) | (uint64_t{static_cast<uint32_t>(id.localID)} << 32);
  }
  int32_t StartLive(RoSDKStream* stream, uint64_t serverId, uint64_t deviceId, int32_t profile, int32_t format,
                    Seen* seen) {
    return RoSDK_StartLiveStreamById(handle, stream, serverId, deviceId, profile, format, &Seen::Frame, seen,
                                     &Seen::Audio, seen, &Seen::Status, seen);
  }

  using PeerFirst::events;
  using PeerFirst::kRecorded;
  using PeerFirst::peer;
  using PeerFirst::recorder;
  using PeerFirst::recordings;
};

TEST_F(SiteStreams, LiveFramesHaveTheLengthOfTheirPictureFormat) {
  const struct {
    int32_t format;
    int32_t length;
    bool byKey;
  } cases[] = {
      {RoSDK_PICTURE_I420, kW * kH * 3 / 2, true},
      {RoSDK_PICTURE_RGB24, kW * kH * 3, false},
  };
  RoSDKHandle* context = nullptr;
  ASSERT_EQ(RoSDK_OpenLiveView(handle, &context), RoSDK_OK);
  EXPECT_EQ(context, handle);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    Seen seen;
    RoSDKStream stream = nullptr;
    const int32_t started =
        c.byKey ? RoSDK_StartLiveStream(context, &stream, Key(kRecorder1, kEntranceCamera), RoSDK_PROFILE_ORIGINAL,
                                        c.format, &Seen::Frame, &seen, &Seen::Audio, &seen, &Seen::Status, &seen)
                : StartLive(&stream, kRecorder1, kEntranceCamera, RoSDK_PROFILE_ORIGINAL, c.format, &seen);
    ASSERT_EQ(started, RoSDK_OK);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(seen.waitFor([&] { return seen.frames >= 3; }));
    EXPECT_EQ(RoSDK_StopLiveStream(context, stream), RoSDK_OK);
    std::lock_guard<std::mutex> l(seen.m);
    ASSERT_FALSE(seen.lengths.empty());
    for (int32_t length : seen.lengths) EXPECT_EQ(length, c.length);
    EXPECT_EQ(seen.width, kW);
    EXPECT_EQ(seen.height, kH);
  }
  EXPECT_EQ(RoSDK_CloseLiveView(context), RoSDK_OK);
}

TEST_F(SiteStreams, AProfileFindsTheCamerasStreamAtItsPlace) {
  // The site's cameras have two profiles, the server's streams 0 and 1 at
  // places 0 and 1.
  const struct {
    int32_t profile;
    int32_t result;
  } cases[] = {{0, RoSDK_EFAIL}, {1, RoSDK_OK}, {2, RoSDK_OK}, {3, RoSDK_EFAIL}, {4, RoSDK_EFAIL}, {-1, RoSDK_EFAIL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    Seen seen;
    RoSDKStream stream = nullptr;
    EXPECT_EQ(StartLive(&stream, kRecorder1, kLobbyCamera, c.profile, RoSDK_PICTURE_I420, &seen), c.result);
    // Refused or not, the caller holds a stream and stops it.
    ASSERT_NE(stream, nullptr);
    if (c.result == RoSDK_OK) {
      EXPECT_TRUE(seen.waitFor([&] { return seen.frames >= 1; }));
    }
    // Only a served stream has a sound to switch on.
    EXPECT_EQ(RoSDK_EnableLiveAudio(handle, stream), c.result);
    EXPECT_EQ(RoSDK_StopLiveStream2(handle, stream), RoSDK_OK);
  }
  RoSDKStream stream = nullptr;
  Seen seen;
  EXPECT_EQ(StartLive(&stream, kRecorder1, 999999, 1, RoSDK_PICTURE_I420, &seen), RoSDK_EFAIL) << "no such camera";
  EXPECT_EQ(RoSDK_StopLiveStream(handle, stream), RoSDK_OK);
  // A key whose server place the site does not have resolves to nothing and
  // hands out no stream.
  stream = nullptr;
  EXPECT_EQ(RoSDK_StartLiveStream(handle, &stream, 77, 1, RoSDK_PICTURE_I420, &Seen::Frame, &seen, &Seen::Audio, &seen,
                                  &Seen::Status, &seen),
            RoSDK_EFAIL);
  EXPECT_EQ(stream, nullptr);
}

// The entrance camera's server lists its streams with the indexes 2, 0 and 5.
class SiteStreamsOutOfOrder : public SiteStreams {
 protected:
  SiteStreamsOutOfOrder()
      : SiteStreams([](FakeManagementServer::Site* site) { SiteRig::GiveScatteredProfiles(site, kEntranceCamera); }) {}
};

// A profile the camera reports opens the server's stream it describes; a
// number that no reported profile has opens none, whatever the camera's
// list holds at that place.
TEST_F(SiteStreamsOutOfOrder, AReportedProfileOpensTheStreamItDescribes) {
  ST_Rp_StreamProfile_CS_List list{};
  ASSERT_EQ(RoSDK_GetCameraProfilesById(handle, kRecorder1, kEntranceCamera, &list), RoSDK_OK);
  std::map<int32_t, std::wstring> reported;
  for (uint64_t i = 0; i < list.size; ++i)
    reported[list.items[i].profile] = list.items[i].resolution ? list.items[i].resolution : L"";
  EXPECT_EQ(RoSDK_FreeCameraProfiles(handle, &list), RoSDK_OK);
  EXPECT_EQ(reported, (std::map<int32_t, std::wstring>{{RoSDK_PROFILE_ORIGINAL, L"1920x1080"},
                                                       {RoSDK_PROFILE_MINIMUM, L"320x180"}}));

  const struct {
    int32_t profile;
    int32_t result;
    int serverStream;  // the stream the live request asks for; -1 none
  } cases[] = {
      {RoSDK_PROFILE_ORIGINAL, RoSDK_OK, 0},
      {RoSDK_PROFILE_LOW, RoSDK_EFAIL, -1},
      {RoSDK_PROFILE_MINIMUM, RoSDK_OK, 2},
  };
  // The live requests the peer heard from the given count on. A stream's
  // disconnect is sent by its session after the stop returns, so the previous
  // case's may still arrive during the next one: only live asks are counted.
  const auto liveAsksFrom = [&](size_t from) {
    std::vector<std::string> asks;
    const auto requests = peer.requests();
    for (size_t i = from; i < requests.size(); ++i)
      if (requests[i].body.find("</cameraId><profile>") != std::string::npos) asks.push_back(requests[i].body);
    return asks;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    const size_t before = peer.requests().size();
    Seen seen;
    RoSDKStream stream = nullptr;
    EXPECT_EQ(StartLive(&stream, kRecorder1, kEntranceCamera, c.profile, RoSDK_PICTURE_I420, &seen), c.result);
    if (c.result == RoSDK_OK) {
      EXPECT_TRUE(seen.waitFor([&] { return seen.frames >= 1; }));
      const auto asks = liveAsksFrom(before);
      ASSERT_EQ(asks.size(), 1u);
      const std::string asked = "<device>" + std::to_string(kEntranceCamera) + "</device></cameraId><profile>" +
                                std::to_string(c.serverStream) + "</profile>";
      EXPECT_NE(asks.front().find(asked), std::string::npos) << asks.front();
    }
    EXPECT_EQ(RoSDK_StopLiveStream(handle, stream), RoSDK_OK);
    if (c.result != RoSDK_OK) {
      EXPECT_TRUE(liveAsksFrom(before).empty()) << "nothing asked of the server";
    }
  }
}

TEST_F(SiteStreams, TwoStreamsOfOneCameraShareOneSession) {
  Seen first, second;
  RoSDKStream a = nullptr, b = nullptr;
  ASSERT_EQ(StartLive(&a, kRecorder1, kEntranceCamera, 2, RoSDK_PICTURE_I420, &first), RoSDK_OK);
  ASSERT_EQ(StartLive(&b, kRecorder1, kEntranceCamera, 2, RoSDK_PICTURE_I420, &second), RoSDK_OK);
  ASSERT_TRUE(second.waitFor([&] { return second.frames >= 2; }));
  EXPECT_EQ(RoSDK_EnableLiveAudio(handle, a), RoSDK_OK);
  EXPECT_EQ(RoSDK_DisableLiveAudio(handle), RoSDK_OK);
  EXPECT_EQ(RoSDK_StopLiveStream(handle, a), RoSDK_OK);
  const int before = second.frameCount();
  EXPECT_TRUE(second.waitFor([&] { return second.frames >= before + 5; })) << "the second stream stopped too";
  EXPECT_EQ(peer.connections(), 1);
  EXPECT_EQ(RoSDK_StopLiveStream(handle, b), RoSDK_OK);
}

TEST_F(SiteStreams, TheCurrentFrameReplacesTheRecordsBuffer) {
  Seen seen;
  RoSDKStream stream = nullptr;
  ST_Rp_Frame frame{};
  ASSERT_EQ(StartLive(&stream, kRecorder1, kEntranceCamera, 1, RoSDK_PICTURE_RGB24, &seen), RoSDK_OK);
  ASSERT_TRUE(seen.waitFor([&] { return seen.frames >= 1; }));
  // Twice into one record: the first buffer goes back (the leak checker
  // would see it otherwise).
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(RoSDK_PlaybackGetCurrentFrame(handle, stream, &frame), RoSDK_OK);
    ASSERT_NE(frame.data, nullptr);
    EXPECT_EQ(frame.length, kW * kH * 3);
    EXPECT_EQ(frame.width, kW);
    EXPECT_EQ(frame.height, kH);
  }
  RoSDK_FreeFrameData(&frame);
  EXPECT_EQ(RoSDK_StopLiveStream(handle, stream), RoSDK_OK);
}

TEST_F(SiteStreams, ADroppedSessionReachesTheStatusCallback) {
  peer.dropAfterParts(0, 10);
  Seen seen;
  RoSDKStream stream = nullptr;
  ASSERT_EQ(StartLive(&stream, kRecorder1, kEntranceCamera, 1, RoSDK_PICTURE_I420, &seen), RoSDK_OK);
  ASSERT_TRUE(seen.waitFor([&] { return !seen.statuses.empty(); }));
  {
    std::lock_guard<std::mutex> l(seen.m);
    EXPECT_EQ(seen.statuses, std::vector<int32_t>{RoSDK_STREAM_LIVE_LOST});
  }
  EXPECT_EQ(RoSDK_StopLiveStream(handle, stream), RoSDK_OK);
}

TEST_F(SiteStreams, PlaybackStreamsAndControlsNeedAnOpenPlayback) {
  Seen seen;
  RoSDKStream early = nullptr;
  EXPECT_EQ(RoSDK_ClosePlayback(handle), RoSDK_EFAIL) << "never opened";
  EXPECT_EQ(RoSDK_PlaybackPlay(handle), RoSDK_EFAIL);
  EXPECT_EQ(RoSDK_AddPlaybackStreamById(handle, &early, kRecorder1, kEntranceCamera, RoSDK_PICTURE_I420, &Seen::Frame,
                                        &seen, &Seen::Audio, &seen, &Seen::Status, &seen),
            RoSDK_EFAIL);
  EXPECT_EQ(RoSDK_RemovePlaybackStream(handle, early), RoSDK_OK);

  RoSDKHandle* context = nullptr;
  ASSERT_EQ(RoSDK_OpenPlayback(handle, &context), RoSDK_OK);
  EXPECT_EQ(context, handle);
  float speed = 0;
  ASSERT_EQ(RoSDK_PlaybackGetSpeed(context, &speed), RoSDK_OK);
  EXPECT_EQ(speed, 1.0f);
  RoSDKStream stream = nullptr;
  EXPECT_EQ(RoSDK_AddPlaybackStream(context, &stream, Key(kRecorder1, kEntranceCamera), RoSDK_PICTURE_I420,
                                    &Seen::Frame, &seen, &Seen::Audio, &seen, &Seen::Status, &seen),
            RoSDK_OK);
  ASSERT_NE(stream, nullptr);

  const ST_Rp_DataTime at{2024, 5, 6, 10, 20, 30, 0};
  EXPECT_EQ(RoSDK_PlaybackOpenRecord(context, at, ST_Rp_DataTime{2024, 5, 6, 11, 0, 0, 0}), RoSDK_OK);
  ST_Rp_DataTime now{};
  ASSERT_EQ(RoSDK_PlaybackGetTime(context, &now), RoSDK_OK);
  EXPECT_EQ(std::vector<int>({now.year, now.month, now.day, now.hour, now.minute, now.second}),
            std::vector<int>({2024, 5, 6, 10, 20, 30}));
  const ST_Rp_DataTime later{2024, 5, 6, 10, 45, 0, 0};
  EXPECT_EQ(RoSDK_PlaybackSeek(context, later), RoSDK_OK);
  ASSERT_EQ(RoSDK_PlaybackGetTime(context, &now), RoSDK_OK);
  EXPECT_EQ(std::vector<int>({now.hour, now.minute, now.second}), std::vector<int>({10, 45, 0}));
  EXPECT_EQ(RoSDK_PlaybackSetSpeed(context, 4.0f), RoSDK_OK);
  // The player takes the command on its own thread.
  EXPECT_TRUE(Eventually([&] { return RoSDK_PlaybackGetSpeed(context, &speed) == RoSDK_OK && speed == 4.0f; }));
  for (auto control : {RoSDK_PlaybackPlay, RoSDK_PlaybackPause, RoSDK_PlaybackReversePlay, RoSDK_PlaybackNextFrame,
                       RoSDK_PlaybackPreviousFrame})
    EXPECT_EQ(control(context), RoSDK_OK);
  int32_t state = 0;
  EXPECT_EQ(RoSDK_PlaybackGetState(context, &state), RoSDK_ETYPE);

  EXPECT_EQ(RoSDK_RemovePlaybackStream(context, stream), RoSDK_OK);
  EXPECT_EQ(RoSDK_ClosePlayback(context), RoSDK_OK);
  EXPECT_EQ(RoSDK_ClosePlayback(context), RoSDK_OK) << "the controller manager stays known";
  EXPECT_EQ(RoSDK_PlaybackGetSpeed(context, &speed), RoSDK_OK);
}

TEST_F(SiteStreams, APlaybackStreamPlaysTheRecordingInItsPictureFormat) {
  const struct {
    int32_t format;
    int32_t length;
  } cases[] = {{RoSDK_PICTURE_I420, kW * kH * 3 / 2}, {RoSDK_PICTURE_RGB24, kW * kH * 3}};
  RoSDKHandle* context = nullptr;
  ASSERT_EQ(RoSDK_OpenPlayback(handle, &context), RoSDK_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    Seen seen;
    RoSDKStream stream = nullptr;
    ASSERT_EQ(RoSDK_AddPlaybackStreamById(context, &stream, kRecorder1, kEntranceCamera, c.format, &Seen::Frame, &seen,
                                          &Seen::Audio, &seen, &Seen::Status, &seen),
              RoSDK_OK);
    ASSERT_EQ(RoSDK_PlaybackOpenRecord(context, kRecorded, ST_Rp_DataTime{2024, 5, 6, 10, 0, 2, 0}), RoSDK_OK);
    ASSERT_EQ(RoSDK_PlaybackPlay(context), RoSDK_OK);
    EXPECT_TRUE(seen.waitFor([&] { return seen.frames >= 3; }));
    EXPECT_EQ(RoSDK_RemovePlaybackStream2(context, stream), RoSDK_OK);
    std::lock_guard<std::mutex> l(seen.m);
    ASSERT_FALSE(seen.lengths.empty());
    for (int32_t length : seen.lengths) EXPECT_EQ(length, c.length);
  }

  EXPECT_EQ(RoSDK_ClosePlayback(context), RoSDK_OK);
}

TEST_F(SiteStreams, LoggingOutEndsAnOpenPlaybackAndItsStreams) {
  Seen seen;
  RoSDKHandle* context = nullptr;
  RoSDKStream stream = nullptr;
  ASSERT_EQ(RoSDK_OpenPlayback(handle, &context), RoSDK_OK);
  ASSERT_EQ(RoSDK_AddPlaybackStreamById(context, &stream, kRecorder1, kLobbyCamera, RoSDK_PICTURE_RGB24, &Seen::Frame,
                                        &seen, &Seen::Audio, &seen, &Seen::Status, &seen),
            RoSDK_OK);
  EXPECT_EQ(RoSDK_OpenPlayback(handle, &context), RoSDK_OK) << "opening again closes first";
  EXPECT_EQ(LogOut(), RoSDK_OK);
  // The stream went with the session: the caller has nothing left to free.
  EXPECT_EQ(CountInterfaceObjects().siteStreams, 0u);
  EXPECT_EQ(RoSDK_RemovePlaybackStream(context, stream), RoSDK_ENOTLOGGEDIN);
}

void OnSiteEvent(const ST_Rp_Event_Ext*, void*) {}
void OnEvent(const ST_Rp_Event*, void*) {}

// Thirty sessions of both site kinds, each logged out with a live stream
// showing pictures, a playback stream and its event registrations still
// held: each logout frees them (the pictures they keep with them), and what
// the caller still holds answers 9 without being touched.
TEST_F(SiteStreams, ALogoutReleasesEverythingTheCallerStillHolds) {
  EXPECT_EQ(LogOut(), RoSDK_OK);
  const InterfaceObjects before = CountInterfaceObjects();
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    const uint8_t type = round % 2 == 0 ? RoSDK_TYPE_SITE : RoSDK_TYPE_SITE_EXT;
    ASSERT_EQ(LogIn(type), RoSDK_OK);
    ASSERT_TRUE(WaitForProfiles(kRecorder1, kEntranceCamera));
    Seen live, recorded;
    RoSDKStream liveStream = nullptr, playbackStream = nullptr;
    ASSERT_EQ(StartLive(&liveStream, kRecorder1, kEntranceCamera, 1, RoSDK_PICTURE_RGB24, &live), RoSDK_OK);
    RoSDKHandle* context = nullptr;
    ASSERT_EQ(RoSDK_OpenPlayback(handle, &context), RoSDK_OK);
    ASSERT_EQ(RoSDK_AddPlaybackStreamById(context, &playbackStream, kRecorder1, kLobbyCamera, RoSDK_PICTURE_I420,
                                          &Seen::Frame, &recorded, &Seen::Audio, &recorded, &Seen::Status, &recorded),
              RoSDK_OK);
    std::vector<RoSDKCallbackHandle*> registrations(1);
    ASSERT_EQ(RoSDK_RegisterSiteEventCallback(handle, &registrations[0], OnSiteEvent, nullptr), RoSDK_OK);
    if (type == RoSDK_TYPE_SITE) {
      registrations.emplace_back();
      ASSERT_EQ(RoSDK_RegisterEventCallback(handle, &registrations.back(), OnEvent, nullptr), RoSDK_OK);
    }
    ASSERT_TRUE(live.waitFor([&] { return live.frames >= 1; }));
    const InterfaceObjects running = CountInterfaceObjects();
    EXPECT_EQ(running.siteStreams, before.siteStreams + 2);
    EXPECT_EQ(running.handles, before.handles + 1 + registrations.size());

    RoSDKHandle* ended = handle;
    EXPECT_EQ(LogOut(), RoSDK_OK);
    EXPECT_EQ(CountInterfaceObjects(), before);
    EXPECT_EQ(RoSDK_StopLiveStream(ended, liveStream), RoSDK_ENOTLOGGEDIN);
    EXPECT_EQ(RoSDK_EnableLiveAudio(ended, liveStream), RoSDK_ENOTLOGGEDIN);
    EXPECT_EQ(RoSDK_RemovePlaybackStream2(ended, playbackStream), RoSDK_ENOTLOGGEDIN);
    ST_Rp_Frame frame{};
    EXPECT_EQ(RoSDK_PlaybackGetCurrentFrame(ended, liveStream, &frame), RoSDK_ENOTLOGGEDIN);
    EXPECT_EQ(frame.data, nullptr);
    for (RoSDKCallbackHandle* registration : registrations) {
      EXPECT_EQ(RoSDK_UnregisterSiteEventCallback(registration), RoSDK_ENOTLOGGEDIN);
      EXPECT_EQ(RoSDK_UnregisterEventCallback(registration), RoSDK_ENOTLOGGEDIN);
    }
    EXPECT_EQ(RoSDK_CloseLiveView(ended), RoSDK_ENOTLOGGEDIN);
    EXPECT_EQ(RoSDK_ClosePlayback(ended), RoSDK_ENOTLOGGEDIN);
    EXPECT_EQ(RoSDK_Logout(ended), RoSDK_ENOTLOGGEDIN);
    EXPECT_EQ(ended->type, type);
  }
}

// A site's stream handle is taken only by the functions of its own kind, only
// when the site handed it out, and only until it is stopped; a registration
// is no session handle.
TEST_F(SiteStreams, AStreamIsTakenOnlyAsWhatItIsAndOnlyOnce) {
  Seen live, recorded;
  RoSDKStream liveStream = nullptr, playbackStream = nullptr;
  ASSERT_EQ(StartLive(&liveStream, kRecorder1, kEntranceCamera, 1, RoSDK_PICTURE_I420, &live), RoSDK_OK);
  RoSDKHandle* context = nullptr;
  ASSERT_EQ(RoSDK_OpenPlayback(handle, &context), RoSDK_OK);
  ASSERT_EQ(RoSDK_AddPlaybackStreamById(context, &playbackStream, kRecorder1, kLobbyCamera, RoSDK_PICTURE_I420,
                                        &Seen::Frame, &recorded, &Seen::Audio, &recorded, &Seen::Status, &recorded),
            RoSDK_OK);
  ASSERT_TRUE(live.waitFor([&] { return live.frames >= 1; }));

  EXPECT_EQ(RoSDK_StopLiveStream(handle, playbackStream), RoSDK_ETYPE);
  EXPECT_EQ(RoSDK_StopLiveStream2(handle, playbackStream), RoSDK_ETYPE);
  EXPECT_EQ(RoSDK_EnableLiveAudio(handle, playbackStream), RoSDK_ETYPE);
  EXPECT_EQ(RoSDK_RemovePlaybackStream(handle, liveStream), RoSDK_ETYPE);
  EXPECT_EQ(RoSDK_RemovePlaybackStream2(handle, liveStream), RoSDK_ETYPE);
  EXPECT_EQ(RoSDK_SetPlaybackAudio(handle, liveStream), RoSDK_ETYPE);
  EXPECT_EQ(RoSDK_StopLiveStream(handle, nullptr), RoSDK_ENULL);
  EXPECT_EQ(RoSDK_StopLiveStream2(handle, nullptr), RoSDK_ENULL);
  int notAStream = 0;
  ST_Rp_Frame frame{};
  EXPECT_EQ(RoSDK_StopLiveStream(handle, &notAStream), RoSDK_EFAIL);
  EXPECT_EQ(RoSDK_RemovePlaybackStream2(handle, &notAStream), RoSDK_EFAIL);
  EXPECT_EQ(RoSDK_EnableLiveAudio(handle, &notAStream), RoSDK_EFAIL);
  EXPECT_EQ(RoSDK_SetPlaybackAudio(handle, &notAStream), RoSDK_EFAIL);
  EXPECT_EQ(RoSDK_PlaybackGetCurrentFrame(handle, &notAStream, &frame), RoSDK_EFAIL);
  EXPECT_EQ(frame.data, nullptr);

  RoSDKCallbackHandle* registration = nullptr;
  ASSERT_EQ(RoSDK_RegisterSiteEventCallback(handle, &registration, OnSiteEvent, nullptr), RoSDK_OK);
  auto* notAHandle = reinterpret_cast<RoSDKHandle*>(registration);
  EXPECT_EQ(RoSDK_StopLiveStream(notAHandle, liveStream), RoSDK_ETYPE);
  ST_Rp_ServerList servers{};
  EXPECT_EQ(RoSDK_GetServerList(notAHandle, &servers), RoSDK_ETYPE);
  EXPECT_EQ(RoSDK_Logout(notAHandle), RoSDK_ETYPE);
  EXPECT_EQ(RoSDK_UnregisterSiteEventCallback(reinterpret_cast<RoSDKCallbackHandle*>(handle)), RoSDK_ETYPE);
  EXPECT_EQ(RoSDK_UnregisterSiteEventCallback(registration), RoSDK_OK);

  // Both streams ran on untouched.
  const int shown = live.frameCount();
  EXPECT_TRUE(live.waitFor([&] { return live.frames > shown; }));
  EXPECT_EQ(RoSDK_StopLiveStream(handle, liveStream), RoSDK_OK);
  EXPECT_EQ(RoSDK_RemovePlaybackStream2(handle, playbackStream), RoSDK_OK);
  EXPECT_EQ(RoSDK_StopLiveStream(handle, liveStream), RoSDK_EFAIL) << "stopped already";
  EXPECT_EQ(RoSDK_RemovePlaybackStream2(handle, playbackStream), RoSDK_EFAIL) << "removed already";
  EXPECT_EQ(CountInterfaceObjects().siteStreams, 0u);
  EXPECT_EQ(RoSDK_ClosePlayback(context), RoSDK_OK);
}

// H.264 High with B-pyramids (three B-pictures between references, the
// middle one a reference for the other two) and a key frame every 24
// pictures: the decoder hands its pictures out in another order than their
// parts come, two parts late.
std::string ReorderedRecordingPath(int frames) {
  return TestMedia::makeWithFfmpeg(
      "site_" + std::to_string(kW) + "x" + std::to_string(kH) + "_" + std::to_string(frames) + "_bpyramid_g24.h264",
      "-f lavfi -i testsrc=size=" + std::to_string(kW) + "x" + std::to_string(kH) + ":rate=25 -frames:v " +
          std::to_string(frames) +
          " -c:v libx264 -profile:v high -preset veryfast -bf 3 -x264-params "
          "b-pyramid=normal:b-adapt=0:sliced-threads=0:scenecut=0 -threads 1 -g 24 -keyint_min 24 -pix_fmt yuv420p "
          "-bsf:v h264_mp4toannexb -f h264 {out}");
}

// ffmpeg's own decode of an H.264 file: the MD5 of each picture, in display order.
std::vector<std::string> ReferenceDigests(const std::string& path) {
  const std::string out =
      TestMedia::makeWithFfmpeg(path.substr(path.find_last_of('/') + 1) + ".framemd5",
                                "-f h264 -i " + TestMedia::shellQuote(path) + " -pix_fmt yuv420p -f framemd5 {out}");
  const std::vector<uint8_t> text = TestMedia::readFile(out);
  std::istringstream lines(std::string(text.begin(), text.end()));
  std::vector<std::string> digests;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    digests.push_back(line.substr(line.find_last_of(' ') + 1));
  }
  return digests;
}

// Every picture a playback stream delivers, by the MD5 of its bytes, with
// the time it came with.
struct Digests {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> shown;
  std::vector<ST_Rp_DataTime> times;

  static void Frame(ST_Rp_DataTime time, const uint8_t* data, int32_t length, int32_t, int32_t, void* user) {
    auto* d = static_cast<Digests*>(user);
    const QByteArray md5 = QCryptographicHash::hash(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), length), QCryptographicHash::Md5);
    std::lock_guard<std::mutex> l(d->m);
    d->shown.push_back(md5.toHex().toStdString());
    d->times.push_back(time);
    d->cv.notify_all();
  }
  bool waitFor(const std::function<bool()>& pred) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, 60s, pred);
  }
  size_t count() {
    std::lock_guard<std::mutex> l(m);
    return shown.size();
  }
};

// A server that stamps its parts evenly in the order they go out and leaves
// the reordering to the decoder: playback delivers each picture once, in
// display order, after play and after a seek, as ffmpeg decodes the file,
// each with the time of its place in the recording; through a session
// handle of either kind.
TEST_F(SiteStreams, AReorderedRecordingPlaysEachPictureOnceInDisplayOrder) {
  constexpr int kFrames = 50;
  constexpr int kKeyAfterSeek = 24;
  constexpr time64_t kInterval = 400000;  // 40 ms
  const std::string path = ReorderedRecordingPath(kFrames);
  ASSERT_FALSE(path.empty());
  const auto track = Peers::StreamingPeer::H264Track(LiveTestMedia::toString(TestMedia::readFile(path)), 25.0);
  ASSERT_EQ(track.size(), static_cast<size_t>(kFrames));
  const time64_t base = LocalDataTimeToTime64(kRecorded);
  recordings.setRecording(Peers::PlaybackPeer::FromTrack(track, base));
  const std::vector<std::string> reference = ReferenceDigests(path);
  ASSERT_EQ(reference.size(), static_cast<size_t>(kFrames));
  std::map<std::string, int> pictureOf;
  for (int i = 0; i < kFrames; ++i) pictureOf[reference[i]] = i;
  ASSERT_EQ(pictureOf.size(), reference.size()) << "every picture of the recording is told by its MD5";

  // A loaded machine makes pictures late; dropping them is not what this
  // test is about.
  Streaming::PlaybackSettings& s = Streaming::playbackSettings();
  const Streaming::PlaybackSettings saved = s;
  s.lateLimit = s.lateLimitSpeed4 = s.lateLimitSpeed8 = 20 * kFrames * kInterval;
  s.behindLimit = s.unstableBehindLimit = 20 * kFrames * kInterval;

  for (const uint8_t type : {RoSDK_TYPE_SITE, RoSDK_TYPE_SITE_EXT}) {
    SCOPED_TRACE(static_cast<int>(type));
    if (!handle) {
      ASSERT_EQ(LogIn(type), RoSDK_OK);
      ASSERT_TRUE(WaitForProfiles(kRecorder1, kEntranceCamera));
    }
    ASSERT_EQ(handle->type, type);
    Digests digests;
    Seen seen;
    RoSDKHandle* context = nullptr;
    RoSDKStream stream = nullptr;
    ASSERT_EQ(RoSDK_OpenPlayback(handle, &context), RoSDK_OK);
    ASSERT_EQ(RoSDK_AddPlaybackStreamById(context, &stream, kRecorder1, kEntranceCamera, RoSDK_PICTURE_I420,
                                          &Digests::Frame, &digests, &Seen::Audio, &seen, &Seen::Status, &seen),
              RoSDK_OK);
    ASSERT_EQ(RoSDK_PlaybackOpenRecord(context, kRecorded, ST_Rp_DataTime{2024, 5, 6, 10, 0, 2, 0}), RoSDK_OK);
    ASSERT_EQ(RoSDK_PlaybackPlay(context), RoSDK_OK);
    EXPECT_TRUE(digests.waitFor([&] { return digests.shown.size() >= 6; }));
    ASSERT_EQ(RoSDK_PlaybackPause(context), RoSDK_OK);
    const size_t beforeSeek = digests.count();
    ASSERT_EQ(RoSDK_PlaybackSeek(context, Time64ToLocalDataTime(base + kKeyAfterSeek * kInterval)), RoSDK_OK);
    ASSERT_EQ(RoSDK_PlaybackPlay(context), RoSDK_OK);
    const bool ended = digests.waitFor([&] {
      return std::any_of(digests.shown.begin() + static_cast<std::ptrdiff_t>(beforeSeek), digests.shown.end(),
                         [&](const std::string& f) { return pictureOf[f] == kFrames - 1; });
    });
    EXPECT_EQ(RoSDK_RemovePlaybackStream2(context, stream), RoSDK_OK);
    EXPECT_EQ(RoSDK_ClosePlayback(context), RoSDK_OK);
    // The player's threads read the settings until the logout ends them.
    EXPECT_EQ(LogOut(), RoSDK_OK);

    std::lock_guard<std::mutex> l(digests.m);
    // The picture of each delivery, by ffmpeg's decode, and the place in
    // the recording its time names (-1: none).
    std::vector<int> pictures, places;
    for (const auto& f : digests.shown) {
      const auto found = pictureOf.find(f);
      pictures.push_back(found == pictureOf.end() ? -1 : found->second);
    }
    for (const ST_Rp_DataTime& t : digests.times) {
      const time64_t at = LocalDataTimeToTime64(t);
      const bool onGrid = at >= base && (at - base) % kInterval == 0;
      places.push_back(onGrid ? static_cast<int>((at - base) / kInterval) : -1);
    }
    auto list = [](const std::vector<int>& v) {
      std::string out;
      for (int i : v) out += " " + std::to_string(i);
      return out;
    };
    EXPECT_TRUE(ended) << "pictures:" << list(pictures);
    // After play: the pictures from the first on, each once, up to the pause;
    // after the seek: those from the sought key frame to the last.
    const auto seekAt = std::find(pictures.begin(), pictures.end(), kKeyAfterSeek);
    ASSERT_NE(seekAt, pictures.end()) << "pictures:" << list(pictures);
    const size_t played = static_cast<size_t>(seekAt - pictures.begin());
    EXPECT_GE(played, 6u) << "pictures:" << list(pictures);
    std::vector<int> want;
    for (size_t i = 0; i < played; ++i) want.push_back(static_cast<int>(i));
    for (int i = kKeyAfterSeek; i < kFrames; ++i) want.push_back(i);
    EXPECT_EQ(pictures, want) << "pictures:" << list(pictures);
    // Each picture comes with its own time, to the millisecond the
    // interface's time holds.
    EXPECT_EQ(places, pictures) << "times:" << list(places);
  }
  s = saved;
}

// A seek while the recording plays, then play: the first picture after the
// seek is the one sought, and none from before the seek comes after it (a
// picture decoded for where play was, shown once more, would come first).
// Through a session handle of either kind.
TEST_F(SiteStreams, ASeekWhilePlayingShowsTheSoughtPictureFirst) {
  constexpr int kFrames = 300;  // 12 s
  constexpr int kSought = 50;   // 2 s
  constexpr time64_t kInterval = 400000;
  const auto track = Peers::StreamingPeer::H264Track(LiveTestMedia::h264(kW, kH, kFrames, 25), 25.0);
  ASSERT_EQ(track.size(), static_cast<size_t>(kFrames));
  const time64_t base = LocalDataTimeToTime64(kRecorded);
  recordings.setRecording(Peers::PlaybackPeer::FromTrack(track, base));
  // A loaded machine makes pictures late; dropping them is not what this
  // test is about.
  Streaming::PlaybackSettings& s = Streaming::playbackSettings();
  const Streaming::PlaybackSettings saved = s;
  s.lateLimit = s.lateLimitSpeed4 = s.lateLimitSpeed8 = 20 * kFrames * kInterval;
  s.behindLimit = s.unstableBehindLimit = 20 * kFrames * kInterval;

  for (const uint8_t type : {RoSDK_TYPE_SITE, RoSDK_TYPE_SITE_EXT}) {
    SCOPED_TRACE(static_cast<int>(type));
    if (!handle) {
      ASSERT_EQ(LogIn(type), RoSDK_OK);
      ASSERT_TRUE(WaitForProfiles(kRecorder1, kEntranceCamera));
    }
    Digests digests;
    Seen seen;
    RoSDKHandle* context = nullptr;
    RoSDKStream stream = nullptr;
    ASSERT_EQ(RoSDK_OpenPlayback(handle, &context), RoSDK_OK);
    ASSERT_EQ(RoSDK_AddPlaybackStreamById(context, &stream, kRecorder1, kEntranceCamera, RoSDK_PICTURE_I420,
                                          &Digests::Frame, &digests, &Seen::Audio, &seen, &Seen::Status, &seen),
              RoSDK_OK);
    // The place in the recording a delivery's time names (-1: none).
    auto place = [&](const ST_Rp_DataTime& t) {
      const time64_t at = LocalDataTimeToTime64(t);
      return at >= base && (at - base) % kInterval == 0 ? static_cast<int>((at - base) / kInterval) : -1;
    };
    auto shownFrom = [&](size_t from, int at) {
      for (size_t i = from; i < digests.times.size(); ++i)
        if (place(digests.times[i]) >= at) return true;
      return false;
    };
    ASSERT_EQ(RoSDK_PlaybackOpenRecord(context, kRecorded, Time64ToLocalDataTime(base + kFrames * kInterval)),
              RoSDK_OK);
    ASSERT_EQ(RoSDK_PlaybackPlay(context), RoSDK_OK);
    EXPECT_TRUE(digests.waitFor([&] { return shownFrom(0, kSought + 9); }));
    const size_t beforeSeek = digests.count();
    ASSERT_EQ(RoSDK_PlaybackSeek(context, Time64ToLocalDataTime(base + kSought * kInterval)), RoSDK_OK);
    ASSERT_EQ(RoSDK_PlaybackPlay(context), RoSDK_OK);
    // Past the sought place, then as far again as play had gone.
    const bool replayed = digests.waitFor([&] {
      for (size_t i = beforeSeek; i < digests.times.size(); ++i)
        if (place(digests.times[i]) == kSought) return shownFrom(i, kSought + 12);
      return false;
    });
    EXPECT_EQ(RoSDK_RemovePlaybackStream2(context, stream), RoSDK_OK);
    EXPECT_EQ(RoSDK_ClosePlayback(context), RoSDK_OK);
    EXPECT_EQ(LogOut(), RoSDK_OK);

    std::lock_guard<std::mutex> l(digests.m);
    std::vector<int> places;
    for (const ST_Rp_DataTime& t : digests.times) places.push_back(place(t));
    std::string list;
    for (int p : places) list += " " + std::to_string(p);
    EXPECT_TRUE(replayed) << "places:" << list;
    // Before the seek took effect play may have gone on: those pictures
    // follow the last one before the call. The first picture that does not
    // is the sought one, and the rest follow it one by one.
    ASSERT_GT(beforeSeek, 0u);
    size_t at = beforeSeek;
    while (at < places.size() && places[at] > places[at - 1]) ++at;
    ASSERT_LT(at, places.size()) << "places:" << list;
    for (size_t i = at; i < places.size(); ++i)
      ASSERT_EQ(places[i], kSought + static_cast<int>(i - at)) << "at " << i << ", places:" << list;
  }
  s = saved;
}

// A recording as cameras make it (H.264 High at 1280x720, closed groups of
// 50 pictures, three B-pictures in a pyramid between references, four
// slices per picture), its parts stamped evenly in the order they go out.
// After a seek the first picture shown is the one sought, and play goes on
// from it one picture after another: nothing decoded or shown for where the
// recording stood before comes first or comes twice. The rows run one after
// another on one login, each with a playback of its own, as a caller's
// program does: a picture kept from an earlier playback would come first.
// Pictures are told by the MD5 of ffmpeg's own decode.
TEST_F(SiteStreams, AfterASeekOnACameraRecordingTheSoughtPictureComesFirst) {
  constexpr int kW720 = 1280;
  constexpr int kH720 = 720;
  constexpr int kFrames = 300;  // 12 s
  constexpr int kGop = 50;
  constexpr int kFollowing = 20;  // pictures checked from the sought one on
  constexpr time64_t kInterval = 400000;
  const std::string path = LiveTestMedia::h264CameraPath(kW720, kH720, kFrames, kGop);
  ASSERT_FALSE(path.empty());
  const auto track = Peers::StreamingPeer::H264Track(LiveTestMedia::toString(TestMedia::readFile(path)), 25.0);
  ASSERT_EQ(track.size(), static_cast<size_t>(kFrames)) << "one part per picture, its four slices together";
  const time64_t base = LocalDataTimeToTime64(kRecorded);
  recordings.setRecording(Peers::PlaybackPeer::FromTrack(track, base));
  const std::vector<std::string> reference = ReferenceDigests(path);
  ASSERT_EQ(reference.size(), static_cast<size_t>(kFrames));
  std::map<std::string, int> pictureOf;
  for (int i = 0; i < kFrames; ++i) pictureOf[reference[i]] = i;
  ASSERT_EQ(pictureOf.size(), reference.size()) << "every picture of the recording is told by its MD5";

  // A loaded machine makes pictures late; dropping them is not what this
  // test is about.
  Streaming::PlaybackSettings& s = Streaming::playbackSettings();
  const Streaming::PlaybackSettings saved = s;
  s.lateLimit = s.lateLimitSpeed4 = s.lateLimitSpeed8 = 20 * kFrames * kInterval;
  s.behindLimit = s.unstableBehindLimit = 20 * kFrames * kInterval;

  const struct {
    const char* name;
    int playedTo;      // play from the start until this picture was shown (-1: no play)
    bool pause;        // paused before the seek
    int sought;        // picture sought (-1: no seek)
    bool shownPaused;  // the sought picture is shown before play
  } cases[] = {
      {"from the start, without a seek", 59, false, -1, false},
      {"right after opening, then play", -1, false, 50, false},
      {"while playing, back to a key picture", 80, false, 50, false},
      {"while playing, on to a key picture", 10, false, 50, false},
      {"while paused, to a key picture", 80, true, 50, true},
      {"while paused, to a picture inside a group", 80, true, 62, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Digests digests;
    Seen seen;
    RoSDKHandle* context = nullptr;
    RoSDKStream stream = nullptr;
    ASSERT_EQ(RoSDK_OpenPlayback(handle, &context), RoSDK_OK);
    ASSERT_EQ(RoSDK_AddPlaybackStream(context, &stream, Key(kRecorder1, kEntranceCamera), RoSDK_PICTURE_I420,
                                      &Digests::Frame, &digests, &Seen::Audio, &seen, &Seen::Status, &seen),
              RoSDK_OK);
    // The picture of each delivery (-1: none of the recording's).
    auto pictureAt = [&](size_t i) {
      const auto found = pictureOf.find(digests.shown[i]);
      return found == pictureOf.end() ? -1 : found->second;
    };
    auto shownFrom = [&](size_t from, int at) {
      for (size_t i = from; i < digests.shown.size(); ++i)
        if (pictureAt(i) >= at) return true;
      return false;
    };
    ASSERT_EQ(RoSDK_PlaybackOpenRecord(context, kRecorded, Time64ToLocalDataTime(base + kFrames * kInterval)),
              RoSDK_OK);
    if (c.playedTo >= 0) {
      ASSERT_EQ(RoSDK_PlaybackPlay(context), RoSDK_OK);
      EXPECT_TRUE(digests.waitFor([&] { return shownFrom(0, c.playedTo); }));
    }
    if (c.pause) {
      ASSERT_EQ(RoSDK_PlaybackPause(context), RoSDK_OK);
      // Paused, the player shows nothing more.
      std::this_thread::sleep_for(200ms);
    }
    bool followed = true;
    if (c.sought >= 0) {
      const size_t beforeSeek = digests.count();
      ASSERT_EQ(RoSDK_PlaybackSeek(context, Time64ToLocalDataTime(base + c.sought * kInterval)), RoSDK_OK);
      if (c.shownPaused) {
        EXPECT_TRUE(digests.waitFor([&] { return shownFrom(beforeSeek, c.sought); }));
        // Shown paused at the sought time, the picture stays the only one.
        std::this_thread::sleep_for(200ms);
      }
      ASSERT_EQ(RoSDK_PlaybackPlay(context), RoSDK_OK);
      followed = digests.waitFor([&] { return shownFrom(beforeSeek, c.sought + kFollowing); });
    }
    EXPECT_EQ(RoSDK_RemovePlaybackStream2(context, stream), RoSDK_OK);
    EXPECT_EQ(RoSDK_ClosePlayback(context), RoSDK_OK);

    std::lock_guard<std::mutex> l(digests.m);
    std::vector<int> pictures;
    for (size_t i = 0; i < digests.shown.size(); ++i) pictures.push_back(pictureAt(i));
    std::string list;
    for (int p : pictures) list += " " + std::to_string(p);
    EXPECT_TRUE(followed) << "pictures:" << list;
    // Played from the start, the pictures come one by one from the first
    // (opened alone, the record may show its first picture); the first that
    // does not follow is the sought one, and the rest follow it one by one.
    // Each comes with its own time.
    size_t at = 0;
    while (at < pictures.size() && pictures[at] == (at == 0 ? 0 : pictures[at - 1] + 1)) ++at;
    if (c.sought < 0) {
      EXPECT_GE(at, static_cast<size_t>(c.playedTo + 1)) << "pictures:" << list;
    } else {
      ASSERT_LT(at, pictures.size()) << "pictures:" << list;
      for (size_t i = at; i < pictures.size() && i < at + kFollowing; ++i)
        ASSERT_EQ(pictures[i], c.sought + static_cast<int>(i - at)) << "at " << i << ", pictures:" << list;
    }
    for (size_t i = 0; i < pictures.size(); ++i)
      EXPECT_EQ(LocalDataTimeToTime64(digests.times[i]), base + pictures[i] * kInterval)
          << "at " << i << ", pictures:" << list;
  }
  // The player's threads read the settings until the logout ends them.
  EXPECT_EQ(LogOut(), RoSDK_OK);
  s = saved;
}

// Every picture a playback stream of the numbered recording delivers: the
// number the picture shows (-1: none), its size and the time it came with.
struct Numbered {
  struct Shown {
    int number;
    int width;
    int height;
    time64_t time;
  };
  std::mutex m;
  std::condition_variable cv;
  std::vector<Shown> shown;

  static void Frame(ST_Rp_DataTime time, const uint8_t* data, int32_t length, int32_t width, int32_t height,
                    void* user) {
    auto* n = static_cast<Numbered*>(user);
    const int number =
        NumberedRecording::PictureNumber(data, length > 0 ? static_cast<size_t>(length) : 0, width, height);
    std::lock_guard<std::mutex> l(n->m);
    n->shown.push_back(Shown{number, width, height, LocalDataTimeToTime64(time)});
    n->cv.notify_all();
  }
  bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 30s) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, limit, pred);
  }
  size_t count() {
    std::lock_guard<std::mutex> l(m);
    return shown.size();
  }
  // "n WxH" of each picture from `from` on, with "@t" when its time is
  // another picture's (or none) and "!" when n is not at its own size.
  std::vector<std::string> describe(const NumberedRecording::Recording& rec, size_t from = 0) {
    std::lock_guard<std::mutex> l(m);
    std::vector<std::string> out;
    for (size_t i = from; i < shown.size(); ++i) {
      const Shown& s = shown[i];
      std::string d = std::to_string(s.number) + " " + std::to_string(s.width) + "x" + std::to_string(s.height);
      if (rec.numberAt(s.time) != s.number) d += "@" + std::to_string(rec.numberAt(s.time));
      const bool known = s.number >= 0 && static_cast<size_t>(s.number) < rec.sizes.size();
      if (!known || rec.sizes[s.number].width != s.width || rec.sizes[s.number].height != s.height) d += "!";
      out.push_back(d);
    }
    return out;
  }
};

std::string Expected(const NumberedRecording::Recording& rec, int n) {
  return std::to_string(n) + " " + std::to_string(rec.sizes[n].width) + "x" + std::to_string(rec.sizes[n].height);
}

std::string List(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += " [" + i + "]";
  return out;
}

// The recording of numbered pictures whose size changes from one group of
// 25 to the next (352x288, 704x576, ...), through a site's playback: steps
// forward across a group and a size change, then steps back across them,
// show the picture of each place the clock steps to, at its own size;
// backward play at real time across two size changes shows every picture
// once, in decreasing order, each under its own time.
class SiteStreamsSizes : public SiteStreams {
 protected:
  void SetUp() override {
    SiteStreams::SetUp();
    if (HasFatalFailure()) return;
    base_ = LocalDataTimeToTime64(kRecorded);
    rec_ = NumberedRecording::CifAnd4Cif(base_);
    ASSERT_FALSE(rec_.frames.empty()) << "ffmpeg made no recording";
    recordings.setRecording(rec_.frames);
    // Each answer closed twice, by its picture and by its response, as
    // recorders answer.
    recordings.setClosingAnswers(true);
    ASSERT_EQ(RoSDK_OpenPlayback(handle, &context_), RoSDK_OK);
    ASSERT_EQ(RoSDK_AddPlaybackStreamById(context_, &stream_, kRecorder1, kEntranceCamera, RoSDK_PICTURE_I420,
                                          &Numbered::Frame, &numbered_, &Seen::Audio, &seen_, &Seen::Status, &seen_),
              RoSDK_OK);
    ASSERT_EQ(RoSDK_PlaybackOpenRecord(context_, kRecorded, Time64ToLocalDataTime(rec_.time(150))), RoSDK_OK);
  }
  void TearDown() override {
    if (context_) {
      EXPECT_EQ(RoSDK_RemovePlaybackStream2(context_, stream_), RoSDK_OK);
      EXPECT_EQ(RoSDK_ClosePlayback(context_), RoSDK_OK);
    }
    // The player's threads read the settings until the logout ends them.
    EXPECT_EQ(LogOut(), RoSDK_OK);
    Streaming::playbackSettings() = saved_;
  }
  time64_t Clock() {
    ST_Rp_DataTime t{};
    return RoSDK_PlaybackGetTime(context_, &t) == RoSDK_OK ? LocalDataTimeToTime64(t) - base_ : -1;
  }

  const Streaming::PlaybackSettings saved_ = Streaming::playbackSettings();
  time64_t base_ = 0;
  NumberedRecording::Recording rec_;
  Numbered numbered_;
  Seen seen_;
  RoSDKHandle* context_ = nullptr;
  RoSDKStream stream_ = nullptr;
};

// The interface's steps move the clock by 50 ms: each shows the picture
// whose place the clock is in (pictures are 40 ms apart), and the clock
// stays where the step put it.
TEST_F(SiteStreamsSizes, StepsBackAcrossAGroupAndASizeChangeShowThePictureBefore) {
  constexpr int kPaused = 23;
  constexpr time64_t kStep = 500000;
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    const size_t mark = numbered_.count();
    ASSERT_EQ(RoSDK_PlaybackSeek(context_, Time64ToLocalDataTime(rec_.time(kPaused))), RoSDK_OK);
    ASSERT_TRUE(numbered_.waitFor([&] { return numbered_.shown.size() > mark; }));
    std::vector<std::string> want{Expected(rec_, kPaused)};
    std::vector<time64_t> clocks{Clock()};
    std::vector<time64_t> wantClocks{rec_.time(kPaused) - base_};
    time64_t clock = rec_.time(kPaused) - base_;
    // 24, 25 and 26 forward (the size changes at 25), then 25, 24, 23.
    for (const int step : {+1, +1, +1, -1, -1, -1}) {
      const size_t before = numbered_.count();
      ASSERT_EQ(step > 0 ? RoSDK_PlaybackNextFrame(context_) : RoSDK_PlaybackPreviousFrame(context_), RoSDK_OK);
      const bool came = numbered_.waitFor([&] { return numbered_.shown.size() > before; }, 10s);
      // A step shows one picture; a second one coming late would show too.
      std::this_thread::sleep_for(30ms);
      clock += step * kStep;
      want.push_back(Expected(rec_, static_cast<int>(clock / NumberedRecording::kInterval)));
      wantClocks.push_back(clock);
      clocks.push_back(Clock());
      if (!came) break;
    }
    const std::vector<std::string> shown = numbered_.describe(rec_, mark);
    EXPECT_EQ(shown, want) << List(shown);
    EXPECT_EQ(clocks, wantClocks);
    if (HasFailure()) return;
  }
}

TEST_F(SiteStreamsSizes, BackwardPlayAcrossSizeChangesShowsEveryPictureOnce) {
  // Back from the end of a 352x288 group, through the 704x576 one before it
  // into the 352x288 one before that. The first window reaches from the
  // clock down to its group's key picture: a second's time for the next one
  // to come and be decoded.
  constexpr int kFrom = 74;
  constexpr int kLast = 20;
  // A loaded machine makes pictures late; dropping them is not what this
  // test is about.
  Streaming::playbackSettings().reverseAheadLimit = 2 * rec_.time(150);
  ASSERT_EQ(RoSDK_PlaybackSeek(context_, Time64ToLocalDataTime(rec_.time(kFrom) - 10000)), RoSDK_OK);
  ASSERT_TRUE(numbered_.waitFor([&] { return !numbered_.shown.empty() && numbered_.shown.back().number == kFrom; }))
      << List(numbered_.describe(rec_));
  const size_t mark = numbered_.count();
  ASSERT_EQ(RoSDK_PlaybackReversePlay(context_), RoSDK_OK);
  const bool reached = numbered_.waitFor([&] {
    return std::any_of(numbered_.shown.begin() + static_cast<std::ptrdiff_t>(mark), numbered_.shown.end(),
                       [](const Numbered::Shown& s) { return s.number == kLast; });
  });
  ASSERT_EQ(RoSDK_PlaybackPause(context_), RoSDK_OK);
  std::vector<std::string> shown = numbered_.describe(rec_, mark);
  EXPECT_TRUE(reached) << List(shown);
  const auto last = std::find(shown.begin(), shown.end(), Expected(rec_, kLast));
  if (last != shown.end()) shown.erase(last + 1, shown.end());
  // The first picture is the one the clock is at when backward play has
  // its first window: on a machine too busy to keep up, pictures the clock
  // passed before are not fetched. From there on, every one is shown.
  ASSERT_FALSE(shown.empty());
  int first = -1;
  {
    std::lock_guard<std::mutex> l(numbered_.m);
    first = numbered_.shown[mark].number;
  }
  EXPECT_LE(first, kFrom - 1);
  EXPECT_GE(first, kFrom - 1 - 12) << List(shown);
  std::vector<std::string> want;
  for (int n = std::min(first, kFrom - 1); n >= kLast; --n) want.push_back(Expected(rec_, n));
  EXPECT_EQ(shown, want) << List(shown);
}

// The caller of these tests runs no Qt event loop, as a C caller has none:
// what the engine's threads report reaches the callbacks all the same, and
// no call waits for this thread's events.
TEST_F(SiteStreams, APlaybackStreamTheServerRefusesReachesTheStatusCallback) {
  recordings.setSeekError(1002);
  Seen seen;
  RoSDKHandle* context = nullptr;
  RoSDKStream stream = nullptr;
  ASSERT_EQ(RoSDK_OpenPlayback(handle, &context), RoSDK_OK);
  ASSERT_EQ(RoSDK_AddPlaybackStreamById(context, &stream, kRecorder1, kEntranceCamera, RoSDK_PICTURE_I420, &Seen::Frame,
                                        &seen, &Seen::Audio, &seen, &Seen::Status, &seen),
            RoSDK_OK);
  ASSERT_EQ(RoSDK_PlaybackOpenRecord(context, kRecorded, ST_Rp_DataTime{2024, 5, 6, 10, 0, 2, 0}), RoSDK_OK);
  ASSERT_EQ(RoSDK_PlaybackPlay(context), RoSDK_OK);
  EXPECT_TRUE(seen.waitFor([&] { return !seen.statuses.empty(); }));
  {
    std::lock_guard<std::mutex> l(seen.m);
    EXPECT_EQ(seen.statuses, std::vector<int32_t>{RoSDK_STREAM_PLAYBACK_LOST});
  }
  EXPECT_EQ(RoSDK_RemovePlaybackStream(context, stream), RoSDK_OK);
  EXPECT_EQ(RoSDK_ClosePlayback(context), RoSDK_OK);
}

// The recording server's playback connection drops while the recording
// plays: the stream's status callback hears it, as a live stream's does.
TEST_F(SiteStreams, ADroppedPlaybackConnectionReachesTheStatusCallback) {
  recordings.dropAfterParts(0, 5);
  Seen seen;
  RoSDKHandle* context = nullptr;
  RoSDKStream stream = nullptr;
  ASSERT_EQ(RoSDK_OpenPlayback(handle, &context), RoSDK_OK);
  ASSERT_EQ(RoSDK_AddPlaybackStreamById(context, &stream, kRecorder1, kEntranceCamera, RoSDK_PICTURE_I420, &Seen::Frame,
                                        &seen, &Seen::Audio, &seen, &Seen::Status, &seen),
            RoSDK_OK);
  ASSERT_EQ(RoSDK_PlaybackOpenRecord(context, kRecorded, ST_Rp_DataTime{2024, 5, 6, 10, 0, 2, 0}), RoSDK_OK);
  ASSERT_EQ(RoSDK_PlaybackPlay(context), RoSDK_OK);
  EXPECT_TRUE(seen.waitFor([&] { return !seen.statuses.empty(); }));
  {
    std::lock_guard<std::mutex> l(seen.m);
    ASSERT_FALSE(seen.statuses.empty());
    EXPECT_EQ(seen.statuses.front(), RoSDK_STREAM_PLAYBACK_LOST);
  }
  EXPECT_EQ(RoSDK_RemovePlaybackStream(context, stream), RoSDK_OK);
  EXPECT_EQ(RoSDK_ClosePlayback(context), RoSDK_OK);
}

class ConnectedSiteStreams : public SiteStreams {
 protected:
  ConnectedSiteStreams() : SiteStreams(Connected{}) {}
  // Once both recording servers have their sessions up, a query of a day
  // of its own asks them both and leaves none out.
  bool EveryServerAnswers() {
    return Eventually([&] {
      ST_Rp_RecordLogListExt dates{};
      int32_t unanswered = -1;
      const int32_t result =
          RoSDK_QueryRecordDatesEx(handle, ST_Rp_DataTime{2024, 5, 5, 0, 0, 0, 0}, &dates, &unanswered);
      RoSDK_FreeRecordDates(handle, &dates);
      return result == RoSDK_OK && unanswered == 0;
    });
  }
};

TEST_F(ConnectedSiteStreams, ARecordingQueryFromAThreadOfItsOwnAsksTheServerAndReturns) {
  const struct {
    const char* name;
    std::function<int32_t(RoSDKHandle*)> query;
  } queries[] = {
      {"QueryRecordDates",
       [](RoSDKHandle* h) {
         ST_Rp_RecordLogListExt dates{};
         const int32_t result = RoSDK_QueryRecordDates(h, ST_Rp_DataTime{2024, 5, 6, 0, 0, 0, 0}, &dates);
         RoSDK_FreeRecordDates(h, &dates);
         return result;
       }},
      {"QueryRecordFiles",
       [](RoSDKHandle* h) {
         ST_Rp_RecordLogListListExt files{};
         const int32_t result = RoSDK_QueryRecordFiles(h, ST_Rp_DataTime{2024, 5, 6, 0, 0, 0, 0}, &files);
         RoSDK_FreeRecordFiles(h, &files);
         return result;
       }},
  };
  // The servers take queries once their event sessions are up.
  ASSERT_TRUE(Eventually([&] { return events.connectionOf("/api/event_session") >= 0; })) << [&] {
    std::string p;
    for (auto& x : recorder.paths()) p += x + " ";
    return p;
  }();
  for (const auto& q : queries) {
    SCOPED_TRACE(q.name);
    const size_t asked = recordings.requests("getVideoLog").size();
    std::packaged_task<int32_t()> call([&] { return q.query(handle); });
    std::future<int32_t> answer = call.get_future();
    std::thread caller(std::move(call));
    const bool returned = answer.wait_for(40s) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the query waits for this thread's events";
    // A call stuck that way is let go, so that the test ends.
    while (answer.wait_for(10ms) != std::future_status::ready) QCoreApplication::processEvents();
    caller.join();
    if (returned) {
      EXPECT_EQ(answer.get(), RoSDK_OK);
    }
    EXPECT_GT(recordings.requests("getVideoLog").size(), asked);
  }
}

// Every recording server fails its video-log fetch: the query answers that
// nobody could be asked (size -1), not that nothing was recorded.
TEST_F(ConnectedSiteStreams, ARecordingQueryWhoseFetchesAllFailSaysSo) {
  recordings.setVideoLogAnswer("", 500);
  ASSERT_TRUE(Eventually([&] { return events.connectionOf("/api/event_session") >= 0; }));
  ST_Rp_RecordLogListExt dates{};
  EXPECT_EQ(RoSDK_QueryRecordDates(handle, ST_Rp_DataTime{2024, 5, 6, 0, 0, 0, 0}, &dates), RoSDK_ENETWORK);
  EXPECT_EQ(dates.size, -1);
  EXPECT_EQ(dates.items, nullptr);
  EXPECT_EQ(RoSDK_FreeRecordDates(handle, &dates), RoSDK_OK);
  ST_Rp_RecordLogListListExt files{};
  EXPECT_EQ(RoSDK_QueryRecordFiles(handle, ST_Rp_DataTime{2024, 5, 6, 0, 0, 0, 0}, &files), RoSDK_ENETWORK);
  EXPECT_EQ(files.size, -1);
  EXPECT_EQ(RoSDK_FreeRecordFiles(handle, &files), RoSDK_OK);
  EXPECT_GE(recordings.requests("getVideoLog").size(), 2u);
}

// What `element` holds in `body` after `from`, or "" when it holds nothing.
std::string ElementAfter(const std::string& body, const std::string& element, size_t from = 0) {
  const std::string open = "<" + element + ">";
  const size_t start = body.find(open, from);
  if (start == std::string::npos) return {};
  const size_t end = body.find("</" + element + ">", start);
  return end == std::string::npos ? std::string() : body.substr(start + open.size(), end - start - open.size());
}

constexpr int64_t kTicksPerSecond = 10000000;

// A recording server's answer to a video-log request: one recording of the
// first camera asked, a minute from 10:00 of the day asked.
Peers::PlaybackPeer::VideoLogAnswer OneRecording(const Peers::PlaybackPeer::Request& request) {
  const size_t cameras = request.body.find("<cameraIdList>");
  const std::string piece = "<item><startTime>" + std::to_string(request.startTime + 36000 * kTicksPerSecond) +
                            "</startTime><duration>" + std::to_string(60 * kTicksPerSecond) +
                            "</duration><fileSeqNo>1</fileSeqNo></item>";
  return {"<log><cameraId><server>" + ElementAfter(request.body, "server", cameras) + "</server><device>" +
              ElementAfter(request.body, "device", cameras) + "</device></cameraId><data>" + piece +
              "</data></log><errorCode>1000</errorCode>",
          200};
}

// Another query's fetches fail while a query waits: those of a query made
// at the same time for another day, or those an earlier query that timed
// out left queued on the servers, for another day or for the same day.
// None answers for the waiting query, which still gets its own day's
// recordings from both servers.
TEST_F(ConnectedSiteStreams, ARecordingQueryCountsOnlyItsOwnFetches) {
  ASSERT_TRUE(EveryServerAnswers());
  const ST_Rp_DataTime day{2024, 5, 6, 0, 0, 0, 0};
  const ST_Rp_DataTime otherDay{2024, 5, 7, 0, 0, 0, 0};
  // The first fetch of the held day on each server is held until released,
  // then refused. The peer's threads share the gate, which outlives the
  // test if need be.
  struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    int64_t heldStart = 0;
    int toHold = 0;
  };
  const auto gate = std::make_shared<Gate>();
  recordings.setVideoLogAnswers([gate](const Peers::PlaybackPeer::Request& request) {
    std::unique_lock<std::mutex> l(gate->lock);
    if (request.startTime != gate->heldStart || gate->toHold == 0) {
      l.unlock();
      return OneRecording(request);
    }
    --gate->toHold;
    gate->opened.wait(l, [&] { return gate->open; });
    return Peers::PlaybackPeer::VideoLogAnswer{"", 500};
  });
  const auto release = [&] {
    std::lock_guard<std::mutex> l(gate->lock);
    gate->open = true;
    gate->opened.notify_all();
  };
  const struct {
    const char* name;
    bool otherTimesOut;
    ST_Rp_DataTime otherDay;
  } cases[] = {{"a query made at the same time", false, otherDay},
               {"an earlier query that timed out", true, otherDay},
               {"an earlier query of the same day that timed out", true, day}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> l(gate->lock);
      gate->open = false;
      gate->heldStart = LocalDataTimeToTime64(c.otherDay);
      gate->toHold = 2;
    }
    const size_t asked = recordings.requests("getVideoLog").size();
    ST_Rp_RecordLogListExt otherDates{};
    std::future<int32_t> other;
    if (c.otherTimesOut) {
      const int64_t limit = bridgeSettings().recordLogLimitMicros;
      bridgeSettings().recordLogLimitMicros = 300000;
      EXPECT_EQ(RoSDK_QueryRecordDates(handle, c.otherDay, &otherDates), RoSDK_EFAIL);
      bridgeSettings().recordLogLimitMicros = limit;
    } else {
      other = std::async(std::launch::async, [&] { return RoSDK_QueryRecordDates(handle, c.otherDay, &otherDates); });
    }
    // Each server holds a fetch of the other query; this query's wait behind them.
    const bool held = recordings.waitForRequests("getVideoLog", static_cast<int>(asked) + 2, 30s);
    ST_Rp_RecordLogListExt dates{};
    int32_t unanswered = -1;
    std::future<int32_t> answer =
        std::async(std::launch::async, [&] { return RoSDK_QueryRecordDatesEx(handle, day, &dates, &unanswered); });
    std::this_thread::sleep_for(300ms);
    release();
    ASSERT_TRUE(held);
    EXPECT_EQ(answer.get(), RoSDK_OK);
    EXPECT_EQ(unanswered, 0);
    ASSERT_EQ(dates.size, 2) << "one recording of each server";
    for (int32_t i = 0; i < dates.size; ++i) {
      EXPECT_EQ(dates.items[i].startTime.day, 6);
      EXPECT_EQ(dates.items[i].startTime.hour, 10);
    }
    EXPECT_NE(dates.items[0].ID.centralID, dates.items[1].ID.centralID);
    if (other.valid()) {
      EXPECT_EQ(other.get(), RoSDK_ENETWORK);
      EXPECT_EQ(otherDates.size, -1);
    }
    EXPECT_EQ(RoSDK_FreeRecordDates(handle, &dates), RoSDK_OK);
    EXPECT_EQ(RoSDK_FreeRecordDates(handle, &otherDates), RoSDK_OK);
  }
}

// One of the two recording servers fails its fetch: the list holds the
// other's recordings, which the plain queries answer as before, and the
// count of servers missing tells the list is not complete.
TEST_F(ConnectedSiteStreams, ARecordingQuerySaysHowManyServersAreMissing) {
  ASSERT_TRUE(EveryServerAnswers());
  const std::string failing = "<serverId>" + std::to_string(kRecorder2) + "</serverId>";
  recordings.setVideoLogAnswers([failing](const Peers::PlaybackPeer::Request& request) {
    if (request.body.find(failing) != std::string::npos) return Peers::PlaybackPeer::VideoLogAnswer{"", 500};
    return OneRecording(request);
  });
  const ST_Rp_DataTime day{2024, 5, 6, 0, 0, 0, 0};
  ST_Rp_RecordLogListExt dates{};
  int32_t unanswered = -1;
  ASSERT_EQ(RoSDK_QueryRecordDatesEx(handle, day, &dates, &unanswered), RoSDK_OK);
  EXPECT_EQ(unanswered, 1);
  ASSERT_EQ(dates.size, 1);
  EXPECT_EQ(dates.items[0].ID.centralID, kRecorder1);
  EXPECT_EQ(RoSDK_FreeRecordDates(handle, &dates), RoSDK_OK);
  ASSERT_EQ(RoSDK_QueryRecordDates(handle, day, &dates), RoSDK_OK);
  EXPECT_EQ(dates.size, 1);
  EXPECT_EQ(RoSDK_FreeRecordDates(handle, &dates), RoSDK_OK);
  ST_Rp_RecordLogListListExt files{};
  ASSERT_EQ(RoSDK_QueryRecordFiles(handle, day, &files), RoSDK_OK);
  ASSERT_EQ(files.size, 1);
  EXPECT_EQ(files.logListList[0].size, 1);
  EXPECT_EQ(RoSDK_FreeRecordFiles(handle, &files), RoSDK_OK);
  EXPECT_EQ(RoSDK_QueryRecordDatesEx(handle, day, &dates, nullptr), RoSDK_ENULL);
}

// The site with its recording servers but no device at all.
FakeManagementServer::Site CameralessSite() {
  FakeManagementServer::Site site = SiteRig::ReachableBothSite();
  site.devices.clear();
  site.cameras.clear();
  return site;
}

class CameralessSite : public SiteTest::SiteSession {
 protected:
  CameralessSite() : SiteSession(site_streams::CameralessSite()) {}
};

TEST_F(CameralessSite, RecordingQueriesAnswerAtOnceWithNothing) {
  ASSERT_EQ(LogIn(RoSDK_TYPE_SITE), RoSDK_OK);
  // No time to wait: only a query with nothing to wait for answers 0.
  bridgeSettings().recordLogLimitMicros = 0;
  ST_Rp_RecordLogListExt dates{};
  ASSERT_EQ(RoSDK_QueryRecordDates(handle, ST_Rp_DataTime{2024, 5, 6, 0, 0, 0, 0}, &dates), RoSDK_OK);
  EXPECT_EQ(dates.size, 0);
  EXPECT_EQ(dates.items, nullptr);
  ST_Rp_RecordLogListListExt files{};
  ASSERT_EQ(RoSDK_QueryRecordFiles(handle, ST_Rp_DataTime{2024, 5, 6, 0, 0, 0, 0}, &files), RoSDK_OK);
  ASSERT_EQ(files.size, 1);
  EXPECT_EQ(files.logListList[0].size, 0);
  EXPECT_EQ(RoSDK_FreeRecordFiles(handle, &files), RoSDK_OK);
}

}  // namespace site_streams
}  // namespace rosdk
