// What the video view tells its owner about the gestures on it. Every call is
// optional: the defaults do nothing. Calls arrive on the main thread.
#pragma once

namespace sb {

class MyGLView;

class MyGLViewGestureDelegate {
 public:
  virtual ~MyGLViewGestureDelegate() = default;
  virtual void myGLViewDelegateSingleTap(MyGLView *) {}
  virtual void myGLViewDelegateDoubleTap(MyGLView *) {}
  virtual void myGLViewDelegateLongPress(MyGLView *) {}
  // zooming: the gesture spreads (its own scale above 1); zoomScale: the
  // accumulated zoom the gesture asks for.
  virtual void myGLViewDelegatePinch(MyGLView *, bool /*zooming*/, float /*zoomScale*/) {}
  virtual void myGLViewDelegatePinchEnd(MyGLView *) {}
  // direction: 1 down, 2 up, 3 right, 4 left, 5 left-down, 6 right-down, 7 right-up, 8 left-up.
  virtual void myGLViewDelegatePanSwipe(MyGLView *, int /*direction*/) {}
  virtual void myGLViewDelegatePanSwipeEnd(MyGLView *) {}
};

}  // namespace sb
