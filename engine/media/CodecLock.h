// The process-wide codec lock: every opening and closing of a libavcodec
// context in the engine (video decoders, audio decoders and encoders) takes
// it, because contexts of several sessions are made and dropped on
// different threads.
#pragma once

#include <mutex>

namespace rodex {

std::mutex& codecLock();

}  // namespace rodex
