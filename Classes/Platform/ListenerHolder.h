// The slot of a listener that other threads call: the bridge's sessions
// report to their listeners from engine threads while the screens set and
// clear them on the main thread. Once clear() (or set() of another one) has
// returned, no call reaches the old listener any more: the one that runs at
// that moment on another thread is waited for. A call that clears its own
// listener is not waited for, since it is the caller.
//
//   sb::ListenerHolder<LoginListener> listener;
//   listener.call([&](LoginListener &l) { l.loginSucceeded(index); });
#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace sb {

template <class Listener>
class ListenerHolder {
 public:
  ListenerHolder() = default;
  ListenerHolder(const ListenerHolder &) = delete;
  ListenerHolder &operator=(const ListenerHolder &) = delete;

  void set(Listener *listener) { replace(listener); }
  void clear() { replace(nullptr); }
  bool isSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return listener_ != nullptr;
  }

  // Calls fn(listener) on the calling thread when one is set; false when
  // none was. The holder's lock is not held during the call, so a listener
  // may call back into its session.
  template <class F>
  bool call(F &&fn) {
    Listener *listener;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      listener = listener_;
      if (!listener) return false;
      callers_.push_back(std::this_thread::get_id());
    }
    struct Leave {
      ListenerHolder *holder;
      ~Leave() { holder->leave(); }
    } leave{this};
    fn(*listener);
    return true;
  }

 private:
  void replace(Listener *listener) {
    std::unique_lock<std::mutex> lock(mutex_);
    listener_ = listener;
    const std::thread::id self = std::this_thread::get_id();
    idle_.wait(lock, [&] {
      return std::all_of(callers_.begin(), callers_.end(), [&](const std::thread::id &id) { return id == self; });
    });
  }

  void leave() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      callers_.erase(std::find(callers_.begin(), callers_.end(), std::this_thread::get_id()));
    }
    idle_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  Listener *listener_ = nullptr;
  std::vector<std::thread::id> callers_;  // one entry per call running now
};

}  // namespace sb
