// What a grid page tells the single-camera screen it feeds: the newest frame
// of the screen's camera, or that the store holds none. Calls arrive on the
// main thread, from the page's display tick.
#pragma once

#include "Classes/Screens/Views/MyVideoFrameBuf.h"

namespace sb {

class SingleCamListener {
 public:
  virtual ~SingleCamListener() = default;
  // A new frame of the camera (a copy the screen may keep).
  virtual void imageBufDidRefreshed(const MyVideoFrameBuf &frame) = 0;
  // The store holds no frame of the camera.
  virtual void imageDidnotRefreshed() = 0;
};

}  // namespace sb
