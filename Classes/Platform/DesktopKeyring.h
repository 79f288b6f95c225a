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
// A locked keyring is unlocked by this class, never by QtKeychain's job:
// before each call the Secret Service's own search (which shows no prompt)
// tells whether the item, or for a new item the collection, is locked; if
// it is, the service's Unlock is asked and the prompt it gives is raised
// and waited for here, at most `waitMs`, then dismissed. A call whose
// prompt was dismissed (or could not show), or whose search got no answer,
// fails without a job, so the keyring library never raises a second prompt
// of its own; `interrupt`
// ends the wait for a prompt and dismisses it, so none outlives the
// client. GNOME Keyring is the exception: its daemon (42, Debian 12's)
// aborts on a Dismiss while one of its prompts is on show, so its prompt
// is left for the user to answer once the wait has ended.
//
// QtKeychain answers "not found" also for an item it found locked. Such a
// "not found" is checked with the search too: an item of that name, locked
// or not, makes the read a failure, never an empty keyring.
#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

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
  bool wouldAsk(const QString &name) override;
  void interrupt(bool promptsOnly) override;
  void setPromptWindow(unsigned long long window) override { promptWindow_ = window; }

 private:
  struct Answer;
  enum class Kind { Read, Write, Remove };
  // The interrupts as a call starts: one raised later, while the call
  // searches, unlocks or waits for its job, ends the call.
  struct Started {
    unsigned prompts;
    unsigned calls;
  };
  Started started() const { return Started{promptEpoch_, callEpoch_}; }
  bool interrupted(const Started &at) const { return callEpoch_ != at.calls; }
  Outcome run(Kind kind, const QString &name, const QByteArray &secret, QByteArray *read, const Started &at);
  // The objects a call on `name` would have unlocked; false when the
  // service's search did not answer, or the call was interrupted.
  bool lockedFor(Kind kind, const QString &name, std::vector<std::string> *objects, const Started &at);
  // Whether the call may go on to its job: nothing stood before it, or
  // what did was unlocked. Not when the unlock was refused (or could not
  // be shown), nor when no search answered: the job would then get no
  // answer either, and against a locked item it would raise the library's
  // own prompt, which nothing here can take down.
  bool unlockFor(Kind kind, const QString &name, const Started &at);
  // The service's Unlock of `objects`, with its prompt; true once unlocked.
  bool unlock(const std::vector<std::string> &objects, unsigned promptsAt);

  const Settings settings_;
  // Raised by interrupt: a call started before the last one waits no more
  // (for a prompt, or for any answer).
  std::atomic<unsigned> promptEpoch_{0};
  std::atomic<unsigned> callEpoch_{0};
  std::atomic<unsigned long long> promptWindow_{0};
};

}  // namespace sb
