#include "sysutils/AppInstance.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include <apr_general.h>
#include <apr_pools.h>
#include <apr_signal.h>

#include "sysutils/EngineLog.h"

namespace SysUtils {

AppInstance::AppInstance() {
  engineConsole(kEngineStdout, "APR Application Instance initiating ...\n");
  if (apr_initialize() != APR_SUCCESS || apr_pool_create_ex(&pool_, nullptr, nullptr, nullptr) != APR_SUCCESS) {
    engineConsole(kEngineStderr, "APR Application Instance init failed\n");
    std::abort();
  }
  // A peer that closes while we write must not kill the process.
  apr_signal(SIGPIPE, SIG_IGN);
  engineConsole(kEngineStdout, "APR Application Instance init done ...\n");
}

AppInstance::~AppInstance() {
  apr_pool_destroy(pool_);
  pool_ = nullptr;
  apr_terminate();
  engineConsole(kEngineStdout, "APR Application Instance fini done ...\n");
}

AppInstance& AppInstance::instance() {
  // Never destroyed: every pool of the library descends from its global
  // pool, and the library's threads may still use theirs while the program
  // exits.
  static AppInstance& app = *new AppInstance;
  return app;
}

apr_pool_t* AppInstance::globalPool() { return instance().pool_; }

namespace {
// Brings the runtime up during static initialisation, before any thread.
AppInstance& g_startUp = AppInstance::instance();
}  // namespace

}  // namespace SysUtils
