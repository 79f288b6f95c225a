// A first-generation site for the management agent's tests: a real device
// manager holding the agent as its management agent, which speaks to a fake
// first-generation server, and a recorder of the
// agent's announcements and save results (connected directly: the fetches
// and saves under test run on the test's own thread).
#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/AgentTestApp.h"
#include "engine/agents/CManagementServerAgentOneX.h"
#include "engine/agents/ServerAgentFactory.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/servers/IServerAgentFactory.h"
#include "peers/FakeFirstGenServer.h"

namespace OneXSite {

constexpr int kOk = 1000;
constexpr uint64_t kManagementId = 0x5100000051ULL;

// The agent with its protected operations and held data sets in reach.
class Agent : public CManagementServerAgentOneX {
 public:
  using CManagementServerAgentOneX::CManagementServerAgentOneX;
  // What a server-list fetch records of one server.
  void RegisterServer(uint64_t serverId, uint32_t centralId, int kind) {
    std::lock_guard<std::mutex> guard(entityMapLock);
    serverEntityMap.emplace(serverId, centralId);
    entityServerMap[std::make_pair(centralId, kind)] = serverId;
  }
  std::map<uint64_t, uint32_t> ServerEntities() {
    std::lock_guard<std::mutex> guard(entityMapLock);
    return serverEntityMap;
  }

  using CManagementServerAgentOneX::SaveEMaps;
  using CManagementServerAgentOneX::SavePanoramas;
  using CManagementServerAgentOneX::SavePrivateViews;
  using CManagementServerAgentOneX::SaveSharedViews;
  const QList<SEMapIndicatorInfo> &EMaps() const { return eMapList; }
  const QList<CPanoramaWrapper *> &Panoramas() const { return panoramaList; }
  std::string RoleBits() {
    std::string bits;
    char c = 0;
    for (int32_t i = 0; roleInfo.GetGeneralItemAccess(c, i); ++i) bits += c;
    return bits;
  }
  std::vector<SAccessRightTableEntry> AccessTable() const { return accessRightTable; }
  QMap<unsigned int, QString> EventNames(qulonglong serverId) const { return eventNames.value(serverId); }
};

// Makes the test's agent in place of the real one; every other agent is
// the real factory's.
class Factory : public IServerAgentFactory {
 public:
  CDeviceAgent *CreateManagementServerAgent(uint32_t, CDeviceManager *manager) override { return new Agent(manager); }
  CDeviceAgent *CreateRecordingServerAgent(uint32_t generation) override {
    return real.CreateRecordingServerAgent(generation);
  }
  CDeviceAgent *CreateMetadataServerAgent() override { return real.CreateMetadataServerAgent(); }

 private:
  CServerAgentFactory real;
};

// Announcements and save results, in order.
class Recorder {
 public:
  explicit Recorder(IServerAgent *agent) {
    QObject::connect(
        agent, &IServerAgent::RemotelyGotData, agent,
        [this](IServerAgent::ERemotelyGotDataType type) { Add(got, static_cast<int>(type)); }, Qt::DirectConnection);
    const auto saved = [this](const char *what) {
      return [this, what](bool success, int code) {
        Add(saves, std::string(what) + (success ? " ok " : " failed ") + std::to_string(code));
      };
    };
    QObject::connect(agent, &IServerAgent::SavePrivateViewsFinished, agent, saved("private"), Qt::DirectConnection);
    QObject::connect(agent, &IServerAgent::SaveSharedViewsFinished, agent, saved("shared"), Qt::DirectConnection);
    QObject::connect(agent, &IServerAgent::SaveEMapsFinished, agent, saved("emaps"), Qt::DirectConnection);
    QObject::connect(agent, &IServerAgent::SavePanoramasFinished, agent, saved("panoramas"), Qt::DirectConnection);
    QObject::connect(
        agent, &IServerAgent::ArchiveBasicStatusArrival, agent,
        [this](int code, stArchiveBasicStatus status) {
          std::lock_guard<std::mutex> guard(lock);
          basic.emplace_back(code, status);
        },
        Qt::DirectConnection);
  }
  std::vector<int> Got() {
    std::lock_guard<std::mutex> guard(lock);
    return got;
  }
  std::vector<std::string> Saves() {
    std::lock_guard<std::mutex> guard(lock);
    return saves;
  }
  // True once `count` save results have come (the worker reports them).
  bool WaitForSaves(size_t count) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(20), [&] { return saves.size() >= count; });
  }
  std::vector<std::pair<int, stArchiveBasicStatus> > Basic() {
    std::lock_guard<std::mutex> guard(lock);
    return basic;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock);
    got.clear();
    saves.clear();
    basic.clear();
  }

 private:
  template <typename T>
  void Add(std::vector<T> &list, T value) {
    std::lock_guard<std::mutex> guard(lock);
    list.push_back(std::move(value));
    changed.notify_all();
  }
  std::mutex lock;
  std::condition_variable changed;
  std::vector<int> got;
  std::vector<std::string> saves;
  std::vector<std::pair<int, stArchiveBasicStatus> > basic;
};

// The site: the device manager made the agent, which speaks to `fake`.
class Site {
 public:
  explicit Site(FakeFirstGenServer &fake, const char *user = "admin", const char *password = "secret") {
    AgentTestApp();
    InstallServerAgentFactory();
    IServerAgentFactory *real = GetServerAgentFactory();
    static Factory factory;
    SetServerAgentFactory(&factory);
    manager.CreateManagementServerAgent(kSiteGenerationFirst);
    SetServerAgentFactory(real);
    agent = dynamic_cast<Agent *>(manager.GetManagementServerAgent());
    agent->SetServerInfo("127.0.0.1", fake.port(), kManagementId, kManagementId);
    agent->SetCredentials(user, password);
    recorder.reset(new Recorder(agent));
  }

  CDeviceManager manager;
  Agent *agent = nullptr;
  std::unique_ptr<Recorder> recorder;
};

}  // namespace OneXSite
