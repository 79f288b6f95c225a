// Property lists through libplist: a file in either format (XML or binary)
// is read into a tree of Qt values, and a tree is written as an XML property
// list, whole, under a temporary name that then replaces the file.
//
//   dict -> QVariantMap, array -> QVariantList, string -> QString,
//   integer -> qint64, real -> double, boolean -> bool, data -> QByteArray,
//   date -> QDateTime (UTC)
//
// A QVariantMap keeps no order of its own: a writer names the keys that
// come first, in their order (a record's key list); other keys follow by
// name.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace sb {

class PlistStore {
 public:
  // The largest file read, and the deepest nesting taken: anything beyond
  // is no list of ours.
  static constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;
  static constexpr int kMaxDepth = 32;

  // Parses `data` (either format). False, with `root` untouched, when it is
  // no property list, too large or too deep.
  static bool parse(const QByteArray &data, QVariant *root);
  // Reads and parses the file at `path`; false when it is missing,
  // unreadable or does not parse.
  static bool read(const QString &path, QVariant *root);

  // The tree as XML or binary property-list bytes; empty when the root
  // cannot be stored (an invalid value). Values that have no property-list
  // kind inside containers are left out.
  static QByteArray toXml(const QVariant &root, const QStringList &keyOrder = {});
  static QByteArray toBinary(const QVariant &root, const QStringList &keyOrder = {});

  // Writes the tree as XML to `path` atomically, making its folder when
  // missing; false when nothing was written (the old file then stays).
  static bool write(const QString &path, const QVariant &root, const QStringList &keyOrder = {});
};

}  // namespace sb
