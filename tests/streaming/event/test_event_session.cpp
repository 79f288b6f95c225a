// The second-generation event channel against a loopback event server: a
// failed first connect and the login, renewal, re-login after a reconnect,
// the silence windows, the login error codes and kickouts, event delivery
// past a malformed message, and stopping while the channel reconnects.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "EventRecorder.h"
#include "engine/streaming/event/EventMessages.h"
#include "engine/streaming/event/EventSession.h"
#include "peers/EventPeer.h"

using namespace Streaming;
using namespace std::chrono_literals;

namespace {

const char* const kVersions[] = {"2.0.0.0", "2.1.0.0", "2.1.2.0", "2.1.3.0", "2.1.4.0"};
const char* const kOem[] = {"T1JWTw=="};
const std::string kPath = kEventSessionPath;

// The sessions are locals of the test bodies and so are destroyed before these members: the
// recorder the callbacks write to outlives them.
class EventSessionTest : public ::testing::Test {
 protected:
  // Refills info_ on each call. A test that needs its own fields in the record, such as a session
  // id, has to fill info_ itself and call the session's Start directly.
  int Start(EventSession& s, uint16_t port, int32_t kind = kEventLoginClient) {
    info_ = EventConnectInfo(port, kGenerationSecond, kind);
    return s.Start(&info_, &EventRecorder::OnEvent, &rec_, &EventRecorder::OnStatus, &rec_, kVersions, 5, kOem, 1);
  }
  // Logs in against the peer and waits for the answer.
  void LoggedIn(EventSession& s, Peers::EventPeer& peer) {
    ASSERT_EQ(Start(s, peer.port()), 0);
    ASSERT_TRUE(rec_.waitStatus(kEventLoginOk)) << hexList(rec_.statusList());
  }
  // Constructed before the test body runs, so the values a test writes to eventSettings() come
  // after whatever this sets.
  ShortClocks clocks_;
  SConnectInfo info_;
  EventRecorder rec_;
};

TEST_F(EventSessionTest, FailedFirstConnectThenLogin) {
  // The port is known although nothing listens on it yet, which makes the first connect fail.
  Peers::EventPeer peer(/*listening*/ false);
  peer.setLoginAnswer(
      "<result>true</result><sessionId>77</sessionId><agreeProtocolVersion>2.1.4.0"
      "</agreeProtocolVersion><syncOEMString>OEM-A</syncOEMString>");
  EventSession session;
  // Start returns 0 even with no server there: a failed connect comes as a status, not as a return
  // value.
  ASSERT_EQ(Start(session, peer.port()), 0);
  ASSERT_TRUE(rec_.waitStatus(kEventConnectionLost));
  // Only after the loss was reported. Listening earlier could let the first connect succeed, and
  // the loss and the return would be missing from the list below.
  peer.startListening();
  ASSERT_TRUE(rec_.waitStatus(kEventLoginOk)) << hexList(rec_.statusList());
  EXPECT_EQ(rec_.statusList(), std::vector<int32_t>({kEventConnectionLost, kEventConnectionBack, kEventLoginOk}));

  const auto requests = peer.requests();
  ASSERT_FALSE(requests.empty());
  // The expected body is built with the engine's own formatter, so the comparison pins the field
  // values and not the XML as such.
  EventLoginFields fields;
  fields.connectSessionType = kEventLoginClient;
  fields.versions.assign(kVersions, kVersions + 5);
  fields.oemCodes = {"T1JWTw=="};
  EXPECT_EQ(requests[0].path, kPath);
  EXPECT_EQ(requests[0].body, FormatEventRequest(kRequestLogin, fields));
  // With a start position of 0, rfind matches at the very beginning or not at all, so this is a
  // prefix test.
  EXPECT_EQ(requests[0].head.rfind("POST /api/event_session HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(requests[0].head.find("Content-Type: text/xml"), std::string::npos);
  EXPECT_NE(requests[0].head.find("Authorization: Basic YWRtaW46c2VjcmV0"), std::string::npos);

  uint32_t id = 0;
  session.GetInfo(kEventInfoSessionId, &id);
  EXPECT_EQ(id, 77u);
  // GetInfo takes no buffer size, so the array must be large enough for the text. The starting
  // text differs from the expected one, so a call that writes nothing fails the test.
  char text[32] = "untouched";
  session.GetInfo(kEventInfoProtocolVersion, text);
  EXPECT_STREQ(text, "2.1.4.0");
  session.GetInfo(kEventInfoOemString, text);
  EXPECT_STREQ(text, "OEM-A");
  EXPECT_EQ(session.StreamState(), 1);
}

TEST_F(EventSessionTest, RenewsAtItsPeriodAndLogsInAgainAfterAReconnect) {
  // 60 ms, set before the session starts.
  eventSettings().renewalAfterMicros = 60000;
  Peers::EventPeer peer;
  peer.setLoginAnswer("<result>true</result><sessionId>77</sessionId>");
  EventSession session;
  LoggedIn(session, peer);
  // On the shortened period a round can come between the server's 200 and its
  // login answer, before the session id is known; the rounds after it carry it.
  ASSERT_TRUE(peer.waitForCount(kPath, "<sessionId>77</sessionId></rp:renew>", 2, 10s, 0));

  // The session id 77 outlives the lost connection, which is why the next request is a reLogin and
  // not a login.
  peer.dropAll();
  ASSERT_TRUE(peer.waitForCount(kPath, "<rp:reLogin ", 1, 10s));
  ASSERT_TRUE(rec_.waitStatus(kEventConnectionBack));
  // The login before the drop already left a kEventLoginOk in the list, so only the last entry can
  // tell that the second login has succeeded.
  ASSERT_TRUE(rec_.waitLastStatus(kEventLoginOk));
  // A renewal round that comes before the server's reply logs in once more
  // (as it should): only the order around the reconnect matters here.
  std::vector<int32_t> order;
  // Folds neighbouring repeats into one: OK, lost, back, OK, OK becomes OK, lost, back, OK.
  for (int32_t code : rec_.statusList())
    if (order.empty() || order.back() != code) order.push_back(code);
  EXPECT_EQ(order, std::vector<int32_t>({kEventLoginOk, kEventConnectionLost, kEventConnectionBack, kEventLoginOk}));
  // Cannot pass for lack of a match, since the wait above has already seen a reLogin.
  for (const auto& r : peer.requests()) {
    if (r.body.find("<rp:reLogin ") != std::string::npos) {
      EXPECT_NE(r.body.find("<sessionId>77</sessionId></rp:reLogin>"), std::string::npos);
    }
  }
}

TEST_F(EventSessionTest, SilenceBeforeTheLoginAnswerReconnects) {
  eventSettings().idleBeforeLoginMicros = 100000;
  Peers::EventPeer peer;
  peer.setSilent(true);
  EventSession session;
  ASSERT_EQ(Start(session, peer.port()), 0);
  // Two plain logins and no reLogin: without an answer there is no session id to come back with.
  // The trailing space keeps the match to the element name itself.
  ASSERT_TRUE(peer.waitForCount(kPath, "<rp:login ", 2, 10s));
  // A lower bound, because another 100 ms window may run out before the count is read.
  EXPECT_GE(peer.connections(), 2);
  EXPECT_EQ(session.IdleTimeoutMicros(), 100000);
}

TEST_F(EventSessionTest, ALoginSuccessWidensTheSilenceWindow) {
  // The two windows only have to differ for the switch to show. With these values it goes from 5 s
  // to 150 ms, so the reconnect below comes soon.
  eventSettings().idleBeforeLoginMicros = 5000000;
  eventSettings().idleAfterLoginMicros = 150000;
  Peers::EventPeer peer;
  peer.setLoginAnswer("<result>true</result><sessionId>5</sessionId>");
  EventSession session;
  LoggedIn(session, peer);
  EXPECT_EQ(session.IdleTimeoutMicros(), 150000);
  // The server stays silent after its answer: the channel reconnects and
  // logs in again with the session it has.
  ASSERT_TRUE(peer.waitForCount(kPath, "<rp:reLogin ", 1, 10s));
  EXPECT_GE(peer.connections(), 2);
}

TEST_F(EventSessionTest, LoginAnswersAndKickoutsGiveTheirCodes) {
  Peers::EventPeer peer;
  EventSession session;
  LoggedIn(session, peer);
  struct Case {
    std::string document;
    int32_t code;
  };
  // A true result wins over an error code, and an error code counts without any result. Neither of
  // them, or an unlisted code such as 4711, gives the general failure. Kickouts are told apart by
  // their reason text, with an empty one reported as unknown.
  const Case cases[] = {
      {Peers::EventPeer::Document("loginResponse", "<errorCode>1013</errorCode><result>false</result>"),
       kEventError1013},
      {Peers::EventPeer::Document("loginResponse", "<errorCode>1013</errorCode><result>true</result>"), kEventLoginOk},
      {Peers::EventPeer::Document("loginResponse", ""), kEventLoginFailed},
      {Peers::EventPeer::Document("reLoginResponse", "<errorCode>1057</errorCode>"), kEventError1057},
      {Peers::EventPeer::Document("reLoginResponse", "<errorCode>4711</errorCode>"), kEventLoginFailed},
      {Peers::EventPeer::Kickout("account deleted"), kEventKickAccountDeleted},
      {Peers::EventPeer::Kickout("password changed"), kEventKickPasswordChanged},
      {Peers::EventPeer::Kickout("out of schedule"), kEventKickOutOfSchedule},
      {Peers::EventPeer::Kickout("system kickout"), kEventKickSystem},
      {Peers::EventPeer::Kickout("account disabled"), kEventKickAccountDisabled},
      {Peers::EventPeer::Kickout(""), kEventKickUnknown},
  };
  // Counted from after the login, as each document has to add one status. Sending the next only
  // after that status keeps the last entry tied to the document just sent. All go over connection
  // 0, so no refusal or kickout among them may close the channel.
  size_t expected = rec_.statusList().size();
  for (const Case& c : cases) {
    ASSERT_TRUE(peer.pushDocument(0, c.document));
    ASSERT_TRUE(rec_.waitStatuses(++expected)) << c.document;
    EXPECT_EQ(rec_.statusList().back(), c.code) << c.document;
  }
  // A "keepalive" and unknown roots are not reported.
  ASSERT_TRUE(peer.pushDocument(0, Peers::EventPeer::Document("keepalive", "<x>1</x>")));
  // A missing report cannot be waited for, so a kickout follows the keepalive: had that been
  // reported, it would take the place of the expected next status.
  ASSERT_TRUE(peer.pushDocument(0, Peers::EventPeer::Kickout("system kickout")));
  ASSERT_TRUE(rec_.waitStatuses(++expected));
  EXPECT_EQ(rec_.statusList().back(), kEventKickSystem);

  // A wrong session id clears the client login's session.
  ASSERT_TRUE(peer.pushDocument(0, Peers::EventPeer::Document("reLoginResponse", "<errorCode>1004</errorCode>")));
  ASSERT_TRUE(rec_.waitStatuses(++expected));
  EXPECT_EQ(rec_.statusList().back(), kEventSessionIdWrong);
  // Starts at 1 so that the 0 must have been written by GetInfo. The read directly follows the
  // reported status, so the session has to clear its id before it makes the report.
  uint32_t id = 1;
  session.GetInfo(kEventInfoSessionId, &id);
  EXPECT_EQ(id, 0u);
}

TEST_F(EventSessionTest, EventsArriveAndAMalformedOneIsSkipped) {
  Peers::EventPeer peer;
  EventSession session;
  LoggedIn(session, peer);
  // The time counts 100 ns steps since 1601 in UTC. 133537247999990000 is 10000 steps, or one
  // millisecond, short of 2024-03-01 00:00, hence the last millisecond of the leap day below.
  ASSERT_TRUE(peer.pushDocument(
      0, Peers::EventPeer::Document("eventNotify",
                                    "<occurTime><time>133537247999990000</time></occurTime><eventId>3004</eventId>"
                                    "<inSchedule>true</inSchedule><eventParameter parameterType=\"1\">"
                                    "<itemIdList count=\"4000000000\"><id>1</id><id>2</id></itemIdList>"
                                    "</eventParameter>")));
  ASSERT_TRUE(peer.pushDocument(0, "<?xml version=\"1.0\"?><rp:eventNotify><unclosed></rp:eventNotify>"));
  ASSERT_TRUE(peer.pushDocument(0, Peers::EventPeer::Document("eventNotify", "<eventId>3005</eventId>")));
  ASSERT_TRUE(rec_.waitEvents(2));
  const auto events = rec_.eventList();
  ASSERT_EQ(events.size(), 2u);
  const EventNotifyInfo& e = events[0].info;
  EXPECT_EQ(std::vector<int>({e.year, e.month, e.day, e.hour, e.minute, e.second, e.millisecond}),
            std::vector<int>({2024, 2, 29, 23, 59, 59, 999}));
  EXPECT_EQ(e.eventId, 3004);
  EXPECT_EQ(e.inSchedule, 1);
  EXPECT_EQ(e.parameterType, 1);
  // The items come from the id elements present, two here, and not from the count attribute, which
  // claims 4000000000.
  EXPECT_EQ(events[0].items, std::vector<uint64_t>({1, 2}));
  EXPECT_EQ(events[1].info.eventId, 3005);
  // An event without an eventParameter element has the type -1, distinct from the 1 read above.
  EXPECT_EQ(events[1].info.parameterType, -1);
  // Still the first connection: a malformed message is dropped without a reconnect.
  EXPECT_EQ(peer.connections(), 1);
}

TEST_F(EventSessionTest, StartStopControlAndInformation) {
  EventSession session;
  EXPECT_EQ(session.Stop(), -1);
  const char* const oldVersion[] = {"2.1.1.0"};
  // The temporary peer is gone at the end of this statement. The -1 results below come from the
  // version list, as an unreachable server alone would still give 0.
  SConnectInfo info = EventConnectInfo(Peers::EventPeer().port(), kGenerationSecond, 1);
  EXPECT_EQ(session.Start(&info, nullptr, nullptr, nullptr, nullptr, oldVersion, 1, nullptr, 0), -1);
  EXPECT_EQ(session.Start(&info, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0), -1);

  Peers::EventPeer peer;
  peer.setLoginAnswer("<result>true</result><sessionId>12</sessionId>");
  // The refused starts left nothing behind, so the same session can start now.
  ASSERT_EQ(Start(session, peer.port()), 0);
  EXPECT_EQ(Start(session, peer.port()), -1);
  char text[32] = "x";
  session.GetInfo(kEventInfoOemString, text);  // no answer needed: empty from the start
  EXPECT_STREQ(text, "");
  ASSERT_TRUE(rec_.waitStatus(kEventLoginOk));
  ASSERT_TRUE(peer.waitForConnections(1, 10s));
  // The reply head has arrived once the answer has.
  EXPECT_EQ(session.StreamState(), 1);
  // Control gives 1 for a command it knows and 0 for one it does not, such as 0x30000.
  EXPECT_EQ(session.Control(kEventStartReceive, nullptr), 1);
  EXPECT_EQ(session.Control(kEventStopReceive, nullptr), 1);
  EXPECT_EQ(session.Control(0x30000, nullptr), 0);
  // The stopReceive was sent after the startReceive, so once it has arrived the other can be
  // counted without a wait.
  ASSERT_TRUE(peer.waitForCount(kPath, "<rp:stopReceive ", 1, 10s));
  EXPECT_EQ(peer.count(kPath, "<rp:startReceive xmlns:rp=\"" + SysUtils::settings().rpNamespace +
                                  "\"><sessionId>12</sessionId></rp:startReceive>"),
            1);
  EXPECT_EQ(session.Stop(), 0);
  EXPECT_TRUE(peer.waitForCount(kPath, "<rp:logout ", 1, 10s));
  EXPECT_EQ(session.Stop(), -1);

  // Started again: a new connection and a re-login with the session it had.
  const size_t before = rec_.statusList().size();
  ASSERT_EQ(Start(session, peer.port()), 0);
  ASSERT_TRUE(peer.waitForCount(kPath, "<rp:reLogin ", 1, 10s));
  // Waits on the number of statuses, because the first run has already recorded a kEventLoginOk.
  ASSERT_TRUE(rec_.waitStatuses(before + 1));
  EXPECT_EQ(rec_.statusList().back(), kEventLoginOk);
}

TEST_F(EventSessionTest, JoiningLoginsUseTheRecordsSession) {
  Peers::EventPeer peer;
  EventSession session;
  info_ = EventConnectInfo(peer.port(), kGenerationSecond, kEventLoginJoin);
  // Set after EventConnectInfo has filled the record and before Start. A joining client sends a
  // login carrying this id, not a reLogin, although it already has a session.
  info_.sessionId = 31;
  ASSERT_EQ(session.Start(&info_, nullptr, nullptr, &EventRecorder::OnStatus, &rec_, kVersions, 5, nullptr, 0), 0);
  ASSERT_TRUE(peer.waitForCount(kPath, "<serverId>9</serverId><sessionId>31</sessionId></rp:login>", 1, 10s));
}

TEST_F(EventSessionTest, StoppedWhileReconnectingLeavesNothingBehind) {
  Peers::EventPeer peer(/*listening*/ false);
  {
    // The inner scope destroys the session before the status list is compared, so a status
    // reported by its destruction would show up there too.
    EventSession session;
    ASSERT_EQ(Start(session, peer.port()), 0);
    ASSERT_TRUE(rec_.waitStatus(kEventConnectionLost));
    EXPECT_EQ(session.Stop(), 0);
    EXPECT_EQ(session.IdleTimeoutMicros(), 0);
    // Listening begins only after the stop, so a connect attempt still pending would now succeed
    // and be noticed. The wait for it has to run its full 200 ms when the test passes.
    peer.startListening();
    // Nothing connects any more: the channel is gone with the stop.
    EXPECT_FALSE(peer.waitForConnections(1, 200ms));
  }
  EXPECT_EQ(rec_.statusList(), std::vector<int32_t>({kEventConnectionLost}));
}

}  // namespace

namespace {

// A client that stops its session from inside the status callback that
// reports the login (on the connection's own thread).
struct StopOnLogin {
  EventSession* session = nullptr;
  EventRecorder rec;
  std::atomic<int> stopped{0};
  // Records the status before stopping, so a test waiting on the recorder can wake while Stop is
  // still running. The flag is set only after Stop has returned, which proves that the call did
  // not wait for the very thread it runs on.
  static void OnStatus(int32_t code, void* self) {
    auto* s = static_cast<StopOnLogin*>(self);
    EventRecorder::OnStatus(code, &s->rec);
    if (code == kEventLoginOk && s->stopped.load() == 0) {
      s->session->Stop();
      s->stopped.store(1);
    }
  }
};

TEST_F(EventSessionTest, StopFromInsideTheLoginReportReturnsThere) {
  Peers::EventPeer peer;
  peer.setLoginAnswer("<result>true</result><sessionId>77</sessionId>");
  EventSession session;
  StopOnLogin client;
  // Must be set before Start, since the callback uses the pointer as soon as the login is
  // reported.
  client.session = &session;
  info_ = EventConnectInfo(peer.port(), kGenerationSecond, kEventLoginClient);
  ASSERT_EQ(session.Start(&info_, &EventRecorder::OnEvent, &client.rec, &StopOnLogin::OnStatus, &client, kVersions, 5,
                          kOem, 1),
            0);
  ASSERT_TRUE(client.rec.waitStatus(kEventLoginOk));
  // Polls for the flag, as the recorded login does not yet mean that the inner Stop has returned.
  // The limit turns a stop that hangs into a failed check.
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (client.stopped.load() == 0 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(client.stopped.load(), 1);
  EXPECT_EQ(client.rec.statusList(), std::vector<int32_t>({kEventLoginOk}));
  // The channel is still up: a stop from outside says farewell and ends it.
  EXPECT_EQ(session.StreamState(), 1);
  // Returns 0 because the stop from the callback left the session started; only the call after it
  // finds nothing to stop. It also ends the callbacks while client still exists, which is
  // destroyed before the session.
  EXPECT_EQ(session.Stop(), 0);
  EXPECT_EQ(session.Stop(), -1);
  // Neither stop reports a status of its own.
  EXPECT_EQ(client.rec.statusList(), std::vector<int32_t>({kEventLoginOk}));
}

}  // namespace
