// The turning wheel shown while something runs: twelve spokes, the brightest
// one stepping round while it animates. Large and white over the dark hold
// overlay, small and grey in rows and bars. Hidden while stopped unless told
// otherwise.
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace sb {

class ActivityIndicator : public QWidget {
  Q_OBJECT

 public:
  enum class Style { WhiteLarge, White, Gray };

  explicit ActivityIndicator(Style style = Style::Gray, QWidget *parent = nullptr);

  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return timer_.isActive(); }

  void setHidesWhenStopped(bool hides);
  bool hidesWhenStopped() const { return hidesWhenStopped_; }

  Style style() const { return style_; }
  QColor color() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  static constexpr int kSpokes = 12;
  static constexpr int kStepMs = 80;

  Style style_;
  bool hidesWhenStopped_ = true;
  int step_ = 0;
  QTimer timer_;
};

}  // namespace sb
