// A keyring of the desktop: secrets kept by name, outside any file of ours.
// SecretStore keeps its entries in one when the client has one, else in its
// own 0600 file. Calls block until the keyring answers (or gives up); a
// locked keyring may first ask the user to unlock it (a prompt).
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

  // Whether a call on `name` now would first ask the user to unlock the
  // keyring; found out without asking.
  virtual bool wouldAsk(const QString &name) {
    (void)name;
    return false;
  }
  // Calls under way return now, failed, a prompt they wait on dismissed, and
  // calls already under way that have not asked yet ask no more. With
  // `promptsOnly`, a call that is not waiting for the user goes on.
  virtual void interrupt(bool promptsOnly) { (void)promptsOnly; }
  // The window a prompt is raised over (a native window id; 0: none).
  virtual void setPromptWindow(unsigned long long window) { (void)window; }
};

}  // namespace sb
