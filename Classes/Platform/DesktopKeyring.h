// The desktop's keyring through QtKeychain: the Secret Service (GNOME
// Keyring, KeePassXC, KWallet's bridge) on the session bus.
//
// QtKeychain answers through the event loop of the thread that started its
// job, and runs one job of the process at a time through a queue that lives
// on the thread of its first job. So every job of the process starts on one
// thread that runs a loop, made at the first use and ended with the
// application; a caller on any other thread waits for the answer, at most
// `waitMs` (a keyring asking the user to unlock it answers when the user
// does).
//
// QtKeychain answers "not found" also for an item it found locked when the
// user dismissed the unlock prompt (or no prompter could show it). Such a
// "not found" is checked with the Secret Service's own search, which shows
// no prompt: an item of that name, locked or not, makes the read a failure,
// never an empty keyring.
#pragma once

#include <QString>
#include <memory>

#include "Classes/Platform/Keyring.h"

namespace sb {

class DesktopKeyring : public Keyring {
 public:
  struct Settings {
    // The service the secrets are filed under.
    QString service = QStringLiteral("sentrova");
    int waitMs = 60000;
    // How long the search that confirms a "not found" may take.
    int searchWaitMs = 10000;
  };

  // The desktop's keyring when a Secret Service runs on the session bus and
  // answers a read; null otherwise (no bus, no service, or one that fails).
  // Never starts a service: one started on demand in a session without a
  // login keyring would only ask for a password nobody types.
  static std::shared_ptr<DesktopKeyring> ifRunning(Settings settings);
  static std::shared_ptr<DesktopKeyring> ifRunning() { return ifRunning(Settings()); }
  // Whether a Secret Service is on the session bus now.
  static bool serviceRunning();

  enum class Search { None, Found, Unknown };
  // Whether the Secret Service holds an item QtKeychain files under
  // `service` and `name`, locked or unlocked, asked without a prompt.
  static Search searchItems(const QString &service, const QString &name, int waitMs);

  // Needs the application (QCoreApplication) to exist while it is used.
  explicit DesktopKeyring(Settings settings);

  Outcome read(const QString &name, QByteArray *secret) override;
  bool write(const QString &name, const QByteArray &secret) override;
  bool remove(const QString &name) override;

 private:
  struct Answer;
  enum class Kind { Read, Write, Remove };
  Outcome run(Kind kind, const QString &name, const QByteArray &secret, QByteArray *read);

  const Settings settings_;
};

}  // namespace sb
