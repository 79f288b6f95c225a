// The thread filter: its bounded queue, the restart at a key frame, its own
// thread, and a clean end.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "engine/media/BaseFilter.h"
#include "engine/media/FilterManager.h"
#include "engine/media/ThreadControl.h"
#include "media/VideoFixtures.h"

namespace {

using namespace VideoFixtures;
using namespace std::chrono_literals;

// Blocks the thread filter's thread inside process() until opened.
class Gate : public rodex::BaseFilter {
 public:
  Gate() : BaseFilter(nullptr, nullptr, nullptr) {}
  int process(rodex::FrameBuffer*) override {
    // The wait below releases m_, so waitEntered(), open() and passed() can take the lock while a
    // frame is stopped here.
    std::unique_lock<std::mutex> lock(m_);
    ++entered_;
    cv_.notify_all();
    // open_ is never set back, so after open() later frames go straight through.
    cv_.wait(lock, [this] { return open_; });
    ++passed_;
    return rodex::FILTER_TAKEN;
  }
  void waitEntered(int n) {
    std::unique_lock<std::mutex> lock(m_);
    // A timeout ends only this helper; the test that called it records the failure and carries on.
    ASSERT_TRUE(cv_.wait_for(lock, 10s, [&] { return entered_ >= n; }));
  }
  void open() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  int passed() {
    std::lock_guard<std::mutex> lock(m_);
    return passed_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int entered_ = 0;
  int passed_ = 0;
  bool open_ = false;
};

// The caller owns the one reference to the new frame, which carries attributes but no data.
rodex::FrameBuffer* frame(bool key) {
  auto* f = new rodex::FrameBuffer;
  rodex::FrameAttributes a;
  a.keyFrame = key;
  a.compressed = true;
  f->setAttributes(a);
  return f;
}

// Gives up the caller's reference whatever the answer, so a frame that was taken lives on only
// through the filter's own reference.
int offer(rodex::ThreadControl& tc, bool key) {
  rodex::FrameBuffer* f = frame(key);
  const int r = tc.process(f);
  f->release();
  return r;
}

// Polls for about 10 s (2000 sleeps of 5 ms) and checks once more after the last sleep.
bool waitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

TEST(ThreadFilter, OverflowDropsFramesUntilAKeyFrameFindsRoom) {
  rodex::ThreadControl tc(nullptr, nullptr, nullptr);
  Gate* gate = new Gate;
  tc.addDownstream(gate);
  EXPECT_EQ(offer(tc, false), rodex::FILTER_TAKEN) << "a new filter accepts a non-key frame";
  // The first frame must have left the queue for the gate, or the counts below would be one too
  // high and the queue full one frame early.
  gate->waitEntered(1);
  for (int i = 0; i < 29; ++i) EXPECT_EQ(offer(tc, false), rodex::FILTER_TAKEN);
  EXPECT_EQ(tc.queuedCount(), 29);
  EXPECT_FALSE(tc.isFull());
  // This is the 30th queued frame; with the one in the gate, 31 have been taken so far.
  EXPECT_EQ(offer(tc, false), rodex::FILTER_TAKEN);
  EXPECT_TRUE(tc.isFull());
  EXPECT_EQ(offer(tc, true), rodex::FILTER_REFUSED) << "31st frame, even a key frame";
  EXPECT_EQ(offer(tc, false), rodex::FILTER_REFUSED);
  gate->open();
  // An empty queue alone is not enough, as the last frame leaves it before it has passed the gate.
  // The total is 1 + 29 + 1 = 31; the two refused frames never arrive.
  ASSERT_TRUE(waitUntil([&] { return tc.queuedCount() == 0 && gate->passed() == 31; }));
  EXPECT_EQ(offer(tc, false), rodex::FILTER_REFUSED) << "still waiting for a key frame";
  EXPECT_EQ(offer(tc, true), rodex::FILTER_TAKEN);
  EXPECT_EQ(offer(tc, false), rodex::FILTER_TAKEN);
  // The key frame and the non-key frame after it bring the total from 31 to 33.
  ASSERT_TRUE(waitUntil([&] { return gate->passed() == 33; }));
}

TEST(ThreadFilter, DestructionJoinsTheThreadAndReleasesQueuedFrames) {
  auto* tc = new rodex::ThreadControl(nullptr, nullptr, nullptr);
  Gate* gate = new Gate;
  tc->addDownstream(gate);
  std::vector<rodex::FrameBuffer*> kept;
  for (int i = 0; i < 6; ++i) {
    rodex::FrameBuffer* f = frame(true);
    EXPECT_EQ(tc->process(f), rodex::FILTER_TAKEN);
    // The test keeps its own reference, so the last release below returns 0 only if the filter has
    // given up its own.
    kept.push_back(f);
  }
  gate->waitEntered(1);
  // The destructor waits for a thread that is stopped in the gate, so deleting on this thread
  // would never get as far as open().
  std::thread destroyer([tc] { delete tc; });
  std::this_thread::sleep_for(50ms);
  gate->open();
  destroyer.join();
  // Whatever was processed or dropped, no reference is left behind.
  for (rodex::FrameBuffer* f : kept) EXPECT_EQ(f->release(), 0u);
}

TEST(ThreadFilter, WithoutDownstreamFramesAreOnlyReleased) {
  int calls = 0;
  auto cb = [](int32_t, rodex::FrameBuffer*, void* user) -> int64_t {
    ++*static_cast<int*>(user);
    return 0;
  };
  rodex::FrameBuffer* f = frame(true);
  {
    // The inner scope ends the filter and its thread before calls and the reference count are
    // read.
    rodex::ThreadControl tc(cb, &calls, nullptr);
    EXPECT_EQ(tc.process(f), rodex::FILTER_TAKEN);
    ASSERT_TRUE(waitUntil([&] { return tc.queuedCount() == 0; }));
  }
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(f->release(), 0u);
}

TEST(ThreadFilter, DecodesAStreamInOrderOnItsOwnThread) {
  const Stream s = make("video_h264_320x240.h264", h264Args(320, 240, 50, 25), 320, 240, 50);
  const std::vector<Bytes> parts = split(AV_CODEC_ID_H264, s.bytes);
  ASSERT_EQ(parts.size(), 50u);
  // Filled on the filter's thread and read from the test's thread, hence the mutex.
  struct Sink {
    std::mutex m;
    std::vector<int64_t> times;
    std::thread::id thread;
  } sink;
  auto cb = [](int32_t, rodex::FrameBuffer* f, void* user) -> int64_t {
    Sink* s = static_cast<Sink*>(user);
    std::lock_guard<std::mutex> lock(s->m);
    s->times.push_back(f->attributes().time);
    s->thread = std::this_thread::get_id();
    return 0;
  };
  rodex::BaseFilter* tc = rodex::CreateFilter(rodex::FILTER_THREAD, cb, &sink, nullptr);
  tc->addDownstream(rodex::CreateFilter(rodex::FILTER_H264_DECODER, cb, &sink, nullptr));
  rodex::FilterManager* m = rodex::CreateFilterManager();
  m->setFirst(tc);
  // Paced below the queue bound, as a reader would deliver them.
  for (size_t i = 0; i < parts.size(); ++i) {
    // Staying under 20 queued frames keeps clear of the bound of 30, where a refusal would also
    // cost the frames up to the next key frame.
    ASSERT_TRUE(waitUntil([&] { return static_cast<rodex::ThreadControl*>(tc)->queuedCount() < 20; }));
    EXPECT_EQ(m->push(pooled(parts[i]), int32_t(parts[i].size()), int64_t(i), 0, i % 25 == 0), rodex::FILTER_TAKEN);
  }
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard<std::mutex> lock(sink.m);
    return sink.times.size() == 50;
  }));
  // Released before the sink is read without its lock.
  rodex::ReleaseFilterManager(m);
  for (size_t i = 0; i < sink.times.size(); ++i) EXPECT_EQ(sink.times[i], int64_t(i));
  EXPECT_NE(sink.thread, std::this_thread::get_id());
}

}  // namespace
