// The second-generation management agent's status queries against the fake
// management server, with the agent made and held by a real device manager:
// the servers it lists for a new address confirmation (only those whose
// agents here are disconnected, never type 2 ones, none without an agent),
// the failure of the connection-status call with its log line, and the
// management server's basic status, fetched through the agent's worker.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/agents/CManagementServerAgentOneX.h"
#include "engine/agents/CManagementServerAgentTwoX.h"
#include "engine/agents/ServerAgentFactory.h"
#include "engine/devices/manager/CDeviceManager.h"
#include "engine/devices/rpc/RpcSettings.h"
#include "peers/management/FakeManagementServer.h"
#include "support/AgentTestApp.h"
#include "tests/devices/ManagerEntries.h"
#include "tests/agents/BasicStatusChecks.h"

namespace management_status_test {

using Fake = FakeManagementServer;

constexpr qulonglong kManagementId = 0x100000001ULL;
constexpr unsigned int kSession = 0x5150;
constexpr uint64_t kRecordingDown = 11;
constexpr uint64_t kMetadataUp = 12;
constexpr uint64_t kRecordingTypeTwo = 13;
constexpr uint64_t kMetadataDown = 14;
constexpr uint64_t kNoAgent = 99;

Fake::Site StatusSite(std::vector<Fake::ConnectionStatus> statuses) {
  Fake::Site site;
  site.session = kSession;
  site.users.push_back({"operator", "secret", 1});
  site.connectionStatus = std::move(statuses);
  return site;
}

Fake::Failure FaultOf(int errorCode, const char *info) {
  Fake::Failure f;
  f.errorCode = errorCode;
  f.errorInfo = info;
  return f;
}

Fake::Failure FailureOf(Fake::Failure::Kind kind) {
  Fake::Failure f;
  f.kind = kind;
  return f;
}

// A second-generation site with two recording servers and two metadata
// servers, whose management agent speaks to the fake. The connected server
// is a metadata server: a connected recording agent would go and fetch its
// device status, and its failure lines would run into the ones under test.
class ManagementStatusSite {
 public:
  explicit ManagementStatusSite(uint16_t port) {
    AgentTestApp();
    InstallServerAgentFactory();
    manager.CreateManagementServerAgent(kSiteGenerationSecond);
    management = manager.GetManagementServerAgent();
    management->SetServerInfo("127.0.0.1", port, kManagementId, kManagementId);
    auto *agent = dynamic_cast<CDeviceAgent *>(management);
    agent->SetAccount("operator", "secret");
    agent->SetSessionId(kSession);
    agent->SetName("Management West");
    using ManagerEntries::Face;
    using ManagerEntries::Server;
    manager.UpdateServerList({Server(kEntryRecordingServer, kRecordingDown, "down", {Face("127.0.0.11", 81)}),
                              Server(kEntryMetadataServer, kMetadataUp, "up", {Face("127.0.0.12", 82)}),
                              Server(kEntryRecordingServer, kRecordingTypeTwo, "two", {Face("127.0.0.13", 83)}),
                              Server(kEntryMetadataServer, kMetadataDown, "meta", {Face("127.0.0.14", 84)})});
    for (uint64_t id : {kRecordingDown, kRecordingTypeTwo, kMetadataDown})
      manager.FindServerAgentById(id)->SetConnectStatus(IServerAgent::ConnectStatus_Disconnected);
    manager.FindServerAgentById(kMetadataUp)->SetConnectStatus(IServerAgent::ConnectStatus_Connected);
  }

  CManagementServerAgentTwoX *TwoX() { return dynamic_cast<CManagementServerAgentTwoX *>(management); }

  CDeviceManager manager;
  IManagementServerAgent *management = nullptr;
};

TEST(ManagementServerStatus, ListsOnlyServersWhoseAgentsHereAreDisconnected) {
  // The service's own status never decides: the engine's agents do.
  Fake fake(StatusSite({{kMetadataDown, 1, 0, 0, 0},
                        {kMetadataUp, 0, 1, 0, 0},
                        {kRecordingTypeTwo, 2, 1, 0, 0},
                        {kNoAgent, 0, 1, 0, 0},
                        {kRecordingDown, 0, 0, 7, 1600000000}}));
  ManagementStatusSite site(fake.port());
  QList<qulonglong> out{5};
  ASSERT_TRUE(site.management->GetDisconnectedServerList(out));
  EXPECT_EQ(out, (QList<qulonglong>{5, kMetadataDown, kRecordingDown}));

  std::vector<SServerConnectionStatus> records;
  ASSERT_EQ(site.TwoX()->GetServerConnectionStatus(records), 1000);
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[2].id, kRecordingTypeTwo);
  EXPECT_EQ(records[2].serverType, 2u);
  EXPECT_EQ(records[4].status, 0u);
  EXPECT_EQ(records[4].failoverTargetId, 7u);
  EXPECT_EQ(records[4].launchedTime, 1600000000u);
}

TEST(ManagementServerStatus, AnEmptyStatusListIsASuccessWithNothingListed) {
  Fake fake(StatusSite({}));
  ManagementStatusSite site(fake.port());
  QList<qulonglong> out;
  EXPECT_TRUE(site.management->GetDisconnectedServerList(out));
  EXPECT_TRUE(out.isEmpty());
  EXPECT_EQ(fake.operations(), (std::vector<std::string>{"getServerConnectionStatus"}));
}

// A failed call leaves the list as it was and writes its result text with
// the session, on one line without a line end.
TEST(ManagementServerStatus, AFailedStatusCallIsFalseAndLogsTheSession) {
  Fake fake(StatusSite({{kRecordingDown, 0, 0, 0, 0}}));
  ManagementStatusSite site(fake.port());
  const std::string session = ", sessionID:" + std::to_string(kSession);
  const struct {
    const char *name;
    Fake::Failure failure;
    std::string text;  // empty: "RPC Failed, retCode:" and the call's code
  } cases[] = {
      {"fault", FaultOf(1004, "session gone"), "RPC Failed, error code:1004, error info:session gone" + session},
      {"dropped", FailureOf(Fake::Failure::Kind::kDrop), ""},
      {"http 500", FailureOf(Fake::Failure::Kind::kHttp500), ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fake.failNext("getServerConnectionStatus", c.failure);
    QList<qulonglong> out{kNoAgent};
    testing::internal::CaptureStdout();
    const bool listed = site.management->GetDisconnectedServerList(out);
    const std::string written = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(listed);
    EXPECT_EQ(out, QList<qulonglong>{kNoAgent});
    if (!c.text.empty()) {
      EXPECT_EQ(written, c.text);
      continue;
    }
    // The code of the same failure, met again by the record-level call.
    fake.failNext("getServerConnectionStatus", c.failure);
    std::vector<SServerConnectionStatus> records;
    testing::internal::CaptureStdout();
    const int code = site.TwoX()->GetServerConnectionStatus(records);
    const std::string again = testing::internal::GetCapturedStdout();
    EXPECT_NE(code, 1000);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(written, "RPC Failed, retCode:" + std::to_string(code) + session);
    EXPECT_EQ(again, written);
  }
  QList<qulonglong> out;
  EXPECT_TRUE(site.management->GetDisconnectedServerList(out));
  EXPECT_EQ(out, QList<qulonglong>{kRecordingDown});
}

// The basic status comes from the worker, once per request, filled like a
// recording server's; after a fault it carries the fault's code and nothing else.
TEST(ManagementServerStatus, BasicStatusThroughTheWorkerOrEmptyAfterAFault) {
  Devices::rpcSettings().receiveTimeout = 5;
  Fake fake(StatusSite({}));
  Fake::RecordingAnswers answers;
  answers.bitrateUnit = 2;
  answers.validBitMask = 0x1f;
  answers.ulBitrate1 = 640;
  answers.cpuTemperature = 51.5f;
  answers.systemFanSpeed = 2100;
  answers.volumes = {{1, 500}, {3, 700}};
  answers.storageModuleStatus = 4;
  fake.setRecordingAnswers(answers);
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<std::pair<int, stArchiveBasicStatus>> got;
  const auto waitFor = [&](size_t count) {
    std::unique_lock<std::mutex> l(lock);
    return arrived.wait_for(l, std::chrono::seconds(20), [&] { return got.size() >= count; });
  };
  {
    ManagementStatusSite site(fake.port());
    site.TwoX()->SetTimeZone(60, 0);
    IServerAgent *source = site.management;
    QObject::connect(
        source, &IServerAgent::ArchiveBasicStatusArrival, source,
        [&](int code, stArchiveBasicStatus status) {
          std::lock_guard<std::mutex> l(lock);
          got.push_back({code, status});
          arrived.notify_all();
        },
        Qt::DirectConnection);
    site.management->RequestBasicStatus();
    ASSERT_TRUE(waitFor(1));
    fake.failNext("getPresentServerBasicStatus", FaultOf(1007, "busy"));
    site.management->RequestBasicStatus();
    ASSERT_TRUE(waitFor(2));
  }
  Devices::rpcSettings() = Devices::RpcSettings();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, 1000);
  const stArchiveBasicStatus &ok = got[0].second;
  EXPECT_EQ(ok.serverName, QStringLiteral("Management West"));
  EXPECT_EQ(ok.serverId, kManagementId);
  EXPECT_EQ(ok.serverAddress, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(ok.timeZone, QStringLiteral("UTC + 01 : 00"));
  EXPECT_EQ(ok.bitrateUnit, 2);
  EXPECT_EQ(ok.validBitMask, 0x1fu);
  EXPECT_EQ(ok.ulBitrate1, 640u);
  EXPECT_FLOAT_EQ(ok.cpuTemperature, 51.5f);
  EXPECT_EQ(ok.systemFanSpeed, 2100);
  ASSERT_EQ(ok.volumeCapacityList.size(), 2);
  EXPECT_EQ(ok.volumeCapacityList[1].index, 3);
  EXPECT_EQ(ok.volumeCapacityList[1].capacity, 700u);

  EXPECT_EQ(got[1].first, 1007);
  const stArchiveBasicStatus &failed = got[1].second;
  ExpectEmptyBasicStatus(failed);

  const auto requests = fake.recordingRequests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto &request : requests) {
    EXPECT_EQ(request.operation, "getPresentServerBasicStatus");
    EXPECT_EQ(request.sessionId, kSession);
    EXPECT_EQ(request.serverId, kManagementId);
  }
}

}  // namespace management_status_test
