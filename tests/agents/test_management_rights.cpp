// The second-generation management agent's role, access-right table and
// user list against the fake management server, and the access questions it
// answers from them over a real device manager's site model: every right of
// a role by access type (general items, servers, cameras, inputs, outputs,
// PTZ motors, metadata nodes and a type answered from the device entries
// alone), and no right at all before a role arrived, after a failed or empty
// role fetch and after a logout.
#include <gtest/gtest.h>

#include <QByteArray>
#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/devices/cache/CLocalServerSettingCache.h"
#include "tests/agents/TwoXSiteModel.h"

namespace management_rights_test {

using Fake = FakeManagementServer;
using namespace TwoXSiteModel;
using SoapBindings::ManagementTypeId;

// An access type the role answers from its server and default entries only.
constexpr int kOtherType = 20;

Fake::Site RightsSite() {
  Fake::Site site = EmptySite();
  site.accessTable = {
      {1, {101, 102, 103, 104, 105}, "00000"},
      {13, {1, 2, 3}, "000"},
      {14, {1, 2}, "00"},
      {15, {1, 2}, "00"},
      {16, {1, 2}, "00"},
      {19, {1, 2}, "00"},
      {kOtherType, {1, 2}, "00"},
      // A later row of a type already listed is never read.
      {13, {7}, "1"},
  };
  Fake::Role &role = site.role;
  role.present = true;
  role.id = 42;
  role.name = "Night shift";
  role.info = "limited";
  role.priorityPTZ = 3;
  role.generalBits = "1010";
  role.defaultDeviceBits = {{13, "101"}, {14, "01"}, {15, "10"}, {16, "11"}, {19, "00"}, {kOtherType, "01"}};
  Fake::ServerRights recording;
  recording.type = 13;
  recording.serverId = kRecording;
  recording.bits = "001";
  recording.devices = {{kCamera, "01"}};
  Fake::ServerRights metadata;
  metadata.type = 19;
  metadata.serverId = kMetadata;
  metadata.bits = "11";
  role.servers = {recording, metadata};
  return site;
}

struct AccessCase {
  const char *name;
  int type;
  int key;
  uint64_t server;
  uint64_t device;
  bool granted;
};

const AccessCase kAccessCases[] = {
    {"general granted", 1, 101, 0, 0, true},
    {"general withheld", 1, 102, 0, 0, false},
    {"general third bit", 1, 103, 0, 0, true},
    {"general past the bit string", 1, 105, 0, 0, false},
    {"general code not in the table", 1, 999, 0, 0, false},
    {"server the role does not list", 6, 0, kManagement, 0, true},
    {"server the role lists", 6, 0, kRecording, 0, false},
    {"server listed for another type", 6, 0, kMetadata, 0, false},
    {"camera by its own entry, withheld", 13, 1, kRecording, kCamera, false},
    {"camera by its own entry, granted", 13, 2, kRecording, kCamera, true},
    {"camera past its own entry falls to the default", 13, 3, kRecording, kCamera, true},
    {"camera by the default entry, granted", 13, 1, kRecording, kOtherCamera, true},
    {"camera by the default entry, withheld", 13, 2, kRecording, kOtherCamera, false},
    {"camera code only in a later table row", 13, 7, kRecording, kOtherCamera, false},
    {"the server itself by its own entry", 13, 3, kRecording, kRecording, true},
    {"the server itself, withheld", 13, 1, kRecording, kRecording, false},
    {"input withheld", 14, 1, kRecording, kInput, false},
    {"input granted", 14, 2, kRecording, kInput, true},
    {"output granted", 15, 1, kRecording, kOutput, true},
    {"output withheld", 15, 2, kRecording, kOutput, false},
    {"PTZ motor granted", 16, 2, kRecording, kPtz, true},
    {"metadata node by the default", 19, 1, kMetadata, kNode, false},
    {"metadata server by its own entry", 19, 1, kMetadata, kMetadata, true},
    {"other type by the default", kOtherType, 2, kRecording, kOtherCamera, true},
    {"other type withheld", kOtherType, 1, kRecording, kOtherCamera, false},
    {"other type through a device entry", kOtherType, 2, kRecording, kCamera, true},
    {"a server with no entries of the type", 14, 2, kManagement, kInput, true},
};

struct AnyDeviceCase {
  int type;
  int key;
  bool granted;
};

const AnyDeviceCase kAnyDeviceCases[] = {
    {13, 1, true},    // the second camera
    {13, 2, true},    // the first camera
    {14, 1, false},   // the input withholds it
    {14, 2, true},    //
    {15, 1, true},    // the output
    {15, 2, false},   //
    {16, 1, true},    //
    {19, 1, false},   // the node by the default
    {19, 2, false},   //
    {1, 101, true},   // general items, asked once a unit exists
    {1, 102, false},  //
    {6, 0, false},    // servers are no device
    {17, 1, false},   //
    {18, 1, false},   //
};

void ExpectEveryQuestionRefused(CManagementServerAgentTwoX *agent, const char *when) {
  SCOPED_TRACE(when);
  for (const AccessCase &c : kAccessCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(agent->HasAccessRight(c.type, c.key, c.server, c.device));
    EXPECT_FALSE(agent->CheckAccessRight(c.type, c.key, c.server, c.device));
  }
  for (const AnyDeviceCase &c : kAnyDeviceCases) {
    SCOPED_TRACE(c.type);
    EXPECT_FALSE(agent->HasAccessRightOnAnyDevice(c.type, c.key));
  }
}

// The table, then the role, both fetched.
void LoadRights(Model &model) {
  ASSERT_EQ(model.management->GetAccessRightBitStreamTable(), 1000);
  ASSERT_EQ(model.management->GetCurrentRole(), 1000);
}

// The role arrives with its table: each access type answers from the right
// place of the role, through the agent and through the device manager.
TEST(ManagementRights, EveryRightOfTheRoleByAccessType) {
  Fake fake(RightsSite());
  Model model(fake.port());
  CManagementServerAgentTwoX *agent = model.management;
  LoadRights(model);
  EXPECT_EQ(model.Announced(),
            (std::vector<IServerAgent::ERemotelyGotDataType>{IServerAgent::GotDataType_AccessRightBitStreamTable,
                                                             IServerAgent::GotDataType_CurrentRole}));
  EXPECT_TRUE(agent->IsAccessRestricted());
  for (const AccessCase &c : kAccessCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(agent->HasAccessRight(c.type, c.key, c.server, c.device), c.granted);
    EXPECT_EQ(model.manager.CheckAccessRight(c.type, c.key, c.server, c.device), c.granted);
  }
  for (const AnyDeviceCase &c : kAnyDeviceCases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.key));
    EXPECT_EQ(agent->HasAccessRightOnAnyDevice(c.type, c.key), c.granted);
  }
  const SRoleInfo held = agent->GetRoleInfo();
  SRoleInfo expected;
  expected.SetId(42);
  expected.SetName("Night shift");
  expected.SetInfo("limited");
  expected.SetPriorities(3, 0, 0, 0);
  expected.SetGeneralItemAccessBitStream("1010");
  for (const auto &d : RightsSite().role.defaultDeviceBits) expected.AddDefaultDeviceAccess({d.first, d.second});
  expected.AddServerAccess({13, kRecording, "001", {{kCamera, "01"}}});
  expected.AddServerAccess({19, kMetadata, "11", {}});
  EXPECT_TRUE(held.SameAccessRights(expected));
  CLocalServerSettingCache *cache = agent->GetSettingCache();
  EXPECT_NE(cache->SettingText(ManagementTypeId::CurrentRole, 0).find("Night shift"), std::string::npos);
  EXPECT_NE(cache->SettingText(ManagementTypeId::AccessRightBitStreamTable, 0), "");
}

// Without units there is no device to have a right on, general items included.
TEST(ManagementRights, ASiteWithoutUnitsHasNoRightOnAnyDevice) {
  Fake fake(RightsSite());
  Model model(fake.port(), false);
  LoadRights(model);
  EXPECT_TRUE(model.management->HasAccessRight(1, 101, 0, 0));
  for (const AnyDeviceCase &c : kAnyDeviceCases)
    EXPECT_FALSE(model.management->HasAccessRightOnAnyDevice(c.type, c.key));
}

TEST(ManagementRights, NothingIsGrantedBeforeTheRoleArrives) {
  Fake fake(RightsSite());
  Model model(fake.port());
  ASSERT_EQ(model.management->GetAccessRightBitStreamTable(), 1000);
  EXPECT_FALSE(model.management->IsAccessRestricted());
  ExpectEveryQuestionRefused(model.management, "table only");
}

// A failed role fetch refuses everything, including what the role held
// before, writes the failure after the begin line and announces nothing.
TEST(ManagementRights, AFailedRoleFetchRefusesEverything) {
  Fake fake(RightsSite());
  Model model(fake.port());
  LoadRights(model);
  ASSERT_TRUE(model.management->HasAccessRight(1, 101, 0, 0));
  model.Announced();
  const std::string cached = model.management->GetSettingCache()->SettingText(ManagementTypeId::CurrentRole, 0);
  fake.failNext("getCurrentRole", FaultOf(1004, "session gone"));
  testing::internal::CaptureStdout();
  EXPECT_EQ(model.management->GetCurrentRole(), 1004);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "soap_call_rp__getCurrentRole beginRPC Failed, error code:1004, error info:session gone");
  EXPECT_TRUE(model.Announced().empty());
  EXPECT_FALSE(model.management->IsAccessRestricted());
  ExpectEveryQuestionRefused(model.management, "after a failed fetch");
  EXPECT_EQ(model.management->GetSettingCache()->SettingText(ManagementTypeId::CurrentRole, 0), cached);
  // The next good answer grants again.
  ASSERT_EQ(model.management->GetCurrentRole(), 1000);
  EXPECT_TRUE(model.management->HasAccessRight(1, 101, 0, 0));
}

// An answer that holds no role leaves nothing to grant from; it is still a
// success, cached and announced.
TEST(ManagementRights, ARoleAnswerWithoutARoleKeepsRefusing) {
  Fake fake(RightsSite());
  Model model(fake.port());
  LoadRights(model);
  // The fake's own answer with the role taken out.
  std::string answer = fake.lastAnswer();
  std::smatch role;
  ASSERT_TRUE(std::regex_search(answer, role, std::regex("<roleInfo[^>]*>[\\s\\S]*</roleInfo>")));
  answer.erase(role.position(0), role.length(0));
  const size_t body = answer.find("\r\n\r\n") + 4;
  answer = std::regex_replace(answer.substr(0, body), std::regex("Content-Length: [0-9]+"),
                              "Content-Length: " + std::to_string(answer.size() - body)) +
           answer.substr(body);
  Fake::Failure raw;
  raw.kind = Fake::Failure::Kind::kRaw;
  raw.raw = answer;
  fake.failNext("getCurrentRole", raw);
  model.Announced();
  EXPECT_EQ(model.management->GetCurrentRole(), 1000);
  EXPECT_EQ(model.Announced(), std::vector<IServerAgent::ERemotelyGotDataType>{IServerAgent::GotDataType_CurrentRole});
  EXPECT_FALSE(model.management->IsAccessRestricted());
  ExpectEveryQuestionRefused(model.management, "after an empty answer");
  // The record of the role stays for its other readers.
  EXPECT_TRUE(model.management->GetRoleInfo().HasServerEntry(kRecording));
}

TEST(ManagementRights, ALogoutRefusesEverythingUntilTheNextRole) {
  Fake fake(RightsSite());
  Model model(fake.port());
  LoadRights(model);
  ASSERT_TRUE(model.management->HasAccessRightOnAnyDevice(13, 1));
  model.management->ClearFetchedData();
  ExpectEveryQuestionRefused(model.management, "after logout");
}

// A failed table fetch keeps the table it had; positions still resolve.
TEST(ManagementRights, AFailedTableFetchKeepsTheTable) {
  Fake fake(RightsSite());
  Model model(fake.port());
  LoadRights(model);
  model.Announced();
  fake.failNext("getAccessRightBitStreamTable", FaultOf(1007, "busy"));
  EXPECT_EQ(model.management->GetAccessRightBitStreamTable(), 1007);
  EXPECT_TRUE(model.Announced().empty());
  EXPECT_TRUE(model.management->HasAccessRight(13, 2, kRecording, kCamera));
}

// The id of the logged-in user: names compared exactly, the last equal one
// wins; a failed fetch leaves no id. No announcement either way.
TEST(ManagementRights, TheUserIdIsTheLastUserOfTheAgentsName) {
  Fake::Site site = EmptySite();
  site.users = {{kUser, kPassword, 5}, {"Operator", "x", 6}, {"operator ", "x", 8}, {kUser, kPassword, 9}};
  Fake fake(site);
  Model model(fake.port());
  EXPECT_EQ(model.management->GetCurrentUserId(), 0u);
  ASSERT_EQ(model.management->GetUserList(), 1000);
  EXPECT_EQ(model.management->GetCurrentUserId(), 9u);
  EXPECT_NE(model.management->GetSettingCache()->SettingText(ManagementTypeId::UserList, 0), "");
  fake.failNext("getUserList", FaultOf(1007, "busy"));
  EXPECT_EQ(model.management->GetUserList(), 1007);
  EXPECT_EQ(model.management->GetCurrentUserId(), 0u);
  EXPECT_TRUE(model.Announced().empty());
}

// Questions from another thread while the role and the table are fetched
// again and again see either the old or the new rights, never a torn one.
TEST(ManagementRights, QuestionsWhileTheRoleIsReplaced) {
  Fake fake(RightsSite());
  Model model(fake.port());
  LoadRights(model);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread asker([&] {
    while (!done.load()) {
      if (!model.management->HasAccessRight(13, 2, kRecording, kCamera)) wrong++;
      if (model.management->HasAccessRight(13, 1, kRecording, kCamera)) wrong++;
    }
  });
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(model.management->GetCurrentRole(), 1000);
    EXPECT_EQ(model.management->GetAccessRightBitStreamTable(), 1000);
  }
  done = true;
  asker.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace management_rights_test
