#include "Classes/Store/UnregistrationQueue.h"

#include <QFile>
#include <QUuid>
#include <algorithm>
#include <chrono>

#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/SecretStore.h"
#include "Classes/Store/StoredSecrets.h"
#include "sysutils/EngineLog.h"

namespace sb {

namespace {

// How long a run waits for the keyring's first read: past the keyring's
// own wait for an answer.
constexpr int kSecretsWaitMs = 90000;

QByteArray text(const QString &value) { return value.toUtf8(); }

// Where park copies the passwords of a site on its way into the queue: a
// prefix of its own, which no list's save replaces.
QString parkingPrefix() {
  return QStringLiteral("UnregServerList.parked/") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
         QLatin1Char('/');
}

QString prefixOfParked(const QStringList &parked) {
  const QString key = parked.isEmpty() ? QString() : parked.constFirst();
  return key.left(key.lastIndexOf(QLatin1Char('/')) + 1);
}

// Names the site for support; the password is never written.
void logSite(const ServerInfo &site) {
  const bool byId = site.connectionType == 1;
  QByteArray block = "-------------------------\n";
  block += "server name: " + text(byId ? site.serverName_P2P : site.serverName) + '\n';
  if (byId) {
    block += "server id: " + text(site.serverID_P2P) + '\n';
  } else {
    block += "server ip: " + text(site.serverIP) + '\n';
    block += "server port: " + text(site.serverPort) + ' ' + text(site.serverPlaybackPort) + '\n';
  }
  block += "server user: " + text(byId ? site.userName_P2P : site.userName) + '\n';
  block += "-------------------------\n";
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "%s", block.constData());
}

}  // namespace

UnregistrationQueue::UnregistrationQueue(StoredList file, SecretStore &secrets, Unregister unregister)
    : file_(std::move(file)), secrets_(secrets), unregister_(std::move(unregister)) {}

UnregistrationQueue::~UnregistrationQueue() { waitForRuns(); }

std::vector<std::shared_ptr<ServerInfo>> UnregistrationQueue::unregServerArray() {
  std::lock_guard<std::mutex> lock(mutex_);
  loadLocked();
  return queue_;
}

bool UnregistrationQueue::saveUnregServerArray() {
  std::lock_guard<std::mutex> lock(mutex_);
  loadLocked();
  return saveLocked();
}

bool UnregistrationQueue::needsUnregistration(const ServerInfo &site) {
  const bool recorder = site.serverType == 1 || site.serverType == 2 || site.serverType == 4;
  return recorder && site.serverPushNotificationEnable != 0 && !site.serverID.isEmpty();
}

bool UnregistrationQueue::sameSite(const ServerInfo &a, const ServerInfo &b) {
  if (a.connectionType != b.connectionType) return false;
  if (a.connectionType == 1)
    return a.serverID_P2P == b.serverID_P2P && a.userName_P2P == b.userName_P2P &&
           a.userPassword_P2P == b.userPassword_P2P;
  return a.serverIP == b.serverIP && a.serverPort == b.serverPort && a.userName == b.userName &&
         a.userPassword == b.userPassword;
}

QStringList UnregistrationQueue::park(const QStringList &keys) {
  if (keys.isEmpty()) return {};
  const QString prefix = parkingPrefix();
  QStringList parked;
  QMap<QString, QString> carried;
  for (int i = 0; i < keys.size(); ++i) {
    parked << prefix + QString::number(i);
    if (!keys.at(i).isEmpty()) carried.insert(parked.constLast(), keys.at(i));
  }
  secrets_.replace(prefix, {}, carried);
  return parked;
}

void UnregistrationQueue::unRegPushServer(const std::shared_ptr<ServerInfo> &site, const QStringList &parked) {
  if (!site || !needsUnregistration(*site)) {
    if (!parked.isEmpty()) secrets_.replace(prefixOfParked(parked), {});
    return;
  }
  logSite(*site);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    bool queued = false;
    for (const auto &held : queue_) queued = queued || sameSite(*held, *site);
    if (!queued) {
      queue_.push_back(site);
      // Nothing else holds the new site yet: it may still be filled in.
      if (!parked.isEmpty() && secrets_.entriesRead()) {
        if (site->userPassword.isEmpty()) site->userPassword = secrets_.value(parked.value(0));
        if (site->userPassword_P2P.isEmpty()) site->userPassword_P2P = secrets_.value(parked.value(1));
      } else if (!parked.isEmpty()) {
        unread_.emplace_back(site, parked);
      }
      saveLocked();
    }
    // The queue holds them now (or an equal site does); a queue closed at
    // the end keeps the parked copies for the next run.
    if (!parked.isEmpty() && !closed_) secrets_.replace(prefixOfParked(parked), {});
    if (queued) return;
  }
  if (!unregister_ || !unregister_(site)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = std::find(queue_.begin(), queue_.end(), site);
  if (found == queue_.end()) return;
  queue_.erase(found);
  saveLocked();
}

void UnregistrationQueue::connectToUnRegSiteList() {
  std::vector<std::shared_ptr<ServerInfo>> pending;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    pending = queue_;
  }
  if (pending.empty()) return;
  std::vector<std::shared_ptr<ServerInfo>> done;
  for (const auto &site : pending) {
    logSite(*site);
    if (unregister_ && unregister_(site)) done.push_back(site);
  }
  if (done.empty()) return;
  // Sites queued by others meanwhile stay: only the ones this run finished
  // leave the queue.
  std::lock_guard<std::mutex> lock(mutex_);
  const auto before = queue_.size();
  queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                              [&](const std::shared_ptr<ServerInfo> &site) {
                                return std::find(done.begin(), done.end(), site) != done.end();
                              }),
               queue_.end());
  if (queue_.size() != before) saveLocked();
}

void UnregistrationQueue::startUnRegPushServer(const std::shared_ptr<ServerInfo> &site, const QStringList &parked) {
  start([this, site, parked] { unRegPushServer(site, parked); });
}

void UnregistrationQueue::startConnectToUnRegSiteList() {
  {
    std::lock_guard<std::mutex> lock(runsMutex_);
    if (retrying_) return;
    retrying_ = true;
  }
  start([this] {
    connectToUnRegSiteList();
    std::lock_guard<std::mutex> lock(runsMutex_);
    retrying_ = false;
  });
}

void UnregistrationQueue::waitForRuns() {
  std::vector<Run> runs;
  {
    std::lock_guard<std::mutex> lock(runsMutex_);
    runs.swap(runs_);
  }
  for (auto &run : runs) run.thread.join();
}

bool UnregistrationQueue::waitForRuns(int ms) {
  {
    std::unique_lock<std::mutex> lock(runsMutex_);
    const bool ended = runEnded_.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)), [this] {
      return std::all_of(runs_.begin(), runs_.end(), [](const Run &r) { return r.ended->load(); });
    });
    if (!ended) return false;
  }
  // Each has only its return left.
  waitForRuns();
  return true;
}

void UnregistrationQueue::closeWrites() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
}

void UnregistrationQueue::start(std::function<void()> run) {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard<std::mutex> lock(runsMutex_);
  // An ended run has only its return left: joining it does not wait.
  const auto endedRuns = std::stable_partition(runs_.begin(), runs_.end(), [](const Run &r) { return !*r.ended; });
  for (auto it = endedRuns; it != runs_.end(); ++it) it->thread.join();
  runs_.erase(endedRuns, runs_.end());
  runs_.push_back({std::thread([this, run = std::move(run), ended] {
                     run();
                     std::lock_guard<std::mutex> held(runsMutex_);
                     *ended = true;
                     runEnded_.notify_all();
                   }),
                   ended});
}

void UnregistrationQueue::loadLocked() {
  if (loaded_) {
    fillLocked();
    return;
  }
  loaded_ = true;
  bool plain = false;
  // The runs are workers: they may wait for the keyring's first read. The
  // main thread never does; a queue it loads first keeps its stored
  // passwords untouched instead.
  if (!MainThread::isCurrent()) secrets_.waitForRead(kSecretsWaitMs);
  secretsRead_ = secrets_.entriesRead();
  queue_ = StoredSecrets::sites(file_.name(), file_.load(), secrets_, &plain);
  const StoredForm form = StoredSecrets::storedForm(file_.name(), queue_);
  file_.setBaseline(form.state());
  if (!secretsRead_) {
    const std::vector<QStringList> keys = StoredSecrets::keysOf(file_.name(), queue_);
    for (size_t i = 0; i < queue_.size(); ++i) unread_.emplace_back(queue_[i], keys[i]);
  }
  // Passwords of an older file move to the secret store at once.
  if (plain && file_.readOwnFile()) saveLocked();
}

void UnregistrationQueue::fillLocked() {
  if (unread_.empty() || !secrets_.entriesRead()) return;
  const QMap<QString, QString> stored = secrets_.values(QString());
  const bool unchanged =
      !file_.damaged() || file_.keepsDamagedFile(StoredSecrets::storedForm(file_.name(), queue_).state());
  for (const auto &entry : unread_) {
    const auto site = entry.first.lock();
    const auto at = site ? std::find(queue_.begin(), queue_.end(), site) : queue_.end();
    if (at == queue_.end()) continue;
    // A run may be reading the queued record on its thread: the queue
    // takes a filled copy.
    auto filled = std::make_shared<ServerInfo>(*site);
    if (filled->userPassword.isEmpty()) filled->userPassword = stored.value(entry.second.value(0));
    if (filled->userPassword_P2P.isEmpty()) filled->userPassword_P2P = stored.value(entry.second.value(1));
    *at = filled;
  }
  unread_.clear();
  secretsRead_ = true;
  if (unchanged) file_.setBaseline(StoredSecrets::storedForm(file_.name(), queue_).state());
}

bool UnregistrationQueue::saveLocked() {
  if (closed_) return false;
  const StoredForm form = StoredSecrets::storedForm(file_.name(), queue_);
  if (file_.keepsDamagedFile(form.state())) return true;
  // Queued sites whose passwords were not read keep the stored ones; the
  // list itself is written all the same.
  const QMap<QString, QString> carried = StoredSecrets::carried(file_.name(), queue_, &unread_);
  const bool secrets = secrets_.replace(StoredSecrets::prefixOf(file_.name()), form.secrets, carried);
  const bool written = file_.save(form.elements, ServerInfo::getKeys()) && secrets;
  if (!written) SysUtils::engineConsoleF(SysUtils::kEngineStdout, "Failed to write the Unreg Server List\n");
  return written;
}

}  // namespace sb
