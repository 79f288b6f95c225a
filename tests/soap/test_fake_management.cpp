// Every management client call against the fake management server (built
// from the binding's own server side): the request element's children in the
// order the operation tables give, checked on the canned peer's recording,
// and the answer read into the caller's record; the site's answers; faults
// with errorData, HTTP 401 and 500, silence, dropped and refused connections
// give the callers' codes.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SoapTestSupport.h"
#include "engine/soap/envelope/SoapLiteralXml.h"
#include "engine/soap/envelope/SoapRpcResult.h"
#include "engine/soap/management/support/ManagementCalls.h"
#include "engine/soap/management/support/ManagementTypeIds.h"
#include "peers/CannedSoapPeer.h"
#include "peers/management/FakeManagementServer.h"

using namespace SoapTest;
using SoapBindings::ManagementTypeId;
using Failure = FakeManagementServer::Failure;

namespace {

// Must equal the session line in kScenario: the fake server refuses other sessions with 1004, and
// then nearly every call here would fail.
constexpr unsigned int kSession = 77;

// One directive per line, with quotes around values that contain blanks. A device names its server
// first and a camera its device, so both devices belong to server 2 and both cameras to device 10.
// The tests below count on these numbers and on the order: three servers, two users, two cameras,
// one public and two private views.
const char kScenario[] = R"(# a small site
session 77
user admin secret 1
user "night shift" "pass word" 2
server 1 manage "Main"
server 2 recording "Recorder one"
server 3 metadata "Meta"
device 2 10 video "Box A"
device 2 20 io "IO box"
camera 10 11 "Front door"
camera 10 12 "Yard"
view public 100 "Lobby"
view private 200 "Mine"
view private 201 "Also mine"
)";

// One row per client call. The same row is run against the canned peer, which shows the request on
// the wire, and against the fake server, which must understand it.
struct CallCase {
  // The request element's local name. It also selects the canned reply, is compared with the
  // server's log of operations, and ends up in the gtest test name.
  const char *op;
  std::vector<std::string> children;  // request children in order
  // Makes the call with fixed arguments and gives back the runtime's raw return value; the answer
  // record is dropped, as the rows check only that it could be read.
  std::function<int(struct soap *, const char *url)> call;
};

void PrintTo(const CallCase &c, std::ostream *os) { *os << c.op; }

// Declares the answer record r by pasting the operation into the type name: RESP(getViewTree)
// becomes mgmt::rp__getViewTreeResponse r. It is undefined again after the table, so the short
// name does not leak.
#define RESP(op) mgmt::rp__##op##Response r
// The children of each row are written out by hand and not derived from the binding, so a changed
// element order shows up as a failure. The lambdas capture nothing; records passed by address are
// locals that live until the call has returned.
std::vector<CallCase> callCases() {
  return {
      {"getViewLayoutList",
       {"sessionId"},
       [](struct soap *s, const char *u) {
         RESP(getViewLayoutList);
         return mgmt::soap_call_rp__getViewLayoutList(s, u, nullptr, kSession, r);
       }},
      {"getViewTree",
       {"sessionId", "type"},
       [](struct soap *s, const char *u) {
         RESP(getViewTree);
         // The 1 selects the private tree and 0 the public one, as the answers in
         // AnswersFromItsSite show.
         return mgmt::soap_call_rp__getViewTree(s, u, nullptr, kSession, 1, r);
       }},
      {"setViewTree",
       {"sessionId", "commitId", "type", "viewFolder"},
       [](struct soap *s, const char *u) {
         mgmt::ViewFolder f;
         mgmt::View v;
         v.name = "sent";
         // The list holds pointers, not views. The local v stays in scope until the call returns,
         // which is as long as the folder needs it.
         f.viewList.item = {&v};
         RESP(setViewTree);
         // Rows with a commitId send a fixed 1. The test starts a new server for each row and
         // opens one commit on it before the call, so there is a bracket these rows can belong to.
         return mgmt::soap_call_rp__setViewTree(s, u, nullptr, kSession, 1, 0, &f, r);
       }},
      {"getViewProfileTree",
       {"sessionId", "type"},
       [](struct soap *s, const char *u) {
         RESP(getViewProfileTree);
         return mgmt::soap_call_rp__getViewProfileTree(s, u, nullptr, kSession, 0, r);
       }},
      {"setViewProfileTree",
       {"sessionId", "commitId", "type", "viewProfileFolder"},
       [](struct soap *s, const char *u) {
         mgmt::ViewProfileFolder f;
         RESP(setViewProfileTree);
         return mgmt::soap_call_rp__setViewProfileTree(s, u, nullptr, kSession, 1, 0, &f, r);
       }},
      {"getFailoverLog",
       {"sessionId", "standardServerIdList", "startTime", "endTime"},
       [](struct soap *s, const char *u) {
         mgmt::BITS64_IDList ids;
         ids.id = {3};
         RESP(getFailoverLog);
         // The id list and the two times are separate children; the expected order puts the list
         // before startTime and endTime, as the arguments do.
         return mgmt::soap_call_rp__getFailoverLog(s, u, nullptr, kSession, ids, 0, 86400, r);
       }},
      {"migrateServer",
       {"sessionId", "serverIdList"},
       [](struct soap *s, const char *u) {
         // An empty list still has to appear as an element: the row expects serverIdList among the
         // children although nothing was put in it. The other rows with empty lists rely on the
         // same rule.
         mgmt::MigrateItemList l;
         RESP(migrateServer);
         return mgmt::soap_call_rp__migrateServer(s, u, nullptr, kSession, l, r);
       }},
      {"beginCommit",
       {"sessionId"},
       [](struct soap *s, const char *u) {
         RESP(beginCommit);
         return mgmt::soap_call_rp__beginCommit(s, u, nullptr, kSession, r);
       }},
      {"endCommit",
       {"sessionId", "commitId"},
       [](struct soap *s, const char *u) {
         RESP(endCommit);
         return mgmt::soap_call_rp__endCommit(s, u, nullptr, kSession, 1, r);
       }},
      {"getEventCouplesList",
       {"sessionId"},
       [](struct soap *s, const char *u) {
         RESP(getEventCouplesList);
         return mgmt::soap_call_rp__getEventCouplesList(s, u, nullptr, kSession, r);
       }},
      {"getSupportedEventActionList",
       {"sessionId", "serverIdList"},
       [](struct soap *s, const char *u) {
         mgmt::ServerIDItemList l;
         RESP(getSupportedEventActionList);
         return mgmt::soap_call_rp__getSupportedEventActionList(s, u, nullptr, kSession, l, r);
       }},
      {"getEventActionItemList",
       {"sessionId", "serverId", "deviceIdList"},
       [](struct soap *s, const char *u) {
         mgmt::BITS64_IDList l;
         RESP(getEventActionItemList);
         // The serverId comes before the list, both in the arguments and on the wire.
         return mgmt::soap_call_rp__getEventActionItemList(s, u, nullptr, kSession, 2, l, r);
       }},
      {"getCustomEventList",
       {"sessionId", "serverId", "sourceDeviceIdList"},
       [](struct soap *s, const char *u) {
         mgmt::BITS64_IDList l;
         RESP(getCustomEventList);
         return mgmt::soap_call_rp__getCustomEventList(s, u, nullptr, kSession, 3, l, r);
       }},
      {"getMatrixList",
       {"sessionId"},
       [](struct soap *s, const char *u) {
         RESP(getMatrixList);
         return mgmt::soap_call_rp__getMatrixList(s, u, nullptr, kSession, r);
       }},
      {"getMatrixs",
       {"sessionId", "matrixIdList"},
       [](struct soap *s, const char *u) {
         mgmt::BITS64_IDList l;
         l.id = {8};
         RESP(getMatrixs);
         // This operation takes its list by address, unlike most of the other list arguments,
         // which are passed as objects.
         return mgmt::soap_call_rp__getMatrixs(s, u, nullptr, kSession, &l, r);
       }},
      {"compareUserMatrixPriority",
       {"sessionId", "seccondSessionId"},
       [](struct soap *s, const char *u) {
         RESP(compareUserMatrixPriority);
         // The child name seccondSessionId is compared letter by letter, so its spelling is part
         // of the wire format and must stay the same on both sides.
         return mgmt::soap_call_rp__compareUserMatrixPriority(s, u, nullptr, kSession, 5, r);
       }},
      {"getUserList",
       {"sessionId"},
       [](struct soap *s, const char *u) {
         RESP(getUserList);
         return mgmt::soap_call_rp__getUserList(s, u, nullptr, kSession, r);
       }},
      {"getAccessRightBitStreamTable",
       {"sessionId"},
       [](struct soap *s, const char *u) {
         RESP(getAccessRightBitStreamTable);
         return mgmt::soap_call_rp__getAccessRightBitStreamTable(s, u, nullptr, kSession, r);
       }},
      {"getCurrentRole",
       {"sessionId"},
       [](struct soap *s, const char *u) {
         RESP(getCurrentRole);
         return mgmt::soap_call_rp__getCurrentRole(s, u, nullptr, kSession, r);
       }},
      {"managementServiceAddressConfirm",
       {},
       [](struct soap *s, const char *u) {
         RESP(managementServiceAddressConfirm);
         // Needs no session: the request element has no children at all, which the empty list in
         // the row checks.
         return mgmt::soap_call_rp__managementServiceAddressConfirm(s, u, nullptr, r);
       }},
      {"getSyncOEMString",
       {"oemStringCodeList"},
       [](struct soap *s, const char *u) {
         mgmt::OEMStringCodeList l;
         RESP(getSyncOEMString);
         // Sends its code list without a sessionId, so the list is the first and only child.
         return mgmt::soap_call_rp__getSyncOEMString(s, u, nullptr, l, r);
       }},
      {"getServerAddressBook",
       {},
       [](struct soap *s, const char *u) {
         RESP(getServerAddressBook);
         return mgmt::soap_call_rp__getServerAddressBook(s, u, nullptr, r);
       }},
      {"setConfigServerAddressBook",
       {"sessionId", "commitId", "userServerAddressBookList"},
       [](struct soap *s, const char *u) {
         mgmt::UserServerAddressBookList l;
         RESP(setConfigServerAddressBook);
         // The order sessionId, commitId, payload is shared by the calls in this table that change
         // something inside a commit.
         return mgmt::soap_call_rp__setConfigServerAddressBook(s, u, nullptr, kSession, 1, &l, r);
       }},
      {"getCameraAssociateList",
       {"sessionId"},
       [](struct soap *s, const char *u) {
         RESP(getCameraAssociateList);
         return mgmt::soap_call_rp__getCameraAssociateList(s, u, nullptr, kSession, r);
       }},
      {"getMetadataSourceNodeAdditionalParameter",
       {"sessionId", "serverId", "sourceNodeIdList"},
       [](struct soap *s, const char *u) {
         mgmt::BITS64_IDList l;
         RESP(getMetadataSourceNodeAdditionalParameter);
         // Server 3 is the metadata server of the scenario, which is why the metadata calls ask
         // for it.
         return mgmt::soap_call_rp__getMetadataSourceNodeAdditionalParameter(s, u, nullptr, kSession, 3, l, r);
       }},
      {"getSupportMetadataPluginInfo",
       {"sessionId", "serverId"},
       [](struct soap *s, const char *u) {
         RESP(getSupportMetadataPluginInfo);
         return mgmt::soap_call_rp__getSupportMetadataPluginInfo(s, u, nullptr, kSession, 3, r);
       }},
      {"getMetadataSourceNodeTag",
       {"sessionId", "serverId", "pluginNodeIdList"},
       [](struct soap *s, const char *u) {
         mgmt::stringList l;
         RESP(getMetadataSourceNodeTag);
         return mgmt::soap_call_rp__getMetadataSourceNodeTag(s, u, nullptr, kSession, 3, l, r);
       }},
      {"getServerList",
       {"sessionId", "serverIdList"},
       [](struct soap *s, const char *u) {
         mgmt::ServerIDItemList l;
         RESP(getServerList);
         return mgmt::soap_call_rp__getServerList(s, u, nullptr, kSession, l, r);
       }},
      {"getDeviceList",
       {"sessionId", "serverId", "unitDeviceIdList"},
       [](struct soap *s, const char *u) {
         mgmt::BITS64_IDList l;
         RESP(getDeviceList);
         // Asks for server 2, the one that owns devices in the scenario.
         return mgmt::soap_call_rp__getDeviceList(s, u, nullptr, kSession, 2, l, r);
       }},
      {"getEMapTreeList",
       {"sessionId"},
       [](struct soap *s, const char *u) {
         RESP(getEMapTreeList);
         return mgmt::soap_call_rp__getEMapTreeList(s, u, nullptr, kSession, r);
       }},
      {"getEMapImageIDList",
       {"sessionId"},
       [](struct soap *s, const char *u) {
         RESP(getEMapImageIDList);
         return mgmt::soap_call_rp__getEMapImageIDList(s, u, nullptr, kSession, r);
       }},
      {"getEMapIconImageIDList",
       {"sessionId"},
       [](struct soap *s, const char *u) {
         RESP(getEMapIconImageIDList);
         return mgmt::soap_call_rp__getEMapIconImageIDList(s, u, nullptr, kSession, r);
       }},
      {"getEMapImage",
       {"sessionId", "id"},
       [](struct soap *s, const char *u) {
         RESP(getEMapImage);
         return mgmt::soap_call_rp__getEMapImage(s, u, nullptr, kSession, 4, r);
       }},
      {"getEMapIconImage",
       {"sessionId", "id"},
       [](struct soap *s, const char *u) {
         RESP(getEMapIconImage);
         return mgmt::soap_call_rp__getEMapIconImage(s, u, nullptr, kSession, 4, r);
       }},
      {"setEMapTreeList",
       {"sessionId", "commitId", "eMapTreeList"},
       [](struct soap *s, const char *u) {
         mgmt::EMapTreeList l;
         RESP(setEMapTreeList);
         return mgmt::soap_call_rp__setEMapTreeList(s, u, nullptr, kSession, 1, &l, r);
       }},
      {"setEMapImage",
       {"sessionId", "commitId", "id"},
       [](struct soap *s, const char *u) {
         RESP(setEMapImage);
         // Only the three ids travel as child elements; the request has no child for image data.
         return mgmt::soap_call_rp__setEMapImage(s, u, nullptr, kSession, 1, 6, r);
       }},
      {"getPanoramaList",
       {"sessionId"},
       [](struct soap *s, const char *u) {
         RESP(getPanoramaList);
         return mgmt::soap_call_rp__getPanoramaList(s, u, nullptr, kSession, r);
       }},
      {"setPanoramaList",
       {"sessionId", "commitId", "panoramaList"},
       [](struct soap *s, const char *u) {
         mgmt::PanoramaList l;
         RESP(setPanoramaList);
         return mgmt::soap_call_rp__setPanoramaList(s, u, nullptr, kSession, 1, &l, r);
       }},
      {"getServerConnectionStatus",
       {"sessionId", "serverIdList"},
       [](struct soap *s, const char *u) {
         mgmt::ServerIDItemList l;
         RESP(getServerConnectionStatus);
         return mgmt::soap_call_rp__getServerConnectionStatus(s, u, nullptr, kSession, l, r);
       }},
      {"getManagementVolume",
       {"sessionId"},
       [](struct soap *s, const char *u) {
         RESP(getManagementVolume);
         return mgmt::soap_call_rp__getManagementVolume(s, u, nullptr, kSession, r);
       }},
      {"getPresentServerBasicStatus",
       {"sessionId", "serverId"},
       [](struct soap *s, const char *u) {
         RESP(getPresentServerBasicStatus);
         return mgmt::soap_call_rp__getPresentServerBasicStatus(s, u, nullptr, kSession, 2, r);
       }},
  };
}
#undef RESP

FakeManagementServer::Site scenarioSite() {
  FakeManagementServer::Site site;
  std::string error;
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value. If the scenario does not parse, the reason is reported and the tests go on with
  // whatever was read.
  EXPECT_TRUE(FakeManagementServer::parseScenario(kScenario, &site, &error)) << error;
  return site;
}

// A context with the site's credentials.
void login(struct soap *s, const char *user = "admin", const char *password = "secret") {
  s->userid = user;
  s->passwd = password;
}

// Carries only the row; servers and contexts are made anew in the test body, so rows cannot
// influence each other.
class ManagementClientCalls : public ::testing::TestWithParam<CallCase> {};

}  // namespace

// Runs in two halves. The canned peer accepts anything and records it, so it proves the exact
// shape of the request. The fake server parses the request with the server side of the binding, so
// it proves that both sides agree.
TEST_P(ManagementClientCalls, SendsItsRequestElementAndReadsTheFakeServersAnswer) {
  const CallCase &c = GetParam();
  {
    CannedSoapPeer peer;
    // The reply has to fit the operation, since the client reads it into that operation's own
    // record and the call must end with SOAP_OK.
    peer.setResponse(CannedSoapPeer::ok(CannedSoapPeer::envelope11(managementReply(c.op))));
    Context ctx;
    EXPECT_EQ(c.call(ctx, peer.url().c_str()), SOAP_OK);
    // Fatal because the next line takes the first request out of the recording.
    ASSERT_EQ(peer.requestCount(), 1u);
    const auto req = peer.requests()[0];
    EXPECT_EQ(req.path, "/api/RPC");
    EXPECT_FALSE(req.hasHeader("SOAPAction"));
    EXPECT_EQ(childNames(req.body, "SOAP-ENV:Body"), std::vector<std::string>{c.op});
    // Compares the complete list, so a missing, extra or reordered child fails the row. The body
    // is printed to show which it was.
    EXPECT_EQ(childNames(req.body, std::string("rp:") + c.op), c.children) << req.body;
  }
  // A fresh server per row: the commit opened below is then its only open one, and its operation
  // log starts empty.
  FakeManagementServer fake(scenarioSite());
  {
    Context ctx;
    login(ctx);
    // Opened for every row, including those that do not need it, so the table does not have to say
    // which calls belong in a commit. It uses its own context, leaving the one under test unused.
    mgmt::rp__beginCommitResponse commit;
    ASSERT_EQ(mgmt::soap_call_rp__beginCommit(ctx, fake.rpcUrl().c_str(), nullptr, kSession, commit), SOAP_OK);
  }
  Context ctx;
  login(ctx);
  const int rc = c.call(ctx, fake.rpcUrl().c_str());
  // Compares the mapped code, for which success is kRpcSuccess and not the runtime's SOAP_OK.
  EXPECT_EQ(SoapBindings::SoapRpcResult::code(ctx, rc), SoapBindings::kRpcSuccess);
  const auto ops = fake.operations();
  // Guards the back() below, which must not be used on an empty list.
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops.back(), c.op);
}

// Test names are taken from op, so two rows with the same operation would clash. A second variant
// of a call needs a different way of naming.
INSTANTIATE_TEST_SUITE_P(EveryClientCall, ManagementClientCalls, ::testing::ValuesIn(callCases()),
                         [](const ::testing::TestParamInfo<CallCase> &info) { return std::string(info.param.op); });

TEST(FakeManagementServer, AnswersFromItsSite) {
  FakeManagementServer fake(scenarioSite());
  const std::string url = fake.rpcUrl();
  Context ctx;
  // The runtime forgets the credentials after each call.
  const auto as = [&ctx]() -> struct soap * {
    // The second user is chosen on purpose: name and password both contain a blank, so a
    // successful call shows that quoted values survive the scenario parser and HTTP
    // authentication.
    login(ctx, "night shift", "pass word");
    return ctx;
  };

  // An empty id list asks for all servers; the same request with ids in it, further down, returns
  // only those.
  mgmt::ServerIDItemList ids;
  mgmt::rp__getServerListResponse all;
  ASSERT_EQ(mgmt::soap_call_rp__getServerList(as(), url.c_str(), nullptr, kSession, ids, all), SOAP_OK);
  // The size is checked fatally before the items are indexed, here and in the checks that follow.
  ASSERT_EQ(all.serverList.item.size(), 3u);
  // In the order of the server lines in the scenario, as the answer is expected to keep that
  // order.
  const ManagementTypeId kinds[] = {ManagementTypeId::ManageServer, ManagementTypeId::RecordingServer,
                                    ManagementTypeId::MetadataServer};
  // The list holds pointers to a common base record, so soap_type() is what tells which record the
  // reader really created for each item.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(all.serverList.item[i]->soap_type(), SoapBindings::managementSoapType(kinds[i]));
  EXPECT_EQ(all.serverList.item[1]->name, "Recorder one");

  ids.item.resize(2);
  // Server 2 exists and 9 does not. The call as a whole still succeeds: server 2 comes back in
  // serverList and 9 is reported in failList.
  ids.item[0].id = 2;
  ids.item[1].id = 9;
  mgmt::rp__getServerListResponse some;
  ASSERT_EQ(mgmt::soap_call_rp__getServerList(as(), url.c_str(), nullptr, kSession, ids, some), SOAP_OK);
  ASSERT_EQ(some.serverList.item.size(), 1u);
  ASSERT_EQ(some.failList.item.size(), 1u);
  EXPECT_EQ(some.failList.item[0].serverId.id, 9u);

  mgmt::rp__getDeviceListResponse devices;
  ASSERT_EQ(mgmt::soap_call_rp__getDeviceList(as(), url.c_str(), nullptr, kSession, 2, mgmt::BITS64_IDList(), devices),
            SOAP_OK);
  ASSERT_EQ(devices.deviceList.item.size(), 2u);
  // Fatal because the cast below is valid only if the item really is a VideoDevice.
  ASSERT_EQ(devices.deviceList.item[0]->soap_type(), SoapBindings::managementSoapType(ManagementTypeId::VideoDevice));
  EXPECT_EQ(devices.deviceList.item[1]->soap_type(), SoapBindings::managementSoapType(ManagementTypeId::IODevice));
  const auto *box = static_cast<mgmt::VideoDevice *>(devices.deviceList.item[0]);
  ASSERT_EQ(box->childList.item.size(), 2u);
  EXPECT_EQ(box->childList.item[1]->soap_type(), SoapBindings::managementSoapType(ManagementTypeId::Camera));
  EXPECT_EQ(box->childList.item[1]->name, "Yard");
  // The parent is an optional member held by pointer, so it is tested before it is read. The value
  // 10 is the id of the box the camera was listed under.
  ASSERT_NE(box->childList.item[1]->parentId, nullptr);
  EXPECT_EQ(*box->childList.item[1]->parentId, 10u);

  mgmt::rp__getViewTreeResponse priv, pub;
  // The same call with type 1 and then 0 must give different trees: two private views against the
  // single public one.
  ASSERT_EQ(mgmt::soap_call_rp__getViewTree(as(), url.c_str(), nullptr, kSession, 1, priv), SOAP_OK);
  ASSERT_EQ(mgmt::soap_call_rp__getViewTree(as(), url.c_str(), nullptr, kSession, 0, pub), SOAP_OK);
  ASSERT_NE(priv.viewFolder, nullptr);
  // This name is nowhere in the scenario; the fake server supplies it for the root folder.
  EXPECT_EQ(priv.viewFolder->name, "Private Views");
  ASSERT_EQ(priv.viewFolder->viewList.item.size(), 2u);
  EXPECT_EQ(priv.viewFolder->viewList.item[1]->viewId, 201u);
  ASSERT_NE(pub.viewFolder, nullptr);
  ASSERT_EQ(pub.viewFolder->viewList.item.size(), 1u);
  EXPECT_EQ(pub.viewFolder->viewList.item[0]->name, "Lobby");

  mgmt::rp__getUserListResponse users;
  ASSERT_EQ(mgmt::soap_call_rp__getUserList(as(), url.c_str(), nullptr, kSession, users), SOAP_OK);
  ASSERT_NE(users.userList, nullptr);
  ASSERT_EQ(users.userList->item.size(), 2u);
  EXPECT_EQ(users.userList->item[1]->name, "night shift");
  mgmt::rp__getCurrentRoleResponse role;
  ASSERT_EQ(mgmt::soap_call_rp__getCurrentRole(as(), url.c_str(), nullptr, kSession, role), SOAP_OK);
  ASSERT_NE(role.roleInfo, nullptr);
  // Both users share session 77, so the role can only have been chosen by the credentials sent
  // with this call.
  EXPECT_EQ(role.roleInfo->name, "night shift");

  // A change between beginCommit and endCommit reaches the site.
  mgmt::rp__beginCommitResponse commit;
  ASSERT_EQ(mgmt::soap_call_rp__beginCommit(as(), url.c_str(), nullptr, kSession, commit), SOAP_OK);
  // The id in the answer is the one the calls of this bracket must pass on; it is not assumed to
  // be 1 here.
  EXPECT_EQ(commit.commitId, fake.lastCommitId());
  mgmt::ViewFolder folder;
  mgmt::View a, b;
  a.name = "first";
  b.name = "second";
  // The folder refers to the two local views by address; they are declared in the same scope and
  // outlive the call.
  folder.viewList.item = {&a, &b};
  mgmt::rp__setViewTreeResponse set;
  // Type 1 again means the private tree, so the result is looked up under 1 below.
  ASSERT_EQ(mgmt::soap_call_rp__setViewTree(as(), url.c_str(), nullptr, kSession, commit.commitId, 1, &folder, set),
            SOAP_OK);
  mgmt::rp__endCommitResponse end;
  ASSERT_EQ(mgmt::soap_call_rp__endCommit(as(), url.c_str(), nullptr, kSession, commit.commitId, end), SOAP_OK);
  // The whole list is compared, so the two names must be there in the order sent, with nothing
  // left beside them.
  EXPECT_EQ(fake.storedViewNames(1), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(fake.endedCommits(), std::vector<unsigned int>{commit.commitId});

  // The generation probe: a session the site does not know is refused with 1004.
  mgmt::rp__beginCommitResponse probe;
  // Session 0 with valid credentials: the refusal must therefore come from the session check and
  // not from the login.
  const int rc = mgmt::soap_call_rp__beginCommit(as(), url.c_str(), nullptr, 0, probe);
  EXPECT_EQ(SoapBindings::SoapRpcResult::code(ctx, rc), SoapBindings::kRpcSessionIdWrong);
}

namespace {

// Lets the system choose a port and gives it up again. The address structure is zeroed, so the
// port asked for is 0, which means any free one; getsockname then tells which it was. As nothing
// listens there afterwards, a connection is refused.
std::uint16_t unusedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  // Holds the size of the buffer on entry to getsockname, so it has to be set before the call.
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  ::close(fd);
  // The port is kept in network byte order in the structure and must be converted before it is put
  // into a URL as a number.
  return ntohs(a.sin_port);
}

// One getServerList call on a context of its own, so the login is always fresh and no earlier
// failure can colour the result. It returns the caller's code, not the runtime's.
int callServerList(FakeManagementServer &fake, const char *user = "admin", const char *password = "secret",
                   int recvTimeout = 10) {
  Context ctx;
  login(ctx, user, password);
  // Limits how long the call waits for an answer; the silence test passes a smaller value so as
  // not to wait for the default.
  ctx->recv_timeout = recvTimeout;
  mgmt::rp__getServerListResponse r;
  const int rc =
      mgmt::soap_call_rp__getServerList(ctx, fake.rpcUrl().c_str(), nullptr, kSession, mgmt::ServerIDItemList(), r);
  int info = 0;
  std::string text;
  // Whenever an answer carries errorData its text must not be empty. A fault injected for this
  // helper therefore needs an errorInfo: failure(kind, code) with the default empty text would
  // fail this check.
  if (SoapBindings::SoapRpcResult::errorData(ctx, &info, &text)) {
    EXPECT_FALSE(text.empty());
  }
  return SoapBindings::SoapRpcResult::code(ctx, rc);
}

// The code and text matter only for kFault; the other kinds are given by their kind alone and
// leave both at the defaults.
Failure failure(Failure::Kind kind, int code = 0, const char *info = "") {
  Failure f;
  f.kind = kind;
  f.errorCode = code;
  f.errorInfo = info;
  return f;
}

}  // namespace

TEST(FakeManagementServer, FailsOnCommandWithTheCallersCodes) {
  FakeManagementServer fake(scenarioSite());
  // Waits for the next getServerList and is used up by it. The errorCode 1009 must reach the
  // caller in place of the SOAP fault's own code.
  fake.failNext("getServerList", failure(Failure::Kind::kFault, 1009, "busy"));
  EXPECT_EQ(callServerList(fake), 1009);
  EXPECT_EQ(callServerList(fake), SoapBindings::kRpcSuccess);  // once only

  // A wrong password and an unknown user must look the same to the caller.
  EXPECT_EQ(callServerList(fake, "admin", "wrong"), SoapBindings::kRpcNotAuthorised);
  EXPECT_EQ(callServerList(fake, "nobody", "secret"), SoapBindings::kRpcNotAuthorised);
  // The star matches any operation, so the failure hits whichever call comes next.
  fake.failNext("*", failure(Failure::Kind::kHttp401));
  EXPECT_EQ(callServerList(fake), SoapBindings::kRpcNotAuthorised);
  fake.failNext("getServerList", failure(Failure::Kind::kHttp500));
  EXPECT_EQ(callServerList(fake), SOAP_TAG_MISMATCH);  // an HTML page in place of a SOAP message
  // Dropping the connection without an answer gives the same -1 as an answer that was cut short.
  fake.failNext("getServerList", failure(Failure::Kind::kDrop));
  EXPECT_EQ(callServerList(fake), SOAP_EOF);

  // Silence: the client's receive time-out ends the call; the server is
  // released afterwards and serves the next call.
  fake.failNext("getServerList", failure(Failure::Kind::kSilence));
  // The time-out of 1 replaces the default of 10 to keep the test short. The caller cannot tell
  // silence from a dropped connection: both are SOAP_EOF.
  EXPECT_EQ(callServerList(fake, "admin", "secret", 1), SOAP_EOF);
  // Has to come before the next call, because the server is still held in the silent one.
  fake.releaseSilence();
  EXPECT_EQ(callServerList(fake), SoapBindings::kRpcSuccess);

  // Unlike failNext, this stays in force until clearFailures, which is why two calls in a row are
  // checked.
  fake.failAlways("getServerList", failure(Failure::Kind::kFault, 1004, "session"));
  EXPECT_EQ(callServerList(fake), SoapBindings::kRpcSessionIdWrong);
  EXPECT_EQ(callServerList(fake), SoapBindings::kRpcSessionIdWrong);
  fake.clearFailures();
  EXPECT_EQ(callServerList(fake), SoapBindings::kRpcSuccess);

  // Nobody listening.
  Context ctx;
  login(ctx);
  mgmt::rp__beginCommitResponse r;
  // The port is asked for right before its use, as nothing keeps it reserved once unusedPort has
  // closed its socket.
  const std::string refused = "http://127.0.0.1:" + std::to_string(unusedPort()) + "/api/RPC";
  const int rc = mgmt::soap_call_rp__beginCommit(ctx, refused.c_str(), nullptr, kSession, r);
  EXPECT_EQ(SoapBindings::SoapRpcResult::code(ctx, rc), SoapBindings::kSoapConnectFailed);
}

TEST(FakeManagementServer, LoadsItsSiteFromAScenarioFile) {
  // TempDir ends with a path separator, so the file name can be appended directly.
  const std::string path = ::testing::TempDir() + "fake_management_scenario.txt";
  {
    // The inner block closes the stream, and so flushes the file, before the scenario is loaded
    // from it.
    std::ofstream out(path);
    // kScenario ends with a line break, so the added directive starts on a line of its own. It
    // gives the site a fault that needs no failNext call.
    out << kScenario << "fault getUserList 1007 \"users locked\"\n";
  }
  FakeManagementServer::Site site;
  std::string error;
  ASSERT_TRUE(FakeManagementServer::loadScenario(path, &site, &error)) << error;
  // The site has been read in full by now, so the file can go before the checks that might end the
  // test.
  std::remove(path.c_str());
  EXPECT_EQ(site.session, kSession);
  EXPECT_EQ(site.servers.size(), 3u);
  EXPECT_EQ(site.cameras.size(), 2u);
  // The quotes belong to the scenario syntax and must not become part of the password.
  EXPECT_EQ(site.users[1].password, "pass word");
  FakeManagementServer fake(site);
  Context ctx;
  login(ctx);
  mgmt::rp__getUserListResponse r;
  const int rc = mgmt::soap_call_rp__getUserList(ctx, fake.rpcUrl().c_str(), nullptr, kSession, r);
  // Proves that the fault line took effect: the code travels as errorData and comes out of the
  // mapping as 1007.
  EXPECT_EQ(SoapBindings::SoapRpcResult::code(ctx, rc), 1007);

  // One line per kind of mistake: an unknown server kind, an id that is not a number, a user
  // without password, an unclosed quote and an unknown directive.
  const std::vector<std::string> bad = {"server 1 mainframe \"x\"", "camera ten 1 \"x\"", "user admin",
                                        "view public 1 \"x", "bogus"};
  for (const std::string &line : bad) EXPECT_FALSE(FakeManagementServer::parseScenario(line, &site, &error)) << line;
  EXPECT_NE(error.find("line 1"), std::string::npos);
}

// A commit bracket runs three calls on one context; the runtime forgets the
// credentials after each, so the bracket gives them to every call.
TEST(FakeManagementServer, CommitBracketSendsItsCredentialsWithEveryCall) {
  FakeManagementServer fake(scenarioSite());
  Context ctx;
  // The only login in this test. The setViewTree call inside the bracket relies on inCommit to set
  // the credentials again.
  login(ctx);
  mgmt::ViewFolder folder;
  mgmt::View view;
  view.name = "kept";
  folder.viewList.item = {&view};
  // inCommit opens the commit, hands its id to the callback, and closes it after the callback
  // succeeds. The callback returns the runtime's raw value, while inCommit itself returns the
  // caller's code, so success here is kRpcSuccess.
  const int rc = SoapBindings::ManagementCalls::inCommit(ctx, fake.rpcUrl(), kSession, [&](unsigned int commitId) {
    mgmt::rp__setViewTreeResponse r;
    return mgmt::soap_call_rp__setViewTree(ctx, fake.rpcUrl().c_str(), nullptr, kSession, commitId, 0, &folder, r);
  });
  EXPECT_EQ(rc, SoapBindings::kRpcSuccess);
  // Type 0 was sent, so the view is looked up in the public tree.
  EXPECT_EQ(fake.storedViewNames(0), std::vector<std::string>{"kept"});
  // Exactly one commit was closed, which shows that the last of the three calls was also accepted.
  EXPECT_EQ(fake.endedCommits().size(), 1u);
}

// Literal XML goes out exactly as given when it is well-formed content; any
// other text fails the call before a byte of the request is sent (the canned
// peer sees nothing, the fake server serves nothing).
TEST(FakeManagementServer, LiteralXmlIsSentOnlyWhenWellFormed) {
  // Content is judged on its own, not by the message it would produce: ClosesTheMemberEarly would
  // leave the whole request well-formed, yet it must be refused because it starts with an end tag
  // it never opened. The prefixes rp and xsi may be used undeclared, since the envelope declares
  // them. A leading XML declaration is accepted with a single root, but not after content or with
  // two roots. Any DOCTYPE is refused.
  struct Row {
    const char *name;
    const char *literal;
    // Decides which half of the loop applies: sent unchanged, or not sent at all.
    bool wellFormed;
  } rows[] = {
      {"Null", nullptr, true},
      {"Empty", "", true},
      {"PlainText", "just text &amp; &lt;more&gt; &#233;", true},
      {"Elements", "<a x=\"1\"/><b>t<c/></b>", true},
      {"PrefixesOfTheEnvelope", "<rp:tag><xsi:nil/></rp:tag>", true},
      {"CommentsAndInstructions", "<!-- note --><?pi data?>", true},
      {"CData", "<![CDATA[<not markup> & ]]>", true},
      {"Utf8", "caf\xc3\xa9", true},
      {"Unclosed", "<a>", false},
      {"Crossed", "<a><b></a></b>", false},
      {"StrayEndTag", "</a>", false},
      {"ClosesTheMemberEarly", "</inputXMLString><evil/><inputXMLString>", false},
      {"BareAmpersand", "this & that", false},
      {"UndeclaredEntity", "&nbsp;", false},
      {"DocumentWithItsDeclaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><list><id>12</id></list>", true},
      {"DeclarationAfterContent", "<a/><?xml version=\"1.0\"?>", false},
      {"DocumentWithTwoRoots", "<?xml version=\"1.0\"?><a/><b/>", false},
      {"Doctype", "<!DOCTYPE a><a/>", false},
      {"DocumentWithDoctype", "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", false},
      {"UnquotedAttribute", "<a b=1/>", false},
      {"NotUtf8", "caf\xe9", false},
  };
  // Both servers serve all rows, so their counters grow across the loop and are compared with a
  // value taken at the start of each row.
  FakeManagementServer fake(scenarioSite());
  CannedSoapPeer peer;
  peer.setResponse(CannedSoapPeer::ok(CannedSoapPeer::envelope11("<rp:getMetadataSourceNodeUIParameterResponse/>")));
  // The cast is needed because the generated call takes a char pointer that is not const.
  const auto call = [](const std::string &url, const char *literal) {
    Context ctx;
    login(ctx);
    mgmt::rp__getMetadataSourceNodeUIParameterResponse r;
    return mgmt::soap_call_rp__getMetadataSourceNodeUIParameter(ctx, url.c_str(), nullptr, kSession, 3,
                                                                const_cast<char *>(literal), r);
  };
  for (const Row &row : rows) {
    // Adds the row's name to each failure message inside the loop body, so the checks need not
    // repeat it.
    SCOPED_TRACE(row.name);
    const std::size_t sentBefore = peer.requestCount();
    const std::size_t servedBefore = fake.operations().size();
    const int expected = row.wellFormed ? SOAP_OK : SoapBindings::kSoapLiteralXmlMalformed;
    // The canned peer shows the bytes sent; the fake server on the next line shows that the same
    // literal can also be read back by the binding's server side.
    EXPECT_EQ(call(peer.url(), row.literal), expected);
    EXPECT_EQ(call(fake.rpcUrl(), row.literal), expected);
    if (!row.wellFormed) {
      // The code alone would not prove this: an unchanged count shows that the refusal came before
      // the request was sent.
      EXPECT_EQ(peer.requestCount(), sentBefore);
      EXPECT_EQ(fake.operations().size(), servedBefore);
      continue;
    }
    ASSERT_EQ(peer.requestCount(), sentBefore + 1);
    const std::string body = peer.requests().back().body;
    // A std::string must not be built from a null pointer. Null and Empty therefore expect the
    // same thing on the wire, an element with nothing in it.
    const std::string literal = row.literal ? row.literal : "";
    // The literal is searched together with both tags around it, so any escaping, trimming or
    // addition would make the search fail.
    EXPECT_NE(body.find("<inputXMLString>" + literal + "</inputXMLString>"), std::string::npos) << body;
    ASSERT_FALSE(fake.receivedLiterals().empty());
  }
  // Nine rows are marked well-formed, Null and Empty among them, and each is recorded once. A new
  // well-formed row must raise this number.
  EXPECT_EQ(fake.receivedLiterals().size(), 9u);
}

namespace {

// Makes the fake server send these bytes as its complete HTTP answer in place of its own, so the
// caller has to supply the status line and header too.
Failure rawAnswer(const std::string &http) {
  Failure f;
  f.kind = Failure::Kind::kRaw;
  f.raw = http;
  return f;
}

}  // namespace

// A reply that lacks the lists its reply element requires is a failure: read
// as an empty answer, it would make the agent remove every device of the
// server. Namespaces stay lenient and unknown elements are still skipped.
TEST(FakeManagementServer, RepliesMissingTheirRequiredListsFail) {
  FakeManagementServer fake(scenarioSite());
  // Reports two things about one getDeviceList call: the caller's code, and how many devices the
  // record holds afterwards. The count is written on failure as well, so the rows can require that
  // a refused reply leaves no devices behind.
  const auto devices = [&](int *count) {
    Context ctx;
    login(ctx);
    mgmt::rp__getDeviceListResponse r;
    const int rc =
        mgmt::soap_call_rp__getDeviceList(ctx, fake.rpcUrl().c_str(), nullptr, kSession, 2, mgmt::BITS64_IDList(), r);
    *count = static_cast<int>(r.deviceList.item.size());
    return SoapBindings::SoapRpcResult::code(ctx, rc);
  };
  struct Row {
    const char *name;
    std::string body;
    // The mapped code, so an accepted reply is written as kRpcSuccess.
    int code;
    int devices;
  };
  // Both deviceList and failList must be present, though each may be empty and they may come in
  // either order. The misspelt deviceLists counts as an unknown element and is skipped, item and
  // all, so that reply fails for lack of the real lists. In the last row the foreign prefixes do
  // not matter and one device is read.
  const std::vector<Row> rows = {
      {"empty element", "<rp:getDeviceListResponse/>", SOAP_OCCURS, 0},
      {"empty element with an end tag", "<rp:getDeviceListResponse></rp:getDeviceListResponse>", SOAP_OCCURS, 0},
      {"only an unknown element",
       "<rp:getDeviceListResponse><deviceLists><item><id>1</id></item></deviceLists></rp:getDeviceListResponse>",
       SOAP_OCCURS, 0},
      {"no failList", "<rp:getDeviceListResponse><deviceList/></rp:getDeviceListResponse>", SOAP_OCCURS, 0},
      {"no deviceList", "<rp:getDeviceListResponse><failList/></rp:getDeviceListResponse>", SOAP_OCCURS, 0},
      {"both lists, empty", "<rp:getDeviceListResponse><failList/><deviceList/></rp:getDeviceListResponse>",
       SoapBindings::kRpcSuccess, 0},
      {"other prefixes, an unknown element, lists reversed",
       "<x:getDeviceListResponse xmlns:x=\"urn:other\" xmlns:y=\"urn:another\"><spare/><deviceList>"
       "<item xsi:type=\"y:VideoDevice\"><id>10</id></item></deviceList><failList/></x:getDeviceListResponse>",
       SoapBindings::kRpcSuccess, 1},
  };
  for (const Row &row : rows) {
    // Queued anew for each row, since a failNext serves only one call.
    fake.failNext("getDeviceList", rawAnswer(CannedSoapPeer::ok(CannedSoapPeer::envelope11(row.body))));
    // A value no list size can give, so a count that was never written would be seen.
    int count = -1;
    EXPECT_EQ(devices(&count), row.code) << row.name;
    EXPECT_EQ(count, row.devices) << row.name;
  }
  // The server list likewise, and the fake's own answers are whole.
  fake.failNext("getServerList",
                rawAnswer(CannedSoapPeer::ok(CannedSoapPeer::envelope11("<rp:getServerListResponse/>"))));
  // The first call gets the injected reply; the second, on the next line, gets the server's own
  // answer again.
  EXPECT_EQ(callServerList(fake), SOAP_OCCURS);
  EXPECT_EQ(callServerList(fake), SoapBindings::kRpcSuccess);
  int count = -1;
  EXPECT_EQ(devices(&count), SoapBindings::kRpcSuccess);
  // Both devices of server 2, now from the server's own reply, show that the strict check does not
  // reject a normal answer.
  EXPECT_EQ(count, 2);
}

// A reply that ends early is the transport's failure (-1) at every position
// it can end, as one cut in its header always was: never a reading error
// that looks like a bad answer of the server. That holds for the line end
// after the envelope's end tag as well: the header announced it.
TEST(FakeManagementServer, AReplyCutAnywhereIsATransportFailure) {
  FakeManagementServer fake(scenarioSite());
  ASSERT_EQ(callServerList(fake), SoapBindings::kRpcSuccess);
  // Kept as a copy of the good answer before failures are injected; its length sets the range of
  // cuts to try.
  const std::string answer = fake.lastAnswer();
  ASSERT_NE(answer.find("</SOAP-ENV:Envelope>"), std::string::npos);
  const std::size_t whole = answer.size();
  // Makes sure a real list answer was captured, so the loop cannot pass by having next to nothing
  // to cut.
  ASSERT_GT(whole, 400u);
  // Collects the wrong positions instead of failing at each one, so a broken range appears as one
  // readable message. An entry such as 120:1000 would mean that an answer cut after 120 bytes was
  // taken for a success.
  std::string wrong;
  // Runs from 0, where nothing at all is sent, to one byte short of the whole. The length is
  // measured once, so the server's answer must have the same size on every call.
  for (std::size_t n = 0; n < whole; ++n) {
    Failure cut;
    cut.kind = Failure::Kind::kCut;
    cut.cutAfter = n;
    fake.failNext("getServerList", cut);
    const int code = callServerList(fake);
    if (code != SOAP_EOF) wrong += " " + std::to_string(n) + ":" + std::to_string(code);
  }
  EXPECT_EQ(wrong, "") << "cut positions (bytes kept:code) of " << whole;
  // After all the cut connections the server must still answer in full.
  EXPECT_EQ(callServerList(fake), SoapBindings::kRpcSuccess);
}

// An HTML page in place of a SOAP message is a reading error (3) for every
// call of this generation, whatever the status line said.
TEST(FakeManagementServer, AnHtmlPageIsAReadingError) {
  FakeManagementServer fake(scenarioSite());
  const std::string page = "<html><body><h1>Service unavailable</h1></body></html>\n";
  // The same kind of page with status 200, with status 500, and as the fake server's own 500
  // answer. The last has no raw text, so a failure message for it ends with an empty string.
  const std::vector<Failure> pages = {
      rawAnswer(CannedSoapPeer::ok(page, "text/html")),
      rawAnswer(CannedSoapPeer::status(500, "Internal Server Error", page, "text/html")),
      failure(Failure::Kind::kHttp500),
  };
  for (const Failure &f : pages) {
    fake.failNext("*", f);
    EXPECT_EQ(callServerList(fake), SOAP_TAG_MISMATCH) << f.raw;
    // Queued a second time because the call above used up the first. The second operation shows
    // that the code does not depend on which answer record was expected.
    fake.failNext("*", f);
    Context ctx;
    login(ctx);
    mgmt::rp__beginCommitResponse r;
    const int rc = mgmt::soap_call_rp__beginCommit(ctx, fake.rpcUrl().c_str(), nullptr, kSession, r);
    // The status 500 must not come through as the result: the page is read as a message, and its
    // first element is not an envelope.
    EXPECT_EQ(SoapBindings::SoapRpcResult::code(ctx, rc), SOAP_TAG_MISMATCH) << f.raw;
  }
}
