// A horizontally paged scroll view: its content lies side by side in pages
// one view-width wide; a mouse or touch drag moves it and, when released,
// it settles on the nearest page. The owner hears the scroll callbacks:
// a drag begins, the offset changed, the scrolling stopped.
#pragma once

#include <QPoint>
#include <QWidget>
#include <functional>

namespace sb {

class PagedScrollView : public QWidget {
  Q_OBJECT

 public:
  explicit PagedScrollView(QWidget *parent = nullptr);

  // Holds the pages; they are placed in its coordinates.
  QWidget *contentView() const { return content_; }
  void setContentSize(QSize size);
  QSize contentSize() const { return content_->size(); }
  double contentOffsetX() const { return offsetX_; }
  // Moves the content and reports didScroll.
  void setContentOffset(double x);
  void setBounces(bool bounces) { bounces_ = bounces; }
  bool bounces() const { return bounces_; }
  // Off: presses and the wheel no longer move the pages. Switched off during
  // a drag, the drag ends where it began, without a stop report.
  void setScrollEnabled(bool enabled);
  bool isScrollEnabled() const { return scrollEnabled_; }
  // Follows the first finger of touches itself. Called after a gesture
  // recognizer is attached here: the recognizers take the touches, so no
  // mouse events are made from them.
  void followTouches();

  std::function<void()> willBeginDragging;
  std::function<void()> didScroll;
  std::function<void()> didEndDecelerating;

 protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;

 private:
  void beginDrag(QPoint at);
  void dragTo(QPoint at);
  void endDrag();
  friend class TouchFollower;

  QWidget *content_;
  double offsetX_ = 0;
  bool bounces_ = true;
  bool scrollEnabled_ = true;
  QObject *touchFollower_ = nullptr;
  bool dragging_ = false;
  QPoint dragStart_;
  double offsetAtStart_ = 0;
};

// The page indicator: one dot per page, the current one white. A click
// right of the current dot moves one page on, left of it one page back.
class PageControl : public QWidget {
  Q_OBJECT

 public:
  explicit PageControl(QWidget *parent = nullptr);
  void setNumberOfPages(int pages);
  int numberOfPages() const { return pages_; }
  void setCurrentPage(int page);
  int currentPage() const { return current_; }

  // The user moved the indicator to another page.
  std::function<void()> valueChanged;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

 private:
  int pages_ = 1;
  int current_ = 0;
};

}  // namespace sb
