// Sends one camera screen's PTZ commands to the recorder on a worker of its
// own, in the order given: each command is a round trip of its own to a
// recorder that may be slow to answer, and the window never waits for it.
// Commands given while one is on its way wait in a PtzCommandQueue (a move
// gives way to the next move; no stop is dropped).
//
//   PtzSender sender([mgr](const PtzCommandQueue::Command &c) { ... the bridge call ... });
//   sender.post({PtzCommandQueue::Kind::Move, channel, "TiltUp"});
//
// The sender may go while commands still wait (the screen goes with a stop
// pending): they are still sent, by the worker, which is then joined off the
// main thread (ThreadReaper). The send function, and what it holds (the
// session), is let go on the main thread. The worker is a RequestLine's.
#pragma once

#include <functional>
#include <memory>

#include "Classes/Platform/RequestLine.h"
#include "Classes/Rules/PtzCommandQueue.h"

namespace sb {

class PtzSender {
 public:
  using Send = std::function<void(const PtzCommandQueue::Command &)>;

  // `send` runs on the worker, one command at a time.
  explicit PtzSender(Send send);
  ~PtzSender();
  PtzSender(const PtzSender &) = delete;
  PtzSender &operator=(const PtzSender &) = delete;

  // Queues a command; returns at once.
  void post(PtzCommandQueue::Command command);
  // Whether commands are waiting or on their way.
  bool isBusy() const;

 private:
  RequestLine<PtzCommandQueue::Command, PtzCommandQueue> line_;
};

}  // namespace sb
