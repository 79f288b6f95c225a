// The shell started as a user starts it: on a data folder that an earlier
// run left with sites stored, with the real session bridge unless the
// options name another session maker, its window shown.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <vector>

#include "Classes/App/LiveViewAppDelegate.h"
#include "peers/FakeRecorder.h"
#include "tests/peers/ClientSiteStore.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace sb::test {

// A fake recorder whose two cameras each have a full and a low profile: a
// grid streams both (in their low profile), a single camera its full one.
inline Peers::FakeRecorder::Config twoProfileCameras() {
  Peers::FakeRecorder::Config config;
  config.rospServerType = "Kel Vandor";
  config.profilesText =
      "Device-Count: 2\r\nDevice-ID_0: 1\r\nProfile-Count_0: 2\r\nProfile-Name_0_0: Normal\r\n"
      "Video-Format_0_0: H264\r\nFrame-Rate_0_0: 10\r\nResolution_0_0: 176x144\r\nBit-Rate_0_0: 512\r\n"
      "Profile-Name_0_1: Low\r\nVideo-Format_0_1: H264\r\nFrame-Rate_0_1: 5\r\nResolution_0_1: 88x72\r\n"
      "Bit-Rate_0_1: 128\r\nDevice-ID_1: 2\r\nProfile-Count_1: 2\r\nProfile-Name_1_0: Normal\r\n"
      "Video-Format_1_0: H264\r\nFrame-Rate_1_0: 10\r\nResolution_1_0: 176x144\r\nBit-Rate_1_0: 512\r\n"
      "Profile-Name_1_1: Low\r\nVideo-Format_1_1: H264\r\nFrame-Rate_1_1: 5\r\nResolution_1_1: 88x72\r\n"
      "Bit-Rate_1_1: 128\r\n";
  return config;
}

inline void storeSites(const QString &data, const std::vector<std::shared_ptr<sb::ServerInfo>> &sites) {
  Peers::ClientSiteStore stored(data);
  stored.store.displayedObjects() = sites;
  ASSERT_TRUE(stored.store.save());
}

// `app` is assigned before it launches: a session maker among the options
// may reach the shell through it.
inline void launchShell(const sb::LiveViewAppDelegate::Options &options,
                        std::unique_ptr<sb::LiveViewAppDelegate> &app) {
  app = std::make_unique<sb::LiveViewAppDelegate>(options);
  ASSERT_TRUE(app->didFinishLaunching());
  ASSERT_TRUE(sb::test::showAndWait(app->window()));
}

inline void launchShellOn(const QString &data, const std::vector<std::shared_ptr<sb::ServerInfo>> &sites,
                          std::unique_ptr<sb::LiveViewAppDelegate> &app) {
  ASSERT_NO_FATAL_FAILURE(storeSites(data, sites));
  sb::LiveViewAppDelegate::Options options;
  options.dataFolder = data;
  launchShell(options, app);
}

}  // namespace sb::test
