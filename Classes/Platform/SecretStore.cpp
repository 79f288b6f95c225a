#include "Classes/Platform/SecretStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QUrl>
#include <mutex>

#include "Classes/Platform/Keyring.h"

namespace sb {

namespace {

// One lock for every store of the process: two stores on one file must not
// interleave their read-change-write rounds.
std::mutex &fileLock() {
  static std::mutex lock;
  return lock;
}

QByteArray encoded(const QString &text) { return QUrl::toPercentEncoding(text); }

QString decoded(const QByteArray &text) { return QString::fromUtf8(QByteArray::fromPercentEncoding(text)); }

void parse(const QByteArray &text, QMap<QString, QString> *entries) {
  const QList<QByteArray> lines = text.split('\n');
  for (const QByteArray &line : lines) {
    const int sign = line.indexOf('=');
    if (sign <= 0) continue;
    const QString key = decoded(line.left(sign).trimmed());
    const QString value = decoded(line.mid(sign + 1).trimmed());
    if (!key.isEmpty() && !value.isEmpty()) entries->insert(key, value);
  }
}

QByteArray serialised(const QMap<QString, QString> &entries) {
  QByteArray text;
  for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
    text += encoded(it.key()) + '=' + encoded(it.value()) + '\n';
  return text;
}

}  // namespace

SecretStore::SecretStore(QString path, std::shared_ptr<Keyring> keyring)
    : path_(std::move(path)), keyring_(std::move(keyring)) {}

QString SecretStore::value(const QString &key) const {
  std::lock_guard<std::mutex> lock(fileLock());
  QMap<QString, QString> entries;
  load(&entries);
  return entries.value(key);
}

QMap<QString, QString> SecretStore::values(const QString &prefix) const {
  std::lock_guard<std::mutex> lock(fileLock());
  QMap<QString, QString> entries, matching;
  load(&entries);
  for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
    if (it.key().startsWith(prefix)) matching.insert(it.key(), it.value());
  return matching;
}

bool SecretStore::setValue(const QString &key, const QString &value) {
  if (key.isEmpty()) return false;
  std::lock_guard<std::mutex> lock(fileLock());
  QMap<QString, QString> entries;
  if (!load(&entries)) return false;
  if (entries.value(key) == value && (value.isEmpty() || entries.contains(key))) return true;
  if (value.isEmpty())
    entries.remove(key);
  else
    entries.insert(key, value);
  return store(entries);
}

bool SecretStore::replace(const QString &prefix, const QMap<QString, QString> &entries) {
  std::lock_guard<std::mutex> lock(fileLock());
  QMap<QString, QString> all;
  if (!load(&all)) return false;
  QMap<QString, QString> next;
  for (auto it = all.constBegin(); it != all.constEnd(); ++it)
    if (!it.key().startsWith(prefix)) next.insert(it.key(), it.value());
  for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
    if (!it.key().isEmpty() && !it.value().isEmpty()) next.insert(it.key(), it.value());
  if (next == all) return true;
  return store(next);
}

bool SecretStore::load(QMap<QString, QString> *entries) const {
  if (!keyring_) return loadFile(entries);
  if (!loadKeyring(entries)) return false;
  if (!QFileInfo::exists(path_)) return true;
  // Entries a run without the keyring left in the file move over.
  QMap<QString, QString> left;
  if (!loadFile(&left)) return true;
  for (auto it = left.constBegin(); it != left.constEnd(); ++it) entries->insert(it.key(), it.value());
  if (left.isEmpty() || storeKeyring(*entries)) QFile::remove(path_);
  return true;
}

bool SecretStore::store(const QMap<QString, QString> &entries) const {
  if (!keyring_) return storeFile(entries);
  return storeKeyring(entries);
}

QString SecretStore::keyringName() const { return QFileInfo(path_).absoluteFilePath(); }

bool SecretStore::loadKeyring(QMap<QString, QString> *entries) const {
  QByteArray text;
  switch (keyring_->read(keyringName(), &text)) {
    case Keyring::Outcome::Missing:
      return true;
    case Keyring::Outcome::Failed:
      return false;
    case Keyring::Outcome::Found:
      break;
  }
  if (text.size() > kMaxFileBytes) return false;
  parse(text, entries);
  return true;
}

bool SecretStore::storeKeyring(const QMap<QString, QString> &entries) const {
  if (entries.isEmpty()) return keyring_->remove(keyringName());
  return keyring_->write(keyringName(), serialised(entries));
}

bool SecretStore::loadFile(QMap<QString, QString> *entries) const {
  QFile file(path_);
  if (!file.exists()) return true;
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes) return false;
  // A file left readable by others (made by hand, or by an older copy) is
  // closed to them before its entries are used.
  const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
  if (file.permissions() & others) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  parse(file.read(kMaxFileBytes), entries);
  return true;
}

bool SecretStore::storeFile(const QMap<QString, QString> &entries) const {
  const QFileInfo target(path_);
  if (!QDir().mkpath(target.absolutePath())) return false;
  const QByteArray path = QFile::encodeName(target.absoluteFilePath());
  const QByteArray temporary = path + ".new";
  // Made 0600 from the start: the secrets are never readable by others,
  // not even for a moment.
  const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);
  const QByteArray text = serialised(entries);
  const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(temporary.constData(), path.constData()) != 0) {
    ::unlink(temporary.constData());
    return false;
  }
  return true;
}

}  // namespace sb
