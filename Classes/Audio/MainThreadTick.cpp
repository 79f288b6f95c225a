#include "Classes/Audio/MainThreadTick.h"

#include <QCoreApplication>
#include <QObject>
#include <mutex>
#include <utility>

#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/TimerService.h"

namespace sb {

struct MainThreadTick::Link {
  std::recursive_mutex lock;  // the action may stop its own tick
  std::function<void()> action;
  QObject *owner = nullptr;  // the timer's owner, on the main thread
};

MainThreadTick::MainThreadTick(int periodMs, std::function<void()> action) : link_(std::make_shared<Link>()) {
  if (!QCoreApplication::instance()) return;
  link_->action = std::move(action);
  const std::shared_ptr<Link> link = link_;
  auto setUp = [link, periodMs] {
    std::lock_guard<std::recursive_mutex> lock(link->lock);
    if (!link->action || link->owner) return;
    link->owner = new QObject();
    const std::weak_ptr<Link> weak = link;
    TimerService::repeating(periodMs, link->owner, [weak] {
      const std::shared_ptr<Link> strong = weak.lock();
      if (!strong) return;
      std::lock_guard<std::recursive_mutex> lock(strong->lock);
      // A copy: the action may stop the tick, which lets go of the original.
      const std::function<void()> action = strong->action;
      if (action) action();
    });
  };
  if (MainThread::isCurrent())
    setUp();
  else
    MainThread::post(setUp);
}

MainThreadTick::~MainThreadTick() { stop(); }

void MainThreadTick::stop() {
  QObject *owner = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(link_->lock);
    link_->action = nullptr;
    std::swap(owner, link_->owner);
  }
  if (!owner) return;
  // Later, from the main thread's loop: the timer may be the one calling.
  // Another thread (a worker that let go of the session last) touches no Qt
  // object: the owner is handed to the main thread first.
  if (MainThread::isCurrent())
    owner->deleteLater();
  else
    MainThread::post([owner] { owner->deleteLater(); });
}

}  // namespace sb
