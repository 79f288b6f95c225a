#include "sysutils/ExtBufMgr.h"

#include <cstring>
#include <new>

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

uint64_t capacityFor(uint64_t c, int pool) {
  uint64_t cap = ExtBufMgr::kBounds[pool];
  while (cap < c) cap *= 2;
  return cap;
}
}  // namespace

// ---- RoExtendableBufferPool ------------------------------------------------

ExtBufMgr::RoExtendableBufferPool::RoExtendableBufferPool(int index, uint32_t smallest, uint32_t largest)
    : smallest_(smallest), largest_(largest), slots_(new Slot[1]{{nullptr, 0, false}}), index_(index) {}

ExtBufMgr::RoExtendableBufferPool::~RoExtendableBufferPool() {
  for (int i = 0; i < slotCount_; ++i) delete[] slots_[i].block;
  delete[] slots_;
}

void* ExtBufMgr::RoExtendableBufferPool::alloc(uint64_t c) {
  MutexLocker lock(mutex_);
  if (c > largest_) return nullptr;
  uint64_t cap = smallest_;
  while (cap < c) cap *= 2;
  if (cap > largest_) return nullptr;

  int chosen = -1;
  // Good fit: big enough, and wasting less than half of the slot.
  for (int i = 0; i <= highestUsed_ && chosen < 0; ++i) {
    const Slot& s = slots_[i];
    if (!s.inUse && s.capacity >= cap && s.capacity - cap < s.capacity / 2) chosen = i;
  }
  for (int i = 0; i <= highestUsed_ && chosen < 0; ++i) {
    const Slot& s = slots_[i];
    if (!s.inUse && s.capacity >= cap) chosen = i;
  }
  for (int i = 0; i < slotCount_ && chosen < 0; ++i)
    if (!slots_[i].inUse) chosen = i;
  if (chosen < 0) {
    const int64_t grown = static_cast<int64_t>(slotCount_) * 2;
    if (grown > maxSlotCount_) return nullptr;
    Slot* table = new (std::nothrow) Slot[grown];
    if (!table) return nullptr;
    std::memcpy(table, slots_, sizeof(Slot) * slotCount_);
    for (int64_t i = slotCount_; i < grown; ++i) table[i] = Slot{nullptr, 0, false};
    delete[] slots_;
    slots_ = table;
    chosen = slotCount_;
    slotCount_ = static_cast<int>(grown);
  }

  Slot& slot = slots_[chosen];
  if (slot.capacity < cap) {
    char* block = new (std::nothrow) char[cap];
    if (!block) return nullptr;
    delete[] slot.block;
    totalBytes_ += static_cast<int64_t>(cap) - slot.capacity;
    slot.block = block;
    slot.capacity = static_cast<uint32_t>(cap);
  }
  slot.inUse = true;
  if (chosen > highestUsed_) highestUsed_ = chosen;
  ++inUse_;
  const uint32_t header = static_cast<uint32_t>(index_) << kSlotBits | static_cast<uint32_t>(chosen);
  std::memcpy(slot.block, &header, sizeof header);
  return slot.block + kHeaderBytes;
}

void ExtBufMgr::RoExtendableBufferPool::free(void* p, uint32_t slot) {
  MutexLocker lock(mutex_);
  if (static_cast<int64_t>(slot) > highestUsed_) return;
  Slot& s = slots_[slot];
  if (s.block + kHeaderBytes != static_cast<char*>(p) || !s.inUse) return;
  s.inUse = false;
  --inUse_;
}

ExtBufMgr::PoolStats ExtBufMgr::RoExtendableBufferPool::stats() {
  MutexLocker lock(mutex_);
  return PoolStats{slotCount_, inUse_, highestUsed_, totalBytes_};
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
  pools_[pool]->free(p, header & kSlotMask);
}

ExtBufMgr::PoolStats ExtBufMgr::stats(int pool) {
  if (pool < 0 || pool >= kPoolCount) return PoolStats{0, 0, -1, 0};
  return pools_[pool]->stats();
}

// ---- ExtBufMgrAllocator -----------------------------------------------------

ExtBufMgrAllocator& ExtBufMgrAllocator::instance() {
  static ExtBufMgrAllocator allocator;
  return allocator;
}

void* ExtBufMgrAllocator::alloc(uint32_t size) { return ExtBufMgr::instance().alloc(size); }

void ExtBufMgrAllocator::free(void* p) { ExtBufMgr::instance().free(p); }

}  // namespace SysUtils
