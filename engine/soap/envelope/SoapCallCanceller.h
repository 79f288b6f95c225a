#pragma once

#include <mutex>
#include <set>

struct soap;

namespace SoapBindings {

// Lets one thread end the SOAP calls that another thread is making, so an
// object whose worker is inside a call can stop it and join the worker
// instead of freeing state the call still uses. While a thread holds a Scope
// of a canceller, every context that the engine's policy sets up on that
// thread is watched: cancel() shuts down the connection of each call in
// progress (its send or receive fails at once) and every later connect of
// those contexts fails with SOAP_TCP_ERROR. A connect that is still being
// made when cancel() comes ends at its own connect time-out.
class SoapCallCanceller {
 public:
  SoapCallCanceller() = default;
  ~SoapCallCanceller() = default;
  SoapCallCanceller(const SoapCallCanceller &) = delete;
  SoapCallCanceller &operator=(const SoapCallCanceller &) = delete;

  // Thread-safe; lasts for the canceller's lifetime.
  void cancel();
  bool cancelled() const;

  // Makes `canceller` the one of the calling thread until the scope ends.
  // The canceller must outlive every context created inside the scope.
  class Scope {
   public:
    explicit Scope(SoapCallCanceller &canceller);
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

   private:
    SoapCallCanceller *previous_;
  };

  // The canceller of the calling thread, or null.
  static SoapCallCanceller *current();
  // Puts a context under the calling thread's canceller, if any (called by
  // the context policy; a context already watched stays as it is).
  static void watch(struct soap *soap);

 private:
  friend struct CancelHooks;
  // Registers an open connection; shut down at once when already cancelled.
  void attach(int fd);
  void detach(int fd);

  mutable std::mutex lock_;
  bool cancelled_ = false;
  // Connections open now; a number leaves before its socket is closed, so a
  // number reused by another socket is never shut down here.
  std::multiset<int> open_;
};

}  // namespace SoapBindings
