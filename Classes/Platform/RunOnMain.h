// The screens' way to reach the main thread: a worker hands its result back
// with runOnMain(fn), and waits for it only where the caller needs the call
// done first (wait = true). Both ride on MainThread, so a call made on the
// main thread with wait = true runs at once, and one without waiting runs
// once the main thread is back in its event loop.
#pragma once

#include <functional>
#include <utility>

#include "Classes/Platform/MainThread.h"

namespace sb {

inline void runOnMain(std::function<void()> fn, bool wait = false) {
  if (wait)
    MainThread::invokeAndWait(fn);
  else
    MainThread::post(std::move(fn));
}

}  // namespace sb
