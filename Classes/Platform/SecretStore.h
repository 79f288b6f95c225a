// Secrets of the client (site and account passwords, the device identifier),
// never in the property lists: in the desktop's keyring when the client has
// one, else in one file that only the user can read (0600), in the
// application's data folder.
//
// The entries are one text, one line per entry, "<key>=<value>", both
// percent-encoded (so a device identifier file of "id=<uuid>" is a store of
// one entry): the file's contents, or one keyring secret named by the
// file's absolute path. A change rewrites the whole file under a temporary
// name made 0600 from the start, then renames it into place. Every change
// re-reads the entries under one lock of the process, so stores on the same
// path in one process never undo each other's entries. No secret is ever
// logged.
//
// With a keyring, a file found at the path (left by a run without one)
// moves into the keyring at the next read: its entries join the keyring's,
// over those of the same key, and the file goes once the keyring holds them.
#pragma once

#include <QMap>
#include <QString>
#include <memory>

namespace sb {

class Keyring;

class SecretStore {
 public:
  // A file (or keyring secret) that claims to be larger is no store of ours.
  static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

  explicit SecretStore(QString path, std::shared_ptr<Keyring> keyring = nullptr);

  const QString &path() const { return path_; }
  // Null when the entries are in the file.
  const std::shared_ptr<Keyring> &keyring() const { return keyring_; }

  // The value of `key`, or an empty text.
  QString value(const QString &key) const;
  // Every entry whose key begins with `prefix`.
  QMap<QString, QString> values(const QString &prefix) const;

  // An empty value removes the key. False when the file could not be
  // written; it is then as it was.
  bool setValue(const QString &key, const QString &value);
  bool remove(const QString &key) { return setValue(key, QString()); }
  // Replaces every entry whose key begins with `prefix` by `entries` (whose
  // keys should begin with it too), in one write; entries with empty values
  // are left out.
  bool replace(const QString &prefix, const QMap<QString, QString> &entries);

 private:
  // False when a file exists that cannot be read (or the keyring fails):
  // writing then would lose the entries it holds.
  bool load(QMap<QString, QString> *entries) const;
  bool store(const QMap<QString, QString> &entries) const;
  bool loadFile(QMap<QString, QString> *entries) const;
  bool storeFile(const QMap<QString, QString> &entries) const;
  bool loadKeyring(QMap<QString, QString> *entries) const;
  bool storeKeyring(const QMap<QString, QString> &entries) const;
  // The keyring secret's name: the file's absolute path.
  QString keyringName() const;

  const QString path_;
  const std::shared_ptr<Keyring> keyring_;
};

}  // namespace sb
