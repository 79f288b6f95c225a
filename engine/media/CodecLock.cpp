#include "engine/media/CodecLock.h"

namespace rodex {

std::mutex& codecLock() {
  // Never destroyed: decoders owned by static objects may close after main.
  static std::mutex* lock = new std::mutex;
  return *lock;
}

}  // namespace rodex
