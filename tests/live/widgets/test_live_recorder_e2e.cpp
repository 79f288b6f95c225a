// The live grid end to end: the real session bridge logs in to the loopback
// fake recorder with four cameras, each streaming ffmpeg's moving test
// source, and a 2X2 live view shows them. Two screenshots, at least half a
// second of the streams' time apart, differ in every tile; leaving ends every stream.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "Classes/Bridge/ServerManager.h"
#include "Classes/Screens/Live/TileImageView.h"
#include "engine/devices/servers/IServerAgent.h"
#include "peers/FakeRecorder.h"
#include "peers/FakeRecorderMedia.h"
#include "tests/bridge/ControlHelperOwner.h"
#include "tests/bridge/support/MainThreadPump.h"
#include "tests/bridge/support/RecordingListeners.h"
#include "tests/live/widgets/LiveFixture.h"

namespace {

using namespace std::chrono_literals;

constexpr int kCameras = 4;
// The test source runs at 10 pictures a second and loops after about a
// second: half a second of its time apart, every picture differs. The
// recorder sends them faster than that.
constexpr int kPicturesApart = 5;
constexpr int kIntervalMs = 40;

// Every camera with a full and a grid-sized profile, so each is a grid tile.
std::string fourCameraProfiles() {
  std::string text = "Device-Count: " + std::to_string(kCameras) + "\r\n";
  for (int d = 0; d < kCameras; ++d) {
    const std::string n = std::to_string(d);
    text += "Device-ID_" + n + ": " + std::to_string(d + 1) + "\r\nProfile-Count_" + n + ": 2\r\n";
    text += "Profile-Name_" + n + "_0: Normal\r\nVideo-Format_" + n + "_0: H264\r\nFrame-Rate_" + n +
            "_0: 10\r\nResolution_" + n + "_0: 176x144\r\nBit-Rate_" + n + "_0: 512\r\n";
    text += "Profile-Name_" + n + "_1: Low\r\nVideo-Format_" + n + "_1: H264\r\nFrame-Rate_" + n +
            "_1: 10\r\nResolution_" + n + "_1: 176x144\r\nBit-Rate_" + n + "_1: 128\r\n";
  }
  return text;
}

// Pixels of the tile that differ by more than a step of the test source's
// own colours between the two shots, in thousandths of the tile.
int changedPerMille(const QImage &a, const QImage &b, const QRect &r) {
  int changed = 0;
  int total = 0;
  for (int y = r.top(); y <= r.bottom(); y += 2)
    for (int x = r.left(); x <= r.right(); x += 2) {
      ++total;
      changed += livetest::channelDistance(a.pixel(x, y), b.pixel(x, y)) > 40;
    }
  return total ? changed * 1000 / total : 0;
}

TEST(LiveRecorderEndToEnd, FourTilesOfTheRecorderShowMovingPictures) {
  livetest::ensureApp();
  RegisterServerAgentMetaTypes();
  const Peers::FakeRecorder::LiveChannel channel = Peers::TestSourceLiveChannel(kIntervalMs, true);
  ASSERT_FALSE(channel.frames.empty()) << "ffmpeg made no media";
  Peers::FakeRecorder recorder;
  recorder.config().cameraNames = {"Gate", "Yard", "Hall", "Dock"};
  recorder.config().profilesText = fourCameraProfiles();
  for (int c = 1; c <= kCameras; ++c) recorder.setLiveChannel(c, channel);
  ASSERT_TRUE(recorder.start());

  sb::BridgeServices services;
  services.settings.liveCheckPeriod = 20000;
  auto manager = sb::ServerManager::create(services);
  sbtest::RecordingSiteListener siteList;
  manager->setSiteDelegate(&siteList);
  auto site = sb::test::siteOf(recorder, 0);
  site->layoutType = sb::LivePages::k2X2;
  manager->setAllServer({site});
  manager->loginAllServer();
  ASSERT_TRUE(sbtest::pumpMainThreadUntil([&] { return siteList.cameraCountCalls + siteList.cantConnect > 0; }, 60s));
  ASSERT_EQ(siteList.cameraCount, kCameras);

  QPointer<sb::LiveViewController> live = new sb::LiveViewController(manager, site, sb::DeviceKind::Tablet);
  ASSERT_TRUE(livetest::showAndWait(live, QSize(768, 1024)));
  auto *page = live->pageAt(0);
  ASSERT_EQ(page->camNumInPage(), kCameras);
  for (int t = 0; t < kCameras; ++t) EXPECT_FALSE(page->labelAt(t)->text().isEmpty());

  // Pictures in every tile.
  const auto allShown = [&] {
    for (int t = 0; t < kCameras; ++t)
      if (page->imageAt(t)->image() == sb::SinglePageViewController_Base::placeholderPicture()) return false;
    return true;
  };
  ASSERT_TRUE(livetest::runUntil(allShown)) << "no pictures from the recorder";
  // The shot shows the pictures the tick drew just now.
  page->displayNextFrame();
  const QImage first = live->grab().toImage();
  livetest::saveScreenshot(first, "live_recorder_2x2_first");
  std::vector<uint64_t> seen(kCameras, 0);
  for (int c = 0; c < kCameras; ++c) seen[size_t(c)] = live->readImageOfCamIndex(c, 0).sequence;

  // Half a second of the streams' time: five new pictures on every channel.
  std::vector<int> fresh(kCameras, 0);
  const auto secondPassed = [&] {
    bool all = true;
    for (int c = 0; c < kCameras; ++c) {
      if (fresh[size_t(c)] < kPicturesApart) {
        const uint64_t sequence = live->readImageOfCamIndex(c, seen[size_t(c)]).sequence;
        if (sequence != seen[size_t(c)]) {
          seen[size_t(c)] = sequence;
          ++fresh[size_t(c)];
        }
      }
      all = all && fresh[size_t(c)] >= kPicturesApart;
    }
    return all;
  };
  ASSERT_TRUE(livetest::runUntil(secondPassed));
  // Then the next picture that differs from the first shot, in every tile.
  QImage later;
  std::vector<int> changed(kCameras, 0);
  const auto allMoved = [&] {
    for (int c = 0; c < kCameras; ++c) live->setImageUpdateOfCamIndex(c, true);
    page->displayNextFrame();
    later = live->grab().toImage();
    bool all = true;
    for (int t = 0; t < kCameras; ++t) {
      const QRect r(page->imageAt(t)->mapTo(live, QPoint(0, 0)), page->imageAt(t)->size());
      changed[size_t(t)] = changedPerMille(first, later, r);
      all = all && changed[size_t(t)] > 20;
    }
    return all;
  };
  const bool moved = livetest::runUntil(allMoved);
  livetest::saveScreenshot(later, "live_recorder_2x2_later");
  for (int t = 0; t < kCameras; ++t) EXPECT_GT(changed[size_t(t)], 20) << "tile " << t << " did not move";
  ASSERT_TRUE(moved);

  // Leaving ends every stream; the session logs out.
  live->stopStreamAndBackToSiteList();
  delete live.data();
  const std::weak_ptr<sb::ControlHelper> session = manager->m_ControlHelperArray[0];
  manager.reset();
  EXPECT_TRUE(sbtest::pumpMainThreadUntil([&] { return session.expired(); }, 30s)) << "a session outlived its logout";
  EXPECT_TRUE(recorder.waitForLiveStreamsRunning(0, 10000));
}

}  // namespace
