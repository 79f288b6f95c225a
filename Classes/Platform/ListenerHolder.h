// The slot of a listener that other threads call: the bridge's sessions
// report to their listeners from engine threads while the screens set and
// clear them on the main thread. Once clear() (or set() of another one) has
// returned, no call reaches the old listener any more: the one that runs at
// that moment on another thread is waited for. A call that clears its own
// listener is not waited for, since it is the caller; nor, then, are calls
// on other threads (two listeners clearing each other would wait for each
// other), of which only one already running may still finish.
//
//   sb::ListenerHolder<LoginListener> listener;
//   listener.call([&](LoginListener &l) { l.loginSucceeded(index); });
#pragma once

#include "sysutils/CallbackRegistry.h"

namespace sb {

template <class Listener>
class ListenerHolder {
 public:
  ListenerHolder() = default;
  ListenerHolder(const ListenerHolder &) = delete;
  ListenerHolder &operator=(const ListenerHolder &) = delete;

  void set(Listener *listener) {
    if (listener)
      registry_.Replace(listener, listener);
    else
      registry_.Clear();
  }
  void clear() { registry_.Clear(); }
  // Clears the slot only while it holds `listener`: a screen that goes
  // leaves the one that took over from it in place.
  void clearIf(Listener *listener) {
    if (listener) registry_.Remove(listener);
  }
  bool isSet() const {
    return registry_.Any([](Listener *) { return true; });
  }

  // Calls fn(listener) on the calling thread when one is set; false when
  // none was. No lock is held during the call, so a listener may call back
  // into its session.
  template <class F>
  bool call(F &&fn) {
    bool called = false;
    registry_.ForEach([&](Listener *listener) {
      called = true;
      fn(*listener);
    });
    return called;
  }

 private:
  // Screens free themselves once they have cleared their slots, also from
  // inside a call of another slot: only this slot's own calls go unwaited.
  SysUtils::CallbackRegistry<Listener *> registry_{SysUtils::RemovalWait::kWaitUnlessDeliveringForThis};
};

}  // namespace sb
