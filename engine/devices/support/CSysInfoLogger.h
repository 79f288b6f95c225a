// The engine's system-information logger thread. The engine factory owns at
// most one for the life of the process. Its work loop records nothing yet:
// it idles until it is asked to stop, and so it can never write a secret.
#pragma once

#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <atomic>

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
  // idle period.
  QMutex idleLock;
  QWaitCondition idleWake;
};
