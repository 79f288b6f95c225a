/*
 * Owns one child of the global APR pool and aborts the process if it cannot be created.
 */
#include "sysutils/AprPool.h"

#include <cstdio>
#include <cstdlib>

#include <apr_pools.h>

#include "sysutils/AppInstance.h"
#include "sysutils/EngineLog.h"

namespace SysUtils {

AprPool::AprPool(int maxFree) : maxFree_(maxFree) {
  if (apr_pool_create(&pool_, AppInstance::globalPool()) != APR_SUCCESS) {
    engineConsole(kEngineStderr, "AprPool: pool creation failed\n");
    std::abort();
  }
  // The child inherits its parent's allocator, so the latest limit set here governs the other
  // pools sharing it.
  apr_allocator_max_free_set(apr_pool_allocator_get(pool_), static_cast<apr_size_t>(maxFree_));
}

AprPool::~AprPool() { apr_pool_destroy(pool_); }

void AprPool::clear() { apr_pool_clear(pool_); }

}  // namespace SysUtils
