// A screen shown beside the control that opened it. On the tablet it is a
// popup frame (320×480 points unless the content asks for another size)
// anchored below the control (above it where the window has no room below),
// with a navigation stack of its own, and it closes on a click outside; the
// click that closes it does nothing else, so pressing the opening control
// again only closes it. On the phone the screen is pushed onto the opener's
// stack instead.
//
//   Popover::present(menu, menuButton, navigationController(),
//                    DeviceProfile::instance()->isTablet() ? Popover::Mode::Popup
//                                                          : Popover::Mode::Push);
//
// A popover made once and kept (its screens keep their state between
// openings) comes from make() and is shown with showFrom(); closing it only
// hides it.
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
  // The same with the content's own size: the frame adds the navigation bar.
  static Popover *present(Screen *content, QWidget *anchor, NavigationController *navigation, Mode mode,
                          QSize contentSize);
  // A hidden popup kept for reuse and owned by `owner`; `contentSize` as
  // above, or the default frame when empty.
  static Popover *make(Screen *content, QWidget *owner, QSize contentSize = QSize());

  NavigationController *navigation() const { return navigation_; }
  // A kept popup: shows it beside `anchor` (nothing when it is shown).
  void showFrom(QWidget *anchor);
  bool isKept() const { return kept_; }
  // Closes the popup (its screens get their disappear hooks); one that is
  // not kept is deleted.
  void dismiss();

 Q_SIGNALS:
  // After every closing, whatever closed it.
  void dismissed();

 protected:
  void hideEvent(QHideEvent *event) override;

 private:
  Popover(Screen *content, QWidget *parent, bool kept, QSize contentSize);
  void place(QWidget *anchor);

  NavigationController *navigation_;
  bool kept_;
  bool closed_ = false;
};

}  // namespace sb
