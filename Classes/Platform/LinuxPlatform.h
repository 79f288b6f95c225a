// The desktop's answers to Platform: the device identifier is a UUID made
// on first use and kept as the entry "id" of a secret store (a file that
// only the user can read, see SecretStore); the
// device name is the host name; a host is reachable when its name resolves
// (a desktop has no cellular-only network).
#pragma once

#include <QString>
#include <mutex>

#include "Classes/Platform/Platform.h"

namespace sb {

class LinuxPlatform : public Platform {
 public:
  // `identityFile`: where the identifier is kept; its folder is made when
  // missing.
  explicit LinuxPlatform(QString identityFile);

  QString deviceIdentifier() override;
  QString deviceName() override;
  Reachability reachability(const QString &host) override;

 private:
  // The identifier in the file, or an empty text when there is none that
  // reads as a UUID.
  QString readIdentifier() const;
  bool writeIdentifier(const QString &identifier) const;

  const QString identityFile_;
  std::mutex mutex_;  // one first use makes the identifier
  QString identifier_;
};

}  // namespace sb
