// Gesture recognizers on a widget, fed by mouse and touch events alike:
// tap (one or more taps), long press, pinch (two fingers, or the mouse wheel
// with Ctrl held) and pan (one finger, or a drag with the left button). Each
// reports its state changes through stateChanged; a discrete gesture (a tap)
// goes straight to Ended.
//
//   auto *pinch = new PinchGestureRecognizer(view);
//   connect(pinch, &GestureRecognizer::stateChanged, this, [=] { zoom(pinch->scale()); });
//
// All recognizers of one widget see every event; touch events are taken by
// them (the widget gets no mouse events made from touches).
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QEvent;

namespace sb {

class GestureRecognizer : public QObject {
  Q_OBJECT

 public:
  enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };

  // Attaches to `view` (the recognizer is its child).
  explicit GestureRecognizer(QWidget *view);
  ~GestureRecognizer() override;

  QWidget *view() const { return view_; }
  State state() const { return state_; }
  // Where the gesture is, in the view's coordinates (the centre of the
  // fingers for a pinch).
  QPointF location() const { return location_; }
  bool isEnabled() const { return enabled_; }
  // A disabled recognizer sees nothing; disabling a running gesture cancels it.
  void setEnabled(bool enabled);

  // Every event of the view, handed on by the view's gesture host.
  virtual void handleEvent(QEvent *event) = 0;

 Q_SIGNALS:
  void stateChanged(sb::GestureRecognizer::State state);

 protected:
  void setState(State state);
  void setLocation(QPointF location) { location_ = location; }
  // Back to Possible without a report (after an end, cancel or failure).
  void reset() { state_ = State::Possible; }
  bool running() const { return state_ == State::Began || state_ == State::Changed; }
  // Whether a mouse event is one Qt made from a touch (touches are handled
  // as themselves).
  static bool fromTouch(QEvent *event);
  // How many fingers a touch begin, update or end carries (none for any
  // other event).
  static int touchPointCount(QEvent *event);

  // The one-pointer gestures: the left button of a real mouse, or the first
  // finger of a touch.
  virtual void press(QPointF) {}
  virtual void move(QPointF) {}
  virtual void release(QPointF) {}
  // Hands a mouse press, move or release, or a touch begin, update or end, to
  // press, move or release. Returns false for every other event.
  bool routePointer(QEvent *event);

 private:
  QPointer<QWidget> view_;
  State state_ = State::Possible;
  QPointF location_;
  bool enabled_ = true;
};

class TapGestureRecognizer : public GestureRecognizer {
  Q_OBJECT

 public:
  // A finger or button that moves more than this between press and release
  // is no tap.
  static constexpr int kSlop = 10;
  static constexpr int kDefaultTapIntervalMs = 350;

  TapGestureRecognizer(QWidget *view, int taps = 1);
  int numberOfTaps() const { return taps_; }
  // The longest pause between the taps of one gesture.
  void setTapInterval(int ms) { intervalMs_ = ms; }
  void handleEvent(QEvent *event) override;

 private:
  void press(QPointF at) override;
  void release(QPointF at) override;

  int taps_;
  int intervalMs_ = kDefaultTapIntervalMs;
  int count_ = 0;
  bool down_ = false;
  QPointF pressAt_;
  QElapsedTimer sinceRelease_;
};

class LongPressGestureRecognizer : public GestureRecognizer {
  Q_OBJECT

 public:
  static constexpr int kDefaultDurationMs = 500;
  static constexpr int kAllowableMovement = 10;

  explicit LongPressGestureRecognizer(QWidget *view);
  void setMinimumPressDuration(int ms) { durationMs_ = ms; }
  int minimumPressDuration() const { return durationMs_; }
  void handleEvent(QEvent *event) override;

 private:
  void press(QPointF at) override;
  void move(QPointF at) override;
  void release(QPointF at) override;

  int durationMs_ = kDefaultDurationMs;
  QTimer timer_;
  bool down_ = false;
  QPointF pressAt_;
};

class PinchGestureRecognizer : public GestureRecognizer {
  Q_OBJECT

 public:
  // One wheel notch (120 units) with Ctrl scales by this factor; the wheel
  // pinch ends after a pause this long.
  static constexpr double kWheelStep = 1.1;
  static constexpr int kWheelEndMs = 300;

  explicit PinchGestureRecognizer(QWidget *view);
  // Relative to the gesture's start: above 1 when the fingers spread.
  double scale() const { return scale_; }
  void setWheelEndDelay(int ms) { wheelEnd_.setInterval(ms); }
  void handleEvent(QEvent *event) override;

 private:
  double scale_ = 1.0;
  double startDistance_ = 0.0;
  bool byWheel_ = false;
  QTimer wheelEnd_;
};

class PanGestureRecognizer : public GestureRecognizer {
  Q_OBJECT

 public:
  // How far the finger moves before the pan begins.
  static constexpr int kStartDistance = 10;

  explicit PanGestureRecognizer(QWidget *view);
  // From the press to where the finger is now, in the view's coordinates.
  QPointF translation() const { return location() - start_; }
  QPointF startLocation() const { return start_; }
  void handleEvent(QEvent *event) override;

 private:
  void press(QPointF at) override;
  void move(QPointF at) override;
  void release(QPointF at) override;

  bool down_ = false;
  QPointF start_;
};

}  // namespace sb
