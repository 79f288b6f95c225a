// Listeners of ServerManager that note what reached them, for the bridge's
// tests and the screens' tests.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "Classes/Bridge/Listeners.h"
#include "Classes/Utility/RgbImage.h"

namespace sbtest {

// Runs the calls posted to the main thread so far: the manager shows its
// dialogs through it. Without an application they ran at once.
inline void RunPostedCalls() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

struct RecordingSiteListener : sb::ServerManagerSiteDelegate {
  int cameraCountCalls = 0;
  int32_t cameraCount = -1;
  int aurelin = 0;
  int cantConnect = 0;
  int saves = 0;
  void serverManagerDidGetCameraCount(sb::ServerManager &, int32_t count) override {
    ++cameraCountCalls;
    cameraCount = count;
  }
  void serverManagerloginAurelinServer(sb::ServerManager &) override { ++aurelin; }
  void serverManagerCantConnectToServer(sb::ServerManager &) override { ++cantConnect; }
  void serverManagerSaveInfo(sb::ServerManager &) override { ++saves; }
};

// Frames arrive on engine threads, so what they note is guarded.
struct RecordingDisplayListener : sb::ServerManagerDisplayDelegate {
  std::mutex mutex;
  std::condition_variable frameArrived;
  std::vector<int32_t> frameChannels;
  std::vector<QByteArray> frames;
  // Every picture, grid tile (RGB) or full view (I420): channel and size.
  struct Picture {
    int32_t channel, width, height;
    bool rgb;
  };
  std::vector<Picture> pictures;
  std::vector<int32_t> lostChannels;
  std::vector<std::pair<int32_t, int32_t>> serverDowns;
  QStringList dialogs;
  int savedLayouts = 0;
  int refreshedLayouts = 0;
  void serverManagerDidRefreshImageBuf(sb::ServerManager &, int32_t channel, const QByteArray &img, int32_t width,
                                       int32_t height, sb::VideoColour) override {
    std::lock_guard<std::mutex> lock(mutex);
    frameChannels.push_back(channel);
    frames.push_back(img);
    pictures.push_back({channel, width, height, false});
    frameArrived.notify_all();
  }
  void serverManagerDidRefreshImages(sb::ServerManager &, int32_t channel, const sb::RgbImage &img) override {
    std::lock_guard<std::mutex> lock(mutex);
    pictures.push_back({channel, img.width(), img.height(), true});
    frameArrived.notify_all();
  }
  // Waits (real time, as a safety net only) until `pred` holds; it runs
  // under the listener's lock.
  bool waitUntil(const std::function<bool()> &pred, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mutex);
    return frameArrived.wait_for(lock, limit, pred);
  }
  // Waits (real time, as a safety net only) until `count` frames arrived.
  bool waitForFrames(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return frameArrived.wait_for(lock, std::chrono::seconds(10), [&] { return frames.size() >= count; });
  }
  void serverManagerDidCameraSessionLost(sb::ServerManager &, int32_t channel) override {
    std::lock_guard<std::mutex> lock(mutex);
    lostChannels.push_back(channel);
  }
  void serverManagerDidServerDown(sb::ServerManager &, int32_t server, int32_t eventID) override {
    serverDowns.emplace_back(server, eventID);
  }
  void serverManagerShowDialog(sb::ServerManager &, const QString &msg) override { dialogs << msg; }
  void serverManagerDidSaveLayout(sb::ServerManager &) override { ++savedLayouts; }
  void serverManagerRefreshAllLayout(sb::ServerManager &) override { ++refreshedLayouts; }
};

struct RecordingEventListener : sb::ServerManagerEventDelegate {
  std::vector<int32_t> frameChannels;
  std::vector<int32_t> serverDowns;
  void serverManagerEventDidRefreshImageBuf(sb::ServerManager &, int32_t channel, const QByteArray &, int32_t, int32_t,
                                            sb::VideoColour) override {
    frameChannels.push_back(channel);
  }
  void serverManagerDidServerDown(sb::ServerManager &, int32_t eventID) override { serverDowns.push_back(eventID); }
};

}  // namespace sbtest
