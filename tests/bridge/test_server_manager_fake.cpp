// The scripted manager the screens' tests use: scripted logins reach the
// site list through the real answers, live requests are noted, and open
// channels get numbered colour bars.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sysutils/ManualClock.h"
#include "tests/bridge/support/FakeServerManager.h"
#include "tests/bridge/support/RecordingListeners.h"

namespace {

using sbtest::FakeServerManager;

// A negative script entry is a failed login and adds nothing to the sum: {3, -1, 2} gives 3 + 2 =
// 5 cameras and no failure report. With {-1} no login succeeds, and the failure is told once.
TEST(FakeServerManager, ScriptedLoginsReachTheSiteList) {
  struct Case {
    std::vector<int32_t> script;
    int32_t cameraCount;
    int cantConnect;
  };
  const Case cases[] = {{{4}, 4, 0}, {{3, -1, 2}, 5, 0}, {{-1}, -1, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.script.size());
    FakeServerManager manager(c.script);
    sbtest::RecordingSiteListener site;
    manager.setSiteDelegate(&site);
    manager.loginAllServer();
    // Checked straight after the call, so the fake has to answer its logins before loginAllServer
    // returns.
    EXPECT_EQ(site.cameraCount, c.cameraCount);
    EXPECT_EQ(site.cantConnect, c.cantConnect);
  }
}

TEST(FakeServerManager, OpenChannelsGetNumberedColourBars) {
  // Five channels in list order: 0 to 2 on the first server, 3 and 4 on the second, so 4 is the
  // last valid one and 9 lies outside.
  FakeServerManager manager({3, 2});
  sbtest::RecordingDisplayListener display;
  manager.setDisplayDelegate(&display);
  manager.loginAllServer();
  manager.connectToCam(1, 0);
  manager.connectToCamWithHighResolution(4);
  manager.connectToCam(9, 0);  // maps nowhere: noted, never opened
  manager.setPTZByChIndex(1, QStringLiteral("up"));
  EXPECT_EQ(manager.openChannels(), (std::vector<int32_t>{1, 4}));
  manager.pumpFrames(2);
  // Each round serves the open channels in ascending order, so frames 0 and 2 both belong to
  // channel 1 and carry the counters 0 and 1.
  EXPECT_EQ(display.frameChannels, (std::vector<int32_t>{1, 4, 1, 4}));
  ASSERT_EQ(display.frames.size(), 4u);
  EXPECT_EQ(FakeServerManager::frameCounterOf(display.frames[0]), 0u);
  EXPECT_EQ(FakeServerManager::frameCounterOf(display.frames[2]), 1u);
  // One full-size luma plane and two chroma planes of a quarter each make 3/2 bytes per pixel.
  EXPECT_EQ(display.frames[0].size(), FakeServerManager::kWidth * FakeServerManager::kHeight * 3 / 2);
  // The bars run from white to black across the picture.
  const auto *y = reinterpret_cast<const uint8_t *>(display.frames[0].constData());
  // Luma in video range, where white is 235 and black is 16 rather than 255 and 0.
  EXPECT_EQ(y[0], 235);
  EXPECT_EQ(y[FakeServerManager::kWidth - 1], 16);
  EXPECT_EQ(FakeServerManager::frameCounterOf(FakeServerManager::colourBars(0xA5C30F01u)), 0xA5C30F01u);

  manager.disconnectAllCamExceptFrom(3, 7);
  EXPECT_EQ(manager.openChannels(), (std::vector<int32_t>{4}));
  EXPECT_FALSE(manager.isServerLogouting());
  manager.logoutAllServer();
  // As with real sessions: logging out, and no longer running.
  EXPECT_TRUE(manager.isServerLogouting());
  for (const auto &helper : manager.m_ControlHelperArray) EXPECT_FALSE(helper->isRunning);
  manager.pumpFrames(1);
  EXPECT_EQ(display.frames.size(), 4u);
  // The log keeps the order of the calls and includes the one for channel 9, which opened nothing;
  // pumpFrames and the getters leave no entry.
  EXPECT_EQ(manager.calls(),
            (QStringList{QStringLiteral("loginAllServer"), QStringLiteral("connectToCam 1 0"),
                         QStringLiteral("connectToCamWithHighResolution 4"), QStringLiteral("connectToCam 9 0"),
                         QStringLiteral("setPTZByChIndex 1 up"), QStringLiteral("disconnectAllCamExceptFrom 3 7"),
                         QStringLiteral("logoutAllServer")}));
}

TEST(FakeServerManager, CamerasHaveNamesAndGridChannelsGetPictures) {
  FakeServerManager manager({2, 1});
  sbtest::RecordingDisplayListener display;
  manager.setDisplayDelegate(&display);
  manager.loginAllServer();
  EXPECT_EQ(manager.getDeviceNameByChIndex(0), QStringLiteral("Camera 1-1"));
  // Names count from one, server before camera: channel 2 comes after the two cameras of server 1,
  // so it is the first of server 2.
  EXPECT_EQ(manager.getDeviceNameByChIndex(2), QStringLiteral("Camera 2-1"));
  EXPECT_TRUE(manager.isSupportSecondProfile(2));
  manager.connectToCam(0, 0);
  manager.connectToCamWithHighResolution(2);
  manager.pumpFrames(1);
  std::lock_guard<std::mutex> lock(display.mutex);
  // The grid channel gets an RGB picture of the bars besides its frame; the
  // full-resolution channel gets the frame only.
  ASSERT_EQ(display.pictures.size(), 3u);
  EXPECT_TRUE(display.pictures[0].rgb);
  EXPECT_EQ(display.pictures[0].channel, 0);
  EXPECT_EQ(display.pictures[0].width, FakeServerManager::kWidth);
  EXPECT_FALSE(display.pictures[1].rgb);
  EXPECT_EQ(display.pictures[2].channel, 2);
  EXPECT_FALSE(display.pictures[2].rgb);
}

TEST(FakeServerManager, PumpSendsOneFramePerPeriodOfClockTime) {
  // Declared before the manager, so it is destroyed after it and outlasts the pump that runs on
  // its time.
  auto clock = std::make_unique<SysUtils::ManualClock>();
  FakeServerManager manager({2});
  sbtest::RecordingDisplayListener display;
  manager.setDisplayDelegate(&display);
  manager.loginAllServer();
  manager.connectToCam(0, 0);
  manager.startPump(40000);
  for (size_t frame = 1; frame <= 3; ++frame) {
    clock->advance(40000);
    // Waiting for each frame before the next advance keeps one period to one frame.
    ASSERT_TRUE(display.waitForFrames(frame));
  }
  // Logged out before the count, so that no later frame can upset the exact three; counters start
  // at 0, so the third frame carries 2.
  manager.logoutAllServer();
  std::lock_guard<std::mutex> lock(display.mutex);
  ASSERT_EQ(display.frames.size(), 3u);
  EXPECT_EQ(FakeServerManager::frameCounterOf(display.frames[2]), 2u);
}

}  // namespace
