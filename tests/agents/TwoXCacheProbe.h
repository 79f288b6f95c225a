// A second-generation management agent opened up for the tests of its cached
// loading and its saves: the per-set loaders, the four saves and the held
// matrices and E-Maps become reachable, and the signals those operations send
// are recorded in order (on the calling thread, or the worker's for queued
// saves). Beside it, a
// temporary folder that holds one site's setting-cache file.
#pragma once

#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "engine/agents/CManagementServerAgentTwoX.h"
#include "engine/devices/cache/CLocalServerSettingCache.h"
#include "engine/devices/support/ViewTree.h"
#include "support/AgentTestApp.h"

namespace two_x_cache_probe {

class Agent : private ApplicationFirst, public CManagementServerAgentTwoX {
 public:
  Agent(CDeviceManager *manager, const QString &cacheFolder, uint16_t port) : CManagementServerAgentTwoX(manager) {
    GetSettingCache()->SetCacheFile(cacheFolder, "admin");
    SetServerInfo("127.0.0.1", port, kManagementId, kManagementId);
    SetAccount("admin", "admin");
    CDeviceAgent::SetSessionId(1);
    connect(this, &IServerAgent::LocallyGotData, [this](IServerAgent::ERemotelyGotDataType kind) {
      std::lock_guard<std::mutex> guard(mutex);
      announced.push_back(static_cast<int>(kind));
    });
    const auto record = [this](const char *name) {
      return [this, name](bool ok, int code) {
        std::lock_guard<std::mutex> guard(mutex);
        finished.push_back(std::string(name) + "(" + (ok ? "true" : "false") + "," + std::to_string(code) + ")");
        changed.notify_all();
      };
    };
    connect(this, &IServerAgent::SavePrivateViewsFinished, record("PrivateViews"));
    connect(this, &IServerAgent::SaveSharedViewsFinished, record("SharedViews"));
    connect(this, &IServerAgent::SaveEMapsFinished, record("EMaps"));
    connect(this, &IServerAgent::SavePanoramasFinished, record("Panoramas"));
  }
  ~Agent() override {
    StopThread();
    // Nulled here, so that the base finds nothing left to release either way.
    ReleaseViewProfileFolderTree(privateProfileTree);
    privateProfileTree = nullptr;
    ReleaseViewProfileFolderTree(sharedProfileTree);
    sharedProfileTree = nullptr;
  }

  using CManagementServerAgentTwoX::LoadLocalEMapTreeList;
  using CManagementServerAgentTwoX::LoadLocalMatrixList;
  using CManagementServerAgentTwoX::LoadLocalPanoramaList;
  using CManagementServerAgentTwoX::LoadLocalPrivateViewTree;
  using CManagementServerAgentTwoX::LoadLocalSharedViewTree;
  using CManagementServerAgentTwoX::LoadLocalViewLayoutList;
  using CManagementServerAgentTwoX::SaveEMaps;
  using CManagementServerAgentTwoX::SavePanoramas;
  using CManagementServerAgentTwoX::SavePrivateViews;
  using CManagementServerAgentTwoX::SaveSharedViews;

  std::vector<SMatrixInfo> &Matrices() { return matrices; }
  QList<SEMapIndicatorInfo> &EMaps() { return eMapList; }
  QList<CPanoramaWrapper *> &Panoramas() { return panoramaList; }

  std::vector<int> Announced() {
    std::lock_guard<std::mutex> guard(mutex);
    return announced;
  }
  std::vector<std::string> Finished() {
    std::lock_guard<std::mutex> guard(mutex);
    return finished;
  }
  // Saves queued on the worker report there; waits for `n` reports in all.
  bool WaitFinished(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return finished.size() >= n; });
  }

  static constexpr qulonglong kManagementId = 1;

 private:
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> announced;
  std::vector<std::string> finished;
};

// A folder for one test's cache file, gone with the test.
class CacheFolder {
 public:
  QString Path() const { return dir.path() + "/site"; }
  bool Valid() const { return dir.isValid(); }

 private:
  QTemporaryDir dir;
};

}  // namespace two_x_cache_probe
