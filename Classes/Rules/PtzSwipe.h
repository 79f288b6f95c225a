// A drag on the video view while it steers a PTZ camera: moves are gathered
// until they are long enough to judge, then named by one of eight directions.
#pragma once

namespace sb {

class PtzSwipe {
 public:
  // Direction codes the view reports.
  enum Direction {
    None = 0,
    Down = 1,
    Up = 2,
    Right = 3,
    Left = 4,
    LeftDown = 5,
    RightDown = 6,
    RightUp = 7,
    LeftUp = 8
  };

  // A move shorter than this (|dx| + |dy|, points) is not judged yet.
  static constexpr double kMinMove = 20.0;
  // Between these angles (degrees from the horizontal, exclusive) a move is diagonal.
  static constexpr double kDiagonalFrom = 10.0;
  static constexpr double kDiagonalTo = 80.0;

  // The drag starts at (x, y) (y downwards).
  void begin(double x, double y);
  // The finger is at (x, y): the direction of the move since the last judged
  // point, or None while the move is too short (the point is then kept, so
  // short moves add up).
  Direction move(double x, double y);

  // The direction of a move of (dx, dy), dy positive upwards, long enough to judge.
  static Direction classify(double dx, double dy);

 private:
  double lastX_ = 0.0;
  double lastY_ = 0.0;
};

}  // namespace sb
