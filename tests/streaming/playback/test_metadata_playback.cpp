// Playback of a metadata source against the recording peer: transactions
// asked for by seek, next and previous requests, held about ten seconds
// ahead of the clock, and handed to the video callback in time order with
// their text and line information.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PlaybackTestSupport.h"
#include "engine/streaming/playback/MetadataPBSession.h"
#include "engine/streaming/playback/PBProtocol.h"
#include "engine/streaming/playback/PlaybackPlayer.h"
#include "support/ClockSteps.h"
#include "sysutils/ManualClock.h"

using namespace PlaybackTest;

namespace {

constexpr int kTransactions = 40;
constexpr int64_t kEvery = 5000000;  // 0.5 s

int64_t txTime(int i) { return kTimeBase + i * kEvery; }

std::vector<Peers::PlaybackPeer::Transaction> Transactions() {
  std::vector<Peers::PlaybackPeer::Transaction> out;
  for (int i = 0; i < kTransactions; ++i) {
    const std::string text = "tx" + std::to_string(100 + i);
    out.push_back(
        {txTime(i), Peers::PlaybackPeer::MetadataItem(5, 78, txTime(i), txTime(i) + kEvery / 2, text, {txTime(i)})});
  }
  return out;
}

struct Records {
  struct Record {
    int64_t time;
    std::string text;
    int32_t lines;
  };
  static void Video(time64_t time, SysUtils::RefcntPointer* data, int32_t size, int32_t, int32_t,
                    const IPBPlayer::frameInfo* info, void* self) {
    Records* r = static_cast<Records*>(self);
    Record rec{time, data && data->buffer() ? std::string(static_cast<const char*>(data->buffer()), size) : "",
               info ? info->lineInfoCount : -1};
    std::lock_guard<std::mutex> l(r->m);
    r->got.push_back(rec);
    r->cv.notify_all();
  }
  bool waitFor(size_t n) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, std::chrono::seconds(30), [&] { return got.size() >= n; });
  }
  std::vector<Record> copy() {
    std::lock_guard<std::mutex> l(m);
    return got;
  }
  std::mutex m;
  std::condition_variable cv;
  std::vector<Record> got;
};

}  // namespace

// The first connection kept, or lost while paused after a few batches: the
// session connects again, and what it handed on before is not handed on again.
struct HoldCase {
  const char* name;
  int dropAfter;  // transactions the first connection sends before it closes (-1: kept)
};

class MetadataHoldTest : public ::testing::TestWithParam<HoldCase> {
 protected:
  void TearDown() override {
    Streaming::playbackSettings() = Streaming::PlaybackSettings();
    SysUtils::settings().reconnectBackoffMicros = SysUtils::Settings().reconnectBackoffMicros;
  }
};

TEST_P(MetadataHoldTest, TransactionsAreHeldAheadOfTheClockAndDeliveredInOrder) {
  const HoldCase c = GetParam();
  shortenClocks();
  Streaming::playbackSettings().clockUnitsPerMicro = 40;  // four times real time
  Peers::PlaybackPeer peer;
  peer.setTransactions(Transactions(), 4);
  if (c.dropAfter >= 0) peer.dropAfterParts(0, c.dropAfter);
  Records records;
  Delivered status;
  // Before the session is removed: its disconnect may be followed by a
  // connect of the session thread before that thread stops.
  std::vector<Peers::PlaybackPeer::Request> connects;
  {
    Streaming::PlaybackPlayer player;
    SConnectInfo info = recordFor(peer.port(), Streaming::kGenerationFirst);  // the session speaks the second anyway
    info.streamKind = Streaming::kStreamKindMetadata;
    IPBPlayer::Session* session = nullptr;
    player.PauseAt(txTime(0));
    ASSERT_TRUE(
        player.AddSession(&session, &info, &Records::Video, &records, nullptr, nullptr, &Delivered::Status, &status));
    ASSERT_NE(dynamic_cast<Streaming::MetadataPBSession*>(static_cast<Streaming::BaseSession*>(session)), nullptr);
    if (c.dropAfter >= 0) {
      // Still paused on the second connection: it seeks, and fetches from there.
      ASSERT_TRUE(peer.waitUntil(std::chrono::seconds(30), [&] {
        for (const auto& r : peer.requests("nextTransaction"))
          if (r.connection > 0) return true;
        return false;
      }));
      EXPECT_TRUE(status.hasStatusCopy(Streaming::kPlaybackConnectionFailed));
    }
    // Paused at the first transaction: what runs more than 10 s ahead is not asked for.
    ASSERT_TRUE(records.waitFor(20));
    const auto paused = records.copy();
    EXPECT_LE(paused.size(), 28u);
    for (size_t i = 0; i < paused.size(); ++i) EXPECT_EQ(paused[i].time, txTime(static_cast<int>(i))) << i;
    EXPECT_FALSE(peer.requests("seekTransaction").empty());
    player.Play();
    ASSERT_TRUE(records.waitFor(kTransactions));
    connects = peer.requests("playbackConnect");
    player.Stop();
    EXPECT_TRUE(player.RemoveSession(&session));
  }
  const auto got = records.copy();
  ASSERT_GE(got.size(), static_cast<size_t>(kTransactions));
  // Every transaction once, in time order (a seek may bring the last ones again).
  for (int i = 0; i < kTransactions; ++i) {
    EXPECT_EQ(got[i].time, txTime(i)) << i;
    EXPECT_EQ(got[i].text, "tx" + std::to_string(100 + i)) << i;
    EXPECT_EQ(got[i].lines, 1) << i;
  }
  // The requests were the second generation's, on the playback path.
  const auto seeks = peer.requests("seekTransaction");
  ASSERT_FALSE(seeks.empty());
  EXPECT_EQ(seeks[0].time, txTime(0));
  EXPECT_NE(seeks[0].head.find("POST /api/playback"), std::string::npos);
  ASSERT_FALSE(connects.empty());
  EXPECT_EQ(connects[0].connection, 0);
  if (c.dropAfter < 0) {
    EXPECT_EQ(connects.size(), 1u);
  } else {
    ASSERT_GE(connects.size(), 2u);
    EXPECT_GT(connects[1].connection, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Connections, MetadataHoldTest,
                         ::testing::Values(HoldCase{"Kept", -1}, HoldCase{"LostWhilePausedAfterTwoBatches", 8}),
                         [](const ::testing::TestParamInfo<HoldCase>& i) { return std::string(i.param.name); });

// Answers without transactions past the end: the session goes on asking,
// once per wait, and shows nothing more.
TEST(MetadataPlayback, PastTheEndEmptyAnswersAreAskedAgainWithoutNewRecords) {
  shortenClocks();
  Peers::PlaybackPeer peer;
  auto few = Transactions();
  few.resize(8);                  // 3.5 s: never far enough ahead to be held
  peer.setTransactions(few, 50);  // all in the first answer
  Records records;
  Delivered status;
  {
    Streaming::PlaybackPlayer player;
    SConnectInfo info = recordFor(peer.port());
    info.streamKind = Streaming::kStreamKindMetadata;
    IPBPlayer::Session* session = nullptr;
    player.PauseAt(txTime(0));
    ASSERT_TRUE(
        player.AddSession(&session, &info, &Records::Video, &records, nullptr, nullptr, &Delivered::Status, &status));
    ASSERT_TRUE(records.waitFor(8));
    // Past the end: the empty answers keep coming, one per wait of the session.
    ASSERT_TRUE(peer.waitForRequests("nextTransaction", 3, std::chrono::seconds(20)));
    EXPECT_TRUE(player.RemoveSession(&session));
  }
  EXPECT_EQ(records.copy().size(), 8u);
}

// A session paused at a transaction, with what it fetched first handed on;
// the engine's clock is the test's, so that nothing waits out a timer the
// test did not step.
struct MetadataScene {
  Peers::PlaybackPeer& peer;
  Streaming::PlaybackPlayer& player;
  IPBPlayer::Session* session;
  Records& records;
  SysUtils::ManualClock& clock;

  // The index of the first request of `op` sent since `from` requests in
  // all (the count of all requests when there is none).
  size_t firstSince(size_t from, const std::string& op) const {
    const auto all = peer.requests();
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].op == op) return i;
    return all.size();
  }
  // The requests of `op` sent since `from` requests in all.
  std::vector<Peers::PlaybackPeer::Request> since(size_t from, const std::string& op) const {
    const auto all = peer.requests();
    std::vector<Peers::PlaybackPeer::Request> out;
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].op == op) out.push_back(all[i]);
    return out;
  }
  // Steps the clock 10 ms at a time, leaving the session real time after
  // each step, until `done` holds; false when it still does not after
  // `steps` steps.
  bool stepUntil(const std::function<bool()>& done, int steps = 300) {
    TestSupport::ClockSteps stepper(clock, 10000);
    return stepper.runUntil(
        [](std::chrono::milliseconds) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          return true;
        },
        done, steps);
  }
};

// What the session does besides playing forward: a frame step seeks to the
// clock and asks for the one transaction on (or back), and moves the clock
// to it; reverse play asks for earlier transactions with previous-transaction
// requests only; an empty answer holds the next request for the session's
// whole wait (200 ms of the engine's clock), where an answer with items is
// followed at once.
TEST(MetadataPlayback, StepsReversePlayAndTheWaitAfterAnEmptyAnswer) {
  struct Row {
    const char* name;
    int pausedAt;     // transaction the player is paused at
    size_t received;  // records handed on before the row acts
    std::function<void(MetadataScene&)> act;
    bool holdEmpty = false;  // answers with nothing wait until the row lets them go
  };
  const auto step = [](bool forward) {
    return [forward](MetadataScene& s) {
      const size_t before = s.peer.requests().size();
      const size_t shown = s.records.copy().size();
      const int32_t from = 10;
      if (forward)
        s.player.NextFrame(s.session);
      else
        s.player.PreviousFrame(s.session);
      const int32_t to = forward ? from + 1 : from - 1;
      EXPECT_TRUE(s.stepUntil([&] { return s.player.GetTime() == txTime(to); }))
          << "clock at " << (s.player.GetTime() - kTimeBase) / kEvery;
      // The step's seek to the clock, then its own request.
      const auto seeks = s.since(before, "seekTransaction");
      ASSERT_FALSE(seeks.empty());
      EXPECT_EQ(seeks.front().time, txTime(from));
      EXPECT_FALSE(s.since(before, forward ? "nextTransaction" : "prevTransaction").empty());
      const auto got = s.records.copy();
      ASSERT_GT(got.size(), shown);
      EXPECT_EQ(got[shown].time, txTime(to)) << "the first record the step hands on";
    };
  };
  const Row rows[] = {
      {"next frame", 10, 21, step(true)},
      {"previous frame", 10, 21, step(false)},
      {"reverse play", 30, 10,
       [](MetadataScene& s) {
         const size_t before = s.peer.requests().size();
         const size_t shown = s.records.copy().size();
         s.player.ReversePlay();
         // The reverse reaches the session without the clock moving: it
         // seeks a second behind the clock first.
         ASSERT_TRUE(
             s.peer.waitUntil(std::chrono::seconds(30), [&] { return !s.since(before, "seekTransaction").empty(); }));
         // Every transaction from a second behind the clock down to 22.
         const auto handedOn = [&](int i) {
           const auto got = s.records.copy();
           return std::any_of(got.begin() + static_cast<long>(shown), got.end(),
                              [&](const Records::Record& r) { return r.time == txTime(i); });
         };
         EXPECT_TRUE(s.stepUntil([&] {
           for (int i = 22; i <= 28; ++i)
             if (!handedOn(i)) return false;
           return true;
         }));
         EXPECT_GE(s.since(before, "prevTransaction").size(), 5u);
         // A next request may have gone out before the session heard of the reverse.
         EXPECT_TRUE(s.since(s.firstSince(before, "seekTransaction"), "nextTransaction").empty())
             << "reverse play asks backwards only";
       }},
      {"reverse play while an empty answer is on its way", 30, 10,
       [](MetadataScene& s) {
         // The next request past the last transaction waits for its answer
         // when the reverse comes; the session takes the reverse meanwhile,
         // and the empty answer must not hold the reverse's seek for the
         // whole wait (the engine's clock stands).
         ASSERT_TRUE(s.peer.waitUntil(std::chrono::seconds(30),
                                      [&] { return s.peer.requests("nextTransaction").size() >= 10; }));
         const size_t before = s.peer.requests().size();
         s.player.ReversePlay();
         std::this_thread::sleep_for(std::chrono::milliseconds(100));
         s.peer.holdEmptyTransactionAnswers(false);
         EXPECT_TRUE(
             s.peer.waitUntil(std::chrono::seconds(30), [&] { return !s.since(before, "seekTransaction").empty(); }));
       },
       true},
      {"an empty answer", 36, 0,
       [](MetadataScene& s) {
         // Past the last transaction a next request has nothing; with the
         // engine's clock standing, the session then asks nothing more. One
         // step first lets the player publish its pause, whose seek the
         // session takes and fetches from again.
         const auto nexts = [&] { return s.peer.requests("nextTransaction").size(); };
         ASSERT_TRUE(s.peer.waitUntil(std::chrono::seconds(30), [&] { return nexts() >= 4; }));
         TestSupport::ClockSteps(s.clock, 10000).run(1, std::chrono::milliseconds(0));
         size_t quiet = 0;
         for (int i = 0; i < 100 && quiet != s.peer.requests().size(); ++i) {
           quiet = s.peer.requests().size();
           std::this_thread::sleep_for(std::chrono::milliseconds(300));
         }
         ASSERT_EQ(quiet, s.peer.requests().size()) << "the session went on asking on a standing clock";
         ASSERT_EQ(s.peer.requests().back().op, "nextTransaction");
         const size_t asked = nexts();
         // The wait began at the present reading of the clock or one step
         // before it: nothing for 180 ms, then a request within 220 ms.
         TestSupport::ClockSteps stepper(s.clock, 10000);
         stepper.run(18, std::chrono::milliseconds(30));
         EXPECT_EQ(nexts(), asked) << "asked again before its wait ran out";
         // By 220 ms the request is due; how soon it leaves after that is
         // the machine's business, so the test waits in real time.
         stepper.run(4, std::chrono::milliseconds(30));
         EXPECT_TRUE(s.peer.waitUntil(std::chrono::seconds(30), [&] { return nexts() > asked; }))
             << "not asked again once its wait ran out";
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Streaming::playbackSettings() = Streaming::PlaybackSettings();
    Streaming::playbackSettings().configFile = "playback-test-none.ini";
    SysUtils::ManualClock clock;
    Peers::PlaybackPeer peer;
    peer.setTransactions(Transactions(), 1);
    peer.holdEmptyTransactionAnswers(row.holdEmpty);
    Records records;
    Delivered status;
    {
      Streaming::PlaybackPlayer player;
      SConnectInfo info = recordFor(peer.port());
      info.streamKind = Streaming::kStreamKindMetadata;
      IPBPlayer::Session* session = nullptr;
      player.PauseAt(txTime(row.pausedAt));
      ASSERT_TRUE(
          player.AddSession(&session, &info, &Records::Video, &records, nullptr, nullptr, &Delivered::Status, &status));
      MetadataScene scene{peer, player, session, records, clock};
      ASSERT_TRUE(scene.stepUntil([&] { return records.copy().size() >= row.received; }));
      row.act(scene);
      player.Stop();
      EXPECT_TRUE(player.RemoveSession(&session));
    }
  }
  Streaming::playbackSettings() = Streaming::PlaybackSettings();
}
