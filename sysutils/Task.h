// A unit of work on a reactor scheduler: one poll registration, one timer
// deadline, an idle hook and the handlers the scheduler thread calls.
#pragma once

#include <apr_poll.h>

#include <atomic>
#include <cstdint>

namespace SysUtils {

class TaskScheduler;

// Event masks are APR's.
enum PollEvent : int16_t {
  kPollIn = APR_POLLIN,
  kPollOut = APR_POLLOUT,
  kPollErr = APR_POLLERR,
  kPollHup = APR_POLLHUP,
};

class Task {
 public:
  static constexpr int kNameBytes = 64;

  // A name longer than 63 characters is cut.
  explicit Task(const char* name);
  virtual ~Task();
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  // Handlers, run only on the scheduler thread. A false result of onEvent or
  // onTimer makes the scheduler call onClose; onIdle's result is not used.
  // onEvent gets null when the add pass starts the task.
  virtual bool onEvent(const apr_pollfd_t* descriptor) = 0;
  virtual bool onTimer() = 0;
  virtual void onClose() = 0;
  virtual TaskScheduler* scheduler();
  // Deadline = the later of the current deadline and now + delay.
  virtual void setTimer(int64_t delayMicros);
  // Leaves the timer set and forgets the deadline, so that the next setTimer
  // counts from now (otherwise a 3 s back-off would wait out an older 15 s
  // connect deadline).
  virtual void cancelTimer();
  virtual void addPoll(apr_socket_t* socket, int16_t events);
  virtual void removePoll(apr_socket_t* socket);
  // Socket null keeps the registered one.
  virtual void modifyPoll(apr_socket_t* socket, int16_t events);
  virtual void addIdle();
  virtual void removeIdle();
  virtual bool onIdle() = 0;

  const char* name() const { return name_; }
  int64_t deadline() const { return deadline_.load(); }

 private:
  friend class TaskScheduler;
  friend class TaskMgr;

  char name_[kNameBytes];
  std::atomic<int64_t> deadline_{0};
  apr_pollfd_t descriptor_;
  // Whether the descriptor is in the poll set now: a stale descriptor must
  // never be removed, its descriptor number may belong to another socket.
  bool polled_ = false;
  std::atomic<TaskScheduler*> scheduler_{nullptr};
};

}  // namespace SysUtils
