#include "Classes/Platform/SecretStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Classes/Platform/Keyring.h"
#include "Classes/Platform/MainThread.h"

namespace sb {

namespace {

// One lock for every store of the process: two stores on one file must not
// interleave their read-change-write rounds.
std::mutex &fileLock() {
  static std::mutex lock;
  return lock;
}

QByteArray encoded(const QString &text) { return QUrl::toPercentEncoding(text); }

QString decoded(const QByteArray &text) { return QString::fromUtf8(QByteArray::fromPercentEncoding(text)); }

void parse(const QByteArray &text, QMap<QString, QString> *entries) {
  const QList<QByteArray> lines = text.split('\n');
  for (const QByteArray &line : lines) {
    const int sign = line.indexOf('=');
    if (sign <= 0) continue;
    const QString key = decoded(line.left(sign).trimmed());
    const QString value = decoded(line.mid(sign + 1).trimmed());
    if (!key.isEmpty() && !value.isEmpty()) entries->insert(key, value);
  }
}

QByteArray serialised(const QMap<QString, QString> &entries) {
  QByteArray text;
  for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
    text += encoded(it.key()) + '=' + encoded(it.value()) + '\n';
  return text;
}

}  // namespace

// The keyring's side of the stores of one path: the entries, the changes
// still to be laid over the keyring's read, and the thread that reads and
// writes the keyring.
class SecretStore::Shared {
 public:
  Shared(QString path, std::shared_ptr<Keyring> keyring, int finalWaitMs)
      : path_(std::move(path)),
        keyring_(std::move(keyring)),
        finalWaitMs_(finalWaitMs < 0 ? kDefaultFinalWaitMs : finalWaitMs) {}

  ~Shared() {
    if (writer_.joinable()) finish(-1);
  }

  // The last store has gone: the keyring gets its last read and write, none
  // of which asks the user (a prompt up is dismissed), and the thread ends.
  // Waits `ms` at most (< 0: as long as it takes); past it the keyring's
  // call under way is interrupted, and the thread is joined.
  void finish(int ms) {
    std::unique_lock<std::mutex> lock(lock_);
    // Once finished (joined, or left past its bound) there is no more to do.
    if (finished_) return;
    finished_ = true;
    closing_ = true;
    // Changes kept while the keyring could not be read get one more try,
    // made only if the keyring opened meanwhile without asking.
    if (!knownLocked() && !journal_.empty()) readDue_ = true;
    // And so does a write the keyring refused.
    if (status_ == Status::Unwritten) dirty_ = true;
    answered_.notify_all();
    wake_.notify_all();
    lock.unlock();
    keyring_->interrupt(true);
    lock.lock();
    const auto ended = [this] { return runEnded_; };
    if (ms < 0) {
      ended_.wait(lock, ended);
    } else if (!ended_.wait_for(lock, std::chrono::milliseconds(ms), ended)) {
      // Past the bound no call is started any more.
      givenUp_ = true;
      lock.unlock();
      keyring_->interrupt(false);
      lock.lock();
      ended_.wait(lock, ended);
    }
    lock.unlock();
    writer_.join();
  }
  void finish() { finish(finalWaitMs_); }

  // No call of the thread asks the user from now on: a prompt up is
  // dismissed, and a call that would have to ask is not made.
  void endPrompts() {
    {
      std::lock_guard<std::mutex> lock(lock_);
      promptsEnded_ = true;
    }
    keyring_->interrupt(true);
  }

  void start(std::weak_ptr<Shared> self) {
    self_ = std::move(self);
    writer_ = std::thread([this] { run(); });
  }

  Status status() const {
    std::lock_guard<std::mutex> lock(lock_);
    return status_;
  }

  bool known() const {
    std::lock_guard<std::mutex> lock(lock_);
    return knownLocked();
  }

  bool waitForRead(int ms) const {
    std::unique_lock<std::mutex> lock(lock_);
    answered_.wait_for(lock, std::chrono::milliseconds(ms),
                       [this] { return readAnswered_ || waitsEnded_ || closing_; });
    return knownLocked();
  }

  void endWaits() {
    {
      std::lock_guard<std::mutex> lock(lock_);
      waitsEnded_ = true;
    }
    answered_.notify_all();
  }

  QMap<QString, QString> entries() const {
    std::lock_guard<std::mutex> lock(lock_);
    return entries_;
  }

  void change(std::function<void(QMap<QString, QString> *)> change) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      const QMap<QString, QString> before = entries_;
      change(&entries_);
      if (knownLocked()) {
        // A write the keyring refused is tried again with any change.
        if (entries_ != before || status_ == Status::Unwritten) dirty_ = true;
      } else {
        // Laid over the entries once a read answers; no read is asked for
        // here: a change may come from no action of the user's (a device
        // identifier, a push token, an unregistration that ended), and a
        // prompt the user dismissed comes back only when asked for.
        journal_.push_back(std::move(change));
      }
    }
    wake_.notify_all();
  }

  void readAgain() {
    {
      std::lock_guard<std::mutex> lock(lock_);
      // A read under way answers this ask too: one prompt per action.
      if (status_ == Status::Unreadable && !reading_) readDue_ = true;
    }
    wake_.notify_all();
  }

  int addListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> lock(lock_);
    listeners_[++lastListener_] = std::move(listener);
    return lastListener_;
  }

  void removeListener(int id) {
    std::lock_guard<std::mutex> lock(lock_);
    listeners_.erase(id);
  }

 private:
  bool knownLocked() const { return status_ == Status::Kept || status_ == Status::Unwritten; }

  QString keyringName() const { return QFileInfo(path_).absoluteFilePath(); }

  void run() {
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
      wake_.wait(lock, [this] { return readDue_ || (dirty_ && knownLocked()) || closing_; });
      // Entries read already are never read over: that would undo the
      // changes made since.
      if (knownLocked() || givenUp_) readDue_ = false;
      if (givenUp_) dirty_ = false;
      const bool quiet = closing_ || promptsEnded_;
      if (readDue_) {
        readDue_ = false;
        reading_ = true;
        lock.unlock();
        QMap<QString, QString> read;
        bool fileFound = false;
        const bool ok = !(quiet && keyring_->wouldAsk(keyringName())) && readKeyring(&read, &fileFound);
        lock.lock();
        reading_ = false;
        readAnswered_ = true;
        if (ok) {
          // The run's own changes go over what the keyring held.
          for (const auto &change : journal_) change(&read);
          if (!journal_.empty() || fileFound) dirty_ = true;
          journal_.clear();
          migrating_ = migrating_ || fileFound;
          entries_ = read;
          status_ = Status::Kept;
        } else {
          status_ = Status::Unreadable;
        }
        answered_.notify_all();
        tell(lock);
        continue;
      }
      if (dirty_ && knownLocked()) {
        dirty_ = false;
        const QMap<QString, QString> snapshot = entries_;
        const bool migrating = migrating_;
        lock.unlock();
        const bool ok = !(quiet && keyring_->wouldAsk(keyringName())) &&
                        (snapshot.isEmpty() ? keyring_->remove(keyringName())
                                            : keyring_->write(keyringName(), serialised(snapshot)));
        if (ok && migrating) {
          std::lock_guard<std::mutex> files(fileLock());
          eraseFile(path_);
        }
        lock.lock();
        if (ok) migrating_ = false;
        const Status now = ok ? Status::Kept : Status::Unwritten;
        if (now != status_) {
          status_ = now;
          tell(lock);
        }
        continue;
      }
      if (closing_) {
        runEnded_ = true;
        ended_.notify_all();
        return;
      }
    }
  }

  // The keyring's entries with those of a file an earlier run without it
  // left; false when the keyring did not answer (or gave no store of ours).
  bool readKeyring(QMap<QString, QString> *entries, bool *fileFound) const {
    QByteArray text;
    switch (keyring_->read(keyringName(), &text)) {
      case Keyring::Outcome::Missing:
        break;
      case Keyring::Outcome::Failed:
        return false;
      case Keyring::Outcome::Found:
        if (text.size() > kMaxFileBytes) return false;
        parse(text, entries);
        break;
    }
    std::lock_guard<std::mutex> files(fileLock());
    if (!QFileInfo::exists(path_)) return true;
    QMap<QString, QString> left;
    if (!SecretStore(path_).loadFile(&left)) return true;
    for (auto it = left.constBegin(); it != left.constEnd(); ++it) entries->insert(it.key(), it.value());
    *fileFound = true;
    return true;
  }

  // Called with the lock held; the listeners run on the main thread.
  void tell(std::unique_lock<std::mutex> &lock) {
    // Without an application there is no main thread to tell.
    if (!QCoreApplication::instance()) return;
    lock.unlock();
    MainThread::post([self = self_] {
      const auto alive = self.lock();
      if (!alive) return;
      std::vector<int> ids;
      {
        std::lock_guard<std::mutex> held(alive->lock_);
        for (const auto &listener : alive->listeners_) ids.push_back(listener.first);
      }
      // Looked up at each call: a listener may remove another.
      for (const int id : ids) {
        std::function<void()> listener;
        {
          std::lock_guard<std::mutex> held(alive->lock_);
          const auto found = alive->listeners_.find(id);
          if (found == alive->listeners_.end()) continue;
          listener = found->second;
        }
        listener();
      }
    });
    lock.lock();
  }

  const QString path_;
  const std::shared_ptr<Keyring> keyring_;
  const int finalWaitMs_;
  std::weak_ptr<Shared> self_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  mutable std::condition_variable answered_;
  Status status_ = Status::Reading;
  QMap<QString, QString> entries_;
  // Changes made before the keyring's read answered.
  std::vector<std::function<void(QMap<QString, QString> *)>> journal_;
  bool readDue_ = true;
  bool reading_ = false;
  bool promptsEnded_ = false;
  bool givenUp_ = false;
  bool readAnswered_ = false;
  bool dirty_ = false;
  bool migrating_ = false;
  bool closing_ = false;
  bool waitsEnded_ = false;
  bool runEnded_ = false;
  bool finished_ = false;
  std::map<int, std::function<void()>> listeners_;
  int lastListener_ = 0;
  std::thread writer_;
};

namespace {

// The keyring sides alive, by path and keyring: stores of one path in one
// process share their entries.
std::mutex &sharedLock() {
  static std::mutex lock;
  return lock;
}
std::map<std::pair<QString, const Keyring *>, std::weak_ptr<SecretStore::Shared>> &sharedStores() {
  static std::map<std::pair<QString, const Keyring *>, std::weak_ptr<SecretStore::Shared>> stores;
  return stores;
}

}  // namespace

SecretStore::SecretStore(QString path, std::shared_ptr<Keyring> keyring, int finalWaitMs)
    : path_(std::move(path)), keyring_(std::move(keyring)) {
  if (!keyring_) return;
  const auto key = std::make_pair(QFileInfo(path_).absoluteFilePath(), static_cast<const Keyring *>(keyring_.get()));
  std::lock_guard<std::mutex> lock(sharedLock());
  auto &stores = sharedStores();
  shared_ = stores[key].lock();
  if (shared_) return;
  // Entries of stores that have gone.
  for (auto it = stores.begin(); it != stores.end();) it = it->second.expired() ? stores.erase(it) : std::next(it);
  shared_ = std::make_shared<Shared>(path_, keyring_, finalWaitMs);
  shared_->start(shared_);
  stores[key] = shared_;
}

SecretStore::~SecretStore() {
  std::shared_ptr<Shared> last;
  bool ending = false;
  {
    // Made unreachable before it ends, so no new store takes it meanwhile.
    std::lock_guard<std::mutex> lock(sharedLock());
    if (shared_ && shared_.use_count() == 1) {
      ending = true;
      auto &stores = sharedStores();
      for (auto it = stores.begin(); it != stores.end(); ++it)
        if (it->second.lock() == shared_) {
          stores.erase(it);
          break;
        }
    }
    last = std::move(shared_);
  }
  if (ending) last->finish();
}

void SecretStore::finishWrites() {
  if (shared_) shared_->finish();
}

SecretStore::Status SecretStore::status() const { return shared_ ? shared_->status() : Status::File; }

bool SecretStore::entriesRead() const { return !shared_ || shared_->known(); }

bool SecretStore::waitForRead(int ms) const { return !shared_ || shared_->waitForRead(ms); }

void SecretStore::endWaits() {
  if (shared_) shared_->endWaits();
}

void SecretStore::readAgain() {
  if (shared_) shared_->readAgain();
}

void SecretStore::endPrompts() {
  if (shared_) shared_->endPrompts();
}

int SecretStore::addListener(std::function<void()> listener) {
  return shared_ ? shared_->addListener(std::move(listener)) : 0;
}

void SecretStore::removeListener(int id) {
  if (shared_) shared_->removeListener(id);
}

QString SecretStore::value(const QString &key) const { return values(QString()).value(key); }

QMap<QString, QString> SecretStore::values(const QString &prefix) const {
  QMap<QString, QString> entries, matching;
  if (shared_) {
    entries = shared_->entries();
  } else {
    std::lock_guard<std::mutex> lock(fileLock());
    loadFile(&entries);
  }
  for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
    if (it.key().startsWith(prefix)) matching.insert(it.key(), it.value());
  return matching;
}

bool SecretStore::setValue(const QString &key, const QString &value) {
  if (key.isEmpty()) return false;
  const auto apply = [key, value](QMap<QString, QString> *entries) {
    if (value.isEmpty())
      entries->remove(key);
    else
      entries->insert(key, value);
  };
  if (shared_) {
    shared_->change(apply);
    return true;
  }
  std::lock_guard<std::mutex> lock(fileLock());
  QMap<QString, QString> entries;
  if (!loadFile(&entries)) return false;
  const QMap<QString, QString> before = entries;
  apply(&entries);
  return entries == before || storeFile(entries);
}

bool SecretStore::replace(const QString &prefix, const QMap<QString, QString> &entries,
                          const QMap<QString, QString> &carried) {
  const auto apply = [prefix, entries, carried](QMap<QString, QString> *all) {
    // Read before the prefix goes: a carried value may come from under it.
    QMap<QString, QString> next;
    for (auto it = carried.constBegin(); it != carried.constEnd(); ++it) {
      const QString value = all->value(it.value());
      if (!it.key().isEmpty() && !value.isEmpty() && entries.value(it.key()).isEmpty()) next.insert(it.key(), value);
    }
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
      if (!it.key().isEmpty() && !it.value().isEmpty()) next.insert(it.key(), it.value());
    for (auto it = all->begin(); it != all->end();) it = it.key().startsWith(prefix) ? all->erase(it) : std::next(it);
    for (auto it = next.constBegin(); it != next.constEnd(); ++it) all->insert(it.key(), it.value());
  };
  if (shared_) {
    shared_->change(apply);
    return true;
  }
  std::lock_guard<std::mutex> lock(fileLock());
  QMap<QString, QString> all;
  if (!loadFile(&all)) return false;
  const QMap<QString, QString> before = all;
  apply(&all);
  return all == before || storeFile(all);
}

void SecretStore::eraseFile(const QString &path) {
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      const QByteArray zeros(64 * 1024, '\0');
      off_t left = st.st_size;
      while (left > 0) {
        const size_t chunk = size_t(std::min<off_t>(left, zeros.size()));
        const ssize_t written = ::write(fd, zeros.constData(), chunk);
        if (written <= 0) break;
        left -= written;
      }
      ::fsync(fd);
    }
    ::close(fd);
  }
  ::unlink(name.constData());
}

bool SecretStore::loadFile(QMap<QString, QString> *entries) const {
  QFile file(path_);
  if (!file.exists()) return true;
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes) return false;
  // A file left readable by others (made by hand, or by an older copy) is
  // closed to them before its entries are used.
  const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
  if (file.permissions() & others) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  parse(file.read(kMaxFileBytes), entries);
  return true;
}

bool SecretStore::storeFile(const QMap<QString, QString> &entries) const {
  const QFileInfo target(path_);
  if (!QDir().mkpath(target.absolutePath())) return false;
  const QByteArray path = QFile::encodeName(target.absoluteFilePath());
  const QByteArray temporary = path + ".new";
  // Made 0600 from the start: the secrets are never readable by others,
  // not even for a moment.
  const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);
  const QByteArray text = serialised(entries);
  const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(temporary.constData(), path.constData()) != 0) {
    ::unlink(temporary.constData());
    return false;
  }
  return true;
}

}  // namespace sb
