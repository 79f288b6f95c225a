// The second-generation management agent as the base's tests drive it: the
// real agent over the fake management server, with an E-Map picture agent
// when the generation has not made one, access to the held data sets, and
// a record of what the generation's save operations were handed. The saves
// of view trees go on to the generation's own; the E-Map and panorama saves
// answer as the test says, so that what the base does with either answer
// shows. Beside it, a recorder of the agent's finished-signals, connected
// directly (they come on the worker).
#pragma once

#include <QList>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/agents/CManagementServerAgentTwoX.h"
#include "engine/devices/emap/CEMapImageAgentTwoX.h"
#include "engine/devices/servers/ServerEntries.h"
#include "peers/management/FakeManagementServer.h"
#include "src/DataWrapper/EMapWrapper.h"
#include "src/DataWrapper/LayoutWrapper.h"
#include "src/DataWrapper/PanoramaWrapper.h"
#include "src/DataWrapper/ViewFolderWrapper.h"
#include "support/AgentTestApp.h"

namespace ManagementProbe {

// The names of the views directly in a folder, in order.
inline std::vector<std::string> ViewNames(const IViewFolderWrapper *folder) {
  std::vector<std::string> names;
  if (!folder) return names;
  for (int i = 0; i < folder->GetViewCount(); ++i) names.push_back(folder->GetView(i)->GetName().toStdString());
  return names;
}

// A folder holding one view per name.
inline CViewFolderWrapper *FolderOfViews(const std::vector<std::string> &names) {
  auto *folder = new CViewFolderWrapper;
  for (const std::string &name : names) {
    auto *view = new CLayoutWrapper;
    view->SetName(QString::fromStdString(name));
    view->AddCell(1, 0, 0, 1, 1);
    folder->AddView(view);
  }
  return folder;
}

// A site of the fake with one session and the account the agent logs in with.
inline FakeManagementServer::Site LoggedInSite(unsigned int session) {
  FakeManagementServer::Site site;
  site.session = session;
  site.users.push_back({"operator", "secret", 1});
  return site;
}

class Agent : private ApplicationFirst, public CManagementServerAgentTwoX {
 public:
  explicit Agent(CDeviceManager *manager) : CManagementServerAgentTwoX(manager) {
    if (!GetEMapAgent()) SetEMapAgent(new CEMapImageAgentTwoX(GetSettingCache()));
  }
  ~Agent() override { StopThread(); }

  // Address, account and session of LoggedInSite, as the dispatcher hands
  // them over at login.
  void LogIn(const FakeManagementServer &fake, qulonglong serverId, unsigned int session) {
    SetBasicInfo("127.0.0.1", fake.port(), serverId, serverId);
    SetCredentials("operator", "secret");
    SetSessionId(session);
  }

  using CManagementServerAgent::eMapList;
  using CManagementServerAgent::eventNames;
  using CManagementServerAgent::managementVolumeMissing;
  using CManagementServerAgent::matrices;
  using CManagementServerAgent::panoramaList;
  using CManagementServerAgent::privateProfileTree;
  using CManagementServerAgent::privateViewTree;
  using CManagementServerAgent::roleInfo;
  using CManagementServerAgent::serverEvents;
  using CManagementServerAgent::sharedProfileTree;
  using CManagementServerAgent::sharedViewTree;
  using CManagementServerAgent::siteEvents;

  // Holds every view-tree save until Open(), so that later requests queue
  // up behind it.
  void CloseGate() {
    std::lock_guard<std::mutex> guard(lock);
    gateOpen = false;
  }
  void OpenGate() {
    {
      std::lock_guard<std::mutex> guard(lock);
      gateOpen = true;
    }
    changed.notify_all();
  }
  // Waits until `count` view-tree saves have begun.
  bool WaitForViewSaves(size_t count) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(20), [&] { return viewSaves.size() >= count; });
  }
  std::vector<std::vector<std::string> > ViewSaves() {
    std::lock_guard<std::mutex> guard(lock);
    return viewSaves;
  }
  void AnswerSaves(bool eMaps, bool panoramas) {
    std::lock_guard<std::mutex> guard(lock);
    eMapAnswer = eMaps;
    panoramaAnswer = panoramas;
  }
  std::vector<std::vector<qulonglong> > EMapSaves() {
    std::lock_guard<std::mutex> guard(lock);
    return eMapSaves;
  }
  std::vector<std::vector<qulonglong> > PanoramaSaves() {
    std::lock_guard<std::mutex> guard(lock);
    return panoramaSaves;
  }
  QList<qulonglong> HeldEMapIds() {
    QList<qulonglong> ids;
    for (const SEMapIndicatorInfo &record : eMapList) ids.append(record.id);
    return ids;
  }
  QList<qulonglong> HeldPanoramaIds() {
    QList<qulonglong> ids;
    for (const CPanoramaWrapper *panorama : panoramaList) ids.append(panorama->GetId());
    return ids;
  }

 protected:
  void SavePrivateViews(CViewFolderWrapper *root) override {
    RecordViewSave(root);
    CManagementServerAgentTwoX::SavePrivateViews(root);
  }
  void SaveSharedViews(CViewFolderWrapper *root) override {
    RecordViewSave(root);
    CManagementServerAgentTwoX::SaveSharedViews(root);
  }
  bool SaveEMaps(QList<CEMapWrapper *> &list) override {
    std::vector<qulonglong> ids;
    for (const CEMapWrapper *eMap : list) ids.push_back(eMap->GetId());
    std::lock_guard<std::mutex> guard(lock);
    eMapSaves.push_back(ids);
    return eMapAnswer;
  }
  bool SavePanoramas(QList<CPanoramaWrapper *> &list) override {
    std::vector<qulonglong> ids;
    for (const CPanoramaWrapper *panorama : list) ids.push_back(panorama->GetId());
    std::lock_guard<std::mutex> guard(lock);
    panoramaSaves.push_back(ids);
    return panoramaAnswer;
  }

 private:
  void RecordViewSave(CViewFolderWrapper *root) {
    std::unique_lock<std::mutex> guard(lock);
    // Read the tree first: it must be whole however long the save waits.
    viewSaves.push_back(ViewNames(root));
    changed.notify_all();
    changed.wait_for(guard, std::chrono::seconds(20), [&] { return gateOpen; });
  }

  std::mutex lock;
  std::condition_variable changed;
  bool gateOpen = true;
  std::vector<std::vector<std::string> > viewSaves;
  bool eMapAnswer = true;
  bool panoramaAnswer = true;
  std::vector<std::vector<qulonglong> > eMapSaves;
  std::vector<std::vector<qulonglong> > panoramaSaves;
};

// The agent's finished-signals as lines "<signal> <success> <code>", with
// the failed servers of a migration as "type:id:code" after them.
class Signals {
 public:
  explicit Signals(IServerAgent *agent) {
    const auto direct = Qt::DirectConnection;
    QObject::connect(
        agent, &IServerAgent::SavePrivateProfilesFinished, agent,
        [this](bool ok, int code) { Add("private " + Outcome(ok, code)); }, direct);
    QObject::connect(
        agent, &IServerAgent::SaveSharedProfilesFinished, agent,
        [this](bool ok, int code) { Add("shared " + Outcome(ok, code)); }, direct);
    QObject::connect(
        agent, &IServerAgent::CompareUserMatrixPriorityFinished, agent,
        [this](bool ok, int code) { Add("compare " + Outcome(ok, code)); }, direct);
    QObject::connect(
        agent, &IServerAgent::MigrateServerFinished, agent,
        [this](bool ok, int code, QList<FailServer> failed) {
          std::string line = "migrate " + Outcome(ok, code);
          for (const FailServer &f : failed)
            line += " " + std::to_string(f.type) + ":" + std::to_string(f.id) + ":" + std::to_string(f.errorCode);
          Add(line);
        },
        direct);
  }

  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(20), [&] { return lines.size() >= count; });
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(lock);
    return lines;
  }

  // Called from the worker as each signal comes.
  std::function<void(const std::string &)> onSignal;

 private:
  static std::string Outcome(bool ok, int code) { return std::string(ok ? "true " : "false ") + std::to_string(code); }
  void Add(const std::string &line) {
    if (onSignal) onSignal(line);
    {
      std::lock_guard<std::mutex> guard(lock);
      lines.push_back(line);
    }
    changed.notify_all();
  }

  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> lines;
};

}  // namespace ManagementProbe
