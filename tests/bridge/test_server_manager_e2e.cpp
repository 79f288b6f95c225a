// The session bridge end to end, with no screen: one ServerManager opens a
// recorder (the loopback fake recorder) and a second-generation site (the
// fronted management server, its recording servers pointed at a streaming
// peer), both logging in on their own threads; live pictures of both reach
// the screens' listener under their global channels, and the logout ends
// the streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "Classes/Bridge/ServerManager.h"
#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/ThreadReaper.h"
#include "engine/devices/servers/IServerAgent.h"
#include "peers/FakeRecorder.h"
#include "peers/FakeRecorderMedia.h"
#include "peers/SiteFrontPeer.h"
#include "peers/StreamingPeer.h"
#include "peers/management/FrontedSite.h"
#include "sdk/SiteSession.h"
#include "streaming/live/LiveTestMedia.h"
#include "tests/bridge/ControlHelperOwner.h"
#include "tests/bridge/support/MainThreadPump.h"
#include "tests/bridge/support/RecordingListeners.h"
#include "tests/support/ThreadCount.h"

namespace {

using namespace FakeSite::Both;
using namespace std::chrono_literals;

constexpr int kSiteWidth = 352;
constexpr int kSiteHeight = 288;

// The peers exist before the site that points its recording servers at them.
struct SitePeers {
  SitePeers() : front(streams.port()) {
    streams.setTrack(Peers::StreamingPeer::H264Track(LiveTestMedia::h264(kSiteWidth, kSiteHeight, 50, 25), 25.0),
                     2000000, true);
  }
  Peers::StreamingPeer streams;
  Peers::SiteFrontPeer front;
};

// What the site list's listener was told; it is called on the thread that
// runs the application's events, this test's.
struct SiteReports : sbtest::RecordingSiteListener {
  bool finished() const { return cameraCountCalls + aurelin + cantConnect > 0; }
};

class ServerManagerEndToEnd : private SitePeers, public SiteTest::SiteSession {
 protected:
  ServerManagerEndToEnd() : SiteSession(SiteRig::StreamedSite(front.port())) {}

  void SetUp() override {
    // Qt's type table is guarded by locks the thread checker cannot see: the
    // engine's types are registered here, before the login threads and this
    // thread's event loop could reach the table at once.
    RegisterServerAgentMetaTypes();
    // As the client does at start: its main thread's queue is set up (its
    // notifier registers Qt's own socket types) before any session thread.
    sb::MainThread::attach();
    const Peers::FakeRecorder::LiveChannel channel = Peers::TestSourceLiveChannel(5, true);
    ASSERT_FALSE(channel.frames.empty()) << "ffmpeg made no media";
    recorder.setLiveChannel(1, channel);
    recorder.setLiveChannel(2, channel);
    recorder.config().profilesText = sb::test::kTwoCameraProfiles;
    ASSERT_TRUE(recorder.start());
  }

  std::shared_ptr<sb::ServerInfo> recorderRecord() { return sb::test::siteOf(recorder, 0); }
  std::shared_ptr<sb::ServerInfo> siteRecord() { return sb::test::frontedSiteOf(site.port()); }

  // Runs the application's events on this thread, where the sessions'
  // login reports land, until `done` holds or the time is up.
  static bool pumpUntil(const std::function<bool()> &done, std::chrono::seconds limit = 60s) {
    return sbtest::pumpMainThreadUntil(done, limit);
  }
  void openShowAndLogOut();
  Peers::FakeRecorder recorder;
};

// One run of the screens' session: both servers opened, pictures on every
// channel, logout and the manager's end.
void ServerManagerEndToEnd::openShowAndLogOut() {
  sb::BridgeServices services;
  services.settings.liveCheckPeriod = 20000;
  auto manager = std::make_unique<sb::ServerManager>(services);
  SiteReports siteReports;
  sbtest::RecordingDisplayListener display;
  manager->setSiteDelegate(&siteReports);
  manager->setDisplayDelegate(&display);

  // The recorder first: a site first in the list would make the list's
  // screen choose a recording server before any camera count is told.
  auto recorderInfo = recorderRecord();
  auto siteInfo = siteRecord();
  manager->setAllServer(std::vector<std::shared_ptr<sb::ServerInfo>>{recorderInfo, siteInfo});
  manager->loginAllServer();
  ASSERT_TRUE(pumpUntil([&] { return siteReports.finished(); }));
  EXPECT_EQ(siteReports.cantConnect, 0);
  EXPECT_GE(siteReports.saves, 1);
  EXPECT_EQ(siteReports.cameraCountCalls, 1);
  EXPECT_EQ(siteReports.cameraCount, 2);  // the site's cameras come per recording server
  EXPECT_EQ(manager->getServerTypeBySrvIndex(1), sb::ControlHelper::kServerAurelin);

  // The site's cameras are listed once its background login has them.
  auto siteSession = manager->m_ControlHelperArray[1];
  handle = siteSession->m_hRoSDK;
  const bool listed = WaitForAllDevices();
  handle = nullptr;  // the session's own
  ASSERT_TRUE(listed);
  const auto recordingServers = manager->getRecordingServerByMSIndex(1);
  ASSERT_FALSE(recordingServers.empty());
  const auto first = std::find_if(recordingServers.begin(), recordingServers.end(),
                                  [](const rosdk::ST_Rp_Server &server) { return server.ID.centralID == kRecorder1; });
  ASSERT_NE(first, recordingServers.end());
  ASSERT_TRUE(manager->getCameraListFromByMSIndex(1, rosdk::ST_Rp_ID_Ext{first->ID.centralID, first->ID.localID}));
  const int32_t siteCameras = siteSession->cameraCount;
  ASSERT_GE(siteCameras, 2);
  // The total is the sum over both servers, also when the list is read again.
  EXPECT_EQ(manager->getCameraTotalNum(), 2 + siteCameras);
  ASSERT_TRUE(manager->getCameraListFromByMSIndex(1, rosdk::ST_Rp_ID_Ext{first->ID.centralID, first->ID.localID}));
  EXPECT_EQ(manager->getCameraTotalNum(), 2 + siteCameras);
  EXPECT_EQ(manager->getIndexOfServerByChannel(2), 1);
  EXPECT_EQ(manager->getIndexOfCameraByChannel(2), 0);

  // The recorder's first camera lacks the grid profile: it is opened in the
  // full view; its second is a grid tile. The site's first two cameras
  // follow, after the recorder's two channels, in their full views (the
  // fake site's cameras serve no grid-sized stream).
  manager->connectToCam(1, 0);
  manager->connectToCamWithHighResolution(0);
  for (int32_t channel : {2, 3}) {
    manager->connectToCam(channel, 0);
    manager->connectToCamWithHighResolution(channel);
  }

  const auto seen = [&](int32_t channel) {
    int n = 0;
    for (const auto &picture : display.pictures) n += picture.channel == channel;
    return n;
  };
  ASSERT_TRUE(display.waitUntil([&] { return seen(0) >= 3 && seen(1) >= 3 && seen(2) >= 3 && seen(3) >= 3; }))
      << "pictures per channel " << seen(0) << " " << seen(1) << " " << seen(2) << " " << seen(3);
  {
    std::lock_guard<std::mutex> lock(display.mutex);
    // Each channel's pictures have the size of the server it maps to.
    for (const auto &picture : display.pictures) {
      SCOPED_TRACE(picture.channel);
      ASSERT_GE(picture.channel, 0);
      ASSERT_LT(picture.channel, 4);
      if (picture.channel < 2) {
        EXPECT_EQ(picture.width, Peers::kTestSourceWidth);
        EXPECT_EQ(picture.height, Peers::kTestSourceHeight);
      } else {
        EXPECT_EQ(picture.width, kSiteWidth);
        EXPECT_EQ(picture.height, kSiteHeight);
      }
    }
    // The full view comes as I420, a grid tile as RGB.
    for (const auto &picture : display.pictures) {
      if (picture.channel < 2) {
        EXPECT_EQ(picture.rgb, picture.channel == 1) << picture.channel;
      }
    }
    EXPECT_TRUE(display.lostChannels.empty());
  }
  EXPECT_TRUE(siteSession->isRunning);
  EXPECT_TRUE(manager->m_ControlHelperArray[0]->isRunning);

  // The sessions go once their logout threads have ended; the process
  // must not end with one of them still running.
  const std::weak_ptr<sb::ControlHelper> sessions[] = {manager->m_ControlHelperArray[0], siteSession};
  siteSession.reset();
  manager->logoutAllServer();
  manager.reset();
  EXPECT_TRUE(pumpUntil([&] { return sessions[0].expired() && sessions[1].expired(); }, 30s))
      << "a session outlived its logout";
  EXPECT_TRUE(recorder.waitForLiveStreamsRunning(0, 10000));
}

// The logout leaves no thread of the client behind (the loopback peers' own
// threads aside).
TEST_F(ServerManagerEndToEnd, RecorderAndSitePicturesReachTheListenerUnderTheirChannels) {
  const int baseline = TestSupport::processThreadCount(Peers::kPeerThreadName);
  openShowAndLogOut();
  if (HasFatalFailure()) return;
  // The session's watcher is joined on the reaper's thread, which stays for
  // the next one until the client's end joins it.
  EXPECT_TRUE(pumpUntil([] { return sb::ThreadReaper::pending() == 0; }, 10s)) << "a reaped worker never ended";
  sb::ThreadReaper::finish();
  EXPECT_TRUE(pumpUntil([&] { return TestSupport::processThreadCount(Peers::kPeerThreadName) <= baseline; }, 10s))
      << TestSupport::processThreadCount(Peers::kPeerThreadName) << " threads against " << baseline;
}

}  // namespace
