// The key-to-text table of the screens' texts. A key is the English text
// itself, so a key missing from the table shows as it stands (the table's
// default is empty). The table is a JSON object of key and text pairs, shipped
// as the resource ":/localisation/Localizable.json" or read from a file.
//
//   label->setText(localized("Warning Message"));
//   const QString fmt = localized("%1 cameras");  // numbers go in afterwards
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <mutex>

namespace sb {

class Localisation {
 public:
  static constexpr const char *kDefaultTable = ":/localisation/Localizable.json";

  // The table the screens read (loaded from kDefaultTable on first use,
  // empty where there is none).
  static Localisation &shared();

  // Replaces the table by the file's; a missing or broken file leaves the
  // table as it was and answers false with the reason in `error`.
  bool load(const QString &path, QString *error = nullptr);
  // The text for `key`, or the key itself when the table has none.
  QString text(const QString &key) const;
  // Whether the table has a text of its own for `key`.
  bool contains(const QString &key) const;
  int size() const;

 private:
  mutable std::mutex mutex_;
  QHash<QString, QString> table_;
};

inline QString localized(const QString &key) { return Localisation::shared().text(key); }

// The localised text of `key` with each "%@" replaced by the next argument
// (a missing one by nothing); an argument is never read as a format, so a
// server name holding "%@" or "%1" stays as it is.
QString localizedFormat(const QString &key, const QStringList &args);

}  // namespace sb
