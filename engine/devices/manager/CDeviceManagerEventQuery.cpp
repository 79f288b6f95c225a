// Event queries of a server's devices over a time range. The events of one
// server may lie on several servers: on the server itself and, for the
// periods a failover server stood in, on that failover server. A query is
// split into one query per segment of the range, each sent to the server
// holding it; the results come back through the agents' own signals.
#include "engine/devices/manager/CDeviceManager.h"

#include <algorithm>
#include <vector>

namespace {

// The result signals of an event query, under the names a receiver's slot
// map uses.
struct QueryEventSignal {
  const char *name;
  const char *signal;
};
const QueryEventSignal kQueryEventSignals[] = {
    {"QueryEventArrival", SIGNAL(QueryEventArrival(QList<EventItem> *, int))},
    {"NoEventArrival", SIGNAL(NoEventArrival())},
    {"QueryEventFailed", SIGNAL(QueryEventFailed(int))},
    {"QueryEventSucceeded", SIGNAL(QueryEventSucceeded())},
};

}  // namespace

void CDeviceManager::StartEventQuery(const SQueryEventParam &query, QMap<IServerAgent *, int> &queried) {
  QList<RecordingSegment> segments;
  if (!ResolveSegments(segments, query.serverId, 0, query.startTime, query.endTime)) return;
  for (const RecordingSegment &segment : segments) {
    IServerAgent *agent = FindServerAgentById(segment.holdingServerId);
    if (!agent) continue;
    // A first-generation management server takes no event queries.
    if (IsFirstGenerationManagementAgent(agent)) continue;
    SQueryEventParam part = query;
    part.serverId = segment.originalServerId;
    part.startTime = segment.segmentStart;
    part.endTime = segment.segmentEnd;
    queried.insert(agent, 0);
    agent->QueryEvent(part);
  }
}

void CDeviceManager::StopEventQuery(qulonglong serverId, qulonglong startTime, qulonglong endTime) {
  if (!HasSourceResolver()) return;
  if (serverId == 0) {
    for (IServerAgent *agent : GetServerAgents()) agent->StopQueryEvent();
    return;
  }
  QList<RecordingSegment> segments;
  ResolveSegments(segments, serverId, 0, static_cast<time64_t>(startTime), static_cast<time64_t>(endTime));
  std::vector<qulonglong> done;
  for (const RecordingSegment &segment : segments) {
    if (std::find(done.begin(), done.end(), segment.holdingServerId) != done.end()) continue;
    done.push_back(segment.holdingServerId);
    if (IServerAgent *agent = FindServerAgentById(segment.holdingServerId)) agent->StopQueryEvent();
  }
}

void CDeviceManager::ConnectQueryEventSignals(qulonglong serverId, qulonglong startTime, qulonglong endTime,
                                              QObject *receiver, const QMap<QString, const char *> &slotNames) {
  QList<RecordingSegment> segments;
  if (!receiver ||
      !ResolveSegments(segments, serverId, 0, static_cast<time64_t>(startTime), static_cast<time64_t>(endTime)))
    return;
  std::vector<qulonglong> done;
  for (const RecordingSegment &segment : segments) {
    if (std::find(done.begin(), done.end(), segment.holdingServerId) != done.end()) continue;
    done.push_back(segment.holdingServerId);
    IServerAgent *agent = FindServerAgentById(segment.holdingServerId);
    if (!agent) continue;
    for (const QueryEventSignal &s : kQueryEventSignals) {
      const char *slot = slotNames.value(QString::fromLatin1(s.name), nullptr);
      if (slot) QObject::connect(agent, s.signal, receiver, slot, Qt::DirectConnection);
    }
  }
}

void CDeviceManager::DisconnectQueryEventSignals(QObject *receiver) {
  if (!receiver) return;
  for (IServerAgent *agent : GetServerAgents()) QObject::disconnect(agent, nullptr, receiver, nullptr);
}

bool CDeviceManager::IsFirstGenerationManagementAgent(IServerAgent *agent) {
  std::shared_lock<std::shared_mutex> lock(modelLock);
  return generation.load() == kSiteGenerationFirst && managementInterface && agent == managementInterface;
}
