// The factory the device manager makes its server agents through: the
// agent of each kind and generation, deleted through its device-agent base,
// and one process-wide instance however often it is installed.
#include <gtest/gtest.h>

#include <memory>

#include "engine/agents/CManagementServerAgent.h"
#include "engine/agents/CMetadataServerAgent.h"
#include "engine/agents/CRecordingServerAgentOneX.h"
#include "engine/agents/CRecordingServerAgentTwoX.h"
#include "engine/agents/ServerAgentFactory.h"

namespace {

// Checks the factory by asking for agents per protocol generation and looking at their concrete
// type through dynamic_cast. Installing comes first in both tests, since each may run alone, and a
// second install must leave the same pointer in place. Agents come back as owned CDeviceAgent
// pointers, so each is held in a unique_ptr and reached through casts. The second test sets login
// state through the management interface and reads it back through the base and a further
// interface.
TEST(ServerAgentFactory, MakesTheAgentOfEachKindAndGeneration) {
  InstallServerAgentFactory();
  IServerAgentFactory *factory = GetServerAgentFactory();
  ASSERT_NE(factory, nullptr);
  InstallServerAgentFactory();
  EXPECT_EQ(GetServerAgentFactory(), factory);

  CDeviceManager *const manager = reinterpret_cast<CDeviceManager *>(0x10);  // only kept, never used
  // Generation 0 gives the OneX recorder, 1 and 2 both give TwoX; a management agent exists for 0
  // and 1 only, so generation 2 must yield null.
  const struct {
    uint32_t generation;
    bool recordingIsOneX;
    bool managementMade;
  } cases[] = {{0, true, true}, {1, false, true}, {2, false, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.generation);
    std::unique_ptr<CDeviceAgent> recording(factory->CreateRecordingServerAgent(c.generation));
    ASSERT_NE(dynamic_cast<IRecordingServerAgent *>(recording.get()), nullptr);
    EXPECT_EQ(dynamic_cast<CRecordingServerAgentOneX *>(recording.get()) != nullptr, c.recordingIsOneX);
    EXPECT_EQ(dynamic_cast<CRecordingServerAgentTwoX *>(recording.get()) != nullptr, !c.recordingIsOneX);

    std::unique_ptr<CDeviceAgent> management(factory->CreateManagementServerAgent(c.generation, manager));
    EXPECT_EQ(management != nullptr, c.managementMade);
    // Generation 2 ends here, because the checks below dereference the agent.
    if (!management) continue;
    auto *typed = dynamic_cast<CManagementServerAgent *>(management.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->GetDeviceManager(), manager);
    EXPECT_EQ(typed->IsSecondGeneration(), c.generation == 1);
    EXPECT_EQ(management->GetProtocolGeneration(), static_cast<int32_t>(c.generation));
  }
  std::unique_ptr<CDeviceAgent> metadata(factory->CreateMetadataServerAgent());
  EXPECT_NE(dynamic_cast<CMetadataServerAgent *>(metadata.get()), nullptr);
}

// What the device manager keeps of the login goes through the interface,
// and the logged-out state grants nothing.
TEST(ServerAgentFactory, TheManagementAgentKeepsTheLoginThroughItsInterface) {
  InstallServerAgentFactory();
  std::unique_ptr<CDeviceAgent> agent(GetServerAgentFactory()->CreateManagementServerAgent(1, nullptr));
  auto *management = dynamic_cast<IManagementServerAgent *>(agent.get());
  ASSERT_NE(management, nullptr);
  management->SetServerInfo("127.0.0.1", 8001, 5, 6);
  management->SetLoginSessionId(9);
  // Grants by type alone: the query for type 2 below passes and the one for type 3 is refused,
  // whatever the other arguments are.
  management->SetAccessCheck([](int32_t type, int32_t, uint64_t, uint64_t) { return type == 2; });
  EXPECT_EQ(agent->GetHost(), "127.0.0.1");
  EXPECT_EQ(agent->GetServerId(), 5u);
  EXPECT_EQ(agent->GetTargetServerId(), 6u);
  EXPECT_EQ(management->GetLoginSessionId(), 9u);
  // The session id set through one interface must be visible through the other, so both have to
  // read the same state.
  EXPECT_EQ(dynamic_cast<IRemoteInfoGetter *>(management)->GetLoginSessionId(), 9u);
  EXPECT_TRUE(management->CheckAnyAccessRight(2, 1));
  EXPECT_FALSE(management->CheckAccessRight(3, 1, 5, 7));
  management->ClearFetchedData();
  EXPECT_EQ(management->GetLoginSessionId(), 0u);
  EXPECT_EQ(agent->GetHost(), "");
  EXPECT_EQ(agent->GetPort(), 0);
  // The same query was granted before the clear, so a refusal now shows that the installed check
  // no longer answers.
  EXPECT_FALSE(management->CheckAnyAccessRight(2, 1));
}

}  // namespace
