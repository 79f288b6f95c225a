/*
 * Keeps the screens' texts in a hash table guarded by a mutex. load() parses and checks a whole
 * file into a separate table and takes the lock just to swap it in, so readers on other threads
 * see the old table or the new one, not a mixture. localizedFormat() looks its format up through
 * the shared table and then fills in the arguments without the lock.
 */
#include "Classes/Platform/Localisation.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

// Outside any namespace, as Q_INIT_RESOURCE needs.
static void initShippedTable() { Q_INIT_RESOURCE(localisation); }

namespace sb {

namespace {
// A table is a handful of screen texts; anything far larger is no table.
constexpr qint64 kMaxTableBytes = 4 * 1024 * 1024;
}  // namespace

Localisation &Localisation::shared() {
  static Localisation *table = [] {
    // The resource must be registered before exists() can find it.
    initShippedTable();
    auto *made = new Localisation;
    if (QFile::exists(QLatin1String(kDefaultTable))) made->load(QLatin1String(kDefaultTable));
    return made;
  }();
  return *table;
}

bool Localisation::load(const QString &path, QString *error) {
  auto fail = [error](const QString &why) {
    if (error) *error = why;
    return false;
  };
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
  // Checked before readAll(), so an oversized file is not pulled into memory.
  if (file.size() > kMaxTableBytes) return fail(QStringLiteral("the table is too large"));
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
  if (parseError.error != QJsonParseError::NoError) return fail(parseError.errorString());
  if (!doc.isObject()) return fail(QStringLiteral("the table is not an object of texts"));
  QHash<QString, QString> table;
  const QJsonObject object = doc.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    // One value that is not a string rejects the whole file.
    if (!it.value().isString()) return fail(QStringLiteral("the text of \"%1\" is not a string").arg(it.key()));
    table.insert(it.key(), it.value().toString());
  }
  std::lock_guard<std::mutex> lock(mutex_);
  table_ = std::move(table);
  return true;
}

QString Localisation::text(const QString &key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = table_.constFind(key);
  return it == table_.constEnd() ? key : it.value();
}

bool Localisation::contains(const QString &key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return table_.contains(key);
}

QString localizedFormat(const QString &key, const QStringList &args) {
  const QString format = localized(key);
  static const QString marker = QStringLiteral("%@");
  QString out;
  int from = 0;
  int next = 0;
  // The search resumes behind each marker in the format, not in the output: "%@ of %@" with "a%@"
  // and "b" gives "a%@ of b".
  for (int at = format.indexOf(marker); at >= 0; at = format.indexOf(marker, from)) {
    out += format.midRef(from, at - from);
    if (next < args.size()) out += args.at(next);
    // Counts markers even when the arguments have run out; surplus arguments are ignored.
    ++next;
    from = at + marker.size();
  }
  out += format.midRef(from);
  return out;
}

int Localisation::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return table_.size();
}

}  // namespace sb
