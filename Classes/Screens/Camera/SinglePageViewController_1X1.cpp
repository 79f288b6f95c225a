/*
 * Builds one camera's page as a stack of child widgets and lays them over one another. The
 * constructor creates the children once, with the page as their Qt parent, and ends in
 * changeLayout(), which places them from the page's current size. A caller that changes the size
 * therefore resizes the page first and then calls changeLayout() again.
 */
#include "Classes/Screens/Camera/SinglePageViewController_1X1.h"

#include "Classes/Screens/Views/MyGLView.h"
#include "Classes/Screens/Views/PinchSlideImageView.h"
#include "Classes/UIKit/ActivityIndicator.h"

namespace sb {

namespace {

const char kNoticeText[] = "No video stream";

}  // namespace

SinglePageViewController_1X1::SinglePageViewController_1X1(int32_t camIdx, MyGLViewGestureDelegate *singleCamParent,
                                                           QSize screenSize, QWidget *parent,
                                                           PinchSlideImageViewDelegate *gestures)
    : QWidget(parent), iCamIdx_(camIdx) {
  // A child widget paints no background of its own by default; the black fill shows in the bars
  // that the aspect fit leaves beside the picture.
  setAutoFillBackground(true);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  resize(screenSize);

  mImage_ = new MyGLView(screenSize.width(), screenSize.height(), this);
  mImage_->setContentMode(VideoContentMode::ScaleAspectFit);
  mImage_->enableSingleTap();
  mImage_->enableDoubleTap();
  mImage_->enablePinch();
  mImage_->setGDelegate(singleCamParent);
  mImage_->lower();
  // The gesture surface lies over the video view and under the labels.
  gestureView_ = new PinchSlideImageView(this);
  gestureView_->setObjectName(QStringLiteral("gestureView"));
  gestureView_->setDelegate(gestures);
  gestureView_->setPassThrough(mImage_);
  gestureView_->setTouchOnly(true);

  mLabel_ = new QLabel(this);
  mLabel_->setStyleSheet(QStringLiteral("color: white;"));
  mLabel_->setAlignment(Qt::AlignCenter);
  mIndicator_ = new ActivityIndicator(ActivityIndicator::Style::White, this);
  mConnectionLabel_ = new QLabel(QString::fromLatin1(kNoticeText), this);
  mConnectionLabel_->setStyleSheet(QStringLiteral("color: white;"));
  mConnectionLabel_->setAlignment(Qt::AlignCenter);
  mConnectionLabel_->hide();
  // The children must exist by now, as changeLayout() uses them without a null test.
  changeLayout(1);
}

void SinglePageViewController_1X1::changeLayout(int32_t /*orientation*/) {
  // The page is as large as the screen in either orientation; the size the
  // screen gave it already follows the rotation.
  const QRect all(0, 0, width(), height());
  mImage_->setGeometry(all);
  gestureView_->setGeometry(all);
  gestureView_->raise();
  // QRect::center() of a 320 by 480 page is (159, 239), so the spinner's corner lands on (149,
  // 229).
  mIndicator_->setGeometry(QRect(all.center() - QPoint(10, 10), QSize(20, 20)));
  mConnectionLabel_->setGeometry(QRect(all.center() - QPoint(80, 10), QSize(160, 20)));
  // On a page 480 high the name takes rows 200 to 219, just above the spinner and the notice,
  // which start at 229.
  mLabel_->setGeometry(QRect(0, all.height() / 2 - 40, all.width(), 20));
  // These follow the gesture view's raise(), which would otherwise cover them.
  mIndicator_->raise();
  mConnectionLabel_->raise();
  mLabel_->raise();
  mImage_->resetDefaultPicFrame();
}

}  // namespace sb
