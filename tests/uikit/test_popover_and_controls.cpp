/*
 * Drives popovers and small controls through real windows and simulated clicks. A popover is
 * reached in three ways: as a popup that is destroyed on closing, as a kept one that hides and can
 * be shown again, or as a plain push onto the opener's navigation stack. Counting screens show
 * that the appear and disappear hooks follow what the user sees. The control tests then check
 * value ranges, change signals and, for the switch, painted colours.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>

#include "Classes/UIKit/DatePicker.h"
#include "Classes/UIKit/NavigationController.h"
#include "Classes/UIKit/Picker.h"
#include "Classes/UIKit/Popover.h"
#include "Classes/UIKit/ProgressView.h"
#include "Classes/UIKit/Screen.h"
#include "Classes/UIKit/Slider.h"
#include "Classes/UIKit/Switch.h"
#include "uikit/support/WidgetTestApp.h"

namespace {

// A screen that counts its appear and disappear hooks.
class CountingScreen : public sb::Screen {
 public:
  int appeared = 0;
  int disappeared = 0;

 protected:
  void viewDidAppear() override { ++appeared; }
  void viewDidDisappear() override { ++disappeared; }
};

struct Opener {
  sb::NavigationController nav{new sb::Screen};
  // The initialiser reads nav, so nav has to be declared before button. The root screen is the
  // button's parent and deletes it.
  QPushButton *button = new QPushButton(QStringLiteral("Menu"), nav.rootScreen());
  Opener() {
    nav.resize(768, 1024);
    // The button sits close to the left edge on purpose: its centre is at x = 60, so a 320 wide
    // frame centred under it would start at -100, outside the window.
    button->setGeometry(20, 20, 80, 30);
  }
};

TEST(Popover, OnTheTabletAFrameUnderTheButtonThatClosesOnAClickOutside) {
  Opener o;
  ASSERT_TRUE(sb::test::showAndWait(&o.nav));
  auto *menu = new CountingScreen;
  // QPointer becomes null when the popover is destroyed, which lets the test watch for its
  // deletion without touching a dead object.
  QPointer<sb::Popover> popover = sb::Popover::present(menu, o.button, &o.nav, sb::Popover::Mode::Popup);
  ASSERT_TRUE(popover);
  ASSERT_TRUE(sb::test::pumpUntil([&] { return popover->isVisible(); }));
  EXPECT_EQ(popover->size(), QSize(320, 480));
  const QRect button(o.button->mapToGlobal(QPoint(0, 0)), o.button->size());
  // QRect::bottom() is the last row inside the rectangle, top + height - 1, so + 1 is the first
  // row below the button.
  EXPECT_EQ(popover->geometry().top(), button.bottom() + 1);
  EXPECT_GE(popover->geometry().left(), o.nav.window()->geometry().left()) << "kept inside the window";
  // The screen lives on the popover's own navigation controller; the opener's stack keeps just its
  // root.
  EXPECT_EQ(menu->navigationController(), popover->navigation());
  EXPECT_EQ(o.nav.viewControllers().size(), 1) << "nothing pushed on the opener's stack";
  EXPECT_EQ(menu->appeared, 1);

  QSignalSpy dismissed(popover.data(), &sb::Popover::dismissed);
  // The point is relative to the popover's window, so x = -200 lies to the left of it. In this
  // mode closing also destroys the popover, which the wait below relies on.
  QTest::mouseClick(popover->windowHandle(), Qt::LeftButton, {}, QPoint(-200, 400));
  ASSERT_TRUE(sb::test::pumpUntil([&] { return popover.isNull(); }));
  EXPECT_EQ(dismissed.count(), 1);
}

TEST(Popover, AKeptPopoverHidesOnClosingAndShowsItsScreensAgain) {
  Opener o;
  ASSERT_TRUE(sb::test::showAndWait(&o.nav));
  auto *setup = new CountingScreen;
  QPointer<sb::Popover> popover = sb::Popover::make(setup, o.nav.rootScreen(), QSize(320, 216));
  ASSERT_TRUE(popover);
  EXPECT_TRUE(popover->isKept());
  EXPECT_FALSE(popover->isVisible());
  // The content's size plus the navigation bar and the frame's border.
  EXPECT_EQ(popover->size(), QSize(322, 216 + sb::NavigationController::kBarHeight + 2));
  // Made before the first opening, so its count can be compared with the opening number in each
  // round.
  QSignalSpy dismissed(popover.data(), &sb::Popover::dismissed);
  // The second round shows that a hidden popover can be used again and that the hooks run once per
  // opening, not once per lifetime.
  for (int opening = 1; opening <= 2; ++opening) {
    SCOPED_TRACE(opening);
    popover->showFrom(o.button);
    ASSERT_TRUE(sb::test::pumpUntil([&] { return popover->isVisible(); }));
    EXPECT_EQ(setup->appeared, opening);
    // A click on the opening button closes it.
    const QPoint onButton = popover->mapFromGlobal(o.button->mapToGlobal(o.button->rect().center()));
    // The click goes to the popover's window, so the button's centre was converted to its
    // coordinates; it lies above the frame and y is negative.
    QTest::mouseClick(popover->windowHandle(), Qt::LeftButton, {}, onButton);
    ASSERT_TRUE(sb::test::pumpUntil([&] { return !popover->isVisible(); }));
    // Gives a deletion or a reopening queued by the click time to take effect before the checks
    // below.
    sb::test::pumpEvents();
    ASSERT_FALSE(popover.isNull()) << "kept";
    EXPECT_EQ(dismissed.count(), opening);
    EXPECT_EQ(setup->disappeared, opening);
  }
  // It belongs to its owner.
  delete o.nav.rootScreen()->findChild<sb::Popover *>();
  // The delete finds the popover as a child of the root screen, the owner passed to make(). Had it
  // no such parent, findChild would return null and the pointer would still be set.
  EXPECT_TRUE(popover.isNull());
}

TEST(Popover, OnThePhoneTheScreenIsPushed) {
  Opener o;
  ASSERT_TRUE(sb::test::showAndWait(&o.nav));
  auto *menu = new CountingScreen;
  // Push mode creates no popover, hence the null result; the screen becomes the top of the
  // opener's own stack.
  EXPECT_EQ(sb::Popover::present(menu, o.button, &o.nav, sb::Popover::Mode::Push), nullptr);
  EXPECT_EQ(o.nav.topScreen(), menu);
  EXPECT_EQ(menu->appeared, 1);
}

TEST(Controls, RangesAndClampsOfSliderProgressSwitchPickerAndClock) {
  sb::Slider slider;
  EXPECT_EQ(slider.minimum(), 0);
  EXPECT_EQ(slider.maximum(), 1000);
  sb::ProgressView progress;
  struct Row {
    double in;
    int value;
  };
  // The value is the fraction times 1000, rounded and held within 0 to 1000: 0.0004 gives 0.4 and
  // so 0, 0.0006 gives 0.6 and so 1. The last row must leave the slider at 1000, because the check
  // after the loop builds on it.
  const Row rows[] = {{0.5, 500}, {0.0004, 0}, {0.0006, 1}, {-3, 0}, {7, 1000}, {1, 1000}};
  for (const Row &row : rows) {
    slider.setFraction(row.in);
    progress.setProgress(row.in);
    EXPECT_EQ(slider.value(), row.value) << row.in;
    EXPECT_EQ(progress.value(), row.value) << row.in;
  }
  slider.setFraction(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(slider.value(), 1000) << "not a number changes nothing";
  EXPECT_DOUBLE_EQ(slider.fraction(), 1.0);

  sb::Switch sw;
  QSignalSpy toggled(&sw, &sb::Switch::toggled);
  sw.show();
  QTest::mouseClick(&sw, Qt::LeftButton);
  EXPECT_TRUE(sw.isOn());
  EXPECT_EQ(toggled.count(), 1);

  sb::Picker picker;
  picker.setItems({"1/4X", "1/2X", "1X", "2X", "4X"});
  QSignalSpy chosen(&picker, &sb::Picker::rowChosen);
  picker.selectRow(2);
  EXPECT_EQ(picker.selectedRow(), 2);
  // Row 9 is beyond the five items and clears the selection to -1. The single rowChosen below
  // covers both calls, so clearing does not announce a choice.
  picker.selectRow(9);
  EXPECT_EQ(picker.selectedRow(), -1);
  EXPECT_EQ(chosen.count(), 1);

  sb::DatePicker clock(sb::DatePicker::Mode::Time);
  clock.setTime(QTime(23, 5, 0));
  EXPECT_EQ(clock.text(), QStringLiteral("23:05:00")) << "24-hour clock";
}

TEST(Controls, TheSwitchIsGreenWhenOn) {
  sb::Switch sw;
  sw.setOn(true);
  ASSERT_TRUE(sb::test::showAndWait(&sw));
  const QImage on = sb::test::saveScreenshot(&sw, QStringLiteral("switch_on"));
  // When on, the knob is at the right and the track shows at the left, so the colour is read at x
  // = 12. When off the sides are swapped and it is read at x = 40.
  EXPECT_TRUE(sb::test::pixelNear(on, {12, 15}, QColor(76, 217, 100), 6)) << sb::test::pixelText(on, {12, 15});
  EXPECT_TRUE(sb::test::pixelNear(on, {36, 15}, Qt::white, 6)) << "the knob on the right";
  sw.setOn(false);
  const QImage off = sb::test::saveScreenshot(&sw, QStringLiteral("switch_off"));
  EXPECT_TRUE(sb::test::pixelNear(off, {40, 15}, QColor(229, 229, 234), 6)) << sb::test::pixelText(off, {40, 15});
}

}  // namespace
