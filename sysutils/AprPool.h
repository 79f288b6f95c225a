// A memory pool: a child of the global pool whose allocator keeps at most
// `maxFree` bytes of freed memory.
#pragma once

#include "sysutils/Settings.h"

struct apr_pool_t;

namespace SysUtils {

class AprPool {
 public:
  explicit AprPool(int maxFree = settings().aprPoolMaxFreeBytes);
  virtual ~AprPool();
  AprPool(const AprPool&) = delete;
  AprPool& operator=(const AprPool&) = delete;

  void clear();
  apr_pool_t* get() const { return pool_; }

 private:
  apr_pool_t* pool_ = nullptr;
  int maxFree_;
};

}  // namespace SysUtils
