/*
 * Draws one page of live camera tiles and, once a single-camera screen is attached, feeds that
 * screen instead. A timer on the main thread drives everything: each tick reads the pager's store
 * and changes a tile only when its state or picture calls for it. Per-tile sequence numbers
 * remember what is on screen, so resetting them to 0 is how other code forces a redraw. A tap on a
 * streaming tile opens the single-camera screen and swaps the grid's connections for one at high
 * resolution; going back asks the pager to reconnect. Once the timer is stopped, the page stays as
 * it is.
 */
#include "Classes/Screens/Live/SinglePageViewController_Base.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Screen.h"

#include "Classes/Bridge/ServerManager.h"
#include "Classes/Platform/AppEvents.h"
#include "Classes/Rules/LivePages.h"
#include "Classes/Screens/Live/LiveViewController.h"
#include "Classes/Screens/Live/SingleCamListener.h"
#include "Classes/Screens/Live/TileImageView.h"
#include "Classes/UIKit/ActivityIndicator.h"

namespace sb {

// Integer division gives 33 ms, a little over 30 ticks a second. The constructor reads the value,
// so a change affects only pages made after it.
int SinglePageViewController_Base::displayPeriodMs = 1000 / 30;

namespace {

// Shown over a tile whose camera has no stream the client can show.
const char kNoticeText[] = "No video stream";

QImage toImage(const RgbImage &picture) {
  if (picture.isNull()) return {};
  // The image shares the picture's bytes, which never change, instead of
  // copying them; the last image to go lets go of them.
  auto *kept = new RgbImage(picture);
  // The row length is passed because QImage otherwise assumes rows padded to 4 bytes: a picture 5
  // pixels wide has 15 bytes of colour a row, which would be read as 16.
  return QImage(
      kept->bits(), kept->width(), kept->height(), kept->bytesPerLine(), QImage::Format_RGB888,
      [](void *info) { delete static_cast<RgbImage *>(info); }, kept);
}

QRect toRect(const TileRect &r) { return QRect(r.x, r.y, r.width, r.height); }

// One opener serves all pages. It is empty until setSingleCamOpener assigns through this
// reference, and openSingleViewAtPosition tests for that.
SinglePageViewController_Base::SingleCamOpener &singleCamOpener() {
  static SinglePageViewController_Base::SingleCamOpener opener;
  return opener;
}

// The screen that holds `widget`, or null.
Screen *enclosingScreen(QWidget *widget) {
  // The walk starts at the widget itself, so a widget that is a Screen is its own answer.
  for (QWidget *w = widget; w; w = w->parentWidget())
    if (auto *screen = qobject_cast<Screen *>(w)) return screen;
  return nullptr;
}

}  // namespace

const QImage &SinglePageViewController_Base::placeholderPicture() {
  // "novideo320x240_noword.png": a dark grey picture with a lighter frame.
  static const QImage picture = [] {
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor(48, 48, 48));
    QPainter painter(&image);
    painter.setPen(QPen(QColor(96, 96, 96), 4));
    // The pen is 4 wide and centred on the rectangle's outline, so the left edge at 2 covers 0 to
    // 4 and the right edge at 318 covers 316 to 320: the frame just touches the picture's border.
    painter.drawRect(QRect(2, 2, 316, 236));
    return image;
  }();
  return picture;
}

// The order matters: the tiles must exist before the camera count and names are applied, and
// setDefaultPic sizes shownSequence_, which the tick indexes, so the timer starts after it. The
// page may not have its final size yet; didRotateFromInterfaceOrientation has to be called again
// when it does.
SinglePageViewController_Base::SinglePageViewController_Base(GridClass grid, int32_t page,
                                                             LiveViewController *slideView,
                                                             std::shared_ptr<ServerManager> serverMgr, QWidget *parent)
    : QWidget(parent), grid_(grid), iPageIdx_(page), slideView_(slideView), serverMgr_(std::move(serverMgr)) {
  setAutoFillBackground(true);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);

  // The four lists grow together, so one index means the same tile in each of them. The widgets
  // belong to the page through Qt's parent link, and the lists hold plain pointers.
  for (int32_t t = 0; t < TileGeometry::tileCount(grid_); ++t) {
    auto *image = new TileImageView(this);
    auto *label = new QLabel(this);
    auto *notice = new QLabel(QString::fromLatin1(kNoticeText), this);
    auto *spinner = new ActivityIndicator(ActivityIndicator::Style::White, this);
    label->setStyleSheet(QStringLiteral("color: white; background: black;"));
    notice->setStyleSheet(QStringLiteral("color: white;"));
    notice->setAlignment(Qt::AlignCenter);
    notice->hide();
    connect(image, &TileImageView::singleTapped, this, [this](TileImageView *view, QPointF) { imageViewTaped(view); });
    connect(image, &TileImageView::doubleTapped, this, [this](TileImageView *view, QPointF) { imageViewTaped(view); });
    imageArray_.push_back(image);
    labelArray_.push_back(label);
    labelConnectionArray_.push_back(notice);
    indicatorArray_.push_back(spinner);
  }

  const int32_t n = tilesPerPage();
  const int32_t total = serverMgr_ ? serverMgr_->getCameraTotalNum() : 0;
  camNumInPage_ = LivePages::camerasOnPage(iPageIdx_, n, total);
  for (int32_t t = 0; t < camNumInPage_ && t < tileCount(); ++t)
    labelArray_[size_t(t)]->setText(serverMgr_->getDeviceNameByChIndex(firstChannel() + t));
  setDefaultPic();
  startAnimatingIndicator();
  didRotateFromInterfaceOrientation(orientation_);

  displayTimer_ = new QTimer(this);
  connect(displayTimer_, &QTimer::timeout, this, &SinglePageViewController_Base::displayNextFrame);
  displayTimer_->start(displayPeriodMs);
  // Logout and the background end the tick; both may be posted from other threads.
  connect(AppEvents::instance(), &AppEvents::stopQueryThread, this, &SinglePageViewController_Base::stopDisplayFrame);
  connect(AppEvents::instance(), &AppEvents::didEnterBackground, this,
          &SinglePageViewController_Base::stopDisplayFrame);
}

SinglePageViewController_Base::~SinglePageViewController_Base() {
  // QObject's own destructor would cut these connections too, but only after this class's members
  // are gone.
  disconnect(AppEvents::instance(), nullptr, this, nullptr);
  stopDisplayFrame();
}

// The pager's number sets the channel numbering, while tileCount is what this page really has;
// loops over tiles are therefore bounded by both. With 4 tiles a page, page 2 starts at channel 8
// and its tile 3 shows channel 11.
int32_t SinglePageViewController_Base::tilesPerPage() const {
  return slideView_ ? slideView_->getPreviewNum() : tileCount();
}

// Lays out from the page's width and height at the time of the call. Without a pager it assumes a
// tablet that is not tall.
void SinglePageViewController_Base::didRotateFromInterfaceOrientation(int32_t orientation) {
  orientation_ = orientation;
  const DeviceKind kind = slideView_ ? slideView_->deviceKind() : DeviceKind::Tablet;
  const bool tall = slideView_ && slideView_->isTallPhone();
  frames_ = TileGeometry::tiles(grid_, orientation, kind, tall, width(), height());
  for (size_t t = 0; t < frames_.size() && t < imageArray_.size(); ++t) {
    const TileFrame &f = frames_[t];
    labelArray_[t]->setGeometry(toRect(f.label));
    // Shrunk tiles stay shrunk at their new places.
    imageArray_[t]->setGeometry(shownPictureRect(t));
    indicatorArray_[t]->setGeometry(toRect(f.spinner));
    QLabel *notice = labelConnectionArray_[t];
    // The notice is at most 160 wide and sits in the middle of the picture: in a 320 by 240
    // picture it is offset by 80 and 110. A picture 100 wide gets a notice of 100 with no side
    // offset.
    const QSize size(std::min(f.picture.width, 160), 20);
    notice->setGeometry(QRect(QPoint(f.picture.x + (f.picture.width - size.width()) / 2,
                                     f.picture.y + (f.picture.height - size.height()) / 2),
                              size));
    notice->raise();
    indicatorArray_[t]->raise();
  }
}

void SinglePageViewController_Base::setDefaultPic() {
  for (auto *image : imageArray_) image->setImage(placeholderPicture());
  // Sequence 0 means no picture is shown, so the next tick fetches the stored one again. With the
  // old numbers kept, a tile would stay on the placeholder until a newer picture came.
  shownSequence_.assign(imageArray_.size(), 0);
}

void SinglePageViewController_Base::startAnimatingIndicator() {
  for (int32_t t = 0; t < camNumInPage_ && t < tileCount(); ++t) indicatorArray_[size_t(t)]->startAnimating();
}

// The number of cameras stays the one found at construction; only names and notices are read
// again. A tick shows a notice but does not hide it, so a camera that has become supported loses
// its notice here.
void SinglePageViewController_Base::reloadThisPage() {
  for (int32_t t = 0; t < camNumInPage_ && t < tileCount(); ++t) {
    const int32_t c = firstChannel() + t;
    labelArray_[size_t(t)]->setText(serverMgr_->getDeviceNameByChIndex(c));
    labelConnectionArray_[size_t(t)]->setVisible(!serverMgr_->isSupportSecondProfile(c));
  }
  setDefaultPic();
  startAnimatingIndicator();
}

void SinglePageViewController_Base::stopDisplayFrame() {
  // The tick runs on this (the main) thread, so once the timer is stopped no
  // tick is running or will run.
  if (!displayTimer_) return;
  displayTimer_->stop();
  // Deferred deletion keeps the timer alive when the stop is reached from inside its own timeout
  // signal.
  displayTimer_->deleteLater();
  // Null is the mark of a stopped page: isDisplaying, the tick and a second stop all test it.
  displayTimer_ = nullptr;
}

int32_t SinglePageViewController_Base::getCameraIndexByTouchPoint(QPointF point) const {
  // Rounding down keeps points just outside the page outside: -0.5 becomes -1, where a plain cast
  // would give 0 and could hit the first tile.
  const QPoint p(static_cast<int>(std::floor(point.x())), static_cast<int>(std::floor(point.y())));
  for (size_t t = 0; t < frames_.size(); ++t)
    if (toRect(frames_[t].label).contains(p) || shownPictureRect(t).contains(p))
      return firstChannel() + static_cast<int32_t>(t);
  return -1;
}

// Always worked out from the full frame, so repeated calls do not shrink further. A 100 by 80
// picture at the origin with factor 0.8 becomes 80 by 64 at (10, 8), with the same centre.
QRect SinglePageViewController_Base::shownPictureRect(size_t t) const {
  if (t >= frames_.size()) return {};
  const QRect full = toRect(frames_[t].picture);
  if (!isScaling_) return full;
  const QSizeF size = QSizeF(full.size()) * scaleSize_;
  QRectF shrunk(QPointF(), size);
  shrunk.moveCenter(QRectF(full).center());
  return shrunk.toRect();
}

// On page 2 with 4 tiles a page, channel 9 gives tile 1, while 7 and 12 give -1. A tile without a
// camera still counts.
int32_t SinglePageViewController_Base::tileOfChannel(int32_t channel) const {
  const int32_t t = channel - firstChannel();
  return t >= 0 && t < tileCount() ? t : -1;
}

void SinglePageViewController_Base::getImageViewByCameraIndex(TileImageView *view, int32_t channel) const {
  const int32_t t = tileOfChannel(channel);
  if (!view || t < 0) return;
  view->setGeometry(imageArray_[size_t(t)]->geometry());
  view->setImage(imageArray_[size_t(t)]->image());
}

// Both fields are set before the geometry because shownPictureRect reads them. A second factor is
// ignored until restoreImageViewScale has run.
void SinglePageViewController_Base::changeImageViewScale(double factor) {
  if (isScaling_ || factor <= 0) return;
  scaleSize_ = factor;
  isScaling_ = true;
  for (size_t t = 0; t < imageArray_.size(); ++t) imageArray_[t]->setGeometry(shownPictureRect(t));
}

void SinglePageViewController_Base::restoreImageViewScale() {
  if (!isScaling_) return;
  isScaling_ = false;
  for (size_t t = 0; t < imageArray_.size(); ++t) imageArray_[t]->setGeometry(shownPictureRect(t));
}

// A channel of another page leaves this page with no border at all.
void SinglePageViewController_Base::setSelectedImageView(int32_t channel) {
  clearSelectImageView();
  const int32_t t = tileOfChannel(channel);
  if (t >= 0) imageArray_[size_t(t)]->setBorder(Qt::green, 1);
}

void SinglePageViewController_Base::clearSelectImageView() {
  for (auto *image : imageArray_) image->setBorder(Qt::transparent, 0);
}

void SinglePageViewController_Base::displayNextFrame() {
  if (!displayTimer_ || !slideView_ || !serverMgr_) return;
  // The mutex is not recursive and stays held during the calls to the single-camera listener, so
  // nothing called from here may run displayNextFrame again.
  std::lock_guard<std::mutex> pageLock(myCondition_);
  // Tested before the page number, so the single-camera screen is fed even when the pager's
  // current page is another one.
  if (singleCam_) {
    feedSingleCam();
    return;
  }
  if (slideView_->currentPage() != iPageIdx_) return;
  for (int32_t t = 0; t < camNumInPage_ && t < tileCount(); ++t) {
    // A stop during the loop ends the tick at the next tile.
    if (!displayTimer_) break;
    const int32_t c = firstChannel() + t;
    // The flag and the picture in one read; the picture is copied only when
    // it is not the one the tile shows already.
    uint64_t &shown = shownSequence_[size_t(t)];
    const PictureRead read = slideView_->readImageOfCamIndex(c, shown);
    TileImageView *image = imageArray_[size_t(t)];
    ActivityIndicator *spinner = indicatorArray_[size_t(t)];
    // Missing support wins over whatever the store holds. Here and in the empty case the sequence
    // returns to 0, so the next picture that arrives is drawn.
    if (!serverMgr_->isSupportSecondProfile(c)) {
      labelConnectionArray_[size_t(t)]->show();
      spinner->stopAnimating();
      image->setImage(placeholderPicture());
      shown = 0;
    } else if (read.empty) {
      spinner->startAnimating();
      image->setImage(placeholderPicture());
      shown = 0;
    } else if (read.updated) {
      spinner->stopAnimating();
      // With 7 on the tile, a read of sequence 7 only stops the spinner, as no picture was copied;
      // a read of 8 replaces the image.
      if (read.sequence != shown) image->setImage(toImage(read.picture));
      shown = read.sequence;
    }
  }
}

void SinglePageViewController_Base::feedSingleCam() {
  const int32_t c = singleCamPos_ + firstChannel();
  // Read the flag before taking the frame: the take clears it.
  const bool updated = slideView_->isImageUpdateOfCamIndex(c);
  // Fetched even when the flag is clear, since only this read tells an empty store, which is
  // reported, from an unchanged picture, which is not.
  const std::optional<StoredFrame> frame = slideView_->getImageBufOfCamIndex(c);
  if (!frame) {
    singleCam_->imageDidnotRefreshed();
    return;
  }
  if (!updated) return;
  MyVideoFrameBuf buf;
  buf.width = uint64_t(frame->width);
  buf.height = uint64_t(frame->height);
  buf.data.assign(frame->data.constBegin(), frame->data.constEnd());
  buf.colour = frame->colour;
  singleCam_->imageBufDidRefreshed(buf);
}

void SinglePageViewController_Base::setSingleCamOpener(SingleCamOpener opener) {
  singleCamOpener() = std::move(opener);
}

void SinglePageViewController_Base::imageViewTaped(TileImageView *view) {
  if (!slideView_ || slideView_->isLockSingleView()) return;
  const auto at = std::find(imageArray_.begin(), imageArray_.end(), view);
  if (at == imageArray_.end()) return;
  const auto t = static_cast<int32_t>(at - imageArray_.begin());
  // The camera count is tested first, so the session is not asked about a tile that has no camera.
  if (t < camNumInPage_ && serverMgr_->isCamStreaming(firstChannel() + t)) openSingleViewAtPosition(t);
}

void SinglePageViewController_Base::openSingleViewAtPosition(int32_t tile) {
  // Only from the visible pager: a second tap while the screen is being
  // pushed finds the pager covered.
  Screen *pager = enclosingScreen(slideView_);
  NavigationController *navigation = pager ? pager->navigationController() : nullptr;
  if (!navigation || navigation->visibleScreen() != pager || !singleCamOpener()) return;
  // Set before the opener runs, because the opener attaches the listener and feedSingleCam derives
  // the channel from this position.
  singleCamPos_ = tile;
  const int32_t c = tile + firstChannel();
  // When the screen could not be shown, the grid's pictures and connections stay untouched.
  if (!singleCamOpener()(*this, c)) return;
  setDefaultPic();
  // The grid's connections are dropped before the new one is made; in the other order the new one
  // would be among those dropped.
  serverMgr_->disconnectAllCam();
  serverMgr_->connectToCamWithHighResolution(c);
}

// The notices below go through this test, but frames do not: feedSingleCam uses singleCam_
// directly, so a covered screen still gets pictures.
SingleCamListener *SinglePageViewController_Base::visibleSingleCam() const {
  if (!singleCam_) return nullptr;
  Screen *screen = singleCam_->listenerScreen();
  NavigationController *navigation = screen ? screen->navigationController() : nullptr;
  return navigation && navigation->visibleScreen() == screen ? singleCam_ : nullptr;
}

void SinglePageViewController_Base::playbackDisconnection() {
  if (SingleCamListener *cam = visibleSingleCam()) cam->playbackDisconnection();
}

void SinglePageViewController_Base::playbackNextPreviousFrameSucess() {
  if (SingleCamListener *cam = visibleSingleCam()) cam->playbackHoldScreen(false);
}

void SinglePageViewController_Base::getTalkReserved(const QString &srv, const QString &usr) {
  if (SingleCamListener *cam = visibleSingleCam()) cam->getTalkReserved(srv, usr);
}

void SinglePageViewController_Base::getTalkSessionError() {
  if (SingleCamListener *cam = visibleSingleCam()) cam->getTalkSessionError();
}

// Nothing is reconnected in the k1X1 layout. In the others the pager reconnects its current page,
// which need not be this one.
void SinglePageViewController_Base::backFromSingleView() {
  if (slideView_ && slideView_->getLayoutType() != LivePages::k1X1) slideView_->reconnectCurrentPage();
}

}  // namespace sb
