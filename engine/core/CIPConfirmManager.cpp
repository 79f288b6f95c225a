/*
 * Runs address checks in pairs of threads and keeps their bookkeeping under one mutex. StartPair
 * registers both threads as active, adds their group and starts them; their reports arrive through
 * HandleReport, which updates the group, stops the partner after a confirmation and passes the
 * report to the owner. A confirmed or stopped thread then moves from the active map to the
 * finished list, to be deleted by CleanUpFinishedThreads or the destructor. Deleting joins a
 * thread whose last report needs the mutex, so it happens with the mutex released.
 */
#include "engine/core/CIPConfirmManager.h"

#include <list>

#include "engine/devices/agents/HttpUrl.h"

namespace {

AddressList toAddressList(const std::list<SAddressEntry> &entries) {
  AddressList list;
  for (const SAddressEntry &e : entries) list.append(qMakePair(QByteArray::fromStdString(e.address), int{e.port}));
  return list;
}

QString addressKey(const QString &host, int port) { return MakeHttpUrl(host, port); }

}  // namespace

CIPConfirmManager::CIPConfirmManager() = default;

CIPConfirmManager::~CIPConfirmManager() {
  QList<CIPConfirmThread *> doomed;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = active.begin(); it != active.end(); ++it) {
      it.key()->Stop();
      if (!finished.contains(it.key())) finished.append(it.key());
    }
    active.clear();
    // The threads are deleted one by one, so a late confirmation must find no pointer to a partner
    // already freed.
    partners.clear();
    doomed.swap(finished);
    groups.clear();
  }
  // A thread's last report takes the mutex, so the joins happen without it;
  // with the active map empty that report changes nothing any more.
  qDeleteAll(doomed);
}

int CIPConfirmManager::AddIPConfirm(IServerAgent *agent, int iDelayTime, const QByteArray &sUserName,
                                    const QByteArray &sPassword, uint32_t sessionId, QThread *owner,
                                    IPConfirmCallback ownerCallback, int siteType) {
  if (!agent) return 0;
  return StartPair(agent->GetServerId(), sessionId, iDelayTime, sUserName, sPassword,
                   toAddressList(agent->GetLanAddressList()), toAddressList(agent->GetWanAddressList()), owner,
                   ownerCallback, siteType);
}

int CIPConfirmManager::AddIPConfirm(int iDelayTime, const QByteArray &sUserName, const QByteArray &sPassword,
                                    const AddressList &first, const AddressList &second, QThread *owner,
                                    IPConfirmCallback ownerCallback) {
  return StartPair(0, 0, iDelayTime, sUserName, sPassword, first, second, owner, ownerCallback, 1);
}

int CIPConfirmManager::StartPair(quint64 id, uint32_t sessionId, int iDelayTime, const QByteArray &sUserName,
                                 const QByteArray &sPassword, const AddressList &first, const AddressList &second,
                                 QThread *owner, IPConfirmCallback ownerCallback, int siteType) {
  CIPConfirmThread *a = new CIPConfirmThread;
  CIPConfirmThread *b = new CIPConfirmThread;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Registered before they run, so a StopAllConfirm during the setup reaches them too: the stop
    // flag stays set and Walk then ends without checking an address.
    active.insert(a, SConfirmOwner{owner, ownerCallback});
    active.insert(b, SConfirmOwner{owner, ownerCallback});
    partners.insert(a, b);
  }
  // Site type 1 gives 0x100000001 for the first list and 0x100000002 for the second;
  // SetConfirmInfo splits the halves again.
  const quint64 type = static_cast<quint64>(static_cast<uint32_t>(siteType)) << 32;
  const int okA = a->SetConfirmInfo(iDelayTime, b, sUserName, sPassword, id, sessionId, first, this, OnThreadReport,
                                    type | CIPConfirmThread::kFirstList);
  const int okB = b->SetConfirmInfo(iDelayTime, a, sUserName, sPassword, id, sessionId, second, this, OnThreadReport,
                                    type | CIPConfirmThread::kSecondList);
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (okA && okB) {
      SConfirmGroup group;
      group.first = a;
      group.second = b;
      // Walk skips entries with an empty host or port 0, so they are left out here; as pending
      // entries they would keep the group from ever counting as failed. An address in both lists
      // shares one entry.
      for (const AddressList *list : {&first, &second})
        for (const QPair<QByteArray, int> &entry : *list)
          if (!entry.first.isEmpty() && entry.second != 0)
            group.status.insert(addressKey(QString::fromUtf8(entry.first), entry.second), 0);
      // Nothing to check: nothing can confirm.
      if (group.status.isEmpty()) group.state = 2;
      groups.append(group);
    } else {
      active.remove(a);
      active.remove(b);
      partners.remove(a);
    }
  }
  if (!okA || !okB) {
    delete a;
    delete b;
    return 0;
  }
  // Started only now that the group is listed, since a first report may come at once.
  a->start();
  b->start();
  return 1;
}

void CIPConfirmManager::OnThreadReport(SIPConfirmReport *report) {
  if (!report || !report->pContext) return;
  static_cast<CIPConfirmManager *>(report->pContext)->HandleReport(report);
}

void CIPConfirmManager::HandleReport(SIPConfirmReport *report) {
  CIPConfirmThread *thread = report->pThread;
  const QString key = addressKey(report->ip, report->port);
  SConfirmOwner owner;
  bool forward = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The newest group first: a thread of a group long ended may share its
    // address with one made since.
    for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
      SConfirmGroup &group = *g;
      if (group.first != thread && group.second != thread) continue;
      auto it = group.status.find(key);
      if (it == group.status.end()) break;
      if (report->bConfirmed) {
        *it = 1;
        group.errors.remove(key);
      } else {
        *it = 2;
        group.errors.insert(key, report->iResult);
      }
      // From a pending group, statuses 2 and 0 leave the state at 0, 2 and 2 make it 2, and 2 and
      // 1 make it 1. The lists are walked repeatedly, so a later pass can still turn a failed
      // group into a confirmed one.
      const QList<int> states = group.status.values();
      if (states.contains(1))
        group.state = 1;
      else if (!states.contains(0))
        group.state = 2;
      break;
    }
    if (report->bConfirmed) {
      // The map holds a pair once, first thread to second, so the second thread finds its partner
      // by the reverse search.
      CIPConfirmThread *partner = partners.value(thread, nullptr);
      if (!partner) partner = partners.key(thread, nullptr);
      if (partner) partner->Stop();
    }
    auto found = active.constFind(thread);
    if (found != active.constEnd()) {
      owner = *found;
      forward = true;
    }
  }
  // The owner may take locks of its own that it also holds while it calls
  // into this manager, so it is called without the mutex.
  if (forward && owner.callback) {
    // The thread reuses its report for further addresses and needs pContext to keep naming this
    // manager, so the owner's pointer goes into a copy.
    SIPConfirmReport copy = *report;
    copy.pContext = owner.owner;
    owner.callback(&copy);
  }
  // A thread stopped during a failure report is moved here already; its final report then finds it
  // gone from the active map and is neither forwarded nor listed a second time.
  if (report->bConfirmed || (thread && thread->IsStopped())) {
    std::lock_guard<std::mutex> lock(mutex);
    if (active.remove(thread) > 0 && !finished.contains(thread)) finished.append(thread);
  }
}

bool CIPConfirmManager::DetachIfEnded(CIPConfirmThread *thread) {
  if (!thread->isFinished()) {
    thread->Stop();
    return false;
  }
  // The thread may be a key or a value; both entries must go before it is deleted, or HandleReport
  // could call Stop on a freed partner.
  partners.remove(thread);
  for (auto it = partners.begin(); it != partners.end();) {
    if (it.value() == thread)
      it = partners.erase(it);
    else
      ++it;
  }
  return true;
}

bool CIPConfirmManager::IsConfirmListEmpty() {
  std::lock_guard<std::mutex> lock(mutex);
  return active.isEmpty();
}

bool CIPConfirmManager::IsFinishedListEmpty() {
  std::lock_guard<std::mutex> lock(mutex);
  return finished.isEmpty();
}

// A running thread leaves the active map through its own last report, so it is
// CleanUpFinishedThreads that deletes it later.
void CIPConfirmManager::StopAllConfirm() {
  QList<CIPConfirmThread *> ended;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = active.begin(); it != active.end();) {
      if (DetachIfEnded(it.key())) {
        ended.append(it.key());
        it = active.erase(it);
      } else {
        ++it;
      }
    }
  }
  qDeleteAll(ended);
}

void CIPConfirmManager::CleanUpFinishedThreads() {
  QList<CIPConfirmThread *> ended;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = finished.begin(); it != finished.end();) {
      if (DetachIfEnded(*it)) {
        ended.append(*it);
        it = finished.erase(it);
      } else {
        ++it;
      }
    }
  }
  qDeleteAll(ended);
}

// Threads keep running and reporting to their owners; only the recorded outcomes are forgotten.
void CIPConfirmManager::ClearConfirmGroups() {
  std::lock_guard<std::mutex> lock(mutex);
  groups.clear();
}

// Appends to whatever the list already holds. An address that failed in two groups appears twice,
// and confirmed groups add their failures too.
void CIPConfirmManager::GetFailedAddresses(QList<QPair<QString, int> > &out) {
  std::lock_guard<std::mutex> lock(mutex);
  for (const SConfirmGroup &group : groups)
    for (auto it = group.errors.constBegin(); it != group.errors.constEnd(); ++it) out.append(qMakePair(it.key(), *it));
}

bool CIPConfirmManager::HasPendingGroup() {
  std::lock_guard<std::mutex> lock(mutex);
  for (const SConfirmGroup &group : groups)
    if (group.state == 0) return true;
  return false;
}

int CIPConfirmManager::GroupStateOf(const CIPConfirmThread *thread) {
  std::lock_guard<std::mutex> lock(mutex);
  for (auto g = groups.crbegin(); g != groups.crend(); ++g)
    if (thread && (g->first == thread || g->second == thread)) return g->state;
  return -1;
}

int CIPConfirmManager::GetConfirmedGroupCount() {
  std::lock_guard<std::mutex> lock(mutex);
  int count = 0;
  for (const SConfirmGroup &group : groups)
    if (group.state == 1) ++count;
  return count;
}
