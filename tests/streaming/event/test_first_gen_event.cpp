// The first-generation event channel with its keep-alive channel, and the
// proxy that picks the generation, against a loopback event server: the
// subscription and its renewal, the login reported on the server's reply,
// translated events, the events that are statuses, a refused login in either
// generation, keep-alive subscriptions
// while the server replies and while it is silent, and failed writes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "EventRecorder.h"
#include "engine/streaming/event/EventMessages.h"
#include "engine/streaming/event/EventSession.h"
#include "engine/streaming/event/EventSessionBorea.h"
#include "engine/streaming/event/KeepAliveSession.h"
#include "peers/EventPeer.h"
#include "support/ClockSteps.h"
#include "sysutils/ManualClock.h"

using namespace Streaming;
using namespace std::chrono_literals;

namespace {

const std::string kEventPath = kFirstGenEventPath;
const std::string kAlivePath = kKeepAlivePath;

// Waits until pred holds (checked every millisecond), at most `limit`.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class FirstGenTest : public ::testing::Test {
 protected:
  int Start(IROEventSession& s, uint16_t port, int32_t generation = kGenerationFirst) {
    info_ = EventConnectInfo(port, generation, kEventLoginJoin);
    info_.sessionId = 44;
    const char* const versions[] = {"2.1.4.0"};
    return s.Start(&info_, &EventRecorder::OnEvent, &rec_, &EventRecorder::OnStatus, &rec_, versions, 1, nullptr, 0);
  }
  ShortClocks clocks_;
  SConnectInfo info_;
  EventRecorder rec_;
};

TEST_F(FirstGenTest, SubscribesReportsTheLoginOnTheReplyAndRenews) {
  eventSettings().renewalAfterMicros = 60000;
  Peers::EventPeer peer;
  peer.setKeepAliveEvery(5ms);
  EventSessionBorea session;
  ASSERT_EQ(Start(session, peer.port()), 0);
  EXPECT_EQ(Start(session, peer.port()), -1);
  ASSERT_TRUE(rec_.waitStatus(kEventLoginOk));
  ASSERT_TRUE(peer.waitForCount(kEventPath, "<rp:subscribeEvent>", 1, 10s));
  ASSERT_TRUE(peer.waitForCount(kEventPath, "<rp:renew>", 2, 10s));
  ASSERT_TRUE(peer.waitForCount(kAlivePath, "<rp:keepAliveSubscribe>", 1, 10s));
  const auto requests = peer.requests();
  for (const auto& r : requests) {
    if (r.path != kEventPath) continue;
    EXPECT_EQ(r.head.rfind("POST /api/event HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(r.body,
              FormatFirstGenEnvelope(r.body.find("subscribe") != std::string::npos ? kBodySubscribeEvent : kBodyRenew));
  }
  EXPECT_EQ(rec_.statusList(), std::vector<int32_t>({kEventLoginOk}));
  EXPECT_EQ(session.Control(kEventStartReceive, nullptr), 0);

  uint32_t id = 0;
  session.GetInfo(kEventInfoSessionId, &id);
  EXPECT_EQ(id, 44u);
  char text[32] = "untouched";
  session.GetInfo(kEventInfoOemString, text);
  EXPECT_STREQ(text, "untouched");
  session.GetInfo(kEventInfoProtocolVersion, text);
  EXPECT_STREQ(text, "1.0.0.5");

  EXPECT_EQ(session.Stop(), 0);
  EXPECT_EQ(session.Stop(), -1);
  EXPECT_TRUE(peer.waitForCount(kEventPath, "<rp:unsubscribeEvent>", 1, 10s));
  EXPECT_TRUE(peer.waitForCount(kAlivePath, "<rp:keepAliveUnsubscribe>", 1, 10s));
}

TEST_F(FirstGenTest, EventsAreTranslatedAndTwoOfThemAreStatuses) {
  Peers::EventPeer peer;
  EventSessionBorea session;
  ASSERT_EQ(Start(session, peer.port()), 0);
  ASSERT_TRUE(rec_.waitStatus(kEventLoginOk));
  const int channel = peer.connectionOf(kEventPath);
  ASSERT_GE(channel, 0);
  const std::string source =
      "<occurTime><year>2024</year><month>2</month><day>29</day><hour>23</hour><minute>59</minute>"
      "<second>59</second><milliSecond>999</milliSecond></occurTime><sourceEntityId><centralId>1</centralId>"
      "<localId>2</localId></sourceEntityId><description>gate</description>";
  ASSERT_TRUE(peer.pushDocument(channel, Peers::EventPeer::FirstGenEvent(6013)));  // password changed
  ASSERT_TRUE(peer.pushDocument(channel, Peers::EventPeer::FirstGenEvent(3400)));  // no engine counterpart
  ASSERT_TRUE(peer.pushDocument(channel, "<SOAP-ENV:Envelope><broken"));
  ASSERT_TRUE(peer.pushDocument(channel, Peers::EventPeer::FirstGenEvent(6014)));  // account deleted
  ASSERT_TRUE(peer.pushDocument(channel, Peers::EventPeer::FirstGenEvent(3105, source)));
  ASSERT_TRUE(rec_.waitEvents(1));
  EXPECT_EQ(rec_.statusList(),
            std::vector<int32_t>({kEventLoginOk, kEventKickPasswordChanged, kEventKickAccountDeleted}));
  const auto events = rec_.eventList();
  ASSERT_EQ(events.size(), 1u);
  const EventNotifyInfo& e = events[0].info;
  EXPECT_EQ(e.eventId, 3102);
  EXPECT_EQ(std::vector<int>({e.year, e.month, e.day, e.hour, e.minute, e.second, e.millisecond}),
            std::vector<int>({2024, 2, 29, 23, 59, 59, 999}));
  EXPECT_EQ(e.inSchedule, 1);
  EXPECT_EQ(e.parameterType, 0);
  EXPECT_EQ(events[0].deviceId, (1ull << 32) | 2u);
  EXPECT_EQ(events[0].description, "gate");
}

// A wrong password: the server answers the login (the subscription, in the
// first generation) with 401, and closes the connection or keeps it open
// and silent. Over a minute of the settable clock at the production
// back-off and silence window, the refusal is reported at once and alone,
// and the channel logs in no more: the caller decides, and a start after a
// stop logs in anew. The first generation's keep-alive channel, refused
// with it or not, sends nothing more with those credentials either (at most
// the subscription made before the refusal), and comes back on the new start.
// A first subscription the first generation turns down with another status
// is a failed login, reported and not retried the same way.
struct RefusalCase {
  const char* name;
  int32_t generation;
  bool close;
  bool keepAliveRefused;
  int status = 401;
  int32_t reported = kEventNotAuthorised;
};

class EventRefusalTest : public FirstGenTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(EventRefusalTest, IsReportedAtOnceAndNotRetried) {
  const RefusalCase c = GetParam();
  SysUtils::settings().reconnectBackoffMicros = SysUtils::Settings().reconnectBackoffMicros;
  const std::string path = c.generation == kGenerationFirst ? kEventPath : std::string(kEventSessionPath);
  const std::string login = c.generation == kGenerationFirst ? "<rp:subscribeEvent>" : "<rp:login ";
  auto clock = std::make_unique<SysUtils::ManualClock>();
  Peers::EventPeer peer;
  peer.setStatus(c.status, c.close);
  if (c.keepAliveRefused) peer.setKeepAliveStatus(401, c.close);
  IROEventSession* session = CreateEventSession();
  ASSERT_EQ(Start(*session, peer.port(), c.generation), 0);
  ASSERT_TRUE(rec_.waitStatus(c.reported));
  TestSupport::ClockSteps(*clock, 100000).run(600, 2ms);
  EXPECT_EQ(rec_.statusList(), std::vector<int32_t>({c.reported})) << hexList(rec_.statusList());
  EXPECT_EQ(peer.count(path, ""), 1);

  session->Stop();
  EXPECT_LE(peer.count(kAlivePath, ""), 1);
  EXPECT_EQ(peer.count(kAlivePath, "<rp:keepAliveUnsubscribe>"), 0);
  const int keepAliveBefore = peer.count(kAlivePath, "<rp:keepAliveSubscribe>");
  peer.setStatus(200);
  peer.setKeepAliveStatus(200);
  ASSERT_EQ(Start(*session, peer.port(), c.generation), 0);
  ASSERT_TRUE(rec_.waitStatus(kEventLoginOk));
  EXPECT_EQ(peer.count(path, login), 2);
  if (c.generation == kGenerationFirst) {
    EXPECT_TRUE(peer.waitForCount(kAlivePath, "<rp:keepAliveSubscribe>", keepAliveBefore + 1, 10s));
  }
  ReleaseEventSession(&session);
  clock.reset();
}

INSTANTIATE_TEST_SUITE_P(
    WrongPassword, EventRefusalTest,
    ::testing::Values(RefusalCase{"FirstGenerationClosed", kGenerationFirst, true, true},
                      RefusalCase{"FirstGenerationLeftOpen", kGenerationFirst, false, true},
                      RefusalCase{"FirstGenerationKeepAliveAccepted", kGenerationFirst, true, false},
                      RefusalCase{"SecondGenerationClosed", kGenerationSecond, true, false},
                      RefusalCase{"SecondGenerationLeftOpen", kGenerationSecond, false, false},
                      RefusalCase{"FirstGenerationForbidden", kGenerationFirst, true, false, 403, kEventLoginFailed},
                      RefusalCase{"FirstGenerationUnavailableLeftOpen", kGenerationFirst, false, false, 503,
                                  kEventLoginFailed}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

// The keep-alive channel on its own, its login refused with the connection
// closed or left open and silent: over a minute of the settable clock at the
// production back-off and period it neither reconnects nor resubscribes, and
// its stop writes no unsubscription; started anew it subscribes again.
TEST_F(FirstGenTest, KeepAliveRefusedSendsNothingMoreUntilStartedAnew) {
  SysUtils::settings().reconnectBackoffMicros = SysUtils::Settings().reconnectBackoffMicros;
  eventSettings().keepAliveTickMicros = EventSettings().keepAliveTickMicros;
  for (const bool close : {true, false}) {
    SCOPED_TRACE(close ? "closed" : "left open");
    auto clock = std::make_unique<SysUtils::ManualClock>();
    Peers::EventPeer peer;
    peer.setKeepAliveStatus(401, close);
    CKeepAliveSession keepAlive;
    ASSERT_EQ(keepAlive.Start("127.0.0.1", peer.port(), "admin", "wrong"), 1);
    ASSERT_TRUE(peer.waitClosed(0, 10s));
    TestSupport::ClockSteps(*clock, 100000).run(600, 2ms);
    EXPECT_EQ(keepAlive.Stop(), 0);
    EXPECT_EQ(peer.count(kAlivePath, ""), 1);
    EXPECT_EQ(peer.connections(), 1);

    peer.setKeepAliveStatus(200);
    ASSERT_EQ(keepAlive.Start("127.0.0.1", peer.port(), "admin", "secret"), 1);
    EXPECT_TRUE(peer.waitForCount(kAlivePath, "<rp:keepAliveSubscribe>", 2, 10s));
    EXPECT_EQ(keepAlive.Stop(), 1);
    EXPECT_TRUE(peer.waitForCount(kAlivePath, "<rp:keepAliveUnsubscribe>", 1, 10s));
  }
}

TEST_F(FirstGenTest, KeepAliveSubscribesOnceWhileTheServerReplies) {
  // A period a hundred times the peer's reply interval: a peer thread held
  // off the processor for a whole period on a loaded machine is what would
  // bring a second subscription.
  eventSettings().keepAlivePeriodTicks = 250;  // 500 ms
  Peers::EventPeer peer;
  peer.setKeepAliveEvery(5ms);
  CKeepAliveSession keepAlive;
  EXPECT_EQ(keepAlive.Stop(), 0);
  ASSERT_EQ(keepAlive.Start("127.0.0.1", peer.port(), "admin", "secret"), 1);
  EXPECT_EQ(keepAlive.Start("127.0.0.1", peer.port(), "admin", "secret"), 0);
  ASSERT_TRUE(eventually([&] { return keepAlive.counters().periods >= 3; }));
  EXPECT_EQ(peer.count(kAlivePath, "<rp:keepAliveSubscribe>"), 1);
  EXPECT_EQ(peer.connections(), 1);
  EXPECT_EQ(keepAlive.Stop(), 1);
  EXPECT_TRUE(peer.waitForCount(kAlivePath, "<rp:keepAliveUnsubscribe>", 1, 10s));
  EXPECT_FALSE(keepAlive.ThreadRunning());
  EXPECT_EQ(keepAlive.Stop(), 0);
}

TEST_F(FirstGenTest, KeepAliveSubscribesEveryPeriodWhenTheServerIsSilent) {
  eventSettings().keepAlivePeriodTicks = 20;  // 40 ms
  Peers::EventPeer peer;
  peer.setSilent(true);
  CKeepAliveSession keepAlive;
  ASSERT_EQ(keepAlive.Start("127.0.0.1", peer.port(), "admin", "secret"), 1);
  ASSERT_TRUE(peer.waitForCount(kAlivePath, "<rp:keepAliveSubscribe>", 4, 10s));
  const auto c = keepAlive.counters();
  // One at the connect, then one per period but the first.
  EXPECT_EQ(c.failedWrites, 0);
  EXPECT_LE(c.subscribeWrites, c.periods);
  EXPECT_GE(c.subscribeWrites, c.periods - 1);
  EXPECT_EQ(peer.connections(), 1);
}

TEST_F(FirstGenTest, KeepAliveRetriesAFailedWriteEveryTick) {
  eventSettings().keepAlivePeriodTicks = 25;  // 50 ms
  SysUtils::settings().reconnectBackoffMicros = 5000000;
  Peers::EventPeer peer;
  CKeepAliveSession keepAlive;
  ASSERT_EQ(keepAlive.Start("127.0.0.1", peer.port(), "admin", "secret"), 1);
  ASSERT_TRUE(peer.waitForCount(kAlivePath, "<rp:keepAliveSubscribe>", 1, 10s));
  ASSERT_TRUE(eventually([&] { return keepAlive.counters().periods >= 1; }));
  // The server goes away and the connection waits out its back-off: every
  // write fails from now on.
  peer.stopListening();
  peer.dropAll();
  ASSERT_TRUE(eventually([&] { return keepAlive.counters().failedWrites >= 1; }));
  const int periods = keepAlive.counters().periods;
  ASSERT_TRUE(eventually([&] { return keepAlive.counters().failedWrites >= 11; }));
  // Ten retries came within little more than a period, not one per period.
  EXPECT_LE(keepAlive.counters().periods - periods, 2);
}

TEST_F(FirstGenTest, ProxyPicksTheGenerationAndReplacesTheInnerSession) {
  Peers::EventPeer peer;
  IROEventSession* session = CreateEventSession();
  // Released also when an assertion ends the test early.
  std::unique_ptr<IROEventSession*, void (*)(IROEventSession**)> release(&session, &ReleaseEventSession);
  auto* proxy = static_cast<EventSessionProxy*>(session);
  EXPECT_EQ(proxy->inner(), nullptr);
  EXPECT_EQ(session->Stop(), -2);
  ASSERT_EQ(Start(*session, peer.port(), kGenerationFirst), 0);
  EXPECT_NE(dynamic_cast<EventSessionBorea*>(proxy->inner()), nullptr);
  ASSERT_TRUE(peer.waitForCount(kEventPath, "<rp:subscribeEvent>", 1, 10s));
  ASSERT_TRUE(peer.waitForCount(kAlivePath, "<rp:keepAliveSubscribe>", 1, 10s));

  ASSERT_EQ(Start(*session, peer.port(), kGenerationSecond), 0);
  EXPECT_NE(dynamic_cast<EventSession*>(proxy->inner()), nullptr);
  ASSERT_TRUE(peer.waitForCount(kEventSessionPath, "<rp:login ", 1, 10s));
  // The first-generation session went with its keep-alive channel.
  ASSERT_TRUE(peer.waitForCount(kAlivePath, "<rp:keepAliveUnsubscribe>", 1, 10s));
  char text[32] = "";
  session->GetInfo(kEventInfoProtocolVersion, text);
  EXPECT_STREQ(text, "");

  EXPECT_EQ(Start(*session, peer.port(), 7), -1);
  EXPECT_EQ(proxy->inner(), nullptr);
  EXPECT_EQ(session->Stop(), -2);
  ReleaseEventSession(&session);
  EXPECT_EQ(session, nullptr);
  ReleaseEventSession(&session);
  ReleaseEventSession(nullptr);
}

}  // namespace
