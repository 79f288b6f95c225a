// Secrets of the client (site and account passwords, the device identifier)
// in one file that only the user can read (0600), in the application's data
// folder, never in the property lists.
//
// The file holds one line per entry, "<key>=<value>", both percent-encoded
// (so a device identifier file of "id=<uuid>" is a store of one entry). A
// change rewrites the whole file under a temporary name made 0600 from the
// start, then renames it into place. Every change re-reads the file under
// one lock of the process, so stores on the same file in one process never
// undo each other's entries. No secret is ever logged.
#pragma once

#include <QMap>
#include <QString>

namespace sb {

class SecretStore {
 public:
  // A file that claims to be larger is no store of ours.
  static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

  explicit SecretStore(QString path);

  const QString &path() const { return path_; }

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
  // False when a file exists that cannot be read: writing then would lose
  // the entries it holds.
  bool load(QMap<QString, QString> *entries) const;
  bool store(const QMap<QString, QString> &entries) const;

  const QString path_;
};

}  // namespace sb
