// What a grid page tells the single-camera screen it feeds: the newest frame
// of the screen's camera, or that the store holds none (from the page's
// display tick), and the bridge's playback and talk notices that the pager
// passes on. Calls arrive on the main thread.
#pragma once

#include <QString>

#include "Classes/Screens/Views/MyVideoFrameBuf.h"

namespace sb {

class Screen;

class SingleCamListener {
 public:
  virtual ~SingleCamListener() = default;
  // A new frame of the camera (a copy the screen may keep).
  virtual void imageBufDidRefreshed(const MyVideoFrameBuf &frame) = 0;
  // The store holds no frame of the camera.
  virtual void imageDidnotRefreshed() = 0;
  // The screen the listener is: the page passes notices on only while it
  // is the visible screen of its navigation. Null: never.
  virtual Screen *listenerScreen() { return nullptr; }
  // The playback session broke.
  virtual void playbackDisconnection() {}
  // A frame step was confirmed: `flag` false releases the held controls.
  virtual void playbackHoldScreen(bool /*flag*/) {}
  // Another user holds the camera's talk channel (server and user names).
  virtual void getTalkReserved(const QString & /*srv*/, const QString & /*usr*/) {}
  // Sending talk audio failed.
  virtual void getTalkSessionError() {}
};

}  // namespace sb
