#include "sysutils/Holder.h"

namespace SysUtils {

Holder* Holder::create(void* buffer, IAllocator* allocator) { return new Holder(buffer, allocator); }

Holder::~Holder() {
  if (allocator_) allocator_->free(buffer_);
}

uint32_t Holder::addRef() { return count_.fetch_add(1, std::memory_order_relaxed); }

uint32_t Holder::release() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

}  // namespace SysUtils
