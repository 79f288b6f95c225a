#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "engine/devices/agents/CDeviceAgent.h"
#include "engine/devices/agents/HttpUrl.h"

namespace {

// A server agent stands in for another server while a failover lasts: the
// fill must ask the virtual queries, not read the fields.
class FailoverAgent : public CDeviceAgent {
 public:
  uint64_t GetTargetServerId() override { return 900; }
  uint64_t GetDeviceId() override { return 901; }
};

std::string Text(const char *field) { return std::string(field, strnlen(field, Streaming::kConnectTextBytes)); }

TEST(DeviceAgent, NewAgentHoldsTheInitialValues) {
  CDeviceAgent agent;
  EXPECT_EQ(agent.GetProtocolGeneration(), Streaming::kGenerationSecond);
  EXPECT_EQ(agent.GetServerId(), 0u);
  EXPECT_EQ(agent.GetTargetServerId(), 0u);
  EXPECT_EQ(agent.GetDeviceId(), 0u);
  EXPECT_EQ(agent.GetParentDeviceId(), 0u);
  EXPECT_EQ(agent.GetUiOrder(), 0u);
  EXPECT_EQ(agent.GetSessionId(), 0u);
  EXPECT_EQ(agent.GetPort(), 0);
  EXPECT_TRUE(agent.GetHost().isEmpty());
  EXPECT_FALSE(agent.GetHost().isNull());
  EXPECT_FALSE(agent.GetName().isNull());
  EXPECT_TRUE(agent.GetUser().isEmpty());
  EXPECT_TRUE(agent.GetPassword().isEmpty());
  EXPECT_FALSE(agent.IsInAlarm());
  EXPECT_TRUE(agent.GetEventActionList().isEmpty());
}

TEST(DeviceAgent, SettersAreReadBackThroughTheInterfaces) {
  CDeviceAgent agent;
  agent.SetBasicInfo("10.0.0.5", 8080, 11, 12);
  agent.SetDeviceId(21);
  agent.SetParentDeviceId(20);
  agent.SetUiOrder(3);
  agent.SetName("Caf\xC3\xA9 door");
  agent.SetAccount("admin", "secret");
  agent.SetSessionId(77);
  IDeviceAgent &asDevice = agent;
  IAgent &asAgent = agent;
  EXPECT_EQ(asAgent.GetServerId(), 11u);
  EXPECT_EQ(asAgent.GetTargetServerId(), 12u);
  EXPECT_EQ(asAgent.GetHost(), QStringLiteral("10.0.0.5"));
  EXPECT_EQ(asAgent.GetPort(), 8080);
  EXPECT_EQ(asAgent.GetName(), QString::fromUtf8("Caf\xC3\xA9 door"));
  EXPECT_EQ(asAgent.GetUser(), QByteArray("admin"));
  EXPECT_EQ(asAgent.GetPassword(), QByteArray("secret"));
  EXPECT_EQ(asDevice.GetDeviceId(), 21u);
  EXPECT_EQ(asDevice.GetParentDeviceId(), 20u);
  EXPECT_EQ(asDevice.GetUiOrder(), 3u);
  EXPECT_EQ(agent.GetSessionId(), 77u);
}

TEST(DeviceAgent, StoredTextEndsAtTheFirstZeroByte) {
  CDeviceAgent agent;
  agent.SetBasicInfo(QByteArray("host\0tail", 9), 1, 0, 0);
  EXPECT_EQ(agent.GetHost(), QStringLiteral("host"));
}

struct FillCase {
  const char *name;
  QByteArray host;
  QByteArray user;
  QByteArray password;
  int32_t generation;
  std::string expectHost;
  std::string expectUser;
  std::string expectPassword;
};

const std::string k300(300, 'h');
const std::string k259(259, 'u');

const FillCase kFillCases[] = {
    {"Plain", "10.0.0.5", "admin", "pw", Streaming::kGenerationSecond, "10.0.0.5", "admin", "pw"},
    {"FirstGeneration", "h", "", "", Streaming::kGenerationFirst, "h", "", ""},
    {"LongHostCutTo259", QByteArray::fromStdString(k300), "u", "p", 1, k300.substr(0, 259), "u", "p"},
    {"User259StaysWhole", "h", QByteArray::fromStdString(k259), QByteArray::fromStdString(k259), 1, "h", k259, k259},
    {"MultiByteHost", "\xE6\x9D\xB1\xE4\xBA\xAC.example", "u", "p", 1, "\xE6\x9D\xB1\xE4\xBA\xAC.example", "u", "p"},
    {"Ipv6Host", "::1", "u", "p", 1, "::1", "u", "p"},
};

class ConnectInfoFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(ConnectInfoFill, ClearsThenFillsTheAgentsValues) {
  const FillCase &c = GetParam();
  CDeviceAgent agent;
  agent.SetBasicInfo(c.host, 554, 31, 32);
  agent.SetDeviceId(33);
  agent.SetAccount(c.user, c.password);
  agent.SetSessionId(0xDEADBEEF);
  agent.SetProtocolGeneration(c.generation);

  // A record as a stream client builds it, with leftovers of an earlier use.
  SConnectInfo info;
  std::memset(info.host, 'x', sizeof(info.host));
  std::memset(info.password, 'y', sizeof(info.password));
  info.profile = 2;
  info.streamKind = Streaming::kStreamKindMetadata;
  info.reserved = 7;
  info.appRoleType = 7;
  info.matrixId = 5;
  ASSERT_EQ(info.protocolGeneration, Streaming::kGenerationSecond);

  agent.FillConnectInfo(&info);
  EXPECT_EQ(info.sessionId, 0xDEADBEEFu);
  EXPECT_EQ(info.originalServerId, 31u);
  EXPECT_EQ(info.targetServerId, 32u);
  EXPECT_EQ(info.deviceId, 33u);
  EXPECT_EQ(info.port, 554);
  EXPECT_EQ(Text(info.host), c.expectHost);
  EXPECT_EQ(Text(info.userName), c.expectUser);
  EXPECT_EQ(Text(info.password), c.expectPassword);
  EXPECT_EQ(info.host[Streaming::kConnectTextBytes - 1], 0);
  EXPECT_EQ(info.password[Streaming::kConnectTextBytes - 1], 0);
  EXPECT_EQ(info.protocolGeneration, c.generation);
  // Everything the fill does not own is zero, whatever it held.
  EXPECT_EQ(info.profile, 0);
  EXPECT_EQ(info.streamKind, 0);
  EXPECT_EQ(info.reserved, 0);
  EXPECT_EQ(info.outputWidth, 0u);
  EXPECT_EQ(info.outputHeight, 0u);
  EXPECT_EQ(info.outputConversion, 0);
  EXPECT_EQ(info.connectSessionType, 0);
  EXPECT_EQ(info.appRoleType, 0);
  EXPECT_EQ(info.matrixId, 0);
  // Past the text, the fields are zero to their end.
  const size_t used = c.expectHost.size();
  for (size_t i = used; i < sizeof(info.host); ++i) ASSERT_EQ(info.host[i], 0) << i;
}

INSTANTIATE_TEST_SUITE_P(Table, ConnectInfoFill, ::testing::ValuesIn(kFillCases),
                         [](const ::testing::TestParamInfo<FillCase> &info) { return std::string(info.param.name); });

TEST(DeviceAgent, FillAsksTheVirtualQueries) {
  FailoverAgent agent;
  agent.SetBasicInfo("h", 1, 5, 6);
  agent.SetDeviceId(7);
  SConnectInfo info;
  agent.FillConnectInfo(&info);
  EXPECT_EQ(info.originalServerId, 5u);
  EXPECT_EQ(info.targetServerId, 900u);
  EXPECT_EQ(info.deviceId, 901u);
}

// Address confirmation and failover moves rewrite an agent's address and
// account on the dispatcher's thread while its worker and stream clients
// read them for every call: each record filled meanwhile holds one whole
// address (host with its port) and one whole account.
TEST(DeviceAgent, RecordsFilledWhileTheAddressIsRewrittenHoldWholeValues) {
  struct Address {
    const char *host;
    int32_t port;
    const char *user;
    const char *password;
  };
  const Address addresses[] = {{"10.0.0.1", 1001, "alice", "a-secret"},
                               {"recorder-b.example.internal", 2002, "bob", "b-longer-secret"}};
  CDeviceAgent agent;
  agent.SetBasicInfo(addresses[0].host, addresses[0].port, 1, 1);
  agent.SetAccount(addresses[0].user, addresses[0].password);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (size_t round = 0; !done.load(); ++round) {
      const Address &a = addresses[round % 2];
      agent.SetBasicInfo(a.host, a.port, 1, 2);
      agent.SetAccount(a.user, a.password);
    }
  });
  // Each reader of host and port, or of the account, that a worker or a
  // look-up uses.
  int torn = 0;
  for (int fill = 0; fill < 20000; ++fill) {
    SConnectInfo info;
    agent.FillConnectInfo(&info);
    QString host;
    int32_t port = -1;
    agent.GetHostAndPort(&host, &port);
    const QString url = agent.GetHttpUrl();
    const AgentAddressPtr record = agent.GetAgentAddress();
    bool wholeAddress = false, wholeAccount = false, wholePair = false, wholeUrl = false;
    bool recordAddress = false, recordAccount = false;
    for (const Address &a : addresses) {
      wholeAddress = wholeAddress || (Text(info.host) == a.host && info.port == a.port);
      wholeAccount = wholeAccount || (Text(info.userName) == a.user && Text(info.password) == a.password);
      wholePair = wholePair || (host == a.host && port == a.port);
      wholeUrl = wholeUrl || url == MakeHttpUrl(a.host, a.port);
      recordAddress = recordAddress || (record->host == a.host && record->port == a.port);
      recordAccount = recordAccount || (record->user == a.user && record->password == a.password);
    }
    torn += !wholeAddress || !wholeAccount || !wholePair || !wholeUrl || !recordAddress || !recordAccount;
  }
  done = true;
  writer.join();
  EXPECT_EQ(torn, 0);
}

// A reader keeps the record it took whole while the agent moves on; a change
// of one part carries the others over, and giving an agent the address it
// holds (a failover switch's ids) keeps its record, shared or not.
TEST(DeviceAgent, TheAddressRecordIsReplacedWholeAndOnlyOnAChange) {
  CDeviceAgent agent;
  agent.SetBasicInfo("10.0.0.1", 1001, 1, 1);
  agent.SetAccount("alice", "a-secret");
  const AgentAddressPtr taken = agent.GetAgentAddress();

  agent.SetBasicInfo("10.0.0.1", 1001, 1, 5);
  EXPECT_EQ(agent.GetAgentAddress(), taken);
  EXPECT_EQ(agent.GetTargetServerId(), 5u);
  agent.SetAccount("alice", "a-secret");
  EXPECT_EQ(agent.GetAgentAddress(), taken);

  agent.SetBasicInfo("10.0.0.2", 2002, 1, 1);
  agent.SetAccount("bob", "b-secret");
  EXPECT_EQ(taken->host, "10.0.0.1");
  EXPECT_EQ(taken->port, 1001);
  EXPECT_EQ(taken->user, "alice");
  EXPECT_EQ(taken->password, "a-secret");
  const AgentAddressPtr now = agent.GetAgentAddress();
  EXPECT_EQ(now->host, "10.0.0.2");
  EXPECT_EQ(now->port, 2002);
  EXPECT_EQ(now->user, "bob");
  EXPECT_EQ(now->password, "b-secret");

  // A new agent given another's record holds its values until its own
  // setters change them, which leave the other agent alone.
  CDeviceAgent child;
  child.ShareAgentAddress(now, 1, 3);
  EXPECT_EQ(child.GetAgentAddress(), now);
  EXPECT_TRUE(child.HoldsAgentAddress(now.get()));
  EXPECT_EQ(child.GetTargetServerId(), 3u);
  EXPECT_EQ(child.GetHost(), "10.0.0.2");
  child.SetAccount("carol", "c-secret");
  EXPECT_EQ(child.GetUser(), "carol");
  EXPECT_EQ(child.GetHost(), "10.0.0.2");
  EXPECT_FALSE(child.HoldsAgentAddress(now.get()));
  EXPECT_EQ(agent.GetUser(), "bob");
  EXPECT_EQ(agent.GetAgentAddress(), now);
}

TEST(DeviceAgent, AlarmStateFollowsTheSetOfRaisedTriples) {
  CDeviceAgent agent;
  const uint64_t topBit = 0x8000000000000000ULL;
  struct Step {
    uint64_t server, device;
    uint32_t event;
    bool on;
    bool inAlarmAfter;
  } steps[] = {
      {1, 2, 3001, true, true},
      {1, 2, 3001, true, true},    // raised again: nothing changes
      {1, 2, 3001, false, false},  // one clear undoes both raises
      {1, 2, 3001, false, false},  // clearing what is not raised
      {1, 2, 3001, true, true},
      {1, 2, 3002, true, true},  // same source, another event type
      {1, 2, 3001, false, true},
      {1, 2, 3002, false, false},
      {1, topBit | 5, 0xFFFFFFFFu, true, true},  // unsigned: sorts after small ids
      {1, 3, 1, true, true},
      {1, topBit | 5, 0xFFFFFFFFu, false, true},
      {1, 3, 1, false, false},
  };
  int n = 0;
  for (const Step &s : steps) {
    agent.SetAlarm(s.server, s.device, s.event, s.on);
    EXPECT_EQ(agent.IsInAlarm(), s.inAlarmAfter) << "step " << n;
    ++n;
  }
}

TEST(DeviceAgent, EventActionListIsTheAgentsOwn) {
  CDeviceAgent agent;
  agent.GetEventActionList().append(CEventActionPairItem(1, 2, 3, 0, nullptr, 0, 0));
  agent.GetEventActionList().append(CEventActionPairItem(1, 2, 4, 0, nullptr, 0, 0));
  ASSERT_EQ(agent.GetEventActionList().size(), 2);
  EXPECT_EQ(agent.GetEventActionList()[1].eventId, 4);
  agent.GetEventActionList().clear();
  EXPECT_TRUE(agent.GetEventActionList().isEmpty());
}

}  // namespace
