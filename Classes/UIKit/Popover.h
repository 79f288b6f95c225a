// A screen shown beside the control that opened it. On the tablet it is a
// popup frame of 320×480 points anchored below the control (above it where
// the window has no room below), with a navigation stack of its own, and it
// closes on a click outside; on the phone the screen is pushed onto the
// opener's stack instead.
//
//   Popover::present(menu, menuButton, navigationController(),
//                    DeviceProfile::instance()->isTablet() ? Popover::Mode::Popup
//                                                          : Popover::Mode::Push);
#pragma once

#include <QSize>
#include <QWidget>

namespace sb {

class NavigationController;
class Screen;

class Popover : public QWidget {
  Q_OBJECT

 public:
  enum class Mode { Popup, Push };
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 480;

  // Shows `content`; returns the popup, or null when the screen was pushed
  // (or nothing could show it).
  static Popover *present(Screen *content, QWidget *anchor, NavigationController *navigation, Mode mode);

  NavigationController *navigation() const { return navigation_; }
  // Closes the popup (its screens get their disappear hooks) and deletes it.
  void dismiss();

 Q_SIGNALS:
  void dismissed();

 protected:
  void hideEvent(QHideEvent *event) override;

 private:
  Popover(Screen *content, QWidget *anchor);
  void place(QWidget *anchor);

  NavigationController *navigation_;
  bool closed_ = false;
};

}  // namespace sb
