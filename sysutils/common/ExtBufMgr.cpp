#include "sysutils/ExtBufMgr.h"

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace SysUtils {

const uint32_t ExtBufMgr::kBounds[kPoolCount + 1] = {
    1, 16, 256, 4096, 65536, 262144, 1048576, 4194304, 8388608, 16777216, 67108864, 134217728,
};

namespace {
constexpr int kSlotBits = 28;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;

// Size plus header in 64 bits: a 32-bit sum would wrap for sizes near 4 GiB
// and hand out a tiny block for a huge request.
uint64_t withHeader(uint32_t size) { return static_cast<uint64_t>(size) + ExtBufMgr::kHeaderBytes; }

int poolForBlock(uint64_t c) {
  for (int i = 0; i < ExtBufMgr::kPoolCount; ++i)
    if (ExtBufMgr::kBounds[i] <= c && c < ExtBufMgr::kBounds[i + 1]) return i;
  return -1;
}

// A block sits this far into its storage, so that the address behind its
// header word lands on an alignment boundary; the block's capacity, and with
// it every size class, stays as it was.
constexpr size_t kLeadBytes = ExtBufMgr::kAlignment - ExtBufMgr::kHeaderBytes;
static_assert(ExtBufMgr::kAlignment > ExtBufMgr::kHeaderBytes, "the header fits in front of the aligned address");

char* newBlock(uint64_t capacity) {
  void* storage = ::operator new[](static_cast<size_t>(capacity) + kLeadBytes, std::align_val_t(ExtBufMgr::kAlignment),
                                   std::nothrow);
  return storage ? static_cast<char*>(storage) + kLeadBytes : nullptr;
}

void deleteBlock(char* block) {
  if (block) ::operator delete[](block - kLeadBytes, std::align_val_t(ExtBufMgr::kAlignment));
}

uint64_t capacityFor(uint64_t c, int pool) {
  uint64_t cap = ExtBufMgr::kBounds[pool];
  while (cap < c) cap *= 2;
  return cap;
}
}  // namespace

// ---- RoExtendableBufferPool ------------------------------------------------

ExtBufMgr::RoExtendableBufferPool::RoExtendableBufferPool(int index, uint32_t smallest, uint32_t largest)
    : smallest_(smallest), largest_(largest), slots_(new Slot[1]), index_(index) {}

ExtBufMgr::RoExtendableBufferPool::~RoExtendableBufferPool() {
  Slot* table = slots_.load();
  const int count = slotCount_.load();
  for (int i = 0; i < count; ++i) deleteBlock(table[i].block.load());
  delete[] table;
  for (Slot* old : retired_) delete[] old;
}

void* ExtBufMgr::RoExtendableBufferPool::alloc(uint64_t c) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (c > largest_) return nullptr;
  uint64_t cap = smallest_;
  while (cap < c) cap *= 2;
  if (cap > largest_) return nullptr;

  Slot* slots = slots_.load(std::memory_order_relaxed);
  const int slotCount = slotCount_.load(std::memory_order_relaxed);
  auto freeWith = [&](int i, bool goodFit) {
    const Slot& s = slots[i];
    if (s.inUse.load(std::memory_order_relaxed)) return false;
    const uint32_t have = s.capacity.load(std::memory_order_relaxed);
    return have >= cap && (!goodFit || have - cap < have / 2);
  };
  int chosen = -1;
  // Good fit: big enough, and wasting less than half of the slot.
  for (int i = 0; i <= highestUsed_ && chosen < 0; ++i)
    if (freeWith(i, true)) chosen = i;
  for (int i = 0; i <= highestUsed_ && chosen < 0; ++i)
    if (freeWith(i, false)) chosen = i;
  for (int i = 0; i < slotCount && chosen < 0; ++i)
    if (!slots[i].inUse.load(std::memory_order_relaxed)) chosen = i;
  if (chosen < 0) {
    const int64_t grown = static_cast<int64_t>(slotCount) * 2;
    if (grown > maxSlotCount_) return nullptr;
    Slot* table = new (std::nothrow) Slot[grown];
    if (!table) return nullptr;
    for (int i = 0; i < slotCount; ++i) {
      table[i].block.store(slots[i].block.load(std::memory_order_relaxed), std::memory_order_relaxed);
      table[i].capacity.store(slots[i].capacity.load(std::memory_order_relaxed), std::memory_order_relaxed);
      table[i].inUse.store(slots[i].inUse.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    // The old table stays readable for lock-free lookups under way; the
    // table is published before the count that lets readers past its end.
    retired_.push_back(slots);
    slots_.store(table, std::memory_order_release);
    slotCount_.store(static_cast<int>(grown), std::memory_order_release);
    slots = table;
    chosen = slotCount;
  }

  Slot& slot = slots[chosen];
  char* block = slot.block.load(std::memory_order_relaxed);
  const uint32_t have = slot.capacity.load(std::memory_order_relaxed);
  if (have < cap) {
    char* grownBlock = newBlock(cap);
    if (!grownBlock) return nullptr;
    deleteBlock(block);
    totalBytes_ += static_cast<int64_t>(cap) - have;
    block = grownBlock;
    slot.block.store(block, std::memory_order_relaxed);
    slot.capacity.store(static_cast<uint32_t>(cap), std::memory_order_relaxed);
  }
  slot.inUse.store(true, std::memory_order_release);
  if (chosen > highestUsed_) highestUsed_ = chosen;
  ++inUse_;
  const uint32_t header = static_cast<uint32_t>(index_) << kSlotBits | static_cast<uint32_t>(chosen);
  std::memcpy(block, &header, sizeof header);
  return block + kHeaderBytes;
}

void ExtBufMgr::RoExtendableBufferPool::free(void* p, uint32_t slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (static_cast<int64_t>(slot) > highestUsed_) return;
  Slot& s = slots_.load(std::memory_order_relaxed)[slot];
  if (s.block.load(std::memory_order_relaxed) + kHeaderBytes != static_cast<char*>(p) ||
      !s.inUse.load(std::memory_order_relaxed))
    return;
  s.inUse.store(false, std::memory_order_relaxed);
  --inUse_;
}

uint32_t ExtBufMgr::RoExtendableBufferPool::liveCapacity(const void* p, uint32_t slot) const {
  if (static_cast<int64_t>(slot) >= slotCount_.load(std::memory_order_acquire)) return 0;
  const Slot& s = slots_.load(std::memory_order_acquire)[slot];
  if (!s.inUse.load(std::memory_order_acquire)) return 0;
  if (s.block.load(std::memory_order_relaxed) + kHeaderBytes != static_cast<const char*>(p)) return 0;
  return s.capacity.load(std::memory_order_relaxed);
}

ExtBufMgr::PoolStats ExtBufMgr::RoExtendableBufferPool::stats() {
  std::lock_guard<std::mutex> lock(mutex_);
  return PoolStats{slotCount_.load(), inUse_, highestUsed_, totalBytes_};
}

// ---- Per-thread caches ---------------------------------------------------------

namespace {

constexpr int kCachedPools = ExtBufMgr::kLastCachedPool - ExtBufMgr::kFirstCachedPool + 1;
// Capacities smallest, 2 x, ... 16 x smallest: every block a cached pool holds.
constexpr int kBinsPerPool = 5;
// Blocks one bin keeps; a full bin gives half of them away, to the depot
// when it has room, else back to the pool.
constexpr int kBinDepth = 32;
constexpr int kBatch = kBinDepth / 2;
// Batches the depot of one bin holds.
constexpr int kDepotBatches = 4;

struct Bin {
  int count = 0;
  void* blocks[kBinDepth];
};

struct ThreadCache;

// Every live cache, so that the totals can leave out the blocks they hold.
struct CacheRegistry {
  std::mutex mutex;
  std::vector<ThreadCache*> caches;
};
CacheRegistry& registry() {
  // Never destroyed: caches of threads that end at exit unregister late.
  static CacheRegistry* const r = new CacheRegistry;
  return *r;
}

// A freed block in a cache carries this word behind its header, so a second
// free of it is recognised without searching.
const uintptr_t kMarkSecret = reinterpret_cast<uintptr_t>(&registry) * 0x9E3779B97F4A7C15ull ^ 0x5A5A5A5Au;
inline uintptr_t cacheMark(const void* p) { return reinterpret_cast<uintptr_t>(p) ^ kMarkSecret; }

struct ThreadCache {
  Bin bins[kCachedPools][kBinsPerPool];
  // Blocks held per pool (written by the owner, read by the totals).
  std::atomic<int> held[ExtBufMgr::kPoolCount] = {};

  ThreadCache() {
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().caches.push_back(this);
  }
  ~ThreadCache();
};

// The calling thread's cache: null before its first use and once the thread
// is ending (its frees then go straight to the pools).
thread_local ThreadCache* tCache = nullptr;
thread_local bool tCacheGone = false;

ThreadCache* makeThreadCache() {
  if (tCacheGone) return nullptr;
  static thread_local ThreadCache cache;
  tCache = &cache;
  return tCache;
}

inline ThreadCache* threadCache() {
  ThreadCache* c = tCache;
  return c ? c : makeThreadCache();
}

// Where full bins leave batches of blocks for threads whose bins are empty:
// a thread that allocates blocks which another thread frees (a reader whose
// frames a decoding thread releases) takes them back a batch at a time, one
// lock per batch instead of the pool's lock and slot search per block.
// Blocks keep their cache mark while here, so a second free is still seen.
struct Depot {
  std::mutex mutex;
  std::atomic<int> batches{0};  // written under the mutex; read before it as a hint
  void* blocks[kDepotBatches][kBatch];
};
Depot& depotFor(int pool, int bin) {
  // Never destroyed, as the manager: threads may free at process exit.
  static Depot* const depots = new Depot[kCachedPools * kBinsPerPool];
  return depots[(pool - ExtBufMgr::kFirstCachedPool) * kBinsPerPool + bin];
}
// Blocks waiting in the depots, per pool (for the totals).
std::atomic<int> gDepotHeld[ExtBufMgr::kPoolCount];

// Only the owning thread changes its counts: no locked instruction needed.
inline void addHeld(ThreadCache* c, int pool, int delta) {
  c->held[pool].store(c->held[pool].load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

int log2Floor(uint64_t v) { return 63 - __builtin_clzll(v); }

// Every class bound is a power of two, 16 times the one before from 16 on,
// so a cached class and the bin of a capacity follow from bit positions.
int binFor(uint32_t capacity, int pool) {
  if ((capacity & (capacity - 1)) != 0) return -1;
  const int bin = log2Floor(capacity) - 4 * pool;
  return bin >= 0 && bin < kBinsPerPool ? bin : -1;
}

// Moves the top batch of a full bin to its depot; false when the depot is full.
bool giveBatch(ThreadCache* c, int pool, int bin) {
  Depot& d = depotFor(pool, bin);
  if (d.batches.load(std::memory_order_relaxed) >= kDepotBatches) return false;
  Bin& b = c->bins[pool - ExtBufMgr::kFirstCachedPool][bin];
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    const int n = d.batches.load(std::memory_order_relaxed);
    if (n >= kDepotBatches) return false;
    b.count -= kBatch;
    std::memcpy(d.blocks[n], &b.blocks[b.count], sizeof d.blocks[n]);
    d.batches.store(n + 1, std::memory_order_relaxed);
    gDepotHeld[pool].fetch_add(kBatch, std::memory_order_relaxed);
  }
  addHeld(c, pool, -kBatch);
  return true;
}

// Fills an empty bin with a batch from its depot, when there is one.
void takeBatch(ThreadCache* c, int pool, int bin) {
  Depot& d = depotFor(pool, bin);
  if (d.batches.load(std::memory_order_relaxed) == 0) return;
  Bin& b = c->bins[pool - ExtBufMgr::kFirstCachedPool][bin];
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    const int n = d.batches.load(std::memory_order_relaxed);
    if (n == 0) return;
    std::memcpy(b.blocks, d.blocks[n - 1], sizeof d.blocks[n - 1]);
    b.count = kBatch;
    d.batches.store(n - 1, std::memory_order_relaxed);
    gDepotHeld[pool].fetch_sub(kBatch, std::memory_order_relaxed);
  }
  addHeld(c, pool, kBatch);
}

}  // namespace

void ExtBufMgr::returnCached(void* cache, int pool, int bin, int keep) {
  ThreadCache* c = static_cast<ThreadCache*>(cache);
  Bin& b = c->bins[pool - kFirstCachedPool][bin];
  while (b.count > keep) {
    void* p = b.blocks[--b.count];
    uint32_t header;
    std::memcpy(&header, static_cast<char*>(p) - kHeaderBytes, sizeof header);
    const uintptr_t none = 0;
    std::memcpy(p, &none, sizeof none);
    addHeld(c, pool, -1);
    pools_[pool]->free(p, header & kSlotMask);
  }
}

ThreadCache::~ThreadCache() {
  tCache = nullptr;
  tCacheGone = true;
  ExtBufMgr& m = ExtBufMgr::instance();
  for (int pool = ExtBufMgr::kFirstCachedPool; pool <= ExtBufMgr::kLastCachedPool; ++pool)
    for (int bin = 0; bin < kBinsPerPool; ++bin) m.returnCached(this, pool, bin, 0);
  std::lock_guard<std::mutex> lock(registry().mutex);
  auto& all = registry().caches;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i] == this) {
      all[i] = all.back();
      all.pop_back();
      break;
    }
}

// ---- ExtBufMgr ---------------------------------------------------------------

ExtBufMgr::ExtBufMgr() {
  for (int i = 0; i < kPoolCount; ++i) pools_[i] = new RoExtendableBufferPool(i, kBounds[i], kBounds[i + 1]);
}

ExtBufMgr::~ExtBufMgr() {
  for (RoExtendableBufferPool* p : pools_) delete p;
}

ExtBufMgr& ExtBufMgr::instance() {
  // Never destroyed: buffers may be released by threads still running at
  // process exit.
  static ExtBufMgr* const mgr = new ExtBufMgr;
  return *mgr;
}

int ExtBufMgr::poolIndexFor(uint32_t size) { return poolForBlock(withHeader(size)); }

uint64_t ExtBufMgr::blockCapacityFor(uint32_t size) {
  const uint64_t c = withHeader(size);
  const int pool = poolForBlock(c);
  if (pool < 0) return 0;
  const uint64_t cap = capacityFor(c, pool);
  return cap > kBounds[pool + 1] ? 0 : cap;
}

void* ExtBufMgr::alloc(uint32_t size) {
  const uint64_t c = withHeader(size);
  if (c >= kBounds[kFirstCachedPool] && c < kBounds[kLastCachedPool + 1]) {
    const int pool = log2Floor(c) / 4;
    if (ThreadCache* cache = threadCache()) {
      // The smallest power of two that holds c (c is at least 16).
      const int bin = log2Floor(c - 1) + 1 - 4 * pool;
      Bin& b = cache->bins[pool - kFirstCachedPool][bin];
      if (b.count == 0) takeBatch(cache, pool, bin);
      if (b.count > 0) {
        void* p = b.blocks[--b.count];
        const uintptr_t none = 0;
        std::memcpy(p, &none, sizeof none);
        addHeld(cache, pool, -1);
        return p;
      }
    }
    return pools_[pool]->alloc(c);
  }
  const int pool = poolForBlock(c);
  if (pool < 0) return nullptr;
  return pools_[pool]->alloc(c);
}

void ExtBufMgr::free(void* p) {
  if (!p) return;
  uint32_t header;
  std::memcpy(&header, static_cast<char*>(p) - kHeaderBytes, sizeof header);
  const uint32_t pool = header >> kSlotBits;
  if (pool >= static_cast<uint32_t>(kPoolCount)) return;
  const uint32_t slot = header & kSlotMask;
  if (pool >= kFirstCachedPool && pool <= kLastCachedPool) {
    ThreadCache* cache = threadCache();
    const uint32_t capacity = pools_[pool]->liveCapacity(p, slot);
    if (cache && capacity != 0) {
      // Blocks of another thread are kept here as well: the slot does not
      // care which thread hands it back.
      uintptr_t mark;
      std::memcpy(&mark, p, sizeof mark);
      if (mark == cacheMark(p)) return;  // already freed, waiting in a cache
      const int bin = binFor(capacity, static_cast<int>(pool));
      if (bin >= 0) {
        Bin& b = cache->bins[pool - kFirstCachedPool][bin];
        if (b.count == kBinDepth && !giveBatch(cache, static_cast<int>(pool), bin))
          returnCached(cache, static_cast<int>(pool), bin, kBinDepth - kBatch);
        mark = cacheMark(p);
        std::memcpy(p, &mark, sizeof mark);
        b.blocks[b.count++] = p;
        addHeld(cache, static_cast<int>(pool), 1);
        return;
      }
    }
  }
  pools_[pool]->free(p, slot);
}

ExtBufMgr::PoolStats ExtBufMgr::stats(int pool) {
  if (pool < 0 || pool >= kPoolCount) return PoolStats{0, 0, -1, 0};
  int cached = 0;
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    for (ThreadCache* c : registry().caches) cached += c->held[pool].load(std::memory_order_relaxed);
  }
  cached += gDepotHeld[pool].load(std::memory_order_relaxed);
  PoolStats s = pools_[pool]->stats();
  // Blocks waiting in caches and depots are free for the callers' purposes.
  s.slotsInUse -= cached;
  return s;
}

// ---- ExtBufMgrAllocator -----------------------------------------------------

ExtBufMgrAllocator& ExtBufMgrAllocator::instance() {
  // Never destroyed: the library's threads may still use it while the
  // program exits.
  static ExtBufMgrAllocator& allocator = *new ExtBufMgrAllocator;
  return allocator;
}

void* ExtBufMgrAllocator::alloc(uint32_t size) { return ExtBufMgr::instance().alloc(size); }

void ExtBufMgrAllocator::free(void* p) { ExtBufMgr::instance().free(p); }

}  // namespace SysUtils
