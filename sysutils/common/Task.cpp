#include "sysutils/Task.h"

#include <algorithm>
#include <cstring>

#include "sysutils/Platform.h"
#include "sysutils/TaskScheduler.h"

namespace SysUtils {

Task::Task(const char* name) {
  std::memset(name_, 0, sizeof name_);
  std::memset(&descriptor_, 0, sizeof descriptor_);
  if (name) std::strncpy(name_, name, kNameBytes - 1);
}

Task::~Task() = default;

TaskScheduler* Task::scheduler() { return scheduler_.load(); }

void Task::setTimer(int64_t delayMicros) {
  TaskScheduler* s = scheduler();
  if (!s) return;
  const int64_t target = monotonicMicros() + delayMicros;
  int64_t current = deadline_.load();
  while (current < target && !deadline_.compare_exchange_weak(current, target)) {
  }
  s->timerInsert(this);
}

void Task::cancelTimer() {
  TaskScheduler* s = scheduler();
  if (!s) return;
  s->timerErase(this);
}

void Task::addPoll(apr_socket_t* socket, int16_t events) {
  TaskScheduler* s = scheduler();
  if (!s || !socket) return;
  s->pollAdd(this, socket, events);
}

// The registration is read and written only under the scheduler's poll
// lock: a connection may be closed from another scheduler's thread while its
// own thread registers it again.
void Task::removePoll(apr_socket_t* /*socket*/) {
  TaskScheduler* s = scheduler();
  if (!s) return;
  s->pollRemove(this);
}

// The scheduler replaces an earlier registration under its lock.
void Task::modifyPoll(apr_socket_t* socket, int16_t events) { addPoll(socket ? socket : descriptor_.desc.s, events); }

void Task::addIdle() {
  if (TaskScheduler* s = scheduler()) s->idleInsert(this);
}

void Task::removeIdle() {
  if (TaskScheduler* s = scheduler()) s->idleErase(this);
}

}  // namespace SysUtils
