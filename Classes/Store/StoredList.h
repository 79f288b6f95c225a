// One stored list of the client: a property-list file in the documents
// folder whose root is an array, read in any property-list format and
// written whole as XML. A file that is missing or does not read as an array
// gives the copy of the same name shipped with the client instead (logged
// "Unable to read plist file at path: %@"), else an empty list.
//
// A file that exists but does not read is kept: while the list equals what
// was loaded in its place nothing is written over it, and the first save of
// a changed list first moves it aside as "<name>.damaged".
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace sb {

class StoredList {
 public:
  StoredList(QString name, QString documentsFolder, QString shippedFolder);

  const QString &name() const { return name_; }
  QString path() const;
  QString shippedPath() const;

  // The elements of the own file, else of the shipped copy, else none.
  QVariantList load();
  // Whether the last load read the documents folder's own file.
  bool readOwnFile() const { return readOwn_; }
  // Whether the own file exists but did not read at the last load.
  bool damaged() const { return damaged_; }

  // What a save right after the load would store (as the caller compares
  // it, for instance the elements with their secrets); a damaged file is
  // not written over while the caller's state equals it.
  void setBaseline(const QVariant &baseline) { baseline_ = baseline; }
  // Whether a save of `state` would keep the damaged file as it is.
  bool keepsDamagedFile(const QVariant &state) const { return damaged_ && state == baseline_; }

  // Writes `elements` (dictionary keys in `keyOrder` first). False when
  // nothing was written; the old file then stays.
  bool save(const QVariantList &elements, const QStringList &keyOrder);

 private:
  const QString name_;
  const QString documentsFolder_;
  const QString shippedFolder_;
  bool readOwn_ = false;
  bool damaged_ = false;
  QVariant baseline_;
};

}  // namespace sb
