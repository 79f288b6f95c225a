// Where the client keeps its files inside its data folder: the stored lists
// in "Documents", the secrets (site passwords, the device identifier) in one
// 0600 file (or in the desktop's keyring, named by that file's path), the
// user defaults in an INI file. Programs that prepare a data
// folder for the client (the demo) use the same names.
#pragma once

#include <QDir>
#include <QStandardPaths>
#include <QString>

namespace sb {

struct AppPaths {
  // The application's own data folder, used when no other is given.
  static QString defaultDataFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }
  static QString documentsFolder(const QString &data) { return QDir(data).filePath(QStringLiteral("Documents")); }
  static QString secretsFile(const QString &data) { return QDir(data).filePath(QStringLiteral("secrets")); }
  static QString defaultsFile(const QString &data) { return QDir(data).filePath(QStringLiteral("defaults.ini")); }
};

}  // namespace sb
