// The event query of both generations: the second generation against the
// loopback event server answering "/api/queryEvent" with streamed documents
// (batches, the result code, refusals, a broken connection, stop), the first
// through the first-generation client against the fake first-generation
// server (paging per source and event id, event conversion, client errors),
// and the first generation's time conversions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "QueryRecorder.h"
#include "engine/soap/firstgen/Borea1XQueryClient.h"
#include "engine/streaming/event/FirstGenEventId.h"
#include "engine/streaming/query/QueryEvent.h"
#include "engine/streaming/query/QueryReplies.h"
#include "engine/streaming/query/QuerySettings.h"
#include "peers/EventPeer.h"
#include "peers/FakeFirstGenServer.h"

using namespace Streaming;
using namespace std::chrono_literals;

namespace {

// Builds one second-generation event item. Name and description go in unescaped, so a caller that
// wants an ampersand must pass the entity itself. The trailing unknown element is there to show
// that an unexpected child does not disturb the fields around it.
std::string Item(int64_t time, int eventId, uint64_t server, uint64_t device, const std::string& name,
                 const std::string& description) {
  return "<item><occurTime><time>" + std::to_string(time) + "</time></occurTime><eventId>" + std::to_string(eventId) +
         "</eventId><sourceEntityId><serverType>3</serverType><serverId>" + std::to_string(server) +
         "</serverId><deviceId>" + std::to_string(device) + "</deviceId></sourceEntityId><sourceName>" + name +
         "</sourceName><description>" + description + "</description><unknown>x</unknown></item>";
}

// Wraps the children in a complete response document. One such document is one piece of the
// streamed answer, so a test that passes three of them sees up to three data calls for a single
// request.
std::string Reply(const std::string& children) { return Peers::EventPeer::Document("queryEventResponse", children); }

// Times count 100 ns units from 1601, so the two constants lie 864000000000 units, or 86400
// seconds, apart: exactly one day. Sources and event ids are left as the struct sets them, and
// tests fill them in when they need a filter.
QueryEventParam Param(uint16_t port, int32_t generation) {
  QueryEventParam p;
  p.connection = QueryConnectInfo(port, generation);
  p.startTime = 133000000000000000LL;
  p.endTime = 133000864000000000LL;
  return p;
}

class QueryEventTest : public ::testing::Test {
 protected:
  // Lives as long as the fixture, so the short back-off (30 ms) and connect timeout (2 s) are in
  // force before the test body starts and are put back after it ends.
  ShortBackoff backoff_;
  // The query gets this object's address as its user pointer. As a fixture member it outlives a
  // query declared inside a test body.
  QueryRecorder rec_;
};

TEST_F(QueryEventTest, BatchesThenResultCode) {
  Peers::EventPeer peer;
  const std::string longDescription(1500, 'd');
  const std::string longName(300, 'n');
  // Three documents cover three cases: two items in one batch, an empty list, and a batch that
  // shares its document with the final result code.
  peer.setAnswer(
      "queryEvent",
      {Reply("<eventDataList>" + Item(133000000100000000LL, 3202, 5, 17, "Door", "opened &amp; closed") +
             Item(-1, 3304, 5, 18, longName, longDescription) + "</eventDataList>"),
       Reply("<eventDataList></eventDataList>"),
       Reply("<eventDataList>" + Item(7, 3600, 6, 19, "", "") + "</eventDataList><errorCode>1000</errorCode>")});
  IQueryEvent* query = CreateQueryEvent();
  QueryEventParam p = Param(peer.port(), kGenerationSecond);
  p.onlyQueryInSchedule = true;
  std::vector<ServerDeviceId> sources;
  // Devices run from 1000 to 1299. The list is filled before data() is taken below, because a
  // later push_back could reallocate and leave the parameter with a dangling pointer.
  for (uint64_t i = 0; i < 300; ++i) sources.push_back({5, 1000 + i});
  const int32_t ids[] = {3202, 3304};
  p.sources = sources.data();
  p.sourceCount = static_cast<int>(sources.size());
  p.eventIds = ids;
  p.eventIdCount = 2;
  ASSERT_TRUE(query->Query(&p, &QueryRecorder::OnEvent, &rec_));
  ASSERT_TRUE(rec_.waitKind(kQueryFinished)) << ::testing::PrintToString(rec_.kinds());
  // Accepted, three batches, finished. The last document yields two calls, because its list is
  // delivered as data before its code 1000 ends the query.
  EXPECT_EQ(rec_.kinds(), std::vector<int>({0, 2, 2, 2, 1}));
  const auto calls = rec_.calls();
  for (const QueryCall& c : calls) EXPECT_TRUE(c.aligned) << "kind " << c.kind;
  ASSERT_EQ(calls[1].events.size(), 2u);
  const QueryEventRecord& a = calls[1].events[0];
  EXPECT_EQ(a.occurTime, 133000000100000000LL);
  // The server sends one 64-bit time and no separate milliseconds, so the time passes through
  // unchanged and this field stays zero.
  EXPECT_EQ(a.occurMilliseconds, 0u);
  EXPECT_EQ(a.eventId, 3202);
  EXPECT_EQ(a.serverType, 3);
  EXPECT_EQ(a.serverId, 5u);
  EXPECT_EQ(a.deviceId, 17u);
  EXPECT_STREQ(a.sourceName, "Door");
  // Text split around the entity is joined.
  EXPECT_STREQ(a.description, "opened & closed");
  const QueryEventRecord& b = calls[1].events[1];
  // A time of -1 is handed on as it came, neither rejected nor turned into zero.
  EXPECT_EQ(b.occurTime, -1);
  // Overlong text is cut and still terminated: 300 characters of name become 255, and 1500 of
  // description become 1023.
  EXPECT_EQ(std::string(b.sourceName), longName.substr(0, 255));
  EXPECT_EQ(std::string(b.description), longDescription.substr(0, 1023));
  EXPECT_TRUE(calls[2].events.empty());
  // An empty list still produces a data call with a result, just without records. A callback must
  // therefore not take a count of zero for the end, which arrives as its own call with null data.
  EXPECT_FALSE(calls[2].null);
  EXPECT_EQ(calls[3].events.size(), 1u);
  EXPECT_TRUE(calls[4].null);

  const auto requests = peer.requests();
  // All the batches came over one request; the second generation streams its answer and does not
  // page.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, kQueryEventPath);
  EXPECT_EQ(requests[0].head.rfind("POST /api/queryEvent HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(requests[0].head.find("Content-Type: application/octet-stream"), std::string::npos);
  EXPECT_NE(requests[0].head.find("Authorization: Basic YWRtaW46c2VjcmV0"), std::string::npos);
  // The whole source list goes out: the body is sized by its lists.
  EXPECT_EQ(requests[0].body, FormatQueryEventBody(41, 5, true, p.startTime, p.endTime, sources, {3202, 3304}));
  // Device 1299 is the last of the 300 sources, and the closing tag right after it proves that the
  // list was not cut short.
  EXPECT_NE(requests[0].body.find("<item><server>5</server><device>1299</device></item></sourceIdList>"),
            std::string::npos);
  EXPECT_NE(requests[0].body.find("<onlyQueryInSchedule>true</onlyQueryInSchedule>"), std::string::npos);
  // Takes the address of the pointer so that it can clear the caller's copy as well.
  ReleaseQueryEvent(&query);
  EXPECT_EQ(query, nullptr);
}

TEST_F(QueryEventTest, RequestBodyForms) {
  // With both filters empty their elements are left out altogether instead of being sent as empty
  // lists, as the two checks for npos below confirm.
  const std::string plain = FormatQueryEventBody(1, 2, false, 3, 4, {}, {});
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(plain.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rp:queryEvent xmlns:rp=\"", 0), 0u);
  EXPECT_NE(plain.find("\"><sessionId>1</sessionId><serverId>2</serverId><queryCondition><onlyQueryInSchedule>false"
                       "</onlyQueryInSchedule><startTime>3</startTime><endTime>4</endTime></queryCondition>"
                       "</rp:queryEvent>"),
            std::string::npos);
  EXPECT_EQ(plain.find("sourceIdList"), std::string::npos);
  EXPECT_EQ(plain.find("eventIdList"), std::string::npos);
  EXPECT_NE(FormatQueryEventBody(1, 2, false, 3, 4, {}, {7}).find("<eventIdList><id>7</id></eventIdList>"),
            std::string::npos);
  EXPECT_NE(FormatStopQueryBody().find("\"></rp:stopQuery>"), std::string::npos);
}

// Each row gives the streamed documents and the exact calls expected. A failure before acceptance
// ends with kind 3 alone, while one after acceptance ends with kind 4 following whatever was
// already delivered.
TEST_F(QueryEventTest, FailuresEndTheQuery) {
  struct Case {
    const char* name;
    int status;
    std::vector<std::string> documents;
    bool drop;
    std::vector<int> kinds;
    int32_t code;
    bool nullData;
  };
  // A result code other than 1000 is passed on as the error code, here 1001. A refusal passes on
  // the HTTP status, here 503. A broken connection has no result to pass on, so its data is null
  // and the recorder's code keeps its default 0.
  const std::vector<Case> cases = {
      {"result code", 200, {Reply("<errorCode>1001</errorCode>")}, false, {0, 4}, 1001, false},
      {"refused", 503, {}, false, {3}, 503, false},
      {"broken",
       200,
       {Reply("<eventDataList>" + Item(1, 3202, 5, 1, "a", "b") + "</eventDataList>")},
       true,
       {0, 2, 4},
       0,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peers::EventPeer peer;
    peer.setStatus(c.status);
    if (!c.documents.empty()) peer.setAnswer("queryEvent", c.documents);
    QueryRecorder rec;
    // Declared after the peer and the recorder, so it is destroyed before both of them.
    QueryEventProxy query;
    QueryEventParam p = Param(peer.port(), kGenerationSecond);
    ASSERT_TRUE(query.Query(&p, &QueryRecorder::OnEvent, &rec));
    if (c.drop) {
      // The connection may be dropped only once the batch has arrived; dropping earlier could lose
      // the data call that the expected list contains.
      ASSERT_TRUE(rec.waitKind(kQueryData));
      peer.dropAll();
    }
    const int last = c.kinds.back();
    ASSERT_TRUE(rec.waitKind(last)) << ::testing::PrintToString(rec.kinds());
    EXPECT_EQ(rec.kinds(), c.kinds);
    EXPECT_EQ(rec.calls().back().null, c.nullData);
    EXPECT_EQ(rec.calls().back().code, c.code);
  }
}

// No answer is set for queryEvent itself, so the query stays open after acceptance and only the
// reply to the stop request can finish it.
TEST_F(QueryEventTest, StopAsksTheServerAndItsAnswerEndsTheQuery) {
  Peers::EventPeer peer;
  peer.setAnswer("stopQuery", {Peers::EventPeer::Document("stopQueryResponse", "<errorCode>1000</errorCode>")});
  QueryEventProxy query;
  QueryEventParam p = Param(peer.port(), kGenerationSecond);
  ASSERT_TRUE(query.Query(&p, &QueryRecorder::OnEvent, &rec_));
  // Stopping must wait for acceptance, since the expected sequence starts with that call.
  ASSERT_TRUE(rec_.waitKind(kQueryAccepted));
  query.Stop();
  ASSERT_TRUE(rec_.waitKind(kQueryFinished));
  EXPECT_EQ(rec_.kinds(), std::vector<int>({0, 1}));
  // The stop request goes to the same path as the query and is told apart by its body, hence the
  // match on the root element.
  EXPECT_EQ(peer.count(kQueryEventPath, "<rp:stopQuery xmlns:rp="), 1);
}

// The generation is checked before anything is started: Query returns false, the callback never
// runs, and a Stop afterwards does no harm.
TEST_F(QueryEventTest, UnknownGenerationIsRefused) {
  QueryEventProxy query;
  QueryEventParam p = Param(1, 5);
  EXPECT_FALSE(query.Query(&p, &QueryRecorder::OnEvent, &rec_));
  query.Stop();
  EXPECT_TRUE(rec_.calls().empty());
}

// ---- First generation -------------------------------------------------------

int fieldOf(const std::string& body, const std::string& name) {
  // Reads the first element with this exact tag, without prefix or attributes, and gives -1 when
  // there is none. The offset skips the name and its two angle brackets: for "year" that is 4 + 2
  // = 6 characters.
  const size_t p = body.find("<" + name + ">");
  return p == std::string::npos ? -1 : std::atoi(body.c_str() + p + name.size() + 2);
}

// Builds one page of count events whose local ids and descriptions continue from startIndex, so
// start 101 with 99 events gives ids 101 to 199. The 1250 milliseconds are deliberately more than
// a second, to exercise the carry.
std::string FirstGenEvents(int count, int startIndex, int eventId, int month = 3) {
  std::string items;
  for (int i = 0; i < count; ++i) {
    items += "<item><occurTime><timeZone><areaCode>8</areaCode><dst>1</dst></timeZone><year>2022</year><month>" +
             std::to_string(month) +
             "</month><day>4</day><hour>5</hour><minute>6</minute><second>7</second>"
             "<milliSecond>1250</milliSecond></occurTime><sourceEntityId><centralId>4160749568</centralId>"
             "<localId>" +
             std::to_string(startIndex + i) + "</localId></sourceEntityId><eventId>" + std::to_string(eventId) +
             "</eventId><auxiliaryCode></auxiliaryCode><description>event " + std::to_string(startIndex + i) +
             "</description><sourceName>cam</sourceName></item>";
  }
  return "<recordStartIndex>" + std::to_string(startIndex) + "</recordStartIndex><eventInfoList>" + items +
         "</eventInfoList>";
}

class FirstGenQueryEventTest : public ::testing::Test {
 protected:
  // Settings are saved before the test can change them. The client has to be registered because
  // the proxy obtains its first-generation client through a factory.
  FirstGenQueryEventTest() : saved_(querySettings()) { Borea1X::RegisterBorea1XQueryClient(); }
  ~FirstGenQueryEventTest() override {
    querySettings() = saved_;
    // The factory is process-wide, so it is cleared to keep this registration from reaching later
    // tests.
    SetBoreaQueryClientFactory(nullptr);
  }
  QueryEventParam Param(const FakeFirstGenServer& server) {
    // The member function hides the free one of the same name, so the leading colons are needed to
    // reach it.
    QueryEventParam p = ::Param(server.port(), kGenerationFirst);
    p.startTime = 133000000000000000LL;
    p.endTime = 133000864000000000LL;
    return p;
  }
  QuerySettings saved_;
  QueryRecorder rec_;
};

TEST_F(FirstGenQueryEventTest, PagesEverySourceUntilAShortPage) {
  FakeFirstGenServer server;
  server.setResponder("queryEvent", [](const CannedSoapPeer::Request& r) {
    const int start = fieldOf(r.body, "queryStartIndex");
    // A page of 100 makes the client ask again from index 1 + 100 = 101; the 99 events of the
    // second page end that source and move the query on to the next one.
    const int count = start == 1 ? 100 : 99;  // a full page, then a short one
    return CannedSoapPeer::ok(FakeFirstGenServer::soap11("<rp:queryEventResponse>" +
                                                         FirstGenEvents(count, start, 3204, start == 1 ? 3 : 13) +
                                                         "</rp:queryEventResponse>"));
  });
  const ServerDeviceId sources[] = {{21, 0x100000011ULL}, {22, 12}};
  QueryEventParam p = Param(server);
  p.sources = sources;
  p.sourceCount = 2;
  QueryEventProxy query;
  ASSERT_TRUE(query.Query(&p, &QueryRecorder::OnEvent, &rec_));
  ASSERT_TRUE(rec_.waitKind(kQueryFinished)) << ::testing::PrintToString(rec_.kinds());
  // Two sources with two pages each give four batches between acceptance and the end.
  EXPECT_EQ(rec_.kinds(), std::vector<int>({0, 2, 2, 2, 2, 1}));
  const auto calls = rec_.calls();
  for (const QueryCall& c : calls) EXPECT_TRUE(c.aligned) << "kind " << c.kind;
  EXPECT_EQ(calls[1].events.size(), 100u);
  EXPECT_EQ(calls[2].events.size(), 99u);
  const QueryEventRecord& e = calls[1].events[0];
  // 2022-03-04 05:06:08.250: the milliseconds carried into the seconds.
  EXPECT_EQ(e.occurTime, 132908439682500000LL);
  EXPECT_EQ(e.eventId, TranslateFirstGenEventId(3204));
  // The server id comes from the queried source, not from the central id in the reply, whereas the
  // device id comes from the reply's local id.
  EXPECT_EQ(e.serverId, 21u);
  EXPECT_EQ(e.deviceId, 1u);
  EXPECT_STREQ(e.description, "event 1");
  EXPECT_STREQ(e.sourceName, "cam");
  // Month 13 gives no time.
  EXPECT_EQ(calls[2].events[0].occurTime, 0);
  EXPECT_EQ(calls[3].events[0].serverId, 22u);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].path, "/api/queryEvent");
  EXPECT_EQ(fieldOf(requests[0].body, "filterMaskBit"), 107);
  EXPECT_EQ(fieldOf(requests[0].body, "queryStartIndex"), 1);
  EXPECT_EQ(fieldOf(requests[1].body, "queryStartIndex"), 101);
  EXPECT_EQ(fieldOf(requests[0].body, "queryAmount"), 1000000);
  EXPECT_EQ(fieldOf(requests[0].body, "localId"), 17);  // the low 32 bits
  EXPECT_EQ(fieldOf(requests[2].body, "localId"), 12);
  // Searched as text because 4160749568 does not fit the int that fieldOf returns.
  EXPECT_NE(requests[0].body.find("<centralId>4160749568</centralId>"), std::string::npos);
  const BrokenDownTime start = BreakDownTime(p.startTime);
  EXPECT_EQ(fieldOf(requests[0].body, "year"), start.year);
}

TEST_F(FirstGenQueryEventTest, OnePassPerEventIdAndSourceThreeSixHundredKeepsTheSource) {
  FakeFirstGenServer server;
  server.setResponder("queryEvent", [](const CannedSoapPeer::Request& r) {
    // Echoes the requested event id, so each record shows which pass it belongs to. One event is a
    // short page, so every pass takes a single request.
    return CannedSoapPeer::ok(FakeFirstGenServer::soap11(
        "<rp:queryEventResponse>" + FirstGenEvents(1, 1, fieldOf(r.body, "eventID")) + "</rp:queryEventResponse>"));
  });
  const int32_t ids[] = {3600, 999999, 3202};  // the middle one has no first-generation id
  QueryEventParam p = Param(server);
  p.eventIds = ids;
  p.eventIdCount = 3;
  QueryEventProxy query;
  ASSERT_TRUE(query.Query(&p, &QueryRecorder::OnEvent, &rec_));
  ASSERT_TRUE(rec_.waitKind(kQueryFinished));
  // Only two batches for three ids: the id without a counterpart is skipped and does not fail the
  // query.
  EXPECT_EQ(rec_.kinds(), std::vector<int>({0, 2, 2, 1}));
  const auto calls = rec_.calls();
  EXPECT_EQ(calls[1].events[0].eventId, 3600);
  // The reply carries local id 1, yet the record has device 0: for event 3600 the source that was
  // asked for wins over the one in the reply.
  EXPECT_EQ(calls[1].events[0].deviceId, 0u);  // the default source's device
  EXPECT_EQ(calls[1].events[0].serverId, 5u);  // the original server id
  EXPECT_EQ(calls[2].events[0].eventId, 3202);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Filtering by event id raises the mask from 107 to 123, which is one more bit (16).
  EXPECT_EQ(fieldOf(requests[0].body, "filterMaskBit"), 123);
  EXPECT_EQ(fieldOf(requests[0].body, "eventID"), 3600);
  // The id is translated on the way out and back again on the way in, which is why the record
  // above shows 3202.
  EXPECT_EQ(fieldOf(requests[1].body, "eventID"), ReverseFirstGenEventId(3202));
}

TEST_F(FirstGenQueryEventTest, EventIdsThatDoNotMapFinishAtOnce) {
  FakeFirstGenServer server;
  const int32_t ids[] = {999999};
  QueryEventParam p = Param(server);
  p.eventIds = ids;
  p.eventIdCount = 1;
  QueryEventProxy query;
  EXPECT_TRUE(query.Query(&p, &QueryRecorder::OnEvent, &rec_));
  // Checked without waiting, because the finishing call is made before Query returns, and no
  // acceptance precedes it.
  EXPECT_EQ(rec_.kinds(), std::vector<int>({1}));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(FirstGenQueryEventTest, ClientErrorsAreReportedAndRetriedUntilStopped) {
  // Must be set before the query starts; 20 ms between rounds lets the second failure arrive well
  // within the wait.
  querySettings().boreaRoundPauseMicros = 20000;
  FakeFirstGenServer server;
  server.setReply("queryEvent", CannedSoapPeer::status(500, "Internal Server Error",
                                                       FakeFirstGenServer::fault11("SOAP-ENV:Server", "busy")));
  QueryEventProxy query;
  QueryEventParam p = Param(server);
  ASSERT_TRUE(query.Query(&p, &QueryRecorder::OnEvent, &rec_));
  // Acceptance plus two failures, which shows that an error does not end a first-generation query.
  // More calls may follow before the stop, so only the first three are checked.
  ASSERT_TRUE(rec_.waitCount(3));
  query.Stop();
  const auto calls = rec_.calls();
  EXPECT_EQ(calls[0].kind, kQueryAccepted);
  EXPECT_EQ(calls[1].kind, kQueryFailed);
  EXPECT_EQ(calls[1].code, 10002);
  EXPECT_EQ(calls[2].kind, kQueryFailed);
}

TEST_F(FirstGenQueryEventTest, WithoutAClientTheQueryIsRefused) {
  // Undoes the registration made by the fixture. Without a factory, Query returns false and makes
  // no call, just as for an unknown generation.
  SetBoreaQueryClientFactory(nullptr);
  QueryEventProxy query;
  QueryEventParam p = ::Param(1, kGenerationFirst);
  EXPECT_FALSE(query.Query(&p, &QueryRecorder::OnEvent, &rec_));
  EXPECT_TRUE(rec_.calls().empty());
}

TEST(FirstGenTimes, BreakDownAndBack) {
  struct Case {
    int y, mo, d, h, mi, s, ms;
    int dayOfYear, dayOfWeek;
  };
  // The last two columns are the day of the year from 1 and the day of the week with Sunday as 1,
  // so Monday is 2. For example, 1 March 1900 is day 31 + 28 + 1 = 60.
  const Case cases[] = {
      {1601, 1, 1, 0, 0, 0, 0, 1, 2},         // the epoch, a Monday
      {1900, 3, 1, 12, 0, 0, 5, 60, 5},       // 1900 is no leap year
      {2000, 2, 29, 23, 59, 59, 999, 60, 3},  // 2000 is one
      {2024, 2, 29, 23, 59, 59, 999, 60, 5}, {2024, 12, 31, 0, 0, 1, 0, 366, 3},
      {1583, 7, 15, 1, 2, 3, 4, 196, 6},  // before the epoch
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.mo) + "-" + std::to_string(c.d));
    const time64_t t = FirstGenEventTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms);
    // The value is negative for the 1583 row, so the breakdown has to round down and not toward
    // zero. The added 1234 units leave 123 microseconds and 4 units, or 400 ns, without touching
    // the milliseconds, even at 999.
    const BrokenDownTime b = BreakDownTime(t + 1234);  // 123.4 µs more
    EXPECT_EQ(b.year, c.y);
    EXPECT_EQ(b.month, c.mo);
    EXPECT_EQ(b.day, c.d);
    EXPECT_EQ(b.hour, c.h);
    EXPECT_EQ(b.minute, c.mi);
    EXPECT_EQ(b.second, c.s);
    EXPECT_EQ(b.millisecond, c.ms);
    EXPECT_EQ(b.microsecond, 123);
    EXPECT_EQ(b.nanosecond, 400);
    EXPECT_EQ(b.dayOfYear, c.dayOfYear);
    EXPECT_EQ(b.dayOfWeek, c.dayOfWeek);
  }
  // Zero is both the epoch and the answer for fields that give no time, so a caller cannot tell
  // the two apart.
  EXPECT_EQ(FirstGenEventTime(1601, 1, 1, 0, 0, 0, 0), 0);
  EXPECT_EQ(FirstGenEventTime(2022, 13, 1, 0, 0, 0, 0), 0);
  EXPECT_EQ(FirstGenEventTime(29001, 1, 1, 0, 0, 0, 0), 0);
  // Milliseconds and hours past their range carry into the next larger field, unlike a month of
  // 13, which is rejected.
  EXPECT_EQ(FirstGenEventTime(2022, 1, 1, 0, 0, 0, 1000), FirstGenEventTime(2022, 1, 1, 0, 0, 1, 0));
  EXPECT_EQ(FirstGenEventTime(2022, 1, 1, 24, 0, 0, 0), FirstGenEventTime(2022, 1, 2, 0, 0, 0, 0));
  // Server fields too large for a time give none rather than an overflow.
  EXPECT_EQ(FirstGenEventTime(29000, 12, 31, 2147483647, 2147483647, 2147483647, 2147483647), 0);
}

}  // namespace
