// What both recording-agent generations check of a PTZ request before it
// goes on the wire: the rectangle of an area zoom against the picture it was
// drawn on, a preset name against what XML and the servers can carry, and
// the direction of each moving axis.
#pragma once

#include <QString>

namespace PtzInputs {

// The code a request refused before sending reports: the engine's code for
// a missing or unusable input.
constexpr int kResultInputRefused = 1036;

// Direction values shared by both generations' schemas. A positive axis
// value means right, up, zoom in and focus near.
inline int PanDirection(int v) { return v > 0 ? 1 : 0; }    // Right 1, Left 0
inline int TiltDirection(int v) { return v > 0 ? 0 : 1; }   // Up 0, Down 1
inline int ZoomDirection(int v) { return v > 0 ? 0 : 1; }   // ZoomIn 0, ZoomOut 1
inline int FocusDirection(int v) { return v > 0 ? 0 : 1; }  // FocusNear 0, FocusFar 1
// The speed of a joystick axis: its magnitude, without overflow at INT_MIN.
int JoystickSpeed(int v);

// An area zoom as the servers take it: the picture's size, the top-left
// corner and the extent in pixels.
struct SPtzArea {
  int currentWidth = 0;
  int currentHeight = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The rectangle with inclusive corners (x1, y1)-(x2, y2), corners in either
// order, clipped to a picture of viewWidth x viewHeight. False (nothing to
// send) when the picture is empty or the rectangle lies wholly outside it.
bool ClipToPicture(int viewWidth, int viewHeight, int x1, int y1, int x2, int y2, SPtzArea *area);

// Writes an area into a rectangle command of either generation.
template <typename Command>
void FillRectangle(Command &command, const SPtzArea &area) {
  command.currentWidth = area.currentWidth;
  command.currentHeight = area.currentHeight;
  command.x = area.x;
  command.y = area.y;
  command.width = area.width;
  command.height = area.height;
}

// Whether a preset name may be sent: no control character (C0, DEL, C1),
// which XML 1.0 cannot carry or the servers would store as garbage.
bool IsSendablePresetName(const QString &name);

}  // namespace PtzInputs
