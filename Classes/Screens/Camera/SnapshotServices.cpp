/*
 * Stores JPEG pictures as numbered files in one folder and writes mail messages as MIME text files
 * into another. Both write through QSaveFile, so a file appears under its final name complete or
 * not at all. Failures are told by the return value: false, or an empty path.
 */
#include "Classes/Screens/Camera/SnapshotServices.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

namespace sb {

PhotoAlbum::PhotoAlbum(QString folder) : folder_(std::move(folder)) {}

PhotoAlbum &PhotoAlbum::shared() {
  static PhotoAlbum album(
      QDir(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)).filePath(QStringLiteral("Sentrova")));
  return album;
}

bool PhotoAlbum::addJpeg(const QByteArray &jpeg) {
  if (jpeg.isEmpty() || !QDir().mkpath(folder_)) return false;
  const QDir dir(folder_);
  // Numbered after the pictures already there, so that none is replaced.
  QString name;
  // With three files in the folder the first try is IMG_0004.jpg; a taken name moves the number up
  // until a free one is found.
  for (int n = dir.entryList(QDir::Files).size() + 1;; ++n) {
    name = dir.filePath(QStringLiteral("IMG_%1.jpg").arg(n, 4, 10, QLatin1Char('0')));
    if (!QFileInfo::exists(name)) break;
  }
  QSaveFile file(name);
  // A short write ends the chain before commit(), and QSaveFile then discards its temporary file.
  return file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size() && file.commit();
}

QStringList PhotoAlbum::pictures() const {
  return QDir(folder_).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
}

MailComposer::MailComposer(QString outbox, bool canSendMail) : outbox_(std::move(outbox)), canSendMail_(canSendMail) {}

MailComposer &MailComposer::shared() {
  static MailComposer composer(QString(), false);
  return composer;
}

QString MailComposer::composeWithAttachment(const QByteArray &data, const QString &mimeType, const QString &fileName) {
  if (!canSendMail() || !QDir().mkpath(outbox_)) return {};
  // The name goes into a quoted header value: no control characters, and
  // quotes and backslashes escaped.
  QString quoted;
  // Dropping line breaks keeps the name from ending its header line early; a"b becomes a\"b.
  for (const QChar ch : fileName) {
    if (ch.category() == QChar::Other_Control) continue;
    if (ch == QLatin1Char('"') || ch == QLatin1Char('\\')) quoted += QLatin1Char('\\');
    quoted += ch;
  }
  // The UUID is both the boundary and the message's file name. Its hyphens do not occur in base64,
  // so the encoded attachment cannot contain the boundary.
  const QString boundary = QUuid::createUuid().toString(QUuid::WithoutBraces);
  QByteArray message;
  message += "MIME-Version: 1.0\r\n";
  message += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
  message += "Content-Type: multipart/mixed; boundary=\"" + boundary.toLatin1() + "\"\r\n\r\n";
  message += "--" + boundary.toLatin1() + "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n\r\n";
  message += "--" + boundary.toLatin1() + "\r\nContent-Type: " + mimeType.toLatin1() + "\r\n";
  message += "Content-Transfer-Encoding: base64\r\n";
  message += "Content-Disposition: attachment; filename=\"" + quoted.toUtf8() + "\"\r\n\r\n";
  const QByteArray encoded = data.toBase64();
  // MIME limits base64 lines to 76 characters: 100 bytes encode to 136 characters and give lines
  // of 76 and 60.
  for (int at = 0; at < encoded.size(); at += 76) message += encoded.mid(at, 76) + "\r\n";
  message += "--" + boundary.toLatin1() + "--\r\n";
  const QString path = QDir(outbox_).filePath(boundary + QStringLiteral(".eml"));
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(message) != message.size() || !file.commit()) return {};
  return path;
}

}  // namespace sb
