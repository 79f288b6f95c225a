// What the event channels write and how they read what servers push,
// without a connection: request bodies, the version check, the file-time
// calendar, the event parameters (with counts the server gets wrong), the
// first-generation event and the event-id table in both directions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "XmlDoc.h"
#include "engine/streaming/event/EventMessages.h"
#include "engine/streaming/event/EventSettings.h"
#include "engine/streaming/event/FirstGenEventId.h"
#include "sysutils/Settings.h"

using namespace Streaming;

namespace {

// Runs the message functions on fixed input and compares the results with tables of expected
// values. Request tests compare whole strings, so the order and spacing of elements count. Reader
// tests wrap a fragment with doc(), parse it with XmlDoc and pass the root to a reader, which
// fills a record or returns a code. Each document stays in scope until its results are checked,
// and most tables stream the row's input so that a failure names its row.
const char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The children go in as they are and must be well-formed XML already. The rp prefix has to be
// declared on the root, since APR's parser resolves prefixes and reports an undeclared one as an
// error.
std::string doc(const std::string& root, const std::string& children) {
  return std::string(kDecl) + "<rp:" + root + " xmlns:rp=\"urn:x\">" + children + "</rp:" + root + ">";
}

}  // namespace

TEST(EventRequests, BodiesByLoginKind) {
  EventLoginFields f;
  // Above 2147483647, so an id printed as a signed 32-bit number would show up as -294967296.
  f.sessionId = 4000000000u;
  // The largest unsigned 64-bit value; a signed conversion would print -1.
  f.serverId = 18446744073709551615ull;
  f.appRoleType = 7;
  f.matrixId = -1;  // written as unsigned
  f.versions = {"2.0.0.0", "2.1.4.0"};
  // The second code holds a character that XML reserves: the body must carry it as a&lt;b.
  f.oemCodes = {"T1JWTw==", "a<b"};
  // Read from the settings, so the expected text follows whatever namespace is configured.
  const std::string ns = SysUtils::settings().rpNamespace;
  const std::string open = std::string(kDecl) + "<rp:";
  const std::string versions =
      "<supportedProtocolVersion><version>2.0.0.0</version><version>2.1.4.0</version></supportedProtocolVersion>";
  struct Case {
    const char* name;
    int32_t type;
    std::string children;
  };
  // In a login, kind 1 adds the client's own details, kinds 2 and 3 add the server and session
  // ids, and kind 0 sends the versions alone. A re-login of kind 1 sends the session id, kind 2
  // puts the server id before it, and the unlisted kind 9 gives an empty element. The remaining
  // requests carry just the session id.
  const Case cases[] = {
      {kRequestLogin, 1,
       versions + "<clientApplicationInfo><oemStringCodeList><code>T1JWTw==</code><code>a&lt;b</code>"
                  "</oemStringCodeList><appRoleType>7</appRoleType><platform>300</platform>"
                  "<matrixId>18446744073709551615</matrixId></clientApplicationInfo>"},
      {kRequestLogin, 2, versions + "<serverId>18446744073709551615</serverId><sessionId>4000000000</sessionId>"},
      {kRequestLogin, 3, versions + "<serverId>18446744073709551615</serverId><sessionId>4000000000</sessionId>"},
      {kRequestLogin, 0, versions},
      {kRequestReLogin, 1, "<sessionId>4000000000</sessionId>"},
      {kRequestReLogin, 2, "<serverId>18446744073709551615</serverId><sessionId>4000000000</sessionId>"},
      {kRequestReLogin, 9, ""},
      {kRequestRenew, 0, "<sessionId>4000000000</sessionId>"},
      {kRequestStartReceive, 1, "<sessionId>4000000000</sessionId>"},
      {kRequestStopReceive, 2, "<sessionId>4000000000</sessionId>"},
      {kRequestLogout, 3, "<sessionId>4000000000</sessionId>"},
  };
  for (const Case& c : cases) {
    // Only the kind changes between rows. The other fields stay filled, so a field that does not
    // belong to a kind would show up in its body.
    f.connectSessionType = c.type;
    EXPECT_EQ(FormatEventRequest(c.name, f),
              open + c.name + " xmlns:rp=\"" + ns + "\">" + c.children + "</rp:" + c.name + ">")
        << c.name << " kind " << c.type;
  }
}

TEST(EventRequests, FirstGenerationEnvelope) {
  // The comparison is exact: one space stands between the envelope's opening tag and the header,
  // and the empty elements are written as an opening and a closing tag.
  EXPECT_EQ(FormatFirstGenEnvelope(kBodyKeepAliveSubscribe),
            std::string(kDecl) +
                "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
                "xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\" "
                "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:rp=\"" +
                SysUtils::settings().rpNamespace +
                "\"> <SOAP-ENV:Header></SOAP-ENV:Header><SOAP-ENV:Body>"
                "<rp:keepAliveSubscribe></rp:keepAliveSubscribe></SOAP-ENV:Body></SOAP-ENV:Envelope>");
}

TEST(EventRequests, SessionIdsAreMaskedInLogs) {
  EventLoginFields f;
  f.sessionId = 123456;
  // Kind 2 puts the session id into the login body; with kind 1 there would be nothing to mask and
  // the second check would fail.
  f.connectSessionType = 2;
  f.versions = {"2.1.4.0"};
  const std::string masked = MaskSessionIds(FormatEventRequest(kRequestLogin, f));
  // This alone would also hold if the element were dropped; the next check asks that it stays,
  // with stars in place of the number.
  EXPECT_EQ(masked.find("123456"), std::string::npos);
  EXPECT_NE(masked.find("<sessionId>***</sessionId>"), std::string::npos);
}

TEST(EventVersions, AcceptedLists) {
  struct Case {
    std::vector<std::string> versions;
    bool accepted;
  };
  const Case cases[] = {
      {{}, false},          {{"2.1.1.0"}, false}, {{"2.0.0.0", "2.1.1.0"}, false},
      {{"2.2.0.0"}, true},  {{"2.1.4.0"}, true},  {{"2.1.4"}, false},  // a missing part counts as -1
      {{"2.1.4.1"}, true},  {{"3"}, true},        {{"2.0.0.0", "2.1.0.0", "2.1.2.0", "2.1.3.0", "2.1.4.0"}, true},
      {{"garbage"}, false},
  };
  for (const Case& c : cases) {
    std::string text;
    for (const auto& v : c.versions) text += v + " ";
    EXPECT_EQ(AcceptableEventVersions(c.versions), c.accepted) << text;
  }
}

TEST(EventCalendar, FileTimes) {
  struct Case {
    int64_t ticks;
    int y, mo, d, h, mi, s, ms;
  };
  // Ticks are 100 ns counted from 1 January 1601, so 50000 of them are the 5 ms of the fourth row.
  // The dates cover the leap rules: 1900 has no 29 February, 2000 and 2024 have one. In the last
  // row 9999990 ticks are left over after the seconds, which is 999.999 ms; it must be cut to 999,
  // as rounding up would carry into the year 10000.
  const Case cases[] = {
      {0, 1601, 1, 1, 0, 0, 0, 0},
      {133537247999990000LL, 2024, 2, 29, 23, 59, 59, 999},
      {94405824000000000LL, 1900, 3, 1, 0, 0, 0, 0},
      {125962992000050000LL, 2000, 2, 29, 12, 0, 0, 5},
      {116444736000000000LL, 1970, 1, 1, 0, 0, 0, 0},
      {2650467743999999990LL, 9999, 12, 31, 23, 59, 59, 999},
  };
  for (const Case& c : cases) {
    EventNotifyInfo info{};
    FileTimeToCalendar(c.ticks, &info);
    // Compared as vectors, so a failure prints the seven parts together.
    EXPECT_EQ(
        std::vector<int>({info.year, info.month, info.day, info.hour, info.minute, info.second, info.millisecond}),
        std::vector<int>({c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms}))
        << c.ticks;
  }
}

TEST(EventLoginAnswer, StatusTable) {
  struct Case {
    std::string children;
    int32_t code;
  };
  // A result of "true" wins over an error code on either side of it, and it is matched by case, so
  // "TRUE" fails. Without it the last error code decides: 1002 followed by 77 gives the general
  // failure, the same as a code with no status of its own, such as 1003, or an empty answer.
  const Case cases[] = {
      {"<result>true</result>", kEventLoginOk},
      {"<errorCode>1013</errorCode><result>true</result>", kEventLoginOk},
      {"<result>true</result><errorCode>1013</errorCode>", kEventLoginOk},
      {"<errorCode>1013</errorCode><result>false</result>", kEventError1013},
      {"", kEventLoginFailed},
      {"<result></result><errorCode/>", kEventLoginFailed},
      {"<result>TRUE</result>", kEventLoginFailed},
      {"<errorCode>1002</errorCode>", kEventError1002},
      {"<errorCode>1004</errorCode>", kEventSessionIdWrong},
      {"<errorCode>1009</errorCode>", kEventError1009},
      {"<errorCode>1010</errorCode>", kEventError1010},
      {"<errorCode>1012</errorCode>", kEventError1012},
      {"<errorCode>1014</errorCode>", kEventError1014},
      {"<errorCode>1015</errorCode>", kEventError1015},
      {"<errorCode>1057</errorCode>", kEventError1057},
      {"<errorCode>1003</errorCode>", kEventLoginFailed},
      {"<errorCode>1002</errorCode><errorCode>77</errorCode>", kEventLoginFailed},
      {"<errorCode>abc</errorCode>", kEventLoginFailed},
  };
  for (const Case& c : cases) {
    XmlDoc d(doc("loginResponse", c.children));
    // Stops the test on a row that is not well-formed, before the reader is given a null root.
    ASSERT_NE(d.root(), nullptr) << c.children;
    uint32_t id = 5;
    EXPECT_EQ(ReadLoginAnswer(d.root(), true, 0, &id).code, c.code) << c.children;
  }
}

TEST(EventLoginAnswer, SessionIdAndTexts) {
  {
    // The id is the largest 32-bit value, so it must be read as unsigned.
    XmlDoc d(doc("loginResponse",
                 "<result>true</result><sessionId>4294967295</sessionId>"
                 "<agreeProtocolVersion>2.1.4.0</agreeProtocolVersion>"
                 "<syncOEMString>0123456789012345678901234567890123456789</syncOEMString>"));
    uint32_t id = 0;
    const LoginAnswer a = ReadLoginAnswer(d.root(), true, kEventLoginClient, &id);
    EXPECT_EQ(id, 4294967295u);
    EXPECT_EQ(a.version, "2.1.4.0");
    EXPECT_EQ(a.oem, "0123456789012345678901234567890");  // cut to 31
  }
  {
    // Only a client login's answer carries the session id.
    XmlDoc d(doc("loginResponse", "<result>true</result><sessionId>9</sessionId>"));
    // Starts at 3, which differs both from the 9 in the answer and from 0, so an overwritten and a
    // cleared id can each be told from an untouched one.
    uint32_t id = 3;
    ReadLoginAnswer(d.root(), true, kEventLoginJoin, &id);
    EXPECT_EQ(id, 3u);
    XmlDoc r(doc("reLoginResponse", "<result>true</result><sessionId>9</sessionId>"));
    // Even with the client login kind, the answer to a re-login leaves the id alone.
    ReadLoginAnswer(r.root(), false, kEventLoginClient, &id);
    EXPECT_EQ(id, 3u);
  }
  {
    XmlDoc d(doc("reLoginResponse", "<errorCode>1004</errorCode>"));
    uint32_t id = 3;
    const LoginAnswer a = ReadLoginAnswer(d.root(), false, kEventLoginClient, &id);
    EXPECT_EQ(a.code, kEventSessionIdWrong);
    // Error 1004 does change the id: the re-login's answer sets it to 0, although it carries no
    // sessionId element.
    EXPECT_EQ(id, 0u);
  }
}

TEST(EventKickout, Reasons) {
  // A text that is not known does not replace a reason already recognised, as the last row shows.
  // This differs from the login's error codes, where a later unknown code does replace a known
  // one.
  const std::pair<std::string, int32_t> cases[] = {
      {"<reason>account deleted</reason>", kEventKickAccountDeleted},
      {"<reason>password changed</reason>", kEventKickPasswordChanged},
      {"<reason>out of schedule</reason>", kEventKickOutOfSchedule},
      {"<reason>system kickout</reason>", kEventKickSystem},
      {"<reason>account disabled</reason>", kEventKickAccountDisabled},
      {"<reason>something else</reason>", kEventKickUnknown},
      {"", kEventKickUnknown},
      {"<reason>password changed</reason><reason>nonsense</reason>", kEventKickPasswordChanged},
  };
  for (const auto& c : cases) {
    XmlDoc d(doc("kickout", c.first));
    EXPECT_EQ(ReadKickout(d.root()), c.second) << c.first;
  }
}

TEST(EventNotify, WithoutParameter) {
  XmlDoc d(doc("eventNotify",
               "<occurTime><time>133537247999990000</time></occurTime><eventId>3004</eventId>"
               "<inSchedule>1</inSchedule>"));
  EventRecord r;
  ReadEventNotify(d.root(), &r);
  // -1 marks an event without a parameter, because 0 is itself a type, the one read as
  // EventSourceParameter.
  EXPECT_EQ(r.info.parameterType, -1);
  EXPECT_EQ(r.info.parameter, nullptr);
  EXPECT_EQ(r.info.eventId, 3004);
  EXPECT_EQ(r.info.inSchedule, 1);
  EXPECT_EQ(r.info.year, 2024);
  EXPECT_EQ(r.info.millisecond, 999);
}

TEST(EventNotify, Parameters) {
  {
    // Longer than the description can hold, to reach the cut checked below.
    const std::string longText(2000, 'x');
    XmlDoc d(doc("eventNotify",
                 "<eventParameter parameterType=\"0\"><sourceEntityId><serverType>-2</serverType>"
                 "<serverId>18446744073709551615</serverId><deviceId>42</deviceId></sourceEntityId>"
                 "<description>" +
                     longText + "</description></eventParameter>"));
    EventRecord r;
    ReadEventNotify(d.root(), &r);
    // The type tells which struct the pointer leads to, so it is asserted before the cast; a cast
    // to the wrong struct would read unrelated memory.
    ASSERT_EQ(r.info.parameterType, 0);
    const auto* p = static_cast<const EventSourceParameter*>(r.info.parameter);
    EXPECT_EQ(p->serverType, -2);
    EXPECT_EQ(p->serverId, 18446744073709551615ull);
    EXPECT_EQ(p->deviceId, 42u);
    // 1023 of the 2000 characters are kept, and strlen finds the end mark right after them.
    EXPECT_EQ(std::strlen(p->description), 1023u);
  }
  {
    XmlDoc d(doc("eventNotify",
                 "<eventParameter parameterType=\"2\"><serverType>1</serverType>"
                 "<serverId>5</serverId><failoverServerId>6</failoverServerId></eventParameter>"));
    EventRecord r;
    ReadEventNotify(d.root(), &r);
    ASSERT_EQ(r.info.parameterType, 2);
    const auto* p = static_cast<const EventFailoverParameter*>(r.info.parameter);
    EXPECT_EQ(p->serverType, 1);
    EXPECT_EQ(p->serverId, 5u);
    EXPECT_EQ(p->failoverServerId, 6u);
  }
  {
    // A second parameter replaces the first; a type outside 0..3 is ignored.
    XmlDoc d(doc("eventNotify",
                 "<eventParameter parameterType=\"2\"><serverId>5</serverId></eventParameter>"
                 "<eventParameter parameterType=\"3\"><syncFlag>9</syncFlag></eventParameter>"
                 "<eventParameter parameterType=\"4\"><syncFlag>1</syncFlag></eventParameter>"));
    EventRecord r;
    ReadEventNotify(d.root(), &r);
    // The type 4 element comes last and carries a syncFlag of 1, yet type 3 and its flag 9 stay in
    // place.
    ASSERT_EQ(r.info.parameterType, 3);
    EXPECT_EQ(static_cast<const EventSyncParameter*>(r.info.parameter)->syncFlag, 9u);
  }
}

TEST(EventNotify, ItemListCountsAreNeverTrusted) {
  struct Case {
    std::string attribute;
    int items;
    uint32_t expected;
  };
  // The reader must give the smaller of the announced count and the ids sent: 4000000000 announced
  // with 3 sent gives 3. A count that is missing, negative or not a number is taken as 0, so -5
  // does not wrap round to a huge unsigned value.
  const Case cases[] = {
      {"count=\"2\"", 2, 2},
      {"count=\"4000000000\"", 3, 3},  // more announced than sent
      {"count=\"1\"", 3, 1},           // fewer announced: only those
      {"", 3, 0},                      // no attribute: none
      {"count=\"-5\"", 3, 0},
      {"count=\"x\"", 3, 0},
      {"count=\"10\"", 0, 0},
  };
  for (const Case& c : cases) {
    std::string items;
    // The ids run 100, 101, 102, so the loop at the end can check each one against its position.
    for (int i = 0; i < c.items; ++i) items += "<id>" + std::to_string(100 + i) + "</id>";
    XmlDoc d(doc("eventNotify",
                 "<eventParameter parameterType=\"1\"><serverType>3</serverType>"
                 "<itemIdIsServer>TrUe</itemIdIsServer><itemIdList " +
                     c.attribute + ">" + items + "</itemIdList></eventParameter>"));
    EventRecord r;
    ReadEventNotify(d.root(), &r);
    ASSERT_EQ(r.info.parameterType, 1) << c.attribute;
    const auto* p = static_cast<const EventItemListParameter*>(r.info.parameter);
    EXPECT_EQ(p->serverType, 3);
    // "TrUe" counts as true, so this flag is read without regard to case, unlike the login's
    // result.
    EXPECT_EQ(p->itemsAreServers, 1);
    // Asserted, because the loop below reads as many items as the count says.
    ASSERT_EQ(p->itemCount, c.expected) << c.attribute;
    for (uint32_t i = 0; i < p->itemCount; ++i) EXPECT_EQ(p->items[i], 100u + i);
  }
  // Our own limit holds whatever is sent.
  const uint32_t saved = eventSettings().maxEventItems;
  eventSettings().maxEventItems = 2;
  // Five are announced, three are sent and the limit is 2, so two remain. The attribute is called
  // n here, and the list is still counted.
  XmlDoc d(doc("eventNotify",
               "<eventParameter parameterType=\"1\"><itemIdList n=\"5\"><id>1</id><id>2</id>"
               "<id>3</id></itemIdList></eventParameter>"));
  EventRecord r;
  ReadEventNotify(d.root(), &r);
  EXPECT_EQ(static_cast<const EventItemListParameter*>(r.info.parameter)->itemCount, 2u);
  // The setting is shared with other tests. The check above is an EXPECT, which does not leave the
  // function on failure, so the old limit is put back either way.
  eventSettings().maxEventItems = saved;
}

TEST(FirstGenEvent, ReadFromEnvelope) {
  // The search has to step over the header and an unrelated element in the body, and there are two
  // eventNotify elements to choose from.
  const std::string text =
      std::string(kDecl) +
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:rp=\"urn:x\">"
      "<SOAP-ENV:Header><x>1</x></SOAP-ENV:Header><SOAP-ENV:Body><rp:other>1</rp:other>"
      "<rp:eventNotify><event><occurTime><year>2024</year><month>2</month><day>29</day><hour>23</hour>"
      "<minute>59</minute><second>59</second><milliSecond>999</milliSecond></occurTime>"
      "<sourceEntityId><centralId>2</centralId><localId>5</localId><sourceId>8</sourceId></sourceEntityId>"
      "<eventId>3105</eventId><description>door</description></event></rp:eventNotify>"
      "<rp:eventNotify><event><eventId>3003</eventId></event></rp:eventNotify>"
      "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
  XmlDoc d(text);
  const apr_xml_elem* notify = FindFirstGenEventNotify(d.root());
  ASSERT_NE(notify, nullptr);
  EventRecord r;
  // The return value keeps the id as sent, 3105, while the record holds its engine counterpart,
  // 3102. It also shows that the first eventNotify was taken, since the second one carries 3003.
  EXPECT_EQ(ReadFirstGenEvent(notify, 1, 77, &r), 3105);
  EXPECT_EQ(r.info.eventId, 3102);
  EXPECT_EQ(std::vector<int>(
                {r.info.year, r.info.month, r.info.day, r.info.hour, r.info.minute, r.info.second, r.info.millisecond}),
            std::vector<int>({2024, 2, 29, 23, 59, 59, 999}));
  // The envelope says nothing about a schedule; the reader fills in 1.
  EXPECT_EQ(r.info.inSchedule, 1);
  ASSERT_EQ(r.info.parameterType, 0);
  const auto* p = static_cast<const EventSourceParameter*>(r.info.parameter);
  // The server type and id are the two numbers passed to the call, as the envelope has no such
  // fields.
  EXPECT_EQ(p->serverType, 1);
  EXPECT_EQ(p->serverId, 77u);
  // The central id fills the upper 32 bits, and the local and source ids are combined by OR in the
  // lower ones: 2 * 4294967296 + 13 = 8589934605, where 5 | 8 is 13.
  EXPECT_EQ(p->deviceId, (2ull << 32) | 5u | 8u);
  EXPECT_STREQ(p->description, "door");

  XmlDoc none(std::string(kDecl) + "<Envelope><Body></Body></Envelope>");
  EXPECT_EQ(FindFirstGenEventNotify(none.root()), nullptr);
}

TEST(FirstGenEventId, TableHoldsInBothDirections) {
  // A 0 on the right means the id has no engine counterpart. Several ids may lead to the same one:
  // 3004 and 3112 both give 3006.
  const std::pair<int32_t, int32_t> forward[] = {
      {3003, 3004}, {3004, 3006}, {3100, 3001}, {3102, 3003}, {3103, 3100}, {3105, 3102}, {3111, 3108}, {3112, 3006},
      {3113, 3005}, {3202, 3200}, {3203, 3201}, {3212, 3202}, {3213, 3203}, {3216, 3105}, {3217, 3204}, {3224, 3211},
      {3400, 0},    {3402, 3400}, {3403, 3401}, {3500, 3502}, {3503, 0},    {3600, 3600}, {3803, 3803}, {6002, 4000},
      {6003, 6054}, {6005, 0},    {6008, 6057}, {6011, 6003}, {6012, 6013}, {6013, 6024}, {6014, 6023}, {6015, 0},
      {6016, 6001}, {9999, 0},    {0, 0},       {-1, 0},
  };
  for (const auto& c : forward) EXPECT_EQ(TranslateFirstGenEventId(c.first), c.second) << c.first;
  // Where several ids share an engine id, the smallest is returned: 3006 gives 3004, not 3112. The
  // ids 3400, 3401, 3502 and 3503 come back as themselves.
  const std::pair<int32_t, int32_t> reverse[] = {
      {3202, 3204}, {3203, 3205}, {3006, 3004}, {3103, 3106}, {4000, 6000}, {3400, 3400}, {3401, 3401},
      {3502, 3502}, {3503, 3503}, {5000, 0},    {0, 0},       {6001, 6016}, {6024, 6013}, {3600, 3600},
  };
  for (const auto& c : reverse) EXPECT_EQ(ReverseFirstGenEventId(c.first), c.second) << c.first;
  // Every engine id reached from the first generation leads back to the
  // smallest first-generation id that reaches it.
  int pairs = 0;
  for (int32_t id = 2900; id < 7000; ++id) {
    const int32_t engine = TranslateFirstGenEventId(id);
    if (engine == 0) continue;
    // Counted before the special ids are skipped, so that they are part of the total at the end.
    ++pairs;
    const int32_t back = ReverseFirstGenEventId(engine);
    // These four cannot make the round trip: 3402 leads to 3400, which comes back as 3400, and
    // that id translates forward to 0.
    if (engine == 3400 || engine == 3401 || engine == 3502 || engine == 3503) {
      EXPECT_EQ(back, engine);
      continue;
    }
    // Equal when the id is the smallest one for its engine id, lower otherwise: 3112 goes to 3006
    // and back to 3004. The next check then requires 3004 to lead to 3006 again.
    EXPECT_LE(back, id) << id;
    EXPECT_EQ(TranslateFirstGenEventId(back), engine) << id;
  }
  // An id that translates to 0 is skipped in the loop, so a row lost from the table would go
  // unnoticed there; the total of 66 catches it.
  EXPECT_EQ(pairs, 72 - 6);  // the six pairs without an engine counterpart
}
