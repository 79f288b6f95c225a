/*
 * Ties an output device to its context and lets a Scope switch the process's current context under
 * one lock. A Scope leaves its context current when it ends, so the next one for the same context
 * skips the switch.
 */
#include "Classes/Audio/AlContext.h"

#include <QtGlobal>

namespace sb {

// Recursive because Scopes nest: ALplayer::updataQueueBuffer holds one while getNextBuffer opens
// another.
std::recursive_mutex &AlContext::processLock() {
  static std::recursive_mutex lock;
  return lock;
}

AlContext::AlContext(ALCdevice *device, const std::vector<ALCint> &attributes) : device_(device) {
  if (!device_) return;
  std::lock_guard<std::recursive_mutex> lock(processLock());
  context_ = alcCreateContext(device_, attributes.empty() ? nullptr : attributes.data());
  if (!context_) {
    qWarning("OpenAL: no context on the device (0x%x)", alcGetError(device_));
    alcCloseDevice(device_);
    device_ = nullptr;
  }
}

AlContext::~AlContext() { close(); }

void AlContext::close() {
  std::lock_guard<std::recursive_mutex> lock(processLock());
  if (context_) {
    // A context must not be current when it is destroyed, and the device can close only after its
    // context is gone.
    if (alcGetCurrentContext() == context_) alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    context_ = nullptr;
  }
  if (device_) {
    alcCloseDevice(device_);
    device_ = nullptr;
  }
}

AlContext::Scope::Scope(AlContext &context) : lock_(processLock()) {
  if (!context.context_) return;
  current_ = alcGetCurrentContext() == context.context_ || alcMakeContextCurrent(context.context_) == ALC_TRUE;
  if (current_) alGetError();  // errors of earlier scopes are theirs
}

bool AlContext::check(const char *what) {
  const ALenum error = alGetError();
  if (error == AL_NO_ERROR) return true;
  qWarning("OpenAL: %s failed (0x%x)", what, error);
  return false;
}

}  // namespace sb
