// The second-generation management agent's saves of view trees, E-Maps and
// panoramas against the fake management server: each goes out between
// beginCommit and endCommit, a refused set operation still ends its commit,
// and only a change the server accepted through the end of its commit
// reaches the setting cache (a refused endCommit reports failure with its
// code and the cache keeps the earlier entry). What a save cached is what a
// later cached start shows.
#include <gtest/gtest.h>

#include <QList>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/agents/CManagementServerAgentTwoX.h"
#include "engine/devices/cache/CLocalServerSettingCache.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/soap/envelope/SoapContextWrapper.h"
#include "peers/management/FakeManagementServer.h"
#include "peers/management/FakeSiteGenerator.h"
#include "src/DataWrapper/EMapWrapper.h"
#include "src/DataWrapper/LayoutWrapper.h"
#include "src/DataWrapper/PanoramaWrapper.h"
#include "src/DataWrapper/ViewFolderWrapper.h"
#include "tests/agents/ServerAgentProbe.h"
#include "tests/agents/TwoXCacheProbe.h"

namespace management_save_test {

namespace mgmt = OrvoBoreaManagementService;
using Fake = FakeManagementServer;
using SoapBindings::ManagementTypeId;
using two_x_cache_probe::Agent;
using two_x_cache_probe::CacheFolder;

// These two ids go into the saved view cell, the E-Map marker and the panorama sources. The
// restart test looks the stream and the marker up by them again, so inputs and expectations have
// to keep sharing the constants.
constexpr uint64_t kCamera = 3001;
constexpr uint64_t kRecorder = 1001;

// ---- Inputs of one item each, told apart by their name ----

std::unique_ptr<CViewFolderWrapper> ViewTree(const std::string &label) {
  // The label goes on the view and not on the root, because the cache and server checks read the
  // name of the first view. The root's own name is not what a cached start shows: the restart test
  // expects "Private Views" and "Public Views" there.
  auto root = std::make_unique<CViewFolderWrapper>();
  root->SetName("Mine");
  auto *view = new CLayoutWrapper();
  view->SetId(77);
  view->SetName(QString::fromStdString(label));
  // AddCell returns the cell's index, which the stream source needs. The second cell gets no
  // source, so the tree carries one cell of each sort; the restart test counts both and reads the
  // stream of cell 0.
  const int32_t cell = view->AddCell(kLayoutCellSingleStream, 0, 0, 1, 1);
  view->SetCellStreamSource(cell, 0, kRecorder, kCamera, 1, false);
  view->AddCell(kLayoutCellPlain, 0, 1, 1, 1);
  root->AddView(view);
  return root;
}

// Holds the wrappers as raw pointers and deletes them in its destructor, so it has to outlive the
// save that reads them. It must not be copied: both copies would delete the same wrappers.
struct EMapInput {
  explicit EMapInput(const std::string &label) {
    SEMapIndicatorInfo map;
    InitEMapDefaults(&map);
    map.kind = kEMapIndicator;
    map.id = 500;
    map.name = label;
    map.imageId = 9;
    SEMapIndicatorInfo camera;
    camera.kind = kEMapCameraIndicator;
    camera.id = 501;
    camera.name = "Door camera";
    camera.associateServerId = kRecorder;
    camera.associateDeviceId = kCamera;
    // The marker joins the map's list before the wrapper is built from the map. The restart test
    // later finds it as indicator 0 under kRecorder and kCamera.
    map.subIndicatorList.push_back(camera);
    wrappers.append(new CEMapWrapper(map));
    // Not an E-Map: it gives the list nothing.
    wrappers.append(new CEMapWrapper(camera));
  }
  ~EMapInput() { qDeleteAll(wrappers); }
  QList<CEMapWrapper *> wrappers;
};

// Owns its wrapper in the same way as EMapInput, with the same rule against copying.
struct PanoramaInput {
  explicit PanoramaInput(const std::string &label) {
    auto *panorama = new CPanoramaWrapper();
    panorama->SetId(600);
    panorama->SetName(QString::fromStdString(label));
    panorama->SetEyeRotateH(0.5);
    SPanoramaSourceInfo first;
    first.sourceServerId = kRecorder;
    first.sourceDeviceId = kCamera;
    // The second source starts as a copy of the first and then differs in device id (3002) and
    // profile. Profile 1 at index 1 lets the restart test see that the sources kept their order.
    SPanoramaSourceInfo second = first;
    second.sourceDeviceId = kCamera + 1;
    second.profileId = 1;
    panorama->SetSourceList({&first, &second});
    wrappers.append(panorama);
  }
  ~PanoramaInput() { qDeleteAll(wrappers); }
  QList<CPanoramaWrapper *> wrappers;
};

// The name of the first item a cache entry holds; empty when it holds none.
template <typename Answer, typename Pick>
std::string CachedLabel(CLocalServerSettingCache &cache, ManagementTypeId type, uint64_t key, Pick pick) {
  // The context stays alive until pick has returned its string by value, so no pointer into the
  // loaded answer leaves this function.
  SoapContextWrapper context;
  void *loaded = nullptr;
  cache.LoadSetting(context, type, &loaded, key);
  // The pointer alone decides whether there is an entry; LoadSetting's result is not looked at.
  // The cast is unchecked, so Answer must be the response class that belongs to the given type.
  return loaded ? pick(*static_cast<Answer *>(loaded)) : std::string();
}

// Lets one test body run for several settings: the closures save a labelled item, then read its
// label back from the cache and from the server. Both readers give an empty string when the item
// is not there, so a comparison with a label fails instead of crashing.
struct SaveKind {
  const char *name;
  // The name under which the fake records the request, also used to arm a failure for it.
  const char *setOperation;
  // The prefix of the agent's finished entries, as in "EMaps(true,1000)".
  const char *signal;
  std::function<void(Agent &, const std::string &)> save;
  std::function<std::string(CLocalServerSettingCache &)> cached;
  std::function<std::string(const Fake &)> stored;
};

SaveKind ViewsKind(bool isPrivate) {
  // The tree type is both the cache key and the fake's selector: private views are read from
  // (ViewTree, 1), shared ones from (ViewTree, 0). The two kinds share one set operation, so only
  // this number tells them apart there.
  const int type = isPrivate ? 1 : 0;
  return {isPrivate ? "private views" : "shared views",
          "setViewTree",
          isPrivate ? "PrivateViews" : "SharedViews",
          [isPrivate](Agent &agent, const std::string &label) {
            std::unique_ptr<CViewFolderWrapper> root = ViewTree(label);
            if (isPrivate)
              agent.SavePrivateViews(root.get());
            else
              agent.SaveSharedViews(root.get());
          },
          [type](CLocalServerSettingCache &cache) {
            return CachedLabel<mgmt::rp__getViewTreeResponse>(
                cache, ManagementTypeId::ViewTree, type, [](const mgmt::rp__getViewTreeResponse &r) {
                  return r.viewFolder && !r.viewFolder->viewList.item.empty() ? r.viewFolder->viewList.item[0]->name
                                                                              : std::string();
                });
          },
          [type](const Fake &fake) {
            const std::vector<std::string> names = fake.storedViewNames(type);
            return names.empty() ? std::string() : names[0];
          }};
}

SaveKind EMapsKind() {
  return {"E-Maps",
          "setEMapTreeList",
          "EMaps",
          [](Agent &agent, const std::string &label) {
            EMapInput input(label);
            agent.SaveEMaps(input.wrappers);
          },
          [](CLocalServerSettingCache &cache) {
            return CachedLabel<mgmt::rp__getEMapTreeListResponse>(
                cache, ManagementTypeId::EMapTreeList, 0, [](const mgmt::rp__getEMapTreeListResponse &r) {
                  // Exactly one item is required, not just a first one. The input also passes a
                  // wrapper that is no E-Map, and a second save must replace the first; in either
                  // case a list of two gives an empty label and the comparison fails.
                  return r.eMapTreeList && r.eMapTreeList->item.size() == 1 ? r.eMapTreeList->item[0]->name
                                                                            : std::string();
                });
          },
          [](const Fake &fake) {
            const std::vector<Fake::EMap> maps = fake.storedEMaps();
            return maps.size() == 1 ? maps[0].name : std::string();
          }};
}

SaveKind PanoramasKind() {
  return {"panoramas",
          "setPanoramaList",
          "Panoramas",
          [](Agent &agent, const std::string &label) {
            PanoramaInput input(label);
            agent.SavePanoramas(input.wrappers);
          },
          [](CLocalServerSettingCache &cache) {
            return CachedLabel<mgmt::rp__getPanoramaListResponse>(
                cache, ManagementTypeId::PanoramaList, 0, [](const mgmt::rp__getPanoramaListResponse &r) {
                  // As with the E-Maps, a "next" kept beside "previous" would make two items and
                  // so an empty label.
                  return r.panoramaList && r.panoramaList->item.size() == 1 ? r.panoramaList->item[0]->name
                                                                            : std::string();
                });
          },
          [](const Fake &fake) {
            const std::vector<Fake::Panorama> panoramas = fake.storedPanoramas();
            return panoramas.size() == 1 ? panoramas[0].name : std::string();
          }};
}

// The order matters to callers: the restart test lists the finished signals in it, and the
// queued-saves test takes entry 0 as the private views.
std::vector<SaveKind> AllKinds() { return {ViewsKind(true), ViewsKind(false), EMapsKind(), PanoramasKind()}; }

Fake::Failure Fault(int code) {
  Fake::Failure failure;
  failure.errorCode = code;
  failure.errorInfo = "refused";
  return failure;
}

// One save after an accepted one ("previous"), with the server refusing one
// step of the second.
struct Scenario {
  const char *name;
  const char *refused;  // "begin", "set", "end" or null
  // With nothing refused this is 1000, the code a successful save reports.
  int code;             // the fault's errorCode, and the code reported
  bool succeeded;
  // The requests expected from the second save alone, in order. A refused "begin" has nothing
  // after it, while a refused "set" is still followed by "end".
  std::vector<const char *> operations;  // "begin", "set", "end"
  bool commitEnded;                      // the server closed the second commit
  const char *cached;
  // Kept apart from the cached label because the two differ when endCommit is refused: the server
  // then holds "next" and the cache "previous".
  const char *stored;
};

const Scenario kScenarios[] = {
    {"all accepted", nullptr, 1000, true, {"begin", "set", "end"}, true, "next", "next"},
    {"beginCommit refused", "begin", 1101, false, {"begin"}, false, "previous", "previous"},
    {"set operation refused", "set", 1102, false, {"begin", "set", "end"}, true, "previous", "previous"},
    // The server took the set operation but not the end of its commit: the
    // change may never apply, so it is reported as failed and not cached.
    {"endCommit refused", "end", 1103, false, {"begin", "set", "end"}, false, "previous", "next"},
};

// Turns a step into the request name for this kind: "set" gives "setEMapTreeList" for E-Maps. Any
// word other than "begin" and "end" counts as the set step, so a misspelt step is not noticed
// here.
std::string OperationOf(const SaveKind &kind, const std::string &step) {
  if (step == "begin") return "beginCommit";
  if (step == "end") return "endCommit";
  return kind.setOperation;
}

TEST(ManagementSave, EverySaveRunsInsideACommitAndCachesOnlyWhatTheServerAccepted) {
  for (const SaveKind &kind : AllKinds()) {
    for (const Scenario &s : kScenarios) {
      SCOPED_TRACE(std::string(kind.name) + ": " + s.name);
      // Each pair of kind and scenario gets its own folder, server and agent, so commit ids,
      // recorded requests and cache entries start afresh. The agent is declared after the manager
      // it points to and is therefore destroyed before it.
      CacheFolder folder;
      ASSERT_TRUE(folder.Valid());
      Fake fake(FakeSite::bothGenerationsSite());
      CDeviceManager manager;
      Agent agent(&manager, folder.Path(), fake.port());
      AgentTest::ConsoleCapture console;

      kind.save(agent, "previous");
      ASSERT_EQ(kind.cached(*agent.GetSettingCache()), "previous");
      // The commit id and the request count are taken between the two saves, so that the checks
      // below can tell the second save's traffic from the first's.
      const unsigned int firstCommit = fake.lastCommitId();
      const size_t heard = fake.operations().size();
      console.Clear();

      // Armed only after the first save, which would otherwise run into the failure itself. The
      // test for null comes first because a std::string cannot be made from a null pointer.
      if (s.refused) fake.failNext(OperationOf(kind, s.refused), Fault(s.code));
      kind.save(agent, "next");

      const std::vector<std::string> finished = agent.Finished();
      ASSERT_EQ(finished.size(), 2u);
      EXPECT_EQ(finished[0], std::string(kind.signal) + "(true,1000)");
      // For E-Maps with the set operation refused this expects "EMaps(false,1102)": the set
      // operation's code is reported, although the endCommit after it succeeds.
      EXPECT_EQ(finished[1],
                std::string(kind.signal) + "(" + (s.succeeded ? "true" : "false") + "," + std::to_string(s.code) + ")");
      std::vector<std::string> expected;
      for (const char *step : s.operations) expected.push_back(OperationOf(kind, step));
      const std::vector<std::string> operations = fake.operations();
      EXPECT_EQ(std::vector<std::string>(operations.begin() + heard, operations.end()), expected);

      const std::vector<unsigned int> ended = fake.endedCommits();
      // The new commit id is checked only where the scenario goes on past beginCommit; for a
      // refused beginCommit nothing is claimed about the counter.
      if (std::string(s.operations.front()) == "begin" && s.operations.size() > 1) {
        EXPECT_EQ(fake.lastCommitId(), firstCommit + 1);
      }
      // Where endCommit is refused the request was sent, yet only the first commit counts as
      // ended.
      const std::vector<unsigned int> expectedEnded = s.commitEnded
                                                          ? std::vector<unsigned int>{firstCommit, firstCommit + 1}
                                                          : std::vector<unsigned int>{firstCommit};
      EXPECT_EQ(ended, expectedEnded);

      EXPECT_EQ(kind.cached(*agent.GetSettingCache()), s.cached);
      EXPECT_EQ(kind.stored(fake), s.stored);
      if (!s.succeeded) {
        EXPECT_EQ(console.Lines("RPC Failed, error code:" + std::to_string(s.code)).size(), 1u);
      } else {
        EXPECT_TRUE(console.Lines("RPC Failed").empty());
      }
    }
  }
}

// A connection that breaks under the set operation is a failure like a
// refusal: the commit is still ended over a new connection and nothing is
// cached.
TEST(ManagementSave, ABrokenSetCallStillEndsItsCommit) {
  for (const SaveKind &kind : AllKinds()) {
    SCOPED_TRACE(kind.name);
    CacheFolder folder;
    ASSERT_TRUE(folder.Valid());
    Fake fake(FakeSite::bothGenerationsSite());
    CDeviceManager manager;
    Agent agent(&manager, folder.Path(), fake.port());
    Fake::Failure drop;
    drop.kind = Fake::Failure::Kind::kDrop;
    fake.failNext(kind.setOperation, drop);
    kind.save(agent, "next");
    ASSERT_EQ(agent.Finished().size(), 1u);
    // rfind with position 0 tests for a prefix. The code after the comma is left open, since a
    // dropped connection brings no errorCode from the server; the next check only rules out 1000.
    EXPECT_EQ(agent.Finished()[0].rfind(std::string(kind.signal) + "(false,", 0), 0u) << agent.Finished()[0];
    EXPECT_EQ(agent.Finished()[0].find(",1000)"), std::string::npos);
    EXPECT_EQ(fake.operations(), (std::vector<std::string>{"beginCommit", kind.setOperation, "endCommit"}));
    EXPECT_EQ(fake.endedCommits(), std::vector<unsigned int>{fake.lastCommitId()});
    EXPECT_EQ(kind.cached(*agent.GetSettingCache()), "");
  }
}

TEST(ManagementSave, AServerThatIsGoneFailsEverySaveWithNothingCached) {
  CacheFolder folder;
  ASSERT_TRUE(folder.Valid());
  uint16_t port = 0;
  {
    // The fake lives just long enough to give a port number. Once the block ends it no longer
    // listens there, so the saves below find no server.
    Fake fake(FakeSite::bothGenerationsSite());
    port = fake.port();
  }
  CDeviceManager manager;
  Agent agent(&manager, folder.Path(), port);
  for (const SaveKind &kind : AllKinds()) kind.save(agent, "next");
  const std::vector<std::string> finished = agent.Finished();
  ASSERT_EQ(finished.size(), 4u);
  for (const std::string &f : finished) EXPECT_NE(f.find("(false,"), std::string::npos) << f;
  for (const SaveKind &kind : AllKinds()) EXPECT_EQ(kind.cached(*agent.GetSettingCache()), "") << kind.name;
}

TEST(ManagementSave, AViewSaveWithoutATreeSendsNothing) {
  CacheFolder folder;
  ASSERT_TRUE(folder.Valid());
  Fake fake(FakeSite::bothGenerationsSite());
  CDeviceManager manager;
  Agent agent(&manager, folder.Path(), fake.port());
  agent.SavePrivateViews(nullptr);
  agent.SaveSharedViews(nullptr);
  EXPECT_TRUE(fake.operations().empty());
  // Nothing is sent, but each call still reports a failure, so whoever waits for the signal gets
  // one.
  ASSERT_EQ(agent.Finished().size(), 2u);
  EXPECT_EQ(agent.Finished()[0].rfind("PrivateViews(false,", 0), 0u);
  EXPECT_EQ(agent.Finished()[1].rfind("SharedViews(false,", 0), 0u);
}

// An empty list, or one of records that are not E-Maps, is sent as an empty
// list and cached as one.
TEST(ManagementSave, AnEmptyEMapListIsSentAndCachedEmpty) {
  CacheFolder folder;
  ASSERT_TRUE(folder.Valid());
  Fake fake(FakeSite::bothGenerationsSite());
  CDeviceManager manager;
  Agent agent(&manager, folder.Path(), fake.port());
  // Stores one map first, so that the empty list has something to replace; on an untouched server
  // the emptiness checks would prove little.
  EMapsKind().save(agent, "previous");
  ASSERT_EQ(fake.storedEMaps().size(), 1u);

  SEMapIndicatorInfo camera;
  camera.kind = kEMapCameraIndicator;
  QList<CEMapWrapper *> none;
  QList<CEMapWrapper *> noMaps{new CEMapWrapper(camera)};
  for (QList<CEMapWrapper *> *list : {&none, &noMaps}) {
    EXPECT_TRUE(agent.SaveEMaps(*list));
    EXPECT_TRUE(fake.storedEMaps().empty());
    SoapContextWrapper context;
    void *loaded = nullptr;
    agent.GetSettingCache()->LoadSetting(context, ManagementTypeId::EMapTreeList, &loaded, 0);
    // Read directly and not through CachedLabel, which gives an empty string both for a missing
    // entry and for an empty list. Here the entry and its list must exist, and only the items may
    // be absent.
    ASSERT_NE(loaded, nullptr);
    const auto *cached = static_cast<mgmt::rp__getEMapTreeListResponse *>(loaded);
    ASSERT_NE(cached->eMapTreeList, nullptr);
    EXPECT_TRUE(cached->eMapTreeList->item.empty());
  }
  qDeleteAll(noMaps);
}

// What the saves cached is what the next start shows, before any fetch.
TEST(ManagementSave, ASavedSiteComesBackOnTheNextCachedStart) {
  CacheFolder folder;
  ASSERT_TRUE(folder.Valid());
  Fake fake(FakeSite::bothGenerationsSite());
  {
    // The first agent and manager are gone before the second pair is made, so what that pair shows
    // can only come from the cache folder or the server. The unchanged request count below rules
    // out the server.
    CDeviceManager manager;
    Agent agent(&manager, folder.Path(), fake.port());
    for (const SaveKind &kind : AllKinds()) kind.save(agent, std::string("saved ") + kind.name);
    ASSERT_EQ(agent.Finished(), (std::vector<std::string>{"PrivateViews(true,1000)", "SharedViews(true,1000)",
                                                          "EMaps(true,1000)", "Panoramas(true,1000)"}));
  }
  CDeviceManager manager;
  Agent agent(&manager, folder.Path(), fake.port());
  const size_t heard = fake.operations().size();
  agent.LoadLocalData();
  EXPECT_EQ(fake.operations().size(), heard);
  EXPECT_EQ(agent.Announced(),
            (std::vector<int>{IServerAgent::GotDataType_SharedViewTree, IServerAgent::GotDataType_PrivateViewTree,
                              IServerAgent::GotDataType_EMapTreeList, IServerAgent::GotDataType_PanoramaList}));

  CViewFolderWrapper *mine = agent.GetPrivateViewTree();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->GetName(), "Private Views");
  ASSERT_EQ(mine->GetViewCount(), 1);
  const ILayoutWrapper *view = mine->GetView(0);
  EXPECT_EQ(view->GetName(), "saved private views");
  EXPECT_EQ(view->GetId(), 77u);
  ASSERT_EQ(view->GetCellCount(), 2);
  SStreamCellInfo stream;
  ASSERT_TRUE(view->GetCellSingleStream(0, 0, stream));
  EXPECT_EQ(stream.sourceDeviceId, kCamera);
  ASSERT_NE(agent.GetSharedViewTree(), nullptr);
  EXPECT_EQ(agent.GetSharedViewTree()->GetName(), "Public Views");
  EXPECT_EQ(agent.GetSharedViewTree()->GetView(0)->GetName(), "saved shared views");

  ASSERT_EQ(manager.GetEMapList().size(), 1);
  IEMapDataWrapper *map = manager.GetEMapList()[0];
  EXPECT_EQ(map->GetName(), "saved E-Maps");
  EXPECT_EQ(map->GetImageId(), 9);
  ASSERT_EQ(map->GetIndicatorCount(), 1);
  EXPECT_EQ(map->FindIndicator(kRecorder, kCamera), 0);

  ASSERT_EQ(manager.GetPanoramaList().size(), 1);
  IPanoramaWrapper *panorama = manager.GetPanoramaList()[0];
  EXPECT_EQ(panorama->GetName(), "saved panoramas");
  EXPECT_EQ(panorama->GetId(), 600u);
  ASSERT_EQ(panorama->GetSourceCount(), 2);
  EXPECT_EQ(panorama->GetSourceProfileId(1), 1);
}

// Saves queued on the worker write the cache while the dispatcher's cached
// start reads it; each save still goes out whole and in order, and the last
// one is what stays cached.
TEST(ManagementSave, QueuedSavesAndACachedStartShareTheCache) {
  CacheFolder folder;
  ASSERT_TRUE(folder.Valid());
  Fake fake(FakeSite::bothGenerationsSite());
  CDeviceManager manager;
  Agent agent(&manager, folder.Path(), fake.port());
  const std::vector<SaveKind> kinds = AllKinds();
  for (const SaveKind &kind : kinds) kind.save(agent, "first");
  constexpr int kQueued = 6;
  for (int i = 0; i < kQueued; ++i) {
    // The tree is destroyed at the end of each pass while its save may still be waiting, so
    // SetPrivateViewTree has to take what it needs before it returns.
    std::unique_ptr<CViewFolderWrapper> root = ViewTree("queued " + std::to_string(i));
    agent.SetPrivateViewTree(root.get());
  }
  for (int i = 0; i < kQueued; ++i) agent.LoadLocalData();
  // Waits for 4 direct and 6 queued saves, 10 in all. The checks below read the final state and
  // would race with the worker without this.
  ASSERT_TRUE(agent.WaitFinished(kinds.size() + kQueued));
  const std::vector<std::string> finished = agent.Finished();
  for (size_t i = kinds.size(); i < finished.size(); ++i) EXPECT_EQ(finished[i], "PrivateViews(true,1000)");
  // The loop counts from 0 to 5, so the last tree queued is "queued 5". An older label here would
  // mean the saves had overtaken each other.
  EXPECT_EQ(fake.storedViewNames(1), std::vector<std::string>{"queued 5"});
  EXPECT_EQ(kinds[0].cached(*agent.GetSettingCache()), "queued 5");
  const std::vector<unsigned int> ended = fake.endedCommits();
  EXPECT_EQ(ended.size(), kinds.size() + kQueued);
  // Commit ids grow with each beginCommit, so ended ids in rising order show that the saves ran
  // one after another.
  EXPECT_TRUE(std::is_sorted(ended.begin(), ended.end()));
}

}  // namespace management_save_test
