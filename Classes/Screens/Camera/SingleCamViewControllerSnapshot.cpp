// Snapshots on the single-camera screen: the camera's newest stored frame
// as "screenshot.jpg" in the Documents folder and in the photo album, or
// mailed as an attachment named after the screen.
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QSaveFile>
#include <QStandardPaths>

#include "Classes/Screens/Camera/SingleCamViewController.h"

#include <QGraphicsOpacityEffect>
#include "Classes/Platform/TimerService.h"
#include "Classes/Screens/Camera/SnapshotServices.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Utility/PictureConversion.h"

namespace sb {

namespace {

// Encodes the camera's newest stored YUV frame as JPEG and hands it to the file and photo album or
// to the mail composer. snapshot opens the sheet whose actions call snapshotToFile or
// snapshotToEmail; both take their bytes from snapshotJpeg, where an empty array means there is no
// usable picture. Saving also starts a white flash, whose view, effect and timer are built once
// and reused.
const char kSnapshotFile[] = "screenshot.jpg";

}  // namespace

// The folder is worked out on the first call only. The result is a reference to that one string,
// so assigning to it redirects all later saves.
QString &SingleCamViewController::documentsFolder() {
  static QString folder =
      QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("Documents"));
  return folder;
}

QString SingleCamViewController::snapshotFileName(const QString &title, const QDateTime &at) {
  // Line breaks are trimmed from both ends; path separators and control
  // characters anywhere would make the name a path or break the message's
  // header, so they go too.
  QString name;
  for (const QChar ch : title) {
    if (ch == QLatin1Char('/') || ch == QLatin1Char('\\') || ch.category() == QChar::Other_Control) continue;
    name += ch;
  }
  // The title "Gate/1" gives "Gate1", then fourteen digits of date and time, then ".jpg". In the
  // pattern MM is the month and mm the minutes.
  return name + at.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(".jpg");
}

QString SingleCamViewController::getSnapshotFileName() const {
  return snapshotFileName(title(), QDateTime::currentDateTime());
}

void SingleCamViewController::snapshot() {
  if (isTablet() && eViewModeType() == kPlayback) {
    pbControlPause();
    dismissPlaybackMenuPopover();
  }
  // The controls are held visible while the sheet is open; finish restarts the hide timer.
  if (eViewModeType() == kDigitalPtz) {
    stopHideTimer();
    hideUIWithValue(false);
  }
  eActionType_ = kSnapshotAction;
  auto *choice = new AlertController(QStringLiteral("Snapshot"), QString(), AlertController::Style::ActionSheet);
  QPointer<SingleCamViewController> self = this;
  const auto finish = [self] {
    if (!self) return;
    if (self->eViewModeType() == kDigitalPtz) self->resetHideTimer();
    self->snapshotController_ = nullptr;
    self->eActionType_ = kNoAction;
  };
  if (isTablet()) choice->addAction(QStringLiteral("DefaultCancel"), AlertController::ActionStyle::Cancel, finish);
  choice->addAction(QStringLiteral("Cancel"), AlertController::ActionStyle::Destructive, finish);
  choice->addAction(QStringLiteral("Save"), AlertController::ActionStyle::Default, [self, finish] {
    if (self) self->snapshotToFile();
    finish();
  });
  choice->addAction(QStringLiteral("Send Email"), AlertController::ActionStyle::Default, [self, finish] {
    if (self) self->snapshotToEmail();
    finish();
  });
  snapshotController_ = choice;
  presentChoice(choice);
}

QByteArray SingleCamViewController::snapshotJpeg() {
  if (!parent_ || !parent_->slideView()) return {};
  const std::optional<StoredFrame> frame = parent_->slideView()->getImageBufOfCamIndex(getCurrentChIndex());
  // A full-size brightness plane plus two quarter-size colour planes take one and a half bytes per
  // pixel: 640 by 480 needs 460800 bytes. A shorter buffer would be read past its end. The product
  // is computed in 64 bits so that large sizes do not overflow.
  if (!frame || frame->width <= 0 || frame->height <= 0 ||
      frame->data.size() < qint64(frame->width) * frame->height * 3 / 2)
    return {};
  const RgbImage rgb = imageFromYUVBuffer(reinterpret_cast<const uint8_t *>(frame->data.constData()), frame->width,
                                          frame->height, frame->colour);
  if (rgb.isNull()) return {};
  // QImage only wraps the pixels here and does not copy them, so rgb must outlive picture.
  const QImage picture(rgb.bits(), rgb.width(), rgb.height(), rgb.bytesPerLine(), QImage::Format_RGB888);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  if (!picture.save(&buffer, "JPG", 100)) return {};
  return jpeg;
}

bool SingleCamViewController::snapshotToFile() {
  const QByteArray jpeg = snapshotJpeg();
  if (jpeg.isEmpty()) return false;
  const QString folder = documentsFolder();
  QSaveFile file(QDir(folder).filePath(QString::fromLatin1(kSnapshotFile)));
  // The order matters: the folder must exist before the file can be opened. QSaveFile replaces the
  // earlier screenshot only on commit, so a failed or short write leaves that one intact.
  const bool saved =
      QDir().mkpath(folder) && file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size() && file.commit();
  // The album and the flash do not depend on the file; the returned value speaks of the file
  // alone.
  PhotoAlbum::shared().addJpeg(jpeg);
  flash();
  return saved;
}

QString SingleCamViewController::snapshotToEmail() {
  MailComposer &mail = MailComposer::shared();
  // Asked first, so no frame is encoded when mail cannot be sent.
  if (!mail.canSendMail()) return {};
  const QByteArray jpeg = snapshotJpeg();
  if (jpeg.isEmpty()) return {};
  return mail.composeWithAttachment(jpeg, QStringLiteral("image/jpeg"), getSnapshotFileName());
}

void SingleCamViewController::flash() {
  if (!flashView_) {
    flashView_ = new QWidget(this);
    flashView_->setAutoFillBackground(true);
    QPalette white = flashView_->palette();
    white.setColor(QPalette::Window, Qt::white);
    flashView_->setPalette(white);
    // Touches pass through the white cover to the widgets below while it fades.
    flashView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    flashEffect_ = new QGraphicsOpacityEffect(flashView_);
    flashView_->setGraphicsEffect(flashEffect_);
    flashTimer_ = TimerService::repeating(kFlashStepMs, flashView_, [this] { stepFlash(); });
  }
  // Up to white and down again, one second each; a new snapshot starts over.
  flashStep_ = 0;
  flashEffect_->setOpacity(0.0);
  flashView_->setGeometry(rect());
  flashView_->show();
  flashView_->raise();
  flashTimer_->start(kFlashStepMs, true);
}

void SingleCamViewController::stepFlash() {
  const int steps = kFlashFadeMs / kFlashStepMs;
  ++flashStep_;
  if (flashStep_ >= 2 * steps) {
    flashTimer_->stop();
    flashEffect_->setOpacity(0.0);
    flashView_->hide();
    return;
  }
  // The opacity climbs and falls in a triangle. With 10 steps each way, step 5 gives 0.5, step 10
  // gives 1.0, step 15 gives 0.5 again, and step 20 has already hidden the view above.
  const int up = flashStep_ <= steps ? flashStep_ : 2 * steps - flashStep_;
  flashEffect_->setOpacity(qreal(up) / steps);
}

qreal SingleCamViewController::flashOpacity() const {
  return flashView_ && flashView_->isVisible() ? flashEffect_->opacity() : 0.0;
}

}  // namespace sb
