// A keyring of the desktop: secrets kept by name, outside any file of ours.
// SecretStore keeps its entries in one when the client has one, else in its
// own 0600 file. Calls block until the keyring answers (or gives up).
#pragma once

#include <QByteArray>
#include <QString>

namespace sb {

class Keyring {
 public:
  enum class Outcome { Found, Missing, Failed };

  virtual ~Keyring() = default;

  // The secret stored under `name`, when it is Found.
  virtual Outcome read(const QString &name, QByteArray *secret) = 0;
  virtual bool write(const QString &name, const QByteArray &secret) = 0;
  // True also when there was nothing under `name`.
  virtual bool remove(const QString &name) = 0;
};

}  // namespace sb
