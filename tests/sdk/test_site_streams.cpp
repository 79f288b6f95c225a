// Live streams, playback controls and recording logs of site handles through
// the flat interface: the fronted second-generation site, its recording
// servers pointed at a streaming peer that serves ffmpeg-made H.264.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "SiteSession.h"
#include "StreamCallbacks.h"
#include "engine/sdk/AurelinManager.h"
#include "engine/sdk/BridgeRecords.h"
#include "engine/sdk/RoSDKSiteStreams.h"
#include "engine/sdk/SiteConversions.h"
#include "peers/EventPeer.h"
#include "peers/PlaybackPeer.h"
#include "peers/SiteFrontPeer.h"
#include "peers/StreamingPeer.h"
#include "peers/management/FrontedSite.h"
#include "streaming/live/LiveTestMedia.h"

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
struct PeerFirst {
  PeerFirst() : recorder(peer.port()) {
    const auto track = Peers::StreamingPeer::H264Track(LiveTestMedia::h264(kW, kH, 50, 25), 25.0);
    peer.setTrack(track, 2000000, true);
    recordings.setRecording(Peers::PlaybackPeer::FromTrack(track, LocalDataTimeToTime64(kRecorded)));
    recorder.route("/api/playback", recordings.port());
    events.setLoginAnswer("<result>true</result><sessionId>1</sessionId>");
    recorder.route("/api/event", events.port());
    recorder.route("/api/keepAlive", events.port());
  }
  static constexpr ST_Rp_DataTime kRecorded{2024, 5, 6, 10, 0, 0, 0};
  Peers::StreamingPeer peer;
  Peers::PlaybackPeer recordings;
  Peers::EventPeer events;
  Peers::SiteFrontPeer recorder;
};

class SiteStreams : private PeerFirst, public SiteTest::SiteSession {
 protected:
  SiteStreams() : SiteSession(SiteRig::StreamedSite(recorder.port())) {}
  // The site's management server names its recording servers as ones to
  // connect to: the client checks their address, opens their event sessions
  // and sends them queries.
  struct Connected {};
  explicit SiteStreams(Connected) : SiteSession(ConnectedSite(recorder.port())) {
    // The address checks are answered as the site's recording service
    // answers them.
    recorder.route("/api/RPC", site.management.port());
  }
  static FakeManagementServer::Site ConnectedSite(uint16_t port) {
    FakeManagementServer::Site served = SiteRig::StreamedSite(port);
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
  // The site's cameras have two profiles, at places 0 and 1.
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
  // The session handle is gone, so the interface can no longer free the
  // stream; its request left the bridge with the session.
  FreeStreamRequest(static_cast<RoSDKStreamRequest*>(stream));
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

class ConnectedSiteStreams : public SiteStreams {
 protected:
  ConnectedSiteStreams() : SiteStreams(Connected{}) {}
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
