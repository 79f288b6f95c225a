// The page of one camera on the single-camera screen: the full-screen video
// view with the camera's name, a spinner while no frame is there, and a
// notice label. The video view reports its gestures to the screen, and so
// does the pinch-and-slide view over it, which takes the fingers while the
// video view keeps the mouse and the wheel.
#pragma once

#include <QLabel>
#include <QWidget>
#include <cstdint>

namespace sb {

class ActivityIndicator;
class MyGLView;
class MyGLViewGestureDelegate;
class PinchSlideImageView;
class PinchSlideImageViewDelegate;

class SinglePageViewController_1X1 : public QWidget {
  Q_OBJECT

 public:
  // `singleCamParent` receives the video view's gestures and `gestures` the
  // pinch-and-slide view's (neither owned; null: none).
  SinglePageViewController_1X1(int32_t camIdx, MyGLViewGestureDelegate *singleCamParent, QSize screenSize,
                               QWidget *parent = nullptr, PinchSlideImageViewDelegate *gestures = nullptr);

  MyGLView *image() const { return mImage_; }
  PinchSlideImageView *gestureView() const { return gestureView_; }
  QLabel *mLabel() const { return mLabel_; }
  ActivityIndicator *mIndicator() const { return mIndicator_; }
  QLabel *mConnectionLabel() const { return mConnectionLabel_; }
  int32_t iCamIdx() const { return iCamIdx_; }

  // Lays the page out for the orientation (1 or 2 portrait).
  void changeLayout(int32_t orientation);

 private:
  int32_t iCamIdx_;
  MyGLView *mImage_;
  PinchSlideImageView *gestureView_;
  QLabel *mLabel_;
  ActivityIndicator *mIndicator_;
  QLabel *mConnectionLabel_;
};

}  // namespace sb
