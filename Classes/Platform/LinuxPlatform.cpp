#include "Classes/Platform/LinuxPlatform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QSysInfo>
#include <QUuid>

namespace sb {

namespace {

// The identity file holds one line "id=<uuid>".
constexpr char kIdentifierKey[] = "id=";
// A file that claims to be more than this is no identity file of ours.
constexpr qint64 kIdentityFileLimit = 4096;

}  // namespace

LinuxPlatform::LinuxPlatform(QString identityFile) : identityFile_(std::move(identityFile)) {}

QString LinuxPlatform::deviceIdentifier() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!identifier_.isEmpty()) return identifier_;
  identifier_ = readIdentifier();
  if (identifier_.isEmpty()) {
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A file that cannot be written still gives this run one identifier.
    writeIdentifier(made);
    identifier_ = made;
  }
  return identifier_;
}

QString LinuxPlatform::deviceName() { return QSysInfo::machineHostName(); }

Reachability LinuxPlatform::reachability(const QString &host) {
  if (host.isEmpty()) return Reachability::NotReachable;
  const QHostInfo info = QHostInfo::fromName(host);
  if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) return Reachability::NotReachable;
  return Reachability::ReachableViaWiFi;
}

QString LinuxPlatform::readIdentifier() const {
  QFile file(identityFile_);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kIdentityFileLimit) return QString();
  // A file left readable by others (made by hand, or by an older copy) is
  // closed to them before its identifier is used.
  const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
  if (file.permissions() & others) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const QList<QByteArray> lines = file.read(kIdentityFileLimit).split('\n');
  for (const QByteArray &line : lines) {
    if (!line.startsWith(kIdentifierKey)) continue;
    const QUuid id = QUuid::fromString(QLatin1String(line.mid(int(sizeof kIdentifierKey) - 1).trimmed()));
    if (!id.isNull()) return id.toString(QUuid::WithoutBraces);
  }
  return QString();
}

bool LinuxPlatform::writeIdentifier(const QString &identifier) const {
  const QFileInfo target(identityFile_);
  if (!QDir().mkpath(target.absolutePath())) return false;
  const QByteArray path = QFile::encodeName(target.absoluteFilePath());
  const QByteArray temporary = path + ".new";
  // Made 0600 from the start: the identifier is never readable by others,
  // not even for a moment.
  const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);
  const QByteArray text = QByteArray(kIdentifierKey) + identifier.toLatin1() + '\n';
  const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(temporary.constData(), path.constData()) != 0) {
    ::unlink(temporary.constData());
    return false;
  }
  return true;
}

}  // namespace sb
