// The desktop's answers to Platform: the device identifier is a UUID made
// on first use and kept as the entry "id" of a secret store (the desktop's
// keyring, or a file that only the user can read, see SecretStore); the
// device name is the host name; a host is reachable when its name resolves
// (a desktop has no cellular-only network).
#pragma once

#include <QString>
#include <memory>
#include <mutex>

#include "Classes/Platform/Platform.h"

namespace sb {

class Keyring;
class SecretStore;

class LinuxPlatform : public Platform {
 public:
  // `identityFile`: the secret store's path (its folder is made when
  // missing); `keyring`: where that store keeps its entries, none: the file.
  explicit LinuxPlatform(QString identityFile, std::shared_ptr<Keyring> keyring = nullptr);
  ~LinuxPlatform() override;

  QString deviceIdentifier() override;
  QString deviceName() override;
  Reachability reachability(const QString &host) override;

 private:
  // The identifier in the file, or an empty text when there is none that
  // reads as a UUID.
  QString readIdentifier() const;
  bool writeIdentifier(const QString &identifier) const;

  const QString identityFile_;
  const std::shared_ptr<Keyring> keyring_;
  // The keyring's store (none: each call reads the file).
  std::unique_ptr<SecretStore> store_;
  std::mutex mutex_;  // one first use makes the identifier
  QString identifier_;
  // Used while the keyring's entries are not known.
  QString runIdentifier_;
};

}  // namespace sb
