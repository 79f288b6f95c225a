/*
 * Exercises the message exchange between an owner and its thread through two small subclasses. The
 * owner's SendMessage hands over a number and returns what Run passes to ReplyMessage, or
 * kRpThreadNotRunning when no run is there to answer. Message 0 asks the worker to finish, and
 * Stop follows it.
 */
#include <gtest/gtest.h>

#include <apr_time.h>

#include <atomic>
#include <new>

#include "engine/textprotocols/transport/RpThread.h"

namespace {

class Worker : public CRpThread {
 public:
  // The thread is ended here because Run uses the members below, which are gone by the time the
  // base destructor runs.
  ~Worker() override {
    SendMessage(0);
    Stop(10000);
  }
  std::atomic<int> passes{0};
  std::atomic<bool> endOnItsOwn{false};
  std::atomic<bool> outOfMemory{false};  // message 9 ends the run by an exception

 protected:
  int Run() override {
    for (;;) {
      int message = -1;
      if (PeekMessage(&message)) {
        if (message == 0) break;
        if (message == 9 && outOfMemory) throw std::bad_alloc();
        ReplyMessage(message * 2);
      }
      if (endOnItsOwn) return 0;
      ++passes;
      apr_sleep(1000);
    }
    // The reply to 0 comes after the loop, so the sender is answered only once no further pass can
    // happen.
    ReplyMessage(0);
    return 0;
  }
};

class PeekTwice : public CRpThread {
 public:
  std::atomic<int> seen{0};

 protected:
  int Run() override {
    int m = -1;
    while (!PeekMessage(&m)) apr_sleep(1000);
    // No reply was given yet, so the second peek sees the same 7.
    if (PeekMessage(&m)) seen = m;
    WaitMessage();
    ReplyMessage(0);
    return 0;
  }
};

}  // namespace

TEST(TextRpThread, MessagesStartStopAndRestart) {
  Worker w;
  w.Stop(10000);  // never started: returns at once
  EXPECT_EQ(w.SendMessage(3), kRpThreadNotRunning);
  ASSERT_TRUE(w.Start());
  EXPECT_FALSE(w.Start());
  EXPECT_EQ(w.SendMessage(21), 42);
  EXPECT_EQ(w.SendMessage(0), 0);
  w.Stop(10000);
  EXPECT_FALSE(w.HasThread());
  ASSERT_TRUE(w.Start());
  EXPECT_EQ(w.SendMessage(5), 10);
  EXPECT_EQ(w.SendMessage(0), 0);
  w.Stop(-1);
}

TEST(TextRpThread, SendAfterRunEndedAnswersAtOnce) {
  Worker w;
  w.endOnItsOwn = true;
  ASSERT_TRUE(w.Start());
  while (w.IsRunning()) apr_sleep(1000);
  EXPECT_EQ(w.SendMessage(0), kRpThreadNotRunning);
  w.Stop(10000);
}

// An exception that leaves Run (out of memory, say) ends the thread at its
// start function: the owner's messages and stop still return, and the object
// can run again.
TEST(TextRpThread, RunEndedByAnExceptionLeavesTheOwnerInControl) {
  Worker w;
  w.outOfMemory = true;
  ASSERT_TRUE(w.Start());
  // The exception leaves Run before any reply, so the waiting sender must be released with the
  // not-running status.
  EXPECT_EQ(w.SendMessage(9), kRpThreadNotRunning);
  EXPECT_FALSE(w.IsRunning());
  w.Stop(10000);
  EXPECT_FALSE(w.HasThread());
  w.outOfMemory = false;
  ASSERT_TRUE(w.Start());
  EXPECT_EQ(w.SendMessage(9), 18);
}

TEST(TextRpThread, PeekLeavesMessagePending) {
  PeekTwice w;
  ASSERT_TRUE(w.Start());
  EXPECT_EQ(w.SendMessage(7), 0);
  EXPECT_EQ(w.seen.load(), 7);
  w.Stop(10000);
}
