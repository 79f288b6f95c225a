#include "engine/agents/CServerAgentThread.h"

#include <utility>

#include "engine/agents/CServerAgent.h"

namespace {
// How long Stop waits for the worker between two looks at it.
constexpr unsigned long kStopPollMillis = 100;
}  // namespace

CServerAgentThread::CServerAgentThread(CServerAgent *agent, QObject *parent) : QThread(parent), agent(agent) {}

CServerAgentThread::~CServerAgentThread() { Stop(); }

void CServerAgentThread::PushRequest(int type, const QVariant &first, const QVariant &second, void *extra) {
  SServerAgentRequest request;
  request.type = type;
  request.first = first;
  request.second = second;
  request.extra = extra;
  {
    std::lock_guard<std::mutex> guard(queueLock);
    // The flag is read under the lock Stop sets it under: a request either
    // joins the queue before the stop (and Stop drops it) or is dropped here.
    if (!stopFlag.load()) {
      queue.push_back(std::move(request));
      queueCondition.notify_one();
      return;
    }
  }
  // Stopped: it would never run, so its owner gets it back at once.
  agent->DropRequest(request);
}

void CServerAgentThread::Stop() {
  {
    std::lock_guard<std::mutex> guard(queueLock);
    stopFlag.store(true);
    queueCondition.notify_all();
  }
  // A handler stopping its own worker cannot wait for itself; the loop ends
  // after that handler and the destructor drops what is left.
  if (QThread::currentThread() == this) return;
  while (!wait(kStopPollMillis)) {
  }
  DropQueued();
}

void CServerAgentThread::DropQueued() {
  std::list<SServerAgentRequest> left;
  {
    std::lock_guard<std::mutex> guard(queueLock);
    left.swap(queue);
  }
  for (const SServerAgentRequest &request : left) agent->DropRequest(request);
}

void CServerAgentThread::run() {
  for (;;) {
    std::list<SServerAgentRequest> batch;
    {
      std::unique_lock<std::mutex> guard(queueLock);
      queueCondition.wait(guard, [this] { return stopFlag.load() || !queue.empty(); });
      if (stopFlag.load()) return;
      batch.swap(queue);
    }
    while (!batch.empty()) {
      if (stopFlag.load()) {
        // The rest of the batch goes back to the front of the queue, so
        // that Stop drops it in order with the rest.
        std::lock_guard<std::mutex> guard(queueLock);
        queue.splice(queue.begin(), batch);
        return;
      }
      SServerAgentRequest request = std::move(batch.front());
      batch.pop_front();
      HandleRequest(request);
    }
  }
}

void CServerAgentThread::HandleRequest(const SServerAgentRequest &request) { agent->ProcessRequest(request); }
