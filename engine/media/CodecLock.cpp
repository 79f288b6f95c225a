#include "engine/media/CodecLock.h"

namespace rodex {

SysUtils::RecursiveMutex& codecLock() {
  // Never destroyed: decoders owned by static objects may close after main.
  static SysUtils::RecursiveMutex* lock = new SysUtils::RecursiveMutex;
  return *lock;
}

}  // namespace rodex
