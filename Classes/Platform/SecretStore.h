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
// it. The stores of one process on one path share one set of entries, read
// once from the keyring on a thread of their own; changes are made to that
// set at once and the thread writes it whole, in order (only the newest set
// when several wait). Until the read has answered, the entries are only
// those this run made, and each change waits to be laid over what the read
// brings. When the read fails, nothing is written, so the stored entries
// stay as they were: changes are kept for the run, and each later change
// tries the read again (and then writes them). A write that fails leaves the
// changes in memory and is tried again with the next change. A file found
// at the path (left by a run without a keyring) moves in at the read: its
// entries join the keyring's, over those of the same key, and once the
// keyring holds them the file is overwritten and removed.
//
// The last store of a path to go waits for the keyring's last read and
// write at most `finalWaitMs` (the client's end must not hang on a prompt
// nobody answers); past it the thread is left to finish on its own, or to
// end with the process.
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
  // what was changed (at most one read and one write), or once
  // `finalWaitMs` have passed.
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
  // thread); nothing happens otherwise.
  void readAgain();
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
