// Which way a pan steers a PTZ camera. The finger's move since the last judged
// point (dx to the right, dy upward) is judged only once |dx| + |dy| exceeds
// 20 points; a smaller move is not judged, and the caller keeps its last point
// so small moves add up. A move whose angle from the horizontal lies strictly
// between 10 and 80 degrees is diagonal; others go along the axis with the
// larger share (right and left win a tie).
//
// Direction codes: 1 down, 2 up, 3 right, 4 left, 5 left and down, 6 right and
// down, 7 right and up, 8 left and up; 0 for a move not judged.
#pragma once

namespace sb {

class PanDirection {
 public:
  enum Code { None = 0, Down = 1, Up = 2, Right = 3, Left = 4, LeftDown = 5, RightDown = 6, RightUp = 7, LeftUp = 8 };

  static constexpr double kMinimumMove = 20.0;
  static constexpr double kDiagonalFromDegrees = 10.0;
  static constexpr double kDiagonalToDegrees = 80.0;

  static Code judge(double dx, double dy);
};

}  // namespace sb
