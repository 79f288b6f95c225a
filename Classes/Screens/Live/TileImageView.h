// A tile's picture: draws its image stretched over the tile and reports
// single and double taps (mouse) with the point to its listener.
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

}  // namespace sb
