#include "Classes/Platform/LinuxPlatform.h"

#include <QHostInfo>
#include <QSysInfo>
#include <QUuid>

#include "Classes/Platform/MainThread.h"
#include "Classes/Platform/SecretStore.h"

namespace sb {

namespace {

// The identifier's entry in the secret store.
constexpr char kIdentifierKey[] = "id";
// How long a worker waits for the keyring's first read: past the keyring's
// own wait for an answer.
constexpr int kKeyringWaitMs = 90000;

}  // namespace

LinuxPlatform::LinuxPlatform(QString identityFile, std::shared_ptr<Keyring> keyring)
    : identityFile_(std::move(identityFile)), keyring_(std::move(keyring)) {
  // With a keyring the store is kept: its first read runs on its own thread
  // from here on, shared with the client's other stores of the same path.
  if (keyring_) store_ = std::make_unique<SecretStore>(identityFile_, keyring_);
}

LinuxPlatform::~LinuxPlatform() = default;

QString LinuxPlatform::deviceIdentifier() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!identifier_.isEmpty()) return identifier_;
  // A worker may wait for the keyring's first read; the main thread never
  // does.
  if (store_ && !MainThread::isCurrent()) store_->waitForRead(kKeyringWaitMs);
  const bool known = !store_ || store_->entriesRead();
  identifier_ = readIdentifier();
  if (!identifier_.isEmpty()) return identifier_;
  const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
  if (!known) {
    // The stored identifier, if there is one, has not been read: this run
    // uses one of its own until it has, and keeps nothing over it.
    if (runIdentifier_.isEmpty()) runIdentifier_ = made;
    return runIdentifier_;
  }
  // A file that cannot be written still gives this run one identifier.
  writeIdentifier(made);
  identifier_ = made;
  return identifier_;
}

QString LinuxPlatform::deviceName() { return QSysInfo::machineHostName(); }

Reachability LinuxPlatform::reachability(const QString &host) {
  if (host.isEmpty()) return Reachability::NotReachable;
  const QHostInfo info = QHostInfo::fromName(host);
  if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) return Reachability::NotReachable;
  return Reachability::ReachableViaWiFi;
}

QString LinuxPlatform::readIdentifier() const {
  const QString kept = store_ ? store_->value(QLatin1String(kIdentifierKey))
                              : SecretStore(identityFile_).value(QLatin1String(kIdentifierKey));
  const QUuid id = QUuid::fromString(kept);
  return id.isNull() ? QString() : id.toString(QUuid::WithoutBraces);
}

bool LinuxPlatform::writeIdentifier(const QString &identifier) const {
  if (store_) return store_->setValue(QLatin1String(kIdentifierKey), identifier);
  return SecretStore(identityFile_).setValue(QLatin1String(kIdentifierKey), identifier);
}

}  // namespace sb
