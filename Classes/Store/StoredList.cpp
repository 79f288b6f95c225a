#include "Classes/Store/StoredList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Classes/Platform/PlistStore.h"
#include "sysutils/EngineLog.h"

namespace sb {

namespace {

bool readArray(const QString &path, QVariantList *elements) {
  QVariant root;
  if (!PlistStore::read(path, &root) || root.type() != QVariant::List) return false;
  *elements = root.toList();
  return true;
}

}  // namespace

StoredList::StoredList(QString name, QString documentsFolder, QString shippedFolder)
    : name_(std::move(name)), documentsFolder_(std::move(documentsFolder)), shippedFolder_(std::move(shippedFolder)) {}

QString StoredList::path() const { return QDir(documentsFolder_).filePath(name_); }

QString StoredList::shippedPath() const { return QDir(shippedFolder_).filePath(name_); }

QVariantList StoredList::load() {
  QVariantList elements;
  const QString own = path();
  readOwn_ = readArray(own, &elements);
  damaged_ = !readOwn_ && QFileInfo::exists(own);
  baseline_ = QVariant();
  if (readOwn_) return elements;
  SysUtils::engineConsoleF(SysUtils::kEngineStdout, "Unable to read plist file at path: %s\n",
                           QFile::encodeName(own).constData());
  elements.clear();
  if (!readArray(shippedPath(), &elements)) elements.clear();
  return elements;
}

bool StoredList::save(const QVariantList &elements, const QStringList &keyOrder) {
  const QString own = path();
  if (damaged_ && QFileInfo::exists(own)) {
    // The unreadable file may still hold what a person can recover.
    const QString aside = own + QStringLiteral(".damaged");
    QFile::remove(aside);
    if (!QFile::rename(own, aside)) return false;
  }
  if (!PlistStore::write(own, elements, keyOrder)) return false;
  damaged_ = false;
  readOwn_ = true;
  return true;
}

}  // namespace sb
