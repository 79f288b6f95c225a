// A tile's picture: draws its image stretched over the tile and reports
// single and double taps (mouse or touch) with the point to its listener.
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

 Q_SIGNALS:
  void singleTapped(sb::TileImageView *view, QPointF point);
  void doubleTapped(sb::TileImageView *view, QPointF point);

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;

 private:
  QImage image_;
  QColor borderColour_;
  int borderWidth_ = 0;
};

// The spinner of a tile: a white ring with a gap that turns while it runs.
class TileSpinner : public QWidget {
  Q_OBJECT

 public:
  explicit TileSpinner(QWidget *parent = nullptr);
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }

 protected:
  void paintEvent(QPaintEvent *event) override;
  void timerEvent(QTimerEvent *event) override;

 private:
  bool animating_ = false;
  int timer_ = 0;
  int angle_ = 0;
};

}  // namespace sb
