// Runs the application's events on the main thread for the bridge's tests,
// where the sessions' reports and posted calls land.
#pragma once

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <thread>

#include "Classes/Platform/MainThread.h"

namespace sbtest {

// Makes this thread the main one and runs its events until `done` holds;
// false once `limit` has passed without it.
inline bool pumpMainThreadUntil(const std::function<bool()> &done, std::chrono::seconds limit) {
  sb::MainThread::attach();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace sbtest
