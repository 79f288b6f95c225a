#include "engine/agents/CServerAgentThread.h"

#include <utility>

#include "engine/agents/CServerAgent.h"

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
    queue.push_back(std::move(request));
  }
  queueCondition.notify_one();
  // A request pushed after the worker stopped is never run: release it now.
  if (stopFlag.load() && !isRunning()) DropQueued();
}

void CServerAgentThread::Stop() {
  {
    std::lock_guard<std::mutex> guard(queueLock);
    stopFlag.store(true);
  }
  queueCondition.notify_one();
  if (QThread::currentThread() != this) {
    while (!wait(100)) {
    }
    DropQueued();
  }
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
        // that Stop releases it in order with the rest.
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
