/*
 * Holds a server agent's state and the list of requests meant for its server. The connection
 * status is an atomic of its own, while version, time zone, address lists and requests share one
 * mutex, and their getters return copies taken under it. A request method fills an SServerRequest
 * and passes it to Queue, which appends it and then calls the OnRequestQueued hook.
 */
#include "engine/devices/servers/CServerAgent.h"

#include "sysutils/EngineLog.h"

CServerAgent::CServerAgent() { RegisterServerAgentMetaTypes(); }

CServerAgent::~CServerAgent() = default;

bool CServerAgent::SetConnectStatus(IServerAgent::EConnectStatus status) {
  // The exchange stores and compares in one atomic step, so when two threads report the same new
  // status, one of them emits. The status starts as disconnected, so a first call with that value
  // returns false and emits nothing.
  int previous = connectStatus.exchange(status);
  if (previous == status) return false;
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "server id : %llu set connect status to %d\n",
                           static_cast<unsigned long long>(GetServerId()), static_cast<int>(status));
  emit ConnectionStatusChanged(GetServerId());
  return true;
}

IServerAgent::EConnectStatus CServerAgent::GetConnectStatus() {
  return static_cast<IServerAgent::EConnectStatus>(connectStatus.load());
}

QByteArray CServerAgent::GetServerVersion() {
  std::lock_guard<std::mutex> guard(lock);
  return serverVersion;
}

void CServerAgent::SetServerVersion(const QByteArray &version) {
  std::lock_guard<std::mutex> guard(lock);
  serverVersion = version;
}

int32_t CServerAgent::GetTimeZoneAreaCode() {
  std::lock_guard<std::mutex> guard(lock);
  return timeZoneAreaCode;
}

int32_t CServerAgent::GetTimeZoneDst() {
  std::lock_guard<std::mutex> guard(lock);
  return timeZoneDst;
}

void CServerAgent::SetTimeZone(int32_t areaCode, int32_t dst) {
  std::lock_guard<std::mutex> guard(lock);
  timeZoneAreaCode = areaCode;
  timeZoneDst = dst;
}

void CServerAgent::SetAddressLists(const QList<QByteArray> &lanList, const QList<QByteArray> &wanList) {
  std::lock_guard<std::mutex> guard(lock);
  lanAddresses = lanList;
  wanAddresses = wanList;
}

QList<QByteArray> CServerAgent::GetLanAddressList() {
  std::lock_guard<std::mutex> guard(lock);
  return lanAddresses;
}

QList<QByteArray> CServerAgent::GetWanAddressList() {
  std::lock_guard<std::mutex> guard(lock);
  return wanAddresses;
}

void CServerAgent::QueueRecordingLogRequest(const SourcePairList &, time64_t, time64_t, int) {}

void CServerAgent::QueueEventLogRequest(const SourcePairList &, time64_t, time64_t, int) {}

void CServerAgent::RequestEventQuery(const SEventQuery &query) {
  SServerRequest request;
  request.type = kRequestEventQuery;
  request.query = query;
  // Filled in before Queue, so the stored entry and the hook both see the resolved id.
  if (request.query.serverId == 0) request.query.serverId = GetServerId();
  Queue(request);
}

void CServerAgent::CancelEventQuery() {
  // The cancel is appended like any other request; a query queued earlier stays in the list.
  SServerRequest request;
  request.type = kRequestCancelEventQuery;
  Queue(request);
}

std::vector<SServerRequest> CServerAgent::QueuedRequests() {
  std::lock_guard<std::mutex> guard(lock);
  return requests;
}

void CServerAgent::ClearQueuedRequests() {
  std::lock_guard<std::mutex> guard(lock);
  requests.clear();
}

void CServerAgent::Queue(const SServerRequest &request) {
  {
    std::lock_guard<std::mutex> guard(lock);
    requests.push_back(request);
  }
  // The mutex is not recursive, so an override can call QueuedRequests or Queue only because the
  // guard has ended. It receives the caller's object, not the list element, which a concurrent
  // clear could destroy.
  OnRequestQueued(request);
}

void CServerAgent::OnRequestQueued(const SServerRequest &) {}
