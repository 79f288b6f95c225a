// Process-wide start-up of the portable runtime: initialises APR, owns the
// global pool every pool of the library descends from, ignores SIGPIPE.
#pragma once

struct apr_pool_t;

namespace SysUtils {

class AppInstance {
 public:
  virtual ~AppInstance();

  // Made on first use; a static reference in the library makes that happen
  // during static initialisation.
  static AppInstance& instance();
  static apr_pool_t* globalPool();

 private:
  AppInstance();
  AppInstance(const AppInstance&) = delete;
  AppInstance& operator=(const AppInstance&) = delete;

  apr_pool_t* pool_ = nullptr;
};

}  // namespace SysUtils
