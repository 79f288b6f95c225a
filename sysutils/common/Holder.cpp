#include "sysutils/Holder.h"

namespace SysUtils {

namespace {

struct FreeHolders {
  static constexpr int kDepth = 64;
  int count = 0;
  void* items[kDepth];
  ~FreeHolders();
};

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

}  // namespace

void* Holder::operator new(std::size_t bytes) {
  if (bytes == sizeof(Holder)) {
    FreeHolders* list = freeHolders();
    if (list && list->count > 0) return list->items[--list->count];
  }
  return ::operator new(bytes);
}

void Holder::operator delete(void* p, std::size_t bytes) {
  if (!p) return;
  if (bytes == sizeof(Holder)) {
    FreeHolders* list = freeHolders();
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
