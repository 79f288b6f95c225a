// The zoom fields an event playback screen keeps from the pinch-and-slide
// reports while it plays back: a level stepped between 0 and 11, an offset
// point and the picture size that each level scales by 1.1. The visible zoom
// is the video view's own; these fields only follow the gestures.
#pragma once

#include <QPointF>
#include <QSizeF>

namespace sb {

struct PictureZoomState {
  float zoomLevel = 1.0f;
  QPointF offsetPos{0.0, 0.0};
  QSizeF imgSize{0.0, 0.0};  // not QSizeF(), which is -1 by -1
};

class PictureZoomSteps {
 public:
  static constexpr float kMinLevel = 0.0f;
  static constexpr float kMaxLevel = 11.0f;

  // `imgSize` scaled by 1.1 to the power `level`, each axis truncated to a
  // whole number.
  static QSizeF scaledSize(const QSizeF &imgSize, float level);

  // One level up (fingers spread) or down (`zoomOut`, fingers close); a step
  // that would leave 0..11 is not taken. Answers whether the level changed.
  static bool stepLevel(PictureZoomState &state, bool zoomOut);

  // A pinch step around `centre`: the level steps, and the offset becomes
  // the centre (also at either end of the levels).
  static void zoomAt(PictureZoomState &state, bool zoomOut, const QPointF &centre);

  // A pinch step without a centre: the level steps and the offset moves by
  // half the change of the scaled picture size.
  static void zoom(PictureZoomState &state, bool zoomOut);

  // A one-finger slide of `offset` over a view of `viewSize`: the offset's x
  // loses offset.x × imgSize width ÷ the view's width, its y gains offset.y ×
  // imgSize height ÷ the view's height, each coordinate then truncated to a
  // whole number. An axis along which the view has no extent stays.
  static void slide(PictureZoomState &state, const QPointF &offset, const QSizeF &viewSize);

  // A double tap: offset zero, level 0.
  static void reset(PictureZoomState &state);
};

}  // namespace sb
