#include "sysutils/RefcntPointer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "sysutils/ExtBufMgr.h"

using SysUtils::Holder;
using SysUtils::RefcntPointer;

namespace {
class CountingAllocator : public SysUtils::IAllocator {
 public:
  void* alloc(uint32_t size) override {
    ++allocs;
    return ::operator new(size);
  }
  void free(void* p) override {
    ++frees;
    ::operator delete(p);
  }
  std::atomic<int> allocs{0};
  std::atomic<int> frees{0};
};
}  // namespace

TEST(RefcntPointer, CountsAndFreesOnce) {
  CountingAllocator a;
  Holder* h = Holder::create(a.alloc(64), &a);
  EXPECT_EQ(h->count(), 0u);
  {
    RefcntPointer p(h);
    EXPECT_EQ(h->count(), 1u);
    EXPECT_EQ(p.buffer(), h->buffer());
    {
      RefcntPointer q(p);
      EXPECT_EQ(h->count(), 2u);
      RefcntPointer moved(std::move(q));
      EXPECT_EQ(h->count(), 2u) << "a move transfers the reference";
      EXPECT_FALSE(q);
    }
    EXPECT_EQ(h->count(), 1u);
    EXPECT_EQ(a.frees.load(), 0);
  }
  EXPECT_EQ(a.frees.load(), 1);
}

TEST(RefcntPointer, AssignmentReleasesTheOldHolder) {
  CountingAllocator a;
  Holder* h1 = Holder::create(a.alloc(8), &a);
  Holder* h2 = Holder::create(a.alloc(8), &a);
  RefcntPointer p(h1);
  RefcntPointer q(h2);
  RefcntPointer r(q);
  p = q;  // h1 drops to 0 and is freed
  EXPECT_EQ(a.frees.load(), 1);
  EXPECT_EQ(h2->count(), 3u);
  p = r;  // same holder: nothing changes
  EXPECT_EQ(h2->count(), 3u);
  const RefcntPointer& self = p;
  p = self;
  EXPECT_EQ(h2->count(), 3u);
  p.reset();
  q.reset();
  EXPECT_EQ(h2->count(), 1u);
  r = RefcntPointer();
  EXPECT_EQ(a.frees.load(), 2);
  EXPECT_EQ(a.allocs.load(), 2);
}

TEST(RefcntPointer, NullHolderAndNullAllocator) {
  RefcntPointer empty;
  RefcntPointer copy(empty);
  EXPECT_EQ(copy.buffer(), nullptr);
  static char staticBuffer[4];
  RefcntPointer unowned(Holder::create(staticBuffer, nullptr));
  EXPECT_EQ(unowned.buffer(), staticBuffer);
}

TEST(RefcntPointer, CopiesAcrossThreadsKeepTheCountExact) {
  CountingAllocator a;
  Holder* h = Holder::create(a.alloc(16), &a);
  RefcntPointer original(h);
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([own = RefcntPointer(original)] {
      for (int i = 0; i < kRounds; ++i) {
        RefcntPointer c(own);
        RefcntPointer d;
        d = c;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(h->count(), 1u);
  EXPECT_EQ(a.frees.load(), 0);
  original.reset();
  EXPECT_EQ(a.frees.load(), 1);
}

TEST(RefcntPointer, LastReleaseOnAnotherThreadReturnsTheBlockToTheManager) {
  auto& alloc = SysUtils::ExtBufMgrAllocator::instance();
  const int pool = SysUtils::ExtBufMgr::poolIndexFor(300000);
  void* block = alloc.alloc(300000);
  ASSERT_NE(block, nullptr);
  const int inUse = SysUtils::ExtBufMgr::instance().stats(pool).slotsInUse;
  RefcntPointer p(Holder::create(block, &alloc));
  std::thread([q = std::move(p)]() mutable { q.reset(); }).join();
  EXPECT_EQ(SysUtils::ExtBufMgr::instance().stats(pool).slotsInUse, inUse - 1);
  void* again = alloc.alloc(300000);
  EXPECT_EQ(again, block);
  alloc.free(again);
}

// Holders made on one thread and let go of on another, as a reader's frames
// are by the thread that decodes them: the holders' memory goes round
// between the two threads' lists, and no two live holders ever share it.
TEST(RefcntPointer, HoldersMadeOnOneThreadAndReleasedOnAnotherStayDistinct) {
  CountingAllocator a;
  constexpr int kHolders = 20000;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<RefcntPointer> queue;
  std::set<const void*> live;
  int clashes = 0;
  int wrongBuffers = 0;
  bool done = false;
  std::thread consumer([&] {
    for (int next = 0;; ++next) {
      RefcntPointer p;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return done || !queue.empty(); });
        if (queue.empty()) return;
        p = std::move(queue.front());
        queue.pop_front();
        // Out of the set while the holder still lives: its memory cannot be
        // handed out again before p lets go of it.
        live.erase(p.holder());
        changed.notify_all();
      }
      // In order: the holder carries the block made with it.
      if (*static_cast<int*>(p.buffer()) != next) ++wrongBuffers;
      p.reset();
    }
  });
  for (int i = 0; i < kHolders; ++i) {
    void* block = a.alloc(sizeof(int));
    *static_cast<int*>(block) = i;
    RefcntPointer p(Holder::create(block, &a));
    std::unique_lock<std::mutex> lock(mutex);
    if (!live.insert(p.holder()).second) ++clashes;
    // Bursts of up to 200 in flight: the lists fill and empty.
    changed.wait(lock, [&] { return queue.size() < 200; });
    queue.push_back(std::move(p));
    changed.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    changed.notify_all();
  }
  consumer.join();
  EXPECT_EQ(clashes, 0);
  EXPECT_EQ(wrongBuffers, 0);
  EXPECT_EQ(a.allocs.load(), kHolders);
  EXPECT_EQ(a.frees.load(), kHolders);
}
