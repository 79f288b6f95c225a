// Owner of one buffer with an atomic reference count; deleting the holder
// gives the buffer back to the allocator it came from.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "sysutils/IAllocator.h"

namespace SysUtils {

class IHolder {
 public:
  virtual ~IHolder() = default;
  // Count before the increment.
  virtual uint32_t addRef() = 0;
  // Count after the decrement.
  virtual uint32_t release() = 0;
  virtual void* buffer() = 0;
  virtual IAllocator* allocator() = 0;
};

class Holder : public IHolder {
 public:
  // A heap holder with count 0; the first RefcntPointer raises it to 1.
  static Holder* create(void* buffer, IAllocator* allocator);
  ~Holder() override;

  uint32_t addRef() override;
  uint32_t release() override;
  void* buffer() override { return buffer_; }
  IAllocator* allocator() override { return allocator_; }
  uint32_t count() const { return count_.load(); }

  // One holder goes with every part a reader delivers: holders are kept on a
  // per-thread free list instead of going back to the heap each time.
  static void* operator new(std::size_t bytes);
  static void operator delete(void* p, std::size_t bytes);

 private:
  Holder(void* buffer, IAllocator* allocator) : buffer_(buffer), allocator_(allocator) {}

  void* buffer_;
  IAllocator* allocator_;
  std::atomic<uint32_t> count_{0};
};

}  // namespace SysUtils
