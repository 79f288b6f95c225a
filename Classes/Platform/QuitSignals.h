// SIGTERM and SIGINT end the client the way closing its window does. The
// handler only writes the signal's number to a pipe, the one thing a signal
// handler may safely do; the main thread, woken by the pipe, hands it to the
// owner, which quits the event loop, so that the sessions log out and the
// lists are saved on the client's normal way out. One instance at a time;
// its end restores the handlers it replaced.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace sb {

class QuitSignals : public QObject {
 public:
  // `received` runs on the thread that made this object (the main thread),
  // once for each signal that arrives.
  explicit QuitSignals(std::function<void(int)> received, QObject *parent = nullptr);
  ~QuitSignals() override;

  // Whether the handlers are in place (a pipe could be made).
  bool installed() const { return installed_; }

 private:
  void readPipe();

  std::function<void(int)> received_;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool installed_ = false;
};

}  // namespace sb
