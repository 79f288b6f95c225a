// The process-wide codec lock: every opening and closing of a libavcodec
// context in the engine (video decoders, audio decoders and encoders) takes
// it, because contexts of several sessions are made and dropped on
// different threads.
#pragma once

#include "sysutils/RecursiveMutex.h"

namespace rodex {

// Not re-entered: only libavcodec's open and free calls run under it.
SysUtils::RecursiveMutex& codecLock();

}  // namespace rodex
