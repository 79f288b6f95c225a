// The settings the live stream clients' tests run with: reconnects after
// 0.1 s, no live-view configuration file, short idle waits. What was set
// before comes back when the scope ends.
#pragma once

#include <gtest/gtest.h>

#include "engine/streaming/live/LiveSettings.h"
#include "sysutils/Settings.h"

class LiveTestSettings {
 public:
  LiveTestSettings() : saved_(SysUtils::settings()) {
    SysUtils::settings().reconnectBackoffMicros = 100000;
    Streaming::liveSettings() = Streaming::LiveSettings();
    Streaming::liveSettings().configFile = ::testing::TempDir() + "/no-liveview.ini";
    Streaming::liveSettings().waitIdleSleepMillis = 10;
  }
  ~LiveTestSettings() {
    SysUtils::settings() = saved_;
    Streaming::liveSettings() = Streaming::LiveSettings();
  }
  LiveTestSettings(const LiveTestSettings&) = delete;
  LiveTestSettings& operator=(const LiveTestSettings&) = delete;

 private:
  SysUtils::Settings saved_;
};
