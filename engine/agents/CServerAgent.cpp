/*
 * Holds the state that server agents share and turns calls on them into work for one worker
 * thread. Callers queue request codes through PushRequest, and ProcessRequest maps each code to
 * its handler. Version and address lists are guarded by identityLock, while time zone and
 * connection status are atomics, so reading them takes no lock. Teardown stops the worker first,
 * then ends the sessions, then frees the queries.
 */
#include "engine/agents/CServerAgent.h"

#include <QThread>
#include <cstdlib>

#include "sysutils/EngineLog.h"

namespace {
// Worker stacks are small; the handlers keep their large data on the heap.
constexpr uint kWorkerStackSize = 0x40000;
}  // namespace

CServerAgent::CServerAgent() : worker(new CServerAgentThread(this)) {
  worker->setStackSize(kWorkerStackSize);
  worker->start(QThread::InheritPriority);
  RegisterServerAgentMetaTypes();
}

// ReleaseSessions resolves to this class's version here, so a derived agent's override runs only
// if its own destructor has already called StopThread. The queries go last because the worker or a
// session could still be using them.
CServerAgent::~CServerAgent() {
  StopThread();
  ReleaseEventQueries();
}

std::string CServerAgent::GetVersion() {
  std::lock_guard<std::mutex> guard(identityLock);
  return version;
}

std::list<SAddressEntry> CServerAgent::GetLanAddressList() {
  std::lock_guard<std::mutex> guard(identityLock);
  // Copied under the lock, so the caller can walk the list while SetAddressLists replaces the
  // member.
  return lanAddresses;
}

std::list<SAddressEntry> CServerAgent::GetWanAddressList() {
  std::lock_guard<std::mutex> guard(identityLock);
  return wanAddresses;
}

int CServerAgent::GetTimeZoneAreaCode() { return timeZoneAreaCode.load(); }

int CServerAgent::GetDaylightSaving() { return daylightSaving.load(); }

void CServerAgent::RequestBasicStatus() { PushRequest(kRequestBasicStatus); }

// Disconnected until first set; while it reads so, ProcessQueryEvent drops queries instead of
// starting them.
IServerAgent::EConnectStatus CServerAgent::GetConnectStatus() {
  return static_cast<EConnectStatus>(connectStatus.load());
}

void CServerAgent::GetRecordingLog(const SourcePairList &, time64_t, time64_t, int) {}

void CServerAgent::SetVersion(const std::string &text) {
  std::lock_guard<std::mutex> guard(identityLock);
  version = text;
}

void CServerAgent::SetAddressLists(const std::list<SAddressEntry> &lan, const std::list<SAddressEntry> &wan) {
  std::lock_guard<std::mutex> guard(identityLock);
  lanAddresses = lan;
  wanAddresses = wan;
}

void CServerAgent::SetTimeZone(int areaCode, int dst) {
  timeZoneAreaCode.store(areaCode);
  daylightSaving.store(dst);
}

bool CServerAgent::SetConnectStatus(EConnectStatus status) {
  // The exchange compares and stores in one step, so of two threads reporting the same new status
  // just one logs and emits.
  if (connectStatus.exchange(status) == status) return true;
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "server id : %llu / set connect status to %d",
                           static_cast<unsigned long long>(GetDeviceId()), static_cast<int>(status));
  emit ConnectionStatusChanged(GetServerId());
  return true;
}

// The offset counts minutes: 330 gives "UTC + 05 : 30" and -210 gives "UTC - 03 : 30".
QString CServerAgent::GetTimeZoneText() {
  const int offset = GetTimeZoneAreaCode();
  if (offset == 0) return QStringLiteral("UTC");
  // Without the absolute value, the remainder of -210 by 60 would be -30 and print a second sign.
  const int magnitude = std::abs(offset);
  return QStringLiteral("UTC %1 %2 : %3")
      .arg(offset > 0 ? QStringLiteral("+") : QStringLiteral("-"))
      .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
      .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

void CServerAgent::ProcessRequest(const SServerAgentRequest &request) {
  switch (request.type) {
    case kRequestNextEventQuery:
      ProcessQueryEvent();
      break;
    case kRequestBasicStatus:
      GetPresentServerBasicStatus();
      break;
    default:
      break;
  }
}

// Codes 1 and 5 carry no extra record.
void CServerAgent::DropRequest(const SServerAgentRequest &) {}

void CServerAgent::StopThread() {
  worker->Stop();
  // With the worker gone no new session starts; ending the running ones ends
  // the last threads that could still report for the agent.
  ReleaseSessions();
}

void CServerAgent::ReleaseSessions() { ReleaseQuerySession(); }

void CServerAgent::PushRequest(int type, const QVariant &first, const QVariant &second, void *extra) {
  worker->PushRequest(type, first, second, extra);
}

bool CServerAgent::IsWorkerThread() const { return QThread::currentThread() == worker.get(); }
