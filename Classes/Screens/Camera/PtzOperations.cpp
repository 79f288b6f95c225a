/*
 * Maps a direction number or a zoom choice to a fixed pair of names, a movement and its stop. The
 * pairs are constants that live as long as the program, so callers must not free them.
 */
#include "Classes/Screens/Camera/PtzOperations.h"

namespace sb {

namespace {

// Row d - 1 serves direction d.
const PtzOperation kByDirection[] = {
    {"TiltUp", "TiltUpStop"},     {"TiltDown", "TiltDownStop"},   {"PanLeft", "PanLeftStop"},
    {"PanRight", "PanRightStop"}, {"UpRight", "UpRightStop"},     {"UpLeft", "UpLeftStop"},
    {"DownLeft", "DownLeftStop"}, {"DownRight", "DownRightStop"}, {"Home", "HomeStop"},
};

const PtzOperation kZoomTele{"ZoomTele", "ZoomTeleStop"};
const PtzOperation kZoomWide{"ZoomWide", "ZoomWideStop"};

}  // namespace

const PtzOperation *PtzOperations::forDirection(int direction) {
  // Directions run from 1 to 9: 5 gives "UpRight", while 0 and 10 give null, which callers must
  // check for.
  if (direction < 1 || direction > int(sizeof kByDirection / sizeof kByDirection[0])) return nullptr;
  return &kByDirection[direction - 1];
}

const PtzOperation &PtzOperations::forZoom(bool zoomingIn) { return zoomingIn ? kZoomTele : kZoomWide; }

}  // namespace sb
