#include "sysutils/Holder.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace SysUtils {

namespace {

struct FreeHolders {
  static constexpr int kDepth = 64;
  int count = 0;
  void* items[kDepth];
  ~FreeHolders();
};

// Holders made on one thread and released on another (a reader's frames,
// let go of by the thread that decodes them) would fill the releasing
// thread's list and leave the making thread's empty, and each would then
// come from the heap and go back to it. A full list hands half of its
// holders to a shared depot and an empty one takes as many back: one lock
// per batch instead of a heap allocation per holder.
struct HolderDepot {
  static constexpr int kBatch = FreeHolders::kDepth / 2;
  static constexpr size_t kMax = 4096;
  std::mutex mutex;
  std::vector<void*> items;
  // The count of items, written under the mutex; read before taking it so
  // that a thread with an empty list does not lock an empty depot for
  // every holder it makes.
  std::atomic<size_t> held{0};
};
HolderDepot& depot() {
  // Never destroyed: threads may release holders while the process ends.
  static HolderDepot* const d = new HolderDepot;
  return *d;
}

// 0: no list yet, 1: live, 2: the thread is ending (straight to the heap).
thread_local int tFreeHoldersState = 0;

FreeHolders* freeHolders() {
  if (tFreeHoldersState == 2) return nullptr;
  static thread_local FreeHolders list;
  tFreeHoldersState = 1;
  return &list;
}

FreeHolders::~FreeHolders() {
  tFreeHoldersState = 2;
  while (count > 0) ::operator delete(items[--count]);
}

void refill(FreeHolders& list) {
  HolderDepot& d = depot();
  if (d.held.load(std::memory_order_relaxed) == 0) return;
  std::lock_guard<std::mutex> lock(d.mutex);
  while (list.count < HolderDepot::kBatch && !d.items.empty()) {
    list.items[list.count++] = d.items.back();
    d.items.pop_back();
  }
  d.held.store(d.items.size(), std::memory_order_relaxed);
}

void spill(FreeHolders& list) {
  HolderDepot& d = depot();
  void* toHeap[HolderDepot::kBatch];
  int heap = 0;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    for (int i = 0; i < HolderDepot::kBatch; ++i) {
      void* p = list.items[--list.count];
      if (d.items.size() < HolderDepot::kMax) {
        d.items.push_back(p);
      } else {
        toHeap[heap++] = p;
      }
    }
    d.held.store(d.items.size(), std::memory_order_relaxed);
  }
  while (heap > 0) ::operator delete(toHeap[--heap]);
}

}  // namespace

void* Holder::operator new(std::size_t bytes) {
  if (bytes == sizeof(Holder)) {
    FreeHolders* list = freeHolders();
    if (list && list->count == 0) refill(*list);
    if (list && list->count > 0) return list->items[--list->count];
  }
  return ::operator new(bytes);
}

void Holder::operator delete(void* p, std::size_t bytes) {
  if (!p) return;
  if (bytes == sizeof(Holder)) {
    FreeHolders* list = freeHolders();
    if (list && list->count == FreeHolders::kDepth) spill(*list);
    if (list && list->count < FreeHolders::kDepth) {
      list->items[list->count++] = p;
      return;
    }
  }
  ::operator delete(p);
}

Holder* Holder::create(void* buffer, IAllocator* allocator) { return new Holder(buffer, allocator); }

Holder::~Holder() {
  if (allocator_) allocator_->free(buffer_);
}

uint32_t Holder::addRef() {
  // The first reference is taken by the creator before anyone else can see
  // the holder, so no other thread can change the count meanwhile.
  if (count_.load(std::memory_order_relaxed) == 0) {
    count_.store(1, std::memory_order_relaxed);
    return 0;
  }
  return count_.fetch_add(1, std::memory_order_relaxed);
}

uint32_t Holder::release() {
  // The only reference is the caller's: nobody else can take one meanwhile
  // (that needs a reference to copy), so the count drops without a locked
  // instruction. The acquire load still orders every earlier owner's use of
  // the buffer before the caller frees it.
  if (count_.load(std::memory_order_acquire) == 1) {
    count_.store(0, std::memory_order_relaxed);
    return 0;
  }
  return count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
}

}  // namespace SysUtils
