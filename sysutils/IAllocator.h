/*
 * Lets Holder give buffers back without knowing the concrete allocator.
 */
#pragma once

#include <cstdint>

namespace SysUtils {

class IAllocator {
 public:
  virtual ~IAllocator() = default;
  // Null when memory runs out, as in ExtBufMgr.
  virtual void* alloc(uint32_t size) = 0;
  virtual void free(void* p) = 0;
};

}  // namespace SysUtils
