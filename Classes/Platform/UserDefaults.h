// The user defaults: small values kept between runs in an INI file of
// QSettings, each change written out at once.
#pragma once

#include <QString>
#include <QVariant>
#include <memory>

class QSettings;

namespace sb {

class UserDefaults {
 public:
  // The version the client writes at each start (never read back).
  static const char kAppVersion[];  // "App_Version"
  // Whether the client runs for the first time (no screen uses it).
  static const char kFirstRun[];  // "firstRun"

  // `path`: the INI file; an empty path takes the application's own
  // settings (organisation and application names of QCoreApplication).
  explicit UserDefaults(const QString &path = QString());
  ~UserDefaults();
  UserDefaults(const UserDefaults &) = delete;
  UserDefaults &operator=(const UserDefaults &) = delete;

  bool contains(const QString &key) const;
  QVariant value(const QString &key, const QVariant &fallback = QVariant()) const;
  void setValue(const QString &key, const QVariant &value);

  // The first read of an absent flag stores YES.
  bool checkFirstRun();
  void setFirstRun(bool firstRun);

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace sb
