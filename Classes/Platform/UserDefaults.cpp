/*
 * Keeps values in one QSettings object chosen at construction; reads go straight to it, while
 * writes pass through setValue().
 */
#include "Classes/Platform/UserDefaults.h"

#include <QSettings>

namespace sb {

const char UserDefaults::kAppVersion[] = "App_Version";
const char UserDefaults::kFirstRun[] = "firstRun";

UserDefaults::UserDefaults(const QString &path)
    : settings_(path.isEmpty() ? std::make_unique<QSettings>()
                               : std::make_unique<QSettings>(path, QSettings::IniFormat)) {}

UserDefaults::~UserDefaults() = default;

bool UserDefaults::contains(const QString &key) const { return settings_->contains(key); }

QVariant UserDefaults::value(const QString &key, const QVariant &fallback) const {
  return settings_->value(key, fallback);
}

void UserDefaults::setValue(const QString &key, const QVariant &value) {
  settings_->setValue(key, value);
  // Without this QSettings writes at a later moment of its own, and a crash before then could lose
  // the change.
  settings_->sync();
}

bool UserDefaults::checkFirstRun() {
  const QString key = QLatin1String(kFirstRun);
  if (!settings_->contains(key)) setValue(key, true);
  // Reading does not clear the flag: later runs get true as well until setFirstRun(false) is
  // stored.
  return settings_->value(key).toBool();
}

void UserDefaults::setFirstRun(bool firstRun) { setValue(QLatin1String(kFirstRun), firstRun); }

}  // namespace sb
