// A tile's picture: draws its image stretched over the tile and reports
// single and double taps (mouse) with the point to its listener. A press
// that moved further than a tap may before its release was a drag (the
// pager's page turn) and is no tap. A release
// travels on to the views beneath after the tap is reported, so the pager's
// scroll view and its long press see the end of a press that began on a tile.
#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>

namespace sb {

class TileImageView : public QWidget {
  Q_OBJECT

 public:
  explicit TileImageView(QWidget *parent = nullptr);
  void setImage(const QImage &image);
  const QImage &image() const { return image_; }
  // A border around the picture (width 0: none).
  void setBorder(const QColor &colour, int width);
  int borderWidth() const { return borderWidth_; }
  const QColor &borderColour() const { return borderColour_; }
  // Drawn with this opacity (1: opaque) over what lies beneath.
  void setAlpha(double alpha);
  double alpha() const { return alpha_; }

 Q_SIGNALS:
  void singleTapped(sb::TileImageView *view, QPointF point);
  void doubleTapped(sb::TileImageView *view, QPointF point);

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;

 private:
  QImage image_;
  QColor borderColour_;
  int borderWidth_ = 0;
  double alpha_ = 1.0;
  QPointF pressAt_;
  bool dragged_ = false;
};

}  // namespace sb
