// A keyring at the keyring layer's own interface whose answers a test
// scripts: it keeps its secrets in memory, fails the next reads it is told
// to, refuses every call (a Secret Service that is there but gives
// nothing), holds every call until released (a prompt nobody has answered
// yet, or with `Held::Slow` a keyring slow to answer, which only a full
// interrupt ends), or is locked: every call then raises a prompt, counted,
// which the user dismisses (the call fails). Calls come from the secret
// store's own thread.
//
// A locked collection whose unlock prompt was dismissed: the keyring
// library answers "not found" for the locked item, and the desktop keyring
// turns that into a failed read once the Secret Service's search shows the
// item locked (tests/app/keyring/test_keyring.cpp runs that against the
// real daemon). At this interface it is therefore a failed read, which
// failNextReads models.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Classes/Platform/Keyring.h"

namespace sb::test {

class ScriptedKeyring : public Keyring {
 public:
  enum class Held { Prompt, Slow };

  Outcome read(const QString &name, QByteArray *secret) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!waitWhileHeld(lock)) return Outcome::Failed;
    ++reads_;
    changed_.notify_all();
    if (refusing_ || dismissedPrompt()) return Outcome::Failed;
    if (failingReads_ > 0) {
      --failingReads_;
      return Outcome::Failed;
    }
    if (!secrets_.contains(name)) return Outcome::Missing;
    if (secret) *secret = secrets_.value(name);
    return Outcome::Found;
  }

  bool write(const QString &name, const QByteArray &secret) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!waitWhileHeld(lock)) return false;
    ++writes_;
    changed_.notify_all();
    if (refusing_ || dismissedPrompt()) return false;
    secrets_.insert(name, secret);
    return true;
  }

  bool remove(const QString &name) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!waitWhileHeld(lock)) return false;
    ++writes_;
    changed_.notify_all();
    if (refusing_ || dismissedPrompt()) return false;
    secrets_.remove(name);
    return true;
  }

  bool wouldAsk(const QString &) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return locked_;
  }

  // Held calls of the kind return, failed.
  void interrupt(bool promptsOnly) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++interrupts_;
    if (held_ && (!promptsOnly || heldKind_ == Held::Prompt)) ++interruptsOfHeld_;
    changed_.notify_all();
  }

  void setLocked(bool locked) {
    std::lock_guard<std::mutex> lock(mutex_);
    locked_ = locked;
  }
  // Prompts raised, each dismissed.
  int prompts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return prompts_;
  }
  int interrupts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return interrupts_;
  }

  void failNextReads(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    failingReads_ = count;
  }
  void setRefusing(bool refusing) {
    std::lock_guard<std::mutex> lock(mutex_);
    refusing_ = refusing;
  }
  void hold(Held kind = Held::Prompt) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
    heldKind_ = kind;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Calls waiting for a release.
  int waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
  }

  void put(const QString &name, const QByteArray &secret) {
    std::lock_guard<std::mutex> lock(mutex_);
    secrets_.insert(name, secret);
  }
  QByteArray secret(const QString &name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return secrets_.value(name);
  }
  int reads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reads_;
  }
  int writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
  }

  // Waits until `done` holds for the secret under `name` (or `ms` passed).
  template <class Pred>
  bool waitForSecret(const QString &name, Pred done, int ms = 10000) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done(secrets_.value(name)); });
  }
  // Waits until at least `count` calls are held.
  bool waitForWaiting(int count, int ms = 10000) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return waiting_ >= count; });
  }

 private:
  // False when an interrupt ended the wait.
  bool waitWhileHeld(std::unique_lock<std::mutex> &lock) {
    ++waiting_;
    changed_.notify_all();
    const int interruptsBefore = interruptsOfHeld_;
    changed_.wait(lock, [&] { return !held_ || interruptsOfHeld_ != interruptsBefore; });
    --waiting_;
    return !held_;
  }
  bool dismissedPrompt() {
    if (!locked_) return false;
    ++prompts_;
    changed_.notify_all();
    return true;
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  QMap<QString, QByteArray> secrets_;
  int failingReads_ = 0;
  bool refusing_ = false;
  bool held_ = false;
  Held heldKind_ = Held::Prompt;
  bool locked_ = false;
  int prompts_ = 0;
  int interrupts_ = 0;
  int interruptsOfHeld_ = 0;
  int waiting_ = 0;
  int reads_ = 0;
  int writes_ = 0;
};

}  // namespace sb::test
