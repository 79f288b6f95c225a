// The management agent's queued writes against the fake management server:
// view and profile trees saved in the order they were set, each whole even
// when a later change replaced the agent's own copy while the save waited;
// the commit bracket of profile saves with its failures (a failed set or
// end keeps the cache as it was); E-Map and panorama announcements and the
// held lists after the generation's answer; the matrix-priority comparison
// and server migration with their answers; and the requests that a stopping
// worker drops without running.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "OrvoBoreaManagementServiceH.h"
#include "engine/agents/ServerAgentFactory.h"
#include "engine/devices/cache/CLocalServerSettingCache.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/support/ViewTree.h"
#include "peers/CannedSoapPeer.h"
#include "peers/management/FakeManagementServer.h"
#include "tests/agents/ManagementAgentProbe.h"

namespace management_writes_test {

namespace mgmt = OrvoBoreaManagementService;
using Fake = FakeManagementServer;
using ManagementProbe::Agent;
using ManagementProbe::Signals;
using ProfileCache = CServerSettingCache::DataSetType;

constexpr qulonglong kManagementId = 0x300000001ULL;
constexpr unsigned int kSession = 0x3c21;
constexpr int kPrivate = 1;
constexpr int kShared = 0;

Fake::Site WritesSite() {
  Fake::Site site = ManagementProbe::LoggedInSite(kSession);
  const struct {
    uint64_t id;
    const char *kind;
  } servers[] = {{kManagementId, "manage"}, {31, "recording"}, {32, "recording"}};
  for (const auto &s : servers) {
    Fake::Server server;
    server.id = s.id;
    server.kind = s.kind;
    server.name = s.kind;
    site.servers.push_back(server);
  }
  return site;
}

Fake::Failure FaultOf(int errorCode) {
  Fake::Failure f;
  f.errorCode = errorCode;
  f.errorInfo = "refused";
  return f;
}

Fake::Failure Silence() {
  Fake::Failure f;
  f.kind = Fake::Failure::Kind::kSilence;
  return f;
}

// A plain profile tree with one profile per name, owned by the caller.
struct ProfileTree {
  explicit ProfileTree(const std::vector<std::string> &names) : root(new mgmt::ViewProfileFolder()) {
    root->name = "Profiles";
    for (const std::string &name : names) {
      mgmt::ViewProfile *profile = NewViewProfile();
      profile->name = name;
      root->viewProfileList.item.push_back(profile);
    }
  }
  ~ProfileTree() { ReleaseViewProfileFolderTree(root); }
  mgmt::ViewProfileFolder *root;
};

std::vector<std::string> StoredProfileNames(const Fake &fake, int type) {
  std::vector<std::string> names;
  for (const Fake::ViewProfile &profile : fake.storedViewProfileTree(type).profiles) names.push_back(profile.name);
  return names;
}

class ManagementWrites : public ::testing::Test {
 protected:
  ManagementWrites() : fake(WritesSite()), agent(&manager), recorder(&agent) {
    InstallServerAgentFactory();
    agent.LogIn(fake, kManagementId, kSession);
  }
  // The recorder goes before the agent: no signal may come after it.
  ~ManagementWrites() override { agent.StopThread(); }

  std::string CachedProfiles(int type) {
    return agent.GetSettingCache()->SettingText(ProfileCache::ViewProfileTree, type);
  }

  // Holds the worker in a matrix-priority call that the fake leaves
  // unanswered until Release(), so that what is queued next waits.
  void HoldWorker() {
    fake.failNext("compareUserMatrixPriority", Silence());
    agent.CompareUserMatrixPriority(kSession);
  }

  Fake fake;
  CDeviceManager manager;
  Agent agent;
  Signals recorder;
};

// Each save has its tree to itself: replacing the agent's copy while an
// earlier save still waits must neither free nor change what it sends.
TEST_F(ManagementWrites, ViewTreesQueuedBehindABusyWorkerArriveWholeAndInOrder) {
  agent.CloseGate();
  std::unique_ptr<CViewFolderWrapper> first(ManagementProbe::FolderOfViews({"first a", "first b"}));
  agent.SetPrivateViewTree(first.get());
  ASSERT_TRUE(agent.WaitForViewSaves(1));
  std::unique_ptr<CViewFolderWrapper> second(ManagementProbe::FolderOfViews({"second"}));
  std::unique_ptr<CViewFolderWrapper> third(ManagementProbe::FolderOfViews({"third a", "third b", "third c"}));
  agent.SetPrivateViewTree(second.get());
  agent.SetPrivateViewTree(third.get());
  agent.SetSharedViewTree(second.get());
  // The caller's trees are the caller's: changing them changes no save.
  second->GetView(0)->SetName("changed by the caller");
  first.reset();
  EXPECT_EQ(ManagementProbe::ViewNames(agent.GetPrivateViewTree()),
            (std::vector<std::string>{"third a", "third b", "third c"}));
  EXPECT_EQ(ManagementProbe::ViewNames(agent.GetSharedViewTree()), std::vector<std::string>{"second"});

  agent.OpenGate();
  ASSERT_TRUE(agent.WaitForViewSaves(4));
  EXPECT_EQ(agent.ViewSaves(), (std::vector<std::vector<std::string> >{
                                   {"first a", "first b"}, {"second"}, {"third a", "third b", "third c"}, {"second"}}));
}

TEST_F(ManagementWrites, NullTreesQueueNothingAndKeepTheHeldCopy) {
  std::unique_ptr<CViewFolderWrapper> views(ManagementProbe::FolderOfViews({"kept"}));
  agent.SetSharedViewTree(views.get());
  ProfileTree profiles({"kept profile"});
  agent.SetPrivateViewProfileTree(profiles.root);
  ASSERT_TRUE(recorder.WaitFor(1));

  agent.SetSharedViewTree(nullptr);
  agent.SetPrivateViewProfileTree(nullptr);
  agent.SetSharedViewProfileTree(nullptr);
  // A request queued after them is the next the worker runs.
  agent.CompareUserMatrixPriority(kSession);
  ASSERT_TRUE(recorder.WaitFor(2));
  EXPECT_EQ(recorder.Lines(), (std::vector<std::string>{"private true 1000", "compare true 1000"}));
  EXPECT_EQ(agent.ViewSaves().size(), 1u);
  EXPECT_EQ(ManagementProbe::ViewNames(agent.GetSharedViewTree()), std::vector<std::string>{"kept"});
  ASSERT_NE(agent.GetPrivateViewProfileTree(), nullptr);
  EXPECT_EQ(agent.GetPrivateViewProfileTree()->viewProfileList.item.at(0)->name, "kept profile");
}

// What the fake holds as each save reports shows which tree each save sent.
TEST_F(ManagementWrites, ProfileTreesQueuedBehindABusyWorkerArriveWholeAndInOrder) {
  std::vector<std::vector<std::string> > storedAtEachSignal;
  recorder.onSignal = [&](const std::string &line) {
    if (line.rfind("private", 0) == 0) storedAtEachSignal.push_back(StoredProfileNames(fake, kPrivate));
  };
  HoldWorker();
  {
    ProfileTree first({"first a", "first b"});
    agent.SetPrivateViewProfileTree(first.root);
  }
  ProfileTree second({"second"});
  agent.SetPrivateViewProfileTree(second.root);
  second.root->viewProfileList.item.at(0)->name = "changed by the caller";
  fake.releaseSilence();
  ASSERT_TRUE(recorder.WaitFor(3));

  const std::vector<std::string> lines = recorder.Lines();
  EXPECT_EQ(lines[1], "private true 1000");
  EXPECT_EQ(lines[2], "private true 1000");
  EXPECT_EQ(storedAtEachSignal, (std::vector<std::vector<std::string> >{{"first a", "first b"}, {"second"}}));
  EXPECT_EQ(agent.GetPrivateViewProfileTree()->viewProfileList.item.at(0)->name, "second");
  EXPECT_NE(CachedProfiles(kPrivate).find("second"), std::string::npos);
}

// The commit bracket: begin, set, end, each answered in turn; the cache is
// written only when all three succeeded, a begun commit is always ended.
TEST_F(ManagementWrites, ProfileSavesReportTheirCommitBracketAndCacheOnlyWhatTheServerTook) {
  const struct {
    const char *name;
    bool isPrivate;
    const char *failing;  // null: none
    int code;
    std::vector<std::string> operations;
  } cases[] = {
      {"private saved", true, nullptr, 1000, {"beginCommit", "setViewProfileTree", "endCommit"}},
      {"shared saved", false, nullptr, 1000, {"beginCommit", "setViewProfileTree", "endCommit"}},
      {"begin refused", true, "beginCommit", 1201, {"beginCommit"}},
      {"set refused", true, "setViewProfileTree", 1202, {"beginCommit", "setViewProfileTree", "endCommit"}},
      {"end refused", false, "endCommit", 1203, {"beginCommit", "setViewProfileTree", "endCommit"}},
  };
  int round = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const int type = c.isPrivate ? kPrivate : kShared;
    const std::string before = CachedProfiles(type);
    const size_t served = fake.operations().size();
    const size_t ended = fake.endedCommits().size();
    if (c.failing) fake.failNext(c.failing, FaultOf(c.code));
    const std::string name = std::string("profile ") + std::to_string(++round);
    ProfileTree tree({name});
    testing::internal::CaptureStdout();
    if (c.isPrivate)
      agent.SetPrivateViewProfileTree(tree.root);
    else
      agent.SetSharedViewProfileTree(tree.root);
    ASSERT_TRUE(recorder.WaitFor(round));
    const std::string written = testing::internal::GetCapturedStdout();

    const bool saved = c.code == 1000;
    EXPECT_EQ(recorder.Lines().back(), std::string(c.isPrivate ? "private " : "shared ") +
                                           (saved ? "true " : "false ") + std::to_string(c.code));
    const std::vector<std::string> all = fake.operations();
    EXPECT_EQ(std::vector<std::string>(all.begin() + served, all.end()), c.operations);
    const bool endTaken = c.operations.size() == 3 && !(c.failing && std::string(c.failing) == "endCommit");
    EXPECT_EQ(fake.endedCommits().size(), ended + (endTaken ? 1 : 0));
    if (saved) {
      EXPECT_NE(CachedProfiles(type).find(name), std::string::npos);
      EXPECT_TRUE(written.empty()) << written;
    } else {
      EXPECT_EQ(CachedProfiles(type), before);
      EXPECT_EQ(written, "RPC Failed, error code:" + std::to_string(c.code) + ", error info:refused");
    }
    // The agent holds the tree it was given, whatever the server said.
    const mgmt::ViewProfileFolder *held =
        c.isPrivate ? agent.GetPrivateViewProfileTree() : agent.GetSharedViewProfileTree();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->viewProfileList.item.at(0)->name, name);
  }
}

TEST_F(ManagementWrites, EMapChangesAnnounceEveryIdAtOnceAndReplaceTheListOnlyAfterASave) {
  std::vector<qulonglong> announced;
  QObject::connect(
      &manager, &IDeviceManager::DeviceUpdated, &manager, [&](qulonglong id) { announced.push_back(id); },
      Qt::DirectConnection);
  SEMapIndicatorInfo held;
  held.id = 9;
  agent.eMapList.append(held);
  held.id = 4;
  agent.eMapList.append(held);

  // Nothing given: the two held E-Maps are announced, in ascending order,
  // and an empty list is saved.
  QList<IEMapDataWrapper *> none;
  std::set<qulonglong> noIds;
  agent.UpdateEMapTreeList(none, noIds);
  EXPECT_EQ(announced, (std::vector<qulonglong>{4, 9}));
  agent.CompareUserMatrixPriority(kSession);
  ASSERT_TRUE(recorder.WaitFor(1));
  EXPECT_EQ(agent.EMapSaves(), (std::vector<std::vector<qulonglong> >{{}}));
  EXPECT_TRUE(agent.HeldEMapIds().isEmpty());
  EXPECT_TRUE(manager.GetEMapList().isEmpty());

  // A save the generation refused leaves the lists as they were.
  SEMapIndicatorInfo record;
  record.id = 12;
  CEMapWrapper given(record);
  QList<IEMapDataWrapper *> list{&given};
  std::set<qulonglong> ids{30, 2};
  announced.clear();
  agent.AnswerSaves(false, false);
  agent.UpdateEMapTreeList(list, ids);
  EXPECT_EQ(announced, (std::vector<qulonglong>{2, 12, 30}));
  agent.CompareUserMatrixPriority(kSession);
  ASSERT_TRUE(recorder.WaitFor(2));
  EXPECT_TRUE(agent.HeldEMapIds().isEmpty());

  agent.AnswerSaves(true, true);
  agent.UpdateEMapTreeList(list, ids);
  agent.CompareUserMatrixPriority(kSession);
  ASSERT_TRUE(recorder.WaitFor(3));
  EXPECT_EQ(agent.HeldEMapIds(), QList<qulonglong>{12});
  ASSERT_EQ(manager.GetEMapList().size(), 1);
  EXPECT_EQ(manager.GetEMapList().at(0)->GetId(), 12u);
}

TEST_F(ManagementWrites, PanoramaChangesAnnounceEveryIdAtOnceAndAreTakenOverAfterASave) {
  std::vector<qulonglong> announced;
  QObject::connect(
      &manager, &IDeviceManager::DeviceUpdated, &manager, [&](qulonglong id) { announced.push_back(id); },
      Qt::DirectConnection);
  CPanoramaWrapper given;
  given.SetId(5);
  given.SetName("hall");
  QList<IPanoramaWrapper *> list{&given};
  std::set<qulonglong> ids{7, 3};
  agent.UpdatePanoramaList(list, ids);
  EXPECT_EQ(announced, (std::vector<qulonglong>{3, 5, 7}));
  agent.CompareUserMatrixPriority(kSession);
  ASSERT_TRUE(recorder.WaitFor(1));
  EXPECT_EQ(agent.HeldPanoramaIds(), QList<qulonglong>{5});
  ASSERT_EQ(manager.GetPanoramaList().size(), 1);
  EXPECT_EQ(manager.GetPanoramaList().at(0)->GetId(), 5u);

  // Held panoramas are announced with the next change; a refused save
  // keeps them.
  announced.clear();
  agent.AnswerSaves(true, false);
  CPanoramaWrapper other;
  other.SetId(6);
  QList<IPanoramaWrapper *> next{&other};
  std::set<qulonglong> noIds;
  agent.UpdatePanoramaList(next, noIds);
  EXPECT_EQ(announced, (std::vector<qulonglong>{5, 6}));
  agent.CompareUserMatrixPriority(kSession);
  ASSERT_TRUE(recorder.WaitFor(2));
  EXPECT_EQ(agent.PanoramaSaves(), (std::vector<std::vector<qulonglong> >{{5}, {6}}));
  EXPECT_EQ(agent.HeldPanoramaIds(), QList<qulonglong>{5});
}

TEST_F(ManagementWrites, MatrixPriorityComparisonsAndTheirAnswers) {
  Fake::Failure refused;
  refused.kind = Fake::Failure::Kind::kRaw;
  refused.raw = CannedSoapPeer::ok(CannedSoapPeer::envelope11(
      "<rp:compareUserMatrixPriorityResponse><result>-1</result></rp:compareUserMatrixPriorityResponse>"));
  const struct {
    const char *name;
    unsigned int secondSession;
    bool refuse;
    const char *fault;  // null: none
    std::string line;
  } cases[] = {
      {"same session", kSession, false, nullptr, "compare true 1000"},
      {"another session", kSession + 1, false, nullptr, "compare true 1000"},
      {"answered -1", kSession, true, nullptr, "compare false 1000"},
      {"fault", kSession, false, "compareUserMatrixPriority", "compare false 1207"},
  };
  size_t count = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refuse) fake.failNext("compareUserMatrixPriority", refused);
    if (c.fault) fake.failNext(c.fault, FaultOf(1207));
    testing::internal::CaptureStdout();
    agent.CompareUserMatrixPriority(c.secondSession);
    ASSERT_TRUE(recorder.WaitFor(++count));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(recorder.Lines().back(), c.line);
  }
}

TEST_F(ManagementWrites, WithoutASessionTheComparisonSucceedsWithoutAsking) {
  agent.CDeviceAgent::SetSessionId(0);
  agent.CompareUserMatrixPriority(kSession);
  ASSERT_TRUE(recorder.WaitFor(1));
  EXPECT_EQ(recorder.Lines(), std::vector<std::string>{"compare true 0"});
  EXPECT_TRUE(fake.operations().empty());
}

TEST_F(ManagementWrites, MigrationsListTheFailedSourcesFirstThenTheTargets) {
  mgmt::MigrateItem known;
  known.source.type = 1;
  known.source.id = 31;
  known.target.type = 1;
  known.target.id = 32;
  mgmt::MigrateItem unknownTarget = known;
  unknownTarget.target.id = 77;
  mgmt::MigrateItem unknownSource = known;
  unknownSource.source.id = 66;
  unknownSource.source.type = 2;

  agent.MigrateServer({known, unknownTarget, unknownSource});
  ASSERT_TRUE(recorder.WaitFor(1));
  EXPECT_EQ(fake.migrations(), (std::vector<std::pair<std::uint64_t, std::uint64_t> >{{31, 32}, {31, 77}, {66, 32}}));
  const std::string failed = recorder.Lines().back();
  ASSERT_EQ(failed.rfind("migrate true 1000 ", 0), 0u) << failed;
  EXPECT_NE(failed.find(" 2:66:"), std::string::npos) << failed;
  EXPECT_LT(failed.find(" 2:66:"), failed.find(" 1:77:")) << failed;

  // A failed call lists nothing and says why.
  fake.failNext("migrateServer", FaultOf(1208));
  testing::internal::CaptureStdout();
  agent.MigrateServer({unknownSource});
  ASSERT_TRUE(recorder.WaitFor(2));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "RPC Failed, error code:1208, error info:refused");
  EXPECT_EQ(recorder.Lines().back(), "migrate false 1208");
}

// Under the sanitizers: what a request carries is freed when the worker
// stops with it still queued, and nothing runs after the stop.
TEST_F(ManagementWrites, RequestsStillQueuedAtTheStopAreFreedUnrun) {
  HoldWorker();
  // The worker must be inside the call before the rest is queued.
  for (int i = 0; i < 2000 && fake.operations().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(fake.operations(), std::vector<std::string>{"compareUserMatrixPriority"});
  std::unique_ptr<CViewFolderWrapper> views(ManagementProbe::FolderOfViews({"queued"}));
  agent.SetPrivateViewTree(views.get());
  agent.SetSharedViewTree(views.get());
  ProfileTree profiles({"queued"});
  agent.SetPrivateViewProfileTree(profiles.root);
  agent.SetSharedViewProfileTree(profiles.root);
  CEMapWrapper eMap;
  QList<IEMapDataWrapper *> eMaps{&eMap};
  CPanoramaWrapper panorama;
  QList<IPanoramaWrapper *> panoramas{&panorama};
  std::set<qulonglong> ids;
  agent.UpdateEMapTreeList(eMaps, ids);
  agent.UpdatePanoramaList(panoramas, ids);
  agent.CompareUserMatrixPriority(kSession);
  agent.MigrateServer({mgmt::MigrateItem()});

  std::thread release([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fake.releaseSilence();
  });
  agent.StopThread();
  release.join();
  EXPECT_TRUE(agent.ViewSaves().empty());
  EXPECT_TRUE(agent.EMapSaves().empty());
  EXPECT_TRUE(agent.PanoramaSaves().empty());
  EXPECT_LE(recorder.Lines().size(), 1u);
  EXPECT_EQ(fake.operations(), std::vector<std::string>{"compareUserMatrixPriority"});
}

}  // namespace management_writes_test
