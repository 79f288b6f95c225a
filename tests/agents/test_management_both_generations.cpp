// One site, served once by the second-generation fake and once by the
// first-generation fake from the same description, logged in through the
// management agent of each generation with the real agent factory: both
// site models hold the same servers, units, cameras, inputs, outputs and
// views. Ids differ by generation (the first makes server ids from MAC
// addresses), so the models are compared by name.
#include <gtest/gtest.h>

#include <QList>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "support/AgentTestApp.h"
#include "engine/agents/CManagementServerAgent.h"
#include "engine/agents/ServerAgentFactory.h"
#include "engine/devices/agents/DeviceAgentInterfaces.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "peers/FakeFirstGenServer.h"
#include "peers/management/FakeManagementServer.h"
#include "peers/management/FakeSiteGenerator.h"
#include "peers/management/FirstGenSite.h"
#include "src/DataWrapper/LayoutWrapper.h"
#include "src/DataWrapper/ViewFolderWrapper.h"

namespace both_generations_test {

constexpr int kOk = 1000;
constexpr int kServerListCode = 1;  // request codes: data-set kind + 1
constexpr int kDeviceListCode = 2;
constexpr int kPrivateViewsCode = 8;
constexpr int kSharedViewsCode = 9;

// server name -> unit name -> its children as (kind, name)
typedef std::map<std::string, std::map<std::string, std::multiset<std::pair<std::string, std::string> > > > Units;

struct Model {
  Units units;
  std::multiset<std::string> views;  // "shared/..." or "private/..." with the folder path
};

std::string Text(const QString &text) { return text.toStdString(); }

void CollectViews(const IViewFolderWrapper *folder, const std::string &path, std::multiset<std::string> &out) {
  if (!folder) return;
  for (int i = 0; i < folder->GetViewCount(); ++i) out.insert(path + "/" + Text(folder->GetView(i)->GetName()));
  for (int i = 0; i < folder->GetFolderCount(); ++i) {
    const IViewFolderWrapper *sub = folder->GetFolder(i);
    CollectViews(sub, path + "/" + Text(sub->GetName()), out);
  }
}

// Logs the site in through the agent of the device manager's generation:
// server list, every recording server's device list, both view trees.
Model LogIn(CDeviceManager &manager, uint16_t port) {
  IManagementServerAgent *management = manager.GetManagementServerAgent();
  management->SetServerInfo("127.0.0.1", port, FakeSite::Both::kManagement, FakeSite::Both::kManagement);
  management->SetCredentials("admin", "admin");
  management->SetLoginSessionId(1);
  IRemoteInfoGetter *getter = manager.GetRemoteInfoGetter();
  Model model;
  EXPECT_EQ(getter->GetRemoteInfoList(kServerListCode, QList<qulonglong>(), 0), kOk);
  for (IRecordingServerAgent *server : manager.GetRecordingServerAgents()) {
    const qulonglong id = server->GetServerId();
    EXPECT_EQ(getter->GetRemoteInfoList(kDeviceListCode, QList<qulonglong>(), id), kOk) << id;
    auto &units = model.units[Text(server->GetName())];
    for (IDeviceUnitAgent *unit : manager.GetDeviceUnitAgents(id)) {
      auto &children = units[Text(unit->GetName())];
      for (ICameraAgent *camera : unit->GetCameraAgents()) children.insert({"camera", Text(camera->GetName())});
      for (IDIOAgent *io : unit->GetDIOAgents())
        children.insert({io->IsInput() ? "input" : "output", Text(io->GetName())});
    }
  }
  EXPECT_EQ(getter->GetRemoteInfo(kPrivateViewsCode), kOk);
  EXPECT_EQ(getter->GetRemoteInfo(kSharedViewsCode), kOk);
  CollectViews(management->GetPrivateViewTree(), "private", model.views);
  CollectViews(management->GetSharedViewTree(), "shared", model.views);
  return model;
}

TEST(BothGenerations, OneSiteGivesTheSameModelInEitherGeneration) {
  AgentTestApp();
  RegisterServerAgentMetaTypes();
  InstallServerAgentFactory();
  const FakeManagementServer::Site site = FakeSite::bothGenerationsSite();

  FakeManagementServer second(site);
  CDeviceManager secondSite;
  secondSite.CreateManagementServerAgent(kSiteGenerationSecond);
  const Model secondModel = LogIn(secondSite, second.port());

  FakeFirstGenServer first("admin", "admin");
  serveFirstGenSite(first, site);
  CDeviceManager firstSite;
  firstSite.CreateManagementServerAgent(kSiteGenerationFirst);
  const Model firstModel = LogIn(firstSite, first.port());

  // The description's recording servers, each with units, cameras and I/O.
  ASSERT_EQ(secondModel.units.size(), 2u);
  size_t cameras = 0, io = 0;
  for (const auto &server : secondModel.units)
    for (const auto &unit : server.second)
      for (const auto &child : unit.second) (child.first == "camera" ? cameras : io)++;
  EXPECT_GT(cameras, 0u);
  EXPECT_GT(io, 0u);
  EXPECT_FALSE(secondModel.views.empty());

  // A first-generation management server is an archiver too: it is also a
  // recording server of the site, with no units of its own here.
  Units firstUnits = firstModel.units;
  ASSERT_EQ(firstUnits.count("Management"), 1u);
  EXPECT_TRUE(firstUnits["Management"].empty());
  firstUnits.erase("Management");
  EXPECT_EQ(firstUnits, secondModel.units);
  EXPECT_EQ(firstModel.views, secondModel.views);
}

}  // namespace both_generations_test
