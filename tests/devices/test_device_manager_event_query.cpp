/*
 * Checks how the device manager spreads an event query over the servers that hold a time range,
 * and how it cancels queries and routes their results. Each test sets up a failover plan, calls
 * the manager, and then reads the calls logged by the server agents or the counts kept by a
 * receiver. Queries go out per time segment, whereas cancels and signal connections are made once
 * per server, and much of the expected numbers rests on that difference.
 */
#include <gtest/gtest.h>

#include <QObject>

#include <atomic>
#include <thread>

#include "LogTestSite.h"

using namespace logsite;

namespace {

const QDate kDay(2026, 3, 10);

// Counts the result signals of an event query, on whichever thread they come.
class QueryReceiver : public QObject {
  Q_OBJECT

 public:
  // Atomic because the slots may run in the emitting thread while the test reads the values from
  // its own. The progress starts at -1, which tells "nothing arrived" apart from a real value of
  // 0.
  std::atomic<int> arrivals{0};
  std::atomic<int> none{0};
  std::atomic<int> failures{0};
  std::atomic<int> successes{0};
  std::atomic<int> lastProgress{-1};

  // Maps the manager's signal names to slot signatures. These are strings that Qt matches at run
  // time, so a renamed slot or changed parameter type here still compiles but no longer connects.
  static QMap<QString, const char *> AllSlots() {
    return {{"QueryEventArrival", SLOT(OnArrival(QList<EventItem> *, int))},
            {"NoEventArrival", SLOT(OnNone())},
            {"QueryEventFailed", SLOT(OnFailed(int))},
            {"QueryEventSucceeded", SLOT(OnSucceeded())}};
  }

 public slots:
  void OnArrival(QList<EventItem> *events, int progress) {
    // Adds up events, not signals, so one arrival with two events counts as 2.
    arrivals += events ? events->size() : 0;
    lastProgress = progress;
  }
  void OnNone() { ++none; }
  void OnFailed(int) { ++failures; }
  void OnSucceeded() { ++successes; }
};

class EventQueryTest : public LogSiteTest {
 protected:
  // The agent must exist and be one that logs its calls, since the result of the cast is used
  // directly.
  std::vector<SAgentCall> Requests(IServerAgent *agent, int code) {
    return dynamic_cast<AgentCallLog *>(agent)->Calls(code);
  }
  std::vector<SAgentCall> Queries(qulonglong id) { return Requests(dm->FindServerAgentById(id), kCallQueryEvent); }
  std::vector<SAgentCall> Cancels(qulonglong id) { return Requests(dm->FindServerAgentById(id), kCallStopQueryEvent); }

  SQueryEventParam Query(qulonglong server, qint64 from, qint64 to) {
    SQueryEventParam q;
    q.serverId = server;
    q.startTime = from;
    q.endTime = to;
    q.deviceIds = {101, 103};
    q.eventIds = {4, 7};
    q.onlyQueryInSchedule = true;
    return q;
  }
  // Emits every result signal of the agent once, from a thread of its own.
  void EmitResults(qulonglong id) {
    // The event list lives in the worker and is gone once it ends, so slots have to run during the
    // emission itself. No event loop runs here, and a queued call would not show up in counts read
    // right after the join.
    IServerAgent *agent = dm->FindServerAgentById(id);
    std::thread worker([agent] {
      QList<EventItem> events{EventItem(), EventItem()};
      emit agent->QueryEventArrival(&events, 50);
      emit agent->NoEventArrival();
      emit agent->QueryEventFailed(3);
      emit agent->QueryEventSucceeded();
    });
    worker.join();
  }
};

TEST_F(EventQueryTest, WithoutFailoverOneServerGetsTheQueryAsAsked) {
  QMap<IServerAgent *, int> queried;
  const SQueryEventParam query = Query(1, At(kDay, 0), At(kDay, 6));
  dm->StartEventQuery(query, queried);
  ASSERT_EQ(queried.size(), 1);
  EXPECT_EQ(queried.firstKey(), dm->FindServerAgentById(1));
  // The map is filled by the manager, with each queried agent as key and a value that starts at 0.
  EXPECT_EQ(queried.first(), 0);
  const std::vector<SAgentCall> sent = Queries(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query.serverId, 1u);
  EXPECT_EQ(sent[0].query.startTime, query.startTime);
  EXPECT_EQ(sent[0].query.endTime, query.endTime);
  EXPECT_EQ(sent[0].query.deviceIds, query.deviceIds);
  EXPECT_EQ(sent[0].query.eventIds, query.eventIds);
  EXPECT_TRUE(sent[0].query.onlyQueryInSchedule);
  EXPECT_TRUE(Queries(9).empty());
}

TEST_F(EventQueryTest, ARangeAcrossAFailoverIsAskedOfEachHolderForItsOwnPart) {
  plan.StandIn(1, 9, At(kDay, 8), At(kDay, 12));
  QMap<IServerAgent *, int> queried;
  dm->StartEventQuery(Query(1, At(kDay, 0), At(kDay, 20)), queried);
  // Three queries but two entries: the range splits into 0 to 8 and 12 to 20 for server 1, and 8
  // to 12 for server 9, and the map is keyed by agent.
  EXPECT_EQ(queried.size(), 2);
  EXPECT_TRUE(queried.contains(dm->FindServerAgentById(1)));
  EXPECT_TRUE(queried.contains(dm->FindServerAgentById(9)));
  const std::vector<SAgentCall> own = Queries(1), standIn = Queries(9);
  ASSERT_EQ(own.size(), 2u);  // one query per segment
  ASSERT_EQ(standIn.size(), 1u);
  EXPECT_EQ(own[0].query.startTime, At(kDay, 0));
  EXPECT_EQ(own[0].query.endTime, At(kDay, 8));
  EXPECT_EQ(own[1].query.startTime, At(kDay, 12));
  EXPECT_EQ(own[1].query.endTime, At(kDay, 20));
  // The stand-in is asked about server 1's devices.
  EXPECT_EQ(standIn[0].query.serverId, 1u);
  EXPECT_EQ(standIn[0].query.startTime, At(kDay, 8));
  EXPECT_EQ(standIn[0].query.endTime, At(kDay, 12));
  EXPECT_EQ(standIn[0].query.deviceIds, (QList<qulonglong>{101, 103}));
}

// Only a second-generation management server takes event queries.
TEST_F(EventQueryTest, AManagementServerHoldingAPartIsAskedOnlyInASecondGenerationSite) {
  for (const uint32_t generation : {kSiteGenerationFirst, kSiteGenerationSecond}) {
    SCOPED_TRACE(generation);
    dm.reset();
    Make(generation);
    plan.periods.clear();
    plan.StandIn(2, kManagementId, At(kDay, 1), At(kDay, 2));
    QMap<IServerAgent *, int> queried;
    dm->StartEventQuery(Query(2, At(kDay, 0), At(kDay, 3)), queried);
    IServerAgent *management = dm->FindServerAgentById(kManagementId);
    ASSERT_NE(management, nullptr);
    const bool asked = generation == kSiteGenerationSecond;
    EXPECT_EQ(queried.contains(management), asked);
    EXPECT_EQ(Queries(kManagementId).size(), asked ? 1u : 0u);
    // Server 2 is asked for 0 to 1 and 2 to 3 in both generations; only the middle hour depends on
    // the management server.
    EXPECT_EQ(Queries(2).size(), 2u);
    EXPECT_EQ(queried.size(), asked ? 2 : 1);
  }
}

TEST_F(EventQueryTest, StoppingServerZeroStopsEveryServerAndAServerItsHoldersOnce) {
  dm->StopEventQuery(0, 0, 0);
  for (qulonglong id : {kManagementId, 1ull, 2ull, 9ull}) EXPECT_EQ(Cancels(id).size(), 1u) << id;

  plan.StandIn(1, 9, At(kDay, 8), At(kDay, 12));
  dm->StopEventQuery(1, At(kDay, 0), At(kDay, 20));
  // One cancel from the stop of every server plus one from this call. Two segments of server 1
  // lead to a single cancel, and servers holding no part of the range stay at 1.
  EXPECT_EQ(Cancels(1).size(), 2u);
  EXPECT_EQ(Cancels(9).size(), 2u);
  EXPECT_EQ(Cancels(2).size(), 1u);
  EXPECT_EQ(Cancels(kManagementId).size(), 1u);
}

TEST_F(EventQueryTest, ResultsReachTheReceiverOncePerHolderUntilDisconnected) {
  plan.StandIn(1, 9, At(kDay, 8), At(kDay, 12));
  QueryReceiver receiver;
  dm->ConnectQueryEventSignals(1, At(kDay, 0), At(kDay, 20), &receiver, QueryReceiver::AllSlots());
  // Server 1 holds two segments, yet is connected once.
  EmitResults(1);
  EmitResults(9);
  EmitResults(2);  // holds nothing of the range
  // Two events from each of two holders. A second connection to server 1, or one to server 2,
  // would make it 6.
  EXPECT_EQ(receiver.arrivals.load(), 4);
  EXPECT_EQ(receiver.lastProgress.load(), 50);
  EXPECT_EQ(receiver.none.load(), 2);
  EXPECT_EQ(receiver.failures.load(), 2);
  EXPECT_EQ(receiver.successes.load(), 2);

  dm->DisconnectQueryEventSignals(&receiver);
  EmitResults(1);
  EmitResults(9);
  EXPECT_EQ(receiver.successes.load(), 2);
  EXPECT_EQ(receiver.arrivals.load(), 4);
}

TEST_F(EventQueryTest, AMissingSlotNameLeavesOnlyThatSignalUnconnected) {
  QueryReceiver receiver;
  QMap<QString, const char *> slotNames = QueryReceiver::AllSlots();
  slotNames.remove(QStringLiteral("NoEventArrival"));
  dm->ConnectQueryEventSignals(2, At(kDay, 0), At(kDay, 20), &receiver, slotNames);
  EmitResults(2);
  EXPECT_EQ(receiver.none.load(), 0);
  // One emission with two events, so the other signals stay connected when a name is absent from
  // the map.
  EXPECT_EQ(receiver.arrivals.load(), 2);
  EXPECT_EQ(receiver.failures.load(), 1);
  EXPECT_EQ(receiver.successes.load(), 1);
  dm->DisconnectQueryEventSignals(&receiver);
}

TEST_F(EventQueryTest, WithoutAResolverNothingIsAskedStoppedOrConnected) {
  dm->SetSourceResolver(nullptr, nullptr);
  QMap<IServerAgent *, int> queried;
  dm->StartEventQuery(Query(1, At(kDay, 0), At(kDay, 6)), queried);
  // Even server id 0, which otherwise reaches every server, does nothing without a resolver; the
  // cancel check below covers both stop calls.
  dm->StopEventQuery(0, 0, 0);
  dm->StopEventQuery(1, At(kDay, 0), At(kDay, 6));
  QueryReceiver receiver;
  dm->ConnectQueryEventSignals(1, At(kDay, 0), At(kDay, 6), &receiver, QueryReceiver::AllSlots());
  EmitResults(1);
  EXPECT_TRUE(queried.isEmpty());
  EXPECT_TRUE(Queries(1).empty());
  EXPECT_TRUE(Cancels(1).empty());
  EXPECT_EQ(receiver.successes.load(), 0);
}

}  // namespace

#include "test_device_manager_event_query.moc"
