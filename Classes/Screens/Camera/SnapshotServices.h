// Where a snapshot goes besides its file: the photo album (a folder of
// pictures) and the mail composer, which writes the message with its
// attachment into an outbox folder for the user's mail program. Both are
// small stand-ins for the phone's own services, with folders as settings.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace sb {

class PhotoAlbum {
 public:
  explicit PhotoAlbum(QString folder);
  // The album of this user: Pictures/Sentrova.
  static PhotoAlbum &shared();
  void setFolder(const QString &folder) { folder_ = folder; }
  QString folder() const { return folder_; }
  // Adds a JPEG picture under a name of its own; false when it could not
  // be written.
  bool addJpeg(const QByteArray &jpeg);
  // The album's pictures, oldest first.
  QStringList pictures() const;

 private:
  QString folder_;
};

class MailComposer {
 public:
  MailComposer(QString outbox, bool canSendMail);
  // Mail is off until the program names an outbox.
  static MailComposer &shared();
  void setOutbox(const QString &outbox) { outbox_ = outbox; }
  void setCanSendMail(bool can) { canSendMail_ = can; }
  bool canSendMail() const { return canSendMail_ && !outbox_.isEmpty(); }
  QString outbox() const { return outbox_; }
  // Writes a message without recipients or subject, with an empty HTML
  // body and the one attachment, into the outbox; returns its file, or the
  // empty text when it could not be written.
  QString composeWithAttachment(const QByteArray &data, const QString &mimeType, const QString &fileName);

 private:
  QString outbox_;
  bool canSendMail_;
};

}  // namespace sb
