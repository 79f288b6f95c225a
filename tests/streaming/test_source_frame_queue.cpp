// The owning queue of received parts between a session's reader and its
// worker threads, and the record's way into the filter graph.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "engine/media/BaseFilter.h"
#include "engine/media/FilterManager.h"
#include "engine/streaming/common/SourceFrameMedia.h"
#include "engine/streaming/common/SourceFrameQueue.h"
#include "media/VideoFixtures.h"

namespace {

using namespace std::chrono_literals;
using Streaming::SourceFrameQueue;
using SysUtils::SourceFrame;

// Builds a record whose size agrees with its pooled bytes. The order tests use `time` as the
// record's identity, so each passes a different value.
std::unique_ptr<SourceFrame> part(int64_t time, std::vector<uint8_t> bytes = {1, 2, 3}) {
  auto f = std::make_unique<SourceFrame>();
  f->time = time;
  f->size = int32_t(bytes.size());
  f->data = VideoFixtures::pooled(bytes);
  return f;
}

// The downcast is unchecked, so p must hold a buffer whose holder really is a SysUtils::Holder.
// Taking p by reference keeps this call from adding a holder to the count it reads.
uint32_t refs(const SysUtils::RefcntPointer& p) { return static_cast<SysUtils::Holder*>(p.holder())->count(); }

TEST(SourceFrameQueue, KeepsOrderFromBothEnds) {
  SourceFrameQueue q(0);
  EXPECT_EQ(q.PopFront(), nullptr);
  EXPECT_TRUE(q.IsEmpty());
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(q.Push(part(i)));
  EXPECT_EQ(q.Count(), 3);
  EXPECT_EQ(q.Front()->time, 1);
  // Front() above only looked: of three records, these two pops take 3 and 1, and one (time 2)
  // remains.
  std::unique_ptr<SourceFrame> back = q.PopBack();
  std::unique_ptr<SourceFrame> front = q.PopFront();
  EXPECT_EQ(back->time, 3);
  EXPECT_EQ(front->time, 1);
  EXPECT_EQ(q.Count(), 1);
  EXPECT_FALSE(q.IsEmpty());
}

TEST(SourceFrameQueue, UnboundedQueuesNeverWait) {
  // Zero and negative capacities both mean no limit. Nothing pops here, so a push that waited
  // would hang the test.
  for (int capacity : {0, -1}) {
    SourceFrameQueue q(capacity);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(q.Push(part(i)));
    EXPECT_EQ(q.Count(), 1000);
  }
}

TEST(SourceFrameQueue, FullBoundedQueueWaitsForAPop) {
  SourceFrameQueue q(2);
  EXPECT_TRUE(q.Push(part(1)));
  EXPECT_TRUE(q.Push(part(2)));
  // Atomic because the producer writes it while this thread reads it.
  std::atomic<bool> pushed{false};
  std::thread producer([&] {
    EXPECT_TRUE(q.Push(part(3)));
    pushed = true;
  });
  // Gives the producer time to reach the full queue. If it is scheduled late, pushed is still
  // false, so a slow machine cannot fail the check.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(pushed.load());
  // Must come before the join: the producer can finish only once this pop has made room.
  std::unique_ptr<SourceFrame> first = q.PopFront();
  producer.join();
  EXPECT_TRUE(pushed.load());
  EXPECT_EQ(first->time, 1);
  // Two queued, one popped, one pushed by the producer: 2 - 1 + 1 = 2.
  EXPECT_EQ(q.Count(), 2);
}

TEST(SourceFrameQueue, AbortRefusesPushesEmptiesPopsAndWakesAProducer) {
  SourceFrameQueue q(1);
  EXPECT_TRUE(q.Push(part(1)));
  // Capacity 1 is already used up, so this push has to wait. It must return false whether the
  // abort comes during the wait or before the call.
  std::thread producer([&] { EXPECT_FALSE(q.Push(part(2))); });
  std::this_thread::sleep_for(20ms);
  q.Abort();
  producer.join();
  // The refused record is destroyed: its buffer has no other holder left.
  std::unique_ptr<SourceFrame> refused = part(3);
  // Taken before the move, while the record is still reachable. It makes two holders, and the
  // count drops to 1 only if the refused record is destroyed.
  SysUtils::RefcntPointer watch = refused->data;
  EXPECT_FALSE(q.Push(std::move(refused)));
  EXPECT_EQ(refs(watch), 1u);
  EXPECT_EQ(q.PopFront(), nullptr) << "a record is queued, but the queue is aborted";
  EXPECT_EQ(q.PopBack(), nullptr);
  // Drops the record with time 1 as well as the aborted state, so the one slot is free and the
  // next pop yields 4.
  q.Clear();
  EXPECT_EQ(q.Count(), 0);
  EXPECT_TRUE(q.Push(part(4))) << "clearing re-opens the queue";
  std::unique_ptr<SourceFrame> f = q.PopFront();
  EXPECT_EQ(f->time, 4);
}

TEST(SourceFrameQueue, DestructionReleasesEveryRecord) {
  std::unique_ptr<SourceFrame> f = part(1);
  SysUtils::RefcntPointer watch = f->data;
  {
    SourceFrameQueue q(-1);
    q.Push(std::move(f));
    // The record moved into the queue and `watch` make two holders; moving the record's pointer
    // adds none.
    EXPECT_EQ(refs(watch), 2u);
  }
  EXPECT_EQ(refs(watch), 1u);
}

TEST(SourceFrameQueue, CopiedRecordKeepsItsDataAfterTheReadersRecordIsGone) {
  SourceFrameQueue q(0);
  {
    SourceFrame readers;
    readers.data = VideoFixtures::pooled({5, 6, 7});
    readers.size = 3;
    readers.mimeType = "video/x-h264";
    // The queue owns a copy, and the reader's record dies with this scope, so the checks below see
    // only what the copy kept.
    q.Push(std::make_unique<SourceFrame>(readers));
  }
  std::unique_ptr<SourceFrame> f = q.PopFront();
  ASSERT_TRUE(f->data);
  EXPECT_EQ(f->bytes()[2], 7);
  EXPECT_EQ(f->mimeType, "video/x-h264");
}

TEST(SourceFrameMedia, ConfigServerIdTable) {
  struct Row {
    const char* config;
    uint64_t id;
  };
  // "server" may stand anywhere, even inside a longer word, but without it the id is ignored.
  // Digits are read up to the first other character, so "42abc" gives 42. The largest uint64_t is
  // accepted, one more gives 0, and so does a missing number.
  const Row rows[] = {
      {"server;id=123", 123},
      {"id=123;server", 123},
      {"serverconfig id=18446744073709551615", 18446744073709551615ull},
      {"server id=18446744073709551616", 0},
      {"device;id=123", 0},
      {"server", 0},
      {"server;id=", 0},
      {"server;id=42abc", 42},
      {"", 0},
  };
  for (const Row& r : rows) EXPECT_EQ(Streaming::ParseConfigServerId(r.config), r.id) << r.config;
}

TEST(SourceFrameMedia, PushCarriesTheStreamInformationIntoTheChain) {
  // Declared before the manager so that it is destroyed after the filter that holds its address.
  VideoFixtures::Collector out;
  rodex::FilterManager m;
  m.setFirst(rodex::CreateFilter(rodex::FILTER_BYPASS, &VideoFixtures::Collector::callback, &out, nullptr));
  SourceFrame f;
  f.time = 1000;
  f.duration = 40;
  f.data = VideoFixtures::pooled({1, 2});
  f.size = 2;
  f.keyFrame = true;
  f.flip = true;
  f.immervisionSetting = 3;
  f.mediaSize = 2;
  f.mimeType = "application/octet-stream";
  f.configType = "server;id=9";
  f.configServerId = 9;
  f.last = true;
  f.receiveStamp = 555;
  EXPECT_EQ(Streaming::PushSourceFrame(&m, f), rodex::FILTER_TAKEN);
  EXPECT_EQ(Streaming::PushSourceFrame(nullptr, f), rodex::FILTER_REFUSED);
  // Only the first push arrived; the one without a manager was refused. Stops here otherwise, as
  // frames[0] is read next.
  ASSERT_EQ(out.frames.size(), 1u);
  const rodex::FrameAttributes& a = out.frames[0].attributes;
  EXPECT_EQ(a.time, 1000);
  // The duration travels in auxValue.
  EXPECT_EQ(a.auxValue, 40);
  EXPECT_TRUE(a.keyFrame);
  // Same address: the chain shares the record's buffer instead of copying the bytes.
  EXPECT_EQ(a.data.buffer(), f.data.buffer());
  EXPECT_TRUE(a.streamInfo.flip);
  EXPECT_EQ(a.streamInfo.immervisionSetting, 3);
  // The record was given no SDK id, and -1 is what the chain then sees.
  EXPECT_EQ(a.streamInfo.immervisionSdkId, -1);
  EXPECT_EQ(a.streamInfo.receivedSize, 2);
  EXPECT_EQ(a.streamInfo.mimeType, "application/octet-stream");
  EXPECT_EQ(a.streamInfo.serverId, 9u);
  EXPECT_TRUE(a.streamInfo.last);
  // The record's receiveStamp comes out under the name requestStamp.
  EXPECT_EQ(a.streamInfo.requestStamp, 555);
}

}  // namespace
