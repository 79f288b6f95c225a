// The first-generation management agent's data sets by request code,
// against the fake first-generation server with a real device manager: what
// each code asks and announces, the fixed event couples and access table,
// the access test before and after the privileges arrive, the supported
// events and the event test, and what the answers become in the site model.
#include <gtest/gtest.h>

#include <QList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agents/OneXManagementSite.h"
#include "agents/ServerAgentProbe.h"
#include "engine/devices/agents/CCameraAgent.h"
#include "engine/devices/support/CEventActionPairItem.h"
#include "src/DataWrapper/EMapWrapper.h"
#include "src/DataWrapper/LayoutWrapper.h"
#include "src/DataWrapper/PanoramaWrapper.h"
#include "src/DataWrapper/ViewFolderWrapper.h"
#include "src/DataWrapper/ViewTypeManager.h"
#include "tests/devices/ManagerEntries.h"

namespace onex_data_test {

using OneXSite::kOk;
using Strings = std::vector<std::string>;

// The id does not fit in 32 bits, so an expectation that compares it also fails if any step on the
// way cuts a server id down to its lower half.
constexpr uint64_t kArchiverServer = 0x7100000071ULL;
// The literal texts below carry this number too: the expected "RPC Failed, retCode:1004" line and
// the errorCode in the hand-built fault. Changing the constant alone breaks those tests.
constexpr int kFaultCode = 1004;

// Builds the two-part id the server uses for its entities. EntityId("id", 3, 7) wraps centralId 3
// and localId 7 in an id element; the E-Map test below reads that pair back as one 64-bit number
// with 3 in the upper half.
std::string EntityId(const std::string &tag, uint32_t centralId, uint32_t localId) {
  return "<" + tag + "><centralId>" + std::to_string(centralId) + "</centralId><localId>" + std::to_string(localId) +
         "</localId></" + tag + ">";
}

// The privilege strings of each type, answered by the request's type.
void ServePrivileges(FakeFirstGenServer &fake, std::string type0, std::string type1) {
  // The strings are captured by value because the responder runs after this function has returned.
  // Only type "1" gets the second string; a request with another type, or with none, gets the
  // first. Calling this again replaces the answers, which the table-driven tests rely on between
  // rows.
  fake.setResponder("getUserPrivilege", [type0, type1](const CannedSoapPeer::Request &request) {
    const Strings types = FakeFirstGenServer::fieldTexts(request.body, "type");
    const std::string &bits = !types.empty() && types[0] == "1" ? type1 : type0;
    return CannedSoapPeer::status(
        200, "OK",
        FakeFirstGenServer::soap11("<rp:getUserPrivilegeResponse><privilegeBitStream>" + bits +
                                   "</privilegeBitStream></rp:getUserPrivilegeResponse>"));
  });
}

// ---------------------------------------------------------------------------
// Request codes

TEST(OneXManagementData, EachCodeAsksItsOperationAndAnnouncesItsDataSet) {
  // In each row that announces something, the first announced number is the request code less one:
  // 4 gives 3, 19 gives 18. Code 13 adds 14 and 15 to its own 12. Code 7 asks twice, once for each
  // privilege string, yet announces once.
  const struct {
    int code;
    Strings elements;  // the requests, in order
    std::vector<int> got;
  } cases[] = {
      {4, {"getBoreaDeviceTreeList"}, {3}},
      {7, {"getUserPrivilege", "getUserPrivilege"}, {6}},
      {8, {"getViewTree"}, {7}},
      {9, {"getViewTree"}, {8}},
      {12, {"getLayoutList"}, {11}},
      // The E-Map tree goes on to the picture and icon id lists, each
      // announced whether or not its fetch succeeded.
      {13, {"getEMapTreeList"}, {12, 14, 15}},
      {14, {"getPanoramaList"}, {13}},
      {19, {"getAllSupportedEventList"}, {18}},
      // Answered from fixed tables or not offered by a first-generation
      // server: nothing is asked and nothing announced.
      {17, {}, {}},
      {22, {}, {}},
      {5, {}, {}},
      {6, {}, {}},
      {10, {}, {}},
      {11, {}, {}},
      {20, {}, {}},
      {21, {}, {}},
      {3, {}, {}},
      {23, {}, {}},
  };
  // Two operations get explicit answers here. The other rows run on whatever the fake answers by
  // default, and still have to end in kOk.
  FakeFirstGenServer fake;
  fake.setResponse("getBoreaDeviceTreeList", FakeFirstGenServer::deviceTreeChildren());
  fake.setResponse("getAllSupportedEventList", "<eventIdList><eventId>3600</eventId></eventIdList>");
  OneXSite::Site site(fake);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    // Requests and announcements pile up across calls, so both are emptied before each row.
    // Otherwise a row that expects nothing, such as code 17, would see what the row before it
    // left.
    fake.peer().clearRequests();
    site.recorder->Clear();
    EXPECT_EQ(site.agent->GetRemoteInfo(c.code), kOk);
    Strings asked = fake.elements();
    // The E-Map fetch may go on to the image lists; its own call comes first.
    if (c.code == 13 && !asked.empty()) asked.resize(1);
    EXPECT_EQ(asked, c.elements);
    EXPECT_EQ(site.recorder->Got(), c.got);
  }
}

// Codes 8 and 9 share one operation and differ only in the type they send: "1" for the private
// tree and "0" for the shared one. Code 7 sends "0" and then "1", and that order also fixes the
// order in which the two strings are joined into the role.
TEST(OneXManagementData, TheTreeTypeOfEachViewCodeAndTheLogLines) {
  FakeFirstGenServer fake;
  OneXSite::Site site(fake);
  AgentTest::ConsoleCapture console;
  ASSERT_EQ(site.agent->GetRemoteInfo(8), kOk);
  ASSERT_EQ(site.agent->GetRemoteInfo(9), kOk);
  ASSERT_EQ(site.agent->GetRemoteInfo(7), kOk);
  const auto requests = fake.requests();
  // One request for each view code and two for the privileges. The indexes below rely on this
  // count, so a mismatch has to stop the test here.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(FakeFirstGenServer::fieldTexts(requests[0].body, "type"), Strings{"1"});
  EXPECT_EQ(FakeFirstGenServer::fieldTexts(requests[1].body, "type"), Strings{"0"});
  EXPECT_EQ(FakeFirstGenServer::fieldTexts(requests[2].body, "type"), Strings{"0"});
  EXPECT_EQ(FakeFirstGenServer::fieldTexts(requests[3].body, "type"), Strings{"1"});
  EXPECT_EQ(console.Lines("IBorea1XRPCProtocol::"),
            (Strings{"IBorea1XRPCProtocol::getViewTree begin", "IBorea1XRPCProtocol::getViewTree begin",
                     "IBorea1XRPCProtocol::getUserPrivilege begin", "IBorea1XRPCProtocol::getUserPrivilege begin"}));
  // The roots carry the names the site shows, whatever the server called them.
  EXPECT_EQ(site.agent->GetPrivateViewTree()->GetName(), QString("Private Views"));
  EXPECT_EQ(site.agent->GetSharedViewTree()->GetName(), QString("Public Views"));
}

// The code succeeds without a request, and the missing-volume flag must stay false afterwards, so
// the agent does not report a problem it never asked the server about.
TEST(OneXManagementData, CodeTwentyTwoNeedsNoManagementVolume) {
  FakeFirstGenServer fake;
  OneXSite::Site site(fake);
  EXPECT_EQ(site.agent->GetRemoteInfo(22), kOk);
  EXPECT_FALSE(site.agent->IsManagementVolumeMissing());
  EXPECT_TRUE(fake.requests().empty());
}

// A failed call returns the server's code, writes its text, announces
// nothing and keeps what was held.
TEST(OneXManagementData, AFailedFetchKeepsWhatWasHeld) {
  // Each row names the one operation that is made to fail for its code. Codes 8 and 9 repeat the
  // element because they share it.
  const struct {
    int code;
    const char *element;
  } cases[] = {
      {4, "getBoreaDeviceTreeList"}, {7, "getUserPrivilege"}, {8, "getViewTree"},      {9, "getViewTree"},
      {12, "getLayoutList"},         {13, "getEMapTreeList"}, {14, "getPanoramaList"}, {19, "getAllSupportedEventList"},
  };
  FakeFirstGenServer fake;
  // Both view codes receive this answer, so the private and the shared tree each hold a view with
  // id 77. The shared one is looked up by that id after the failures.
  fake.setResponse("getViewTree",
                   "<viewFolder><index>3</index><name>kept</name><expanded>true</expanded>"
                   "<viewList><item><index>0</index><viewId>77</viewId><name>v</name>"
                   "<selected>false</selected></item></viewList></viewFolder>");
  fake.setResponse("getEMapTreeList", "<eMapTreeList><item xsi:type=\"rp:EMapIndicator\">" + EntityId("id", 0, 5) +
                                          "<name>kept</name></item></eMapTreeList>");
  fake.setResponse("getPanoramaList",
                   "<panoramaUnit xsi:type=\"rp:PanoramaUnit\"><childEntityList>"
                   "<item xsi:type=\"rp:Panorama\">" +
                       EntityId("id", 0, 9) +
                       "<name>kept</name></item></childEntityList>"
                       "</panoramaUnit>");
  fake.setResponse("getAllSupportedEventList", "<eventIdList><eventId>3600</eventId></eventIdList>");
  fake.setResponse("getBoreaDeviceTreeList", FakeFirstGenServer::deviceTreeChildren());
  // The role becomes "11". Item 0 of type 1 is read at position 4, which lies past the end of that
  // string and therefore counts as granted, so the access test below starts out true and can be
  // seen to change.
  ServePrivileges(fake, "1", "1");
  OneXSite::Site site(fake);
  // Every code must succeed once first, or there would be nothing held for the failures to leave
  // alone. Codes 4 and 12 are not loaded, as the checks at the end do not look at their data.
  for (int code : {7, 8, 9, 13, 14, 19}) ASSERT_EQ(site.agent->GetRemoteInfo(code), kOk) << code;
  ASSERT_TRUE(site.agent->HasAccessRight(1, 0, 0, 0));
  // The pointer itself is compared later: a failed fetch must leave the same tree object in place,
  // not put an equal or empty one there.
  CViewFolderWrapper *privateTree = site.agent->GetPrivateViewTree();
  AgentTest::ConsoleCapture console;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    // The privilege operation still has the responder installed by ServePrivileges. It is taken
    // away first so that the fault set on the next line is what the server answers.
    fake.setResponder(c.element, nullptr);
    fake.setErrorFault(c.element, kFaultCode);
    site.recorder->Clear();
    console.Clear();
    // The server's own error code comes back as the return value. For code 7, which makes two
    // calls when all goes well, a failure still writes just one line to the console, as the last
    // check of this loop requires.
    EXPECT_EQ(site.agent->GetRemoteInfo(c.code), kFaultCode);
    EXPECT_TRUE(site.recorder->Got().empty());
    EXPECT_EQ(console.Lines("RPC Failed"), Strings{"RPC Failed, retCode:1004"});
  }
  EXPECT_EQ(site.agent->GetPrivateViewTree(), privateTree);
  EXPECT_EQ(site.agent->GetSharedViewTree()->GetView(0)->GetId(), 77u);
  ASSERT_EQ(site.agent->EMaps().size(), 1);
  EXPECT_EQ(site.agent->EMaps()[0].name, "kept");
  ASSERT_EQ(site.agent->Panoramas().size(), 1);
  EXPECT_EQ(site.agent->Panoramas()[0]->GetName(), QString("kept"));
  EXPECT_EQ(site.agent->GetSupportedEventList().size(), 1);
  // The failed privilege fetch takes back what the earlier one granted.
  EXPECT_FALSE(site.agent->HasAccessRight(1, 0, 0, 0));
}

// ---------------------------------------------------------------------------
// Role, fixed access table and the access test

TEST(OneXManagementData, ThePrivilegeStringsMakeTheRoleAndTheFixedTable) {
  // The role is the two strings joined in the order they were asked for: "0101" and "1" give
  // "01011". In an entry's bitCodes the index is a position in the role and the value is the item
  // governed there, so 101 at index 3 of type 1 is decided by the fourth character.
  FakeFirstGenServer fake;
  ServePrivileges(fake, "0101", "1");
  OneXSite::Site site(fake);
  ASSERT_EQ(site.agent->GetRemoteInfo(7), kOk);
  EXPECT_TRUE(site.agent->IsAccessRestricted());
  EXPECT_EQ(site.agent->RoleBits(), "01011");
  const std::vector<SAccessRightTableEntry> table = site.agent->AccessTable();
  // Type 13 has two entries, and both name an item at index 8: 206 in the first and 207 in the
  // second. The two items therefore share one character of the role, which the access test below
  // depends on.
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].type, 1);
  EXPECT_EQ(table[0].bitCodes, (std::vector<uint32_t>{0, 0, 0, 101, 0, 105}));
  EXPECT_EQ(table[1].type, 13);
  EXPECT_EQ(table[1].bitCodes, (std::vector<uint32_t>{201, 203, 0, 0, 0, 0, 210, 202, 206}));
  EXPECT_EQ(table[2].type, 13);
  EXPECT_EQ(table[2].bitCodes, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 0, 207}));
}

TEST(OneXManagementData, TheAccessTestReadsTheRoleAtTheItemsPosition) {
  // The strings are joined and then read at the item's index. "0101" with "1" gives "01011": item
  // 101 sits at index 3, finds "1" and is granted; item 201 sits at index 0, finds "0" and is
  // refused. An index past the end, an unlisted item and an unlisted type are all granted, so once
  // a role is held only an explicit "0" refuses.
  const struct {
    const char *name;
    const char *type0;
    const char *type1;
    int itemType;
    int item;
    bool granted;
  } cases[] = {
      {"position 3 is 1", "0101", "1", 1, 101, true},
      {"position 0 is 0", "0101", "1", 13, 201, false},
      {"position 5 is past the end", "0101", "", 1, 105, true},
      {"position 8 is past the end", "0101", "1", 13, 206, true},
      {"the later entry decides 207", "010101011", "", 13, 207, true},
      {"206 reads the same position", "010101010", "", 13, 206, false},
      {"position 4 from the second string", "0101", "0", 1, 0, false},
      {"an item in no entry", "0000", "0", 13, 999, true},
      {"a type in no entry", "0000", "0", 5, 101, true},
  };
  // One agent serves all the rows, so each fetch must replace the previous role completely. A
  // leftover longer role would turn the past-the-end rows into reads of old characters.
  FakeFirstGenServer fake;
  OneXSite::Site site(fake);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ServePrivileges(fake, c.type0, c.type1);
    ASSERT_EQ(site.agent->GetRemoteInfo(7), kOk);
    EXPECT_EQ(site.agent->HasAccessRight(c.itemType, c.item, 0, 0), c.granted);
    // The server and device do not enter the first generation's test.
    EXPECT_EQ(site.agent->HasAccessRight(c.itemType, c.item, 5, 6), c.granted);
    // The other two forms of the question must give the same answer as the first, so a change to
    // the rule has to reach all three.
    EXPECT_EQ(site.agent->HasAccessRightOnAnyDevice(c.itemType, c.item), c.granted);
    EXPECT_EQ(site.agent->CheckAccessRight(c.itemType, c.item, 0, 0), c.granted);
  }
}

// Nothing is granted before the privileges arrive, nor after a fetch of them
// failed (either string), even where the last good role had granted it.
TEST(OneXManagementData, WithoutPrivilegesNothingIsGranted) {
  // With no role held, even type 5, which is in no table entry, is refused. The same question is
  // granted once any role has arrived, so an absent role must stay distinct from an empty or
  // all-zero one.
  FakeFirstGenServer fake;
  OneXSite::Site site(fake);
  EXPECT_FALSE(site.agent->HasAccessRight(1, 101, 0, 0));
  EXPECT_FALSE(site.agent->HasAccessRight(5, 1, 0, 0));
  EXPECT_FALSE(site.agent->HasAccessRightOnAnyDevice(13, 201));
  EXPECT_FALSE(site.agent->IsAccessRestricted());

  // The value is the type whose request fails. With 0 the first request fails; with 1 the first
  // string arrives and the second does not, and the half that did arrive must not be used as a
  // role.
  for (int failing : {0, 1}) {
    SCOPED_TRACE(failing);
    // Restores good answers, which also removes the failing responder left by the previous round.
    // Nine ones cover every position in the table, so the grant asserted below comes from the role
    // and not from its length.
    ServePrivileges(fake, "1111", "11111");
    ASSERT_EQ(site.agent->GetRemoteInfo(7), kOk);
    ASSERT_TRUE(site.agent->HasAccessRight(1, 101, 0, 0));
    // Faults only the chosen type, with HTTP 500 and a SOAP fault whose errorCode is the number
    // GetRemoteInfo must return. The other type still gets a valid "1".
    fake.setResponder("getUserPrivilege", [failing](const CannedSoapPeer::Request &request) {
      const Strings types = FakeFirstGenServer::fieldTexts(request.body, "type");
      if (!types.empty() && types[0] == std::to_string(failing))
        return CannedSoapPeer::status(
            500, "Internal Server Error",
            FakeFirstGenServer::fault11("SOAP-ENV:Server", "failed",
                                        "<errorData><errorCode>1004</errorCode></errorData>"));
      return CannedSoapPeer::status(200, "OK",
                                    FakeFirstGenServer::soap11("<rp:getUserPrivilegeResponse><privilegeBitStream>1"
                                                               "</privilegeBitStream></rp:getUserPrivilegeResponse>"));
    });
    site.recorder->Clear();
    EXPECT_EQ(site.agent->GetRemoteInfo(7), kFaultCode);
    EXPECT_TRUE(site.recorder->Got().empty());
    // The restricted flag follows the role: it was true while a role was held and is false again
    // once the failed fetch has dropped it, although access is refused at this point.
    EXPECT_FALSE(site.agent->IsAccessRestricted());
    EXPECT_FALSE(site.agent->HasAccessRight(1, 101, 0, 0));
    EXPECT_FALSE(site.agent->HasAccessRight(5, 1, 0, 0));
  }
}

// The dispatcher's thread replaces the role while the screens ask; each
// answer is one of the two roles', never a mixture or a torn string.
TEST(OneXManagementData, AccessTestsWhileThePrivilegesAreReplaced) {
  FakeFirstGenServer fake;
  std::atomic<int> round{0};
  // Both requests of one fetch see the same round, so a role is either eighteen ones or eighteen
  // zeros. A mixed string could only come from two roles running into each other.
  fake.setResponder("getUserPrivilege", [&round](const CannedSoapPeer::Request &) {
    const std::string bits = round.load() % 2 ? "000000000" : "111111111";
    return CannedSoapPeer::status(
        200, "OK",
        FakeFirstGenServer::soap11("<rp:getUserPrivilegeResponse><privilegeBitStream>" + bits +
                                   "</privilegeBitStream></rp:getUserPrivilegeResponse>"));
  });
  OneXSite::Site site(fake);
  std::atomic<bool> done{false};
  // Runs the fetches on a second thread so that the role is replaced while the loop below reads
  // it. The round is set before each call and stays put until that call has returned.
  std::thread fetcher([&] {
    for (int i = 0; i < 20; ++i) {
      round = i;
      EXPECT_EQ(site.agent->GetRemoteInfo(7), kOk);
    }
    done = true;
  });
  int answers = 0;
  // The answers are not compared, because either role may be in force at any moment. What matters
  // here is that reads and replacements overlap; the content is checked after the join, when the
  // role no longer changes.
  while (!done) {
    site.agent->HasAccessRight(13, 206, 0, 0);
    site.agent->HasAccessRightOnAnyDevice(1, 101);
    ++answers;
  }
  fetcher.join();
  EXPECT_GT(answers, 0);
  // The last round's role refuses everything.
  EXPECT_FALSE(site.agent->HasAccessRight(13, 206, 0, 0));
  // The last round is 19, an odd number, so both strings were nine zeros and the role is the two
  // joined, eighteen characters. A role left from round 18 would be all ones.
  EXPECT_EQ(site.agent->RoleBits(), std::string(18, '0'));
}

// ---------------------------------------------------------------------------
// Events

TEST(OneXManagementData, TheFixedEventCouplesReplaceTheTable) {
  // This table comes from the agent itself, so it has to be there after a call that sends nothing,
  // and a second call must neither add to it nor empty it.
  FakeFirstGenServer fake;
  OneXSite::Site site(fake);
  ASSERT_EQ(site.agent->GetRemoteInfo(17), kOk);
  // The relation is held in both directions: 3200 leads to 3201 and 3201 leads back to 3200. Each
  // half has exactly one partner, hence the comparison with a one-element set.
  const std::vector<std::pair<unsigned int, unsigned int> > couples = {{3200, 3201}, {3201, 3200}, {3400, 3401},
                                                                       {3401, 3400}, {3502, 3503}, {3503, 3502}};
  for (const auto &couple : couples)
    EXPECT_EQ(site.agent->GetEventCouples(couple.first), QSet<unsigned int>{couple.second}) << couple.first;
  EXPECT_FALSE(site.agent->HasEventCouples(3100));
  EXPECT_FALSE(site.agent->HasEventCouples(3202));
  // Asked again, the table stays the same six couples.
  ASSERT_EQ(site.agent->GetRemoteInfo(17), kOk);
  EXPECT_EQ(site.agent->GetEventCouples(3400), QSet<unsigned int>{3401});
  EXPECT_TRUE(fake.requests().empty());
}

// The event test of the pair-driven events reads only the device's pairs.
TEST(OneXManagementData, TheOpeningEventsDependOnTheConfiguredPairs) {
  // The server is entered first, then its two cameras, then the pairs that refer to them. Camera
  // 11 gets a pair for 3400 and camera 12 one for 3100, so each can show what the other lacks.
  FakeFirstGenServer fake;
  OneXSite::Site site(fake);
  using ManagerEntries::Child;
  using ManagerEntries::Server;
  using ManagerEntries::Unit;
  site.manager.UpdateServerList({Server(kEntryRecordingServer, kArchiverServer, "archiver")});
  site.manager.UpdateDeviceList(kArchiverServer, {Unit(10, {Child(kEntryCamera, 11), Child(kEntryCamera, 12)})});
  std::vector<CEventActionPairItem> pairs;
  pairs.emplace_back(kArchiverServer, 11, 3400, 0, nullptr, 2, 0);
  pairs.emplace_back(kArchiverServer, 12, 3100, 1, nullptr, 2, 0);
  site.manager.UpdateEventActionPairs(kArchiverServer, pairs);
  // The single 3400 pair on device 11 also answers for 3502, for which no pair was configured.
  // Device 12 does have a pair, but of event 3100, so 3400 is false there: having some pair is not
  // enough.
  const struct {
    int eventId;
    uint64_t device;
    bool has;
  } cases[] = {
      {3400, 11, true},  {3502, 11, true},  {3400, 12, false},  // a pair of another event
      {3400, 99, false},                                        // no such device
      {3401, 11, false}, {3503, 11, false},                     // closing halves never
      {3101, 11, false}, {3201, 11, false}, {3211, 11, false}, {3801, 11, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(site.agent->HasEventActionPair(c.eventId, kArchiverServer, c.device), c.has)
        << c.eventId << " on " << c.device;
}

TEST(OneXManagementData, SupportedEventsGoToEveryServerOfTheSite) {
  FakeFirstGenServer fake;
  OneXSite::Site site(fake);
  using ManagerEntries::Server;
  // Adds a second server beside the management server, to show that one answer about supported
  // events is filed under both.
  site.manager.UpdateServerList({Server(kEntryRecordingServer, kArchiverServer, "archiver")});
  // 3104 is a closing event; 3400 a paired one; 3600 of category 1.
  fake.setResponse("getAllSupportedEventList",
                   "<eventIdList><eventId>3400</eventId><eventId>3104</eventId><eventId>3600</eventId>"
                   "<eventId>3100</eventId></eventIdList>");
  // Four ids go in and three entries come out, in the order of the answer: 3400 stays, 3104 is
  // dropped as a closing event, 3600 stays, and 3100 is filed under 3001.
  ASSERT_EQ(site.agent->GetRemoteInfo(19), kOk);
  const std::vector<uint64_t> servers = {OneXSite::kManagementId, kArchiverServer};
  for (uint64_t server : servers) {
    SCOPED_TRACE(server);
    const QList<SEventTypeItem> events = site.agent->GetServerSupportedEventList(server);
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].eventId, 3400u);
    EXPECT_EQ(events[0].category, 2);
    EXPECT_EQ(events[1].eventId, 3600u);
    EXPECT_EQ(events[1].category, 1);
    EXPECT_EQ(events[2].eventId, 3001u);
    EXPECT_EQ(events[2].category, 0);
    const QMap<unsigned int, QString> names = site.agent->EventNames(server);
    // QMap returns its keys in ascending order, so 3001 comes first here although it is last in
    // the list above.
    EXPECT_EQ(names.keys(), (QList<unsigned int>{3001, 3400, 3600}));
    // An event may be listed without a name. value() would also return an empty string for an
    // absent key, but the key check just before rules that out.
    EXPECT_TRUE(names.value(3600).isEmpty());
  }
  // The site's list holds each event once.
  EXPECT_EQ(site.agent->GetSupportedEventList().size(), 3);
  // For events outside the configured pairs the test asks only whether the event is in the
  // supported list. No pair was set up here, and device 0, or even server 0, does not stop a
  // listed event from being reported; 3002 is not in the list and is false.
  EXPECT_TRUE(site.agent->HasEventActionPair(3600, kArchiverServer, 0));
  EXPECT_TRUE(site.agent->HasEventActionPair(3001, 0, 0));
  EXPECT_FALSE(site.agent->HasEventActionPair(3002, 0, 0));
  // 3400 stays with its pairs, whatever the list says.
  EXPECT_FALSE(site.agent->HasEventActionPair(3400, kArchiverServer, 0));

  // A later answer replaces all three containers.
  fake.setResponse("getAllSupportedEventList", "<eventIdList><eventId>3402</eventId></eventIdList>");
  // The new answer holds only 3402, which comes back as an entry with id 0 and category 0 and
  // still takes its place in the list. That 3600 is now false shows that the earlier entries were
  // replaced and not added to.
  ASSERT_EQ(site.agent->GetRemoteInfo(19), kOk);
  const QList<SEventTypeItem> events = site.agent->GetServerSupportedEventList(kArchiverServer);
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events[0].eventId, 0u);
  EXPECT_EQ(events[0].category, 0);
  EXPECT_FALSE(site.agent->HasEventActionPair(3600, kArchiverServer, 0));
}

// ---------------------------------------------------------------------------
// Data sets into the site model

TEST(OneXManagementData, CameraAssociationsReachTheCameraAgents) {
  FakeFirstGenServer fake;
  fake.setResponse("getBoreaDeviceTreeList", FakeFirstGenServer::deviceTreeChildren());
  OneXSite::Site site(fake);
  using ManagerEntries::Child;
  using ManagerEntries::Server;
  using ManagerEntries::Unit;
  site.manager.UpdateServerList({Server(kEntryRecordingServer, kArchiverServer, "archiver")});
  // The model has to contain the devices before the associations are fetched, because the result
  // is read from the camera agent the device manager made for device 11.
  site.manager.UpdateDeviceList(
      kArchiverServer, {Unit(10, {Child(kEntryCamera, 11), Child(kEntryDigitalInput, 12), Child(kEntryPTZMotor, 15)})});
  // The archiver's entity (1, 2) is the recording server kArchiverServer.
  site.agent->RegisterServer(kArchiverServer, 1, 1);
  AgentTest::ConsoleCapture console;
  ASSERT_EQ(site.agent->GetRemoteInfo(4), kOk);
  // This code shares its operation with the ordinary device tree request, so the log line carries
  // a suffix that tells the two uses apart.
  EXPECT_EQ(console.Lines("IBorea1XRPCProtocol::"),
            Strings{"IBorea1XRPCProtocol::getBoreaDeviceTreeList begin (for get associated device)"});
  const auto asked = fake.lastRequest();
  EXPECT_EQ(FakeFirstGenServer::fieldTexts(asked.body, "type"), Strings{"0"});
  // The lookup returns a general device agent. The cast gives null when the device is absent or is
  // not a camera, and the assertion after it stops the test before the pointer is used.
  auto *camera = dynamic_cast<CCameraAgent *>(site.manager.FindDeviceAgent(kArchiverServer, 11));
  ASSERT_NE(camera, nullptr);
  // Associations are keyed by server and device together. Only the digital input 12 turns up, and
  // the relay and metadata lists stay empty; the PTZ motor 15 of the same unit appears in none of
  // the three lists.
  EXPECT_EQ(camera->GetAssociatedDigitalInputs(), (DeviceKeyList{DeviceKey(kArchiverServer, 12)}));
  EXPECT_TRUE(camera->GetAssociatedOutputRelays().isEmpty());
  EXPECT_TRUE(camera->GetAssociatedMetadataNodes().isEmpty());
}

TEST(OneXManagementData, ServerDefinedLayoutsKeepOnlyTheirGrid) {
  FakeFirstGenServer fake;
  // Each inner list is row, column, row span, column span. The cell {1, 0, 1, 2} is sent first
  // although it belongs in the second row, so an agent that kept the order of the answer would
  // fail the comparison below.
  const std::string item = [] {
    std::string s;
    // Out of grid order; the stream item's camera is not used.
    for (const auto &cell : std::vector<std::vector<int> >{{1, 0, 1, 2}, {0, 1, 1, 1}, {0, 0, 1, 1}})
      s += "<item xsi:type=\"rp:SingleStreamViewItem\"><row>" + std::to_string(cell[0]) + "</row><col>" +
           std::to_string(cell[1]) + "</col><rowSpan>" + std::to_string(cell[2]) + "</rowSpan><colSpan>" +
           std::to_string(cell[3]) + "</colSpan><src>" + EntityId("sensorEntityId", 1, 11) + "</src></item>";
    return s;
  }();
  fake.setResponse("getLayoutList",
                   "<viewFolder><viewList><item><name>Three</name><viewItemList>" + item +
                       "</viewItemList></item><item><name>Empty</name></item></viewList></viewFolder>");
  OneXSite::Site site(fake);
  ASSERT_EQ(site.agent->GetRemoteInfo(12), kOk);
  const std::vector<SViewTypeInfo> layouts = site.agent->GetViewTypeManager()->GetServerLayoutList();
  ASSERT_EQ(layouts.size(), 2u);
  // Ids are handed out from 100 upwards in the order of the answer, and the name becomes the key.
  // The layout without cells also takes an id, 101, and is kept with a cell count of 0.
  EXPECT_EQ(layouts[0].id, 100);
  EXPECT_EQ(layouts[0].key, QString("Three"));
  EXPECT_EQ(layouts[1].id, 101);
  const ILayoutWrapper *three = layouts[0].layout;
  ASSERT_EQ(three->GetCellCount(), 3);
  const std::vector<std::vector<int> > sorted = {{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 2}};
  for (int32_t i = 0; i < 3; ++i) {
    // The values start at -1 because 0 is a valid row and column: a position that was never filled
    // in would otherwise pass for cell (0, 0).
    int32_t row = -1, col = -1, rowSpan = -1, colSpan = -1;
    ASSERT_TRUE(three->GetCellPosition(i, row, col, rowSpan, colSpan));
    EXPECT_EQ((std::vector<int>{row, col, rowSpan, colSpan}), sorted[i]) << i;
    EXPECT_EQ(three->Type(i), kLayoutCellPlain);
  }
  EXPECT_EQ(layouts[1].layout->GetCellCount(), 0);

  // An answer without a view list announces all the same and keeps the list.
  site.recorder->Clear();
  // A successful answer with no content is not a failure and not an empty list either: the data
  // set is announced, yet the two layouts from before remain.
  fake.setResponse("getLayoutList", "");
  ASSERT_EQ(site.agent->GetRemoteInfo(12), kOk);
  EXPECT_EQ(site.recorder->Got(), std::vector<int>{11});
  EXPECT_EQ(site.agent->GetViewTypeManager()->GetServerLayoutList().size(), 2u);
}

TEST(OneXManagementData, EMapTreeAndPanoramasReachTheDeviceManager) {
  FakeFirstGenServer fake;
  // Floor 1 has a camera indicator and a nested map below it, while Floor 2 has nothing but an id
  // and a name, so both the nested reading and the absence of optional fields are covered.
  fake.setResponse("getEMapTreeList",
                   "<eMapTreeList><item xsi:type=\"rp:EMapIndicator\">" + EntityId("id", 3, 7) +
                       "<name>Floor 1</name><description>west</description><scaledWidth>800</scaledWidth>"
                       "<imageId>5</imageId><subIconScaleMode>1</subIconScaleMode><subIconScale>3</subIconScale>"
                       "<subIndicatorList><item xsi:type=\"rp:SensorIndicator\">" +
                       EntityId("id", 3, 8) + "<name>cam</name>" + EntityId("associateSensorId", 1, 11) +
                       "<profileId>2</profileId><showFOV>true</showFOV><fovRange>20</fovRange></item>"
                       "<item xsi:type=\"rp:EMapIndicator\">" +
                       EntityId("id", 3, 9) +
                       "<name>Room</name><imageId>6</imageId></item>"
                       "</subIndicatorList></item>"
                       "<item xsi:type=\"rp:EMapIndicator\">" +
                       EntityId("id", 0, 20) + "<name>Floor 2</name></item></eMapTreeList>");
  fake.setResponse("getPanoramaList",
                   "<panoramaUnit xsi:type=\"rp:PanoramaUnit\"><childEntityList><item xsi:type=\"rp:Panorama\">" +
                       EntityId("id", 1, 41) +
                       "<name>Yard</name><description>wide</description><eyeRotateH>1.5</eyeRotateH>"
                       "<panoramaSourceList><item><realSource>" +
                       EntityId("sensorEntityId", 1, 11) +
                       "<profileId>2</profileId><isAutoOutputProfile>true</isAutoOutputProfile></realSource>"
                       "<rotateX>10</rotateX><scale>2.25</scale></item></panoramaSourceList></item>"
                       "<item xsi:type=\"rp:Panorama\">" +
                       EntityId("id", 1, 42) + "<name>Gate</name></item></childEntityList></panoramaUnit>");
  OneXSite::Site site(fake);
  // Ties central id 1 to the archiver. Because of this the sensor (1, 11) in both answers can be
  // resolved to device 11 on kArchiverServer, for the E-Map indicator as well as for the panorama
  // source.
  site.agent->RegisterServer(kArchiverServer, 1, 1);
  ASSERT_EQ(site.agent->GetRemoteInfo(13), kOk);
  ASSERT_EQ(site.agent->GetRemoteInfo(14), kOk);
  EXPECT_EQ(site.recorder->Got(), (std::vector<int>{12, 14, 15, 13}));

  // Read from the device manager and not from the agent, so the check covers the whole way from
  // the answer to the list the rest of the site uses.
  const QList<IEMapDataWrapper *> maps = site.manager.GetEMapList();
  ASSERT_EQ(maps.size(), 2);
  EXPECT_EQ(maps[0]->GetId(), 12884901895u);  // (3 << 32) + 7
  EXPECT_EQ(maps[0]->GetName(), QString("Floor 1"));
  const SEMapIndicatorInfo *floor = maps[0]->GetRecord();
  EXPECT_EQ(floor->info, "west");
  EXPECT_EQ(floor->imageId, 5);
  EXPECT_EQ(floor->subIconScale, 3);
  ASSERT_EQ(floor->subIndicatorList.size(), 2u);
  const SEMapIndicatorInfo &cam = floor->subIndicatorList[0];
  // The kind follows from the xsi:type of the item: a SensorIndicator becomes a camera indicator,
  // and an EMapIndicator inside the list stays a map.
  EXPECT_EQ(cam.kind, kEMapCameraIndicator);
  EXPECT_EQ(cam.associateServerId, kArchiverServer);
  EXPECT_EQ(cam.associateDeviceId, 11u);
  EXPECT_EQ(cam.profileId, 2);
  EXPECT_TRUE(cam.showFOV);
  EXPECT_EQ(floor->subIndicatorList[1].kind, kEMapIndicator);
  EXPECT_EQ(floor->subIndicatorList[1].imageId, 6);
  // With a central id of 0 the upper half is empty, so the combined id equals the local id: (0 <<
  // 32) + 20 is 20.
  EXPECT_EQ(maps[1]->GetId(), 20u);

  const QList<IPanoramaWrapper *> panoramas = site.manager.GetPanoramaList();
  ASSERT_EQ(panoramas.size(), 2);
  // Unlike the E-Map (3, 7), whose central id is part of its number, the panorama (1, 41) is read
  // back as plain 41.
  EXPECT_EQ(panoramas[0]->GetId(), 41u);
  EXPECT_EQ(panoramas[0]->GetInfo(), QString("wide"));
  // The answer carries neither an enabled flag nor an order. A panorama counts as enabled without
  // one, and the second in the list gets order 1, its position counted from 0.
  EXPECT_TRUE(panoramas[0]->IsEnabled());
  EXPECT_EQ(panoramas[1]->GetUiOrder(), 1);
  ASSERT_EQ(panoramas[0]->GetSourceCount(), 1);
  uint64_t server = 0, device = 0;
  panoramas[0]->GetSourceDeviceId(0, &server, &device);
  EXPECT_EQ(server, kArchiverServer);
  EXPECT_EQ(device, 11u);
  EXPECT_TRUE(panoramas[0]->IsSourceAutoOutputProfile(0));
  EXPECT_DOUBLE_EQ(panoramas[0]->GetSourceScale(0), 2.25);
  // The device manager holds copies: the agent's list is its own.
  EXPECT_NE(static_cast<IPanoramaWrapper *>(site.agent->Panoramas()[0]), panoramas[0]);
}

// A fetch on the caller's thread meets a save on the worker, in either order:
// the server holds the first call until the other one waits behind it.
// Whichever replaces the held list last, the agent and the device manager
// hold one whole list, the same in both.
TEST(OneXManagementData, AFetchBesideASaveLeavesOneWholeListHeld) {
  // Describes one meeting of the two calls. The flag fetchFirst chooses which of the two elements
  // is held at the server, and the answer is what the fetch brings in, in both cases a list with
  // the ids 20 and 21.
  struct Row {
    const char *name;
    int code;
    const char *saveElement;
    const char *fetchElement;
    std::string answer;
    bool fetchFirst;
  };
  const Row rows[] = {
      {"E-Maps, the save first", 13, "setEMapTreeList", "getEMapTreeList",
       "<eMapTreeList><item xsi:type=\"rp:EMapIndicator\">" + EntityId("id", 0, 20) +
           "<name>Floor 2</name></item><item xsi:type=\"rp:EMapIndicator\">" + EntityId("id", 0, 21) +
           "<name>Floor 3</name></item></eMapTreeList>",
       false},
      {"panoramas, the fetch first", 14, "setPanoramaList", "getPanoramaList",
       "<panoramaUnit xsi:type=\"rp:PanoramaUnit\"><childEntityList><item xsi:type=\"rp:Panorama\">" +
           EntityId("id", 0, 20) + "<name>Yard</name></item><item xsi:type=\"rp:Panorama\">" + EntityId("id", 0, 21) +
           "<name>Gate</name></item></childEntityList></panoramaUnit>",
       true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // The lock guards the two flags below: the server sets heldArrived when the first call has
    // come in, and the test sets open to let it go. All four are declared before the fake and the
    // site, so they are destroyed after them and outlive the threads that use them.
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool heldArrived = false;
    bool open = false;
    FakeFirstGenServer fake;
    // Only one operation is gated. When the fetch is held, its reply must carry the list itself,
    // since the responder builds the whole answer; when the save is held, an empty response
    // element is enough and the fetch is answered in the ordinary way.
    const std::string held = row.fetchFirst ? row.fetchElement : row.saveElement;
    const std::string children = row.fetchFirst ? row.answer : "";
    if (!row.fetchFirst) fake.setResponse(row.fetchElement, row.answer);
    const std::string response = FakeFirstGenServer::responseName(held);
    const std::string reply = "<rp:" + response + ">" + children + "</rp:" + response + ">";
    // Blocks the server's side of the call until the test opens the gate. Waiting releases the
    // lock, so the test can read heldArrived and set open in the meantime.
    fake.setResponder(held, [&, reply](const CannedSoapPeer::Request &) {
      std::unique_lock<std::mutex> guard(gateLock);
      heldArrived = true;
      gateChanged.notify_all();
      gateChanged.wait(guard, [&] { return open; });
      return CannedSoapPeer::ok(FakeFirstGenServer::soap11(reply));
    });
    OneXSite::Site site(fake);
    // The recorder's lock would order the fetch's announcement before the
    // save's report for the thread checker; the announcements are not
    // looked at here.
    QObject::disconnect(site.agent, &IServerAgent::RemotelyGotData, nullptr, nullptr);
    // Queues a save of a single entry with id 12, a number that does not occur in the fetched
    // lists, so the ids held at the end tell which side came last. The given wrapper is a local
    // and is gone when this lambda returns, while the held save is still under way, so the test
    // depends on the agent not needing it after the call.
    const auto queueSave = [&] {
      std::set<qulonglong> noIds;
      if (row.code == 13) {
        SEMapIndicatorInfo record;
        record.kind = kEMapIndicator;
        record.id = 12;
        CEMapWrapper given(record);
        QList<IEMapDataWrapper *> list{&given};
        site.agent->UpdateEMapTreeList(list, noIds);
      } else {
        CPanoramaWrapper given;
        given.SetId(12);
        QList<IPanoramaWrapper *> list{&given};
        site.agent->UpdatePanoramaList(list, noIds);
      }
    };
    // Returns false if the call has not come in within 20 seconds, so a broken path ends in a
    // failed assertion and not in a test that hangs here. The condition is checked before waiting,
    // so an arrival that came earlier is not missed.
    const auto waitForTheHeldCall = [&] {
      std::unique_lock<std::mutex> guard(gateLock);
      return gateChanged.wait_for(guard, std::chrono::seconds(20), [&] { return heldArrived; });
    };
    // Written on the fetching thread and read only after the join below, which is why it needs no
    // lock.
    int fetched = 0;
    std::thread fetcher;
    if (row.fetchFirst) {
      fetcher = std::thread([&] { fetched = site.agent->GetRemoteInfo(row.code); });
      // The result is kept and not asserted at once. Leaving the test while the thread is still
      // joinable would end the whole program in std::terminate, so the gate is opened and the
      // thread joined before the assertion can return.
      const bool arrived = waitForTheHeldCall();
      queueSave();
      {
        // The flag is changed under the lock so that the change cannot fall between the
        // responder's check of it and its going to sleep, where the notification would be lost.
        std::lock_guard<std::mutex> guard(gateLock);
        open = true;
      }
      gateChanged.notify_all();
      if (!arrived) fetcher.join();
      ASSERT_TRUE(arrived) << held;
    } else {
      queueSave();
      ASSERT_TRUE(waitForTheHeldCall());
      // The fetch blocks its caller until it is answered, so it needs a thread of its own; this
      // one has to stay free to open the gate.
      fetcher = std::thread([&] { fetched = site.agent->GetRemoteInfo(row.code); });
      {
        std::lock_guard<std::mutex> guard(gateLock);
        open = true;
      }
      gateChanged.notify_all();
    }
    // The save's report is awaited before the fetch is joined: joining first
    // would order the fetch before the save for the thread checker through
    // the recorder's lock.
    const bool savedInTime = site.recorder->WaitForSaves(1);
    // The worker is done with the save once it has stopped.
    site.agent->StopThread();
    fetcher.join();
    // Checked only now, after the join, for the same reason as above: an assertion that returned
    // earlier would destroy a running thread.
    ASSERT_TRUE(savedInTime);
    EXPECT_EQ(fetched, kOk);
    EXPECT_EQ(site.recorder->Saves(), Strings{std::string(row.code == 13 ? "emaps" : "panoramas") + " ok 1000"});

    // The ids are collected once from the agent's own list and once from the device manager's, so
    // that the two can be compared with each other and not only with the expected values.
    std::vector<uint64_t> heldIds, givenIds;
    if (row.code == 13) {
      for (const SEMapIndicatorInfo &record : site.agent->EMaps()) heldIds.push_back(record.id);
      for (IEMapDataWrapper *map : site.manager.GetEMapList()) givenIds.push_back(map->GetId());
    } else {
      for (const CPanoramaWrapper *panorama : site.agent->Panoramas()) heldIds.push_back(panorama->GetId());
      for (IPanoramaWrapper *panorama : site.manager.GetPanoramaList()) givenIds.push_back(panorama->GetId());
    }
    // Either order of replacement is allowed: {12} when the save came last, {20, 21} when the
    // fetch did. An empty list, a mixture such as {12, 20, 21}, or an agent and a device manager
    // that disagree are failures.
    EXPECT_TRUE(heldIds == std::vector<uint64_t>{12} || heldIds == (std::vector<uint64_t>{20, 21})) << heldIds.size();
    EXPECT_EQ(givenIds, heldIds);
  }
}

// The root's views have their visible cells in grid order; deeper views
// keep the server's order.
TEST(OneXManagementData, RootViewsHaveTheirVisibleCellsInGridOrder) {
  // The cells arrive in the order (1, 0), (0, 1), (0, 0), the reverse of what a sorted view needs
  // at both ends, so sorted and unsorted views cannot be confused.
  const std::string items =
      "<viewItemList><item><row>1</row><col>0</col><rowSpan>1</rowSpan><colSpan>1</colSpan></item>"
      "<item><row>0</row><col>1</col><rowSpan>1</rowSpan><colSpan>1</colSpan></item>"
      "<item><row>0</row><col>0</col><rowSpan>1</rowSpan><colSpan>1</colSpan></item></viewItemList>";
  FakeFirstGenServer fake;
  // The same cells are given to a view in a subfolder and to one directly under the root, so the
  // place in the tree is the only thing that can make their order differ.
  fake.setResponse("getViewTree", "<viewFolder><viewFolderList><item><viewList><item><name>deep</name>" + items +
                                      "</item></viewList></item></viewFolderList><viewList><item><name>top</name>" +
                                      items + "</item></viewList></viewFolder>");
  OneXSite::Site site(fake);
  ASSERT_EQ(site.agent->GetRemoteInfo(8), kOk);
  // Lists the row and column of each cell by its index in the view. The spans are fetched because
  // the call hands them out, but they play no part in the comparison.
  const auto rows = [](const ILayoutWrapper *view) {
    std::vector<std::pair<int, int> > out;
    for (int32_t i = 0; i < view->GetCellCount(); ++i) {
      int32_t row = 0, col = 0, rowSpan = 0, colSpan = 0;
      view->GetCellPosition(i, row, col, rowSpan, colSpan);
      out.emplace_back(row, col);
    }
    return out;
  };
  // Code 8 fills the private tree, so that is the one examined. The root view reads (0, 0), (0,
  // 1), (1, 0), while the view in the folder still begins with (1, 0) as it was sent.
  CViewFolderWrapper *tree = site.agent->GetPrivateViewTree();
  EXPECT_EQ(rows(tree->GetView(0)), (std::vector<std::pair<int, int> >{{0, 0}, {0, 1}, {1, 0}}));
  EXPECT_EQ(rows(tree->GetFolder(0)->GetView(0)), (std::vector<std::pair<int, int> >{{1, 0}, {0, 1}, {0, 0}}));
}

}  // namespace onex_data_test
