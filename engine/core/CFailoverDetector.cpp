/*
 * Keeps a time-ordered list of failover periods for each server and tells registered handlers
 * which failovers apply at their position. The lists are filled from complete logs, single start
 * and stop events and recording logs, and are read by time range; logLock guards them throughout.
 * An end of 0 marks a period that is still open. A thread started by the constructor runs a
 * decision step, then naps for a second. It holds pauseLock for the whole step, so pausing or
 * removing a handler waits for a running step.
 */
#include "engine/core/CFailoverDetector.h"

#include <algorithm>
#include <cmath>

#include "engine/agents/QueryRangeText.h"
#include "engine/devices/support/Time64.h"
#include "sysutils/Clock.h"
#include "sysutils/EngineLog.h"

namespace {

constexpr int64_t kTicksPerSecond = kTime64PerSecond;
constexpr int64_t kStepMicros = 1000000;
// Recording-log pieces of one failover server this close together belong to
// one failover.
constexpr time64_t kMergeTolerance = 12000000;
// Recording-log times from a peer beyond this (some 29,000 years) are
// nonsense; bounding them keeps the arithmetic below from overflowing.
constexpr time64_t kLatestTime = INT64_MAX / 4;

void PrintEvent(const char *text, uint64_t serverId, uint64_t failoverServerId, time64_t time) {
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s server id : %llu targetserver id : %llu / %s\n", text,
                           static_cast<unsigned long long>(serverId), static_cast<unsigned long long>(failoverServerId),
                           QueryTimeText(time).constData());
}

}  // namespace

// Decides for one period whether it holds at the query time and whether its next edge in the
// playing direction is near enough to prepare for. With a window value of 1 the reach is 120
// seconds: playing forward at second 100, a period starting at second 150 gives kPreconnect, since
// 100 + 120 is past 150.
int32_t PreconnectDefaultStrategy::Decide(const FailoverQuery &query, const FailoverPeriod &period) {
  const time64_t t = query.referenceTime;
  double minutes = query.windowMinutes;
  // A window from a peer or a player that makes no sense looks nowhere.
  if (!std::isfinite(minutes) || minutes < 0) minutes = 0;
  // The cap keeps the product small enough for the conversion to an integer, which is undefined
  // for a double out of range.
  minutes = std::min(minutes, 1e6);
  // The factor 2 makes the reach twice the given minutes.
  const time64_t w = static_cast<time64_t>(2 * minutes * 60.0 * kTicksPerSecond);
  // The start belongs to the period and the end does not; an end of 0 leaves it open.
  const bool current = t >= period.start && (period.end == 0 || t < period.end);
  if (current) {
    // Near the end of the period the switch back has to be prepared as well. An open period has
    // end 0, so the first test fails and it stays plain kActive.
    if (query.reverse == 0) return (t < period.end && t + w >= period.end) ? kActiveAndPreconnect : kActive;
    // Playing backwards, the edge ahead is the start of the period.
    return (period.start < t && period.start + w >= t) ? kActiveAndPreconnect : kActive;
  }
  if (query.reverse == 0) return (t < period.start && t + w >= period.start) ? kPreconnect : kNone;
  return (period.end < t && period.end + w >= t) ? kPreconnect : kNone;
}

CFailoverDetector::CFailoverDetector() { start(QThread::InheritPriority); }

CFailoverDetector::~CFailoverDetector() {
  {
    std::lock_guard<std::mutex> lock(napLock);
    // Set under napLock so that the wake-up cannot fall between the thread's test of the flag and
    // its going to sleep.
    stop = true;
  }
  napWake.notify_all();
  {
    // QThread::wait orders the end of run with Qt's own locks, which the
    // thread sanitizer cannot see; this handshake it can.
    std::unique_lock<std::mutex> lock(napLock);
    napWake.wait(lock, [this] { return runEnded || !isRunning(); });
  }
  wait();
}

void CFailoverDetector::AddHandler(IFailoverHandler *handler) {
  // Only the pointer is stored, so the handler must stay alive until RemoveHandler has returned.
  std::lock_guard<std::mutex> lock(handlerLock);
  handlers.append(handler);
}

void CFailoverDetector::RemoveHandler(IFailoverHandler *handler) {
  {
    // This lock is released before pauseLock is taken. DecisionStep takes handlerLock while
    // pauseLock is held, so holding both here in the other order could deadlock.
    std::lock_guard<std::mutex> lock(handlerLock);
    handlers.removeOne(handler);
  }
  // A step walks a copy of the list; wait for one that may still hold the
  // handler, unless it is that step calling.
  if (QThread::currentThread() != this) std::lock_guard<std::mutex> step(pauseLock);
}

void CFailoverDetector::Pause() {
  // Waits until a running step is over, so no handler is called after the return until Resume. A
  // handler must not call this from within a step, because its own thread already holds the lock.
  std::lock_guard<std::mutex> lock(pauseLock);
  paused = true;
}

void CFailoverDetector::Resume() {
  {
    std::lock_guard<std::mutex> lock(logLock);
    // Forgets which days were merged, so their recording logs can be merged again; the periods
    // themselves stay.
    mergedVideoLogs.clear();
  }
  std::lock_guard<std::mutex> lock(pauseLock);
  paused = false;
}

void CFailoverDetector::run() {
  while (!stop) {
    {
      std::lock_guard<std::mutex> lock(pauseLock);
      if (!paused) DecisionStep();
    }
    std::unique_lock<std::mutex> lock(napLock);
    // The nap begins after the step, so steps are a second apart plus their own duration. Only the
    // stop flag ends it early.
    SysUtils::Clock::waitFor(lock, napWake, kStepMicros, [this] { return stop.load(); });
  }
  // Told with the lock held: the destructor may free the condition as soon
  // as it sees the flag.
  std::lock_guard<std::mutex> lock(napLock);
  runEnded = true;
  napWake.notify_all();
}

void CFailoverDetector::DecisionStep() {
  QList<IFailoverHandler *> snapshot;
  {
    std::lock_guard<std::mutex> lock(handlerLock);
    // Handlers are called from a copy without handlerLock, so they may add or remove handlers
    // during the step.
    snapshot = handlers;
  }
  for (IFailoverHandler *handler : snapshot) {
    PlaybackPosition position;
    handler->GetPlaybackPosition(&position);
    FailoverQuery query;
    query.referenceTime = position.time;
    // A handler playing faster looks further ahead.
    query.windowMinutes = position.speed > 0 ? position.speed : 1.0;
    // The speed doubles as the window value: speed 8 looks 16 minutes ahead, and a speed of zero
    // or below counts as 1.
    query.reverse = position.reverse ? 1 : 0;

    QMap<qulonglong, qulonglong> preconnect;
    QMap<qulonglong, qulonglong> active;
    {
      std::lock_guard<std::mutex> lock(logLock);
      for (auto server = periods.constBegin(); server != periods.constEnd(); ++server) {
        const QList<FailoverPeriod> &list = server.value();
        for (int n = 0; n < list.size(); ++n) {
          // Reverse playback walks the list from its end, so the period met first in the playing
          // direction is tested first. The first one with a decision settles this server.
          const FailoverPeriod &period = query.reverse ? list.at(list.size() - 1 - n) : list.at(n);
          const int32_t decision = strategy->Decide(query, period);
          if (decision == PreconnectDefaultStrategy::kNone) continue;
          // The maps run from the failover server to the server it replaces. If one failover
          // server stands in for two, the later entry overwrites the earlier.
          if (decision & PreconnectDefaultStrategy::kActive) active[period.targetServerId] = server.key();
          if (decision & PreconnectDefaultStrategy::kPreconnect) preconnect[period.targetServerId] = server.key();
          break;
        }
      }
    }
    // Preparation is requested only when there is something to prepare. The active map is handed
    // over even when empty, which is how a handler learns that a failover has ended.
    if (!preconnect.isEmpty()) handler->PrepareFailover(preconnect);
    handler->ApplyFailover(active);
  }
}

// Replaces the periods of the servers named in logs and leaves the others alone; an empty list
// clears its server. Entries are taken in the order given and must be in time order, since
// GetFailoverLogs stops at the first period that starts too late.
void CFailoverDetector::ReplaceLogs(const QList<QPair<uint64_t, QList<FailoverPeriod> > > &logs) {
  std::lock_guard<std::mutex> lock(logLock);
  for (const auto &log : logs) {
    QList<FailoverPeriod> &list = periods[log.first];
    list.clear();
    for (const FailoverPeriod &period : log.second) {
      // A period that ended without ever starting is a record of nothing.
      if (period.start == 0 && period.end != 0) continue;
      list.append(period);
      SysUtils::engineConsoleF(SysUtils::kEngineStdout, "(UTC) server id : %llu targetserver id : %llu / %s ~ %s\n",
                               static_cast<unsigned long long>(log.first),
                               static_cast<unsigned long long>(period.targetServerId),
                               QueryTimeText(period.start).constData(), QueryTimeText(period.end).constData());
    }
  }
}

// Returns false when a start or stop does not fit the stored periods, which are then left
// unchanged. Events of other kinds are accepted without effect.
bool CFailoverDetector::OnFailoverEvent(uint64_t serverId, uint64_t failoverServerId, int32_t eventId,
                                        time64_t eventTime) {
  if (eventId != kFailoverStartEvent && eventId != kFailoverStopEvent) return true;
  std::lock_guard<std::mutex> lock(logLock);
  QList<FailoverPeriod> &list = periods[serverId];
  // Only the last period can be open here, because a start is refused while one is.
  const bool open = !list.isEmpty() && list.last().end == 0;
  if (eventId == kFailoverStopEvent) {
    if (!open) {
      PrintEvent("(UTC) ORVO_EVENT_FAILOVER_SERVER_STOP (Without failover start)", serverId, failoverServerId,
                 eventTime);
      return false;
    }
    if (list.last().targetServerId != failoverServerId) {
      PrintEvent("(UTC) ORVO_EVENT_FAILOVER_SERVER_STOP (The start log has different failover server id)", serverId,
                 failoverServerId, eventTime);
      return false;
    }
    list.last().end = eventTime;
    PrintEvent("(UTC) ORVO_EVENT_FAILOVER_SERVER_STOP", serverId, failoverServerId, eventTime);
    return true;
  }
  if (open) {
    PrintEvent("(UTC) ORVO_EVENT_FAILOVER_SERVER_START (Get multiple failover start)", serverId, failoverServerId,
               eventTime);
    return false;
  }
  list.append(FailoverPeriod{failoverServerId, eventTime, 0});
  PrintEvent("(UTC) ORVO_EVENT_FAILOVER_SERVER_START", serverId, failoverServerId, eventTime);
  return true;
}

// Derives failover periods from recordings that another server made for this one. A server, device
// and day are merged once, until Resume clears the record.
void CFailoverDetector::MergeVideoLog(uint64_t serverId, uint64_t deviceId, const QDate &day,
                                      const QList<RecordingLogItem> &items) {
  std::lock_guard<std::mutex> lock(logLock);
  QSet<QPair<uint64_t, uint64_t> > &merged = mergedVideoLogs[day];
  const QPair<uint64_t, uint64_t> key(serverId, deviceId);
  if (merged.contains(key)) return;
  merged.insert(key);

  QList<FailoverPeriod> &list = periods[serverId];
  for (const RecordingLogItem &item : items) {
    if (item.logServerId == serverId) continue;  // recorded by the server itself
    // With the start in this range and the end capped at kLatestTime, adding or subtracting the
    // tolerance cannot overflow.
    if (item.startTime < 0 || item.startTime > kLatestTime) continue;
    const time64_t b = item.startTime;
    // A length a peer sent below zero counts as none.
    const time64_t e = b + std::min<qint64>(std::max<qint64>(item.duration, 0), kLatestTime - b);
    bool widened = false;
    int n = 0;
    for (; n < list.size(); ++n) {
      FailoverPeriod &period = list[n];
      // The item ends before this period starts, so n is the place where it keeps the list in
      // order.
      if (e < period.start) break;
      // For a period from 50,000,000 to 80,000,000, an item of the same failover server from
      // 90,000,000 to 100,000,000 widens it to 100,000,000, as 80,000,000 is not below 78,000,000.
      // An item starting at 95,000,000 is too far away and gets its own period.
      if (period.targetServerId == item.logServerId && e + kMergeTolerance >= period.start &&
          period.end >= b - kMergeTolerance) {
        period.start = std::min(period.start, b);
        period.end = std::max(period.end, e);
        widened = true;
        break;
      }
    }
    if (!widened) list.insert(n, FailoverPeriod{item.logServerId, b, e});
  }
  // Widening can make a period reach its neighbour, so touching or overlapping neighbours with the
  // same target are joined: 10 to 50 and 40 to 60 become 10 to 60. The index stays put after a
  // join, so the grown period is also compared with the one that follows.
  for (int n = 0; n + 1 < list.size();) {
    FailoverPeriod &first = list[n];
    const FailoverPeriod &next = list.at(n + 1);
    if (first.targetServerId == next.targetServerId && !(first.end < next.start) && !(next.end < first.start)) {
      first.start = std::min(first.start, next.start);
      first.end = std::max(first.end, next.end);
      list.removeAt(n + 1);
    } else {
      ++n;
    }
  }
}

QList<FailoverPeriod> CFailoverDetector::GetFailoverLogs(uint64_t serverId, time64_t from, time64_t to) {
  QList<FailoverPeriod> out;
  if (to < from) return out;
  std::lock_guard<std::mutex> lock(logLock);
  const auto found = periods.constFind(serverId);
  if (found == periods.constEnd()) return out;
  // Two zeros ask for the whole list, unclipped and with open periods still ending in 0.
  if (from == 0 && to == 0) return found.value();
  for (const FailoverPeriod &period : found.value()) {
    // An open period is reported as lasting to the end of the range: one open since 100, asked for
    // from 50 to 300, comes back as 100 to 300.
    const time64_t end = period.end == 0 ? to : period.end;
    if (end < from) continue;
    if (to < period.start) break;
    out.append(FailoverPeriod{period.targetServerId, std::max(period.start, from), std::min(end, to)});
  }
  return out;
}

// Cuts a range where the serving server changes. For 10 to 100 with one period from 30 to 60, the
// bounds are 10, 30, 60 and 100: the server itself serves the first and last piece, its failover
// server the middle one.
void CFailoverDetector::SplitRangeByFailover(QList<FailoverSegment> &out, uint64_t serverId, uint64_t deviceId,
                                             time64_t from, time64_t to) {
  const QList<FailoverPeriod> clipped = GetFailoverLogs(serverId, from, to);
  QList<time64_t> bounds{from};
  for (const FailoverPeriod &period : clipped) {
    if (from < period.start) bounds.append(period.start);
    if (period.end < to) bounds.append(period.end);
  }
  bounds.append(to);

  out.clear();
  // Clipped periods never start before the range, so this is true exactly when the range begins
  // inside a period.
  bool alternate = !clipped.isEmpty() && from >= clipped.first().start;
  int k = 0;
  for (int i = 0; i + 1 < bounds.size(); ++i) {
    // Empty pieces are not output but still flip the turn below. Periods 30 to 60 and 60 to 80 put
    // 60 in the bounds twice, and the empty piece between them keeps the second period matched to
    // its own target.
    if (bounds.at(i) != bounds.at(i + 1)) {
      FailoverSegment segment;
      segment.serverId = serverId;
      segment.servingServerId = alternate && k < clipped.size() ? clipped.at(k).targetServerId : serverId;
      segment.deviceId = deviceId;
      segment.start = bounds.at(i);
      segment.end = bounds.at(i + 1);
      out.append(segment);
    }
    if (alternate) ++k;
    alternate = !alternate;
  }
}
