#include "sysutils/TaskScheduler.h"

#include <apr_network_io.h>
#include <apr_portable.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sysutils/AprPool.h"
#include "sysutils/Platform.h"
#include "sysutils/Settings.h"
#include "sysutils/Task.h"
#include "sysutils/TaskMgr.h"

using namespace std::chrono_literals;
using SysUtils::Task;
using SysUtils::TaskMgr;

namespace {

// Records what the scheduler calls; results are configurable.
class ProbeTask : public Task {
 public:
  explicit ProbeTask(const char* name = "probe", std::atomic<bool>* deleted = nullptr)
      : Task(name), deleted_(deleted) {}
  ~ProbeTask() override {
    if (deleted_) deleted_->store(true);
  }

  bool onEvent(const apr_pollfd_t* d) override {
    char c;
    if (d && drainFd >= 0) (void)!::read(drainFd, &c, 1);
    log(d ? "event " + std::to_string(d->rtnevents & APR_POLLIN ? 1 : 0) : "start");
    // The scheduler thread is still in the handler after the notification,
    // as a descheduled thread would be.
    if (lingerAfterEvent.count() > 0) std::this_thread::sleep_for(lingerAfterEvent);
    return eventResult;
  }
  bool onTimer() override {
    log("timer");
    ++timers;
    cancelTimer();
    return true;
  }
  void onClose() override { log("close"); }
  bool onIdle() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++idles;
    changed_.notify_all();
    return false;
  }

  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  bool waitFor(size_t n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return calls_.size() >= n; });
  }
  bool waitIdles(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return idles.load() >= n; });
  }

  std::atomic<bool> eventResult{true};
  std::chrono::milliseconds lingerAfterEvent{0};
  int drainFd = -1;
  std::atomic<int> timers{0};
  std::atomic<int> idles{0};

 private:
  void log(const std::string& s) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(s);
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::atomic<bool>* deleted_;
};

class TaskSchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = SysUtils::settings();
    SysUtils::settings().schedulerCount = 4;
    SysUtils::settings().schedulerIdleEveryIterations = 5;
    TaskMgr::destroyIfUnused();
    TaskMgr::addRef();
  }
  void TearDown() override {
    TaskMgr::release();
    TaskMgr::destroyIfUnused();
    SysUtils::settings() = saved_;
  }
  SysUtils::Settings saved_;
};

TEST_F(TaskSchedulerTest, RoundRobinOverTheSchedulers) {
  TaskMgr* pool = TaskMgr::instance();
  ASSERT_EQ(pool->schedulerCount(), 4);
  std::vector<ProbeTask*> tasks;
  std::vector<int> indexes;
  for (int i = 0; i < 5; ++i) {
    tasks.push_back(new ProbeTask());
    pool->assign(tasks.back(), -1);
    indexes.push_back(tasks.back()->scheduler()->index());
  }
  EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2, 3, 0}));
  ProbeTask* pinned = new ProbeTask();
  pool->assign(pinned, 2);
  EXPECT_EQ(pinned->scheduler()->index(), 2);
  tasks.push_back(pinned);
  for (ProbeTask* t : tasks) {
    ASSERT_TRUE(t->waitFor(1));
    pool->removeTask(t);  // deleted by the scheduler thread before this returns
  }
}

TEST_F(TaskSchedulerTest, FailedStartGetsCloseOnTheSameIteration) {
  ProbeTask* t = new ProbeTask();
  t->eventResult = false;
  TaskMgr::instance()->assign(t, -1);
  ASSERT_TRUE(t->waitFor(2));
  EXPECT_EQ(t->calls(), (std::vector<std::string>{"start", "close"}));
  TaskMgr::instance()->removeTask(t);
}

TEST_F(TaskSchedulerTest, DeadlineIsTheLaterOneUnlessCancelled) {
  ProbeTask* t = new ProbeTask();
  TaskMgr::instance()->assign(t, -1);
  ASSERT_TRUE(t->waitFor(1));
  const int64_t now = SysUtils::monotonicMicros();
  t->setTimer(10000000);
  t->setTimer(100000);  // a shorter delay never brings the deadline forward
  EXPECT_GE(t->deadline(), now + 10000000);
  // A task on the same scheduler whose timer is set later with the shorter
  // delay: once its timer has fired, a deadline brought forward would have too.
  ProbeTask* witness = new ProbeTask("witness");
  TaskMgr::instance()->assign(witness, t->scheduler()->index());
  ASSERT_TRUE(witness->waitFor(1));
  witness->setTimer(100000);
  ASSERT_TRUE(witness->waitFor(2));
  EXPECT_EQ(witness->calls().back(), "timer");
  TaskMgr::instance()->removeTask(witness);
  EXPECT_EQ(t->timers.load(), 0);
  // Cancelling forgets the deadline: the next timer counts from now.
  t->cancelTimer();
  EXPECT_EQ(t->deadline(), 0);
  t->setTimer(100000);
  ASSERT_TRUE(t->waitFor(2, 5s));
  EXPECT_EQ(t->calls().back(), "timer");
  TaskMgr::instance()->removeTask(t);
}

TEST_F(TaskSchedulerTest, TaskAddedTwiceBeforeTheAddPassStartsOnce) {
  // The tasks outlive the scheduler: its thread may still be inside a
  // handler, after the notification this test waits for, until the
  // scheduler's destructor has joined it.
  ProbeTask t;
  ProbeTask later;  // added once t has started: its add pass comes after t's
  later.lingerAfterEvent = 50ms;
  SysUtils::TaskScheduler scheduler(0);
  ASSERT_TRUE(scheduler.valid());
  scheduler.addTask(&t);
  scheduler.addTask(&t);
  scheduler.thread().start(&SysUtils::TaskScheduler::run, &scheduler);
  ASSERT_TRUE(t.waitFor(1));
  scheduler.addTask(&later);
  ASSERT_TRUE(later.waitFor(1));
  EXPECT_EQ(t.calls(), std::vector<std::string>{"start"});
}

TEST_F(TaskSchedulerTest, PollRegistrationIdleAndDeletionOnTheSchedulerThread) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  SysUtils::AprPool pool;
  apr_socket_t* sock = nullptr;
  ASSERT_EQ(apr_os_sock_put(&sock, &fds[0], pool.get()), APR_SUCCESS);

  std::atomic<bool> deleted{false};
  ProbeTask* t = new ProbeTask("a name longer than sixty-three characters is cut to fit the field", &deleted);
  EXPECT_EQ(std::string(t->name()).size(), 63u);
  t->drainFd = fds[0];
  TaskMgr::instance()->assign(t, -1);
  ASSERT_TRUE(t->waitFor(1));
  t->addPoll(sock, APR_POLLIN);
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  ASSERT_TRUE(t->waitFor(2));
  EXPECT_EQ(t->calls()[1], "event 1");
  t->removePoll(sock);
  const size_t seen = t->calls().size();
  ASSERT_EQ(::write(fds[1], "y", 1), 1);
  // Idle calls come every few iterations: between the first and the second,
  // the scheduler has polled after the write.
  t->addIdle();
  ASSERT_TRUE(t->waitIdles(2));
  EXPECT_EQ(t->calls().size(), seen);  // no longer polled

  TaskMgr::instance()->removeTask(t);
  EXPECT_TRUE(deleted.load());
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(TaskSchedulerTest, ReleasingTheLastReferenceStopsTheSchedulers) {
  ProbeTask* t = new ProbeTask();
  TaskMgr::instance()->assign(t, -1);
  ASSERT_TRUE(t->waitFor(1));
  TaskMgr::release();
  TaskMgr::destroyIfUnused();  // joins every scheduler thread before it returns
  EXPECT_EQ(TaskMgr::refCount(), 0u);
  const size_t seen = t->calls().size();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(t->calls().size(), seen);
  delete t;           // tasks still held by a torn-down pool are the owner's
  TaskMgr::addRef();  // for TearDown
}

}  // namespace
