// Marks whose callback the current thread is running, so that what the
// callback calls back into can tell: a release or a stop asked for from
// inside a callback cannot join the thread it runs on, wait for the call it
// is part of, or delete the code that is calling.
#pragma once

namespace SysUtils {

class CallbackScope {
 public:
  explicit CallbackScope(const void* owner) : previous_(current_) { current_ = owner; }
  ~CallbackScope() { current_ = previous_; }
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;

  // Whether this thread is inside a callback of owner.
  static bool Inside(const void* owner) { return owner && current_ == owner; }

 private:
  static inline thread_local const void* current_ = nullptr;
  const void* previous_;
};

}  // namespace SysUtils
