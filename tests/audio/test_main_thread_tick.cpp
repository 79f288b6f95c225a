// The audio's main-thread tick, stopped from other threads while the main
// thread's loop runs: a player or a talk capture may be let go by the worker
// that held its session last.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "Classes/Audio/MainThreadTick.h"
#include "Classes/Platform/MainThread.h"
#include "support/AgentTestApp.h"

namespace {

// Each action ends with its stop, and the main thread's own posting goes on
// meanwhile (the thread sanitizer tree sees a timer's owner touched from the
// stopping thread: Qt's own locks are futexes it cannot see).
TEST(MainThreadTick, StoppedFromOtherThreadsWhileTheLoopRuns) {
  AgentTestApp();
  sb::MainThread::attach();
  constexpr size_t kTicks = 8;
  std::array<std::atomic<int>, kTicks> ran{};
  std::vector<std::unique_ptr<sb::MainThreadTick>> ticks;
  for (size_t i = 0; i < kTicks; ++i)
    ticks.push_back(std::make_unique<sb::MainThreadTick>(10, [&ran, i] { ++ran[i]; }));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const auto allRan = [&] {
    for (const auto &count : ran)
      if (count == 0) return false;
    return true;
  };
  while (!allRan() && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_TRUE(allRan());

  std::atomic<bool> stopped{false};
  std::array<int, kTicks> atStop{};
  std::thread stopper([&] {
    for (size_t i = 0; i < kTicks; ++i) {
      ticks[i].reset();
      atStop[i] = ran[i];
    }
    stopped = true;
  });
  QObject receiver;
  while (!stopped) {
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  stopper.join();
  const auto quiet = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  while (std::chrono::steady_clock::now() < quiet) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  for (size_t i = 0; i < kTicks; ++i) EXPECT_EQ(ran[i], atStop[i]) << "tick " << i << " ran after its stop";
}

}  // namespace
