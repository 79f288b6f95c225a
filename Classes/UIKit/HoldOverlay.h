// Covers a screen while its work runs on a worker thread: black at half
// opacity over the whole content, a large white wheel turning in the middle,
// and every click or key stopped before it reaches the screen beneath.
//
//   overlay_->begin();               // on the main thread
//   worker = sb::Thread::create([...](sb::Thread &) { ...; runOnMain([this] { overlay_->end(); }); });
#pragma once

#include <QWidget>

namespace sb {

class ActivityIndicator;

class HoldOverlay : public QWidget {
  Q_OBJECT

 public:
  // Covers `over` (and follows its size) while held.
  explicit HoldOverlay(QWidget *over);

  // Nested holds: the overlay goes when each begin has had its end.
  void begin();
  void end();
  bool isHolding() const { return depth_ > 0; }

  ActivityIndicator *indicator() const { return indicator_; }

 protected:
  bool event(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  ActivityIndicator *indicator_;
  int depth_ = 0;
};

}  // namespace sb
