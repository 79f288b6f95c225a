#include <gtest/gtest.h>

#include <memory>

#include "Classes/Bridge/ControlHelper.h"
#include "Classes/Bridge/ServerManager.h"

namespace {

// A fresh session and manager own watchdog and watcher threads that were
// made but never started; destroying them must neither hang nor leak.
TEST(BridgeObjects, FreshSessionAndManagerStartIdleAndGoAway) {
  auto helper = std::make_shared<sb::ControlHelper>();
  EXPECT_FALSE(helper->isRunning);
  EXPECT_FALSE(helper->isLogouting);
  EXPECT_FALSE(helper->isServerDisconnected);
  EXPECT_EQ(helper->m_event.eventID, 3000);
  EXPECT_EQ(helper->m_event_ext.eventID, 1000);
  EXPECT_FALSE(helper->m_checkConnectionThread->isExecuting());
  EXPECT_FALSE(helper->m_checkPlaybackConnectionThread->isExecuting());

  auto manager = std::make_unique<sb::ServerManager>();
  EXPECT_EQ(manager->m_ControlHelperLoginNum, 0);
  EXPECT_EQ(manager->m_CameraTotalNum, 0);
  EXPECT_TRUE(manager->m_ControlHelperArray.empty());
  EXPECT_FALSE(manager->talkLine()->talkEnable);

  manager.reset();
  helper.reset();
}

}  // namespace
