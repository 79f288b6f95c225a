// One OpenAL device with its context. OpenAL has one current context for the
// whole process, while the client keeps several (the audio output of the open
// site, the event tone): every call that needs a context runs inside a Scope,
// which takes one process-wide lock and makes its own context current.
//
//   AlContext::Scope scope(*context);
//   if (!scope) return;            // no device: nothing to do
//   alSourcePlay(source);
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <memory>
#include <mutex>
#include <vector>

namespace sb {

class AlContext {
 public:
  // Takes the opened `device` (may be null: then the context is disabled) and
  // makes a context on it with the zero-terminated `attributes` (empty: none).
  AlContext(ALCdevice *device, const std::vector<ALCint> &attributes);
  // Destroys the context and closes the device.
  ~AlContext();
  AlContext(const AlContext &) = delete;
  AlContext &operator=(const AlContext &) = delete;

  bool valid() const { return context_ != nullptr; }
  ALCdevice *device() const { return device_; }

  // Destroys the context and closes the device now; valid() turns false.
  void close();

  class Scope {
   public:
    explicit Scope(AlContext &context);
    explicit operator bool() const { return current_; }

   private:
    std::unique_lock<std::recursive_mutex> lock_;
    bool current_ = false;
  };

  // Reads and clears the error state; false (and a log line naming `what`)
  // when a call before it failed. Inside a Scope.
  static bool check(const char *what);

 private:
  static std::recursive_mutex &processLock();

  ALCdevice *device_ = nullptr;
  ALCcontext *context_ = nullptr;
};

}  // namespace sb
