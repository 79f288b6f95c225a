// What every server agent shares: the time-zone text, the connection status
// (one signal and one console line per change) and the basic-status request,
// which runs on the agent's worker.
#include <gtest/gtest.h>

#include "ServerAgentProbe.h"

using namespace AgentTest;

namespace {

// The area code is an offset in minutes, split into hours and minutes: 765 is 12 * 60 + 45, so
// "UTC + 12 : 45". For -30 the hour part is 0, so the minus has to come from the whole offset.
TEST(ServerAgent, TimeZoneText) {
  const struct {
    int areaCode;
    const char *text;
  } cases[] = {
      {0, "UTC"},
      {60, "UTC + 01 : 00"},
      {-30, "UTC - 00 : 30"},
      {765, "UTC + 12 : 45"},
      {480, "UTC + 08 : 00"},
      {-210, "UTC - 03 : 30"},
  };
  // One agent serves all cases, so each call must replace the text the previous one left.
  ProbeAgent agent;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.areaCode);
    agent.SetTimeZone(c.areaCode, 1);
    EXPECT_EQ(agent.GetTimeZoneText().toStdString(), c.text);
    EXPECT_EQ(agent.GetDaylightSaving(), 1);
  }
}

TEST(ServerAgent, ConnectStatusSignalsOncePerChange) {
  ConsoleCapture console;
  ProbeAgent agent;
  agent.SetBasicInfo("10.0.0.2", 80, 5, 6);
  agent.SetDeviceId(77);
  SignalLog log;
  log.Attach(&agent);
  EXPECT_EQ(agent.GetConnectStatus(), IServerAgent::ConnectStatus_Disconnected);

  // Starting from disconnected, only the second and fourth steps change the status; the other
  // three repeat it.
  const IServerAgent::EConnectStatus steps[] = {
      IServerAgent::ConnectStatus_Disconnected, IServerAgent::ConnectStatus_Connected,
      IServerAgent::ConnectStatus_Connected,    IServerAgent::ConnectStatus_Disconnected,
      IServerAgent::ConnectStatus_Disconnected,
  };
  for (IServerAgent::EConnectStatus status : steps) {
    // A repeated status also returns true, so the result does not tell whether anything changed.
    EXPECT_TRUE(agent.SetConnectStatus(status));
    EXPECT_EQ(agent.GetConnectStatus(), status);
  }
  // The signal carries 5 from SetBasicInfo, while the console line carries the device id 77.
  EXPECT_EQ(log.Entries(), std::vector<std::string>({"StatusChanged(5)", "StatusChanged(5)"}));
  // The first change is to connected, so 0 is printed for connected and 1 for disconnected.
  EXPECT_EQ(console.Lines("server id : "), std::vector<std::string>({"server id : 77 / set connect status to 0",
                                                                     "server id : 77 / set connect status to 1"}));
}

TEST(ServerAgent, BasicStatusRunsOnTheWorker) {
  ProbeAgent agent;
  agent.RequestBasicStatus();
  agent.RequestBasicStatus();
  // Both requests must have run before the recorded threads are read.
  ASSERT_TRUE(agent.WaitCode(kRequestBasicStatus, 2));
  EXPECT_EQ(agent.BasicStatusOnWorker(), std::vector<bool>({true, true}));
}

}  // namespace
