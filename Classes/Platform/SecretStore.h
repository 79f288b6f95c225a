// Secrets of the client (site and account passwords, the device identifier),
// never in the property lists: in the desktop's keyring when the client has
// one, else in one file that only the user can read (0600), in the
// application's data folder.
//
// The entries are one text, one line per entry, "<key>=<value>", both
// percent-encoded (so a device identifier file of "id=<uuid>" is a store of
// one entry): the file's contents, or one keyring secret named by the
// file's absolute path. No secret is ever logged.
//
// Without a keyring every call reads and writes the file: a change rewrites
// the whole file under a temporary name made 0600 from the start, then
// renames it into place, under one lock of the process, so stores on the
// same path never undo each other's entries.
//
// With a keyring, whose every call may wait for a minute (a locked
// collection asking the user to unlock it), no call of the store waits for
// it but waitForRead (off the main thread) and the end of the last store
// (bounded, below). The stores of one process on one path share one set of
// entries, read from the keyring on a thread of their own (at the start,
// and again when asked after a read failed); changes are made to that
// set at once and the thread writes it whole, in order (only the newest set
// when several wait). Until the read has answered, the entries are only
// those this run made, and each change waits to be laid over what the read
// brings. When the read fails (a locked keyring whose unlock prompt the
// user dismissed), nothing is written, so the stored entries stay as they
// were: changes are kept for the run, and the read is tried again only when
// asked for (readAgain: a save of the user's, or the window's note), never
// by itself, so a dismissed prompt does not come back unasked. A write that
// fails leaves the changes in memory and is tried again with the next
// change. A file found
// at the path (left by a run without a keyring) moves in at the read: its
// entries join the keyring's, over those of the same key, and once the
// keyring holds them the file is overwritten and removed.
//
// The last store of a path to go gives the keyring its last read and write,
// neither of which asks the user (a prompt still up is dismissed: the
// window said the changes are kept for the run), waits for them at most
// `finalWaitMs` (the client's end must not hang on a keyring that does not
// answer), then interrupts the call under way and joins the thread: once
// the last store has gone, the store's thread has ended and no prompt of
// its own is left.
#pragma once

#include <QMap>
#include <QString>
#include <functional>
#include <memory>

namespace sb {

class Keyring;

class SecretStore {
 public:
  // A file (or keyring secret) that claims to be larger is no store of ours.
  static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

  enum class Status {
    File,        // no keyring: the 0600 file
    Reading,     // the keyring's read has not answered yet
    Kept,        // the keyring holds the entries (changes are on their way)
    Unreadable,  // the keyring did not give the entries: nothing is written there, changes are kept for the run
    Unwritten,   // the keyring refused the last write: changes are kept for the run and tried again
  };

  static constexpr int kDefaultFinalWaitMs = 5000;

  // The first store of a path with a keyring sets the bound of the end's
  // wait for all of them.
  explicit SecretStore(QString path, std::shared_ptr<Keyring> keyring = nullptr, int finalWaitMs = kDefaultFinalWaitMs);
  // The last store of a path ends its keyring thread once it has written
  // what was changed (at most one read and one write, neither asking the
  // user), or once `finalWaitMs` have passed and the keyring's call was
  // interrupted: it returns with the thread ended.
  ~SecretStore();
  SecretStore(const SecretStore &) = delete;
  SecretStore &operator=(const SecretStore &) = delete;

  const QString &path() const { return path_; }
  // Null when the entries are in the file.
  const std::shared_ptr<Keyring> &keyring() const { return keyring_; }

  Status status() const;
  // Whether the stored entries are known: the file, or a keyring that
  // answered its read. Values read before are only the run's own.
  bool entriesRead() const;
  // Off the main thread: waits until the keyring's read has answered (or
  // `ms` passed); whether the stored entries are known.
  bool waitForRead(int ms) const;
  // The client is ending: calls waiting in waitForRead return now, and
  // later ones do not wait.
  void endWaits();
  // The client's end: what was changed goes to the keyring now (at most
  // one read and one write), waited for `finalWaitMs` at most, as the last
  // store's end does; from then on none of the path's stores in this process
  // reads or writes the keyring (a change is kept in memory only), so the
  // data folder may go to a later client.
  void finishWrites();
  // After a read that failed: the keyring is asked again (on the store's
  // thread), which may ask the user to unlock it; nothing happens otherwise,
  // nor while a read is under way (it answers this ask too).
  void readAgain();
  // The client is ending: no call of the store's thread asks the user any
  // more (a prompt up is dismissed); calls that need no prompt still go.
  void endPrompts();
  // Runs `listener` on the main thread after every change of status (and
  // once the read has answered, failed or not) while the id is registered.
  int addListener(std::function<void()> listener);
  void removeListener(int id);

  // The value of `key`, or an empty text.
  QString value(const QString &key) const;
  // Every entry whose key begins with `prefix`.
  QMap<QString, QString> values(const QString &prefix) const;

  // An empty value removes the key. False when the file could not be
  // written (it is then as it was); with a keyring the change is taken at
  // once and its writing is told through the status.
  bool setValue(const QString &key, const QString &value);
  bool remove(const QString &key) { return setValue(key, QString()); }
  // Replaces every entry whose key begins with `prefix` by `entries` (whose
  // keys should begin with it too), in one write; entries with empty values
  // are left out. A caller replaces only a prefix whose entries it has
  // read: one read before the keyring answered holds none of them.
  bool replace(const QString &prefix, const QMap<QString, QString> &entries) {
    return replace(prefix, entries, QMap<QString, QString>());
  }
  // The same, and each key of `carried` that `entries` gives no value takes
  // the stored value of the key it names (which may begin with any prefix),
  // if there is one: a secret never read, moved to its record's present
  // key. Taken before the keyring's read, the change is laid over what the
  // read brings, so it holds for the entries stored, not the run's.
  bool replace(const QString &prefix, const QMap<QString, QString> &entries, const QMap<QString, QString> &carried);

  // Overwrites the file at `path` with zeros, then removes it: a file that
  // held secrets in the clear leaves nothing of them in its blocks' last
  // contents.
  static void eraseFile(const QString &path);

  class Shared;

 private:
  // False when a file exists that cannot be read: writing then would lose
  // the entries it holds.
  bool loadFile(QMap<QString, QString> *entries) const;
  bool storeFile(const QMap<QString, QString> &entries) const;

  const QString path_;
  const std::shared_ptr<Keyring> keyring_;
  // The keyring's side, shared by the stores of one path.
  std::shared_ptr<Shared> shared_;
};

}  // namespace sb
