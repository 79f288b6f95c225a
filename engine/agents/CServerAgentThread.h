// The worker of a server agent: a thread with a first-in, first-out queue
// of requests. Anyone may push; the worker takes the whole queue in one step
// and hands each request, oldest first, to the agent's ProcessRequest, one
// at a time. Stopping lets the running request finish; what is left in the
// batch and the queue is handed back to the agent to release, never run.
#pragma once

#include <QThread>
#include <QVariant>
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>

class CServerAgent;

// One queued request: its code, two code-specific arguments (an int 0 where
// the code carries nothing) and an extra record whose owner is the handler
// of the code.
struct SServerAgentRequest {
  int type = 0;
  QVariant first;
  QVariant second;
  void *extra = nullptr;
};

class CServerAgentThread : public QThread {
 public:
  explicit CServerAgentThread(CServerAgent *agent, QObject *parent = nullptr);
  // Stops the worker (as Stop) and releases what is still queued.
  ~CServerAgentThread() override;

  // Appends a request; any thread, the worker included. Never blocks
  // beyond the queue's lock. Once the worker is stopping, the request is
  // never run: it goes straight to the agent's DropRequest instead.
  void PushRequest(int type, const QVariant &first, const QVariant &second, void *extra);
  // Sets the stop flag, wakes the worker and waits until it has ended (the
  // running request finishes). The requests it did not run go to the
  // agent's DropRequest, each once. Idempotent; from the worker itself it
  // only sets the flag.
  void Stop();
  bool IsStopping() const { return stopFlag.load(); }

 protected:
  void run() override;

 private:
  void HandleRequest(const SServerAgentRequest &request);
  // Hands every request still queued to the agent's DropRequest.
  void DropQueued();

  std::atomic<bool> stopFlag{false};
  std::mutex queueLock;  // guards queue
  std::condition_variable queueCondition;
  std::list<SServerAgentRequest> queue;
  CServerAgent *const agent;
};
