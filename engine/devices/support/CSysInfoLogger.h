// The engine's system-information logger thread. The engine factory owns at
// most one for the life of the process. Its work loop records nothing yet:
// it idles until it is asked to stop, and so it can never write a secret.
#pragma once

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>

class CSysInfoLogger : public QThread {
  Q_OBJECT

 public:
  CSysInfoLogger();
  // Asks the loop to stop and waits, in steps, until the thread has ended.
  ~CSysInfoLogger() override;

 protected:
  void run() override;

 private:
  std::atomic<bool> stopRequested{false};
  // A stop request wakes the idling loop, so stopping never waits out the
  // idle period. Standard primitives rather than Qt's: the loop's last
  // release of this lock is what orders the thread's work before the
  // destructor frees the object, and thread checkers see only these.
  std::mutex idleLock;
  std::condition_variable idleWake;
};
