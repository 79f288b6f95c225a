// FrameQueue, "liveview.ini", codec names and the live request texts of both
// server generations.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/streaming/live/ConnectInfo.h"
#include "engine/streaming/live/FrameQueue.h"
#include "engine/streaming/live/LVProtocol.h"
#include "engine/streaming/live/LVSession.h"
#include "engine/streaming/live/LiveSettings.h"
#include "engine/streaming/live/LiveviewConfig.h"
#include "sysutils/Settings.h"

using namespace Streaming;

namespace {

// Exercises the pieces of live streaming that need no server: the element queue, the config file
// reader, the codec name table, and the builders of request texts and status codes. The queue
// tests fill a FrameQueue with counted elements and compare the live count with what the queue
// should still own, at times with a second thread blocked in Push or WaitNotEmpty. That count is
// shared by the whole process, so a test that leaked an element would also upset the ones after
// it. The remaining tests compare returned texts and numbers with literals.
struct Counted {
  static std::atomic<int> alive;
  int value;
  int64_t time;  // what InsertByTime orders by
  // Only this constructor counts up. An implicit copy would be counted down when destroyed but
  // never up, so elements travel by unique_ptr alone.
  explicit Counted(int v) : value(v), time(v) { ++alive; }
  ~Counted() { --alive; }
};
std::atomic<int> Counted::alive{0};

// The process id keeps test binaries running side by side apart. Within one process the same name
// gives the same path, so a user has to remove its file before the next case.
std::string tempPath(const std::string& name) {
  return ::testing::TempDir() + "/" + name + "_" + std::to_string(::getpid());
}

}  // namespace

TEST(LiveFrameQueue, FifoOrderAndOwnership) {
  {
    // Capacity 0 has to mean unbounded: the five pushes below run on this one thread, and a bound
    // would block them with nobody to pop.
    FrameQueue<Counted> q(0);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(q.Push(std::make_unique<Counted>(i)));
    EXPECT_EQ(q.Count(), 5);
    EXPECT_EQ(q.Front()->value, 0);
    int peeked = -1;
    EXPECT_TRUE(q.PeekFront([&](const Counted& c) { peeked = c.value; }));
    EXPECT_EQ(peeked, 0);
    EXPECT_EQ(q.Pop()->value, 0);
    std::unique_ptr<Counted> second = q.Pop();
    EXPECT_EQ(second->value, 1);
    // Five were made. Element 0 died with the temporary that Pop returned, while element 1 is
    // still held by second, so three queued plus one held gives 4.
    EXPECT_EQ(Counted::alive.load(), 4);
  }
  // The three left were destroyed with the queue.
  EXPECT_EQ(Counted::alive.load(), 0);
}

TEST(LiveFrameQueue, BoundedPushWaitsUntilPopAndStopReleasesIt) {
  FrameQueue<Counted> q(1);
  ASSERT_TRUE(q.Push(std::make_unique<Counted>(1)));
  std::atomic<bool> pushed{false};
  std::thread producer([&] {
    q.Push(std::make_unique<Counted>(2));
    pushed = true;
  });
  // The pause gives the producer time to block. If it is scheduled late, pushed is still false, so
  // a slow machine cannot make the next check fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(pushed.load());
  q.Pop();
  producer.join();
  EXPECT_TRUE(pushed.load());
  // Element 1 was popped and element 2 took its place, so the queue is full again and the next
  // Push has to block.
  EXPECT_EQ(q.Count(), 1);

  std::atomic<int> result{-1};
  // Whether this Push is already waiting when Stop comes or only starts afterwards, it returns
  // false, so the result does not depend on the short sleep below.
  std::thread blocked([&] { result = q.Push(std::make_unique<Counted>(3)) ? 1 : 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  q.Stop();
  blocked.join();
  EXPECT_EQ(result.load(), 0);  // refused, element destroyed
  EXPECT_EQ(q.Pop(), nullptr);  // stopped
  q.Clear();                    // re-opens
  EXPECT_EQ(q.Count(), 0);
  EXPECT_TRUE(q.Push(std::make_unique<Counted>(4)));
  q.Clear();
  EXPECT_EQ(Counted::alive.load(), 0);
}

// Elements kept in order of time, from both ends; an element that is not
// taken (a time already queued, a stopped queue) is destroyed, and the nodes
// kept from earlier removals carry the next elements in the right place.
TEST(LiveFrameQueue, InsertByTimeKeepsOrderAndDestroysWhatItRefuses) {
  {
    FrameQueue<Counted> q(0);
    // The order 30, 10, 20 covers an insert into an empty queue, one before the front and one
    // between two elements.
    for (int t : {30, 10, 20}) EXPECT_TRUE(q.InsertByTime(std::make_unique<Counted>(t), -1));
    EXPECT_FALSE(q.InsertByTime(std::make_unique<Counted>(20), -1));
    EXPECT_EQ(Counted::alive.load(), 3);
    EXPECT_EQ(q.Pop()->value, 10);
    EXPECT_EQ(q.PopBack()->value, 30);
    // Two emptied nodes are kept now; new elements land in them in order.
    for (int t : {25, 5, 15}) EXPECT_TRUE(q.InsertByTime(std::make_unique<Counted>(t), -1));
    // Only 20 is left from the first round. 25 goes behind it, 5 before it and 15 between 5 and
    // 20.
    std::vector<int> order;
    while (std::unique_ptr<Counted> c = q.Pop()) order.push_back(c->value);
    EXPECT_EQ(order, (std::vector<int>{5, 15, 20, 25}));
    EXPECT_TRUE(q.InsertByTime(std::make_unique<Counted>(1), -1));
    q.Stop();
    EXPECT_FALSE(q.InsertByTime(std::make_unique<Counted>(2), -1));
    EXPECT_FALSE(q.Push(std::make_unique<Counted>(3)));
    // The element with time 1 stays queued through Stop, while 2 and 3 were refused and destroyed.
    // The queue's destructor then has to free the survivor.
    EXPECT_EQ(Counted::alive.load(), 1);
  }
  EXPECT_EQ(Counted::alive.load(), 0);
}

// Two threads hand elements to each other through two queues, each side
// waiting on its queue without a useful bound: a producer that wakes a
// consumer after releasing the queue's lock must never lose the wake-up, or
// this test hangs (and fails on the test runner's time-out) instead of
// passing.
TEST(LiveFrameQueue, WaitingConsumerIsWokenByEveryPush) {
  constexpr int kRounds = 3000;
  // The int64_t operand matters: 3600 * 1000000 is 3.6 billion, which overflows a 32-bit int.
  constexpr int64_t kNoBound = int64_t{3600} * 1000000;
  // Only one element is under way at a time, since the main thread waits for the reply before
  // sending the next, so pong's bound of 1 never blocks the echo thread.
  FrameQueue<Counted> ping(0), pong(1);
  auto take = [&](FrameQueue<Counted>& q) {
    for (;;) {
      if (std::unique_ptr<Counted> c = q.Pop()) return c->value;
      // The result of the wait is not used. The loop asks Pop again, so a wait that ends with the
      // queue still empty just starts over.
      q.WaitNotEmpty(kNoBound);
    }
  };
  std::thread echo([&] {
    for (int i = 0; i < kRounds; ++i) pong.Push(std::make_unique<Counted>(take(ping) + 1));
  });
  int sum = 0;
  for (int i = 0; i < kRounds; ++i) {
    ping.Push(std::make_unique<Counted>(i));
    // The echo adds 1 to what it takes, so a round contributes (i + 1) - i = 1 and the total has
    // to be 3000.
    sum += take(pong) - i;
  }
  echo.join();
  EXPECT_EQ(sum, kRounds);
  EXPECT_EQ(Counted::alive.load(), 0);
}

// A consumer thread's stop flag set just before the queue is woken ends its
// wait, however the two interleave with the consumer's look at the flag.
TEST(LiveFrameQueue, StopFlagAndWakeAreNeverLost) {
  constexpr int64_t kNoBound = int64_t{3600} * 1000000;
  FrameQueue<Counted> q(0);
  for (int round = 0; round < 500; ++round) {
    std::atomic<bool> stop{false};
    std::thread consumer([&] {
      while (!stop.load()) q.WaitNotEmpty(kNoBound, &stop);
    });
    // Odd rounds yield first, which gives the consumer a better chance to be waiting already; even
    // rounds tend to hit it before or during its look at the flag.
    if (round % 2) std::this_thread::yield();
    // The flag must be set before Wake. The other way round, the consumer could wake, still read
    // false and go back to a wait that nobody ends.
    stop = true;
    q.Wake();
    consumer.join();
  }
  EXPECT_EQ(Counted::alive.load(), 0);
}

TEST(LiveviewConfigFile, ReadsPairsAndIgnoresUnknownKeys) {
  struct Case {
    const char* name;
    const char* text;
    bool decode;
    // Expected value is the number in the file times 10000, so 500 becomes 5000000. A file without
    // the key leaves 0.
    int64_t delay;
  } cases[] = {
      {"both", "decode= true\ndelay_deliver= 500\n", true, 5000000},
      {"decode false", "decode= false\n", false, 0},
      {"decode other word", "decode= TRUE\n", false, 0},
      {"unknown key", "foo= bar\ndelay_deliver= 20\n", true, 200000},
      {"odd word count stops", "delay_deliver= 30\ndecode=", true, 300000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tempPath("liveview.ini");
    // The stream is a temporary, closed and flushed at the end of this statement, so the reader
    // below sees the complete text.
    std::ofstream(path) << c.text;
    // A fresh object per case, because keys absent from the file leave their defaults: decode
    // stays true when only the delay is given.
    LiveviewConfig config;
    EXPECT_TRUE(ReadLiveviewConfig(path.c_str(), &config));
    EXPECT_EQ(config.decode, c.decode);
    EXPECT_EQ(config.deliveryDelay, c.delay);
    std::remove(path.c_str());
  }
  LiveviewConfig config;
  EXPECT_FALSE(ReadLiveviewConfig(tempPath("missing.ini").c_str(), &config));
  EXPECT_TRUE(config.decode);
  EXPECT_EQ(config.deliveryDelay, 0);
}

TEST(LiveCodecNames, TableByMime) {
  EXPECT_STREQ(CodecNameForMime("image/jpeg"), "MJPEG");
  EXPECT_STREQ(CodecNameForMime("video/x-h264"), "H264");
  EXPECT_STREQ(CodecNameForMime("video/x-mpeg4"), "MPEG4");
  EXPECT_STREQ(CodecNameForMime("video/x-mxpeg"), "MxPEG");
  EXPECT_STREQ(CodecNameForMime(""), "Unknown");
  EXPECT_STREQ(CodecNameForMime("video/x-h265"), "Unknown");
}

TEST(LiveRequests, SecondGenerationBodies) {
  SysUtils::settings().rpNamespace = "urn:test:rp";
  LVProtocol::Request camera{7, 11, 12, 13, 1, kStreamKindCamera};
  EXPECT_EQ(LVProtocol::FormatLiveBody(camera),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rp:live xmlns:rp=\"urn:test:rp\"><sessionId>7</sessionId>"
            "<serverId>11</serverId><cameraId><server>12</server><device>13</device></cameraId><profile>1</profile>"
            "<includeContent>0</includeContent></rp:live>");
  // The largest 32-bit and 64-bit unsigned values must print without turning negative, while the
  // profile is signed and prints as -1. For metadata that fifth value goes into
  // applyStringFilterProfile.
  LVProtocol::Request metadata{4294967295u, 18446744073709551615ull, 2, 3, -1, kStreamKindMetadata};
  EXPECT_EQ(LVProtocol::FormatLiveBody(metadata),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rp:live xmlns:rp=\"urn:test:rp\"><sessionId>4294967295"
            "</sessionId><serverId>18446744073709551615</serverId><sourceNodeId><server>2</server><device>3</device>"
            "</sourceNodeId><applyStringFilterProfile>-1</applyStringFilterProfile></rp:live>");
  LVProtocol::Request other{1, 1, 1, 1, 1, 4};
  EXPECT_EQ(LVProtocol::FormatLiveBody(other), "");
  EXPECT_EQ(LVProtocol::FormatDisconnectBody(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rp:disconnect xmlns:rp=\"urn:test:rp\"></rp:disconnect>");
  liveSettings() = LiveSettings();
}

TEST(LiveRequests, ErrorCodeTable) {
  // The last two rows are codes outside the table, which map to -1.
  const std::pair<long, int> rows[] = {{1001, 12}, {1002, 11}, {1004, 13}, {1016, 14}, {1018, 19}, {1027, 16},
                                       {1028, 17}, {1029, 18}, {1036, 15}, {1043, 7},  {1000, -1}, {0, -1}};
  for (const auto& r : rows) EXPECT_EQ(LVProtocol::StatusForErrorCode(r.first), r.second) << r.first;
  EXPECT_EQ(LVProtocolBorea::StatusForFaultCode(1002), 11);
  EXPECT_EQ(LVProtocolBorea::StatusForFaultCode(1043), 7);
  // The first-generation table is narrower: 1004 gives 13 in the table above but -1 here.
  EXPECT_EQ(LVProtocolBorea::StatusForFaultCode(1004), -1);
}

TEST(LiveRequests, FirstGenerationQuery) {
  EXPECT_EQ(LVProtocolBorea::FormatQuery({5, 0}), "?sensor=5&profile=Original");
  EXPECT_EQ(LVProtocolBorea::FormatQuery({5, 1}), "?sensor=5&profile=Low");
  EXPECT_EQ(LVProtocolBorea::FormatQuery({4294967295u, 2}), "?sensor=4294967295&profile=Minimum");
  // Only profiles 0 to 2 have a name. Outside that range the whole query is empty, not just its
  // profile part.
  EXPECT_EQ(LVProtocolBorea::FormatQuery({5, 3}), "");
  EXPECT_EQ(LVProtocolBorea::FormatQuery({5, -1}), "");
}

TEST(LiveConnectInfo, TextsAreCutAndTerminated) {
  SConnectInfo info;
  const std::string longHost(400, 'h');
  CopyConnectText(info.host, longHost.c_str());
  EXPECT_EQ(std::string(info.host).size(), 259u);
  // 258 letters plus two bytes make 260, one over the 259 that fit. Cutting at 259 would leave
  // half a character, so the whole character is dropped and 258 remain.
  std::string utf8(258, 'a');
  utf8 += "\xC3\xA9";  // a two-byte character across the limit
  CopyConnectText(info.userName, utf8.c_str());
  EXPECT_EQ(std::string(info.userName).size(), 258u);
  CopyConnectText(info.password, nullptr);
  EXPECT_EQ(info.password[0], '\0');
}
