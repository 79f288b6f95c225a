// The steps written by hand beside the management binding: commits and the
// generation probe against a loopback peer, address books, requests that are
// not trees, the stored text form of answers (also as taken from an answer
// as received), and the access-right check.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "SoapTestSupport.h"
#include "engine/soap/envelope/SoapRpcResult.h"
#include "engine/soap/envelope/SoapSettings.h"
#include "engine/soap/management/support/AccessRights.h"
#include "engine/soap/management/support/ManagementCalls.h"
#include "engine/soap/envelope/SoapReceivedText.h"
#include "engine/soap/management/support/SettingCacheText.h"
#include "peers/CannedSoapPeer.h"
#include "peers/management/FakeSiteGenerator.h"

using namespace SoapTest;
using namespace OrvoBoreaManagementService;
using SoapBindings::AccessRights;
using SoapBindings::ManagementCalls;
using SoapBindings::SettingCacheText;
using SoapBindings::SoapReceivedText;

// Pastes the service prefix onto a type name to get its generated type number.
// TYPE(rp__getViewTreeResponse) becomes
// SOAP_TYPE_OrvoBoreaManagementService_rp__getViewTreeResponse, so the argument must be the name
// exactly as the generated code spells it.
#define TYPE(x) SOAP_TYPE_OrvoBoreaManagementService_##x

namespace {

// Builds a whole HTTP answer as raw bytes, with the element as the body of a SOAP 1.1 envelope. An
// empty string gives a valid envelope that holds no response at all, which the address book cases
// use.
std::string answer(const std::string &element) { return CannedSoapPeer::ok(CannedSoapPeer::envelope11(element)); }

// The number sits in the errorCode element of the fault detail, and the tests expect the call to
// return that number rather than a general fault code. faultWith(1004), for example, must come out
// of a call as 1004, although the HTTP status is 500.
std::string faultWith(int errorCode) {
  return CannedSoapPeer::status(
      500, "Internal Server Error",
      CannedSoapPeer::envelope11("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>no</faultstring>"
                                 "<detail><errorData><errorCode>" +
                                 std::to_string(errorCode) +
                                 "</errorCode><errorInfo>x</errorInfo></errorData></detail>"
                                 "</SOAP-ENV:Fault>"));
}

// The id 77 given here is the one that the change callback must receive and that the endCommit
// request must carry back.
const std::string kBegun = answer("<rp:beginCommitResponse><commitId>77</commitId></rp:beginCommitResponse>");
const std::string kEnded = answer("<rp:endCommitResponse/>");
const std::string kTreeSet = answer("<rp:setViewTreeResponse/>");

// The element name of each request the peer received, in order.
std::vector<std::string> operations(const CannedSoapPeer &peer) {
  std::vector<std::string> names;
  for (const auto &r : peer.requests()) {
    // The search is for an opening tag, so the namespace declaration "xmlns:rp=" in the envelope
    // does not match. Each request body must hold such a tag, because the result of find is used
    // without a check.
    std::size_t at = r.body.find("<rp:");
    // The name runs from behind the four characters of "<rp:" to the first space or ">". For
    // "<rp:beginCommit>" at offset 0 the end is at 15, and 15 - 0 - 4 gives the 11 characters of
    // "beginCommit".
    names.push_back(r.body.substr(at + 4, r.body.find_first_of(" >", at) - at - 4));
  }
  return names;
}

// ---- commits ---------------------------------------------------------------------------------------------------

struct CommitCase {
  const char *name;
  std::vector<std::string> answers;  // beginCommit, change, endCommit as far as sent
  // What inCommit must return: 1000 when all three steps succeed, otherwise the code of the step
  // that failed.
  int result;
  // The operations expected at the peer, in order. Its length also tells the test how far the
  // commit got, and so which further checks apply.
  std::vector<std::string> sent;
  // The id that the callback must have been given. It is 0 in the cases where the begin fails, and
  // is not compared there because the callback does not run.
  unsigned int commitIdSeen;
};

// GoogleTest finds this overload by argument lookup and uses it to print a failing parameter.
// Without it the struct would be shown as raw bytes.
void PrintTo(const CommitCase &c, std::ostream *os) { *os << c.name; }

class SoapCommit : public ::testing::TestWithParam<CommitCase> {};

TEST_P(SoapCommit, FramesTheChangeAndReportsTheRightOutcome) {
  const CommitCase &c = GetParam();
  CannedSoapPeer peer;
  // The answers are handed out in the order they are queued, one for each request, so their order
  // must follow beginCommit, change, endCommit.
  for (const std::string &a : c.answers) peer.queueResponse(a);
  Context ctx;
  // A start value that no queued answer contains, so an id that was never passed on cannot be
  // mistaken for the expected 77.
  unsigned int seen = 12345;
  // inCommit sends the begin, hands the id it got to the callback, and sends the end afterwards.
  // The callback's return value is the outcome of the change: with 1010 from it, the whole call
  // returns 1010 even though the end that follows succeeds.
  const int result = ManagementCalls::inCommit(ctx, peer.url(), 5, [&](unsigned int commitId) {
    seen = commitId;
    rp__setViewTreeResponse r;
    // The tree pointer is null because the content of the change does not matter here, only that a
    // request goes out between begin and end. The commit id is passed on just as inCommit supplied
    // it.
    return soap_call_rp__setViewTree(ctx, peer.url().c_str(), nullptr, 5, commitId, 1, nullptr, r);
  });
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(operations(peer), c.sent);
  // More than one request means that the begin succeeded and the callback ran, so only then does
  // the captured id mean anything.
  if (c.sent.size() > 1) {
    EXPECT_EQ(seen, c.commitIdSeen);
  }
  // With three requests the last one is the endCommit. It must close the very commit that was
  // begun, under the session 5 given to inCommit, or the server would be left with an open commit.
  if (c.sent.size() == 3) {
    const std::string end = peer.requests()[2].body;
    EXPECT_NE(end.find("<commitId>" + std::to_string(c.commitIdSeen) + "</commitId>"), std::string::npos) << end;
    EXPECT_NE(end.find("<sessionId>5</sessionId>"), std::string::npos);
  }
}

// Each case makes one step fail. The number of queued answers equals the number of requests
// expected, so a case with one answer also states that neither the change nor the end may follow a
// failed begin. The cut-off case stops inside the HTTP header, which has to surface as SOAP_EOF
// and not as success.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, SoapCommit,
    ::testing::Values(
        CommitCase{"AllSucceed", {kBegun, kTreeSet, kEnded}, 1000, {"beginCommit", "setViewTree", "endCommit"}, 77},
        CommitCase{"BeginFailsNothingElseSent", {faultWith(1004)}, 1004, {"beginCommit"}, 0},
        CommitCase{"ChangeFailsEndStillSent",
                   {kBegun, faultWith(1010), kEnded},
                   1010,
                   {"beginCommit", "setViewTree", "endCommit"},
                   77},
        // A save whose commit did not end is not saved.
        CommitCase{"EndFailsTheSaveFails",
                   {kBegun, kTreeSet, faultWith(1020)},
                   1020,
                   {"beginCommit", "setViewTree", "endCommit"},
                   77},
        CommitCase{"EndCutOffTheSaveFails",
                   {kBegun, kTreeSet, "HTTP/1.1 200 OK\r\nContent-"},
                   SOAP_EOF,
                   {"beginCommit", "setViewTree", "endCommit"},
                   77},
        // A begin answered without its commitId has begun nothing.
        CommitCase{"NoCommitIdIsAFailedBegin", {answer("<rp:beginCommitResponse/>")}, SOAP_OCCURS, {"beginCommit"}, 0}),
    [](const ::testing::TestParamInfo<CommitCase> &info) { return std::string(info.param.name); });

// ---- generation probe --------------------------------------------------------------------------------------------

TEST(SoapProbe, ResultCodesClassifyTheServer) {
  using G = ManagementCalls::Generation;
  // Both 1000 and 1004 count as an answer from the second generation, so a refused session is as
  // good a sign as an accepted one. In this table 28 alone means that no connection was made. The
  // other codes, 1001 among them, leave the question open and lead to trying the first generation.
  const struct {
    int code;
    G expected;
  } rows[] = {{1000, G::kSecond}, {1004, G::kSecond},  {28, G::kConnectionFailed}, {1001, G::kTryFirst},
              {2, G::kTryFirst},  {401, G::kTryFirst}, {-1, G::kTryFirst},         {6, G::kTryFirst}};
  for (const auto &row : rows) EXPECT_EQ(ManagementCalls::classifyProbe(row.code), row.expected) << row.code;
}

TEST(SoapProbe, SendsSessionZeroToTheRpcPath) {
  using G = ManagementCalls::Generation;
  {
    CannedSoapPeer peer;
    // A fault is enough for the probe: it needs proof that the server understands the operation,
    // not a commit that was really begun.
    peer.setResponse(faultWith(1004));
    Context ctx;
    // The peer's address is passed without a path, and the request still arrives at /api/RPC, so
    // the probe appends the path itself. Callers must hand it the bare server address.
    EXPECT_EQ(ManagementCalls::probe(ctx, peer.url("")), G::kSecond);
    ASSERT_EQ(peer.requestCount(), 1u);
    EXPECT_EQ(peer.requests()[0].path, "/api/RPC");
    // The probe must use session 0 and not the id of a real session.
    EXPECT_NE(peer.requests()[0].body.find("<rp:beginCommit><sessionId>0</sessionId></rp:beginCommit>"),
              std::string::npos);
  }
  {
    CannedSoapPeer peer;
    // An HTML error page is not SOAP, but it does show that something answered. The result must
    // therefore be kTryFirst and not kConnectionFailed.
    peer.setResponse(CannedSoapPeer::status(404, "Not Found", "<html>no</html>", "text/html"));
    Context ctx;
    EXPECT_EQ(ManagementCalls::probe(ctx, peer.url("")), G::kTryFirst);
  }
  // Declared outside the block so that the address outlives the peer that listened on it.
  std::string gone;
  {
    // This peer exists only to obtain a loopback address. It is destroyed at the end of the block,
    // so the probe below meets an address where nobody listens any more.
    CannedSoapPeer peer;
    gone = peer.url("");
  }
  Context ctx;
  EXPECT_EQ(ManagementCalls::probe(ctx, gone), G::kConnectionFailed);
}

TEST(SoapRequests, FailoverLogReachesOneDayAheadAndOemCodeIsTheSetting) {
  // The current time is passed in, which keeps the result fixed: the range starts at 0 and ends at
  // 1700000000 + 86400 = 1700086400.
  const ManagementCalls::TimeRange range = ManagementCalls::failoverLogRange(1700000000);
  EXPECT_EQ(range.start, 0);
  EXPECT_EQ(range.end, 1700000000 + 86400);
  OEMStringCodeList codes;
  // The helper takes no input besides the list, so the single entry checked below is a constant of
  // the code under test.
  ManagementCalls::oemCodeList(&codes);
  ASSERT_EQ(codes.code.size(), 1u);
  EXPECT_EQ(codes.code[0], "T1JWTw==");
}

// ---- address books ---------------------------------------------------------------------------------------------

TEST(SoapAddressBook, OnlyABookReallyReadIsGiven) {
  // The item deliberately has no enable element, so that reading it shows the default value.
  const std::string book =
      "<rp:getServerAddressBookResponse><serverAddressBook><item><oemString>o</oemString><wanAddress>w</wanAddress>"
      "<wanPort>1</wanPort><lanAddress>l</lanAddress><lanPort>2</lanPort><account>a</account>"
      "<password>p</password></item></serverAddressBook></rp:getServerAddressBookResponse>";
  // Two of the rows are well-formed answers without a fault that still carry no book. Both must
  // give kSoapNoMethod, so a caller cannot take a missing book for an empty one.
  const struct {
    const char *name;
    std::string raw;
    int result;
    std::size_t records;
  } rows[] = {
      {"book", answer(book), 1000, 1},
      {"no response and no fault", answer(""), SoapBindings::kSoapNoMethod, 0},
      {"response without a book", answer("<rp:getServerAddressBookResponse/>"), SoapBindings::kSoapNoMethod, 0},
      {"fault", faultWith(1004), 1004, 0},
  };
  for (const auto &row : rows) {
    CannedSoapPeer peer;
    peer.setResponse(row.raw);
    Context ctx;
    // The vector starts with three stale records. A failed fetch must leave it empty and a
    // successful one must replace the content, so leftovers would show up in the size check.
    std::vector<ServerAddressBookItem> records(3);
    EXPECT_EQ(ManagementCalls::fetchServerAddressBook(ctx, peer.url(), &records), row.result) << row.name;
    ASSERT_EQ(records.size(), row.records) << row.name;
    if (row.records) {
      EXPECT_TRUE(records[0].enable);  // absent: enabled
      EXPECT_EQ(records[0].password, "p");
      // This request is sent without any session element, unlike the commit calls.
      EXPECT_EQ(peer.requests()[0].body.find("sessionId"), std::string::npos);
    }
  }
}

TEST(SoapAddressBook, StoredOnlyUnderAKnownOwnUserId) {
  CannedSoapPeer peer;
  std::vector<ServerAddressBookItem> records(1);
  // This value must not reach the server: the request checked below has to carry an empty
  // oemString in its place.
  records[0].oemString = "dropped";
  records[0].wanAddress = "198.51.100.7";
  Context ctx;
  // With a null user id the call must fail before it connects, as the request count of 0 confirms.
  // There is no user entry under which the book could be stored.
  EXPECT_EQ(ManagementCalls::storeServerAddressBook(ctx, peer.url(), 9, nullptr, records), SOAP_REQUIRED);
  EXPECT_EQ(peer.requestCount(), 0u);

  // The answers are queued only now because the refused call above must not have used one. Storing
  // a book runs through the same begin, change, end sequence as any other change.
  peer.queueResponse(kBegun);
  peer.queueResponse(answer("<rp:setConfigServerAddressBookResponse/>"));
  peer.queueResponse(kEnded);
  const std::uint64_t own = 42;
  EXPECT_EQ(ManagementCalls::storeServerAddressBook(ctx, peer.url(), 9, &own, records), 1000);
  ASSERT_EQ(operations(peer), (std::vector<std::string>{"beginCommit", "setConfigServerAddressBook", "endCommit"}));
  const std::string body = peer.requests()[1].body;
  // The book is nested under user id 42, the value behind the pointer. The record's enable was
  // never set here and goes out as true, which is the same default that reading applies.
  EXPECT_NE(body.find("<userServerAddressBookList><item><id>42</id><serverAddressBook><item><oemString/>"
                      "<enable>true</enable><wanAddress>198.51.100.7</wanAddress>"),
            std::string::npos)
      << body;
}

TEST(SoapAddressBook, OwnUserIdByName) {
  SysConfigReadSwitchableSimpleItemList users;
  SysConfigReadSwitchableSimpleItem a, b;
  a.id = 3;
  a.name = "admin";
  b.id = 8;
  b.name = "operator";
  // The null entry between the two users must be skipped, and the search must go on to the one
  // behind it.
  users.item = {&a, nullptr, &b};
  std::uint64_t id = 0;
  EXPECT_TRUE(ManagementCalls::ownUserId(&users, "operator", &id));
  EXPECT_EQ(id, 8u);
  // The comparison is case-sensitive, so "Operator" does not find "operator".
  EXPECT_FALSE(ManagementCalls::ownUserId(&users, "Operator", &id));
  // A missing user list is an ordinary "not found" and must not be dereferenced.
  EXPECT_FALSE(ManagementCalls::ownUserId(nullptr, "admin", &id));
}

// ---- requests are trees ------------------------------------------------------------------------------------------

TEST(SoapRequestTrees, ACycleOrASharedNodeIsRefusedBeforeAnythingIsSent) {
  CannedSoapPeer peer;
  peer.setResponse(kTreeSet);
  Context ctx;
  // The lists hold plain pointers to these local objects, so one node can be reached along several
  // paths. That is what makes the shared and the cyclic cases possible, and the objects must
  // outlive the calls.
  ViewFolder root, child;
  View view;
  view.name = "v";
  child.viewList.item.push_back(&view);
  root.viewFolderList.item.push_back(&child);
  rp__setViewTreeResponse r;
  // A proper tree goes out whole.
  EXPECT_EQ(soap_call_rp__setViewTree(ctx, peer.url().c_str(), nullptr, 1, 2, 1, &root, r), SOAP_OK);
  // This count is the baseline for the refusals that follow.
  EXPECT_EQ(peer.requestCount(), 1u);
  // The same view in two folders.
  root.viewList.item.push_back(&view);
  // The view now hangs under both root and child. The type allows this, but it is no longer a
  // tree, so the call reports SOAP_DUPLICATE_ID.
  EXPECT_EQ(soap_call_rp__setViewTree(ctx, peer.url().c_str(), nullptr, 1, 2, 1, &root, r), SOAP_DUPLICATE_ID);
  // Undone so that the next refusal can only come from the cycle.
  root.viewList.item.clear();
  // A folder inside itself, deeper down.
  child.viewFolderList.item.push_back(&root);
  // The path root, child, root returns to its start, so a plain walk down the folders would never
  // end. The check has to notice the repeated node itself.
  EXPECT_EQ(soap_call_rp__setViewTree(ctx, peer.url().c_str(), nullptr, 1, 2, 1, &root, r), SOAP_DUPLICATE_ID);
  child.viewFolderList.item.clear();
  // The count is still 1, so both refusals happened before any request left.
  EXPECT_EQ(peer.requestCount(), 1u);
  // Taken apart again, the tree goes out.
  EXPECT_EQ(soap_call_rp__setViewTree(ctx, peer.url().c_str(), nullptr, 1, 2, 1, &root, r), SOAP_OK);
  // The same context served the refused calls and this one, so a refusal must not leave visited
  // marks or an error behind that block a later proper tree.
  EXPECT_EQ(peer.requestCount(), 2u);
}

// ---- stored text form ----------------------------------------------------------------------------------------------

class ReversingCipher : public SoapBindings::CacheTextCipher {
 public:
  // Puts a "v1:" marker before the reversed text: "s3cret" is stored as "v1:terc3s". That is
  // enough to show that the plain text does not appear in the stored form and that it can be
  // restored.
  bool encipher(const std::string &plain, std::string *out) const override {
    *out = "v1:" + std::string(plain.rbegin(), plain.rend());
    return true;
  }
  // Undoes encipher by walking from the last character back to just behind the marker. With
  // "v1:terc3s", rend() - 3 leaves out the three marker characters and yields "s3cret". Text
  // without the marker is refused, and the output is then left alone.
  bool decipher(const std::string &stored, std::string *out) const override {
    if (stored.rfind("v1:", 0) != 0) return false;
    *out = std::string(stored.rbegin(), stored.rend() - 3);
    return true;
  }
};

// Installs a cipher for one block. The setting is static and would otherwise outlive the test. The
// destructor sets it back to none and not to an earlier cipher, so these scopes must not be
// nested.
struct CipherScope {
  explicit CipherScope(std::shared_ptr<const SoapBindings::CacheTextCipher> c) { SettingCacheText::setCipher(c); }
  ~CipherScope() { SettingCacheText::setCipher(nullptr); }
};

TEST(SoapCacheText, SharedObjectsComeBackAsOne) {
  Context ctx;
  GroupMappingListItem group;
  group.groupId = 7;
  group.userIdList.id = {1, 2};
  UserGroupMappingList list;
  // The same pointer twice: the list has two entries but there is only one object.
  list.item = {&group, &group};
  rp__getUserGroupMappingResponse response;
  response.userGroupMappingList = &list;
  std::string text;
  ASSERT_EQ(SettingCacheText::write(ctx, &response, TYPE(rp__getUserGroupMappingResponse), &text),
            SettingCacheText::kOk);
  EXPECT_NE(text.find("xsi:type=\"rp:getUserGroupMappingResponse\""), std::string::npos) << text;
  // The second occurrence must be written as a reference to the first and not as a copy, or the
  // identity would be lost on reading.
  EXPECT_NE(text.find("href=\"#"), std::string::npos) << text;
  // Reading in a second context makes sure that the result is built from the text alone and owes
  // nothing to the writer's state. The object read is used only while this context lives.
  Context other;
  auto *back = static_cast<rp__getUserGroupMappingResponse *>(
      SettingCacheText::read(other, text, TYPE(rp__getUserGroupMappingResponse)));
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->userGroupMappingList, nullptr);
  ASSERT_EQ(back->userGroupMappingList->item.size(), 2u);
  // Compares the pointers, not the contents: two equal copies would fail here.
  EXPECT_EQ(back->userGroupMappingList->item[0], back->userGroupMappingList->item[1]);
  EXPECT_EQ(back->userGroupMappingList->item[0]->userIdList.id, (std::vector<ULONG64>{1, 2}));
  std::string again;
  ASSERT_EQ(SettingCacheText::write(other, back, TYPE(rp__getUserGroupMappingResponse), &again), SettingCacheText::kOk);
  // Writing the object that was read gives the same bytes again, reference ids included, so stored
  // texts can be compared as strings.
  EXPECT_EQ(again, text);
}

TEST(SoapCacheText, AnotherTypeIsAMissNotACast) {
  Context ctx;
  rp__getEventCouplesListResponse couples;
  couples.eventCouplesList.item.resize(1);
  couples.eventCouplesList.item[0].id_event1 = 4;
  std::string text;
  ASSERT_EQ(SettingCacheText::write(ctx, &couples, TYPE(rp__getEventCouplesListResponse), &text),
            SettingCacheText::kOk);
  EXPECT_NE(SettingCacheText::read(ctx, text, TYPE(rp__getEventCouplesListResponse)), nullptr);
  // read returns an untyped pointer that callers cast, so a text of another type must give null.
  // Otherwise the cast would treat one struct as another.
  EXPECT_EQ(SettingCacheText::read(ctx, text, TYPE(rp__getViewTreeResponse)), nullptr);
  // A tampered type name picks another reader: still a miss for the caller.
  std::string tampered = text;
  // The 30 characters of "rp:getEventCouplesListResponse" are replaced by the 28 of another type
  // name. If the name used here changes, the count must change with it.
  tampered.replace(tampered.find("rp:getEventCouplesListResponse"), 30, "rp:getViewLayoutListResponse");
  EXPECT_EQ(SettingCacheText::read(ctx, tampered, TYPE(rp__getEventCouplesListResponse)), nullptr);
  EXPECT_EQ(SettingCacheText::read(ctx, "not xml at all", TYPE(rp__getEventCouplesListResponse)), nullptr);
  // Empty text, like text that is not XML, counts as a miss and not as an empty object.
  EXPECT_EQ(SettingCacheText::read(ctx, "", TYPE(rp__getEventCouplesListResponse)), nullptr);
  // A number that names no type writes nothing: not stored.
  text = "untouched";
  EXPECT_EQ(SettingCacheText::write(ctx, &couples, 0x7ffffff0, &text), SettingCacheText::kUnknownType) << text;
}

// Float arrays of stored text are read by the same rules as in answers.
class SoapCacheFloatArrays : public ::testing::TestWithParam<SoapTest::FloatArrayCase> {};

// Reads one float array case through the stored-text reader and compares either the error or the
// four values. The cases come from a shared list, so a rule changed there applies here as well.
TEST_P(SoapCacheFloatArrays, FollowTheArrayReadingRules) {
  const SoapTest::FloatArrayCase &c = GetParam();
  Context ctx;
  // The attributes are appended directly to the tag name, so a case that has any must bring its
  // own leading space.
  const std::string text =
      std::string(
          "<SOAP xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
          " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" xsi:type=\"SingleStreamViewItem\">"
          "<positionZoomView") +
      c.attributes + ">" + c.items + "</positionZoomView></SOAP>";
  const auto *item =
      static_cast<SingleStreamViewItem *>(SettingCacheText::readPlain(ctx, text, TYPE(SingleStreamViewItem), true));
  // A case that must fail gives no object, and the exact error stays in the context. The return
  // keeps the value checks below from using the null pointer.
  if (c.error != SOAP_OK) {
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(ctx->error, c.error);
    return;
  }
  ASSERT_NE(item, nullptr) << ctx->error;
  // The array has a fixed length of four, so each case has to state all four expected values.
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(item->positionZoomView[i], c.values[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(ArrayRules, SoapCacheFloatArrays, ::testing::ValuesIn(SoapTest::floatArrayCases()),
                         [](const ::testing::TestParamInfo<SoapTest::FloatArrayCase> &info) {
                           // GoogleTest requires these names to be unique and made of letters,
                           // digits and underscores, which binds the names in the shared list.
                           return std::string(info.param.name);
                         });

TEST(SoapCacheText, SecretsAreNeverStoredInTheClear) {
  Context ctx;
  ServerAddressBook book;
  book.item.resize(1);
  book.item[0].account = "admin";
  book.item[0].password = "s3cret";
  rp__getServerAddressBookResponse response;
  response.serverAddressBook = &book;
  // A start value that shows whether a refused write touches the output.
  std::string text = "untouched";
  // Without a cipher the whole write is refused. It does not drop the password and store the rest,
  // so a caller never gets a text that is silently incomplete.
  EXPECT_EQ(SettingCacheText::write(ctx, &response, TYPE(rp__getServerAddressBookResponse), &text),
            SettingCacheText::kSecretsNeedCipher);
  EXPECT_EQ(text, "untouched");
  {
    // The cipher is in force only inside this block. It is removed even when an assertion leaves
    // the test early, and its removal sets up the check that follows the block.
    CipherScope scope(std::make_shared<ReversingCipher>());
    ASSERT_EQ(SettingCacheText::write(ctx, &response, TYPE(rp__getServerAddressBookResponse), &text),
              SettingCacheText::kOk);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    auto *back = static_cast<rp__getServerAddressBookResponse *>(
        SettingCacheText::read(ctx, text, TYPE(rp__getServerAddressBookResponse)));
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->serverAddressBook, nullptr);
    // Reading deciphers transparently: the caller gets the password back without any step of its
    // own.
    EXPECT_EQ(back->serverAddressBook->item.at(0).password, "s3cret");
  }
  // Without the cipher the stored text does not load.
  EXPECT_EQ(SettingCacheText::read(ctx, text, TYPE(rp__getServerAddressBookResponse)), nullptr);
  // Empty credentials are no secret.
  book.item[0].account.clear();
  book.item[0].password.clear();
  // No cipher is installed at this point, so success shows that the need for one depends on the
  // values and not on the type.
  EXPECT_EQ(SettingCacheText::write(ctx, &response, TYPE(rp__getServerAddressBookResponse), &text),
            SettingCacheText::kOk);
}

// ---- answers kept as received -------------------------------------------------------------------------------

// `body` sent with its length, or in chunks of `chunk` bytes.
std::string chunkedAnswer(const std::string &body, size_t chunk) {
  std::string framed =
      "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nTransfer-Encoding: chunked\r\n"
      "Connection: close\r\n\r\n";
  char size[32];
  // Cuts the body into pieces and writes each one behind its length. "<a>b</a>" with chunk 3 gives
  // pieces of 3, 3 and 2 bytes. The chunk size must not be 0, or the loop would not advance.
  for (size_t at = 0; at < body.size(); at += chunk) {
    const size_t n = std::min(chunk, body.size() - at);
    // Chunk lengths are hexadecimal in HTTP, so a piece of 100 bytes is announced as "64".
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    framed += size + body.substr(at, n) + "\r\n";
  }
  // The chunk of length 0 marks the end of the body. For an empty body it is the only one.
  return framed + "0\r\n\r\n";
}

// The fake server's own answers, received over a connection (with their
// length or chunked), give the stored text that writing the answer read
// from them gives, byte for byte.
TEST(SoapAnswerText, TheFakeServersAnswersGiveTheWrittenText) {
  FakeManagementServer server(FakeSite::makeSite(2, 3, 2));
  FakeSite::DeviceListAnswer servers, devices;
  std::string error;
  // These bodies are fetched straight from the fake server. The peer below then sends them over a
  // real connection, so both framings carry identical documents.
  ASSERT_TRUE(FakeSite::fetchServerList(server, &servers, &error)) << error;
  ASSERT_TRUE(FakeSite::fetchDeviceList(server, FakeSite::kFirstRecordingServerId, &devices, &error)) << error;
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with its length");
    CannedSoapPeer peer;
    // One peer serves both calls by looking for the operation name in the request. Whatever is not
    // getServerList gets the device list, so a further call in this test would need its own
    // branch. The captures are references to objects that outlive the peer.
    peer.setResponder([&](const CannedSoapPeer::Request &request) {
      const std::string &body = request.body.find("getServerList") != std::string::npos ? servers.body : devices.body;
      return chunked ? chunkedAnswer(body, 100) : CannedSoapPeer::ok(body);
    });
    // Compares two ways to the stored text: cut directly from the received document, and written
    // from the object that was read. An ASSERT in here leaves only the lambda, so the test goes on
    // after a failure.
    const auto check = [](Context &ctx, const void *answer, int type) {
      std::string document, taken, written;
      ASSERT_TRUE(ctx.ReceivedDocument(&document));
      ASSERT_TRUE(SettingCacheText::plainFromAnswer(document, type, &taken));
      ASSERT_EQ(SettingCacheText::writePlain(ctx, answer, type, &written), SettingCacheText::kOk);
      EXPECT_EQ(taken, written);
      // The kept (stripped) text is recognised in the document's pieces, and
      // one that differs anywhere, its head and end included, is not.
      SettingCacheText::PlainParts parts;
      ASSERT_TRUE(SettingCacheText::plainParts(document, type, &parts));
      std::string kept = taken;
      // Works in place, so a copy is stripped and the taken text stays as it was.
      SettingCacheText::stripSecrets(&kept);
      EXPECT_TRUE(SettingCacheText::partsSameOnceStripped(kept, parts));
      // Changes one character near the start, in the middle and near the end, to show that the
      // comparison covers the whole length and not just a prefix or a single piece.
      for (const size_t at : {size_t{1}, kept.size() / 2, kept.size() - 2}) {
        std::string other = kept;
        // Flipping the lowest bit is certain to give a different character while the length stays
        // the same.
        other[at] = static_cast<char>(other[at] ^ 1);
        EXPECT_FALSE(SettingCacheText::partsSameOnceStripped(other, parts)) << at;
      }
      // A kept text that is one character short must not pass as equal merely because all of its
      // characters match.
      EXPECT_FALSE(SettingCacheText::partsSameOnceStripped(kept.substr(0, kept.size() - 1), parts));
    };
    {
      Context ctx;
      // Must come before the call, because a document is only kept while it is being received.
      ctx.KeepReceivedText();
      rp__getServerListResponse answer;
      ASSERT_EQ(ctx.Call(peer.url("/api/RPC"), soap_call_rp__getServerList, 1u, ServerIDItemList(), answer), SOAP_OK);
      ASSERT_EQ(answer.serverList.item.size(), 3u);
      check(ctx, &answer, TYPE(rp__getServerListResponse));
    }
    {
      Context ctx;
      ctx.KeepReceivedText();
      rp__getDeviceListResponse answer;
      ASSERT_EQ(ctx.Call(peer.url("/api/RPC"), soap_call_rp__getDeviceList, 1u, 1001ul, BITS64_IDList(), answer),
                SOAP_OK);
      ASSERT_EQ(answer.deviceList.item.size(), 3u);
      check(ctx, &answer, TYPE(rp__getDeviceListResponse));
    }
  }
}

// Nothing is kept unless asked for, and a reset ends the keeping.
TEST(SoapAnswerText, KeptOnlyWhenAskedAndUntilReset) {
  CannedSoapPeer peer;
  peer.setResponse(answer("<rp:getServerListResponse><failList/><serverList/></rp:getServerListResponse>"));
  Context ctx;
  rp__getServerListResponse first;
  ASSERT_EQ(ctx.Call(peer.url("/api/RPC"), soap_call_rp__getServerList, 1u, ServerIDItemList(), first), SOAP_OK);
  std::string document = "untouched";
  // The call itself succeeded, but keeping was not asked for, so there is no document to give.
  EXPECT_FALSE(ctx.ReceivedDocument(&document));
  ctx.Reset();
  // Has to follow the Reset, since a reset switches the keeping off again.
  ctx.KeepReceivedText();
  rp__getServerListResponse second;
  ASSERT_EQ(ctx.Call(peer.url("/api/RPC"), soap_call_rp__getServerList, 1u, ServerIDItemList(), second), SOAP_OK);
  ASSERT_TRUE(ctx.ReceivedDocument(&document));
  // What is kept is the body alone, without the HTTP status line and header.
  EXPECT_EQ(document, CannedSoapPeer::envelope11(
                          "<rp:getServerListResponse><failList/><serverList/></rp:getServerListResponse>"));
  ctx.Reset();
  EXPECT_FALSE(ctx.ReceivedDocument(&document));
}

// Whether `marker` is anywhere in the buffers a context carries inside it.
bool ContextBuffersHold(const struct soap *soap, const std::string &marker) {
  // Each view covers the whole array by its size and does not stop at a zero byte, so remains of
  // an earlier call behind a terminator are found too.
  for (const std::string_view buffer :
       {std::string_view(soap->buf, sizeof soap->buf), std::string_view(soap->msgbuf, sizeof soap->msgbuf),
        std::string_view(soap->tmpbuf, sizeof soap->tmpbuf)})
    if (buffer.find(marker) != std::string_view::npos) return true;
  return false;
}

// A context made after another on the same thread takes over its memory; it
// starts with nothing of the earlier call: no byte of its answer or of its
// credentials, and no text kept. What it keeps of its own answer is that
// answer alone.
TEST(SoapAnswerText, AContextKeepsNothingOfTheCallBeforeIt) {
  CannedSoapPeer peer;
  // The marker is an XML comment behind the response element. It travels with the answer but is
  // not part of the object read from it.
  const std::string first = CannedSoapPeer::envelope11(
      "<rp:getServerListResponse><failList/><serverList/></rp:getServerListResponse><!-- answer-marker-1 -->");
  peer.setResponse(CannedSoapPeer::ok(first));
  // Keeps the address beyond the life of the first context. After the block it is only compared,
  // and the buffers are then reached through the new context.
  const struct soap *earlier;
  {
    SoapContextWrapper ctx("operator", "password-marker-2", 10, 10, 10);
    ctx.KeepReceivedText();
    rp__getServerListResponse r;
    ASSERT_EQ(ctx.Call(peer.url("/api/RPC"), soap_call_rp__getServerList, 1u, ServerIDItemList(), r), SOAP_OK);
    earlier = ctx.GetSoap();
    // Shows that the marker really lands in the buffers. Without this, the later check that it is
    // gone could pass without proving anything.
    ASSERT_TRUE(ContextBuffersHold(earlier, "answer-marker-1"));
    std::string document;
    ASSERT_TRUE(ctx.ReceivedDocument(&document));
    ASSERT_EQ(document, first);
  }

  Context next;
  // Confirms that the memory was really taken over. With a different address the checks below
  // would look at fresh memory and say nothing about leftovers.
  EXPECT_EQ(next.GetSoap(), earlier);
  EXPECT_FALSE(ContextBuffersHold(next.GetSoap(), "answer-marker-1"));
  EXPECT_FALSE(ContextBuffersHold(next.GetSoap(), "password-marker-2"));
  // The Basic credentials go out encoded.
  EXPECT_FALSE(ContextBuffersHold(next.GetSoap(), "b3BlcmF0b3I6cGFzc3dvcmQtbWFya2VyLTI="));
  next.KeepReceivedText();
  std::string document = "untouched";
  // Keeping is on but no call has been made yet, so there must be nothing to return, above all not
  // the previous context's document.
  EXPECT_FALSE(next.ReceivedDocument(&document));

  const std::string second =
      CannedSoapPeer::envelope11("<rp:getServerListResponse><failList/><serverList/></rp:getServerListResponse>");
  peer.setResponse(CannedSoapPeer::ok(second));
  rp__getServerListResponse r;
  ASSERT_EQ(next.Call(peer.url("/api/RPC"), soap_call_rp__getServerList, 1u, ServerIDItemList(), r), SOAP_OK);
  ASSERT_TRUE(next.ReceivedDocument(&document));
  // Exact equality also rules out that the new answer was appended to the old one.
  EXPECT_EQ(document, second);
}

// Which HTTP answers give their document as it came.
TEST(SoapAnswerText, OnlyPlainAnswersGiveTheirDocument) {
  // This body is 8 bytes long, which the rows below rely on: a chunk length of 8 is right, while 9
  // reaches into the line break behind it.
  const std::string body = "<a>b</a>";
  const struct {
    const char *name;
    // The raw bytes as they would come from the connection, status line and header included. The
    // rows vary the framing around the same body.
    std::string received;
    // False wherever the document is incomplete, its end is in doubt, or the bytes are not the
    // plain document, as with compression, multipart or an error status.
    bool given;
  } rows[] = {
      {"with its length", CannedSoapPeer::ok(body), true},
      {"until the close", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n" + body, true},
      {"chunked", chunkedAnswer(body, 3), true},
      {"chunked, upper-case field",
       "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n8\r\n" + body + "\r\n0\r\n\r\n", true},
      {"chunk cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\n" + body + "\r\n0\r\n\r\n", false},
      {"no last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n" + body + "\r\n", false},
      {"shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n" + body, false},
      {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 8x\r\n\r\n" + body, false},
      {"compressed", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + body, false},
      {"multipart", "HTTP/1.1 200 OK\r\nContent-Type: multipart/related; boundary=x\r\n\r\n" + body, false},
      {"interim answer first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n" + body, false},
      {"server error", CannedSoapPeer::status(500, "Internal Server Error", body), false},
      {"no end of the header", "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n" + body, false},
      {"nothing", "", false},
  };
  for (const auto &row : rows) {
    std::string document;
    EXPECT_EQ(SoapReceivedText::documentOf(row.received, &document), row.given) << row.name;
    if (row.given) {
      EXPECT_EQ(document, body) << row.name;
    }
  }
}

// Which answer documents are stored as they came: those in the writer's own
// form; any other form is left to the writer. A form taken reads back as the
// answer did.
TEST(SoapAnswerText, OnlyTheWritersFormIsTakenAsItCame) {
  // The name contains "id=" twice, in "grid=5" and in "valid=1". It is plain text and not an
  // attribute, so a search for id attributes must not reject this item.
  const std::string item =
      "<item xsi:type=\"RecordingServer\"><id>1001</id><name>grid=5 valid=1</name><enable>true</enable>"
      "<info/><uiOrder>1</uiOrder></item>";
  const std::string plain =
      "<rp:getServerListResponse><failList></failList><serverList>" + item + "</serverList></rp:getServerListResponse>";
  // Works on a copy of the plain response and swaps the one item, so each row differs in a single
  // place. The lambda returns a string by value, not a reference to its local copy.
  const auto withItem = [&](const std::string &replacement) {
    std::string text = plain;
    return text.replace(text.find(item), item.size(), replacement);
  };
  // Relies on the XML declaration at the start of the envelope being exactly 39 characters long,
  // so a change to envelope11 there needs a new number here.
  const std::string withoutDeclaration = CannedSoapPeer::envelope11(plain).substr(39);
  std::string otherPrefix = CannedSoapPeer::envelope11(plain);
  // The nine characters of "xmlns:rp=" are replaced in such a way that rp gets a new value and the
  // original one passes to an added prefix ns1. The document stays well-formed but declares one
  // namespace more.
  otherPrefix.replace(otherPrefix.find("xmlns:rp="), 9, "xmlns:rp=\"urn:example:borea-rp\" xmlns:ns1=");
  // A refusal means only that the text has to be written from the object instead, so doubtful
  // forms are refused. References and ids are refused in several spellings, one of them with a
  // space before the equals sign. White space between elements and a missing declaration are still
  // accepted.
  const struct {
    const char *name;
    std::string document;
    int type;
    bool taken;
  } rows[] = {
      {"the writer's form", CannedSoapPeer::envelope11(plain), TYPE(rp__getServerListResponse), true},
      {"no XML declaration", withoutDeclaration, TYPE(rp__getServerListResponse), true},
      {"spaces between elements", CannedSoapPeer::envelope11(withItem("\n  " + item + "\n")),
       TYPE(rp__getServerListResponse), true},
      {"another type asked for", CannedSoapPeer::envelope11(plain), TYPE(rp__getDeviceListResponse), false},
      {"an envelope header", CannedSoapPeer::envelope11(plain, "<rp:x>1</rp:x>"), TYPE(rp__getServerListResponse),
       false},
      {"another namespace declared", otherPrefix, TYPE(rp__getServerListResponse), false},
      {"an SOAP 1.2 envelope", CannedSoapPeer::envelope12(plain), TYPE(rp__getServerListResponse), false},
      {"a referenced item", CannedSoapPeer::envelope11(withItem("<item href=\"#s1\"/>")) + "<x id=\"s1\"/>",
       TYPE(rp__getServerListResponse), false},
      {"an item with an id", CannedSoapPeer::envelope11(withItem(item.substr(0, 5) + " id =\"s1\"" + item.substr(5))),
       TYPE(rp__getServerListResponse), false},
      {"a SOAP 1.2 reference", CannedSoapPeer::envelope11(withItem("<item SOAP-ENC:ref=\"#s1\"/>")),
       TYPE(rp__getServerListResponse), false},
      {"a comment", CannedSoapPeer::envelope11(withItem("<!-- x -->" + item)), TYPE(rp__getServerListResponse), false},
      {"CDATA",
       CannedSoapPeer::envelope11(withItem("<item xsi:type=\"RecordingServer\"><name><![CDATA[a]]></name></item>")),
       TYPE(rp__getServerListResponse), false},
      {"a processing instruction", CannedSoapPeer::envelope11(withItem("<?x y?>" + item)),
       TYPE(rp__getServerListResponse), false},
      {"more after the envelope", CannedSoapPeer::envelope11(plain) + "<x/>", TYPE(rp__getServerListResponse), false},
      {"cut off", CannedSoapPeer::envelope11(plain).substr(0, 300), TYPE(rp__getServerListResponse), false},
  };
  for (const auto &row : rows) {
    std::string text = "untouched";
    // On refusal the output must keep its old content, as the check of "untouched" shows.
    ASSERT_EQ(SettingCacheText::plainFromAnswer(row.document, row.type, &text), row.taken) << row.name;
    if (!row.taken) {
      EXPECT_EQ(text, "untouched") << row.name;
      continue;
    }
    Context ctx;
    // A text that was taken must also be readable, and must give the same single item as the
    // answer did.
    auto *back = static_cast<rp__getServerListResponse *>(SettingCacheText::readPlain(ctx, text, row.type, true));
    ASSERT_NE(back, nullptr) << row.name << ": " << text;
    ASSERT_EQ(back->serverList.item.size(), 1u) << row.name;
    EXPECT_EQ(back->serverList.item[0]->id, 1001u) << row.name;
    EXPECT_EQ(back->serverList.item[0]->name, "grid=5 valid=1") << row.name;
  }
}

// ---- access rights ---------------------------------------------------------------------------------------------

TEST(SoapAccessRights, BitStringsByTableIndex) {
  // The table maps a right's code to a position: the index of the code in the list of its type is
  // the index of its character in a bit string of that type.
  Table general, camera;
  general.type = 1;
  general.bitCodes.bit = {10, 11, 12};
  camera.type = 5;
  camera.bitCodes.bit = {7, 3, 12};
  // Contains a null entry, which the lookup has to skip to reach the camera table behind it.
  const AccessRights::Table table = {&general, nullptr, &camera};

  Role role;
  // Code 10 has index 0 and reads "1". Code 11 has index 1 and reads "0". Code 12 has index 2,
  // behind the end of the string, and counts as not granted.
  role.generalItemAccessBitStream = "10";
  ItemForDefaultBitStream cameras;
  cameras.Type = 5;
  // Against the camera codes 7, 3, 12 this default withholds 7 and grants 3 and 12.
  cameras.bits = "011";
  role.defaultDeviceAccessBitStreamList.item = {&cameras};
  ItemForBitStream device20;
  device20.Id = 20;
  // Covers index 0 only, which is code 7. The other codes have no character here.
  device20.bits = "1";
  DeviceListForBitStream devices;
  // The leading null checks that the search for a device skips empty entries.
  devices.item = {nullptr, &device20};
  ServerItemForBitStream server9;
  server9.Type = 2;
  server9.Id = 9;
  server9.bits = "1";
  server9.deviceList = &devices;
  ServerListForBitStream servers;
  servers.item = {&server9};
  role.serverList = &servers;

  EXPECT_TRUE(AccessRights::generalRight(role, table, 10));
  EXPECT_FALSE(AccessRights::generalRight(role, table, 11));  // "0"
  EXPECT_FALSE(AccessRights::generalRight(role, table, 12));  // past the end
  EXPECT_FALSE(AccessRights::generalRight(role, table, 99));  // not in the table

  // Device 20 on server 9: its own "1" grants code 7; code 3 is past its end,
  // so the camera default "011" decides.
  EXPECT_TRUE(AccessRights::deviceRight(role, table, 9, 20, 5, 7));
  EXPECT_TRUE(AccessRights::deviceRight(role, table, 9, 20, 5, 3));
  // Another device falls back to the default: 7 withheld, 3 and 12 granted.
  EXPECT_FALSE(AccessRights::deviceRight(role, table, 9, 21, 5, 7));
  EXPECT_TRUE(AccessRights::deviceRight(role, table, 9, 21, 5, 12));
  // Server 4 is not in the role's list, so the default decides: code 3 has index 1 in "011" and is
  // granted.
  EXPECT_TRUE(AccessRights::deviceRight(role, table, 4, 21, 5, 3));
  // A type with neither a table entry nor a default.
  EXPECT_FALSE(AccessRights::deviceRight(role, table, 9, 20, 6, 7));
  // Server rights use the server's own type in the table: type 2 has no entry.
  EXPECT_FALSE(AccessRights::serverRight(role, table, 9, 7));
  // The role points to this object, so the change takes effect without building the role again.
  // With type 5 the camera codes apply to the server's own bits "1".
  server9.Type = 5;
  EXPECT_TRUE(AccessRights::serverRight(role, table, 9, 7));
  // Code 3 is behind the end of the server's bits. The default for type 5 would grant it, but a
  // server right does not fall back to that default.
  EXPECT_FALSE(AccessRights::serverRight(role, table, 9, 3));
  role.serverList = nullptr;
  // Without a server list no server right is granted.
  EXPECT_FALSE(AccessRights::serverRight(role, table, 9, 7));
}

}  // namespace
