#include "Classes/Platform/LinuxPlatform.h"

#include <QHostInfo>
#include <QSysInfo>
#include <QUuid>

#include "Classes/Platform/SecretStore.h"

namespace sb {

namespace {

// The identifier's entry in the secret store.
constexpr char kIdentifierKey[] = "id";

}  // namespace

LinuxPlatform::LinuxPlatform(QString identityFile, std::shared_ptr<Keyring> keyring)
    : identityFile_(std::move(identityFile)), keyring_(std::move(keyring)) {}

QString LinuxPlatform::deviceIdentifier() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!identifier_.isEmpty()) return identifier_;
  identifier_ = readIdentifier();
  if (identifier_.isEmpty()) {
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A file that cannot be written still gives this run one identifier.
    writeIdentifier(made);
    identifier_ = made;
  }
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
  const QUuid id = QUuid::fromString(SecretStore(identityFile_, keyring_).value(QLatin1String(kIdentifierKey)));
  return id.isNull() ? QString() : id.toString(QUuid::WithoutBraces);
}

bool LinuxPlatform::writeIdentifier(const QString &identifier) const {
  return SecretStore(identityFile_, keyring_).setValue(QLatin1String(kIdentifierKey), identifier);
}

}  // namespace sb
