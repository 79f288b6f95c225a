// The full-size video view: draws I420 frames with GL (each plane its own
// single-channel texture, converted to RGB by the fragment shader), fits them
// into the view (stretched or aspect-fit with bars), zooms and pans them
// digitally, shows a placeholder while there is no video, and reports taps,
// long presses, pinches and drags to its gesture delegate.
//
// Frames come on the main thread: clearFrameBuffer(), setFrameBuf() and then
// RenderToHardware() to show the result.
#pragma once

#include <QImage>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPoint>
#include <QTimer>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Classes/Rules/PtzSwipe.h"
#include "Classes/Rules/VideoGeometry.h"
#include "Classes/Rules/VideoZoom.h"
#include "Classes/Screens/Views/MyGLViewGestureDelegate.h"
#include "Classes/Screens/Views/MyVideoFrameBuf.h"

class QLabel;

namespace sb {

class MyGLView : public QOpenGLWidget, protected QOpenGLFunctions {
  Q_OBJECT

 public:
  // Name of the picture shown while there is no video.
  static constexpr const char *kPlaceholderPicture = "novideo320x240_noword.png";
  // A press held this long without moving is a long press (by default).
  static constexpr int kLongPressMs = 500;

  // frameWidth x frameHeight: the size of the frames to come (may change with
  // each frame).
  MyGLView(int frameWidth, int frameHeight, QWidget *parent = nullptr);
  ~MyGLView() override;

  // False once GL set-up (context, framebuffer, shaders) has failed: the view
  // then shows only black, and its owner should not count on it.
  bool isGLReady() const { return !glFailed_; }

  void setGDelegate(MyGLViewGestureDelegate *delegate) { gDelegate_ = delegate; }
  MyGLViewGestureDelegate *gDelegate() const { return gDelegate_; }

  // Records the size and keeps the frame to draw (width * height * 3 / 2
  // bytes of I420 at `data`); without data only the size changes. Shown at
  // the next RenderToHardware(), converted to RGB with `colour`. A size that
  // is not positive is ignored.
  void setFrameBuf(const uint8_t *data, int width, int height, VideoColour colour = VideoColour());
  // Hides the placeholder and shows what was drawn.
  void RenderToHardware();
  // The next picture starts from black.
  void clearFrameBuffer();
  void setDefaultPic();
  void resetDefaultPicFrame();
  bool isShowingDefaultPic() const;

  void setContentMode(VideoContentMode mode);
  VideoContentMode contentMode() const { return contentMode_; }

  // The picture as shown: the placeholder's while it is up, else the drawable.
  QImage getImageOnView();

  // Copies of an I420 frame of width x height for another thread to keep;
  // nothing for a missing buffer or a size that is not positive.
  static std::unique_ptr<MyVideoFrameBuf> CopyFullFrameToVideoFrameBuf(const uint8_t *data, int width, int height,
                                                                       VideoColour colour = VideoColour());
  static std::unique_ptr<MyVideoFrame> CopyFullFrameToVideoFrame(const uint8_t *data, int width, int height);

  void enableSingleTap() { singleTap_ = true; }
  void disableSingleTap() { singleTap_ = false; }
  void enableDoubleTap() { doubleTap_ = true; }
  void disableDoubleTap() { doubleTap_ = false; }
  void enableLongPress() { longPress_ = true; }
  void setLongPressInterval(int ms) { longPressTimer_.setInterval(ms); }
  void disableLongPress() { longPress_ = false; }
  void enablePinch() { pinch_ = true; }
  void disablePinch() { pinch_ = false; }
  void enablePanSwipe() { pan_ = true; }
  void disablePanSwipe() { pan_ = false; }
  bool isPanSwipeEnabled() const { return pan_; }

  // With the zoom locked a pinch only reports, and a drag steers a PTZ
  // camera (direction codes) instead of moving the picture.
  void lockZoom() { isLockZoom_ = true; }
  void unlockZoom() { isLockZoom_ = false; }
  bool isZoomLocked() const { return isLockZoom_; }
  void resetScaleFactors() { zoom_.reset(); }
  const VideoZoom &zoom() const { return zoom_; }
  QuadExtents quad() const { return quad_; }
  int frameWidth() const { return iWidth_; }
  int frameHeight() const { return iHeight_; }

  // What the recognizers hand over; the mouse and wheel handlers below call
  // them too. `scale` is relative to the start of the pinch; `location` is in
  // the parent's coordinates (the view's own without a parent).
  void pinchHandler(double scale, GesturePhase phase);
  void panHandler(QPointF location, GesturePhase phase);
  void singleTapHandler();
  void doubleTapHandler();
  void longPressHandler();

 protected:
  void initializeGL() override;
  void resizeGL(int w, int h) override;
  void paintGL() override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;

 private:
  bool loadShaders();
  GLuint compileGLShader(GLenum type, const char *source);
  void updateVertices();
  void releaseGL();
  QPointF toParent(const QPoint &local) const;

  MyGLViewGestureDelegate *gDelegate_ = nullptr;
  bool isLockZoom_ = false;
  bool singleTap_ = false;
  bool doubleTap_ = false;
  bool longPress_ = false;
  bool pinch_ = false;
  bool pan_ = false;

  bool glFailed_ = false;
  bool glInitialised_ = false;
  GLuint program_ = 0;
  GLint uniformMatrix_ = -1;
  GLint uniformLevels_ = -1;
  GLint uniformCoefficients_ = -1;
  std::array<GLuint, 3> textures_{{0, 0, 0}};
  std::array<GLint, 3> samplers_{{-1, -1, -1}};

  VideoContentMode contentMode_ = VideoContentMode::ScaleToFill;
  QuadExtents quad_;
  std::array<float, 8> vertices_{{-1, -1, 1, -1, -1, 1, 1, 1}};
  int iWidth_ = 0;
  int iHeight_ = 0;
  std::vector<uint8_t> frame_;
  bool hasFrame_ = false;
  VideoColour colour_;

  VideoZoom zoom_;
  PtzSwipe ptzSwipe_;
  QPointF lastPanPoint_;

  QLabel *placeholder_ = nullptr;
  QImage placeholderImage_;

  // Mouse stand-ins for the touch recognizers.
  QTimer longPressTimer_;
  QPoint pressPoint_;
  bool pressMoved_ = false;
  bool pressLong_ = false;
  bool panning_ = false;
};

}  // namespace sb
