#include "Classes/Rules/PictureZoomSteps.h"

#include <cmath>

namespace sb {

QSizeF PictureZoomSteps::scaledSize(const QSizeF &imgSize, float level) {
  const double factor = std::pow(1.1, double(level));
  return QSizeF(std::trunc(imgSize.width() * factor), std::trunc(imgSize.height() * factor));
}

bool PictureZoomSteps::stepLevel(PictureZoomState &state, bool zoomOut) {
  // The level may hold a pinch scale of the video view (a fraction), so the
  // bounds are checked on the result, not by equality.
  if (zoomOut) {
    if (state.zoomLevel - 1.0f < kMinLevel) return false;
    state.zoomLevel -= 1.0f;
  } else {
    if (state.zoomLevel + 1.0f > kMaxLevel) return false;
    state.zoomLevel += 1.0f;
  }
  return true;
}

void PictureZoomSteps::zoomAt(PictureZoomState &state, bool zoomOut, const QPointF &centre) {
  stepLevel(state, zoomOut);
  state.offsetPos = centre;
}

void PictureZoomSteps::zoom(PictureZoomState &state, bool zoomOut) {
  const QSizeF before = scaledSize(state.imgSize, state.zoomLevel);
  if (!stepLevel(state, zoomOut)) return;
  const QSizeF after = scaledSize(state.imgSize, state.zoomLevel);
  state.offsetPos += QPointF((after.width() - before.width()) / 2.0, (after.height() - before.height()) / 2.0);
}

void PictureZoomSteps::slide(PictureZoomState &state, const QPointF &offset, const QSizeF &viewSize) {
  // A view not laid out yet has no extent: dividing by it would make the
  // offset infinite.
  if (viewSize.width() > 0.0)
    state.offsetPos.setX(std::trunc(state.offsetPos.x() - offset.x() * state.imgSize.width() / viewSize.width()));
  if (viewSize.height() > 0.0)
    state.offsetPos.setY(std::trunc(state.offsetPos.y() + offset.y() * state.imgSize.height() / viewSize.height()));
}

void PictureZoomSteps::reset(PictureZoomState &state) {
  state.offsetPos = QPointF();
  state.zoomLevel = 0.0f;
}

}  // namespace sb
