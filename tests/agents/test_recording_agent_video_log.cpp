// The recording agent's video-log chain over the real video-log query and
// the recording peer: one query at a time, one advance per query whatever
// its notifications, the hour map, failures and HTTP errors, and the drop
// of everything pending while the server is disconnected.
#include <gtest/gtest.h>

#include <QDateTime>

#include "engine/devices/support/Time64.h"
#include "peers/PlaybackPeer.h"
#include "sysutils/Settings.h"
#include "tests/agents/RecordingAgentProbe.h"

using namespace AgentTests;
using namespace std::chrono_literals;

namespace recording_agent_video_log_test {

constexpr qulonglong kVideoLogServer = 3;
constexpr qulonglong kDevice = 12;
constexpr int64_t kHour = 36000000000LL;

time64_t At(const QDate &day, int hour, int minute) {
  return QDateTimeToTime64(QDateTime(day, QTime(hour, minute), Qt::UTC));
}

const QDate kDay(2021, 3, 4);
const time64_t kDayStart = At(kDay, 0, 0);
const time64_t kDayEnd = kDayStart + 24 * kHour;

std::string Piece(time64_t start, int duration, int seq) {
  return "<item><startTime>" + std::to_string(start) + "</startTime><duration>" + std::to_string(duration) +
         "</duration><fileSeqNo>" + std::to_string(seq) + "</fileSeqNo></item>";
}

std::string Answer(const std::string &pieces, int code = 1000) {
  std::string children;
  if (!pieces.empty())
    children = "<log><cameraId><server>" + std::to_string(kVideoLogServer) + "</server><device>" +
               std::to_string(kDevice) + "</device></cameraId><data>" + pieces + "</data></log>";
  return children + "<errorCode>" + std::to_string(code) + "</errorCode>";
}

// The chain's signals as they arrive, on whatever thread emits them.
class LogSignals {
 public:
  struct Finished {
    qulonglong server;
    int type;
    long long start;
    long long end;
  };
  struct Arrival {
    qulonglong server;
    qulonglong device;
    QDate day;
    QList<RecordingLogItem> items;
  };
  struct Failed {
    QList<unsigned long long> sources;
    QDate day;
    int result;
    size_t finishedBefore;  // finishes already seen when it came
  };
  struct Succeeded {
    qulonglong target;
    qulonglong host;
    QList<qulonglong> sources;
    time64_t start;
    time64_t end;
  };

  void Connect(IServerAgent &agent) {
    QObject::connect(&agent, &IServerAgent::GetLogFinished,
                     [this](qulonglong server, LogType type, long long start, long long end) {
                       Add([&] { finished.push_back({server, type, start, end}); });
                     });
    QObject::connect(&agent,
                     QOverload<qulonglong, qulonglong, QDate, QList<RecordingLogItem> &>::of(&IServerAgent::LogArrival),
                     [this](qulonglong server, qulonglong device, QDate day, QList<RecordingLogItem> &items) {
                       Add([&] { arrivals.push_back({server, device, day, items}); });
                     });
    QObject::connect(&agent, &IServerAgent::GetLogFailed,
                     [this](QList<unsigned long long> sources, QDate day, int result) {
                       Add([&] { failed.push_back({sources, day, result, finished.size()}); });
                     });
    QObject::connect(
        &agent, &IServerAgent::GetRecordingLogSucceeded,
        [this](qulonglong target, qulonglong host, QList<qulonglong> sources, time64_t start, time64_t end) {
          Add([&] { succeeded.push_back({target, host, sources, start, end}); });
        });
  }

  bool WaitFinished(size_t n) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, 10s, [&] { return finished.size() >= n; });
  }
  std::vector<Finished> Finishes() {
    std::lock_guard<std::mutex> guard(lock);
    return finished;
  }
  std::vector<Arrival> Arrivals() {
    std::lock_guard<std::mutex> guard(lock);
    return arrivals;
  }
  std::vector<Succeeded> Successes() {
    std::lock_guard<std::mutex> guard(lock);
    return succeeded;
  }
  std::vector<Failed> Failures() {
    std::lock_guard<std::mutex> guard(lock);
    return failed;
  }

 private:
  template <class F>
  void Add(F &&f) {
    {
      std::lock_guard<std::mutex> guard(lock);
      f();
    }
    changed.notify_all();
  }

  std::mutex lock;
  std::condition_variable changed;
  std::vector<Finished> finished;
  std::vector<Arrival> arrivals;
  std::vector<Succeeded> succeeded;
  std::vector<Failed> failed;
};

class RecordingAgentVideoLog : public ::testing::Test {
 protected:
  RecordingAgentVideoLog() : saved(SysUtils::settings()) {
    SysUtils::settings().reconnectBackoffMicros = 30000;
    SysUtils::settings().connectTimeoutMicros = 2000000;
  }
  ~RecordingAgentVideoLog() override {
    // The agent's query objects read the settings until they are gone.
    agentOwner.reset();
    SysUtils::settings() = saved;
  }

  // Holds the worker while `queue` runs, so that what it queues is all
  // there before the first advance is taken.
  static void WhileHeld(RecordingAgentProbe &agent, const std::function<void()> &queue) {
    agent.Close();
    agent.RequestFisheyeCalibration(1);
    ASSERT_TRUE(agent.WaitHeld());
    queue();
    agent.Open();
  }

  RecordingAgentProbe *MakeAgent(bool connected = true) {
    agentOwner = std::make_unique<RecordingAgentProbe>(kVideoLogServer, connected);
    RecordingAgentProbe *agent = agentOwner.get();
    agent->SetBasicInfo("127.0.0.1", peer.port(), kVideoLogServer, kVideoLogServer);
    agent->SetAccount("admin", "secret");
    agent->SetSessionId(41);
    signals_.Connect(*agent);
    return agent;
  }
  static SourcePairList Pairs() { return {qMakePair(kVideoLogServer, kDevice)}; }

  // Waits until the worker has taken `n` advances, then until it has run
  // whatever the last one queued.
  static void Settle(RecordingAgentProbe &agent, int n) {
    for (int i = 0; i < 1000 && agent.Count(kRequestNextVideoLog) < n; ++i) std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(agent.Drain());
  }

  SysUtils::Settings saved;
  EngineLines lines;
  Peers::PlaybackPeer peer;
  // Outlives the agent, whose query threads emit into it until it goes.
  LogSignals signals_;
  std::unique_ptr<RecordingAgentProbe> agentOwner;
};

TEST_F(RecordingAgentVideoLog, TwoQueriesInARowShareOneAdvance) {
  peer.setVideoLogAnswer(Answer(Piece(kDayStart + kHour, 10, 1)));
  RecordingAgentProbe *agent = MakeAgent();
  WhileHeld(*agent, [&] {
    agent->GetRecordingLog(Pairs(), kDayStart, kDayEnd, kRequestTypeGetLogs);
    agent->GetRecordingLog(Pairs(), kDayStart + kHour, kDayEnd, kRequestTypeGetLogs);
  });
  ASSERT_TRUE(signals_.WaitFinished(2));
  Settle(*agent, 3);
  // One advance started the chain and each query's end queued one more.
  EXPECT_EQ(agent->Count(kRequestNextVideoLog), 3);
  const auto finishes = signals_.Finishes();
  ASSERT_EQ(finishes.size(), 2u);
  EXPECT_EQ(finishes[0].start, kDayStart);
  EXPECT_EQ(finishes[1].start, kDayStart + kHour);
  EXPECT_EQ(signals_.Arrivals().size(), 2u);
  EXPECT_EQ(signals_.Successes().size(), 2u);
  EXPECT_EQ(peer.requests("getVideoLog").size(), 2u);
  EXPECT_EQ(lines.CountContaining("GetVideoLog succeeds."), 2);
}

TEST_F(RecordingAgentVideoLog, FinishedWithoutData) {
  peer.setVideoLogAnswer(Answer(""));
  RecordingAgentProbe *agent = MakeAgent();
  agent->GetRecordingLog(Pairs(), kDayStart, kDayEnd, kRequestTypeGetLogs);
  ASSERT_TRUE(signals_.WaitFinished(1));
  Settle(*agent, 2);
  EXPECT_EQ(lines.CountContaining("server id : 3 / GetVideoLog succeeds -> no data."), 1);
  const auto finishes = signals_.Finishes();
  ASSERT_EQ(finishes.size(), 1u);
  EXPECT_EQ(finishes[0].server, kVideoLogServer);
  EXPECT_EQ(finishes[0].type, LogTypeRecording);
  EXPECT_EQ(finishes[0].start, kDayStart);
  EXPECT_EQ(finishes[0].end, kDayEnd);
  const auto successes = signals_.Successes();
  ASSERT_EQ(successes.size(), 1u);
  EXPECT_EQ(successes[0].target, kVideoLogServer);
  EXPECT_EQ(successes[0].host, kVideoLogServer);
  EXPECT_TRUE(successes[0].sources.isEmpty());
  EXPECT_TRUE(signals_.Arrivals().empty());
}

TEST_F(RecordingAgentVideoLog, PiecesAndTheirHourMap) {
  const time64_t first = At(kDay, 1, 10);
  const time64_t second = At(kDay, 3, 59);
  peer.setVideoLogAnswer(Answer(Piece(first, 600000000, 1) + Piece(second, 300000000, 2)));
  RecordingAgentProbe *agent = MakeAgent();
  agent->GetRecordingLog(Pairs(), kDayStart, kDayEnd, kRequestTypeGetLogs);
  ASSERT_TRUE(signals_.WaitFinished(1));
  Settle(*agent, 2);

  EXPECT_EQ(lines.CountContaining("(UTC) get_videolog / server id : 3 / device num : 1 / 2021 / 3 / 4 0 : 0 : 0 ~ "
                                  "2021 / 3 / 5 0 : 0 : 0"),
            1);
  EXPECT_EQ(lines.CountContaining("(UTC) host server id : 3 / target server id : 3 / device id : 12 / "
                                  "RequestType_GetLogs(video log) / size : 2 / 2021 / 3 / 4 1 : 10 : 0 ~ "
                                  "2021 / 3 / 4 3 : 59 : 30 / 010100000000000000000000"),
            1)
      << lines.Find("host server id");
  const auto arrivals = signals_.Arrivals();
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_EQ(arrivals[0].server, kVideoLogServer);
  EXPECT_EQ(arrivals[0].device, kDevice);
  EXPECT_EQ(arrivals[0].day, kDay);
  ASSERT_EQ(arrivals[0].items.size(), 2);
  EXPECT_EQ(arrivals[0].items[0].logServerId, kVideoLogServer);
  EXPECT_EQ(arrivals[0].items[0].startTime, first);
  EXPECT_EQ(arrivals[0].items[0].duration, 600000000);
  EXPECT_EQ(arrivals[0].items[0].fileSeqNo, 1);
  EXPECT_EQ(arrivals[0].items[1].startTime, second);
  EXPECT_EQ(arrivals[0].items[1].fileSeqNo, 2);
  const auto successes = signals_.Successes();
  ASSERT_EQ(successes.size(), 1u);
  EXPECT_EQ(successes[0].sources, QList<qulonglong>({kDevice}));
  EXPECT_EQ(successes[0].start, kDayStart);
  EXPECT_EQ(successes[0].end, kDayEnd);
  EXPECT_EQ(lines.CountContaining("GetVideoLog succeeds."), 1);
}

// A failure code and then the finished notification: one cycle, failed.
TEST_F(RecordingAgentVideoLog, FailureThenFinishEndsOnce) {
  peer.setVideoLogAnswer(Answer("", 1005));
  RecordingAgentProbe *agent = MakeAgent();
  agent->GetRecordingLog(Pairs(), kDayStart, kDayEnd, kRequestTypeGetLogs);
  ASSERT_TRUE(signals_.WaitFinished(1));
  Settle(*agent, 2);
  EXPECT_EQ(lines.CountContaining("server id : 3 / GetLogs fails. code = 1005"), 1);
  EXPECT_EQ(lines.CountContaining("server id : 3 / GetVideoLog fails."), 1);
  EXPECT_EQ(signals_.Finishes().size(), 1u);
  EXPECT_TRUE(signals_.Successes().empty());
  EXPECT_EQ(agent->Count(kRequestNextVideoLog), 2);
  // Told as failed, for the sources asked, before the cycle's end.
  const auto failures = signals_.Failures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].sources, QList<unsigned long long>{kDevice});
  EXPECT_EQ(failures[0].result, 1005);
  EXPECT_EQ(failures[0].finishedBefore, 0u);
}

// The second generation sends nothing after an HTTP error status: the error
// ends the cycle, the chain moves on exactly once, and the next query runs
// to its own end.
TEST_F(RecordingAgentVideoLog, HttpErrorAloneAdvancesOnce) {
  peer.setVideoLogAnswer("", 500);
  RecordingAgentProbe *agent = MakeAgent();
  agent->GetRecordingLog(Pairs(), kDayStart, kDayEnd, kRequestTypeGetLogs);
  ASSERT_TRUE(signals_.WaitFinished(1));
  Settle(*agent, 2);
  EXPECT_EQ(lines.CountContaining("server id : 3 / GetLogs http error. code = 500"), 1);
  EXPECT_EQ(lines.CountContaining("server id : 3 / GetVideoLog fails."), 1);
  EXPECT_TRUE(signals_.Successes().empty());
  EXPECT_EQ(agent->Count(kRequestNextVideoLog), 2);
  ASSERT_EQ(signals_.Failures().size(), 1u);
  EXPECT_EQ(signals_.Failures()[0].result, 500);
  EXPECT_EQ(signals_.Failures()[0].finishedBefore, 0u);

  peer.setVideoLogAnswer(Answer(Piece(kDayStart + kHour, 10, 1)));
  agent->GetRecordingLog(Pairs(), kDayStart + kHour, kDayEnd, kRequestTypeGetLogs);
  ASSERT_TRUE(signals_.WaitFinished(2));
  Settle(*agent, 4);
  EXPECT_EQ(agent->Count(kRequestNextVideoLog), 4);
  const auto finishes = signals_.Finishes();
  ASSERT_EQ(finishes.size(), 2u);
  EXPECT_EQ(finishes[1].start, kDayStart + kHour);
  EXPECT_EQ(signals_.Successes().size(), 1u);
  EXPECT_EQ(signals_.Arrivals().size(), 1u);
  EXPECT_EQ(signals_.Failures().size(), 1u);
}

TEST_F(RecordingAgentVideoLog, DisconnectedServerDropsEveryPendingQuery) {
  RecordingAgentProbe *agent = MakeAgent(false);
  WhileHeld(*agent, [&] {
    for (int i = 0; i < 3; ++i) agent->GetRecordingLog(Pairs(), kDayStart + i * kHour, kDayEnd, kRequestTypeGetLogs);
  });
  ASSERT_TRUE(signals_.WaitFinished(3));
  Settle(*agent, 1);
  // One drop line, but every dropped query still ends its cycle, in order:
  // the log cache waits for each one.
  EXPECT_EQ(lines.CountContaining("(UTC) drop get_videolog request / server id : 3 / device num : 1 / 2021 / 3 / 4 0 "
                                  ": 0 : 0 ~ 2021 / 3 / 5 0 : 0 : 0"),
            1);
  const auto finishes = signals_.Finishes();
  ASSERT_EQ(finishes.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(finishes[i].start, kDayStart + i * kHour) << i;
  // Each is told as failed before its end: its caller learns nothing was asked.
  const auto failures = signals_.Failures();
  ASSERT_EQ(failures.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(failures[i].finishedBefore, i) << i;
    EXPECT_EQ(failures[i].sources, QList<unsigned long long>{kDevice}) << i;
    EXPECT_NE(failures[i].result, 0) << i;
  }
  EXPECT_EQ(agent->Count(kRequestNextVideoLog), 1);
  EXPECT_EQ(peer.requests("getVideoLog").size(), 0u);

  // The chain is idle again: a later query, once connected, runs.
  agent->SetConnectStatus(IServerAgent::ConnectStatus_Connected);
  peer.setVideoLogAnswer(Answer(""));
  agent->GetRecordingLog(Pairs(), kDayStart, kDayEnd, kRequestTypeGetLogs);
  ASSERT_TRUE(signals_.WaitFinished(4));
}

// Queries still waiting when the agent goes are released with it.
TEST_F(RecordingAgentVideoLog, DestroyedWithQueriesPending) {
  peer.setVideoLogAnswer(Answer(Piece(kDayStart + kHour, 10, 1)));
  RecordingAgentProbe *agent = MakeAgent();
  agent->Close();
  agent->StartRecording(1, true);
  ASSERT_TRUE(agent->WaitHeld());
  for (int i = 0; i < 3; ++i) agent->GetRecordingLog(Pairs(), kDayStart, kDayEnd, kRequestTypeGetLogs);
  // Opening the gate on the way out may let the first query start; the
  // other two never do, and all three are released (leak check).
  agentOwner.reset();
  EXPECT_LE(peer.requests("getVideoLog").size(), 1u);
}

}  // namespace recording_agent_video_log_test
