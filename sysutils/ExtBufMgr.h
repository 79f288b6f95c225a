// The process-wide buffer manager: 11 size-class pools whose freed blocks
// are kept for reuse, so a steady stream of frames causes no heap traffic
// once warmed up. Each block starts with a 4-byte header word
// (pool index << 28 | slot index); callers get the address behind it, which
// is aligned for any fundamental type (callers lay out records with 64-bit
// fields in these buffers).
// Small blocks pass through a per-thread cache first, so that threads that
// allocate and free them do not meet on the size class's lock; blocks freed
// on one thread reach a thread that allocates them in batches.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sysutils/IAllocator.h"

namespace SysUtils {

class ExtBufMgr {
 public:
  static constexpr int kPoolCount = 11;
  static constexpr uint32_t kHeaderBytes = 4;
  // Every address handed out is a multiple of this.
  static constexpr size_t kAlignment = alignof(std::max_align_t);
  static constexpr int kMaxSlotCount = 0x0FFFFFFF;
  // Pool i serves blocks of kBounds[i] (inclusive) to kBounds[i + 1].
  static const uint32_t kBounds[kPoolCount + 1];

  struct PoolStats {
    int slotCount;
    int slotsInUse;
    int highestUsed;
    int64_t totalBytes;
  };

  static ExtBufMgr& instance();

  // Null when size + 4 falls outside every class (128 MiB and more) or the
  // memory cannot be had.
  void* alloc(uint32_t size);
  // Null is ignored; a pointer whose header does not match is ignored, and
  // so is a second free of the same block.
  void free(void* p);

  // Pool that serves a request of `size` bytes, -1 when none does.
  static int poolIndexFor(uint32_t size);
  // Block capacity a request of `size` bytes gets, 0 when none.
  static uint64_t blockCapacityFor(uint32_t size);
  PoolStats stats(int pool);

  class RoExtendableBufferPool {
   public:
    RoExtendableBufferPool(int index, uint32_t smallest, uint32_t largest);
    virtual ~RoExtendableBufferPool();
    RoExtendableBufferPool(const RoExtendableBufferPool&) = delete;
    RoExtendableBufferPool& operator=(const RoExtendableBufferPool&) = delete;

    void* alloc(uint64_t blockBytes);
    void free(void* p, uint32_t slot);
    PoolStats stats();
    // Without the lock: the capacity of the block at p when p is the block
    // of its slot and that slot is handed out, else 0. Slot tables are kept
    // until the pool goes, and a handed-out slot's block never changes.
    uint32_t liveCapacity(const void* p, uint32_t slot) const;
    uint32_t smallest() const { return smallest_; }

   private:
    struct Slot {
      std::atomic<char*> block{nullptr};
      std::atomic<uint32_t> capacity{0};
      std::atomic<bool> inUse{false};
    };

    std::mutex mutex_;
    int maxSlotCount_ = kMaxSlotCount;
    std::atomic<int> slotCount_{1};
    uint32_t smallest_;
    uint32_t largest_;
    std::atomic<Slot*> slots_;
    std::vector<Slot*> retired_;
    int highestUsed_ = -1;
    int index_;
    int inUse_ = 0;
    int64_t totalBytes_ = 0;
  };

  virtual ~ExtBufMgr();

  // Gives the cached blocks of one bin of a per-thread cache back to their
  // pool until `keep` are left (the caches' own housekeeping).
  void returnCached(void* cache, int pool, int bin, int keep);

  // Pools whose blocks go through the per-thread caches.
  static constexpr int kFirstCachedPool = 1;
  static constexpr int kLastCachedPool = 3;

 private:
  ExtBufMgr();
  ExtBufMgr(const ExtBufMgr&) = delete;
  ExtBufMgr& operator=(const ExtBufMgr&) = delete;

  RoExtendableBufferPool* pools_[kPoolCount];
};

// The one allocator readers, sessions and codecs share: forwards to the
// manager.
class ExtBufMgrAllocator : public IAllocator {
 public:
  static ExtBufMgrAllocator& instance();
  void* alloc(uint32_t size) override;
  void free(void* p) override;
};

}  // namespace SysUtils
