#include "sysutils/AppInstance.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include <apr_general.h>
#include <apr_pools.h>
#include <apr_signal.h>

namespace SysUtils {

AppInstance::AppInstance() {
  std::puts("APR Application Instance initiating ...");
  if (apr_initialize() != APR_SUCCESS ||
      apr_pool_create_ex(&pool_, nullptr, nullptr, nullptr) != APR_SUCCESS) {
    std::fputs("APR Application Instance init failed\n", stderr);
    std::abort();
  }
  // A peer that closes while we write must not kill the process.
  apr_signal(SIGPIPE, SIG_IGN);
  std::puts("APR Application Instance init done ...");
}

AppInstance::~AppInstance() {
  apr_pool_destroy(pool_);
  pool_ = nullptr;
  apr_terminate();
  std::puts("APR Application Instance fini done ...");
}

AppInstance& AppInstance::instance() {
  static AppInstance app;
  return app;
}

apr_pool_t* AppInstance::globalPool() { return instance().pool_; }

namespace {
// Brings the runtime up during static initialisation, before any thread.
AppInstance& g_startUp = AppInstance::instance();
}  // namespace

}  // namespace SysUtils
