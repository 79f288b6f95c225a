/*
 * Checks and normalizes PTZ input with plain functions that keep no state.
 */
#include "engine/agents/PtzInputs.h"

#include <QRect>
#include <algorithm>
#include <climits>

namespace PtzInputs {

int JoystickSpeed(int v) {
  // Negating INT_MIN overflows an int, so it maps to the nearest magnitude an int can hold.
  if (v == INT_MIN) return INT_MAX;
  return v < 0 ? -v : v;
}

bool ClipToPicture(int viewWidth, int viewHeight, int x1, int y1, int x2, int y2, SPtzArea *area) {
  if (viewWidth <= 0 || viewHeight <= 0) return false;
  // Clamp in 64 bits first: corners near INT_MAX would overflow QRect's
  // width arithmetic.
  auto clamp = [](long long v, long long high) { return static_cast<int>(std::min(std::max(v, -1LL), high)); };
  // The limits -1 and viewWidth lie one pixel outside the picture, so a rectangle wholly beyond an
  // edge stays outside and intersects to nothing. On a 100 x 80 picture, corners (120, 10) and
  // (40, -5) clamp to 40..100 by -1..10 and clip to x 40, y 0, width 60, height 11.
  const int left = clamp(std::min<long long>(x1, x2), viewWidth);
  const int right = clamp(std::max<long long>(x1, x2), viewWidth);
  const int top = clamp(std::min<long long>(y1, y2), viewHeight);
  const int bottom = clamp(std::max<long long>(y1, y2), viewHeight);
  const QRect clipped = QRect(QPoint(left, top), QPoint(right, bottom)).intersected(QRect(0, 0, viewWidth, viewHeight));
  if (clipped.isEmpty()) return false;
  area->currentWidth = viewWidth;
  area->currentHeight = viewHeight;
  area->x = clipped.left();
  area->y = clipped.top();
  area->width = clipped.width();
  area->height = clipped.height();
  return true;
}

bool IsSendablePresetName(const QString &name) {
  for (const QChar c : name) {
    // Tab and line breaks are in this category too, so they are refused; an empty name passes.
    if (c.category() == QChar::Other_Control) return false;
  }
  return true;
}

}  // namespace PtzInputs
