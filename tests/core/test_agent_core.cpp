// The engine factory: one per process, distinct centers that live and die
// on their own, null releases ignored, and one system-information logger
// however many sites log in at once.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "engine/core/CEventDispatcherCenter.h"
#include "engine/core/IMultisiteHelper.h"
#include "engine/core/RoAgentCore.h"
#include "peers/LoopbackServer.h"

namespace {

TEST(AgentCore, OneFactoryHandsOutCentersThatLiveOnTheirOwn) {
  IRoAgentCore *core = RoAgentCore::Instance();
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core, RoAgentCore::Instance());

  IEventDispatcher *first = nullptr;
  IEventDispatcher *second = nullptr;
  ASSERT_TRUE(core->CreateEventDispatcher(&first));
  ASSERT_TRUE(core->CreateEventDispatcher(&second));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_NE(dynamic_cast<CEventDispatcherCenter *>(first), nullptr);

  core->ReleaseEventDispatcher(first);
  // The other center still logs in: an unreachable server is reported
  // through it, and the site ends logged out.
  std::mutex mutex;
  std::condition_variable reported;
  std::vector<int> errors;
  QObject::connect(
      second, &IEventDispatcher::ErrorOccurred, second,
      [&](std::string, int, int error) {
        std::lock_guard<std::mutex> guard(mutex);
        errors.push_back(error);
        reported.notify_all();
      },
      Qt::DirectConnection);
  second->Login("127.0.0.1", Peers::LoopbackServer::refusedPort(), "admin", "admin", LoginRoleParam(),
                kSiteTypeUnprobed);
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(reported.wait_for(lock, std::chrono::seconds(30), [&] { return !errors.empty(); }));
    EXPECT_EQ(errors.front(), 0x10002001);
  }
  EXPECT_EQ(second->GetLoginState(), 0);
  second->LogoutAll();
  core->ReleaseEventDispatcher(second);

  // Nothing to release is nothing done.
  core->ReleaseEventDispatcher(nullptr);
  core->ReleaseMultisiteHelper(nullptr);
}

TEST(AgentCore, SitesLoggingInAtOnceShareOneLogger) {
  RoAgentCore core;
  EXPECT_EQ(core.SysInfoLogger(), nullptr);
  std::vector<IEventDispatcher *> centers(4, nullptr);
  std::vector<std::thread> threads;
  for (auto &center : centers) threads.emplace_back([&core, &center] { core.CreateEventDispatcher(&center); });
  for (auto &thread : threads) thread.join();
  CSysInfoLogger *logger = core.SysInfoLogger();
  ASSERT_NE(logger, nullptr);
  core.StartSysInfoLogger();
  EXPECT_EQ(core.SysInfoLogger(), logger);

  IMultisiteHelper *helper = nullptr;
  ASSERT_TRUE(core.CreateMultisiteHelper(centers[0], "", "", &helper));
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(core.SysInfoLogger(), logger);
  core.ReleaseMultisiteHelper(helper);
  for (IEventDispatcher *center : centers) core.ReleaseEventDispatcher(center);
}

}  // namespace
