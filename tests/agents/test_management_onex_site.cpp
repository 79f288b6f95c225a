// A whole first-generation site through the management agent: the site the
// fake management server describes, served by the first-generation fake,
// fetched step by step after its server list, lands in the device manager
// and the agent as the same servers, views, E-Maps, panoramas, role and
// events; and what the agent then holds, saved back, carries the same names.
#include <gtest/gtest.h>

#include <QList>

#include <algorithm>
#include <string>
#include <vector>

#include "agents/OneXManagementSite.h"
#include "peers/management/FakeSiteGenerator.h"
#include "peers/management/FirstGenSite.h"
#include "src/DataWrapper/LayoutWrapper.h"
#include "src/DataWrapper/PanoramaWrapper.h"
#include "src/DataWrapper/ViewFolderWrapper.h"
#include "src/DataWrapper/ViewTypeManager.h"

namespace onex_site_test {

using namespace FakeSite::Both;
using OneXSite::kOk;
using Strings = std::vector<std::string>;

Strings Sorted(Strings names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The fake gets its answers from the description before the site is built on it, so they are ready
// for the agent's first fetch. Members are destroyed in reverse order, which takes the site down
// before the fake it was given.
class OneXWholeSite : public ::testing::Test {
 protected:
  OneXWholeSite() : description(FakeSite::bothGenerationsSite()), fake("admin", "admin") {
    serveFirstGenSite(fake, description);
    site.reset(new OneXSite::Site(fake, "admin", "admin"));
  }

  // The id the agent made for a server of the description, found by name.
  uint64_t ServerIdOf(uint64_t describedId) {
    // Two lookups are chained: the described id gives a name, and the name gives the agent whose
    // own id is returned. The server list must have been fetched by then; 0 means that no agent
    // bears the name.
    std::string name;
    for (const FakeManagementServer::Server &server : description.servers)
      if (server.id == describedId) name = server.name;
    for (IRecordingServerAgent *agent : site->manager.GetRecordingServerAgents())
      if (agent->GetName() == QByteArray::fromStdString(name)) return agent->GetServerId();
    return 0;
  }

  FakeManagementServer::Site description;
  FakeFirstGenServer fake;
  std::unique_ptr<OneXSite::Site> site;
};

TEST_F(OneXWholeSite, TheStepsBuildTheSiteModel) {
  OneXSite::Agent &agent = *site->agent;
  ASSERT_EQ(agent.GetRemoteInfoList(1, QList<qulonglong>(), 0), kOk);
  // The server list has to be fetched before these steps, because the views, maps and panoramas
  // checked below must carry the ids made for its servers.
  for (int code : {4, 7, 8, 9, 12, 13, 14, 17, 19}) ASSERT_EQ(agent.GetRemoteInfo(code), kOk) << code;
  // Ten calls lead to eleven announcements, so at least one step announces more than once. The
  // numbers are not the request codes (0 and 3 were never requested), and their order is compared
  // too, including 14, 15, 13.
  EXPECT_EQ(site->recorder->Got(), (std::vector<int>{0, 3, 6, 7, 8, 11, 12, 14, 15, 13, 18}));
  const uint64_t recorder1 = ServerIdOf(kRecorder1);
  const uint64_t recorder2 = ServerIdOf(kRecorder2);
  // Zero is what ServerIdOf returns when it finds nothing. Stopping here keeps a later comparison
  // from passing because an unresolved server id is also 0.
  ASSERT_NE(recorder1, 0u);
  ASSERT_NE(recorder2, 0u);

  // Views: the cells name the servers by the ids made for them.
  CViewFolderWrapper *shared = agent.GetSharedViewTree();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->GetName(), QString("Public Views"));
  ASSERT_EQ(shared->GetViewCount(), 1);
  const ILayoutWrapper *entrance = shared->GetView(0);
  EXPECT_EQ(entrance->GetName(), QString("Entrance"));
  EXPECT_EQ(entrance->GetId(), 1u);
  SStreamCellInfo lobby;
  bool found = false;
  // The search stops at the first match, so lobby still holds that cell's data afterwards. The
  // device id is read after the call has returned true, never from a cell without a single stream.
  for (int32_t i = 0; i < entrance->GetCellCount() && !found; ++i)
    found = entrance->GetCellSingleStream(i, 0, lobby) && lobby.sourceDeviceId == kLobbyCamera;
  ASSERT_TRUE(found);
  EXPECT_EQ(lobby.sourceServerId, recorder1);
  ASSERT_EQ(shared->GetCarouselCount(), 1);
  EXPECT_EQ(shared->GetCarousel(0)->GetDisplayDuration(), 15);
  ASSERT_EQ(shared->GetFolderCount(), 1);
  const IViewFolderWrapper *ground = shared->GetFolder(0);
  EXPECT_EQ(ground->GetName(), QString("Ground floor"));
  uint64_t id = 0;
  ASSERT_TRUE(ground->GetView(0)->GetCellPanoramaId(1, id));
  EXPECT_EQ(id, kPanorama);
  ASSERT_EQ(ground->GetFolderCount(), 1);
  // This goes one folder further down than the panorama view above, so the conversion must have
  // followed folders within folders.
  ASSERT_TRUE(ground->GetFolder(0)->GetView(0)->GetCellEMapIndicatorId(0, id));
  EXPECT_EQ(id, kSitePlan);
  CViewFolderWrapper *mine = agent.GetPrivateViewTree();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->GetName(), QString("Private Views"));
  uint64_t server = 0, device = 0;
  ASSERT_TRUE(mine->GetFolder(0)->GetView(0)->GetCellIODeviceId(0, server, device));
  EXPECT_EQ(server, recorder1);
  EXPECT_EQ(device, kDoorInput);

  const std::vector<SViewTypeInfo> layouts = agent.GetViewTypeManager()->GetServerLayoutList();
  ASSERT_EQ(layouts.size(), 2u);
  EXPECT_EQ(layouts[0].key, QString("2x2"));
  EXPECT_EQ(layouts[0].layout->GetCellCount(), 4);
  EXPECT_EQ(layouts[1].layout->GetCellCount(), 9);

  // E-Maps and panoramas in the device manager.
  const QList<IEMapDataWrapper *> maps = site->manager.GetEMapList();
  ASSERT_EQ(maps.size(), 1);
  EXPECT_EQ(maps[0]->GetId(), kSitePlan);
  const SEMapIndicatorInfo *plan = maps[0]->GetRecord();
  // The size is asserted before the entries are indexed. Their order matters as well: camera, I/O
  // point, server, then the nested floor plan.
  ASSERT_EQ(plan->subIndicatorList.size(), 4u);
  EXPECT_EQ(plan->subIndicatorList[0].kind, kEMapCameraIndicator);
  EXPECT_EQ(plan->subIndicatorList[0].associateServerId, recorder1);
  EXPECT_EQ(plan->subIndicatorList[0].associateDeviceId, kEntranceCamera);
  EXPECT_EQ(plan->subIndicatorList[1].kind, kEMapIOIndicator);
  EXPECT_EQ(plan->subIndicatorList[2].kind, kEMapServerIndicator);
  EXPECT_EQ(plan->subIndicatorList[2].associateServerId, recorder2);
  EXPECT_EQ(plan->subIndicatorList[3].id, kFloorPlan);
  const QList<IPanoramaWrapper *> panoramas = site->manager.GetPanoramaList();
  ASSERT_EQ(panoramas.size(), 1);
  EXPECT_EQ(panoramas[0]->GetName(), QString("Yard panorama"));
  ASSERT_EQ(panoramas[0]->GetSourceCount(), 2);
  // The second source is read because it belongs to recorder2, while the I/O cell above left
  // recorder1 in the same variable; a call that wrote nothing would fail the next check.
  panoramas[0]->GetSourceDeviceId(1, &server, &device);
  EXPECT_EQ(server, recorder2);
  EXPECT_EQ(device, kGateCamera);

  // The role: "010110" then "111".
  EXPECT_TRUE(agent.HasAccessRight(1, 101, 0, 0));    // position 3
  EXPECT_FALSE(agent.HasAccessRight(13, 201, 0, 0));  // position 0
  EXPECT_FALSE(agent.HasAccessRight(1, 105, 0, 0));   // position 5
  EXPECT_TRUE(agent.HasAccessRight(13, 206, 0, 0));   // position 8

  // Events: the same three for every server.
  for (uint64_t id : {recorder1, recorder2}) {
    const QList<SEventTypeItem> events = agent.GetServerSupportedEventList(id);
    ASSERT_EQ(events.size(), 3) << id;
    EXPECT_EQ(events[0].eventId, 3400u);
    EXPECT_EQ(events[1].eventId, 3001u);
    EXPECT_EQ(events[2].eventId, 3600u);
  }
  EXPECT_EQ(agent.GetEventCouples(3502), QSet<unsigned int>{3503});
}

TEST_F(OneXWholeSite, WhatTheAgentHoldsSavesBackUnderTheSameNames) {
  OneXSite::Agent &agent = *site->agent;
  ASSERT_EQ(agent.GetRemoteInfoList(1, QList<qulonglong>(), 0), kOk);
  for (int code : {9, 13, 14}) ASSERT_EQ(agent.GetRemoteInfo(code), kOk) << code;
  agent.SaveSharedViews(agent.GetSharedViewTree());
  // The shared root holds one view directly, so three names show that the save also went through
  // the folders below it. Sorting leaves the order of the walk out of the check.
  EXPECT_EQ(Sorted(FirstGenSite::lastViewNames(fake)), (Strings{"Entrance", "Plan", "Yard"}));
  QList<CEMapWrapper *> maps;
  // These wrappers belong to the test, which deletes them right after the save; the names are then
  // read from the fake, not from the wrappers.
  for (const SEMapIndicatorInfo &record : agent.EMaps()) maps.append(new CEMapWrapper(record));
  EXPECT_TRUE(agent.SaveEMaps(maps));
  qDeleteAll(maps);
  // The site plan has four direct indicators. Together with the plan itself that makes five names,
  // so the sixth must come from below the nested floor plan.
  EXPECT_EQ(Sorted(FirstGenSite::lastEMapNames(fake)),
            Sorted({"Site plan", "Entrance camera", "Door", "South", "Ground floor plan", "Yard camera"}));
  // Unlike the maps, these pointers come from the agent, and the test does not delete them.
  QList<CPanoramaWrapper *> panoramas = agent.Panoramas();
  EXPECT_TRUE(agent.SavePanoramas(panoramas));
  EXPECT_EQ(FirstGenSite::lastPanoramaNames(fake), Strings{"Yard panorama"});
  // One line per save, in the order of the calls, with the kind, the outcome and the result code.
  EXPECT_EQ(site->recorder->Saves(), (Strings{"shared ok 1000", "emaps ok 1000", "panoramas ok 1000"}));
}

}  // namespace onex_site_test
