// Playback controller manager over the engine's real playback controllers:
// one controller per view, shared controllers, release on the view's
// destruction (also on another thread), and each controller announced and
// deleted exactly once.
#include <gtest/gtest.h>

#include <QList>
#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/devices/playback/PlaybackControllerManager.h"
#include "engine/streaming/live/IStreamAgent.h"

namespace {

// What the site dispatcher hears and answers.
struct Site {
  std::mutex lock;
  std::vector<std::pair<CPlaybackController*, int>> events;  // (controller, created)
  std::vector<int> sourcesAtDeletion;                        // registered clients left when deleted
  std::atomic<int> queries{0};

  static void Lifecycle(CPlaybackController* controller, int created, void* context) {
    Site* site = static_cast<Site*>(context);
    const int sources = created ? 0 : controller->ClientKeys().size();
    std::lock_guard<std::mutex> guard(site->lock);
    site->events.emplace_back(controller, created);
    if (!created) site->sourcesAtDeletion.push_back(sources);
  }
  static void Lookup(uint64_t, QString*, int*, void*) {}
  static void Query(QList<FailoverSegment>*, uint64_t, uint64_t, time64_t, time64_t, void* context) {
    ++static_cast<Site*>(context)->queries;
  }

  int Count(CPlaybackController* controller, int created) {
    std::lock_guard<std::mutex> guard(lock);
    int n = 0;
    for (auto& e : events) n += (e.first == controller && e.second == created);
    return n;
  }
  int Count(int created) {
    std::lock_guard<std::mutex> guard(lock);
    int n = 0;
    for (auto& e : events) n += (e.second == created);
    return n;
  }
};

class Agent : public Streaming::IStreamAgent {
 public:
  void FillConnectInfo(SConnectInfo* info) override {
    *info = SConnectInfo();
    info->originalServerId = info->targetServerId = 5;
    info->deviceId = 7;
  }
  QString GetHost() override { return QStringLiteral("127.0.0.1"); }
  int GetPort() override { return 1; }
  uint64_t GetServerId() override { return 5; }
  uint64_t GetSecondaryId() override { return 5; }
  uint64_t GetDeviceId() override { return 7; }
  QString GetName() override { return QStringLiteral("Camera"); }
};

CPlaybackController* Concrete(IPlaybackController* controller) {
  return dynamic_cast<CPlaybackController*>(controller);
}

std::unique_ptr<CPlaybackControllerManager> MakeManager(Site& site, int kind = kRemotePlaybackController) {
  return std::make_unique<CPlaybackControllerManager>(kind, &Site::Lifecycle, &Site::Lookup, &Site::Query, &site);
}

TEST(PlaybackControllerManagerTest, MainControllerByKind) {
  struct Row {
    int kind;
    bool remote;
    bool local;
  } rows[] = {{kRemotePlaybackController, true, false},
              {kLocalPlaybackController, false, true},
              {2, false, false},
              {-1, false, false}};
  for (const Row& row : rows) {
    Site site;
    {
      auto manager = MakeManager(site, row.kind);
      IPlaybackController* main = manager->GetMainController();
      EXPECT_EQ(dynamic_cast<CRemotePlaybackController*>(main) != nullptr, row.remote) << row.kind;
      EXPECT_EQ(dynamic_cast<CLocalPlaybackController*>(main) != nullptr, row.local) << row.kind;
      EXPECT_EQ(main != nullptr, row.remote || row.local) << row.kind;
      EXPECT_EQ(site.Count(1), main ? 1 : 0);
      manager->DumpAllStatus();
      // Views still get remote controllers of their own, whatever the main one.
      QObject view;
      EXPECT_NE(dynamic_cast<CRemotePlaybackController*>(manager->GetController(&view)), nullptr) << row.kind;
      EXPECT_FALSE(manager->AttachController(&view, main)) << row.kind;
    }
    EXPECT_EQ(site.Count(0), site.Count(1)) << row.kind;  // each controller deleted once
    EXPECT_EQ(site.Count(1), (row.remote || row.local) ? 2 : 1) << row.kind;
  }
}

TEST(PlaybackControllerManagerTest, OneControllerPerObjectWithTheCallersCallbacks) {
  Site site;
  auto manager = MakeManager(site);
  QObject a, b;
  IPlaybackController* ca = manager->GetController(&a);
  ASSERT_NE(ca, nullptr);
  EXPECT_EQ(manager->GetController(&a), ca);
  IPlaybackController* cb = manager->GetController(&b);
  EXPECT_NE(cb, ca);
  EXPECT_NE(ca, manager->GetMainController());
  EXPECT_NE(dynamic_cast<CRemotePlaybackController*>(ca), nullptr);
  EXPECT_EQ(site.Count(Concrete(ca), 1), 1);
  EXPECT_EQ(site.Count(Concrete(cb), 1), 1);
  EXPECT_EQ(site.Count(1), 3);  // with the main controller

  // The controller was given the site's callbacks: a thumbnail seek asks
  // the segment query with the site's context.
  Agent agent;
  ASSERT_NE(ca->CreateThumbnailClient(&agent), nullptr);
  ca->SeekThumbnail(1000);
  EXPECT_EQ(site.queries.load(), 1);
  ca->ReleaseThumbnailClient();
  manager->DumpAllStatus();
}

TEST(PlaybackControllerManagerTest, ASharedControllerGoesWithItsLastObject) {
  Site site;
  auto manager = MakeManager(site);
  QObject a, b;
  IPlaybackController* shared = manager->GetController(&a);
  CPlaybackController* concrete = Concrete(shared);
  Agent agent;
  ASSERT_NE(shared->GetStreamClient(&agent, 0), nullptr);
  ASSERT_EQ(concrete->ClientKeys().size(), 1);

  EXPECT_TRUE(manager->AttachController(&b, shared));
  EXPECT_EQ(manager->GetController(&b), shared);
  EXPECT_TRUE(manager->AttachController(&b, shared));  // already attached: nothing changes
  EXPECT_EQ(site.Count(1), 2);

  manager->ReleaseController(&a);
  EXPECT_EQ(site.Count(concrete, 0), 0);  // b still uses it
  EXPECT_EQ(manager->GetController(&b), shared);
  manager->ReleaseController(&b);
  EXPECT_EQ(site.Count(concrete, 0), 1);
  ASSERT_EQ(site.sourcesAtDeletion.size(), 1u);
  EXPECT_EQ(site.sourcesAtDeletion[0], 0);  // its sources were removed before it went

  // An object that was never attached, or was released already: nothing.
  QObject never;
  manager->ReleaseController(&never);
  manager->ReleaseController(&a);
  EXPECT_EQ(site.Count(0), 1);
}

TEST(PlaybackControllerManagerTest, ReattachingReleasesTheOldControllerAndRefusesForeignOnes) {
  Site site;
  auto manager = MakeManager(site);
  QObject a, b;
  IPlaybackController* ca = manager->GetController(&a);
  IPlaybackController* cb = manager->GetController(&b);
  CPlaybackController* oldB = Concrete(cb);
  EXPECT_TRUE(manager->AttachController(&b, ca));
  EXPECT_EQ(site.Count(oldB, 0), 1);  // b was its only user
  EXPECT_EQ(manager->GetController(&b), ca);

  // The main controller is never attached (it must not be released with a
  // view), nor a controller of another owner, nor one already deleted.
  CRemotePlaybackController foreign;
  EXPECT_FALSE(manager->AttachController(&a, manager->GetMainController()));
  EXPECT_FALSE(manager->AttachController(&a, &foreign));
  EXPECT_FALSE(manager->AttachController(&a, nullptr));
  EXPECT_FALSE(manager->AttachController(&a, cb));
  EXPECT_EQ(manager->GetController(&a), ca);
}

TEST(PlaybackControllerManagerTest, DestroyingAnObjectReleasesItsController) {
  Site site;
  auto manager = MakeManager(site);
  auto view = std::make_unique<QObject>();
  CPlaybackController* controller = Concrete(manager->GetController(view.get()));
  view.reset();
  EXPECT_EQ(site.Count(controller, 0), 1);

  // A view released earlier and destroyed later: its old connection finds nothing.
  auto other = std::make_unique<QObject>();
  manager->GetController(other.get());
  manager->ReleaseController(other.get());
  other.reset();
  EXPECT_EQ(site.Count(0), 2);
}

TEST(PlaybackControllerManagerTest, ViewsDestroyedOnOtherThreadsWhileTheManagerIsUsed) {
  Site site;
  auto manager = MakeManager(site);
  constexpr int kViews = 8;
  std::vector<std::thread> threads;
  std::atomic<int> attached{0};
  for (int i = 0; i < kViews; ++i) {
    threads.emplace_back([&] {
      auto view = std::make_unique<QObject>();
      if (manager->GetController(view.get())) ++attached;
      manager->DumpAllStatus();
      view.reset();  // the slot runs here, on this thread
    });
  }
  for (int i = 0; i < 20; ++i) manager->DumpAllStatus();
  for (auto& t : threads) t.join();
  EXPECT_EQ(attached.load(), kViews);
  EXPECT_EQ(site.Count(1), kViews + 1);
  EXPECT_EQ(site.Count(0), kViews);
}

TEST(PlaybackControllerManagerTest, DestructionDeletesEveryControllerOnceAndTheMainLast) {
  Site site;
  CPlaybackController* main = nullptr;
  {
    auto manager = MakeManager(site);
    main = Concrete(manager->GetMainController());
    QObject a, b, c;
    IPlaybackController* shared = manager->GetController(&a);
    manager->AttachController(&b, shared);
    manager->GetController(&c);
    manager->CreateController(kRemotePlaybackController);  // made, never attached
    EXPECT_EQ(manager->CreateController(2), nullptr);
    EXPECT_EQ(site.Count(1), 4);
    manager.reset();  // before the objects: their destruction then finds no manager connection
  }
  EXPECT_EQ(site.Count(0), 4);
  std::lock_guard<std::mutex> guard(site.lock);
  ASSERT_FALSE(site.events.empty());
  EXPECT_EQ(site.events.back(), std::make_pair(main, 0));
}

}  // namespace
