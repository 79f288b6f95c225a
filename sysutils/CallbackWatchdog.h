// Scoped timer around one client callback: when the callback ran longer
// than the threshold, one warning line goes through engineLog. It never
// interrupts or changes the call.
#pragma once

#include <cstdint>

namespace SysUtils {

class CallbackWatchdog {
 public:
  // `name` is kept, not copied (one is made for every callback, some for
  // every frame): it must outlive the watchdog, as a literal or a tag of
  // the caller's does.
  CallbackWatchdog(const char* name, const void* callerInstance);
  // Finishes if Finish() was not called.
  ~CallbackWatchdog();
  CallbackWatchdog(const CallbackWatchdog&) = delete;
  CallbackWatchdog& operator=(const CallbackWatchdog&) = delete;

  // Measures and warns once; later calls do nothing.
  void Finish();

 private:
  const char* name_;
  int64_t start_;
  const void* instance_;
  bool finished_ = false;
};

}  // namespace SysUtils
