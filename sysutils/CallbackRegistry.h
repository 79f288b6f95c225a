// Registered callbacks that are called with no lock held, so that a
// callback may stop, unregister or release what it belongs to.
//
// A delivery copies the list under the lock and calls the copy without it.
// A removal unlists the entry, so that no delivery starts a call of it, and
// then waits for the deliveries that began before it on other threads: once
// it returns the entry is not called again and its owner may free what the
// callback uses. It never waits when the calling thread is inside any
// delivery, of this registry or another one: two callbacks on two threads
// that remove what the other belongs to would each wait for the other, and
// they need not be of the same registry (a frame callback unregistering an
// event callback while that one stops the stream). Then only a call already
// running elsewhere may still end after the removal, which is why the
// entries' owners hand deliveries copies of what the calls need. A registry
// whose owners free what its callbacks use as soon as a removal returns
// keeps the narrower rule instead (kWaitUnlessDeliveringForThis): it skips
// the wait only inside one of its own deliveries.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace SysUtils {

// Marks the thread as running a delivery, so that a call made from inside
// a callback can tell that it must not wait for the thread it runs on.
class CallbackDelivery {
 public:
  explicit CallbackDelivery(const void* registry) : previous_(current_), registry_(registry) { current_ = this; }
  ~CallbackDelivery() { current_ = previous_; }
  CallbackDelivery(const CallbackDelivery&) = delete;
  CallbackDelivery& operator=(const CallbackDelivery&) = delete;

  // Whether this thread is inside any callback delivery.
  static bool Running() { return current_ != nullptr; }
  // Whether this thread is inside a delivery of `registry`.
  static bool RunningFor(const void* registry) {
    for (const CallbackDelivery* d = current_; d; d = d->previous_)
      if (d->registry_ == registry) return true;
    return false;
  }

 private:
  static inline thread_local const CallbackDelivery* current_ = nullptr;
  const CallbackDelivery* previous_;
  const void* registry_;
};

// When a removal skips its wait for the deliveries of other threads.
enum class RemovalWait {
  // Inside any delivery, of any registry.
  kWaitOutsideDeliveries,
  // Inside a delivery of the same registry only.
  kWaitUnlessDeliveringForThis,
};

template <typename Entry>
class CallbackRegistry {
 public:
  using Key = const void*;

  explicit CallbackRegistry(RemovalWait wait = RemovalWait::kWaitOutsideDeliveries) : m_wait(wait) {}
  CallbackRegistry(const CallbackRegistry&) = delete;
  CallbackRegistry& operator=(const CallbackRegistry&) = delete;

  void Add(Key key, Entry entry) {
    auto slot = std::make_shared<Slot>(key, std::move(entry), true);
    std::lock_guard<std::mutex> guard(m_lock);
    m_slots.push_back(std::move(slot));
  }

  // Unlists the first entry of `key`; false when none is listed.
  bool Remove(Key key) {
    std::unique_lock<std::mutex> guard(m_lock);
    const auto found =
        std::find_if(m_slots.begin(), m_slots.end(), [key](const std::shared_ptr<Slot>& s) { return s->key == key; });
    if (found == m_slots.end()) return false;
    (*found)->live = false;
    m_slots.erase(found);
    WaitForEarlierDeliveries(guard);
    return true;
  }

  // Unlists every entry and lists `entry` in their place in one step, with
  // the same wait as Remove: a slot that holds one callback at a time.
  void Replace(Key key, Entry entry) {
    auto slot = std::make_shared<Slot>(key, std::move(entry), true);
    std::unique_lock<std::mutex> guard(m_lock);
    for (const auto& old : m_slots) old->live = false;
    m_slots.clear();
    m_slots.push_back(std::move(slot));
    WaitForEarlierDeliveries(guard);
  }

  // Unlists every entry, with the same wait as Remove.
  void Clear() {
    std::unique_lock<std::mutex> guard(m_lock);
    for (const auto& slot : m_slots) slot->live = false;
    m_slots.clear();
    WaitForEarlierDeliveries(guard);
  }

  bool Contains(Key key) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::any_of(m_slots.begin(), m_slots.end(), [key](const std::shared_ptr<Slot>& s) { return s->key == key; });
  }

  // Whether any listed entry satisfies `test`, which runs under the lock.
  template <typename Test>
  bool Any(Test test) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::any_of(m_slots.begin(), m_slots.end(), [&](const std::shared_ptr<Slot>& s) { return test(s->entry); });
  }

  // The listed entries, in order of registration.
  std::vector<Entry> Entries() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<Entry> entries;
    entries.reserve(m_slots.size());
    for (const auto& slot : m_slots) entries.push_back(slot->entry);
    return entries;
  }

  // The removals waiting now for deliveries on other threads, for tests
  // that must see a removal blocked before they let a call end.
  int WaitingRemovals() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_waitingRemovals;
  }

  // Calls `call`(entry) for every listed entry in order of registration,
  // with no lock held; an entry removed meanwhile is skipped.
  template <typename Call>
  void ForEach(Call call) {
    std::vector<std::shared_ptr<Slot>> taken;
    const uint64_t number = Begin(&taken);
    const DeliveryEnd ending{this, number};
    const CallbackDelivery marking(this);
    for (const auto& slot : taken)
      if (slot->live) call(slot->entry);
  }

 private:
  struct Slot {
    Key key;
    Entry entry;
    // Written under m_lock; read without it by the delivery that holds the
    // slot, which may be the thread that removed it.
    std::atomic<bool> live;
    Slot(Key k, Entry e, bool l) : key(k), entry(std::move(e)), live(l) {}
  };
  struct Delivery {
    uint64_t number;
    std::thread::id thread;
  };
  struct DeliveryEnd {
    CallbackRegistry* registry;
    uint64_t number;
    ~DeliveryEnd() { registry->Finish(number); }
  };

  uint64_t Begin(std::vector<std::shared_ptr<Slot>>* taken) {
    std::lock_guard<std::mutex> guard(m_lock);
    *taken = m_slots;
    const uint64_t number = ++m_deliveryCount;
    m_deliveries.push_back(Delivery{number, std::this_thread::get_id()});
    return number;
  }
  void Finish(uint64_t number) {
    // Told under the lock: a remover woken by it may go on to destroy the
    // registry, which must not happen while this thread is still inside
    // the notification.
    std::lock_guard<std::mutex> guard(m_lock);
    m_deliveries.erase(std::find_if(m_deliveries.begin(), m_deliveries.end(),
                                    [number](const Delivery& d) { return d.number == number; }));
    m_deliveryEnded.notify_all();
  }
  void WaitForEarlierDeliveries(std::unique_lock<std::mutex>& guard) {
    if (m_wait == RemovalWait::kWaitOutsideDeliveries ? CallbackDelivery::Running()
                                                      : CallbackDelivery::RunningFor(this))
      return;
    const uint64_t begunBefore = m_deliveryCount;
    const std::thread::id self = std::this_thread::get_id();
    const auto ended = [&] {
      return std::none_of(m_deliveries.begin(), m_deliveries.end(),
                          [&](const Delivery& d) { return d.number <= begunBefore && d.thread != self; });
    };
    if (ended()) return;
    ++m_waitingRemovals;
    m_deliveryEnded.wait(guard, ended);
    --m_waitingRemovals;
  }

  const RemovalWait m_wait;
  mutable std::mutex m_lock;
  std::condition_variable m_deliveryEnded;
  std::vector<std::shared_ptr<Slot>> m_slots;
  std::vector<Delivery> m_deliveries;
  uint64_t m_deliveryCount = 0;
  int m_waitingRemovals = 0;
};

// Work that must not run on a callback's own thread (it would join that
// thread or destroy the code that is calling): run at once elsewhere, on a
// thread of its own when asked from inside a delivery. The owner's
// destructor waits for the work it handed out.
class DeferredWork {
 public:
  DeferredWork() = default;
  ~DeferredWork() { Wait(); }
  DeferredWork(const DeferredWork&) = delete;
  DeferredWork& operator=(const DeferredWork&) = delete;

  // Runs `job` here, or on a new thread when this thread is delivering a
  // callback; true when it was handed to a thread.
  bool Run(std::function<void()> job) {
    if (!CallbackDelivery::Running()) {
      job();
      return false;
    }
    Start(std::move(job));
    return true;
  }
  // Runs `job` on a new thread whatever this thread is doing.
  void Start(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      ++m_pending;
    }
    std::thread([this, job = std::move(job)]() mutable {
      job();
      // What the job holds goes before the waiter is told it is done.
      job = nullptr;
      std::lock_guard<std::mutex> guard(m_lock);
      // Notified under the lock: the waiter may destroy this object as soon
      // as it sees the count at zero.
      if (--m_pending == 0) m_idle.notify_all();
    }).detach();
  }
  // Returns when every job handed to a thread has ended.
  void Wait() {
    std::unique_lock<std::mutex> guard(m_lock);
    m_idle.wait(guard, [this] { return m_pending == 0; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_idle;
  int m_pending = 0;
};

}  // namespace SysUtils
