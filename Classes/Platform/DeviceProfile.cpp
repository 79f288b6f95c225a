/*
 * Holds the one device profile and derives the screen size from it. The kind comes from a name
 * looked up in a small table, which also gives the portrait size, and size() swaps that size's
 * sides for landscape. Both setters store first and then emit changed(), so a slot that runs at
 * once reads the new state.
 */
#include "Classes/Platform/DeviceProfile.h"

#include <QCoreApplication>
#include <QSettings>

namespace sb {

namespace {

constexpr char kSettingKey[] = "deviceProfile";
constexpr char kEnvironmentKey[] = "SENTROVA_DEVICE_PROFILE";

struct KindRow {
  DeviceProfile::Kind kind;
  const char *name;
  QSize portrait;
};

// isLandscape() compares the sides of size(), so a row must be higher than wide, or rotate() would
// stop toggling.
const KindRow kKinds[] = {
    {DeviceProfile::Kind::Phone, "phone", {320, 480}},
    {DeviceProfile::Kind::PhoneTall, "phone568", {320, 568}},
    {DeviceProfile::Kind::Tablet, "tablet", {768, 1024}},
};

}  // namespace

DeviceProfile *DeviceProfile::instance() {
  static DeviceProfile *profile = [] {
    QString chosen = qEnvironmentVariable(kEnvironmentKey);
    // A non-empty but unknown environment value still hides the setting and ends as Tablet.
    if (chosen.isEmpty()) chosen = QSettings().value(QLatin1String(kSettingKey)).toString();
    auto *made = new DeviceProfile(kindFromName(chosen, Kind::Tablet));
    // First use may come from a worker, whose thread would otherwise own the object.
    if (QCoreApplication::instance()) made->moveToThread(QCoreApplication::instance()->thread());
    return made;
  }();
  return profile;
}

DeviceProfile::Kind DeviceProfile::kindFromName(const QString &name, Kind fallback) {
  for (const KindRow &row : kKinds)
    if (name.trimmed().compare(QLatin1String(row.name), Qt::CaseInsensitive) == 0) return row.kind;
  return fallback;
}

QString DeviceProfile::nameOfKind(Kind kind) {
  for (const KindRow &row : kKinds)
    if (row.kind == kind) return QLatin1String(row.name);
  return {};
}

QSize DeviceProfile::portraitSize(Kind kind) {
  for (const KindRow &row : kKinds)
    if (row.kind == kind) return row.portrait;
  return {};
}

QSize DeviceProfile::size() const {
  const QSize portrait = portraitSize(kind_);
  return landscape_ ? portrait.transposed() : portrait;
}

void DeviceProfile::setKind(Kind kind) {
  if (kind == kind_) return;
  kind_ = kind;
  emit changed();
}

void DeviceProfile::setLandscape(bool landscape) {
  if (landscape == landscape_) return;
  landscape_ = landscape;
  emit changed();
}

}  // namespace sb
