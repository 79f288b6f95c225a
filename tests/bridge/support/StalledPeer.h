// A server that accepts and never answers, for leaving screens whose worker
// waits on it: the fake session's stalled calls ask it and wait; release()
// ends their waits. A watchdog releases it after a generous bound, so that a
// client that waits on the main thread ends the test instead of hanging it,
// and tells that it had to.
#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/ThreadReaper.h"
#include "bridge/support/FakeServerManager.h"
#include "peers/ScriptedPeer.h"
#include "uikit/support/WidgetTestApp.h"

namespace leavetest {

class StalledPeer {
 public:
  static constexpr int kWatchdogMs = 30000;

  explicit StalledPeer(std::shared_ptr<sbtest::FakeServerManager> session, std::set<std::string> calls)
      : session_(std::move(session)) {
    session_->stallCalls(peer_.port(), std::move(calls));
    watchdog_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!changed_.wait_for(lock, std::chrono::milliseconds(kWatchdogMs), [this] { return released_; })) {
        lock.unlock();
        releasedByWatchdog_ = true;
        release();
      }
    });
  }
  ~StalledPeer() {
    release();
    watchdog_.join();
    // The workers that waited on the peer end once it answers.
    sb::test::pumpUntil([] { return sb::ThreadReaper::pending() == 0; }, kWatchdogMs);
  }

  // Whether a worker waits on the peer now.
  bool waitedOn() { return session_->stalledCalls() > 0; }

  // Ends every wait on the peer.
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    session_->releaseStalls();
  }
  bool released() {
    std::lock_guard<std::mutex> lock(mutex_);
    return released_;
  }
  bool releasedByWatchdog() const { return releasedByWatchdog_.load(); }

 private:
  Peers::ScriptedPeer peer_;  // accepts, never answers
  std::shared_ptr<sbtest::FakeServerManager> session_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  std::atomic<bool> releasedByWatchdog_{false};
  std::thread watchdog_;
};

// Leaves a screen with `leave` while a worker waits on `peer`, then posts an
// event to the main thread: true when the event ran, and the screen was
// gone, before the peer was released.
template <class Leave>
bool staysResponsiveLeaving(StalledPeer &peer, QPointer<QObject> screen, Leave leave) {
  leave();
  struct Seen {
    bool ran = false;
    bool releasedWhenRun = true;
  };
  auto seen = std::make_shared<Seen>();
  sb::MainThread::post([seen, &peer] {
    seen->ran = true;
    seen->releasedWhenRun = peer.released();
  });
  sb::test::pumpUntil([&] { return seen->ran && screen.isNull(); }, StalledPeer::kWatchdogMs * 2);
  return seen->ran && screen.isNull() && !seen->releasedWhenRun && !peer.releasedByWatchdog();
}

}  // namespace leavetest
