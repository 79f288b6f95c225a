#include "sysutils/ExtBufMgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using SysUtils::ExtBufMgr;

namespace {
uint32_t headerOf(void* p) {
  uint32_t h;
  std::memcpy(&h, static_cast<char*>(p) - 4, 4);
  return h;
}
constexpr uint32_t kMiB = 1024 * 1024;
}  // namespace

TEST(ExtBufMgr, PoolChoiceTable) {
  struct Row {
    uint32_t size;
    int pool;
    uint64_t capacity;
  } rows[] = {
      {0, 0, 4},
      {11, 0, 16},  // 15 bytes with the header: still the smallest class
      {12, 1, 16},
      {251, 1, 256},
      {252, 2, 256},
      {1500, 2, 2048},
      {3000, 2, 4096},
      {4092, 3, 4096},
      {65532, 4, 65536},
      {1 * kMiB, 6, 2 * kMiB},
      {64 * kMiB - 5, 9, 64 * kMiB},
      {64 * kMiB - 4, 10, 64 * kMiB},
      {128 * kMiB - 5, 10, 128 * kMiB},
      {128 * kMiB - 4, -1, 0},  // outside every class
      {0xFFFFFFFBu, -1, 0},
      {0xFFFFFFFCu, -1, 0},  // would wrap to 0 in 32 bits
      {0xFFFFFFFFu, -1, 0},  // would wrap to 3
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ExtBufMgr::poolIndexFor(r.size), r.pool) << r.size;
    EXPECT_EQ(ExtBufMgr::blockCapacityFor(r.size), r.capacity) << r.size;
  }
}

TEST(ExtBufMgr, BlocksCarryPoolAndSlotInTheirHeader) {
  ExtBufMgr& m = ExtBufMgr::instance();
  for (uint32_t size : {0u, 11u, 12u, 1500u, 70000u, 5u * kMiB}) {
    void* p = m.alloc(size);
    ASSERT_NE(p, nullptr) << size;
    std::memset(p, 0xAB, size);  // the whole request is writable (ASan checks)
    EXPECT_EQ(static_cast<int>(headerOf(p) >> 28), ExtBufMgr::poolIndexFor(size)) << size;
    m.free(p);
  }
}

TEST(ExtBufMgr, HugeAndWrappingSizesGiveNull) {
  ExtBufMgr& m = ExtBufMgr::instance();
  for (uint32_t size : {128 * kMiB - 4, 128 * kMiB, 0x7FFFFFFFu, 0xFFFFFFFCu, 0xFFFFFFFDu, 0xFFFFFFFFu})
    EXPECT_EQ(m.alloc(size), nullptr) << size;
  EXPECT_EQ(SysUtils::ExtBufMgrAllocator::instance().alloc(0xFFFFFFFFu), nullptr);
}

TEST(ExtBufMgr, FreedBlockIsReusedForTheSameSize) {
  ExtBufMgr& m = ExtBufMgr::instance();
  void* a = m.alloc(1000);
  ASSERT_NE(a, nullptr);
  m.free(a);
  void* b = m.alloc(1000);
  EXPECT_EQ(a, b);
  m.free(b);
  m.free(nullptr);
}

TEST(ExtBufMgr, GoodFitPassPrefersTheCloserSlot) {
  // A private pool of class 2 (256 .. 4096), so other tests' blocks do not
  // take part in the slot choice.
  ExtBufMgr::RoExtendableBufferPool pool(2, 256, 4096);
  void* big = pool.alloc(3004);    // block 4096 in slot 0
  void* small = pool.alloc(1504);  // block 2048 in slot 1
  ASSERT_NE(big, nullptr);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(headerOf(big), (2u << 28) | 0u);
  EXPECT_EQ(headerOf(small), (2u << 28) | 1u);
  pool.free(big, 0);
  pool.free(small, 1);

  // 4096 - 2048 is not less than 2048, so the first pass skips slot 0 and
  // takes the exact 2048 slot; with that one taken, the second pass falls
  // back to the bigger slot.
  EXPECT_EQ(pool.alloc(1504), small);
  EXPECT_EQ(pool.alloc(1504), big);
  EXPECT_EQ(pool.stats().slotsInUse, 2);
  EXPECT_EQ(pool.stats().totalBytes, 4096 + 2048);
}

TEST(ExtBufMgr, SmallFreeSlotIsGrownForALargerRequest) {
  ExtBufMgr::RoExtendableBufferPool pool(2, 256, 4096);
  void* p = pool.alloc(300);  // block 512
  pool.free(p, 0);
  void* q = pool.alloc(3004);  // the only free slot is regrown to 4096
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(headerOf(q), (2u << 28) | 0u);
  EXPECT_EQ(pool.stats().slotCount, 1);
  EXPECT_EQ(pool.stats().totalBytes, 4096);
  std::memset(q, 0, 3000);
  pool.free(q, 0);
}

TEST(ExtBufMgr, SlotTableDoublesAndMismatchedFreesAreIgnored) {
  ExtBufMgr::RoExtendableBufferPool pool(1, 16, 256);
  std::vector<void*> blocks;
  for (int i = 0; i < 5; ++i) blocks.push_back(pool.alloc(20));
  EXPECT_EQ(pool.stats().slotCount, 8);
  EXPECT_EQ(pool.stats().slotsInUse, 5);
  EXPECT_EQ(pool.stats().highestUsed, 4);
  EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), 5u);

  pool.free(blocks[0], 3);  // header and slot disagree
  pool.free(blocks[0], 6);  // above the highest used slot
  EXPECT_EQ(pool.stats().slotsInUse, 5);
  pool.free(blocks[0], 0);
  pool.free(blocks[0], 0);  // a second free of the same block changes nothing
  EXPECT_EQ(pool.stats().slotsInUse, 4);
  for (int i = 1; i < 5; ++i) pool.free(blocks[i], static_cast<uint32_t>(i));
  EXPECT_EQ(pool.stats().slotsInUse, 0);
  EXPECT_EQ(pool.alloc(300), nullptr) << "above the pool's largest block";
}

TEST(ExtBufMgr, ForeignHeaderIsIgnored) {
  ExtBufMgr& m = ExtBufMgr::instance();
  void* real = m.alloc(40);
  const auto before = m.stats(ExtBufMgr::poolIndexFor(40));
  alignas(8) char fake[16] = {};
  const uint32_t forged = headerOf(real);  // right pool and slot, wrong address
  std::memcpy(fake, &forged, 4);
  m.free(fake + 4);
  const uint32_t badPool = 0xF0000000u;
  std::memcpy(fake, &badPool, 4);
  m.free(fake + 4);
  EXPECT_EQ(m.stats(ExtBufMgr::poolIndexFor(40)).slotsInUse, before.slotsInUse);
  m.free(real);
}

TEST(ExtBufMgr, ConcurrentAllocAndFreeKeepBlocksDistinct) {
  ExtBufMgr& m = ExtBufMgr::instance();
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const uint32_t size = 100 + (i % 7) * 300;
        auto* p = static_cast<unsigned char*>(m.alloc(size));
        if (!p) {
          ++failures;
          continue;
        }
        std::memset(p, t, size);
        for (uint32_t k = 0; k < size; k += 97)
          if (p[k] != t) ++failures;
        m.free(p);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(ExtBufMgr, ASecondFreeNeverHandsTheBlockOutTwice) {
  ExtBufMgr& m = ExtBufMgr::instance();
  for (uint32_t size : {0u, 64u, 1500u, 5000u, 70000u}) {
    const int pool = ExtBufMgr::poolIndexFor(size);
    const int inUse = m.stats(pool).slotsInUse;
    void* p = m.alloc(size);
    ASSERT_NE(p, nullptr) << size;
    m.free(p);
    m.free(p);
    EXPECT_EQ(m.stats(pool).slotsInUse, inUse) << size;
    void* a = m.alloc(size);
    void* b = m.alloc(size);
    EXPECT_NE(a, b) << size;
    EXPECT_EQ(m.stats(pool).slotsInUse, inUse + 2) << size;
    m.free(a);
    m.free(b);
  }
}

TEST(ExtBufMgr, BlocksCrossThreadsAndAnEndedThreadGivesItsBlocksBack) {
  ExtBufMgr& m = ExtBufMgr::instance();
  constexpr int kBlocks = 300;
  for (uint32_t size : {64u, 1500u}) {
    const int pool = ExtBufMgr::poolIndexFor(size);
    const auto before = m.stats(pool);

    // Taken on one thread, given back on another.
    std::vector<void*> blocks(kBlocks);
    std::thread([&] {
      for (void*& b : blocks) b = m.alloc(size);
    }).join();
    EXPECT_EQ(m.stats(pool).slotsInUse, before.slotsInUse + kBlocks) << size;
    std::thread([&] {
      for (void* b : blocks) m.free(b);
    }).join();
    EXPECT_EQ(m.stats(pool).slotsInUse, before.slotsInUse) << size;

    // The ended threads' caches went back to the pool: another thread's
    // blocks come from there without growing it.
    const int64_t held = m.stats(pool).totalBytes;
    std::thread([&] {
      for (void*& b : blocks) b = m.alloc(size);
      for (void* b : blocks) m.free(b);
    }).join();
    EXPECT_EQ(m.stats(pool).totalBytes, held) << size;
    EXPECT_EQ(m.stats(pool).slotsInUse, before.slotsInUse) << size;
  }
}

// A reader's pattern: blocks taken on one thread and released on another,
// a few dozen in flight. Blocks travel back from the releasing thread's cache
// to the allocating one in batches; none may be handed out twice, a second
// free of one on its way back changes nothing, and the totals stay exact.
TEST(ExtBufMgr, BlocksReleasedOnAnotherThreadComeBackDistinctAndCounted) {
  ExtBufMgr& m = ExtBufMgr::instance();
  for (uint32_t size : {64u, 1024u, 1500u, 20000u}) {
    const int pool = ExtBufMgr::poolIndexFor(size);
    const int inUse = m.stats(pool).slotsInUse;
    constexpr int kBlocks = 20000;
    constexpr size_t kInFlight = 48;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<void*> handed;
    bool producing = true;
    std::atomic<int> failures{0};
    std::set<void*> live;  // under mutex
    int released = 0;
    std::thread releaser([&] {
      std::unique_lock<std::mutex> lock(mutex);
      for (;;) {
        changed.wait(lock, [&] { return !handed.empty() || !producing; });
        if (handed.empty()) return;
        void* p = handed.front();
        handed.pop_front();
        live.erase(p);
        const bool twice = ++released % 7 == 0;
        // The block's bytes are still the producer's until it is freed.
        if (static_cast<unsigned char*>(p)[size - 1] != 0xA5) ++failures;
        lock.unlock();
        m.free(p);
        if (twice) m.free(p);  // a second free, ignored
        lock.lock();
        changed.notify_all();
      }
    });
    for (int i = 0; i < kBlocks; ++i) {
      auto* p = static_cast<unsigned char*>(m.alloc(size));
      ASSERT_NE(p, nullptr);
      p[size - 1] = 0xA5;
      std::unique_lock<std::mutex> lock(mutex);
      if (!live.insert(p).second) ++failures;  // handed out while still live
      handed.push_back(p);
      changed.notify_all();
      changed.wait(lock, [&] { return handed.size() < kInFlight; });
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      producing = false;
      changed.notify_all();
    }
    releaser.join();
    EXPECT_EQ(failures.load(), 0) << size;
    EXPECT_EQ(m.stats(pool).slotsInUse, inUse) << size;
    // Everything given back, wherever it waits, serves new requests.
    std::vector<void*> again;
    for (int i = 0; i < 200; ++i) again.push_back(m.alloc(size));
    EXPECT_EQ(std::set<void*>(again.begin(), again.end()).size(), again.size()) << size;
    EXPECT_EQ(m.stats(pool).slotsInUse, inUse + 200) << size;
    for (void* p : again) m.free(p);
    EXPECT_EQ(m.stats(pool).slotsInUse, inUse) << size;
  }
}

// Callers lay out records with 64-bit fields in these buffers (the query
// sessions' result arrays), so a block hands out an address aligned for any
// fundamental type, whether its slot is new, reused or regrown. Last in the
// file: the free slots it leaves in the pools would change which block the
// reuse tests above get back.
TEST(ExtBufMgr, EveryAddressIsAlignedForAnyType) {
  auto misalignment = [](const void* p) { return reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t); };
  SysUtils::IAllocator& allocator = SysUtils::ExtBufMgrAllocator::instance();
  for (uint32_t size : {0u, 1u, 11u, 12u, 16u, 100u, 252u, 1320u, 4092u, 4093u, 65532u, 70000u, 300000u, 5u * kMiB}) {
    std::vector<void*> blocks;
    for (int i = 0; i < 3; ++i) blocks.push_back(allocator.alloc(size));
    for (void* p : blocks) {
      ASSERT_NE(p, nullptr) << size;
      EXPECT_EQ(misalignment(p), 0u) << size;
    }
    for (void* p : blocks) allocator.free(p);
    void* again = allocator.alloc(size);
    EXPECT_EQ(misalignment(again), 0u) << size << " reused";
    allocator.free(again);
  }

  ExtBufMgr::RoExtendableBufferPool pool(2, 256, 4096);
  void* small = pool.alloc(300);
  EXPECT_EQ(misalignment(small), 0u);
  pool.free(small, 0);
  void* regrown = pool.alloc(3004);
  EXPECT_EQ(misalignment(regrown), 0u) << "regrown slot";
  std::memset(regrown, 0, 3000);
  pool.free(regrown, 0);
}
