// Recording servers that answer the device manager's log requests as real
// agents do: on a worker thread of their own, per source and UTC day, then
// with the request's success (unless told to fail) and, in every case, its
// end. What each server holds is set by the test.
#pragma once

#include <QDate>
#include <QList>
#include <QPair>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/devices/servers/CRecordingServerAgent.h"
#include "engine/devices/support/Time64.h"

// Answers log requests from data held in memory, in place of a real recording server.
// OnRequestQueued puts a log request into the queue, Run takes requests out one by one on the
// worker thread, and Answer emits the arrivals, the success and the end. The held items, the queue
// and the counters are shared under lock_, which is not held while signals go out. A request is
// answered with the items and the failing flag as they stand when its answer begins, not when it
// was asked.
class AnsweringRecordingAgent : public CRecordingServerAgent {
 public:
  using Source = QPair<qulonglong, qulonglong>;

  // Run starts at once and uses the lock, the conditions and the queue, so worker_ has to stay the
  // last member: members are constructed in the order of their declaration.
  AnsweringRecordingAgent() : worker_([this] { Run(); }) {}
  ~AnsweringRecordingAgent() override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Set under the lock, so that the worker cannot check its wait condition, miss the change
      // and then sleep through the notification.
      stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }

  void SetRecordings(const Source &source, const QList<RecordingLogItem> &items) {
    std::lock_guard<std::mutex> guard(lock_);
    recordings_[source] = items;
  }
  void SetEvents(const Source &source, const QList<EventLogItem> &items) {
    std::lock_guard<std::mutex> guard(lock_);
    events_[source] = items;
  }
  // A failing server answers every request with its end alone.
  void SetFailing(bool failing) {
    std::lock_guard<std::mutex> guard(lock_);
    failing_ = failing;
  }
  // Answers on the asking thread, before the request call returns: an
  // answer as quick as a real one can be.
  void SetAnswerAtOnce(bool atOnce) { answerAtOnce_ = atOnce; }
  // Waits until every request queued so far has been answered.
  bool WaitIdle() {
    std::unique_lock<std::mutex> guard(lock_);
    // An empty queue is not enough, since a request leaves it before it is answered; busy_ covers
    // that gap. The result is false if the wait runs out after 20 seconds.
    return idle_.wait_for(guard, std::chrono::seconds(20), [this] { return queue_.empty() && !busy_; });
  }
  int Answered() {
    std::lock_guard<std::mutex> guard(lock_);
    return answered_;
  }

 protected:
  void OnRequestQueued(const SServerRequest &request) override {
    if (request.type != kRequestLog) return;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (!answerAtOnce_) queue_.push_back(request);
    }
    if (answerAtOnce_) {
      // Called without the lock, because Answer takes lock_ itself and a std::mutex cannot be
      // locked twice by one thread.
      Answer(request);
      std::lock_guard<std::mutex> guard(lock_);
      ++answered_;
      return;
    }
    wake_.notify_all();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
      // Tests the queue and not stopping_, so requests still waiting at destruction are answered
      // before the thread ends.
      if (queue_.empty()) return;
      const SServerRequest request = queue_.front();
      queue_.pop_front();
      busy_ = true;
      // Released for the answer: Answer locks again, and directly connected receivers may call
      // back into this agent.
      guard.unlock();
      Answer(request);
      guard.lock();
      busy_ = false;
      ++answered_;
      idle_.notify_all();
    }
  }

  static time64_t TimeOf(const RecordingLogItem &item) { return item.startTime; }
  static time64_t TimeOf(const EventLogItem &item) { return item.time; }

  template <typename Item>
  void AnswerItems(const SServerRequest &request, const std::map<Source, QList<Item> > &held) {
    const QDate first = Time64ToQDateTime(request.startTime).date();
    // The end of the period is exclusive. Taking 1 off keeps a request from midnight to the next
    // midnight on one day; without it the following day would be announced as well.
    const QDate last = Time64ToQDateTime(request.endTime - 1).date();
    for (const Source &source : request.sources) {
      const auto found = held.find(source);
      // A day without items is still announced, with an empty list, so the asker gets one arrival
      // per source and day.
      for (QDate day = first; day <= last; day = day.addDays(1)) {
        QList<Item> items;
        if (found != held.end()) {
          // Taken by value, so that stamping the server id does not change the items held for
          // later requests.
          for (Item item : found->second) {
            const time64_t t = TimeOf(item);
            if (t < request.startTime || t >= request.endTime || Time64ToQDateTime(t).date() != day) continue;
            item.logServerId = GetServerId();
            items.append(item);
          }
        }
        emit LogArrival(source.first, source.second, day, items);
      }
    }
  }

  void Answer(const SServerRequest &request) {
    std::map<Source, QList<RecordingLogItem> > recordings;
    std::map<Source, QList<EventLogItem> > events;
    bool failing = false;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Copied under the lock, so that a test may set new items while this answer is still going
      // out.
      recordings = recordings_;
      events = events_;
      failing = failing_;
    }
    const bool recording = request.logKind == kLogRequestRecording;
    if (!failing) {
      if (recording)
        AnswerItems(request, recordings);
      else
        AnswerItems(request, events);
      QList<qulonglong> ids;
      for (const Source &source : request.sources) ids.append(source.second);
      // The success names one target, taken from the first source, or 0 without sources, while ids
      // lists the second half of each source.
      const qulonglong target = request.sources.isEmpty() ? 0 : request.sources.first().first;
      if (recording)
        emit GetRecordingLogSucceeded(target, GetServerId(), ids, request.startTime, request.endTime);
      else
        emit GetEventLogSucceeded(target, GetServerId(), ids, request.startTime, request.endTime);
    }
    emit GetLogFinished(GetServerId(), recording ? LogTypeRecording : LogTypeEvent, request.startTime, request.endTime);
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<SServerRequest> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  bool failing_ = false;
  // Atomic because it is set, and read a second time, outside lock_.
  std::atomic<bool> answerAtOnce_{false};
  int answered_ = 0;
  std::map<Source, QList<RecordingLogItem> > recordings_;
  std::map<Source, QList<EventLogItem> > events_;
  std::thread worker_;
};
